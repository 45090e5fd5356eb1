// The view keys of the preferences file: read once while the window is built, written when it
// closes, and a damaged file reported once in the status bar.
#include "shell_fixture.h"

#include "shell/menus.h"
#include "shell/workspace_preferences.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStatusBar>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

namespace {

// Writes preferences.ini by hand, builds windows over it and compares the file with what the
// window, its menus and its editor show. The file has to be in place before make_window() runs,
// because the keys are read while the window is built. The tests go from loading good and unusable
// values, through the write on closing and the next start, to a file that cannot be parsed.
class ViewPreferencesTest : public ShellTest {
protected:
    QString preferences_file() const { return QDir(data()).filePath("workspace/preferences.ini"); }
    // Replaces the whole file, so nothing of an earlier case remains, and the QFile closes on
    // return, before a window reads it. A failed ASSERT_TRUE leaves only this helper; the calling
    // test would carry on.
    void write_preferences(const QByteArray& text) const {
        QDir().mkpath(QDir(data()).filePath("workspace"));
        QFile file(preferences_file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

TEST_F(ViewPreferencesTest, LoadCases) {
    struct Case {
        const char* file;
        const char* mode;
        int zoom;
        bool ruler;
        bool marks;
    };
    // An unusable value falls back for its own key. A known mode wins over writing=true, and an
    // unknown one gives way to it: sideways with writing=true opens as writing, sideways alone as
    // print. A zoom of 87 or abc becomes 100. Only the word false turns ruler or marks off here; 0
    // and yes leave them on.
    const Case cases[] = {
        {"", "print", 100, true, true},
        {"[view]\nwriting=true\n", "writing", 100, true, true},
        {"[view]\nmode=multiple\nwriting=true\n", "multiple", 100, true, true},
        {"[view]\nmode=sideways\nwriting=true\n", "writing", 100, true, true},
        {"[view]\nmode=sideways\n", "print", 100, true, true},
        {"[view]\nzoom=87\n", "print", 100, true, true},
        {"[view]\nzoom=150\nruler=false\nmarks=false\n", "print", 150, false, false},
        {"[view]\nzoom=abc\nruler=0\nmarks=yes\n", "print", 100, true, true},
    };
    for (const Case& c : cases) {
        write_preferences(c.file);
        MainWindow& window = make_window();
        EXPECT_EQ(window.view().current_document_view(), c.mode) << c.file;
        EXPECT_EQ(window.formatting().zoom_box->currentData().toInt(), c.zoom) << c.file;
        // The editor and the menu action are checked separately, since a value applied to one
        // alone would leave the tick and the page disagreeing.
        EXPECT_EQ(window.editor()->ruler_visible(), c.ruler) << c.file;
        EXPECT_EQ(window.menus().ruler_action->isChecked(), c.ruler) << c.file;
        EXPECT_EQ(window.editor()->look().markers, c.marks) << c.file;
        EXPECT_EQ(window.menus().markers_action->isChecked(), c.marks) << c.file;
        EXPECT_TRUE(window.menus().view_mode_actions.at(QString::fromLatin1(c.mode))->isChecked()) << c.file;
    }
}

TEST_F(ViewPreferencesTest, ClosingWritesTheKeysAndTheNextStartReturnsToThem) {
    // Three entries the window does not set below: an extra key in [view], another section, and a
    // mode in [General] that shares its name with view/mode. Writing the view keys must leave them
    // all as they were.
    write_preferences("[General]\nmode=blur\n[view]\nfuture=kept\n[appearance]\npaper=cream\n");
    {
        MainWindow& window = make_window();
        window.view().set_document_view("writing");
        // One step up from the default 100 gives the 110 expected in the file and in the next
        // window.
        window.view().step_zoom(1);
        window.menus().markers_action->trigger();
        window.menus().notes_action->setChecked(false);
        QCloseEvent close;
        // sendEvent() returns once the close has been handled, so the file can be read straight
        // afterwards.
        QApplication::sendEvent(&window, &close);
        EXPECT_TRUE(close.isAccepted());
    }
    QSettings file(preferences_file(), QSettings::IniFormat);
    EXPECT_EQ(file.value("view/mode").toString(), "writing");
    EXPECT_EQ(file.value("view/writing").toString(), "true");
    EXPECT_EQ(file.value("view/zoom").toString(), "110");
    EXPECT_EQ(file.value("view/marks").toString(), "false");
    EXPECT_EQ(file.value("view/ruler").toString(), "true");
    EXPECT_EQ(file.value("view/notes").toString(), "false");
    EXPECT_EQ(file.value("view/navigation").toString(), "false");
    EXPECT_EQ(file.value("view/navigationWidth").toString(), "250");
    EXPECT_EQ(file.value("view/future").toString(), "kept");
    EXPECT_EQ(file.value("appearance/paper").toString(), "cream");
    // QSettings reads [General] keys without a prefix, so this is the mode=blur line and not
    // view/mode.
    EXPECT_EQ(file.value("mode").toString(), "blur");

    MainWindow& again = make_window();
    EXPECT_EQ(again.view().current_document_view(), "writing");
    EXPECT_EQ(again.formatting().zoom_box->currentText(), "110%");
    EXPECT_FALSE(again.editor()->look().markers);
    // The stored notes key is read, and then a book shows its notes panel as every install does.
    EXPECT_TRUE(again.menus().notes_action->isChecked());
}

TEST_F(ViewPreferencesTest, ADamagedFileIsReportedOnceAndStartsFromDefaults) {
    // The section header lacks its closing bracket. The zoom of 150 below it must not be picked
    // up, hence the 100% expected.
    write_preferences("[view\nzoom=150\n");
    WorkspacePreferences::take_note();
    MainWindow& window = make_window();
    EXPECT_EQ(window.formatting().zoom_box->currentText(), "100%");
    EXPECT_EQ(window.statusBar()->currentMessage(), kPreferencesResetNote);
    // The unreadable text is kept beside the original name, so a reset does not destroy what the
    // author had.
    EXPECT_TRUE(QFile::exists(preferences_file() + ".damaged"));
    MainWindow& second = make_window();
    EXPECT_TRUE(second.statusBar()->currentMessage().isEmpty());
}

}  // namespace
