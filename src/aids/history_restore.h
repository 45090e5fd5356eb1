#pragma once

#include "common/registry.h"
#include "model/record/project.h"

#include <QString>

namespace evrelle::shell {
class MainWindow;
}

// Restoring an earlier version of the open manuscript from the revision history, verified step
// by step so that the current writing is never lost.
namespace evrelle::aids {

inline constexpr const char* SAFETY_VERSION_NAME = "Before restoring an earlier version";

// The record to install: the historical manuscript as the next revision of the current one, with
// the current snapshots, editing-copy rounds and imported editor notes. Throws Error.
model::ProjectRecord restored_project(const model::ProjectRecord& current, const model::ProjectRecord& historical,
                                      const Registry& registry = Registry::empty());

// Stores the current writing as a named safety version and reads it back, then installs the
// version as unsaved writing of the active manuscript. Runs on the UI thread and blocks until
// done. Returns the safety version's id. Throws Error; until the install, the editor, its
// document and the session stay as they were.
QString safe_restore(shell::MainWindow& window, const QString& version);

}  // namespace evrelle::aids
