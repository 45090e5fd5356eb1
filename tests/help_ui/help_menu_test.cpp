// The Help menu of a window made as the program makes it: its commands, the guides they open, and
// the single report and support windows whichever way they are reached.
#include "help/help_center.h"
#include "help/report_dialog.h"
#include "help/support_dialog.h"
#include "help/help_service.h"
#include "help_window_fixture.h"
#include "shell/error_log.h"
#include "support/answer_dialog.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

using HelpMenuTest = HelpWindowTest;

TEST_F(HelpMenuTest, HelpIsTheLastMenuWithItsCommandsInOrder) {
    shell::MainWindow& window = make_window();
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    // The "&" marks the mnemonic and is part of the action's text.
    EXPECT_EQ(menus.last()->text(), QStringLiteral("&Help"));
    QStringList titles;
    // Separators become "-", so their place is compared along with the commands.
    for (QAction* action : menus.last()->menu()->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Evrelle Help"), QStringLiteral("Getting Started"),
                                   QStringLiteral("Formatting Guide"), QStringLiteral("Master Pages Guide"),
                                   QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Author Dashboard Guide"),
                                   QStringLiteral("Publishing Guide"), QStringLiteral("Device Sync Guide"), QStringLiteral("-"),
                                   QStringLiteral("Report a Problem"), QStringLiteral("Support Evrelle…")}));
    EXPECT_EQ(window.commands().at(QStringLiteral("Evrelle Help")).shortcut(), QKeySequence(Qt::Key_F1));
    // The menu's own texts serve as the keys for the registry, so a command must be registered
    // under exactly the title the menu shows, with the "…" where it has one.
    for (const QString& title : titles) {
        if (title != u"-") {
            EXPECT_TRUE(window.commands().wired(&window.commands().at(title))) << title.toStdString();
        }
    }
}

TEST_F(HelpMenuTest, EachGuideOpensItsArticle) {
    shell::MainWindow& window = make_window();
    HelpService* service = help_service(window);
    ASSERT_TRUE(service);
    // Command title and the id of the article it opens. The two need not resemble each other:
    // Getting Started opens welcome.
    const std::vector<std::pair<const char*, const char*>> guides{
        {"Getting Started", "welcome"},         {"Formatting Guide", "formatting_guide"},
        {"Master Pages Guide", "master_pages_guide"}, {"Keyboard Shortcuts", "keyboard_shortcuts"},
        {"Author Dashboard Guide", "author_dashboard"}, {"Publishing Guide", "publish_workflow"},
        {"Device Sync Guide", "device_sync_help"}};
    for (const auto& [title, ident] : guides) {
        window.commands().at(QString::fromLatin1(title)).trigger();
        // The help centres are kept by the window they belong to. After every guide there is one
        // entry for this window, and the same lookup then gives the centre to check.
        ASSERT_EQ(service->centers().count(&window), 1u);
        HelpCenter* center = service->centers().at(&window);
        EXPECT_TRUE(center->isVisible());
        // The current id may be empty; value_or turns that into an empty string, so the comparison
        // fails with the guide's title instead of reading a missing value.
        EXPECT_EQ(center->current_id().value_or(QString()), QString::fromLatin1(ident)) << title;
    }
}

TEST_F(HelpMenuTest, OneReportWindowFromTheMenuAndEveryHelpCentre) {
    shell::MainWindow& window = make_window();
    HelpService* service = help_service(window);
    window.commands().at(QStringLiteral("Report a Problem")).trigger();
    // A QPointer turns null when the dialog is deleted, which is how the end of this test sees
    // that it is really gone.
    QPointer<BugReportDialog> report = service->report_dialog();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->isVisible());
    // The draft lies under the window's own location, not in a place shared by all windows.
    EXPECT_EQ(report->storage_path(), QDir(window.location()).filePath(QStringLiteral("feedback/draft.json")));
    HelpCenter* first = service->open(QStringLiteral("welcome"));
    ASSERT_TRUE(first->report_button()->isEnabled());
    first->report_button()->click();
    // A second parent, because a help centre belongs to its parent: the same article opened for
    // this dialog gives another centre beside the window's.
    QDialog other_parent(&window);
    HelpCenter* second = service->open(QStringLiteral("welcome"), &other_parent);
    ASSERT_NE(first, second);
    second->report_button()->click();
    // The menu and both centres have now asked for the report, and all reached the same dialog.
    // findChildren searches the whole tree, so a second one below a centre or the other dialog
    // would be counted too.
    EXPECT_EQ(service->report_dialog(), report.data());
    EXPECT_EQ(window.findChildren<BugReportDialog*>().size(), 1);
    ASSERT_TRUE(report->close());
    // Closing does not delete the dialog at once, so the test lets events run, for up to five
    // seconds, until the pointer is null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return report.isNull(); }, 5000));
    EXPECT_FALSE(service->report_dialog());
    first->report_button()->click();
    // With the old dialog forgotten, the next request must make a new one.
    EXPECT_TRUE(service->report_dialog());
}

TEST_F(HelpMenuTest, OneSupportWindowWithoutAnAccount) {
    shell::MainWindow& window = make_window();
    HelpService* service = help_service(window);
    // This window has no account, and the support window must open all the same.
    EXPECT_FALSE(optional_account_id(window));
    window.commands().at(QStringLiteral("Support Evrelle…")).trigger();
    QPointer<SupportDialog> support = service->support_dialog();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->parent(), &window);
    window.commands().at(QStringLiteral("Support Evrelle…")).trigger();
    // Triggering the command again leads back to the open window instead of making another.
    EXPECT_EQ(service->support_dialog(), support.data());
    EXPECT_EQ(window.findChildren<SupportDialog*>().size(), 1);
    support->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return support.isNull(); }, 5000));
    EXPECT_FALSE(service->support_dialog());
}

TEST_F(HelpMenuTest, SupportWithoutItsProductsIsAWarningNamedForSupportAndLogged) {
    QString title, text;
    // The first function brings up the warning and the second answers it. The box can be reached
    // only inside the handler, so its title and text are copied to locals and compared afterwards.
    evrelle::testing::answer_dialog<QMessageBox>([] { support_unavailable(nullptr, QStringLiteral("Unknown Evrelle product.")); },
                                                 [&](QMessageBox& box) {
                                                     title = box.windowTitle();
                                                     text = box.text();
                                                     box.accept();
                                                 });
    EXPECT_EQ(title, QStringLiteral("Support Evrelle"));
    EXPECT_EQ(text, QStringLiteral("Unknown Evrelle product."));
    // The failure is also written to the log. The test looks for its line with contains, since
    // other entries may stand in the same file.
    QFile log(QDir(shell::user_data_folder()).filePath(QStringLiteral("application-error.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Support Evrelle unavailable"));
}

}  // namespace
}  // namespace evrelle::help
