// Every kind of place where the author sets a command off runs it inside the program's error
// handler: a failure injected into the command is reported and the manuscript stays open.
#include "editor/attachments.h"
#include "editor/core/editing_core.h"
#include "editor_support/menu_support.h"
#include "shell/application.h"
#include "shell/command_registry.h"
#include "shell/special_characters.h"
#include "workspace/command_rows.h"
#include "workspace/find_replace.h"
#include "window_fixture.h"

#include "common/error.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QToolBar>
#include <QToolButton>

namespace evrelle::testing {
namespace {

// Reports from the application-wide handler and from the attachments callback land in one list. A
// test arms a single failure with inject, sets a command off in one way, and then
// expect_reported() checks that the failure fired and was reported exactly once.
class EntryPoints : public WorkspaceWindowTest {
protected:
    void SetUp() override {
        WorkspaceWindowTest::SetUp();
        // The lambda holds a pointer to this fixture, so it must not stay installed after the
        // test; TearDown() puts shell::report_exception back.
        shell::Application::set_error_handler(
            [this](const std::exception& error, const QString&) { reported.push_back(QString::fromUtf8(error.what())); });
        registry.edit<editor::Attachments>().report_exception = [this](const std::exception& error) {
            reported.push_back(QString::fromUtf8(error.what()));
        };
    }
    void TearDown() override {
        // The base class tears down first, while errors are still collected in the list rather
        // than passed to shell::report_exception.
        WorkspaceWindowTest::TearDown();
        shell::Application::set_error_handler(shell::report_exception);
    }

    // A window whose manuscript, all selected, fails the next time a command changes it or
    // moves the caret.
    shell::MainWindow& failing_window() {
        shell::MainWindow& main = window();
        main.show();
        type(*main.active_session(), QStringLiteral("the cat and the dog"));
        main.editor()->commands().select_all();
        main.editor()->core().repaginate();
        // The handlers are connected and armed only after typing, selecting and paginating, so the
        // setup itself cannot use up the failure.
        editor::EditingCore& core = main.editor()->core();
        // Formatting the selection changes the text; the other commands move the caret.
        QObject::connect(&core, &editor::EditingCore::changed, &core, [this] { fail(); });
        QObject::connect(&core, &editor::EditingCore::cursorUpdated, &core, [this] { fail(); });
        QObject::connect(&core, &editor::EditingCore::repaginated, &core, [this] { fail(); });
        inject = true;
        return main;
    }
    void fail() {
        if (!inject) return;
        // Clearing the flag before the throw makes the failure happen once, however many connected
        // signals follow, and leaves proof that it was reached.
        inject = false;
        throw Error("Injected failure");
    }
    void expect_reported() {
        EXPECT_FALSE(inject) << "the command never ran";
        // Comparing the whole list catches a lost report and also one delivered twice.
        EXPECT_EQ(reported, QStringList{QStringLiteral("Injected failure")});
    }
    static QToolButton* row_button(shell::MainWindow& main, const QString& name) {
        for (QToolButton* button : main.findChildren<QToolButton*>())
            if (button->accessibleName() == name) return button;
        return nullptr;
    }

    bool inject = false;
    QStringList reported;
};

TEST_F(EntryPoints, ADialogButton) {
    shell::MainWindow& main = failing_window();
    workspace::search_dialog(main, true);
    auto* dialog = main.findChild<workspace::FindDialog*>();
    ASSERT_TRUE(dialog);
    dialog->find_field()->setText(QStringLiteral("the"));
    QPushButton* next = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Find next")) next = button;
    ASSERT_TRUE(next);
    // click() runs its slots before it returns, so a failure that no handler caught would surface
    // here as an exception.
    EXPECT_NO_THROW(next->click());
    expect_reported();
    dialog->close();
}

TEST_F(EntryPoints, AToolButton) {
    shell::MainWindow& main = failing_window();
    workspace::command_rows(main)->set_toolbar_mode(QStringLiteral("write"));
    QToolButton* up = row_button(main, QStringLiteral("Increase font size"));
    ASSERT_TRUE(up);
    EXPECT_NO_THROW(up->click());
    expect_reported();
}

TEST_F(EntryPoints, ASlotOfARowControl) {
    shell::MainWindow& main = failing_window();
    workspace::CommandRows& rows = *workspace::command_rows(main);
    rows.set_toolbar_mode(QStringLiteral("write"));
    ASSERT_TRUE(rows.font_size_combo);
    // Choosing an index from code does not emit activated, so the signal is emitted by hand, as if
    // the user had picked the entry.
    EXPECT_NO_THROW(emit rows.font_size_combo->activated(rows.font_size_combo->findText(QStringLiteral("18 pt"))));
    expect_reported();
}

TEST_F(EntryPoints, AContextMenuEntry) {
    shell::MainWindow& main = failing_window();
    editor::PagedEditor& editor = *main.editor();
    const QPoint point = editor.page_origin(0).toPoint() + QPoint(200, 200);
    bool chosen = false;
    EXPECT_NO_THROW(chosen = editor::testing::choose_from_context_menu(editor, point, {QStringLiteral("Select all")}));
    EXPECT_TRUE(chosen);
    expect_reported();
}

TEST_F(EntryPoints, ATimer) {
    shell::MainWindow& main = failing_window();
    // Typing fires the same signals, so the failure is held back until the text is in and armed
    // again for the work that comes later.
    inject = false;
    type(*main.active_session(), QStringLiteral(" again"));
    reported.clear();
    inject = true;
    // The pages follow the typing on a timer.
    EXPECT_NO_THROW(wait_until([&] { return !inject; }, 3000));
    expect_reported();
}

TEST_F(EntryPoints, AShortcut) {
    shell::MainWindow& main = failing_window();
    QAction& select_all = main.commands().at(QStringLiteral("Select All"));
    // The event carries the action's own key and goes straight to the action, so the test needs
    // neither keyboard focus nor a real key press.
    QShortcutEvent shortcut(select_all.shortcut(), 0);
    EXPECT_NO_THROW(QApplication::sendEvent(&select_all, &shortcut));
    expect_reported();
}

// A dialog's own button that acts without closing it.
TEST_F(EntryPoints, AButtonInsideADialog) {
    shell::MainWindow& main = window();
    // The failure comes from the dialog's callback, not from inject, so the reported list alone
    // shows that the button ran it.
    shell::SpecialCharactersDialog dialog([](const QString&) -> bool { throw Error("Injected failure"); }, &main);
    dialog.custom->setText(QStringLiteral("\u00e9"));
    EXPECT_NO_THROW(dialog.insert_button->click());
    EXPECT_EQ(reported, QStringList{QStringLiteral("Injected failure")});
}

// Scrolling the pages, with what follows it.
TEST_F(EntryPoints, AScrollBar) {
    shell::MainWindow& main = failing_window();
    editor::PagedEditor& editor = *main.editor();
    QObject::connect(&editor, &editor::PagedEditor::visibleChanged, &editor, [this] { fail(); });
    QScrollBar* bar = editor.verticalScrollBar();
    // A short manuscript may leave no room to scroll, and setValue() would then be clamped. A
    // maximum of at least 100 keeps both 50 and 60 in reach.
    bar->setRange(0, std::max(bar->maximum(), 100));
    // A scroll bar signals only a real change: from 0 it goes to 50, but a bar already at 50 goes
    // to 60.
    EXPECT_NO_THROW(bar->setValue(bar->value() == 50 ? 60 : 50));
    expect_reported();
}

}  // namespace
}  // namespace evrelle::testing
