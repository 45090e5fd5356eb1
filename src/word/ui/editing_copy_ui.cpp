/*
 * Connects the main window to the editing-copy and editor-note workflow, and supplies the dialogs,
 * buttons and date text that workflow uses. install_editing_copies places the handlers in hook
 * tables, so control arrives through those hooks with the window as an argument. Changes to the
 * record go either through commit, which swaps in a whole new record, or through editor_status,
 * which edits one note in place; both then mark the window changed and save a recovery copy. The
 * status bar indicator and the two confirmation prompts only read the record. Functions that
 * dereference the active session need one to be open; update_indicator checks for it.
 */
#include "word/ui/editing_copy_ui.h"

#include "common/clock.h"
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/record_snapshot.h"
#include "model/record/workflow_hooks.h"
#include "model/storage/package.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_view.h"
#include "shell/prompts.h"
#include "shell/window_hooks.h"
#include "word/copies/editor_notes.h"
#include "word/copies/rounds.h"
#include "word/ui/busy_work.h"

#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace evrelle::word {

namespace {

// Every selector starts from the object name editingWorkflow, so the rules reach only dialogs that
// carry it. That name, workflowHeading and the primary property are set in dialog() and
// workflow_button(), and must be renamed in both places together. The text is read as Latin-1, so
// keep it to ASCII.
const char* const WORKFLOW_STYLE = R"(
QDialog#editingWorkflow { background: palette(window); }
QDialog#editingWorkflow QLabel { font-family: "Inter"; font-weight: 400; font-size: 12px; }
QDialog#editingWorkflow QLabel#workflowHeading { font-size: 22px; font-weight: 600; }
QDialog#editingWorkflow QPushButton { min-height: 32px; padding-left: 12px; padding-right: 12px; border-radius: 6px; }
QDialog#editingWorkflow QPushButton[primary="true"] { background: #E85D04; color: white; border: 1px solid #C84300; font-weight: 600; }
QDialog#editingWorkflow QPushButton[primary="true"]:disabled { background: #eee7de; color: #938679; border-color: #d6c9be; }
QDialog#editingWorkflow QLineEdit { min-height: 32px; padding-left: 8px; padding-right: 8px; border-radius: 6px; }
QDialog#editingWorkflow QListWidget { padding: 5px; border-radius: 7px; }
QDialog#editingWorkflow QListWidget::item { padding: 10px 8px; }
)";

// Turns a note's stored anchor, made of block ids and offsets within those blocks, into a
// selection in the document. The note is taken by mutable reference because a missing block marks
// it orphaned. Nothing here clears that flag, so later calls return nothing at the first check.
std::optional<QTextCursor> cursor_in(QTextDocument& document, const QHash<QString, QTextBlock>& blocks, Json& note) {
    if (json_member(note, "orphaned", null_json()) == true) return std::nullopt;
    const Json& anchor = json_member(note, "anchor", null_json());
    const QString start_id = json_text(anchor, "blockId");
    // An anchor without its own end block is taken to start and end in the same block.
    const QString end_id = anchor.is_object() && anchor.contains("endBlockId") ? json_text(anchor, "endBlockId") : start_id;
    const auto start_block = blocks.find(start_id);
    const auto end_block = blocks.find(end_id);
    if (start_block == blocks.end() || end_block == blocks.end()) {
        note["orphaned"] = true;
        return std::nullopt;
    }
    // Gives nothing for a missing or non-numeric value, so each caller picks its own fallback.
    // Fractions are cut off and negatives become 0: 7.9 gives 7 and -3 gives 0.
    const auto number = [&](const char* key) -> std::optional<int> {
        const Json& value = json_member(anchor, key, null_json());
        if (!value.is_number()) return std::nullopt;
        return std::max(0, int(value.get<double>()));
    };
    const int offset = number("offset").value_or(0);
    // Without an end offset the range falls back to the start offset, which within one block gives
    // an empty selection.
    const int end_offset = number("endOffset").value_or(offset);
    // A block's length counts its separator, so length minus 1 is the last position still inside
    // the block. With a block at position 100 and length 11, a stored offset of 50 is cut to 10
    // and gives 110, not a place in a later block.
    const int left = start_block->position() + std::min(offset, start_block->length() - 1);
    const int right = end_block->position() + std::min(end_offset, end_block->length() - 1);
    QTextCursor cursor(&document);
    // The anchor is set at the far end and the position then moved back to the start, so
    // position() reports where the note begins. If the end lies before the start, max collapses
    // the range to an empty selection at left.
    cursor.setPosition(std::max(left, right));
    cursor.setPosition(left, QTextCursor::KeepAnchor);
    return cursor;
}

// The editorial state of a manuscript: its rounds and the review state of its editor notes.
std::pair<Json, Json> editorial_state(const model::ProjectRecord& project) {
    // A missing list and an empty one must compare equal, so null becomes an empty array.
    Json copies = json_member(project.settings, "editingCopies", null_json());
    if (copies.is_null()) copies = Json::array();
    std::vector<Json> notes;
    if (project.notes.is_array())
        for (const Json& note : project.notes)
            if (editing_copies::is_editor_note(note))
                notes.push_back(Json::array({json_member(note, "id", null_json()), json_member(note, "status", null_json()),
                                             json_member(note, "modified", null_json())}));
    // Sorting makes the comparison ignore the order of notes in the record. The rounds are not
    // sorted, so their order does count.
    std::sort(notes.begin(), notes.end());
    return {copies, Json(notes)};
}

}  // namespace

// Finds the window's state object among its direct children and creates it on first use, with the
// window passed as parent. Callers can therefore ask at any time without a setup step.
EditingCopyWindowState& editing_copy_state(shell::MainWindow& window) {
    auto* state = window.findChild<EditingCopyWindowState*>(QString(), Qt::FindDirectChildrenOnly);
    return state ? *state : *new EditingCopyWindowState(&window);
}

// Builds the shared frame of a workflow dialog, with heading and explanation in place, and returns
// it with its layout so the caller can append its own controls. The dialog is not shown here.
WorkflowDialog dialog(shell::MainWindow& window, const QString& title, const QString& explanation) {
    auto* shown = new QDialog(&window);
    shown->setObjectName(QStringLiteral("editingWorkflow"));
    QFont font(QStringLiteral("Inter"));
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    shown->setFont(font);
    shown->setWindowTitle(title);
    shown->setMinimumWidth(530);
    shown->setStyleSheet(QString::fromLatin1(WORKFLOW_STYLE));
    auto* layout = new QVBoxLayout(shown);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    auto* heading = new QLabel(title, shown);
    heading->setObjectName(QStringLiteral("workflowHeading"));
    // Plain text keeps a title or explanation containing angle brackets from being rendered as
    // markup.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto* text = new QLabel(explanation, shown);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    return {shown, layout};
}

// The button has no parent yet; adding it to a dialog's layout gives it one. The property is set
// before the button is displayed, so the stylesheet's primary rule applies when it is first
// styled.
QPushButton* workflow_button(const QString& text, bool primary) {
    auto* button = new QPushButton(text);
    if (primary) button->setProperty("primary", true);
    return button;
}

// Text that does not parse as an ISO date is returned unchanged. Otherwise the moment is shown in
// local time with US English names whatever the system locale: 14:07 UTC on a machine set to UTC
// reads 02:07 PM.
QString date(const QString& value) {
    QDateTime moment = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!moment.isValid()) return value;
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(moment.toLocalTime(), QStringLiteral("MMMM dd, yyyy \u00B7 hh:mm AP"));
}

bool _editable(shell::MainWindow& window) {
    if (!window.editor()->core().read_only()) return true;
    window.prompts().message(&window, {QMessageBox::Information, QStringLiteral("Read-only manuscript"),
                                       QStringLiteral("Open an editable manuscript to manage Editing Copies or Editor Notes.")});
    return false;
}

// Builds the block lookup anew for each call, which suits a single note; commit builds it once and
// shares it across notes. The note may come back marked orphaned.
std::optional<QTextCursor> _cursor(shell::MainWindow& window, Json& note) {
    QTextDocument& document = *window.editor()->core().document();
    return cursor_in(document, shell::blocks_by_id(document), note);
}

// The snapshot and path are captured by value, so the work writes the state as it was at this
// call. The session is captured by reference and must outlive the work.
void checkpoint_now(shell::MainWindow& window) {
    shell::DocumentSession& session = *window.active_session();
    const model::RecordSnapshot frozen = session.snapshot();
    const std::optional<QString> path = session.path();
    busy_work(session, QStringLiteral("Saving recovery copy"), QStringLiteral("Saving a recovery copy\u2026"),
              [&session, frozen, path] { session.checkpoint(frozen.record(), path); });
}

// Replaces the session's record with one the caller has prepared. The blocks must equal those in
// the editor, otherwise it throws before anything is adopted.
void commit(shell::MainWindow& window, model::ProjectRecord project) {
    shell::DocumentSession& session = *window.active_session();
    session.snapshot();
    if (session.editor()->core().project().blocks != project.blocks) throw Error("The manuscript changed. Try the operation again.");
    QTextDocument& document = *session.editor()->core().document();
    const QHash<QString, QTextBlock> blocks = shell::blocks_by_id(document);
    // Adoption comes before the checkpoint because checkpoint_now takes its snapshot from the
    // session. The callback finds each note's place in the open document.
    session.adopt_record(std::move(project), [&](Json& note) { return cursor_in(document, blocks, note); });
    window.on_change();
    checkpoint_now(window);
    window.update_status();
    window.refresh_notes();
}

void update_indicator(shell::MainWindow& window) {
    EditingCopyWindowState& state = editing_copy_state(window);
    // The button is created once and kept in the window's state, so later calls only change its
    // text and visibility.
    if (!state.editing_copy_status) {
        auto* button = new QPushButton(&window);
        button->setFlat(true);
        button->setToolTip(QStringLiteral("Open Editing Copies"));
        QObject::connect(button, &QPushButton::clicked, &window,
                         shell::guarded(QStringLiteral("Editing Copy"), [&window] { show_history(window); }));
        window.statusBar()->addPermanentWidget(button);
        state.editing_copy_status = button;
    }
    QPushButton& button = *state.editing_copy_status;
    std::vector<const Json*> outstanding;
    if (window.active_session()) {
        const Json& copies = json_member(window.project().settings, "editingCopies", null_json());
        if (copies.is_array())
            for (const Json& entry : copies)
                if (entry.is_object() && json_member(entry, "status", null_json()) == editing_copies::AWAITING_NOTES)
                    outstanding.push_back(&entry);
    }
    // With no session or no round awaiting notes the button is hidden. One round shows its number,
    // such as #3, or #? when the sequence is not an integer; two or more show only the count.
    if (outstanding.empty()) {
        button.hide();
        return;
    }
    if (outstanding.size() == 1) {
        const Json& sequence = json_member(*outstanding.front(), "sequence", null_json());
        const QString number = sequence.is_number_integer() ? QString::number(sequence.get<long long>()) : QStringLiteral("?");
        button.setText(QStringLiteral("Editing copy outstanding \u00B7 #") + number);
    } else {
        button.setText(QString::number(outstanding.size()) + QStringLiteral(" editing copies outstanding"));
    }
    button.show();
}

// The result tells whether the id belongs to an editor note, not whether the status changed. False
// means no such note was found and nothing was touched; a read-only manuscript still gives true,
// after the user has been told.
bool editor_status(shell::MainWindow& window, const QString& ident, const QString& status) {
    Json* found = nullptr;
    for (Json& note : window.active_session()->notes_record().notes)
        if (json_text(note, "id") == ident && editing_copies::is_editor_note(note)) found = &note;
    if (!found) return false;
    if (!_editable(window)) return true;
    (*found)["status"] = to_std(status);
    (*found)["modified"] = to_std(now());
    window.on_change();
    // The new status is already in the open record, so a failed recovery save is reported as a
    // warning and the note list is still refreshed.
    try {
        checkpoint_now(window);
    } catch (const std::exception& error) {
        window.prompts().message(&window, {QMessageBox::Warning, QStringLiteral("Editor note recovery could not be saved"),
                                           QStringLiteral("The note remains in this open manuscript. Keep Evrelle open and use "
                                                          "Save or Save As to retain it.\n\n") +
                                               QString::fromUtf8(error.what())});
    }
    window.refresh_notes();
    return true;
}

// Asks only when at least one round still awaits notes; otherwise it agrees without a prompt.
// Cancel is the default button.
bool confirm_fork(shell::MainWindow& window, const model::ProjectRecord& project) {
    const std::vector<editing_copies::EditingCopyRecord> list = editing_copies::rounds(project);
    if (std::none_of(list.begin(), list.end(), [](const Json& entry) { return entry["status"] == editing_copies::AWAITING_NOTES; }))
        return true;
    shell::Message question{QMessageBox::Question, QStringLiteral("An editing copy is still outstanding"),
                            QStringLiteral("This creates a separate manuscript identity. Returned notes must be imported into "
                                           "the original manuscript. Save the original manuscript first to retain its editing "
                                           "history. Continue creating a separate copy?")};
    question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    question.default_button = QMessageBox::Cancel;
    return window.prompts().message(&window, question) == QMessageBox::Yes;
}

bool confirm_editorial_discard(shell::MainWindow& window, const model::ProjectRecord& project, const std::optional<QString>& path) {
    const auto current = editorial_state(project);
    // With no rounds and no editor notes there is nothing to lose, so the saved file is not even
    // loaded.
    if (current.first == Json::array() && current.second.empty()) return true;
    // Starts as an empty state, which stays in place when there is no path or the file cannot be
    // loaded. Any current rounds or notes then differ from it and lead to the question.
    std::pair<Json, Json> saved{Json::array(), Json::array()};
    if (path) {
        try {
            saved = editorial_state(model::load(*path));
        } catch (const std::exception&) {
            // A file that cannot be read holds no editorial state to compare with.
        }
    }
    if (saved == current) return true;
    shell::Message question{QMessageBox::Warning, QStringLiteral("Discard editing history and editor notes?"),
                            QStringLiteral("This will discard unsaved Editing Copies, Editor Notes, or note-review changes, "
                                           "including saved versions needed to recognize returned copies. Choose Cancel, then "
                                           "Save to retain them.")};
    question.buttons = QMessageBox::Discard | QMessageBox::Cancel;
    question.default_button = QMessageBox::Cancel;
    return window.prompts().message(&window, question) == QMessageBox::Discard;
}

// The lambdas capture nothing and take the window on each call, so one registration serves
// whichever window invokes the hook.
void install_editing_copies(Registry& registry) {
    shell::WindowHooks& window = registry.edit<shell::WindowHooks>();
    window.confirm_fork = [](shell::MainWindow& shown, const model::ProjectRecord& project) { return confirm_fork(shown, project); };
    window.confirm_editorial_discard = [](shell::MainWindow& shown, const model::ProjectRecord& project,
                                          const std::optional<QString>& path) {
        return confirm_editorial_discard(shown, project, path);
    };
    window.update_indicator = [](shell::MainWindow& shown) { update_indicator(shown); };
    window.create_copy = [](shell::MainWindow& shown) { create_copy(shown); };
    shell::NotesHooks& notes = registry.edit<shell::NotesHooks>();
    notes.editor_status = [](shell::MainWindow& shown, const QString& id, const QString& status) {
        return editor_status(shown, id, status);
    };
    notes.review_note = [](shell::MainWindow& shown, const Json& note) { review_note(shown, note); };
    notes.import_copy = [](shell::MainWindow& shown) { import_copy(shown); };
    notes.show_history = [](shell::MainWindow& shown) { show_history(shown); };
    editing_copies::install_workflow(registry);
}

}  // namespace evrelle::word

#include "moc_editing_copy_ui.cpp"
