#pragma once

// Named versions of a manuscript kept inside its own package: each snapshot is the complete
// package of the manuscript at that time, stored as one `extra` entry, and an index entry lists
// them oldest first. They reach the file with the next save and are left out of the revision
// history and of forked copies. The operations are pure: they return new records and change
// neither their argument nor the manuscript's file.

#include "common/json.h"
#include "common/registry.h"
#include "model/record/project.h"

#include <QString>
#include <optional>
#include <string>

namespace evrelle::model::snapshots {

// The canonical JSON list of snapshot records; an absent entry means no snapshots.
inline const std::string INDEX_ENTRY = std::string(SNAPSHOT_PREFIX) + "index.json";
// The package entry of a snapshot.
inline std::string package_entry(const QString& id) { return std::string(SNAPSHOT_PREFIX) + to_std(id) + ".quirn"; }

// After a snapshot is added the record's components may not exceed this many bytes (240 MiB),
// well inside what the package reader accepts.
inline constexpr long long SIZE_LIMIT = 251658240;
inline constexpr const char* UNTITLED = "Untitled snapshot";
// The purpose of an editing copy's snapshot, which keeps no editing-copy rounds.
inline constexpr const char* EDITING_COPY = "editing_copy";

// The snapshot records of the index, oldest first: {id, timestamp, name, description,
// revisionId[, purpose]}. Throws Error when the index is damaged.
Json listing(const ProjectRecord& project);

// A new record equal to `project` plus one snapshot of it. The snapshot is made and verified like
// a saved package, in memory. Throws Error (the package's own, the size limit's, or a damaged
// index's). The second form takes the record over instead of copying it.
ProjectRecord create(const ProjectRecord& project, const QString& name = {}, const QString& description = {},
                     const std::optional<QString>& purpose = std::nullopt);
ProjectRecord create(ProjectRecord&& project, const QString& name = {}, const QString& description = {},
                     const std::optional<QString>& purpose = std::nullopt);

// The manuscript of a snapshot's payload, read and verified like a package file (through a
// private temporary folder that is always removed). Throws the load's Error.
ProjectRecord load_payload(const QByteArray& package);

// A new record holding the snapshot's manuscript as the next revision of `project`, with every
// snapshot of `project`, its editing-copy rounds and its imported editor notes (re-anchored
// through the registry's workflow hooks). Throws Error "Snapshot not found", "Snapshot belongs
// to a different project", a load failure of the snapshot, or the re-anchoring's failure.
ProjectRecord restore(const ProjectRecord& project, const QString& ident, const Registry& registry = Registry::empty());

}  // namespace evrelle::model::snapshots

namespace evrelle::model {

// An earlier state of `current` (a snapshot, a history version) made its next revision: it
// takes the snapshot entries of `current`, which earlier states never carry, and, when `current`
// has editing-copy rounds, those rounds and its imported editor notes re-anchored through the
// registry's workflow hooks; it gets a new revision id with `current`'s as its parent. Throws the
// re-anchoring's failure.
ProjectRecord as_next_revision(const ProjectRecord& current, ProjectRecord earlier,
                               const Registry& registry = Registry::empty());

}  // namespace evrelle::model
