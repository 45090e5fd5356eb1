/*
 * Switches the main window between its normal look and a full-screen writing view with a small
 * control strip. enter() records the chrome in previous_ and hides it, and leave() puts the record
 * back. Both take the carets and scroll positions first and restore them twice, at once and again
 * from a zero-delay timer, because the editors change size during the switch. active_ and turn_
 * tell such a timer whether its switch is still the latest. An event filter on the application
 * turns Escape into leave() and keeps the strip in its corner.
 */
#include "panels/focus_mode.h"

#include "common/fonts/fonts.h"
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/paged_editor.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menu_accessibility.h"
#include "shell/menus.h"
#include "shell/split_view.h"
#include "workspace/command_rows.h"
#include "workspace/toolbar_backdrop.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace evrelle::panels {

namespace {

// These titles are lookup keys for the command registry, so a changed title there silently drops
// the entry from the strip's menu.
constexpr const char* FORMAT_COMMANDS[] = {"Bold",           "Italic",           "Underline",
                                           "Left alignment", "Center alignment", "Right alignment",
                                           "Justify alignment", "Paragraph settings…"};
constexpr const char* MORE_FONT_COMMANDS[] = {"Strikethrough", "Subscript",         "Superscript",
                                              "Text color…",   "Highlight color…",  "Automatic text color",
                                              "Remove highlight", "Clear character formatting"};
constexpr const char* STYLE_COMMANDS[] = {"Normal",    "No Spacing", "Heading 1", "Heading 2", "Heading 3",
                                          "Heading 4", "Heading 5",  "Heading 6", "Code"};
constexpr int SIZES[] = {10, 11, 12, 14, 16, 18, 24};

// The cast holds for key events alone, so the caller must have checked the type; ShortcutOverride
// arrives as a QKeyEvent too.
bool is_escape(const QEvent* event) { return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape; }

}  // namespace

FocusMode::FocusMode(shell::MainWindow& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("focusMode"));
    build_controls();
    // Qt ignores the shortcut of an action whose widgets are all hidden; with the menu bar gone the
    // window itself keeps every command's keys alive.
    for (const auto& [title, action] : window_.commands().actions()) window_.addAction(action);
    // Installed on the application, not the window, so that Escape is seen whichever widget has
    // the focus.
    qApp->installEventFilter(this);
}

FocusMode::~FocusMode() {
    // qApp is null once the application object is gone, and there is no filter left to remove
    // then.
    if (qApp) qApp->removeEventFilter(this);
}

// Builds the strip as a child of the window outside its layouts, so showing it moves nothing else;
// position_controls() places it by hand.
void FocusMode::build_controls() {
    controls_ = new QFrame(&window_);
    controls_->setObjectName(QStringLiteral("focusControls"));
    controls_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(8, 5, 8, 5);

    shell::CommandRegistry& commands = window_.commands();
    auto add_commands = [&commands](QMenu& menu, const auto& titles) {
        // A command that is not registered yet is left out.
        for (const char* title : titles) {
            if (QAction* action = commands.find(QString::fromUtf8(title))) menu.addAction(action);
        }
    };
    auto* format = new QMenu(controls_);
    add_commands(*format, FORMAT_COMMANDS);
    add_commands(*format->addMenu(QStringLiteral("More font formatting")), MORE_FONT_COMMANDS);
    add_commands(*format->addMenu(QStringLiteral("Paragraph style")), STYLE_COMMANDS);
    QMenu* fonts = format->addMenu(QStringLiteral("Font"));
    for (const QString& family : fonts::available_font_families()) {
        QAction* entry = fonts->addAction(family);
        entry->setFont(QFont(family, 12));
        connect(entry, &QAction::triggered, this, [this, family] {
            shell::run_guarded(family, [this, &family] {
                window_.editor()->core().formatting().format_text(QStringLiteral("font"), to_std(family));
                window_.editor()->core().cursor_updated(false);
            });
        });
    }
    QMenu* sizes = format->addMenu(QStringLiteral("Size"));
    for (const int points : SIZES) {
        QAction* entry = sizes->addAction(QStringLiteral("%1 pt").arg(points));
        // The editor active when the size is chosen, not the one active on entry.
        connect(entry, &QAction::triggered, this, [this, points] {
            shell::run_guarded(QStringLiteral("Size"), [this, points] {
                window_.editor()->core().formatting().format_text(QStringLiteral("size"), points);
                window_.editor()->core().cursor_updated(false);
            });
        });
    }
    format_button_ = new QToolButton;
    format_button_->setText(QStringLiteral("Format"));
    format_button_->setAccessibleName(QStringLiteral("Focus formatting controls"));
    format_button_->setMenu(format);
    format_button_->setPopupMode(QToolButton::InstantPopup);
    shell::open_menu_on_accessible_press(*format_button_);
    row->addWidget(format_button_);

    auto* split = new QToolButton;
    split->setText(QStringLiteral("Split View"));
    // The button shares the split view's own menu. QToolButton::setMenu() does not take ownership,
    // so the menu stays with its owner.
    split->setMenu(window_.split_view()->menu);
    split->setPopupMode(QToolButton::InstantPopup);
    shell::open_menu_on_accessible_press(*split);
    row->addWidget(split);

    notes_ = new QPushButton(QStringLiteral("Notes"));
    notes_->setCheckable(true);
    connect(notes_, &QPushButton::toggled, this, shell::guarded(QStringLiteral("Focus Mode"), [this](bool checked) {
                // enter() hides the shell around the notes directly, so it has to be shown here as
                // well as calling toggle_notes().
                if (QWidget* shell = window_.view().notes_shell()) shell->setVisible(checked);
                window_.view().toggle_notes(checked);
            }));
    row->addWidget(notes_);

    exit_button_ = new QPushButton(QStringLiteral("Exit Focus Mode · Esc"));
    exit_button_->setAccessibleName(QStringLiteral("Exit Focus Mode"));
    connect(exit_button_, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Focus Mode"), this, &FocusMode::leave));
    row->addWidget(exit_button_);
    controls_->hide();
}

QWidget* FocusMode::toolbar_panel() const {
    // The command rows' whole area: left showing, it would lie under the strip.
    const workspace::CommandRows* rows = workspace::command_rows(window_);
    return rows ? rows->toolbar_panel : nullptr;
}

void FocusMode::toggle() {
    if (active_)
        leave();
    else
        enter();
}

void FocusMode::set_checked(bool checked) {
    if (QAction* action = window_.menus().focus_action) {
        // Only the check mark should follow active_; with signals blocked, nothing connected to
        // the action can start another switch.
        const QSignalBlocker blocker(action);
        action->setChecked(checked);
    }
}

void FocusMode::lay_out_central() {
    if (QWidget* central = window_.centralWidget(); central && central->layout()) {
        // activate() lays out at once instead of at the next event, so the editors have their new
        // size before restore_view() sets their scroll values.
        central->layout()->invalidate();
        central->layout()->activate();
    }
}

void FocusMode::enter() {
    if (active_) return;
    // Taken before anything is hidden, since a change of the editors' size can move their scroll
    // positions.
    const ViewState state = view_state();
    QWidget* panel = toolbar_panel();
    QToolBar* format = window_.formatting().toolbar;
    QWidget* notes_shell = window_.view().notes_shell();
    // A fresh record leaves the optional entries empty for parts the window lacks now and drops
    // the rulers of an earlier round.
    previous_ = Chrome{};
    previous_.window = window_.windowState();
    previous_.geometry = window_.saveGeometry();
    previous_.menu = window_.menuBar()->isVisible();
    if (format) previous_.format = format->isVisible();
    previous_.status = window_.statusBar()->isVisible();
    // The notes are remembered by the check mark of their menu action, not by their visibility;
    // without that action they count as off.
    if (notes_shell) previous_.notes = window_.menus().notes_action && window_.menus().notes_action->isChecked();
    previous_.navigation = window_.view().navigation_pane() && window_.view().navigation_visible();
    if (panel) previous_.toolbar_panel = panel->isVisible();
    for (const shell::DocumentSession* session : window_.sessions())
        previous_.rulers[session] = session->editor()->ruler_visible();

    // Set before the window changes, so that the filter already handles the Resize events caused
    // by going full screen.
    active_ = true;
    const int turn = ++turn_;
    for (const View& view : state) view.session->editor()->set_focus_scroll_floor(view.vertical);

    window_.menuBar()->hide();
    if (format) format->hide();
    window_.statusBar()->hide();
    if (notes_shell) notes_shell->hide();
    if (panel) panel->hide();
    if (window_.view().navigation_pane()) window_.view().set_navigation_visible(false);
    for (shell::DocumentSession* session : window_.sessions()) session->editor()->set_ruler_visible(false);
    {
        // The button must match the notes just hidden, and the blocker keeps its toggled handler
        // from calling toggle_notes() for that.
        const QSignalBlocker blocker(notes_);
        notes_->setChecked(false);
    }
    notes_->setEnabled(notes_shell != nullptr);

    // Adding the flag keeps the other state bits, such as maximized.
    window_.setWindowState(window_.windowState() | Qt::WindowFullScreen);
    set_checked(true);
    controls_->show();
    position_controls();
    lay_out_central();
    restore_view(state);
    // Runs from the event loop, after the layout work that was still pending. If the user leaves
    // and enters again before that, active_ is true once more, but turn_ has gone from 1 to 3, so
    // the step made for turn 1 does nothing.
    QTimer::singleShot(0, this, [this, state, turn] {
        if (!active_ || turn != turn_) return;
        // Looked up and hidden again in case the panel was shown or replaced since enter() ran.
        if (QWidget* again = toolbar_panel()) again->hide();
        lay_out_central();
        position_controls();
        restore_view(state);
    });
}

void FocusMode::leave() {
    if (!active_) return;
    const ViewState state = view_state();
    QWidget* panel = toolbar_panel();
    // Cleared before the window changes, so that the Resize events below no longer place the
    // strip.
    active_ = false;
    const int turn = ++turn_;
    // A strip menu open at Escape closes with the strip.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // A popup that refuses to close would stay the active one and keep this loop running
        // forever.
        if (!popup->close()) break;
    }
    controls_->hide();
    for (shell::DocumentSession* session : window_.sessions()) session->editor()->set_focus_scroll_floor(std::nullopt);

    // The recorded state is put back whole: the window may have been maximized, or full screen
    // already, before focus mode began.
    window_.setWindowState(previous_.window);
    window_.restoreGeometry(previous_.geometry);

    // A panel that did not exist on entry has no recorded value and is shown.
    if (panel) panel->setVisible(previous_.toolbar_panel.value_or(true));
    window_.menuBar()->setVisible(previous_.menu);
    if (QToolBar* format = window_.formatting().toolbar; format && previous_.format) format->setVisible(*previous_.format);
    window_.statusBar()->setVisible(previous_.status);
    // previous_.notes is tested for being present, not for being true: the shell is shown even
    // when the notes were off, and the recorded value then goes to toggle_notes().
    if (QWidget* notes_shell = window_.view().notes_shell(); notes_shell && previous_.notes) {
        notes_shell->show();
        window_.view().toggle_notes(*previous_.notes);
    }
    // A pane opened meanwhile shows its rulers.
    for (shell::DocumentSession* session : window_.sessions()) {
        // The session pointers in the map serve as keys only and are not followed, so an entry for
        // a session closed meanwhile is simply not looked up.
        const auto saved = previous_.rulers.find(session);
        session->editor()->set_ruler_visible(saved == previous_.rulers.end() || saved->second);
    }
    if (window_.view().navigation_pane()) window_.view().set_navigation_visible(previous_.navigation);
    lay_out_central();
    set_checked(false);
    restore_view(state);
    QTimer::singleShot(0, this, [this, state, turn] {
        if (active_ || turn != turn_) return;
        restore_view(state);
    });
}

// The stored cursors stay attached to their documents, so their positions follow edits made before
// the state is restored.
FocusMode::ViewState FocusMode::view_state() const {
    ViewState state;
    for (shell::DocumentSession* session : window_.sessions()) {
        editor::PagedEditor& editor = *session->editor();
        state.push_back({session, editor.core().cursor(), editor.verticalScrollBar()->value(),
                         editor.horizontalScrollBar()->value()});
    }
    return state;
}

void FocusMode::restore_view(const ViewState& state) {
    // One pane's restored scrolling must not be copied to the other.
    bool& scrolling = window_.split_view()->scrolling;
    // Puts the flag back on every way out, exceptions included. It returns to its earlier value
    // instead of false, so a call made while the flag is already set does not clear it too early.
    struct Release {
        bool& flag;
        const bool before;
        ~Release() { flag = before; }
    } release{scrolling, scrolling};
    scrolling = true;
    for (const View& view : state) {
        // The deferred restore can run after a session has gone; the QPointer is null then.
        if (!view.session || view.session->closed()) continue;
        editor::PagedEditor& editor = *view.session->editor();
        // The cursor goes first, because setting it may scroll to the caret; the scroll values
        // after it have the last word.
        editor.core().set_cursor(view.cursor);
        editor.verticalScrollBar()->setValue(view.vertical);
        editor.horizontalScrollBar()->setValue(view.horizontal);
        editor.viewport()->update();
        emit editor.visibleChanged();
    }
    window_.editor()->setFocus();
}

void FocusMode::position_controls() {
    controls_->resize(controls_->sizeHint());
    // In a window 1200 wide, a strip of 400 gets x = 1200 - 400 - 12 = 788. When the strip is
    // wider than the window, x stays at 8, so its left end remains visible.
    controls_->move(std::max(8, window_.width() - controls_->width() - 12), 8);
    controls_->raise();
}

// Receives every event of the application, so the inactive case returns first. True swallows an
// event, false lets it go on to its receiver.
bool FocusMode::eventFilter(QObject* watched, QEvent* event) {
    if (!active_) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No Escape shortcut fires anywhere while focus mode is on.
        if (is_escape(event)) {
            // An accepted override makes Qt deliver the key as an ordinary KeyPress instead of a
            // shortcut, and that KeyPress is what calls leave() below.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (is_escape(event)) {
            leave();
            return true;
        }
        break;
    case QEvent::Resize:
        if (watched == &window_) position_controls();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace evrelle::panels

#include "moc_focus_mode.cpp"
