#pragma once

#include "common/registry.h"
#include "model/mapping/record_snapshot.h"
#include "model/record/project.h"

#include <QString>
#include <optional>

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}

namespace evrelle::model {
class HistoryStore;
}

// Restoring an earlier version of the open manuscript from the revision history, verified step
// by step so that the current writing is never lost.
namespace evrelle::aids {

inline constexpr const char* SAFETY_VERSION_NAME = "Before restoring an earlier version";

// The record to install: the historical manuscript as the next revision of the current one, with
// the current snapshots, editing-copy rounds and imported editor notes. Throws Error.
model::ProjectRecord restored_project(const model::ProjectRecord& current, const model::ProjectRecord& historical,
                                      const Registry& registry = Registry::empty());

// One restore in three steps, so that the reading and writing of a whole book never hold the
// window: made on the interface thread, prepared on the session's storage worker, finished on the
// interface thread once prepared. Until `finish` installs, the editor, its document and the
// session stay as they were.
class HistoryRestore {
public:
    // Refuses a read-only pane and a manuscript without history, and freezes the writing open
    // now. Throws Error.
    HistoryRestore(shell::MainWindow& window, const QString& version);

    // On the storage worker: reads the version (a missing or damaged one stops here, before
    // anything is written), checkpoints the frozen writing, keeps it as a named safety version
    // and reads that back, then makes the record to install. Throws Error.
    void prepare();
    // On the interface thread, after `prepare`: installs the version as unsaved writing of the
    // manuscript. Refuses, leaving everything as it is, when the manuscript was edited, replaced
    // or made read-only since it was frozen. Returns the safety version's id. Throws Error.
    QString finish();

    shell::DocumentSession& session() const { return *session_; }

private:
    shell::MainWindow& window_;
    shell::DocumentSession* session_;
    model::HistoryStore* store_;
    QString version_;
    model::RecordSnapshot frozen_;
    long long generation_;
    std::optional<QString> path_;
    // Made by `prepare`.
    std::optional<model::ProjectRecord> restored_;
    QString safety_;
};

// The three steps at once, waiting for the storage worker. Returns the safety version's id.
// Throws Error.
QString safe_restore(shell::MainWindow& window, const QString& version);

}  // namespace evrelle::aids
