#pragma once

#include "model/record/project.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::model {

// One slot offered for recovery at start-up. A readable slot has its record and the manual path
// (empty when the manuscript was never saved); an unreadable one has no record, the slot file's
// path in `manual_path` and the failure's text in `error`.
struct RecoveryCandidate {
    std::optional<ProjectRecord> project;
    QString manual_path;
    std::optional<QString> error;
};

// Crash-recovery slots: one SQLite file per manuscript in the recovery folder, holding the
// package components of the last checkpointed revision. Checkpoints rewrite only the components
// whose digest changed; a save or a discard marks the slot resolved. Every operation opens and
// closes its own connection, so no file stays held between operations.
class RecoveryStore {
public:
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    // Creates the folder (and missing parents). Throws Error when it cannot.
    explicit RecoveryStore(const QString& folder);

    const QString& folder() const { return folder_; }

    // The slot file of a manuscript, named by its id in lower-case hyphenated form so that two
    // spellings of one id share a slot. Throws Error when the id is not a UUID.
    QString path(const QString& project_id) const;

    // Stores the record's components (the record is not validated here) with the manual path
    // (none: empty text) and marks the slot unresolved. One durable transaction: on failure the
    // slot keeps its previous checkpoint. Throws Error.
    void checkpoint(const ProjectRecord& project, const std::optional<QString>& manual_path = std::nullopt);

    // Marks the slot resolved; does nothing (and creates nothing) when there is no slot.
    void clear(const QString& project_id);

    // The slot's validated record when the slot exists and is unresolved, else nullopt.
    // Throws Error when the slot cannot be read or belongs to another manuscript.
    std::optional<ProjectRecord> unresolved(const QString& project_id) const;

    // The unresolved slots whose manuscript was not saved later, in file-name order. Slots that
    // a later save superseded are marked resolved on the way. Never throws for a bad slot.
    std::vector<RecoveryCandidate> candidates();

private:
    struct Digests;
    QString folder_;
    // The digests of the last checkpoint's large components, held with their bytes: a component
    // that still shares those bytes (a picture, a snapshot) is not hashed again.
    std::shared_ptr<Digests> digests_;
};

}  // namespace evrelle::model
