/*
 * Fills the program's registry with callbacks through which the shell and the editor create and
 * drive the panels. Running install only stores functions; the widgets are built later, when a
 * callback receives a window or an editor. Focus mode is not kept in a variable: the callbacks
 * that use it look it up again among the window's children.
 */
#include "panels/panels_plugins.h"

#include "editor/attachments.h"
#include "panels/cleanup_dialog.h"
#include "panels/focus_mode.h"
#include "panels/margin_notes.h"
#include "panels/navigation_pane.h"
#include "panels/page_rulers.h"
#include "panels/style_dialogs.h"
#include "panels/table_controls.h"
#include "shell/main_window.h"
#include "shell/notes_view.h"
#include "shell/self_check.h"
#include "shell/window_hooks.h"

#include <QPushButton>

namespace evrelle::panels {

void install(Registry& registry) {
    registry.edit<shell::NotesHooks>().make_notes_list = [](shell::MainWindow& window) -> shell::NotesView* {
        return new MarginNotes(window);
    };

    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    chrome.install_navigation_pane = [](shell::MainWindow& window) {
        window.view().set_navigation_pane(new NavigationPane(window));
    };
    // The window holds its one focus mode as a direct child.
    const auto focus_mode = [](const shell::MainWindow& window) {
        // Null until install_focus_mode has made one for this window, so the callers test the
        // result first.
        return window.findChild<FocusMode*>(QString(), Qt::FindDirectChildrenOnly);
    };
    // The pointer is not kept here; the lookup above finds the object again through its parent,
    // the window.
    chrome.install_focus_mode = [](shell::MainWindow& window) { new FocusMode(window); };
    chrome.toggle_focus_mode = [focus_mode](shell::MainWindow& window) {
        if (FocusMode* mode = focus_mode(window)) mode->toggle();
    };
    chrome.focus_mode_active = [focus_mode](const shell::MainWindow& window) {
        const FocusMode* mode = focus_mode(window);
        // A window without a focus mode counts as not active.
        return mode && mode->active();
    };
    chrome.leave_focus_mode = [focus_mode](shell::MainWindow& window) {
        if (FocusMode* mode = focus_mode(window)) mode->leave();
    };
    chrome.navigation_session_changed = [](shell::MainWindow& window) {
        // The cast gives null for a missing pane or one of another class, and the change is then
        // ignored.
        if (auto* pane = qobject_cast<NavigationPane*>(window.view().navigation_pane())) pane->session_changed();
    };

    editor::Attachments& attachments = registry.edit<editor::Attachments>();
    attachments.ruler = [](editor::PagedEditor& editor) -> QWidget* { return new PageRuler(editor); };
    attachments.vertical_ruler = [](editor::PagedEditor& editor) -> QWidget* { return new VerticalPageRuler(editor); };
    attachments.tables = [](editor::PagedEditor& editor) -> editor::TableCommands* { return new TableControls(editor); };
    shell::StyleDialogHooks& styles = registry.edit<shell::StyleDialogHooks>();
    styles.create = create;
    styles.manage = manage;
    styles.edit_definition = edit_definition;
    styles.ask_name = [](shell::MainWindow& window, const QString& title,
                         const QString& initial) -> std::optional<QString> {
        // With scope off, name_dialog offers no place to save and its bool is false, so only the
        // name is passed on.
        const auto chosen = name_dialog(&window, title, initial, false);
        if (!chosen) return std::nullopt;
        return chosen->first;
    };
    registry.edit<shell::ChromeHooks>().show_cleanup = show_cleanup;
    registry.edit<shell::SelfCheckHooks>().focus_exit_visible = [focus_mode](const shell::MainWindow& window) {
        const FocusMode* mode = focus_mode(window);
        // isVisible also needs the button's ancestors to be shown, so a button inside a hidden
        // parent gives false.
        return mode && mode->exit_button() && mode->exit_button()->isVisible();
    };
}

}  // namespace evrelle::panels
