#include "shell/document_session.h"

#include "editor/paged_editor.h"
#include "model/mapping/capture_tracker.h"

namespace evrelle::shell {

void DocumentSession::install_earlier_state(model::ProjectRecord project) {
    // The file on disk is still the one last saved: its marker is known without reading a whole
    // book again here.
    const std::optional<QString> file = path_;
    install(std::move(project), file, true, saved_revision_);
    on_change();
    // Its recovery copy is written on the storage worker, as an edit's is: a whole book written
    // here would hold the window.
    autosave_when_read();
}

void DocumentSession::autosave_when_read() {
    // Its capture would otherwise read the rest of the book at once.
    if (capture_->priming())
        autosave_after_priming_ = true;
    else
        autosave();
}

void DocumentSession::adopt_record(model::ProjectRecord project,
                                   const std::function<std::optional<QTextCursor>(Json& note)>& cursor) {
    // The page layout reads the editor's record, so it follows the assignment; the capture tracker
    // keeps its blocks, which are these.
    model::ProjectRecord& record = notes_record();
    record = std::move(project);
    if (!record.notes.is_array()) return;
    for (Json& note : record.notes) {
        const QString id = json_text(note, "id");
        if (id.isEmpty() || note_cursors_.count(id)) continue;
        if (std::optional<QTextCursor> live = cursor(note)) note_cursors_[id] = *live;
    }
}

}  // namespace evrelle::shell
