/*
 * Passes what a session's editor asks for on to the window that holds the session. The window is
 * looked up through the session at each call, so the host keeps only the session reference, which
 * must outlive it, and an optional style library. Requests to refresh the notes or the toolbar are
 * dropped unless the session is the active one. Messages and links go through the window's prompts
 * and opener.
 */
#include "shell/session_editor_host.h"

#include "model/record/links.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"
#include "shell/notes_panel.h"
#include "shell/prompts.h"

#include <QUrl>

namespace evrelle::shell {

Json FolderStyleLibrary::read() { return to_sorted(library_.read()); }

SessionEditorHost::SessionEditorHost(DocumentSession& session, const QString& location) : session_(session) {
    // A window without an application data folder has no library.
    if (!location.isEmpty()) library_.emplace(location);
}

bool SessionEditorHost::step_zoom(int direction) {
    session_.window().view().step_zoom(direction);
    return true;
}

std::optional<bool> SessionEditorHost::night_mode() const {
    const Appearance* appearance = session_.window().appearance();
    if (!appearance) return std::nullopt;
    return appearance->night();
}

editor::NoteCursors* SessionEditorHost::note_cursors() { return &session_.note_cursors(); }

void SessionEditorHost::paragraph_dialog() {
    // The context menu belongs to the active pane's editor.
    session_.window().dialogs().paragraph_dialog();
}

void SessionEditorHost::refresh_notes() {
    if (&session_ == session_.window().active_session()) session_.window().refresh_notes();
}

// The context menu belongs to the pane the author clicked, which is the active one by then.
void SessionEditorHost::add_note(const QTextCursor& selection) { session_.window().notes().add_note(selection); }

void SessionEditorHost::sync_toolbar() {
    MainWindow& window = session_.window();
    if (window.active_session() != &session_) return;
    window.refresh().mark(Change::format | Change::styles);
}

// An unset hook gives false before the call, since calling an empty `std::function` throws.
bool SessionEditorHost::add_context_actions(QMenu& menu, editor::PagedEditor& editor, int position) {
    MainWindow& window = session_.window();
    const auto& add = window.chrome().author_context_actions;
    return add && add(window, menu, editor, position);
}

bool SessionEditorHost::warn(const QString& title, const QString& text) {
    MainWindow& window = session_.window();
    window.prompts().message(&window, {QMessageBox::Warning, title, text});
    return true;
}

void SessionEditorHost::open_link(const QString& address) {
    MainWindow& window = session_.window();
    const QUrl url(address);
    const QString title = QStringLiteral("Open Link");
    // Checked before anything is asked, so a refused address ends in a warning and never reaches
    // the opener.
    if (!model::links::may_open(url)) {
        window.prompts().message(&window, {QMessageBox::Warning, title,
                                           QStringLiteral("Evrelle opens only web and mail addresses. This link goes to %1.")
                                               .arg(address)});
        return;
    }
    const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    // Both values go into one `arg` call, which fills the places in a single pass. With two
    // chained calls, an address holding `%2F` would have its `%2` taken for the second place.
    const QString question = QStringLiteral("Open %1 in your %2?")
                                 .arg(url.toDisplayString(), mail ? QStringLiteral("mail program") : QStringLiteral("browser"));
    if (window.prompts().message(&window, {QMessageBox::Question, title, question, {}, {},
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No}) != QMessageBox::Yes)
        return;
    // `open_url` gives a value only on failure, and that text becomes the warning.
    if (const std::optional<QString> failure = window.opener().open_url(url))
        window.prompts().message(&window, {QMessageBox::Warning, title, *failure});
}

// The pointer leads into the host's own member, so it is good only while the host lives.
editor::PersonalStyleLibrary* SessionEditorHost::library() { return library_ ? &*library_ : nullptr; }

}  // namespace evrelle::shell
