#pragma once

// Editing-copy rounds: each Word copy sent out for comments is one round, recorded in the
// manuscript's settings and bound to a snapshot of the manuscript as it was sent. Every
// operation takes a captured record and returns a new one; none touches an editor or session.

#include "common/json.h"
#include "model/record/project.h"

#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace evrelle::editing_copies {

// One round: {id, sequence, snapshotId, projectId, timestamp, fingerprint, status, importedIds,
// notesImported[, lastImported][, closed]}.
using EditingCopyRecord = Json;

inline constexpr const char* AWAITING_NOTES = "Awaiting Notes";
inline constexpr const char* COMPLETED = "Completed";
inline constexpr const char* CLOSED_WITHOUT_IMPORT = "Closed Without Import";
inline constexpr std::array<const char*, 3> STATUSES = {AWAITING_NOTES, COMPLETED, CLOSED_WITHOUT_IMPORT};

inline constexpr const char* DAMAGED_HISTORY = "The editing-copy history is damaged. Recover an earlier version before proceeding.";
inline constexpr const char* SNAPSHOT_MISSING =
    "The Editing Snapshot is missing. Recover a saved Evrelle manuscript containing this editing copy.";
inline constexpr const char* SNAPSHOT_FAILED = "The Editing Snapshot failed verification. No notes were imported.";

// The validated copy of `settings.editingCopies` (none when absent). Throws Error DAMAGED_HISTORY.
std::vector<EditingCopyRecord> rounds(const model::ProjectRecord& project);

// The fingerprint the revision history gives the same content.
QString fingerprint(const model::ProjectRecord& project);

// What a reader sees of a block: "* * *" for a scene break, else its runs' texts with one U+FFFC
// per image or text box.
QString block_text(const Json& block);
// The length in UTF-16 code units.
qsizetype utf16(const QString& text);
// Every run of white space as one space, none at either end.
QString normalized(const QString& text);

struct CreatedRound {
    model::ProjectRecord project;  // with the round's snapshot and the round
    EditingCopyRecord round;
};

// Makes the next round and writes its Word copy to `filename` last, so that a failure leaves no
// round behind and the destination untouched. Throws Error.
CreatedRound create(const model::ProjectRecord& project, const QString& filename, bool identification = true);

// The verified manuscript of the round's snapshot. Throws Error SNAPSHOT_MISSING or
// SNAPSHOT_FAILED, or the package reader's own.
model::ProjectRecord editing_snapshot(const model::ProjectRecord& project, const EditingCopyRecord& record);

// A new record in which the round `ident` is closed without notes. Throws Error.
model::ProjectRecord close_round(const model::ProjectRecord& project, const QString& ident);

}  // namespace evrelle::editing_copies
