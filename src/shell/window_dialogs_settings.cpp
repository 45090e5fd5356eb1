// The window's page, paragraph and header settings, title and author, the personal dictionary,
// the spelling toggle and the character picker, all on the active session.
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/core/page_setup_commands.h"
#include "editor/core/paragraph_commands.h"
#include "editor/paged_editor.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "shell/document_session.h"
#include "shell/header_footer_dialog.h"
#include "shell/main_window.h"
#include "shell/window_dialogs.h"
#include "shell/page_setup_dialog.h"
#include "shell/paragraph_dialog.h"
#include "shell/personal_dictionary.h"
#include "shell/settings_hooks.h"
#include "shell/link_dialog.h"
#include "shell/special_characters.h"
#include "shell/status_bar.h"
#include "editor/overlay_view.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVariant>

namespace evrelle::shell {

// The article is kept as a dynamic property on the control, and the same pointer is returned so
// that the call can stand where the control itself would.
QWidget* plain_help_field(QWidget* control, const QString& article) {
    control->setProperty(HELP_CONTEXT, article);
    return control;
}

// An installed help hook decides what is placed in the form, perhaps a different widget than the
// control, so callers must use the returned pointer.
QWidget* help_field(MainWindow& window, QWidget* control, const QString& article) {
    if (const auto& field = window.registry().get<HelpHooks>().field) return field(window, control, article);
    return plain_help_field(control, article);
}

namespace {

// The function holds the window by reference and must not outlive it; the dialogs here are local
// to a call on that window.
HelpField fields_of(MainWindow& window) {
    return [&window](QWidget* control, const QString& article) { return help_field(window, control, article); };
}

// Runs a dialog of the session's manuscript through the window's prompts; a manuscript that is
// replaced or closed meanwhile takes the dialog with it.
bool run_for(MainWindow& window, DocumentSession& session, QDialog& dialog) {
    // Events are still handled while the dialog runs, so the manuscript can change underneath it.
    // Rejecting makes the result false, and callers then write nothing. The connections end with
    // the dialog.
    QObject::connect(&session, &DocumentSession::replacing, &dialog, &QDialog::reject);
    QObject::connect(&session, &DocumentSession::ending, &dialog, &QDialog::reject);
    if (auto* form = qobject_cast<FormDialog*>(&dialog)) form->prepare();
    // Acceptance alone is not enough: a session closed in the meantime also gives false.
    return window.prompts().run(dialog) == QDialog::Accepted && !session.closed();
}

// The session of an editable manuscript, or null.
DocumentSession* editable(MainWindow& window) {
    DocumentSession* session = window.active_session();
    return session && !session->closed() && !session->read_only() ? session : nullptr;
}

// New settings reach the live document: default font, text area and tab stops, then the pages.
void reconfigure(editor::PagedEditor& editor, const Json& settings) {
    // The rebuild comes after both the record and the document have the new values; done earlier,
    // it would lay the pages out with the old ones.
    editor.core().project().settings = settings;
    model::configure(*editor.core().document(), settings);
    editor.core().rebuild_document_layout(QStringLiteral("page settings"));
    editor.viewport()->update();
}

}  // namespace

void WindowDialogs::page_setup() {
    DocumentSession* session = editable(window_);
    if (!session) return;
    editor::PagedEditor& writing = *session->editor();
    PageSetupDialog dialog(writing.core().project().manifest, writing.core().project().settings, fields_of(window_), &window_);
    if (!run_for(window_, *session, dialog)) return;
    // Validation works on a copy of the record, so a refused setup leaves the live settings
    // untouched.
    model::ProjectRecord checked = writing.core().project();
    checked.settings = dialog.settings();
    try {
        model::validate(checked);
    } catch (const std::exception& error) {
        window_.prompts().message(&window_, {QMessageBox::Warning, QStringLiteral("Invalid page setup"), error_text(error)});
        return;
    }
    // One undo step with every floating object the new page would leave hanging off it.
    writing.core().page_setup().apply(checked.settings);
    writing.viewport()->update();
    // Reached only after the settings were applied; a cancelled or invalid setup returns earlier.
    session->on_change();
}

// Does not start with editable(), because a text box being edited is dealt with before the
// read-only test.
void WindowDialogs::paragraph_dialog() {
    DocumentSession* session = window_.active_session();
    if (!session || session->closed()) return;
    editor::PagedEditor& writing = *session->editor();
    // While a text box is being edited the command belongs to it. The return follows even when no
    // handler is installed, so the body's paragraphs are never changed by mistake.
    if (const auto& box = window_.registry().get<TextBoxEditing>(); box.editing && box.editing(writing)) {
        if (box.paragraph_dialog) box.paragraph_dialog(writing);
        return;
    }
    if (session->read_only()) return;
    ParagraphDialog dialog(writing.core().cursor().blockFormat(), writing.core().project().settings, fields_of(window_), &window_);
    if (!run_for(window_, *session, dialog)) return;
    writing.core().paragraphs().apply(dialog.change(), dialog.whole());
    // The dialog's values are merged into the settings as they stand after the paragraph change,
    // not into those read when the dialog opened.
    reconfigure(writing, dialog.settings(writing.core().project().settings));
    session->on_change();
    writing.setFocus();
}

void WindowDialogs::remove_paragraph_spacing(bool whole) {
    DocumentSession* session = editable(window_);
    if (!session) return;
    editor::PagedEditor& writing = *session->editor();
    if (const auto& box = window_.registry().get<TextBoxEditing>(); box.editing && box.editing(writing)) {
        if (box.remove_paragraph_spacing) box.remove_paragraph_spacing(writing, whole);
        return;
    }
    // A false result ends the command here: no new pagination, no change reported and the focus
    // left alone.
    if (!writing.core().paragraphs().remove_spacing(whole)) return;
    writing.core().repaginate();
    session->on_change();
    writing.setFocus();
}

void WindowDialogs::header_dialog() {
    DocumentSession* session = editable(window_);
    if (!session) return;
    editor::PagedEditor& writing = *session->editor();
    const bool book = json_text(writing.core().project().manifest, "documentType") == QLatin1String("book");
    HeaderFooterDialog dialog(writing.core().project().settings, book, writing.core().cursor().blockFormat(), fields_of(window_), &window_);
    if (!run_for(window_, *session, dialog)) return;
    // The dialog starts from the current settings and returns them with its own changes, so the
    // whole object can be assigned back.
    writing.core().project().settings = dialog.settings(writing.core().project().settings);
    // Leaving out the header or footer is passed to the paragraph commands, separately from the
    // manuscript's settings.
    writing.core().paragraphs().set_suppression(dialog.omit_header->isChecked(), dialog.omit_footer->isChecked());
    writing.viewport()->update();
    session->on_change();
}

void WindowDialogs::toggle_page_numbers(bool checked) {
    DocumentSession* session = editable(window_);
    if (!session) {
        // The click has already flipped the check mark, so it is set again from the unchanged
        // settings: without a "{page}" token it goes back to unchecked. The blocker keeps this
        // from triggering the command again.
        if (QAction* numbers = window_.menus().page_numbers_action) {
            const QSignalBlocker blocker(numbers);
            numbers->setChecked(page_numbers_enabled(window_.project().settings));
        }
        return;
    }
    editor::PagedEditor& writing = *session->editor();
    set_page_numbers_enabled(writing.core().project().settings, checked);
    writing.viewport()->update();
    session->on_change();
}

void WindowDialogs::metadata_dialog() {
    DocumentSession* session = editable(window_);
    if (!session) return;
    editor::PagedEditor& writing = *session->editor();
    // This refers to the live manifest while the dialog is open. If the manuscript is replaced or
    // closed, run_for returns false before anything is written through it.
    Json& manifest = writing.core().project().manifest;
    FormDialog dialog(QStringLiteral("Project details"), &window_);
    // The fields have no parent yet; addRow gives them to the dialog, which deletes them. Their
    // texts are therefore read while it still exists.
    auto* title = new QLineEdit(json_text(manifest, "title"));
    auto* author = new QLineEdit(json_text(manifest, "author"));
    dialog.form->addRow(QStringLiteral("Title"), title);
    dialog.form->addRow(QStringLiteral("Author"), author);
    if (!run_for(window_, *session, dialog)) return;
    // As typed: headers show exactly what the author wrote, an empty title included.
    manifest["title"] = json_string(title->text());
    manifest["author"] = json_string(author->text());
    session->on_change();
    writing.viewport()->update();
}

// Works on a read-only manuscript too, since it needs only a spelling checker and not an editable
// session.
void WindowDialogs::personal_dictionary() {
    editor::Spellchecker* checker = window_.editor() ? window_.editor()->overlay_view().spellchecker() : nullptr;
    if (!checker) {
        window_.prompts().message(&window_, {QMessageBox::Information, QStringLiteral("Personal dictionary"),
                                 QStringLiteral("Spellcheck is unavailable.")});
        return;
    }
    PersonalDictionaryDialog dialog(*checker, window_.prompts(), &window_);
    // The dialog was given the checker itself, so nothing is left to apply and the result is
    // ignored.
    run_for(window_, *window_.active_session(), dialog);
}

void WindowDialogs::toggle_spelling(bool checked) {
    // Without an editor or a checker the call has no effect.
    if (editor::Spellchecker* checker = window_.editor() ? window_.editor()->overlay_view().spellchecker() : nullptr) checker->set_enabled(checked);
}

void WindowDialogs::special_character_dialog() {
    DocumentSession* session = editable(window_);
    if (!session) return;
    editor::PagedEditor* writing = session->editor();
    // Characters are inserted through this callback while the dialog is still open, so closing it
    // either way needs no further step.
    SpecialCharactersDialog dialog([writing](const QString& text) { return writing->commands().insert_special_character(text); },
                                   &window_);
    run_for(window_, *session, dialog);
}

void WindowDialogs::link_dialog() {
    DocumentSession* session = editable(window_);
    if (!session) return;
    editor::PagedEditor* writing = session->editor();
    editor::EditingCore& core = writing->core();
    // The link's state is taken once, before the dialog opens, and the same value both fills the
    // dialog and tells apply_link what to change.
    const editor::LinkEdit edit = editor::link_edit(core);
    LinkDialog dialog(edit, editor::link_places(*core.document()), &window_);
    if (!run_for(window_, *session, dialog)) return;
    editor::apply_link(core, edit, dialog.text->text(), dialog.link());
}

}  // namespace evrelle::shell
