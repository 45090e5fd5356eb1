/*
 * Takes the author from a stored reader comment to the manuscript passage it was made on.
 * bring_manuscript first finds the manuscript among the open sessions, then through the path
 * remembered in the revision history, then by asking for the file. The manifest's project id is
 * the proof of identity and is compared before and after a file is opened. Once that manuscript is
 * active, open_comment reloads its rows, finds the row with the comment's id, navigates to it and
 * marks it read. An exception on the way ends in a warning and false.
 */
#include "reader_integration/ui/open_comment.h"

#include "common/error.h"
#include "common/storage/sqlite.h"
#include "model/record/project.h"
#include "model/storage/history_store.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/notes_view.h"
#include "shell/prompts.h"
#include "shell/split_view.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QFileInfo>
#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::reader {

namespace {

void warn(shell::MainWindow& window, const QString& title, const QString& text) {
    shell::Message message;
    message.icon = QMessageBox::Warning;
    message.title = title;
    message.text = text;
    window.prompts().message(&window, message);
}

QString project_id_of(const model::ProjectRecord& project) { return json_text(project.manifest, "projectId"); }

// The last known file of the manuscript, from the active session's revision history.
std::optional<QString> known_path(shell::MainWindow& window, const QString& document) {
    // With no active session or no history store there is no remembered path, and the caller falls
    // back to asking for the file.
    shell::DocumentSession* session = window.active_session();
    const model::HistoryStore* history = session ? session->history().store() : nullptr;
    if (!history) return std::nullopt;
    return sqlite::guarded([&]() -> std::optional<QString> {
        SQLite::Database database(history->database_path().toStdString(), SQLite::OPEN_READONLY, 10000);
        SQLite::Statement query(database, "SELECT path FROM documents WHERE id = ?");
        // The lookup uses the id in lower case, while the manifest comparisons in bring_manuscript
        // take it unchanged.
        sqlite::bind_text(query, 1, document.toLower());
        // An unknown document and a stored NULL path give the same answer: no path.
        if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
        return sqlite::text(query.getColumn(0));
    });
}

QString book_title(const Json& comment) {
    const QString title = json_text(comment, "document_title").trimmed();
    return title.isEmpty() ? QStringLiteral("Untitled manuscript") : title;
}

// Makes the manuscript of `document` the active one; false when it is refused or not found.
bool bring_manuscript(shell::MainWindow& window, const Json& comment, const QString& document) {
    for (shell::DocumentSession* session : window.sessions()) {
        if (session->closed() || project_id_of(session->project()) != document) continue;
        window.split_view()->activate(session);
        return true;
    }
    std::optional<QString> path = known_path(window, document);
    // A remembered path may be out of date, so a file that was moved or deleted leads to the
    // prompt as well.
    if (!path || !QFileInfo(*path).isFile()) {
        path = window.prompts().open_file_name(&window, QStringLiteral("Locate document for ") + book_title(comment),
                                               QString::fromLatin1(model::OPEN_FILTER));
        if (!path) return false;
    }
    // Loading before opening lets the ids be compared while the session is still untouched; the
    // loaded record is then handed to open_file.
    const model::ProjectRecord loaded = model::load(*path);
    if (project_id_of(loaded) != document) {
        warn(window, QStringLiteral("Different document"),
             QStringLiteral("This file is not the document the reader commented on. Your reader feedback is preserved."));
        return false;
    }
    const std::optional<bool> opened = window.active_session()->open_file(*path, loaded);
    // An empty result and false both count as not opened.
    if (!opened || !*opened) return false;
    // The id is compared again because the opened project can carry another id than the file that
    // was loaded, as when it opens as a separate copy.
    if (project_id_of(window.project()) != document) {
        warn(window, QStringLiteral("Original document needed"),
             QStringLiteral("This file opened as a separate copy. Open the original document to view its reader "
                            "comments."));
        return false;
    }
    return true;
}

}  // namespace

bool open_comment(ReaderController& controller, const Json& comment) {
    shell::MainWindow& window = controller.window();
    try {
        const QString document = json_text(comment, "document_id");
        if (!bring_manuscript(window, comment, document)) return false;
        // rows() below answers from the controller's cache, so the entry is read anew first;
        // otherwise a comment stored since the last read would not be found.
        controller.reload_rows(document);

        window.show_write_workspace();
        shell::NotesPanel& notes = window.notes();
        if (notes.all_notes) notes.all_notes->setChecked(false);
        if (notes.notes_dock) {
            notes.notes_dock->show();
            notes.notes_dock->raise();
        }
        window.refresh_notes();

        const QString id = json_text(comment, "comment_id");
        // A copy is needed here: navigate() runs a refresh that can replace the cached rows while
        // the loop still holds a reference to one of them.
        const Json rows = controller.rows();
        for (const Json& row : rows.is_array() ? rows : Json::array()) {
            if (json_text(row, "id") != id) continue;
            // The result is ignored on purpose of the contract: a comment whose passage is gone is
            // still selected in the notes and counts as shown.
            controller.navigate(row);
            if (notes.notes_list) notes.notes_list->selected = id;
            // The second repaint comes after the selection is set, so the list can show it.
            window.refresh_notes();
            // navigate() marks the comment read just when its passage was found; this covers the
            // other case, and the refresh after it updates the unread count.
            controller.store().mark_read(id);
            controller.refresh();
            return true;
        }
        return false;
    } catch (const std::exception& failure) {
        warn(window, QStringLiteral("Unable to open reader comment"), error_text(failure));
        return false;
    }
}

}  // namespace evrelle::reader
