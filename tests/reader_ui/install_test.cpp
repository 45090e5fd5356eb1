/*
 * Checks what installing the reader plugin leaves in a main window, once with a journal that
 * cannot be created and once with one that can. The fixture fills the registry before a test
 * builds its window; the tests then read the menu bar, the status bar and the reader integration
 * object. In both cases the integration object exists and lists no rows.
 */
#include "common/registry.h"
#include "reader_integration/ui/reader_plugins.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"
#include "support/window/window_test.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace evrelle::reader {
namespace {

class ReaderInstallTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        install(registry);
    }

    QStringList menu_titles(shell::MainWindow& window) {
        QStringList titles;
        // Entries without a submenu are skipped, so positions in the result count menus, not menu
        // bar actions.
        for (QAction* action : window.menuBar()->actions())
            if (action->menu()) titles << action->text();
        return titles;
    }
};

TEST_F(ReaderInstallTest, AJournalThatCannotOpenGivesTheReaderMenuAndEditingGoesOn) {
    // "reader" is a file, so the journal's folder cannot be made.
    ASSERT_TRUE(QDir().mkpath(data()));
    QFile blocker(QDir(data()).filePath(QStringLiteral("reader")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    shell::MainWindow& window = make_window();
    const QStringList titles = menu_titles(window);
    const qsizetype reader = titles.indexOf(QStringLiteral("&Reader"));
    // indexOf gives -1 for a missing title, which has to stop the test before the position is used
    // below.
    ASSERT_GE(reader, 0) << titles.join(u',').toStdString();
    if (titles.contains(QStringLiteral("&Help"))) {
        EXPECT_EQ(titles.indexOf(QStringLiteral("&Help")), reader + 1);
    }
    // The first entry is only a starting value; the loop replaces it with the Reader menu, which
    // the assertion above has already found.
    QMenu* menu = window.menuBar()->actions().at(0)->menu();
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == u"&Reader") menu = action->menu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Reader unavailable"));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(window.statusBar()->currentMessage(),
              QStringLiteral("Reader unavailable; manuscript editing remains available."));
    ASSERT_TRUE(window.reader_integration());
    EXPECT_TRUE(window.reader_integration()->rows().empty());
    // The failed start must leave the blocking file in place, not swap it for a folder.
    EXPECT_TRUE(QFileInfo(QDir(data()).filePath(QStringLiteral("reader"))).isFile());

    // The window is built before it is shown: once on screen the note stands in place of the
    // bar's word count, not under it.
    shell::open_startup_editor(window, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.statusBar()->currentMessage(),
              QStringLiteral("Reader unavailable; manuscript editing remains available."));
    EXPECT_FALSE(window.status()->isVisible());
}

TEST_F(ReaderInstallTest, AnOpenJournalAddsNoMenu) {
    shell::MainWindow& window = make_window();
    EXPECT_FALSE(menu_titles(window).contains(QStringLiteral("&Reader")));
    // This is the same "reader" name the other test occupies with a file; here it becomes the
    // journal's folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(data()).filePath(QStringLiteral("reader/reader.sqlite"))));
    EXPECT_TRUE(window.reader_integration()->rows().empty());
}

}  // namespace
}  // namespace evrelle::reader
