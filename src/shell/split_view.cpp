// The panes of the writing workspace: their headers, which one is active, linked scrolling,
// a second manuscript, a read-only stored revision beside the manuscript and its editable copy.
#include "shell/split_view.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/history_payload.h"
#include "model/storage/history_store.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menu_accessibility.h"
#include "shell/menus.h"
#include "shell/prompts.h"
#include "common/text.h"
#include "editor/overlay_view.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <any>
#include <cmath>

namespace evrelle::shell {

namespace {

// What a read-only pane must not offer; titles not registered are skipped.
constexpr const char* EDITING_COMMANDS[] = {
    "&Save", "Save &As…", "Undo", "Redo", "Cut", "Paste", "Bold", "Italic", "Underline", "Strikethrough",
    "Subscript", "Superscript", "Clear character formatting", "Increase font size", "Decrease font size",
    "Text color…", "Highlight color…", "Automatic text color", "Remove highlight", "Increase indent",
    "Decrease indent", "Left alignment", "Center alignment", "Right alignment", "Justify alignment", "• Bullets",
    "1. Numbering", "Paragraph settings…", "Page setup…", "Page Break", "Scene Break", "Optional hyphen",
    "Remove optional hyphens", "Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3", "Heading 4",
    "Heading 5", "Heading 6", "Code"};

// Both styles reserve the same 2-pixel bottom border, transparent when inactive, so a header keeps
// its height when its pane becomes active or loses that state.
const QString ACTIVE_HEADER_STYLE = QStringLiteral(
    "QWidget#paneHeader { border-bottom: 2px solid #548f7c; } QWidget#paneHeader QToolButton, "
    "QWidget#paneHeader QLabel { border: none; }");
const QString INACTIVE_HEADER_STYLE = QStringLiteral(
    "QWidget#paneHeader { border-bottom: 2px solid transparent; } QWidget#paneHeader QToolButton, "
    "QWidget#paneHeader QLabel { border: none; }");

// Takes seconds since the Unix epoch and rounds down to whole milliseconds: 1.2345 becomes 1234
// ms.
QDateTime local_time(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000))).toLocalTime();
}

void inform(MainWindow& window, QMessageBox::Icon icon, const QString& title, const QString& text) {
    window.prompts().message(&window, {icon, title, text, {}, {}, QMessageBox::Ok, QMessageBox::Ok});
}

}  // namespace

// The position at the end keeps entries distinct even when two versions share the same second,
// name and word count. open_version depends on that, because it finds the chosen version again by
// the entry's text.
QString version_entry(const model::HistoryVersion& version, int position) {
    const QString name = version.name.isEmpty() ? QStringLiteral("Automatic draft") : version.name;
    return local_time(version.created).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" · ") + name +
           QStringLiteral(" · ") + grouped(version.words) + QStringLiteral(" words · ") +
           QString::number(position);
}

// Shortens the time to minutes, unlike version_entry, because a pane header has nothing to tell
// apart by the second.
QString version_label(const model::HistoryVersion& version) {
    if (!version.name.isEmpty()) return version.name;
    return local_time(version.created).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The splitter is created without a parent here, so the code that lays out the window has to place
// it. Panes cannot be collapsed to nothing by dragging, and a drag is stored through
// remember_ratio so that a later split can start with the same proportions.
SplitView::SplitView(MainWindow& owner) : QObject(&owner), window(owner) {
    splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(7);
    connect(splitter, &QSplitter::splitterMoved, this,
            guarded(QStringLiteral("Split View"), [this] { remember_ratio(); }));
}

void SplitView::install_menu() {
    menu = window.menus().view->addMenu(QStringLiteral("Split View"));
    // Title and callback are captured by value because the connection outlives this call. Running
    // through run_guarded gives each command the same error handling under its own title.
    const auto add = [this](const QString& title, auto run) {
        QAction* action = menu->addAction(title);
        connect(action, &QAction::triggered, this, [title, run](bool checked) {
            run_guarded(title, [&] { run(checked); });
        });
        return action;
    };
    add(QStringLiteral("Open Another Document…"), [this](bool) { open_another(); });
    add(QStringLiteral("Current Document + Previous Draft"), [this](bool) { open_version(true); });
    add(QStringLiteral("Current Document + Select Version…"), [this](bool) { open_version(false); });
    menu->addSeparator();
    link_action = add(QStringLiteral("Linked Scrolling"), [this](bool checked) { set_linked(checked); });
    link_action->setCheckable(true);
    link_action->setChecked(linked);
    close_action = add(QStringLiteral("Close Active Pane"), [this](bool) { close_pane(window.active_session()); });
    refresh_headers();
}

// Records the pane in `panes` before the window hears of the session, so that lookups by session
// already work when add_session runs. The new pane is not made active here; callers do that
// through activate.
void SplitView::add_pane(DocumentSession* session) {
    auto* pane = new QWidget;
    pane->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("paneHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(INACTIVE_HEADER_STYLE);
    header->setProperty("active", false);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 3, 5, 3);
    auto* title = new QLabel;
    title->setTextFormat(Qt::PlainText);
    title->setMinimumWidth(20);
    row->addWidget(title, 1);

    auto* menu_button = new QToolButton;
    menu_button->setText(QStringLiteral("Document"));
    menu_button->setAccessibleName(QStringLiteral("Document pane controls"));
    menu_button->setPopupMode(QToolButton::InstantPopup);
    auto* controls = new QMenu(menu_button);
    // These entries are bound to this pane's own session, not to whichever session is active when
    // they are triggered.
    const auto entry = [this, controls](const QString& title, auto run) {
        QAction* action = controls->addAction(title);
        connect(action, &QAction::triggered, this, [title, run] { run_guarded(title, run); });
        return action;
    };
    Pane widgets;
    widgets.save = entry(QStringLiteral("Save"), [session] { session->save(); });
    widgets.save_as = entry(QStringLiteral("Save As…"), [session] { session->save(true); });
    entry(QStringLiteral("Replace document in this pane…"), [this, session] { replace(session); });
    widgets.editable_copy = entry(QStringLiteral("Create Editable Copy"), [this, session] { editable_copy(session); });
    menu_button->setMenu(controls);
    open_menu_on_accessible_press(*menu_button);
    row->addWidget(menu_button);

    auto* close = new QToolButton;
    close->setText(QStringLiteral("×"));
    close->setAccessibleName(QStringLiteral("Close document pane"));
    close->setToolTip(QStringLiteral("Close this pane and keep the other document"));
    // The close button is not among the watched objects below, so pressing × on the inactive pane
    // closes it without first making it active.
    connect(close, &QToolButton::clicked, this,
            [this, session] { run_guarded(QStringLiteral("Close document pane"), [&] { close_pane(session); }); });
    row->addWidget(close);

    layout->addWidget(header);
    editor::PagedEditor* editor = session->editor();
    layout->addWidget(editor, 1);

    widgets.pane = pane;
    widgets.header = header;
    widgets.title = title;
    widgets.menu_button = menu_button;
    widgets.close = close;
    panes.emplace_back(session, widgets);
    splitter->addWidget(pane);
    window.add_session(session);
    // Keyboard focus arrives at the editor, while presses in the text arrive at its viewport, so
    // both are watched. Header and menu button are included so that using a pane's controls
    // activates that pane first.
    for (QObject* watched : {static_cast<QObject*>(editor), static_cast<QObject*>(editor->viewport()),
                             static_cast<QObject*>(header), static_cast<QObject*>(menu_button)})
        watched->installEventFilter(this);
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
            guarded(QStringLiteral("Split View"), [this, session] { scroll_from(session); }));

    // The numbers act as weights for the space available: the initial {1, 1} gives two equal
    // halves, and a remembered {600, 300} gives two thirds and one third again, even in a window
    // of another width.
    splitter->setSizes(ratio);
    refresh_headers();
}

const SplitView::Pane* SplitView::pane_of(const DocumentSession* session) const {
    for (const auto& [owner, pane] : panes)
        if (owner == session) return &pane;
    return nullptr;
}

// Resolves a pane's own widget or anything nested in it. Objects that are not widgets, and widgets
// of a pane already removed from `panes`, give null.
DocumentSession* SplitView::session_at(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    for (const auto& [session, pane] : panes)
        if (widget == pane.pane || pane.pane->isAncestorOf(widget)) return session;
    return nullptr;
}

// Returns false in every case, so watching never swallows a click or focus change, even when
// activation is refused. Repeated events in the active pane cost little, because activate returns
// at once for the session that is already active.
bool SplitView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) {
        // The pane becomes active before the event reaches it; the event itself goes on.
        if (DocumentSession* session = session_at(watched)) activate(session);
    }
    return false;
}

// Does nothing for a null, closed or already active session. The window switches first and may
// refuse; only then are the shared controls updated, because the chrome hooks receive just the
// window and the marks below must describe the new editor.
void SplitView::activate(DocumentSession* session) {
    if (!session || session->closed() || session == window.active_session()) return;
    if (!window.activate(session)) return;
    const ChromeHooks& chrome = window.chrome();
    if (chrome.apply_publication_draft) chrome.apply_publication_draft(window);
    // Switching panes never shows or hides the notes panel.
    window.update_mode(false);
    if (chrome.sync_author_tools) chrome.sync_author_tools(window);

    editor::PagedEditor& editor = *session->editor();
    const auto check = [this](const QString& title, bool checked) {
        if (QAction* action = window.commands().find(title)) {
            // The mark is only brought in line with the editor. Without the blocker, slots
            // listening to the toggle would run as if the author had used the command.
            const QSignalBlocker blocker(action);
            action->setChecked(checked);
        }
    };
    check(QStringLiteral("Show ruler"), editor.ruler_visible());
    check(QStringLiteral("Show editing markers"), editor.look().markers);
    // Without a spell checker the command keeps its mark until the writing aids provide one.
    if (editor.overlay_view().spellchecker()) check(QStringLiteral("Spellcheck (English, US)"), true);
    // The two views exclude each other and are told apart only by the gap between pages: the
    // writing gap means Writing View, and a different gap means Print Layout.
    const bool writing = editor.gap() == editor::PagedEditor::WRITING_GAP;
    check(QStringLiteral("Writing View"), writing);
    check(QStringLiteral("Print Layout"), !writing);
    if (QComboBox* zoom = window.formatting().zoom_box) {
        const QSignalBlocker blocker(zoom);
        // Rounding removes floating-point residue before the lookup: a factor of 1.1 gives 110,
        // not a hair above it. A zoom missing from the list gives index -1, which leaves the box
        // without a selected item.
        zoom->setCurrentIndex(zoom->findData(int(std::lround(editor.zoom() * 100))));
    }
}

// Can be called at any time and as often as needed, since it derives the headers from the
// sessions' present state. It must run after a change to the pane list, the active session, a
// title or the read-only state, and it passes the last of these on to the shared commands.
void SplitView::refresh_headers() {
    const bool split = panes.size() == 2;
    for (const auto& [session, pane] : panes) {
        QString text = (session->dirty() ? QStringLiteral("● ") : QString()) + session->title();
        if (const auto& historical = session->historical())
            text = QStringLiteral("Historical · Read-only · ") + text + QStringLiteral(" · ") + historical->label;
        // Unchanged text is not set again, which spares the label a needless layout and repaint. A
        // historical pane reads, for example, "Historical · Read-only · Title · label".
        if (pane.title->text() != text) {
            pane.title->setText(text);
            pane.title->setToolTip(text);
        }
        const bool active = session == window.active_session();
        // The property remembers which style is in place, since applying a style sheet restyles
        // the header and its children. add_pane starts it at false together with the inactive
        // style, and the two must change together.
        if (pane.header->property("active").toBool() != active) {
            pane.header->setProperty("active", active);
            pane.header->setStyleSheet(active ? ACTIVE_HEADER_STYLE : INACTIVE_HEADER_STYLE);
        }
        const bool read_only = session->read_only();
        // A single editable manuscript needs no header. A single read-only one keeps it, because
        // the header's menu is where Create Editable Copy is offered.
        pane.header->setVisible(split || read_only);
        pane.close->setVisible(split);
        pane.save->setEnabled(!read_only);
        pane.save_as->setEnabled(!read_only);
        pane.editable_copy->setVisible(read_only);
    }
    // Both actions are null until install_menu has run, and panes may be added before that.
    // install_menu therefore ends with a refresh of its own.
    if (link_action) link_action->setEnabled(split);
    if (close_action) close_action->setEnabled(split);
    if (window.built()) sync_editability();
}

// The optional starts empty, so the first call applies whichever state is found. After that only a
// real change gets through; a second pass for a read-only session would overwrite held_enabled_
// with the disabled states and lose the ones to restore.
void SplitView::sync_editability() {
    const DocumentSession* active = window.active_session();
    if (!active) return;
    const bool editable = !active->read_only();
    if (applied_editability_ == editable) return;
    applied_editability_ = editable;
    apply_editability(editable);
}

// Commands and shared controls are treated differently: a command's state is computed from whether
// it is wired, while a control's earlier state is saved and put back. Call it only through
// sync_editability, which ensures that the two directions alternate.
void SplitView::apply_editability(bool editable) {
    CommandRegistry& commands = window.commands();
    for (const char* title : EDITING_COMMANDS) {
        // Titles in the list contain characters such as "…" and "•", so they must be decoded as
        // UTF-8 to match the registered ones.
        QAction* action = commands.find(QString::fromUtf8(title));
        // A command whose part of the program is not there yet stays disabled either way.
        if (action) action->setEnabled(editable && commands.wired(action));
    }
    // The pickers keep whatever state their own features gave them once editing is possible again.
    std::vector<QObject*> controls;
    const FormattingToolbar& bar = window.formatting();
    if (bar.font_picker) controls.push_back(bar.font_picker);
    if (bar.size) controls.push_back(bar.size);
    // The crutch-words panel stores into the manuscript.
    if (QMenu* crutch = window.menus().crutch) controls.push_back(crutch);
    if (QToolButton* crutch = window.menus().crutch_button) controls.push_back(crutch);
    if (!editable) {
        // The list holds one read-only period only. A picker that was already disabled is saved as
        // false and so stays disabled when editing becomes possible again.
        held_enabled_.clear();
        for (QObject* control : controls) {
            if (auto* widget = qobject_cast<QWidget*>(control)) {
                held_enabled_.emplace_back(widget, widget->isEnabled());
                widget->setEnabled(false);
            } else if (auto* action = qobject_cast<QAction*>(control)) {
                held_enabled_.emplace_back(action, action->isEnabled());
                action->setEnabled(false);
            }
        }
        return;
    }
    // On the first call for an editable session nothing has been held yet, so this loop leaves the
    // controls as they are.
    for (const auto& [control, enabled] : held_enabled_) {
        if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(enabled);
        else if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(enabled);
    }
    held_enabled_.clear();
}

void SplitView::remember_ratio() {
    // With one pane the splitter reports a single size, which would erase the proportions kept for
    // the next split.
    if (panes.size() == 2) ratio = splitter->sizes();
}

// Serves both the menu command and close_pane. The action is touched only when it disagrees, so a
// call from the menu, where the check mark has already changed, leaves it alone.
void SplitView::set_linked(bool enabled) {
    linked = enabled;
    if (link_action && link_action->isChecked() != enabled) {
        const QSignalBlocker blocker(link_action);
        link_action->setChecked(enabled);
    }
}

// Works with the relative position, since the documents can differ in length: a source at 500 in 0
// to 2000 gives 0.25, which puts a target ranging from 0 to 800 at 200. A source that fits without
// scrolling has an empty range; dividing by at least 1 then gives 0, the top.
void SplitView::scroll_from(DocumentSession* session) {
    if (!linked || scrolling || panes.size() != 2) return;
    DocumentSession* other = panes[0].first == session ? panes[1].first : panes[0].first;
    if (other == session) return;
    const QScrollBar* source = session->editor()->verticalScrollBar();
    QScrollBar* target = other->editor()->verticalScrollBar();
    const double fraction =
        double(source->value() - source->minimum()) / std::max(1, source->maximum() - source->minimum());
    // Setting the target's value signals at once and re-enters this method for the other session.
    // The flag ends that inner call; otherwise rounding in the shorter document could push the
    // source away from where the author put it. The guard's destructor clears the flag on each way
    // out, including an exception.
    scrolling = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{scrolling};
    target->setValue(target->minimum() + int(std::lround(fraction * (target->maximum() - target->minimum()))));
}

// Activates first, so the file is opened with its own pane as the active one. Headers are
// refreshed only when the opening reports success.
void SplitView::replace(DocumentSession* session) {
    activate(session);
    if (session->open_file() == true) refresh_headers();
}

void SplitView::open_another() {
    const std::optional<QString> chosen = window.prompts().open_file_name(
        &window, QStringLiteral("Open another document"), QString::fromUtf8(model::OPEN_FILTER));
    if (chosen && !chosen->isEmpty()) open_document(*chosen);
}

// Steps run from harmless to disruptive: check the path, read the file, make room for a pane, then
// install the content. An unreadable file thus leaves both panes untouched, and the author is not
// asked about unsaved writing for nothing.
DocumentSession* SplitView::open_document(const QString& filename) {
    if (window.path_in_use(filename)) {
        inform(window, QMessageBox::Information, QStringLiteral("Document already open"),
               QStringLiteral("This document is already open. Choose another file."));
        return nullptr;
    }
    const WindowHooks& hooks = window.hooks();
    const bool word = filename.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive);
    std::optional<std::any> imported;
    std::optional<model::ProjectRecord> loaded;
    try {
        // The Word route needs both hooks, one to read and one to install. The extension is
        // matched without regard to case, so "Draft.DOCX" takes it too.
        if (word && hooks.read_word && hooks.install_word) {
            imported = hooks.read_word(*window.active_session(), filename);
            // An empty result ends the opening without a message, unlike an exception, which is
            // reported below.
            if (!imported) return nullptr;
        } else {
            // Without the Word import a Word file fails here like any file that is no manuscript.
            loaded = model::load(filename);
        }
    } catch (const std::exception& error) {
        inform(window, QMessageBox::Warning, QStringLiteral("Unable to open document"), error_text(error));
        return nullptr;
    }
    DocumentSession* session = prepare_secondary();
    if (!session) return nullptr;
    // Exactly one of `imported` and `loaded` is filled, which decides the installer. The record
    // already read is passed along with the filename.
    const bool installed =
        imported ? hooks.install_word(*session, *imported) : session->open_file(filename, loaded) == true;
    if (!installed) {
        // The new pane was made only for this file, so it is taken away again.
        close_pane(session);
        return nullptr;
    }
    activate(session);
    session->editor()->setFocus();
    return session;
}

// Closing the inactive pane may ask about unsaved writing, and a refusal stops here before a new
// session exists. The new editor takes over the active editor's view settings, so both panes start
// out looking alike.
DocumentSession* SplitView::prepare_secondary() {
    if (panes.size() == 2) {
        DocumentSession* inactive = panes[0].first == window.active_session() ? panes[1].first : panes[0].first;
        if (!close_pane(inactive)) return nullptr;
    }
    const editor::PagedEditor& current = *window.editor();
    DocumentSession* session = window.create_session();
    editor::PagedEditor& editor = *session->editor();
    // zoom() gives a factor but set_zoom takes a percentage: 1.25 is passed on as 125.
    editor.set_zoom(double(std::lround(current.zoom() * 100)));
    editor.set_ruler_visible(current.ruler_visible());
    editor.set_writing_view(current.gap() == editor::PagedEditor::WRITING_GAP);
    editor.look().markers = current.look().markers;
    add_pane(session);
    const ChromeHooks& chrome = window.chrome();
    if (chrome.reapply_appearance) chrome.reapply_appearance(window);
    // Comes last so that focus mode overrides the ruler setting copied above.
    if (chrome.focus_mode_active && chrome.focus_mode_active(window)) editor.set_ruler_visible(false);
    return session;
}

// Problems inside the try block, such as a missing store, an empty history or a failed read, are
// thrown and end in the one message at the bottom. Cancelling the picker returns without a
// message.
void SplitView::open_version(bool previous) {
    DocumentSession& active = *window.active_session();
    if (active.read_only()) {
        inform(window, QMessageBox::Information, QStringLiteral("Select current manuscript"),
               QStringLiteral("Activate an editable manuscript to choose its earlier drafts."));
        return;
    }
    try {
        // The checkpoint in flight and the history's queue end first, so the latest version is listed.
        future_result(active.io().submit([] {}));
        active.history().flush();
        const model::HistoryStore* store = active.history().store();
        if (!store) {
            const QString reason = active.history().error();
            throw Error(reason.isEmpty() ? QStringLiteral("Revision history is unavailable.") : reason);
        }
        const QString ident = json_text(active.project().manifest, "projectId");
        const std::vector<model::HistoryVersion> versions = store->listing(ident);
        std::optional<model::HistoryVersion> chosen;
        std::optional<model::ProjectRecord> record;
        if (previous) {
            const model::ProjectRecord snapshot = active.snapshot().record();
            const Json current = model::history::manuscript(snapshot);
            // A version stored with the text's own fingerprint holds the same content and need not be
            // unpacked; any other is read and compared in full.
            const QString print = model::history::fingerprint(snapshot);
            // The first version whose content differs wins, so the order of the listing decides
            // which draft counts as previous. If the text has print A and the listing holds A, A,
            // B, the first two are skipped unread and only B is unpacked and compared.
            for (const model::HistoryVersion& version : versions) {
                if (version.fingerprint == print) continue;
                model::ProjectRecord stored = store->read(ident, version.id);
                if (model::history::manuscript(stored) != current) {
                    chosen = version;
                    record = std::move(stored);
                    break;
                }
            }
            if (!chosen)
                throw Error(QStringLiteral(
                    "There is no earlier different draft in this manuscript’s revision history yet."));
        } else {
            if (versions.empty()) throw Error(QStringLiteral("This manuscript has no stored revisions yet."));
            QStringList entries;
            for (size_t i = 0; i < versions.size(); ++i) entries << version_entry(versions[i], int(i) + 1);
            QInputDialog dialog(&window);
            dialog.setWindowTitle(QStringLiteral("Select historical version"));
            dialog.setLabelText(QStringLiteral("Draft"));
            dialog.setComboBoxItems(entries);
            dialog.setComboBoxEditable(false);
            dialog.setTextValue(entries.front());
            if (window.prompts().run(dialog) != QDialog::Accepted) return;
            // The dialog returns text, not an index. Entries were added in the order of
            // `versions`, so the text's place in the list is also the version's place.
            const qsizetype index = entries.indexOf(dialog.textValue());
            if (index < 0) return;
            chosen = versions[size_t(index)];
            record = store->read(ident, chosen->id);
        }
        show_history(*record, {chosen->id, ident, version_label(*chosen)});
    } catch (const std::exception& error) {
        inform(window, QMessageBox::Information, QStringLiteral("Historical draft unavailable"), error_text(error));
    }
}

// Works on a copy of the record, so the caller's stays as it was. The read-only mark is set after
// the content is installed, because install_project is also the call with which editable_copy
// turns such a pane back into a manuscript.
DocumentSession* SplitView::show_history(const model::ProjectRecord& project, const HistoricalVersion& version) {
    DocumentSession* session = prepare_secondary();
    if (!session) return nullptr;
    try {
        session->install_project(model::ProjectRecord(project), std::nullopt);
    } catch (...) {
        // Removes the half-made pane, then passes the error on to open_version, which reports it.
        close_pane(session);
        throw;
    }
    session->historical() = version;
    session->editor()->core().set_read_only(true);
    session->save_status().setText(
        QStringLiteral("Historical draft · read-only · use Create Editable Copy to revise"));
    activate(session);
    refresh_headers();
    return session;
}

// Reuses the historical session and its pane instead of opening another. Changes are made to a
// local copy of the project, so declining the confirm_fork hook leaves the pane as it was.
void SplitView::editable_copy(DocumentSession* session) {
    if (!session || !session->read_only()) return;
    model::ProjectRecord copy = session->project();
    const WindowHooks& hooks = window.hooks();
    if (hooks.confirm_fork && !hooks.confirm_fork(window, copy)) return;
    // A manuscript of its own: no workflow identity, new ids, no parent, no snapshots of the original.
    model::fork_identity(copy);
    const QString title = json_text(copy.manifest, "title") + QStringLiteral(" — editable copy");
    copy.manifest["title"] = title.toStdString();
    // One stamp is used for both fields, so the copy starts with equal creation and modification
    // times.
    const std::string stamp = now().toStdString();
    copy.manifest["created"] = stamp;
    copy.manifest["modified"] = stamp;
    activate(session);
    session->install_project(copy, std::nullopt, true);
    refresh_headers();
    session->editor()->setFocus();
}

// The last pane is never closed, and a session without a pane is refused as well. The question
// about unsaved writing comes before anything is changed, so a false result means that the split
// is intact.
bool SplitView::close_pane(DocumentSession* session) {
    if (panes.size() < 2) return false;
    const auto found =
        std::find_if(panes.begin(), panes.end(), [session](const auto& entry) { return entry.first == session; });
    if (found == panes.end()) return false;
    if (!session->confirm_changes()) return false;
    // Has to run before the entry is erased, since remember_ratio stores sizes only while two
    // panes are listed.
    remember_ratio();
    // Taken out first, because erasing the entry invalidates `found`.
    QWidget* pane = found->second.pane;
    // From here on, session_at no longer finds the closing pane, so late focus events from its
    // widgets cannot make it active again.
    panes.erase(found);
    DocumentSession* remaining = panes.front().first;
    window.remove_session(session);
    // The remaining session takes over before the closing one shuts down, so the window is not
    // left with a session that has ended as its active one.
    activate(remaining);
    session->shutdown();
    // The editor goes with its pane, after the session that served as its host.
    session->editor()->set_host(nullptr);
    // Out of the splitter, but still owned by the window should the deferred deletion never run.
    pane->hide();
    pane->setParent(&window);
    // Deletion is deferred because this call can come from the pane's own × button, whose click
    // signal is still being delivered. Deleting the pane now would destroy the sender in the
    // middle of its signal.
    session->deleteLater();
    pane->deleteLater();
    // Linking ends with the split, so the next second pane starts out scrolling on its own.
    set_linked(false);
    refresh_headers();
    remaining->editor()->setFocus();
    return true;
}

}  // namespace evrelle::shell

#include "moc_split_view.cpp"
