// How the window runs the account dialog and the hub's workflows with and without the hub, tells
// every window of an account change, and asks a question with named buttons.
#include "common/json.h"
#include "common/paths.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell_fixture.h"
#include "support/answer_dialog.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <QTest>
#include <QWidget>
#include <optional>
#include <set>

namespace evrelle::testing {
namespace {

using WorkflowTest = ShellTest;

// The dialog is never really shown: the replacement for the window's prompt runs in its place and
// supplies the result.
TEST_F(WorkflowTest, WithoutTheHubADialogRunsThemedThroughTheWindowsPrompts) {
    shell::MainWindow& window = make_window();
    QDialog dialog(&window);
    int runs = 0;
    prompts->dialog = [&runs](QDialog& shown) {
        ++runs;
        // Checked while the dialog is being run, so the theming must already be in place by then
        // and not follow afterwards.
        EXPECT_TRUE(shown.property("authorThemed").toBool());
        // Neither Rejected (0) nor Accepted (1), so a 7 from exec_workflow can only be this result
        // passed through unchanged.
        return 7;
    };
    EXPECT_EQ(shell::exec_workflow(&window, dialog), 7);
    EXPECT_EQ(runs, 1);
}

TEST_F(WorkflowTest, TheHubsHooksTakeOverWhenInstalled) {
    std::vector<QString> calls;
    // The hook records the call and returns without running the dialog, so the test never enters a
    // modal loop.
    registry.edit<shell::AuthorHubHooks>().exec_workflow = [&calls](QDialog& dialog, const std::function<void()>&) {
        calls.push_back(QStringLiteral("exec ") + dialog.objectName());
        return int(QDialog::Accepted);
    };
    registry.edit<shell::AuthorHubHooks>().show_workflow = [&calls](QWidget& widget, QWidget*) {
        calls.push_back(QStringLiteral("show ") + widget.objectName());
    };
    shell::MainWindow& window = make_window();
    QWidget* page = new QWidget(&window);  // a child of a window page reaches the window's hooks too
    QDialog dialog(page);
    dialog.setObjectName(QStringLiteral("account"));
    QWidget formatter;
    formatter.setObjectName(QStringLiteral("formatter"));
    EXPECT_EQ(shell::exec_workflow(page, dialog), int(QDialog::Accepted));
    shell::show_workflow(formatter, &window);
    // Comparing the whole list checks the order and also that each hook ran exactly once.
    EXPECT_EQ(calls, (std::vector<QString>{"exec account", "show formatter"}));
    // The hook did not show the widget, so a visible one would mean that the path without the hub
    // had run as well.
    EXPECT_FALSE(formatter.isVisible());
    EXPECT_FALSE(dialog.property("authorThemed").toBool());
}

TEST_F(WorkflowTest, WithoutTheHubAWindowShowsOnItsOwn) {
    shell::MainWindow& window = make_window();
    QWidget formatter;
    shell::show_workflow(formatter, &window);
    EXPECT_TRUE(formatter.isVisible());
}

TEST_F(WorkflowTest, AnAccountChangeReachesEveryMainWindow) {
    // Keeps a copy of each profile beside the window it was told to, with an empty optional for
    // the call that passes none.
    std::vector<std::pair<const shell::MainWindow*, std::optional<Json>>> told;
    registry.edit<shell::AuthorHubHooks>().refresh_author_access = [&told](shell::MainWindow& window,
                                                                          const std::optional<Json>& profile) {
        told.emplace_back(&window, profile);
    };
    shell::MainWindow& first = make_window();
    shell::MainWindow& second = make_window();
    const Json profile = {{"account", {{"accountId", "a1"}}}};
    shell::notify_author_access(profile);
    shell::notify_author_access(std::nullopt);
    // Two windows times two notifications make four entries. This has to be an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(told.size(), 4u);
    // A set, because the order in which the windows are told is left open. Entries 0 and 1 belong
    // to the first notification, 2 and 3 to the second.
    EXPECT_EQ((std::set<const shell::MainWindow*>{told[0].first, told[1].first}), (std::set<const shell::MainWindow*>{&first, &second}));
    EXPECT_EQ(told[0].second, profile);
    EXPECT_FALSE(told[3].second);
}

TEST_F(WorkflowTest, TheFileMenusAccountCommandOpensTheInstalledDialog) {
    QStringList roots;
    registry.install(shell::AccountHooks{[&roots](QWidget&, const QString& root, bool return_authenticated) {
        EXPECT_FALSE(return_authenticated);
        roots << root;
        return std::optional<Json>();
    }});
    shell::MainWindow& window = make_window();
    QAction& command = window.commands().at(QStringLiteral("Evrelle account…"));
    // Triggering a disabled action does nothing, so this stops here instead of leaving a puzzling
    // empty list below.
    ASSERT_TRUE(command.isEnabled());
    command.trigger();
    // The one-element list checks the folder and that a single trigger opens the dialog once.
    EXPECT_EQ(roots, QStringList{resource_root()});
}

TEST(NamedButtons, TheChosenButtonsIndexAndEscapeChoosesTheLast) {
    shell::Prompts prompts;
    const QStringList buttons{"Send verification email", "Check verification", "Later"};
    // The markup is there for the text format check: as plain text the tags are shown literally
    // instead of making the word bold.
    const shell::Message message{QMessageBox::Information, "Verify your email", "Check the <b>link</b>"};
    const struct {
        const char* press;  // a button's text, or empty for Escape
        int chosen;
    } cases[] = {{"Check verification", 1}, {"Send verification email", 0}, {"", 2}};
    for (const auto& each : cases) {
        // No button has the index -1, so it remains only if choose never gave a result.
        int chosen = -1;
        // choose does not return until its box is answered, so the press has to come from the
        // event loop while the call is still waiting.
        answer_dialog<QMessageBox>([&] { chosen = prompts.choose(nullptr, message, buttons); },
                                   [&each](QMessageBox& box) {
                                       EXPECT_EQ(box.textFormat(), Qt::PlainText);
                                       if (*each.press == 0) {
                                           QTest::keyClick(&box, Qt::Key_Escape);
                                           return;
                                       }
                                       // Finds the button by its text, so the test does not depend
                                       // on the order in which the box lists its buttons.
                                       for (QAbstractButton* button : box.buttons()) {
                                           if (button->text() == QString::fromUtf8(each.press)) button->click();
                                       }
                                   });
        EXPECT_EQ(chosen, each.chosen) << each.press;
    }
}

}  // namespace
}  // namespace evrelle::testing
