#pragma once

// A returned copy's comments become editor notes of the open manuscript: each is placed from the
// returned text onto the round's snapshot, then onto the manuscript as it is now, or kept unplaced
// with its passage and context. The manuscript's text never changes.

#include "common/json.h"
#include "common/registry.h"
#include "model/record/project.h"
#include "word/copies/returned_copy.h"
#include "word/copies/verification.h"

namespace evrelle::editing_copies {

inline constexpr const char* EDITOR_IMPORT = "editor_import";
inline constexpr const char* EDITOR_NOTE = "editor_note";
inline constexpr qsizetype CONTEXT_LENGTH = 160;

inline constexpr const char* MANUSCRIPT_CHANGED = "The manuscript changed during review. Select the returned document again.";
inline constexpr const char* ROUND_GONE = "This Editing Copy is no longer available.";

struct ImportCounts {
    int placed = 0;
    int unplaced = 0;
    int duplicates = 0;
};

struct ImportedNotes {
    model::ProjectRecord project;
    ImportCounts counts;
};

// A new record with the returned comments appended as editor notes and the round brought up to
// date. `project` is the manuscript now. Throws Error.
ImportedNotes import_notes(const model::ProjectRecord& project, const PreparedImport& prepared);

// Places every editor note again on the record's blocks, from the span it had in its round's
// snapshot; a note that cannot be placed becomes unplaced. Throws Error only for a damaged round list.
void reanchor_retained_notes(model::ProjectRecord& project);

// The SHA-256 of a returned comment's canonical record, as the import ledger keeps it.
QString comment_fingerprint(const ReturnedComment& comment);

// Whether the ledger already holds this comment: its id together with its fingerprint. Word
// numbers comments per file, so the same id from another file of the round is another comment.
bool previously_imported(const Json& ledger, const QString& id, const QString& fingerprint);

// Installs `reanchor_retained_notes` as the record's re-anchoring routine for every restore.
void install_workflow(Registry& registry);

// Whether a note is one imported from an editing copy.
bool is_editor_note(const Json& note);

}  // namespace evrelle::editing_copies
