#include "word/ui/merge_session.h"

#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/merge_commands.h"
#include "editor/paged_editor.h"
#include "editor/text_box_view.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"
#include "model/storage/revision_history.h"
#include "shell/document_session.h"
#include "word/merge_assembly.h"

#include <QTextDocument>
#include <algorithm>

namespace evrelle::word {

std::vector<model::styles::OutlineEntry> sections(const editor::PagedEditor& editor) {
    std::vector<model::styles::OutlineEntry> entries =
        model::styles::outline_entries(*editor.core().document(), editor.core().project().settings);
    std::erase_if(entries, [](const model::styles::OutlineEntry& entry) { return entry.in_table; });
    return entries;
}

bool insert_project(shell::DocumentSession& session, const model::ProjectRecord& incoming, int position) {
    editor::PagedEditor& editor = *session.editor();
    if (session.read_only() || session.closed() || !editor.core().merges().insertable(position)) return false;
    // The insertion is an undo step of its own.
    editor.text_box_view().finish_text_box_edit();
    editor.core().end_typing_undo_group();

    const model::ProjectRecord guarded = protect_before_merge(session.snapshot().record());
    const std::optional<QString> path = session.path();
    future_result(session.io().submit([&recovery = session.recovery(), copy = guarded, path] {
        recovery.checkpoint(copy, path);
    }));

    editor.core().project() = guarded;
    editor.core().merges().insert_project(incoming, position);
    session.on_change();
    // The view goes to the inserted files, where the caret and the status bar's page now are.
    editor.reveal_caret();

    const int files = merged_file_count(incoming);
    model::RevisionHistory& history = session.history();
    if (history.store()) {
        const model::RecordSnapshot version = session.snapshot();
        // Not waited for, and its failure is only the history's own.
        history.pool().submit([store = history.store(), version, name = import_name(files)] {
            try {
                store->append(version.record(), name, {}, true);
            } catch (...) {
            }
        });
    }
    session.save_status().setText(import_name(files) + QStringLiteral(" completed · Undo reverses this import"));
    return true;
}

}  // namespace evrelle::word
