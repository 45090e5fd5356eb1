// The window's view of the active editor: the three page arrangements, the stepped zoom, the side
// panels and the view keys of the preferences file.
#include "editor/paged_editor.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/window_view.h"
#include "shell/document_session.h"
#include "shell/form_dialog.h"
#include "shell/menus.h"
#include "shell/notes_panel.h"
#include "shell/side_panels.h"
#include "shell/workspace_preferences.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDockWidget>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace evrelle::shell {

// The mode is read back from the editor each time and not stored here, so menu, box and
// preferences follow the editor itself. Multiple pages is tested first and wins whatever the gap;
// "writing" is recognised only by the gap being equal to `WRITING_GAP`.
QString WindowView::current_document_view() const {
    const editor::PagedEditor* active = window_.editor();
    if (active->multiple_pages()) return QStringLiteral("multiple");
    if (active->gap() == editor::PagedEditor::WRITING_GAP) return QStringLiteral("writing");
    return QStringLiteral("print");
}

// Mirrors the editor's mode in the menu and the page-view box. A mode that either of them has no
// entry for leaves that control as it was.
void WindowView::sync_view_mode_controls() {
    const QString mode = current_document_view();
    if (const auto it = window_.menus().view_mode_actions.find(mode); it != window_.menus().view_mode_actions.end())
        it->second->setChecked(true);
    if (QComboBox* box = window_.formatting().page_view_box) {
        const int index = box->findData(mode);
        if (index >= 0 && index != box->currentIndex()) {
            // Blocked so that following the editor does not emit the box's change signal as if the
            // user had picked a mode.
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(index);
        }
    }
}

void WindowView::set_document_view(const QString& mode) {
    editor::PagedEditor* active = window_.editor();
    if (mode == QLatin1String("multiple")) {
        // In each branch the arrangement being left is switched off before the other is switched
        // on.
        active->set_writing_view(false);
        active->set_multiple_pages(true);
    } else if (mode == QLatin1String("writing")) {
        active->set_multiple_pages(false);
        active->set_writing_view(true);
    } else {
        active->set_multiple_pages(false);
        active->set_writing_view(false);
        const int percent = active->fit_print_page();
        if (QComboBox* zoom = window_.formatting().zoom_box) {
            const QSignalBlocker blocker(zoom);
            // The list must be in ascending order for this search. With entries 50, 75, 100 and a
            // fit of 83, the loop passes 50 and 75 and "83%" goes in at index 2; the next fit of
            // 83 finds that entry and adds nothing.
            int index = zoom->findData(percent);
            if (index < 0) {
                index = 0;
                while (index < zoom->count() && zoom->itemData(index).toInt() <= percent) ++index;
                zoom->insertItem(index, QString::number(percent) + u'%', percent);
            }
            zoom->setCurrentIndex(index);
        }
    }
    sync_view_mode_controls();
}

void WindowView::step_zoom(int direction) {
    // Starts from the editor's real zoom, not the box's current entry. Rounding matters because a
    // factor such as 0.29 times 100 falls just below 29 and plain truncation would give 28.
    if (QComboBox* zoom = window_.formatting().zoom_box)
        step_zoom_list(*zoom, direction, int(std::lround(window_.editor()->zoom() * 100)));
}

// Needs an active session and editor, and the navigation shell already built, since
// `set_navigation_visible` uses its edge tab unchecked.
void WindowView::load_view_preferences() {
    QSettings& settings = window_.active_session()->preferences().settings();
    const bool ruler = read_boolean(settings, QStringLiteral("view/ruler"), true);
    const bool marks = read_boolean(settings, QStringLiteral("view/marks"), true);
    window_.editor()->set_ruler_visible(ruler);
    window_.editor()->look().markers = marks;
    if (window_.menus().ruler_action) window_.menus().ruler_action->setChecked(ruler);
    if (window_.menus().markers_action) window_.menus().markers_action->setChecked(marks);
    QString mode;
    const QVariant stored = settings.value(QStringLiteral("view/mode"));
    // Only a stored string naming one of the three modes is accepted. Otherwise the boolean
    // "view/writing" decides, and without that the mode is "print".
    if (stored.typeId() == QMetaType::QString) mode = stored.toString();
    if (mode != QLatin1String("print") && mode != QLatin1String("multiple") && mode != QLatin1String("writing"))
        mode = read_boolean(settings, QStringLiteral("view/writing"), false) ? QStringLiteral("writing")
                                                                            : QStringLiteral("print");
    // Comes before the zoom is restored: "print" fits the page and selects its own zoom entry,
    // which would otherwise replace the stored one.
    set_document_view(mode);
    if (QComboBox* zoom = window_.formatting().zoom_box) {
        const int index = zoom->findData(read_integer(settings, QStringLiteral("view/zoom"), 100));
        // A stored percent that is not in the list falls back to the fourth entry, or to the last
        // of a shorter list; an empty list gives -1, which means no selection. Signals are not
        // blocked here, unlike in `set_document_view`.
        zoom->setCurrentIndex(index >= 0 ? index : std::min(3, zoom->count() - 1));
    }
    toggle_notes(read_boolean(settings, QStringLiteral("view/notes"), true));
    // Set before the visibility, because showing the pane uses the remembered width.
    set_navigation_width(read_integer(settings, QStringLiteral("view/navigationWidth"), 250));
    set_navigation_visible(read_boolean(settings, QStringLiteral("view/navigation"), false));
    if (const QString note = WorkspacePreferences::take_note(); !note.isEmpty()) window_.statusBar()->showMessage(note, 10000);
}

void WindowView::save_view_preferences() {
    WorkspacePreferences& preferences = window_.active_session()->preferences();
    QSettings& settings = preferences.settings();
    const QString mode = current_document_view();
    settings.setValue(QStringLiteral("view/ruler"), window_.editor()->ruler_visible());
    // Written next to "view/mode" so that the boolean fallback in `load_view_preferences` agrees
    // with it; "multiple" is stored there as false.
    settings.setValue(QStringLiteral("view/writing"), mode == QLatin1String("writing"));
    settings.setValue(QStringLiteral("view/mode"), mode);
    settings.setValue(QStringLiteral("view/zoom"), int(std::lround(window_.editor()->zoom() * 100)));
    // The menu's check mark stands for the panel's state, which `notes_visibility_changed` keeps
    // up to date; without the action, false is stored.
    settings.setValue(QStringLiteral("view/notes"), window_.menus().notes_action && window_.menus().notes_action->isChecked());
    settings.setValue(QStringLiteral("view/marks"), window_.editor()->look().markers);
    settings.setValue(QStringLiteral("view/navigation"), navigation_visible_);
    settings.setValue(QStringLiteral("view/navigationWidth"), navigation_width_);
    preferences.sync();
}

// ---- side panels ----

QWidget* WindowView::build_navigation_shell() {
    // Created without a parent, so the caller has to place it in the window. It starts with the
    // tab rail alone; `set_navigation_pane` adds the pane later.
    navigation_shell_ = new QWidget;
    navigation_shell_->setObjectName(QStringLiteral("navigationShell"));
    auto* navigation_layout = new QHBoxLayout(navigation_shell_);
    navigation_layout->setContentsMargins(0, 0, 0, 0);
    navigation_layout->setSpacing(0);
    navigation_edge_tab_ = new SidePanelTab(QStringLiteral("left"), QStringLiteral("Navigation"));
    navigation_layout->addWidget(side_panel_rail(QStringLiteral("navigationTabRail"), navigation_edge_tab_), 0);
    // `toggled`, not `clicked`: assistive technology's Toggle flips the state without a click.
    QObject::connect(navigation_edge_tab_, &QToolButton::toggled, &window_,
                     guarded(QStringLiteral("Navigation"), [this] { set_navigation_visible(!navigation_visible_); }));
    // Folded to the width of the tab until the panel is shown.
    navigation_shell_->setFixedWidth(SidePanelTab::WIDTH);
    return navigation_shell_;
}

void WindowView::set_notes_shell(QWidget* shell, SidePanelTab* tab) {
    notes_shell_ = shell;
    notes_edge_tab_ = tab;
}

void WindowView::set_navigation_pane(QWidget* pane) {
    navigation_pane_ = pane;
    // Index 0 puts the pane to the left of the rail, and its stretch of 1 against the rail's 0
    // gives it the spare width. The shell must have been built by now.
    if (auto* layout = qobject_cast<QBoxLayout*>(navigation_shell_->layout())) layout->insertWidget(0, pane, 1);
    pane->setVisible(navigation_visible_);
}

void WindowView::set_navigation_width(int width) {
    // Only remembers the width, so out-of-range values from the preferences file are harmless; it
    // reaches the splitter the next time the pane is shown.
    navigation_width_ = std::clamp(width, NAVIGATION_MINIMUM_WIDTH, NAVIGATION_MAXIMUM_WIDTH);
}

void WindowView::toggle_notes(bool checked) {
    if (QWidget* dock = window_.notes().notes_dock) dock->setVisible(checked);
    // The hook is optional, and calling an empty `std::function` would throw.
    if (window_.chrome().toggle_notes) window_.chrome().toggle_notes(window_, checked);
    notes_visibility_changed(checked);
}

void WindowView::notes_visibility_changed(bool visible) {
    if (QAction* action = window_.menus().notes_action) {
        // Without the blocker, setting the check mark would emit `toggled` while the change is
        // still being carried out.
        const QSignalBlocker blocker(action);
        action->setChecked(visible);
    }
    if (notes_edge_tab_) {
        const QSignalBlocker blocker(notes_edge_tab_);
        notes_edge_tab_->setChecked(visible);
        notes_edge_tab_->update_arrow();
    }
    // Until `set_notes_shell` has been called, there is no side to resize and only the check marks
    // follow.
    if (!notes_shell_) return;
    if (visible)
        show_notes_side(*window_.workspace_splitter(), *notes_shell_, notes_preferred_width_);
    else
        notes_preferred_width_ = hide_notes_side(*window_.workspace_splitter(), *notes_shell_, notes_preferred_width_);
}

void WindowView::set_navigation_visible(bool visible) {
    // The width is read before anything is hidden, and only on a change from shown to hidden, so
    // hiding twice keeps the first value. A pane narrower than the minimum is ignored and one
    // wider than the maximum is cut to it.
    if (!visible && navigation_visible_ && navigation_pane_ && navigation_pane_->width() >= NAVIGATION_MINIMUM_WIDTH)
        navigation_width_ = std::min(navigation_pane_->width(), NAVIGATION_MAXIMUM_WIDTH);
    navigation_visible_ = visible;
    if (navigation_pane_) navigation_pane_->setVisible(visible);
    {
        // The tab's `toggled` handler calls this method with the opposite state, so an unblocked
        // change here would flip the panel straight back.
        const QSignalBlocker blocker(navigation_edge_tab_);
        navigation_edge_tab_->setChecked(visible);
        navigation_edge_tab_->update_arrow();
    }
    // Until the pane exists the shell stays folded to its tab; only the state is kept.
    if (visible && navigation_pane_)
        show_navigation_side(*window_.workspace_splitter(), *navigation_shell_, notes_shell_, navigation_width_);
    else
        hide_navigation_side(*window_.workspace_splitter(), *navigation_shell_);
    if (QAction* action = window_.menus().navigation_action) {
        const QSignalBlocker blocker(action);
        action->setChecked(visible);
    }
}

}  // namespace evrelle::shell
