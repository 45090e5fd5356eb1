#pragma once
// What the beta pages read of a journal snapshot: a few fields of a payload that may hold a whole
// manuscript. Snapshots never change, so each field is read from the journal once per snapshot
// and kept for the life of the process.
#include "common/json.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <vector>

namespace evrelle::beta {

struct SnapshotHead {
    QString title;          // `document_title`; empty when absent
    QString project_id;     // `project_id`; empty when absent or not a text
    OrderedJson source_version;  // null when absent
};

struct ChapterMarker {
    double offset = 0;
    QString title;
};

// `journal` names the journal the ids belong to (its path). Read on `database`, which the
// caller's transaction holds.
SnapshotHead snapshot_head(SQLite::Database& database, const QString& journal, const QString& snapshot);
// The snapshot's chapter markers sorted by offset (markers without a numeric offset left out).
std::vector<ChapterMarker> snapshot_markers(SQLite::Database& database, const QString& journal, const QString& snapshot);

}  // namespace evrelle::beta
