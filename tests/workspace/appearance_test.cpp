// Page appearance and the workspace background in a real window: night mode, presets, the
// interface palettes, both dialogs, two panes, a restart, and printing untouched.
#include "background_fixture.h"
#include "window_fixture.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/split_view.h"
#include "workspace/page_appearance.h"
#include "workspace/workspace_plugins.h"
#include "support/prompts/scripted_prompts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <deque>
#include <functional>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

using namespace evrelle;
using workspace::PageAppearance;
using workspace::WritingWorkspaceBackground;

namespace {

// Answers the dialogs of these tests; nothing here may show a message.
class AnsweringPrompts : public test_support::ScriptedPrompts {
public:
    AnsweringPrompts() { refuse_messages = true; }
};

// Puts one scripted window, or several in turn, over the fixture's data folder. The helpers reach
// from the shell's types to the workspace classes behind them and read the preferences file back,
// so a test can compare what is on screen with what is stored.
class AppearanceTest : public evrelle::testing::ScriptedWindowTest<AnsweringPrompts> {
protected:
    // The base teardown goes first and the palette is put back last, so a palette change made
    // while the windows go down is undone as well.
    void TearDown() override {
        ScriptedWindowTest::TearDown();
        // The appearance sets the application's palette; later tests start from the one before.
        QApplication::setPalette(palette_before);
    }
    QString file(const QString& name) const { return folder.filePath(name); }
    shell::MainWindow& open_window() { return window(); }
    // The shell hands out its own type here. The dereference needs the window's appearance to be a
    // PageAppearance, since a pointer cast to another type gives null.
    static PageAppearance& appearance(shell::MainWindow& window) {
        return *dynamic_cast<PageAppearance*>(window.appearance());
    }
    static WritingWorkspaceBackground& background(shell::DocumentSession& session) {
        return *dynamic_cast<WritingWorkspaceBackground*>(session.workspace_background());
    }
    // The appearance keys as a later start would read them from the file.
    QStringList stored() const {
        // The order is paper, custom colour, night, interface, and the comparisons below rely on
        // it. Everything is read as text, so the night flag shows up as "true" or "false" and a
        // missing key as an empty string.
        QSettings file(QDir(data()).filePath(QStringLiteral("workspace/preferences.ini")), QSettings::IniFormat);
        return {file.value("appearance/paper").toString(), file.value("appearance/custom").toString(),
                file.value("appearance/night").toString(), file.value("appearance/interface").toString()};
    }
    // Walks the sessions of the window, so after a split one call checks both panes. The colours
    // are compared in the lower-case #rrggbb form that QColor::name() returns. With no sessions
    // the loop would check nothing.
    static void expect_paper(shell::MainWindow& window, const char* paper, const char* text) {
        for (shell::DocumentSession* session : window.sessions()) {
            EXPECT_EQ(session->editor()->look().paper.name(), QString::fromLatin1(paper));
            EXPECT_EQ(session->editor()->look().text.name(), QString::fromLatin1(text));
        }
    }

    // Initialised with the fixture object, before the test body can open a window and change the
    // application's palette.
    const QPalette palette_before = QApplication::palette();
};

// The window colour is the input that tells a dark style from a light one. Base gets an unusual
// fixed value, so a test can recognise it afterwards and see that it was passed through.
QPalette flat_palette(const QColor& window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
    return palette;
}

// Goes through the menu command and follows one change to the pages, the application palette, the
// workspace canvas, the icons and the stored file. Then it opens a second window on the same data
// to see that the state is read back.
TEST_F(AppearanceTest, NightModeDarkensEverythingAtOnceAndIsStored) {
    shell::MainWindow& window = open_window();
    QAction& night = window.commands().at(QStringLiteral("Night Mode"));
    // The titles contain an ellipsis character, so they are converted as UTF-8; Latin-1 would turn
    // it into other characters and the lookup would miss.
    for (const char* title : {"Page Appearance…", "Night Mode", "Workspace background…"})
        EXPECT_TRUE(window.commands().wired(&window.commands().at(QString::fromUtf8(title)))) << title;
    expect_paper(window, "#ffffff", "#161412");
    // The marker colour lies between ink and paper: its red part 0x78 is 120, between 0x16 = 22
    // and 0xff = 255.
    EXPECT_EQ(window.editor()->look().marker.name(), QStringLiteral("#787776"));
    EXPECT_FALSE(night.isChecked());

    // Triggering the action takes the same path as a click in the menu, so the check mark and the
    // appearance are tested together.
    night.trigger();
    EXPECT_TRUE(night.isChecked());
    expect_paper(window, "#292f2d", "#f5f0eb");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#211d1b"));
    // The editor's own palette is asked here, not the application's, to see that the night colours
    // reach the widget.
    EXPECT_EQ(window.editor()->palette().color(QPalette::Base).name(), QStringLiteral("#2b2623"));
    // A palette keeps separate colours for its disabled group, so greyed text needs a check of its
    // own.
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text).name(), QStringLiteral("#9d9087"));
    WritingWorkspaceBackground& shown = background(*window.active_session());
    EXPECT_EQ(shown.canvas_color().name(), QStringLiteral("#1d1917"));
    EXPECT_TRUE(shown.night());
    // The label names a palette role instead of a fixed colour, so its text stays readable when
    // the palette turns dark.
    EXPECT_EQ(window.formatting().mode_label->styleSheet(),
              QStringLiteral("font-weight:600;color:palette(window-text);padding:5px"));
    // The paper is still "White" although the pages are dark: night mode is stored as a flag
    // beside the preset and does not replace it.
    EXPECT_EQ(stored(), QStringList({"White", "#f5f0e4", "true", "System"}));
    // Commands that show an icon take the light ink; one without an icon stays without.
    const QImage setup = window.commands().at(QStringLiteral("Page setup…")).icon().pixmap(48, 48).toImage();
    // Looks for one fully opaque pixel in the exact light ink. Pixels at the edge of a stroke are
    // partly transparent and may differ in colour, so they do not count. The loops use the image's
    // real size, as an icon may return a pixmap smaller than the 48 pixels asked for.
    bool light_ink = false;
    for (int y = 0; y < setup.height() && !light_ink; ++y)
        for (int x = 0; x < setup.width() && !light_ink; ++x)
            light_ink = setup.pixelColor(x, y).alpha() == 255 && setup.pixelColor(x, y).rgb() == QColor(0xf1, 0xd7, 0xbd).rgb();
    EXPECT_TRUE(light_ink);
    EXPECT_TRUE(window.commands().at(QStringLiteral("Select All")).icon().isNull());

    // The next start comes back in night mode.
    window.active_session()->shutdown();
    // The session is shut down before its window closes, and the window list is emptied before the
    // next one opens. From there on use `again`, not the references taken from the first window.
    window.close();
    windows.clear();
    shell::MainWindow& again = open_window();
    EXPECT_TRUE(appearance(again).night());
    EXPECT_TRUE(again.commands().at(QStringLiteral("Night Mode")).isChecked());
    expect_paper(again, "#292f2d", "#f5f0eb");

    // Switching off after the restart brings back white paper, which shows that the preset came
    // through the night and the restart unchanged.
    again.commands().at(QStringLiteral("Night Mode")).trigger();
    expect_paper(again, "#ffffff", "#161412");
    EXPECT_EQ(background(*again.active_session()).canvas_color().name(), QStringLiteral("#e6e4e2"));
}

// Night mode can be entered in two ways: as an entry among the presets or through toggle_night.
// The steps show how each of them treats the preset and the theme chosen before.
TEST_F(AppearanceTest, PresetsNightModeAndThemesUnderneathIt) {
    shell::MainWindow& window = open_window();
    PageAppearance& looks = appearance(window);
    looks.set_preset(QStringLiteral("Night Mode"));
    EXPECT_TRUE(looks.night());
    // Choosing a real paper ends night mode, as expect_paper could not see the sepia under the
    // night colours.
    looks.set_preset(QStringLiteral("Warm Sepia"));
    EXPECT_FALSE(looks.night());
    expect_paper(window, "#e8d9be", "#161412");

    // Night mode from the menu keeps the preset, which comes back when it goes off.
    looks.set_preset(QStringLiteral("Soft Gray"));
    looks.toggle_night(true);
    EXPECT_EQ(stored(), QStringList({"Soft Gray", "#f5f0e4", "true", "System"}));
    looks.toggle_night(false);
    expect_paper(window, "#e6e8e7", "#161412");
    // An unknown name is ignored: the preset set before it, Soft Gray, stays in force.
    looks.set_preset(QStringLiteral("Sepia-ish"));
    EXPECT_EQ(looks.preset(), QStringLiteral("Soft Gray"));
    looks.set_preset(QStringLiteral("Dark Paper"));
    // Night mode is off here, yet the ink is light. The ink follows the paper, so a dark sheet
    // does not get dark text.
    expect_paper(window, "#303633", "#f5f0eb");

    // The theme stays stored under night mode and returns with the day.
    looks.set_theme(QStringLiteral("Light"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#f5f3f0"));
    // Night mode covers the Light theme in the palette, while the stored interface value remains
    // "Light".
    looks.toggle_night(true);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#211d1b"));
    EXPECT_EQ(stored().last(), QStringLiteral("Light"));
    looks.toggle_night(false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).name(), QStringLiteral("#c84300"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#f5f3f0"));
}

// Each of the four keys is wrong in its own way: an unknown paper, a colour with five hex digits,
// which QColor does not accept, a flag that is neither "true" nor "false", and an unknown theme.
TEST_F(AppearanceTest, StoredValuesOutsideTheTableStartFromTheDefaults) {
    {
        // The folder is made by hand because the file is written before a window is opened. The
        // block ends before open_window(), so the QSettings object has written its values to disk
        // by then.
        QDir().mkpath(QDir(data()).filePath(QStringLiteral("workspace")));
        QSettings file(QDir(data()).filePath(QStringLiteral("workspace/preferences.ini")), QSettings::IniFormat);
        file.setValue("appearance/paper", "Parchment");
        file.setValue("appearance/custom", "#12345");
        file.setValue("appearance/night", "yes");
        file.setValue("appearance/interface", "Neon");
    }
    shell::MainWindow& window = open_window();
    PageAppearance& looks = appearance(window);
    EXPECT_EQ(looks.preset(), QStringLiteral("White"));
    EXPECT_EQ(looks.custom().name(), QStringLiteral("#f5f0e4"));
    EXPECT_FALSE(looks.night());
    EXPECT_EQ(looks.theme(), QStringLiteral("System"));
    // Applying at construction already wrote the values read.
    EXPECT_EQ(stored(), QStringList({"White", "#f5f0e4", "false", "System"}));
}

TEST(InterfacePalette, SystemAdaptsFourRolesToTheStylesPalette) {
    const struct {
        const char* name;
        QColor window;
        const char* highlight;
        const char* link;
    } cases[] = {
        {"dark system palette", QColor(0x20, 0x20, 0x20), "#f47b20", "#ffad63"},
        {"light system palette", QColor(0xee, 0xee, 0xee), "#c84300", "#c84300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window colour of the given palette decides the accents: 0x20 grey counts as dark and
        // gets the brighter orange, 0xee grey counts as light and gets the deeper one.
        const QPalette palette = workspace::interface_palette(flat_palette(c.window), false, QStringLiteral("System"));
        EXPECT_EQ(palette.color(QPalette::Highlight).name(), QString::fromLatin1(c.highlight));
        EXPECT_EQ(palette.color(QPalette::Link).name(), QString::fromLatin1(c.link));
        // Everything else is the style's own.
        EXPECT_EQ(palette.color(QPalette::Window), c.window);
        // The marker value from flat_palette comes back unchanged, so the System theme did not
        // replace Base.
        EXPECT_EQ(palette.color(QPalette::Base), QColor(0x12, 0x34, 0x56));
    }
    // Night mode wins over any theme.
    EXPECT_EQ(workspace::interface_palette(flat_palette(Qt::white), true, QStringLiteral("Light")).color(QPalette::Window).name(),
              QStringLiteral("#211d1b"));
}

// The scripted prompt runs the lambda in place of a user working in the open dialog. After each
// step the stored values are noted, so the list shows what was on disk before the dialog returned.
TEST_F(AppearanceTest, TheDialogAppliesAndStoresEachChangeBeforeItCloses) {
    shell::MainWindow& window = open_window();
    PageAppearance& looks = appearance(window);
    // The answers are used up in order: the first click on the custom button gets #123456, the
    // second gets no colour, which stands for a cancelled picker.
    prompts->colors = {QColor(0x12, 0x34, 0x56), std::nullopt};
    QStringList seen;
    prompts->dialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Page Appearance"));
        auto* paper = dialog.findChild<QComboBox*>(QStringLiteral("paper"));
        auto* theme = dialog.findChild<QComboBox*>(QStringLiteral("interface"));
        paper->setCurrentText(QStringLiteral("Night Mode"));
        EXPECT_TRUE(looks.night());
        // Soft Cream directly after Night Mode must clear the night flag again, which is why the
        // first noted line says false.
        paper->setCurrentText(QStringLiteral("Soft Cream"));
        seen << stored().join(',');
        theme->setCurrentText(QStringLiteral("Dark"));
        seen << stored().join(',');
        QPushButton* custom = nullptr;
        // The button is found by its caption, so a change of that text has to be made here too.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Choose custom paper color…")) custom = button;
        custom->click();
        // The paper box has to follow the picked colour by itself; the test did not select
        // "Custom".
        EXPECT_EQ(paper->currentText(), QStringLiteral("Custom"));
        seen << stored().join(',');
        custom->click();  // cancelled: nothing changes
        seen << stored().join(',');
        return int(QDialog::Accepted);
    };
    window.commands().at(QStringLiteral("Page Appearance…")).trigger();
    EXPECT_EQ(seen, QStringList({"Soft Cream,#f5f0e4,false,System", "Soft Cream,#f5f0e4,false,Dark",
                                 "Custom,#123456,false,Dark", "Custom,#123456,false,Dark"}));
    // #123456 is a dark colour, so the custom paper comes with the light ink, as Dark Paper does.
    expect_paper(window, "#123456", "#f5f0eb");
}

TEST_F(AppearanceTest, BothPanesTakeThePaper) {
    shell::MainWindow& window = open_window();
    // The preset is set before the second pane exists and night mode after it. So the first check
    // shows that a new session starts with the current paper, the second that a change reaches
    // both.
    appearance(window).set_preset(QStringLiteral("Warm Sepia"));
    shell::DocumentSession* second = window.split_view()->prepare_secondary();
    ASSERT_NE(second, nullptr);
    // Makes sure that expect_paper really walks over two sessions; with one it would pass without
    // looking at the new pane.
    ASSERT_EQ(window.sessions().size(), 2u);
    expect_paper(window, "#e8d9be", "#161412");
    appearance(window).toggle_night(true);
    expect_paper(window, "#292f2d", "#f5f0eb");
    EXPECT_TRUE(background(*second).night());
    // The appearance keeps its own handle on the file when the pane that lent it closes.
    window.sessions().front()->shutdown();
    appearance(window).set_preset(QStringLiteral("White"));
    EXPECT_EQ(stored().first(), QStringLiteral("White"));
}

TEST_F(AppearanceTest, APdfWrittenAtNightKeepsWhitePages) {
    shell::MainWindow& window = open_window();
    // Night mode is on while the text is typed and the PDF written, so any night colour that got
    // into the export would show in the picture.
    appearance(window).toggle_night(true);
    type(*window.active_session(), QStringLiteral("Night words"));
    const QString pdf = file(QStringLiteral("night.pdf"));
    layout::write_pdf(window.editor()->core().page_layout(), pdf, QStringLiteral("Night"));
    appearance(window).toggle_night(false);
    // The skip comes after the export, so write_pdf still runs on a machine without pdftoppm.
    const QString pdftoppm = evrelle::testing::find_tool(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed; the PDF was not rasterised";
    // At 20 dots per inch the picture is small but large enough for looking at flat areas. With
    // -singlefile the output is named night.png, without a page number.
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "20", "-png", "-singlefile", pdf, file(QStringLiteral("night"))}), 0);
    const QImage page(file(QStringLiteral("night.png")));
    ASSERT_FALSE(page.isNull());
    // The three points lie a few pixels inside the top left corner, the bottom edge and the right
    // edge. A filled page would be dark there, while the typed words do not reach that far.
    for (QPoint at : {QPoint(2, 2), QPoint(page.width() / 2, page.height() - 3), QPoint(page.width() - 3, page.height() / 2)})
        EXPECT_EQ(page.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
}

TEST_F(AppearanceTest, TheSessionFeedsItsBackgroundAndTheDialogFollowsAnImport) {
    shell::MainWindow& window = open_window();
    shell::DocumentSession& session = *window.active_session();
    WritingWorkspaceBackground& shown = background(session);
    // Both comparisons are of addresses: the editor has to use this very background, and the
    // background has to share the session's preferences object instead of a copy that could drift
    // apart.
    EXPECT_EQ(window.editor()->workspace_background(), &shown);
    EXPECT_EQ(&shown.preferences(), &session.preferences());

    // Two typed words against a manuscript goal of 4 give 2 / 4 = 0.5.
    window.editor()->core().project().settings["writingGoals"] = {{"manuscript", 4}, {"session", 0}};
    type(session, QStringLiteral("one two"));
    session.count_words();
    ASSERT_TRUE(shown.ratio().has_value());
    EXPECT_DOUBLE_EQ(*shown.ratio(), 0.5);

    const QString photo = file(QStringLiteral("photo.png"));
    evrelle::testing::write_bytes(photo, evrelle::testing::picture_bytes({160, 90}));
    prompts->open_names = {photo};
    QStringList states;
    // Plays a user who imports a picture while the dialog is open. The texts are noted before the
    // click, straight after it and once the job is over.
    prompts->dialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Workspace background"));
        auto* state = dialog.findChild<QLabel*>(QStringLiteral("state"));
        auto* choose = dialog.findChild<QPushButton*>(QStringLiteral("chooseImage"));
        auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("mode"));
        states << state->text() << choose->text();
        choose->click();
        states << state->text();
        EXPECT_FALSE(choose->isEnabled());
        // The import runs on a worker, so the dialog shows its intermediate state until the job is
        // collected. Processing events afterwards gives the labels a chance to catch up before
        // they are read.
        EXPECT_TRUE(evrelle::testing::wait_until([&] { return !shown.pending(); }, 20000));
        QApplication::processEvents();
        states << state->text() << choose->text() << mode->currentData().toString();
        return int(QDialog::Accepted);
    };
    window.commands().at(QStringLiteral("Workspace background…")).trigger();
    // The last entry is the mode: the import switched it to goal progress, and the open dialog's
    // box has followed.
    EXPECT_EQ(states, QStringList({"No image loaded.", "Choose Background Image…", "Preparing image…", "Image ready.",
                                   "Replace Background Image…", "goal"}));
    // Shutting down the session must also close its background.
    session.shutdown();
    EXPECT_TRUE(shown.closed());
}

}  // namespace
