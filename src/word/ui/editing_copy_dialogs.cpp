// The editing-copy dialogs: creating a copy, importing a returned one, the list of rounds and the
// Editor Note dialog.
#include "common/clock.h"
#include "common/error.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "editor/text_box_view.h"
#include "model/mapping/record_snapshot.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/prompts.h"
#include "shell/window_view.h"
#include "word/copies/editor_notes.h"
#include "word/copies/rounds.h"
#include "word/copies/verification.h"
#include "word/ui/busy_work.h"
#include "word/ui/editing_copy_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

namespace evrelle::word {

namespace {

void warn(shell::MainWindow& window, const QString& title, const QString& text) {
    window.prompts().message(&window, {QMessageBox::Warning, title, text});
}

void inform(shell::MainWindow& window, const QString& title, const QString& text) {
    window.prompts().message(&window, {QMessageBox::Information, title, text});
}

// Decodes the message as UTF-8 whatever the system's locale is.
QString error_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

// A right-aligned row of buttons.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons) {
    // The row has no parent yet; the layout it is added to takes it over.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) row->addWidget(button);
    return row;
}

QLabel* plain_label(const QString& text = {}) {
    auto* label = new QLabel(text);
    // Set to plain text because error messages are shown here too, and a "<" in one must not be
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// An integer is formatted here, 3 giving "3"; other values are left to json_text.
QString sequence_of(const Json& round) {
    const Json& sequence = json_member(round, "sequence", null_json());
    return sequence.is_number_integer() ? QString::number(sequence.get<long long>()) : json_text(sequence);
}

// Shows the notes panel with every editor note.
void review_imported_notes(shell::MainWindow& window) {
    // Opens the panel before setting it up and refreshes last, so the list is drawn with both the
    // checkbox and the filter in place.
    window.view().toggle_notes(true);
    shell::NotesPanel& notes = window.notes();
    if (notes.all_notes) notes.all_notes->setChecked(true);
    notes.select_filter(QStringLiteral("editor"));
    window.refresh_notes();
}

// Sums up an import after it has been committed. A note that still needs placement counts as
// imported, so the "No new editor notes found" title appears only when both counts are 0, as when
// the returned comments were all known already. The verb belongs to the counted phrase, so that
// "note needs" and "notes need" agree with the number.
void show_import_result(shell::MainWindow& window, const editing_copies::ImportCounts& counts) {
    const bool imported = counts.placed + counts.unplaced > 0;
    const WorkflowDialog result =
        dialog(window, imported ? QStringLiteral("Editor notes imported") : QStringLiteral("No new editor notes found"),
               QStringLiteral("%1 placed successfully\n%2 placement\n%3 skipped\n0 duplicates imported")
                   .arg(counted(counts.placed, "note", "notes"),
                        counted(counts.unplaced, "note needs", "notes need"),
                        counted(counts.duplicates, "previously imported comment", "previously imported comments")));
    // Owns the dialog until this function returns. The button's handler uses the raw pointer,
    // which holds because the dialog is run to its end before that.
    const std::unique_ptr<QDialog> owner(result.dialog);
    result.dialog->setModal(true);
    QPushButton* review = workflow_button(QStringLiteral("Review Notes"), true);
    result.layout->addLayout(button_row({review}));
    QObject::connect(review, &QPushButton::clicked, result.dialog,
                     shell::guarded(QStringLiteral("Editing Copy"), [&window, shown = result.dialog] {
                         review_imported_notes(window);
                         shown->accept();
                     }));
    window.prompts().run(*result.dialog);
}

}  // namespace

// Replaces the file name's extension with .docx or adds one where there is none. "draft.doc"
// becomes "draft.docx", "draft" becomes "draft.docx", and "draft.DOCX" comes back unchanged
// because the comparison ignores case.
QString with_docx_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Leading dots belong to the name, as in ".notes".
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == QLatin1Char('.')) ++lead;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For ".notes" the lead is 1 and the last dot is at 0, so there is no extension and the result
    // is ".notes.docx". For ".notes.doc" the dot at 6 gives ".doc".
    const QString extension = dot >= lead && lead < name.size() ? name.mid(dot) : QString();
    if (extension.compare(QLatin1String(".docx"), Qt::CaseInsensitive) == 0) return path;
    // Cuts the extension by its length from the whole path, which leaves the folder part as it was
    // typed.
    return path.left(path.size() - extension.size()) + QStringLiteral(".docx");
}

// Makes a file name from the title: characters that common file systems refuse, and control
// characters, become hyphens, then spaces and dots are trimmed from both ends. "Who? Me." gives
// "Who- Me - Editing Copy.docx", and a title of only dots or spaces falls back to "Untitled".
QString copy_file_name(const QString& title) {
    QString name = title;
    for (QChar& c : name)
        if (QStringLiteral("<>:\"/\\|?*").contains(c) || c.unicode() < 0x20) c = QLatin1Char('-');
    qsizetype from = 0, to = name.size();
    const auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (from < to && trimmed(name[from])) ++from;
    while (to > from && trimmed(name[to - 1])) --to;
    // The bounds meet when nothing but spaces and dots was there, which leaves an empty name for
    // the fallback below.
    name = name.mid(from, to - from);
    return (name.isEmpty() ? QStringLiteral("Untitled") : name) + QStringLiteral(" - Editing Copy.docx");
}

// Asks for a destination, writes the copy on the storage worker and then commits the record that
// create() returned, which carries the new round. The handlers capture locals by reference, so the
// dialog must be run to its end here. A problem inside the Create handler leaves the dialog open
// with the typed path, ready for another try.
void create_copy(shell::MainWindow& window) {
    if (!_editable(window)) return;
    const WorkflowDialog shell_dialog =
        dialog(window, QStringLiteral("Create Editing Copy"),
               QStringLiteral("Create a DOCX copy for an editor or reviewer. You can continue working while your manuscript "
                              "is away. Evrelle will remember this version so their comments can be imported later."));
    const std::unique_ptr<QDialog> owner(shell_dialog.dialog);
    QDialog& shown = *shell_dialog.dialog;

    const std::optional<QString>& saved = window.active_session()->path();
    // A manuscript that has not been saved yet has no path, so the suggestion falls back to
    // Documents in the home folder.
    const QString folder = saved ? QFileInfo(*saved).absolutePath() : QDir::home().filePath(QStringLiteral("Documents"));
    const QString title = json_text(window.project().manifest, "title", QStringLiteral("Untitled"));
    shell_dialog.layout->addWidget(plain_label(QStringLiteral("Save Editing Copy to")));
    auto* destination = new QLineEdit(QDir(folder).filePath(copy_file_name(title)));
    QPushButton* choose = workflow_button(QStringLiteral("Choose\u2026"));
    auto* path_row = new QHBoxLayout;
    path_row->addWidget(destination, 1);
    path_row->addWidget(choose);
    shell_dialog.layout->addLayout(path_row);
    auto* identification = new QCheckBox(QStringLiteral("Include Evrelle identification"));
    identification->setChecked(true);
    identification->setStyleSheet(QStringLiteral("font-family: \"Inter\"; font-size: 11px; font-weight: 400;"));
    shell_dialog.layout->addWidget(identification);
    QPushButton* cancel = workflow_button(QStringLiteral("Cancel"));
    QPushButton* create = workflow_button(QStringLiteral("Create Editing Copy"), true);
    // Makes Return in the path field press this button.
    create->setDefault(true);
    shell_dialog.layout->addLayout(button_row({cancel, create}));

    QObject::connect(cancel, &QPushButton::clicked, &shown, &QDialog::reject);
    QObject::connect(
        choose, &QPushButton::clicked, &shown, shell::guarded(QStringLiteral("Editing Copy"), [&window, destination] {
            // The choice only fills the field, and cancelling leaves the field as it is. Extension
            // and overwriting are dealt with when Create is pressed, so typed and chosen paths go
            // through the same checks.
            if (std::optional<QString> chosen =
                    window.prompts().save_file_name(&window, QStringLiteral("Choose Editing Copy destination"),
                                                    destination->text(), QStringLiteral("Microsoft Word (*.docx)")))
                destination->setText(*chosen);
        }));
    QObject::connect(
        create, &QPushButton::clicked, &shown,
        shell::guarded(QStringLiteral("Editing Copy"), [&window, &shown, destination, identification] {
            QString path = destination->text().trimmed();
            // The text is trimmed first, so a path of spaces counts as empty too.
            if (path.isEmpty()) {
                inform(window, QStringLiteral("Choose a destination"),
                       QStringLiteral("Choose a filename for the Editing Copy."));
                return;
            }
            // Settled before the existence test, so the question concerns the file that will be
            // written: typing "draft" asks about "draft.docx".
            path = with_docx_extension(path);
            if (QFileInfo::exists(path)) {
                shell::Message question{QMessageBox::Question, QStringLiteral("Replace Editing Copy?"),
                                        QStringLiteral("A file with this name already exists. Replace it?")};
                question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
                // Return on the question keeps the existing file; replacing it takes a deliberate
                // Yes.
                question.default_button = QMessageBox::Cancel;
                if (window.prompts().message(&window, question) != QMessageBox::Yes) return;
            }
            std::optional<editing_copies::CreatedRound> created;
            try {
                // Ends an open text box edit before the snapshot is taken, so that what was typed
                // there can be part of it.
                window.editor()->text_box_view().finish_text_box_edit();
                const model::RecordSnapshot frozen = window.snapshot();
                // The worker gets the frozen record, the path and the checkbox state by value and
                // so touches neither the widgets nor the live manuscript.
                created = busy_work(*window.active_session(), QStringLiteral("Create Editing Copy"),
                                    QStringLiteral("Creating the Editing Copy\u2026"),
                                    [frozen, path, identification = identification->isChecked()] {
                                        return editing_copies::create(frozen.record(), path, identification);
                                    });
                // Back on the window's thread. The manuscript learns of the round only once
                // create() has returned; if either step throws, the warning below is shown and no
                // success is reported.
                commit(window, std::move(created->project));
            } catch (const std::exception& error) {
                warn(window, QStringLiteral("Editing Copy could not be completed"), error_text(error));
                return;
            }
            shown.accept();
            // Only `project` was moved out of `created`, so its round can still be read for the
            // number.
            inform(window, QStringLiteral("Editing Copy created"),
                   QStringLiteral("Editing Copy #") + sequence_of(created->round) +
                       QStringLiteral(" is ready to send.\n\n") + path +
                       QStringLiteral(
                           "\n\nYour manuscript remains editable. Save your Evrelle manuscript to keep this editing "
                           "history with the file."));
        }));
    window.prompts().run(shown);
}

// Works in two steps: Select reads the returned file into `prepared` and describes it, Import
// turns that into notes and commits them. show_history passes the id of the chosen round as
// `expected_id`, which prepare_import receives together with the file. The result dialog appears
// only after this one has closed.
void import_copy(shell::MainWindow& window, const std::optional<QString>& expected_id) {
    if (!_editable(window)) return;
    // Remembered so that Import can tell whether the same manuscript is still active.
    shell::DocumentSession* const session = window.active_session();
    const WorkflowDialog shell_dialog =
        dialog(window, QStringLiteral("Import Editor Notes"),
               QStringLiteral("Select the Editing Copy returned by your editor or reviewer. Evrelle will import comments into "
                              "Notes without changing your manuscript."));
    const std::unique_ptr<QDialog> owner(shell_dialog.dialog);
    QDialog& shown = *shell_dialog.dialog;
    QPushButton* select = workflow_button(QStringLiteral("Select returned DOCX\u2026"));
    // Shows either the description of the file that was read or the reason why it could not be
    // read.
    QLabel* details = plain_label();
    details->setObjectName(QStringLiteral("importDetails"));
    QPushButton* cancel = workflow_button(QStringLiteral("Cancel"));
    QPushButton* import = workflow_button(QStringLiteral("Import Notes"), true);
    import->setDefault(true);
    import->setEnabled(false);
    shell_dialog.layout->addWidget(select);
    shell_dialog.layout->addWidget(details);
    shell_dialog.layout->addLayout(button_row({cancel, import}));

    // Shared by the two handlers and by the worker's closure, so the preparation is passed on by
    // pointer and not copied. The inner optional is empty until a file has been read.
    auto prepared = std::make_shared<std::optional<editing_copies::PreparedImport>>();
    // Set by the Import handler and read after the dialog has closed. It stays empty when the
    // author cancels.
    std::optional<editing_copies::ImportCounts> counts;
    QObject::connect(cancel, &QPushButton::clicked, &shown, &QDialog::reject);
    QObject::connect(
        select, &QPushButton::clicked, &shown,
        shell::guarded(QStringLiteral("Editing Copy"), [&window, details, import, prepared, expected_id] {
            const std::optional<QString> file = window.prompts().open_file_name(
                &window, QStringLiteral("Select returned Editing Copy"), QStringLiteral("Microsoft Word (*.docx)"));
            // Cancelling the file prompt keeps an earlier preparation and the state of the Import
            // button.
            if (!file) return;
            // Dropped before the new file is read. Otherwise a failed read would leave the
            // previous document ready to be imported under the new one's error message.
            prepared->reset();
            import->setEnabled(false);
            try {
                const model::RecordSnapshot frozen = window.snapshot();
                *prepared =
                    busy_work(*window.active_session(), QStringLiteral("Import Editor Notes"),
                              QStringLiteral("Reading the returned copy\u2026"), [frozen, file = *file, expected_id] {
                                  return editing_copies::prepare_import(frozen.record(), file, expected_id);
                              });
            } catch (const std::exception& error) {
                // The Import button was disabled above and stays so until a file is read without
                // an error.
                details->setText(error_text(error));
                return;
            }
            const editing_copies::PreparedImport& ready = **prepared;
            const QString sequence = sequence_of(ready.record);
            // With `fallback` the round was matched without the copy's metadata, so the text says
            // only that it appears to match and leaves the judgement to the author.
            QString text = ready.fallback
                               ? QStringLiteral(
                                     "Evrelle metadata could not be found, but this document appears to match "
                                     "Editing Copy #") +
                                     sequence + QLatin1Char('.')
                               : QStringLiteral("Editing Copy #") + sequence + QStringLiteral(" recognized");
            text += QStringLiteral("\n\nCreated: ") + date(json_text(ready.record, "timestamp")) +
                    QStringLiteral("\n\n") + counted(ready.returned.comments.size(), "comment", "comments") +
                    QStringLiteral(" found.\nImporting comments will not change your manuscript.");
            // Import stays disabled for a copy without comments, so its round is not touched.
            if (ready.returned.comments.empty())
                text += QStringLiteral("\n\nNo notes to import. This round will remain unchanged.");
            details->setText(text);
            import->setEnabled(!ready.returned.comments.empty());
        }));
    QObject::connect(
        import, &QPushButton::clicked, &shown,
        shell::guarded(QStringLiteral("Editing Copy"), [&window, &shown, &counts, session, prepared] {
            if (!*prepared) return;
            // The preparation was made for the manuscript of `session`; applying it to another one
            // would put the notes in the wrong book.
            if (window.active_session() != session) {
                warn(window, QStringLiteral("Manuscript changed"),
                     QStringLiteral("Return to the original manuscript and select the returned document again."));
                return;
            }
            try {
                // Taken anew, so the notes are added to the manuscript as it is now and not as it
                // was when the file was read.
                const model::RecordSnapshot frozen = window.snapshot();
                // The preparation is not touched here while the worker reads it.
                editing_copies::ImportedNotes imported = busy_work(
                    *session, QStringLiteral("Import Editor Notes"), QStringLiteral("Importing editor notes\u2026"),
                    [frozen, prepared] { return editing_copies::import_notes(frozen.record(), **prepared); });
                commit(window, std::move(imported.project));
                // Recorded after the commit, so the result dialog cannot report notes that did not
                // reach the manuscript. Moving the project out left the counts intact.
                counts = imported.counts;
            } catch (const std::exception& error) {
                warn(window, QStringLiteral("Notes could not be imported"), error_text(error));
                return;
            }
            shown.accept();
        }));
    window.prompts().run(shown);
    // Runs after the import dialog has ended, so the two are not stacked.
    if (counts) show_import_result(window, *counts);
}

// Lists the rounds and offers two actions on the selected one: importing its notes or closing it.
// Both actions may alter the record, so the list is read again from the project after each of them
// instead of being patched.
void show_history(shell::MainWindow& window) {
    const WorkflowDialog shell_dialog =
        dialog(window, QStringLiteral("Editing Copies"),
               QStringLiteral("Copies sent for outside review, and the notes returned to this manuscript."));
    const std::unique_ptr<QDialog> owner(shell_dialog.dialog);
    QDialog& shown = *shell_dialog.dialog;
    auto* list = new QListWidget;
    list->setMinimumHeight(250);
    QPushButton* import = workflow_button(QStringLiteral("Import Editor Notes"), true);
    QPushButton* close_round = workflow_button(QStringLiteral("No Notes Will Be Returned"));
    QPushButton* done = workflow_button(QStringLiteral("Done"));
    shell_dialog.layout->addWidget(list);
    auto* actions = new QHBoxLayout;
    actions->addWidget(import);
    actions->addWidget(close_round);
    actions->addStretch(1);
    shell_dialog.layout->addLayout(actions);
    shell_dialog.layout->addLayout(button_row({done}));

    // The rounds behind the rows: row n of the list is element n here. It is shared because the
    // handlers capture by value and must all see what the latest refresh stored.
    auto listed = std::make_shared<std::vector<Json>>();
    const auto follow_selection = [&window, list, import, close_round, listed] {
        const int row = list->currentRow();
        // currentRow() is -1 when nothing is selected, so the sign is tested before the cast to
        // size_t, which would turn -1 into a huge index.
        const bool selected = row >= 0 && size_t(row) < listed->size();
        const bool editable = !window.editor()->core().read_only();
        import->setEnabled(selected && editable);
        // Only a round still awaiting notes can be closed, while importing is offered for a round
        // of whatever status.
        close_round->setEnabled(selected && editable && (*listed)[size_t(row)]["status"] == editing_copies::AWAITING_NOTES);
    };
    // Throws for a damaged history.
    const auto refresh = [&window, list, listed, follow_selection] {
        std::vector<Json> rounds = editing_copies::rounds(window.project());
        // Reverses the order of rounds(), so its last round comes first. `listed` takes the
        // reversed order too, since row numbers are used as its indexes.
        std::reverse(rounds.begin(), rounds.end());
        *listed = rounds;
        // Clearing the list can emit currentRowChanged, whose handler reads `listed`, so the new
        // rounds are stored before this.
        list->clear();
        for (const Json& round : rounds) {
            const Json& imported = json_member(round, "notesImported", null_json());
            list->addItem(QStringLiteral("#") + sequence_of(round) + QStringLiteral(" \u00B7 ") + json_text(round, "status") +
                          QStringLiteral("\nCreated: ") + date(json_text(round, "timestamp")) +
                          QStringLiteral("\nNotes imported: ") +
                          QString::number(imported.is_number() ? imported.get<long long>() : 0));
        }
        // After a refresh the selection is back on the first row, whichever round was selected
        // before.
        if (list->count() > 0) list->setCurrentRow(0);
        // Called directly because the signal is not yet connected during the first refresh, and an
        // empty list would not send it at all.
        follow_selection();
    };
    // A history that cannot be read at the start ends the function before the dialog is shown;
    // `owner` deletes it.
    try {
        refresh();
    } catch (const std::exception& error) {
        warn(window, QStringLiteral("Editing Copies unavailable"), error_text(error));
        return;
    }
    // For refreshes while the dialog is open: a failure is reported and the dialog stays, unlike
    // at the start.
    const auto refresh_reporting = [&window, refresh] {
        try {
            refresh();
        } catch (const std::exception& error) {
            warn(window, QStringLiteral("Editing Copies unavailable"), error_text(error));
        }
    };
    QObject::connect(list, &QListWidget::currentRowChanged, &shown,
                     shell::guarded(QStringLiteral("Editing Copy"), follow_selection));
    QObject::connect(done, &QPushButton::clicked, &shown, &QDialog::accept);
    QObject::connect(import, &QPushButton::clicked, &shown,
                     shell::guarded(QStringLiteral("Editing Copy"), [&window, list, listed, refresh_reporting] {
                         const int row = list->currentRow();
                         if (row < 0 || size_t(row) >= listed->size()) return;
                         // Opens the import dialog on top of this one and returns once it has
                         // closed. The list is refreshed even after a cancel.
                         import_copy(window, json_text((*listed)[size_t(row)], "id"));
                         refresh_reporting();
                     }));
    QObject::connect(
        close_round, &QPushButton::clicked, &shown,
        shell::guarded(QStringLiteral("Editing Copy"), [&window, list, listed, refresh_reporting] {
            const int row = list->currentRow();
            if (row < 0 || size_t(row) >= listed->size()) return;
            // A copy, so that it does not depend on `listed`, which a refresh replaces.
            const Json round = (*listed)[size_t(row)];
            shell::Message question{QMessageBox::Question, QStringLiteral("Close Editing Copy?"),
                                    QStringLiteral("No notes will be returned for Editing Copy #") +
                                        sequence_of(round) +
                                        QStringLiteral("? Its saved version will remain in the manuscript.")};
            question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
            question.default_button = QMessageBox::Cancel;
            if (window.prompts().message(&window, question) != QMessageBox::Yes) return;
            try {
                window.snapshot();
                commit(window, editing_copies::close_round(window.editor()->core().project(), json_text(round, "id")));
            } catch (const std::exception& error) {
                warn(window, QStringLiteral("Editing Copy could not be closed"), error_text(error));
            }
            // Also reached when closing the round failed, so the list shows what the project holds
            // either way.
            refresh_reporting();
        }));
    window.prompts().run(shown);
}

// Shows one note beside the manuscript and lets the author attach it to a passage or change its
// status. The dialog is not modal, because the author has to select text while it is open. It
// therefore outlives this call: the handlers keep the note's id rather than `note`, and check that
// the manuscript is still the same before they act.
void review_note(shell::MainWindow& window, const Json& note) {
    EditingCopyWindowState& state = editing_copy_state(window);
    // One note dialog per window: opening another note closes the one before.
    if (state._editor_note_dialog) state._editor_note_dialog->close();

    QString status = json_text(note, "status", QStringLiteral("open"));
    // An empty status has no first character to raise; "open" becomes "Open".
    if (!status.isEmpty()) status[0] = status[0].toUpper();
    const WorkflowDialog shell_dialog =
        dialog(window, QStringLiteral("Editor Note"), json_text(note, "reviewer", QStringLiteral("Reviewer")) +
                                                          QStringLiteral(" \u00B7 ") + status);
    QDialog* shown = shell_dialog.dialog;
    const Json& context = json_member(note, "originalContext", null_json());
    const QString passage = json_text(context, "text");
    // The passage appears twice, first alone and then in brackets between the text before and
    // after it, so "red" in "the red door" reads as "the", "[red]" and "door" on lines of their
    // own.
    QString text = json_text(note, "text") + QStringLiteral("\n\nOriginal highlighted text:\n") + passage +
                   QStringLiteral("\n\nContext:\n") + json_text(context, "before") + QStringLiteral("\n[") + passage +
                   QStringLiteral("]\n") + json_text(context, "after");
    // Not every note's context has this paragraph, so its heading is added only when the key is
    // there.
    if (context.is_object() && context.contains("snapshotParagraph"))
        text += QStringLiteral("\n\nOriginal snapshot paragraph:\n") + json_text(context, "snapshotParagraph");
    if (const QString section = json_text(context, "section"); !section.isEmpty()) text += QStringLiteral("\n\nSection: ") + section;
    auto* body = new QPlainTextEdit(text);
    body->setReadOnly(true);
    shell_dialog.layout->addWidget(body);
    shell_dialog.layout->addWidget(
        plain_label(QStringLiteral("Select a passage in your manuscript, then choose Attach to selection. You can use Find to "
                                   "locate it.")));
    // Fixed when the dialog opens; it decides both the button's label and the status the button
    // sets. The dialog closes after the switch, so the label need not change.
    const bool resolved = json_text(note, "status") == QLatin1String("resolved");
    QPushButton* attach = workflow_button(QStringLiteral("Attach to selection"));
    QPushButton* toggle = workflow_button(resolved ? QStringLiteral("Reopen") : QStringLiteral("Resolve"));
    const bool read_only = window.editor()->core().read_only();
    attach->setEnabled(!read_only);
    toggle->setEnabled(!read_only);
    auto* row = new QHBoxLayout;
    row->addWidget(attach);
    row->addWidget(toggle);
    row->addStretch(1);
    shell_dialog.layout->addLayout(row);

    shown->setModal(false);
    // No unique_ptr owns this dialog, as it must live on after the function returns; it deletes
    // itself when closed.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // Becomes null when the session is destroyed, which the handlers can then test; a raw pointer
    // would dangle.
    const QPointer<shell::DocumentSession> session = window.active_session();
    // Closes the dialog when its session is replaced or ends, since the note shown belongs to the
    // manuscript open now.
    QObject::connect(session.data(), &shell::DocumentSession::replacing, shown, &QDialog::close);
    QObject::connect(session.data(), &shell::DocumentSession::ending, shown, &QDialog::close);
    // A copy, to be compared later with the id of whatever project the window then holds.
    const Json project_id = json_member(window.project().manifest, "projectId", null_json());
    const QString id = json_text(note, "id");
    // Three things must hold: the session still exists, it is the active one, and it still holds
    // the project with the same id. The last test catches another manuscript loaded into the same
    // session.
    const auto same_manuscript = [&window, session, project_id] {
        return session && window.active_session() == session &&
               json_member(window.project().manifest, "projectId", null_json()) == project_id;
    };

    QObject::connect(
        attach, &QPushButton::clicked, shown,
        shell::guarded(QStringLiteral("Editing Copy"), [&window, shown, same_manuscript, id] {
            // Tested again on the click, because the manuscript may have changed or become
            // read-only since the button was enabled.
            if (!same_manuscript() || !_editable(window)) return;
            const QTextCursor selection = window.editor()->core().cursor();
            if (!selection.hasSelection()) {
                inform(window, QStringLiteral("Select a passage"),
                       QStringLiteral("Highlight the passage in your manuscript before attaching this note."));
                return;
            }
            window.snapshot();
            // Looks the note up by id in the session's current notes. If it has been deleted
            // meanwhile, nothing is changed and the dialog stays open.
            Json* found = nullptr;
            for (Json& entry : window.active_session()->notes_record().notes)
                if (json_text(entry, "id") == id) found = &entry;
            if (!found) return;
            QTextDocument& document = *window.editor()->core().document();
            // The anchor stores block ids with offsets inside those blocks, not document
            // positions. With blocks starting at 100 and 160 and a selection from 107 to 165, the
            // offset is 7 and the end offset 5. Edits in other blocks thus leave the stored
            // numbers valid.
            const QTextBlock first = document.findBlock(selection.selectionStart());
            const QTextBlock last = document.findBlock(selection.selectionEnd());
            (*found)["anchor"] = {{"blockId", to_std(shell::block_id(first))},
                                  {"offset", selection.selectionStart() - first.position()},
                                  {"endBlockId", to_std(shell::block_id(last))},
                                  {"endOffset", selection.selectionEnd() - last.position()},
                                  {"affinity", "selection"}};
            (*found)["orphaned"] = false;
            (*found)["confidence"] = 1.0;
            (*found)["modified"] = to_std(now());
            // The live cursor is kept next to the stored anchor, because Qt moves a cursor along
            // as the text around it is edited.
            window.active_session()->note_cursors()[id] = selection;
            window.on_change();
            // A failed checkpoint does not undo the placement: the note keeps its new anchor in
            // the open manuscript, and the warning tells the author to save.
            try {
                checkpoint_now(window);
            } catch (const std::exception& error) {
                warn(window, QStringLiteral("Editor note recovery could not be saved"),
                     QStringLiteral(
                         "The placed note remains in this open manuscript. Use Save or Save As to retain it.\n\n") +
                         error_text(error));
            }
            // Done after a failed checkpoint as well, so the panel shows the note as placed.
            window.refresh_notes();
            shown->close();
        }));
    QObject::connect(toggle, &QPushButton::clicked, shown,
                     shell::guarded(QStringLiteral("Editing Copy"), [&window, shown, same_manuscript, id, resolved] {
                         if (!same_manuscript()) return;
                         // The new status follows from the one the note had when the dialog
                         // opened: a resolved note goes back to open, other notes become resolved.
                         editor_status(window, id, resolved ? QStringLiteral("open") : QStringLiteral("resolved"));
                         shown->close();
                     }));
    // Stored so that the next call can close this dialog before it opens its own.
    state._editor_note_dialog = shown;
    // Returns at once, unlike the prompts' run() used for the other dialogs.
    shown->show();
}

}  // namespace evrelle::word
