/*
 * Runs searches and replacements from the find state kept on a document session, so the menu
 * commands and the dialog work from the same terms. A dialog action first goes through
 * take_fields, which writes the fields into that state and makes the session active, and then
 * calls the editor's search commands. The session pointer can become null, so it is tested again
 * on use. A successful find leaves the match selected on the page, and find_next then moves the
 * dialog if it covers that selection.
 */
#include "workspace/find_replace.h"

#include "common/text.h"
#include "editor/core/composition_commands.h"
#include "editor/core/editing_core.h"
#include "editor/core/search_commands.h"
#include "editor/paged_editor.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/split_view.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::workspace {

namespace {

editor::SearchRequest request_of(const shell::DocumentSession& session) {
    return {session.search_text, session.search_case, session.search_whole, session.search_scope};
}

// A field takes text as the page takes typed text, so a pasted search can never match a picture
// and a pasted replacement never plants an object character.
void filter_as_typed(QLineEdit& field) {
    // setText below emits textChanged again; that nested call ends at the equality test once
    // nothing more is stripped. The field is also the context object, so the connection ends with
    // the field it captures by reference.
    QObject::connect(&field, &QLineEdit::textChanged, &field, [&field](const QString& text) {
        const QString kept = editor::CompositionCommands::typeable_text(text);
        if (kept == text) return;
        // Read before setText, which puts the cursor at the end. The dropped characters are
        // counted as standing before the cursor, as after a paste: three characters pasted with
        // one dropped move it from 3 to 2.
        const int position = field.cursorPosition() - int(text.size() - kept.size());
        field.setText(kept);
        field.setCursorPosition(std::max(0, position));
    });
}

}  // namespace

bool find(shell::DocumentSession& session, bool backwards) {
    if (session.search_text.isEmpty()) {
        // An empty search returns false just like a search without a match. The dialog's own find
        // and replace-one steps test for empty text first and so don't land here.
        search_dialog(session.window(), false);
        return false;
    }
    return session.editor()->core().search().find(request_of(session), backwards);
}

bool find(shell::MainWindow& window, bool backwards) { return find(*window.active_session(), backwards); }

// Works from its arguments alone: the session's find state is neither read nor changed.
int replace_all(shell::DocumentSession& session, const QString& search, const QString& replacement, bool match_case,
                bool whole, const std::optional<QTextCursor>& scope) {
    return session.editor()->core().search().replace_all({search, match_case, whole, scope}, replacement);
}

void search_dialog(shell::MainWindow& window, bool replace) {
    shell::DocumentSession* session = window.active_session();
    // The form really shown, not the one asked for. On a read-only session a Replace request
    // therefore matches a Find dialog that is already open.
    const bool replacing = replace && !session->read_only();
    // Asked again, the open dialog of this manuscript takes the keys back rather than a second one.
    FindDialog* dialog = nullptr;
    // A dialog closed a moment ago stays a child until its deferred deletion runs, so hidden ones
    // are skipped. A visible one for another session or of the other form is closed.
    for (FindDialog* open : window.findChildren<FindDialog*>()) {
        if (!open->isVisible()) continue;
        if (open->session() == session && (open->replace_field() != nullptr) == replacing) dialog = open;
        else open->close();
    }
    if (!dialog) dialog = new FindDialog(window, *session, replace);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->find_field()->setFocus(Qt::ShortcutFocusReason);
    // Typing replaces the previous search rather than adding to it.
    dialog->find_field()->selectAll();
}

FindDialog::FindDialog(shell::MainWindow& window, shell::DocumentSession& session, bool replace)
    : QDialog(&window), session_(&session) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle((replace ? QStringLiteral("Find and Replace · ") : QStringLiteral("Find · ")) + session.title());
    const bool replacing = replace && !session.read_only();
    // selection_ is a cursor into the present document, so the dialog has to go when that document
    // does.
    connect(&session, &shell::DocumentSession::ending, this, &QDialog::close);
    connect(&session, &shell::DocumentSession::replacing, this, &QDialog::close);

    auto* form = new QFormLayout(this);
    find_field_ = new QLineEdit(session.search_text);
    filter_as_typed(*find_field_);
    form->addRow(QStringLiteral("Find"), find_field_);
    connect(find_field_, &QLineEdit::returnPressed, this,
            shell::guarded(QStringLiteral("Find next"), [this] { find_next(false); }));
    if (replacing) {
        replace_field_ = new QLineEdit;
        filter_as_typed(*replace_field_);
        form->addRow(QStringLiteral("Replace with"), replace_field_);
    }
    case_box_ = new QCheckBox(QStringLiteral("Match case"));
    case_box_->setChecked(session.search_case);
    whole_box_ = new QCheckBox(QStringLiteral("Whole words only"));
    whole_box_->setChecked(session.search_whole);
    scope_box_ = new QCheckBox(QStringLiteral("Selected text only"));
    const QTextCursor& cursor = session.editor()->core().cursor();
    // The scope is settled on opening: a later selection neither enables the box nor changes
    // selection_. The box starts unticked and can be ticked by the user only when a selection was
    // captured.
    scope_box_->setEnabled(cursor.hasSelection());
    // A copy of the selection's cursor, so the bounds follow later edits.
    if (cursor.hasSelection()) selection_ = QTextCursor(cursor);
    form->addRow(case_box_);
    form->addRow(whole_box_);
    form->addRow(scope_box_);

    auto button = [this, form](const QString& text, auto step) {
        auto* push = new QPushButton(text);
        // Push buttons in a QDialog are auto-default, so Enter in a field would also press one of
        // them beside the returnPressed handler.
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, shell::guarded(text, step));
        form->addRow(push);
    };
    button(QStringLiteral("Find next"), [this] { find_next(false); });
    button(QStringLiteral("Find previous"), [this] { find_next(true); });
    if (replacing) {
        button(QStringLiteral("Replace"), [this] { replace_one(); });
        button(QStringLiteral("Replace all"), [this] { replace_every(); });
    }
    message_ = new QLabel;
    form->addRow(message_);
}

shell::DocumentSession* FindDialog::session() const { return session_.data(); }

shell::DocumentSession* FindDialog::take_fields() {
    shell::DocumentSession* session = session_.data();
    if (!session || session->closed()) return nullptr;
    session->search_text = find_field_->text();
    session->search_case = case_box_->isChecked();
    session->search_whole = whole_box_->isChecked();
    // Written on each action, so unticking the box also removes the limit an earlier search left
    // on the session.
    session->search_scope = scope_box_->isChecked() ? selection_ : std::nullopt;
    session->window().split_view()->activate(session);
    return session;
}

void FindDialog::find_next(bool backwards) {
    shell::DocumentSession* session = take_fields();
    // Empty text stops here, since find() would answer it by opening the search dialog.
    if (!session || session->search_text.isEmpty()) return;
    // Qualified because QWidget has a static member find() that would hide the free function.
    const bool found = workspace::find(*session, backwards);
    message_->setText(found ? QString() : QStringLiteral("No matches"));
    if (found) keep_clear_of_match();
}

void FindDialog::keep_clear_of_match() {
    shell::DocumentSession* session = session_.data();
    if (!session || session->closed() || !isVisible()) return;
    editor::PagedEditor& page = *session->editor();
    // Scrolling comes first: the rectangles below are in viewport coordinates and would be stale
    // after it.
    page.ensure_cursor_visible();
    const QTextCursor& cursor = page.core().cursor();
    QTextCursor start(cursor);
    start.setPosition(cursor.selectionStart());
    // One box around the caret and the start of the selection stands for the match. It is then
    // mapped to global coordinates, which frameGeometry() uses for a window.
    const QRect in_view = page.caret_rect().united(page.cursor_view_rect(start)).toAlignedRect();
    const QRect match(page.viewport()->mapToGlobal(in_view.topLeft()), in_view.size());
    const QRect frame = frameGeometry();
    constexpr int MARGIN = 16;
    if (!frame.intersects(match.adjusted(-MARGIN, -MARGIN, MARGIN, MARGIN))) return;
    // Below the match when the screen has room there, else above it.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    int top = match.bottom() + MARGIN;
    // With a 300 pixel dialog and a screen bottom of 1079, a match ending at 500 puts the top at
    // 516. One spanning 880 to 900 would give 916, reaching 1216, so the top becomes 880 - 16 -
    // 300 = 564.
    if (screen.isValid() && top + frame.height() > screen.bottom()) top = match.top() - MARGIN - frame.height();
    // The screen's top edge wins over clearing the match, so the title bar stays in reach.
    if (screen.isValid()) top = std::max(top, screen.top());
    move(frame.left(), top);
}

// The close event of a visible QDialog calls reject() too, so this also runs when the session's
// signals close the dialog. The session may be closed by then, hence the test.
void FindDialog::reject() {
    // Escape goes back to writing at the match.
    if (shell::DocumentSession* session = session_.data(); session && !session->closed()) {
        session->window().split_view()->activate(session);
        session->window().activateWindow();
        session->editor()->setFocus(Qt::OtherFocusReason);
    }
    QDialog::reject();
}

void FindDialog::replace_one() {
    shell::DocumentSession* session = take_fields();
    if (!session || session->search_text.isEmpty()) return;
    editor::EditingCore& core = session->editor()->core();
    // The search goes on to the next match whether or not this replaced anything.
    const bool replaced = replace_field_ && core.search().replace(request_of(*session), replace_field_->text());
    const bool found = workspace::find(*session, false);
    // With no further match, find() selects nothing new, so the cursor left by the replacement is
    // reported here.
    if (replaced && !found) core.cursor_updated();
    message_->setText(found ? QString() : QStringLiteral("No matches"));
}

void FindDialog::replace_every() {
    shell::DocumentSession* session = take_fields();
    if (!session) return;
    const int count = replace_all(*session, session->search_text, replace_field_ ? replace_field_->text() : QString(),
                                  session->search_case, session->search_whole, session->search_scope);
    // Set after the replacement is done, and the connection below is made later still, so the
    // replacement's own change signals can't clear the new count.
    message_->setText(QStringLiteral("Replaced ") + counted(count, "match", "matches"));
    // The count tells of the text as the replacement left it: an Undo or any later edit ends it.
    connect(session->editor()->core().document(), &QTextDocument::contentsChanged, message_, &QLabel::clear,
            Qt::SingleShotConnection);
}

}  // namespace evrelle::workspace

#include "moc_find_replace.cpp"
