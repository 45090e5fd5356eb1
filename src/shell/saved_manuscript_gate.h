#pragma once

#include "model/record/project.h"

#include <QString>
#include <optional>

namespace evrelle::shell {

class MainWindow;

// Whether a manuscript is saved as an available native package that is still its own.
struct SavedCheck {
    bool passes = false;
    // Why the file at the path cannot stand for the open manuscript; empty when it can, or when
    // there simply is no such file.
    QString identity_problem;
};

// The saved-native test of `project` against the file at `path`: a ".pmq" name (any case) of a
// regular file that loads in full and carries the same `projectId` (two absent ones are equal)
// and, where both sides have one, the same `book_id` and `edition_id`. A package the loader
// rejects is an identity problem; errors other than the loader's own propagate.
SavedCheck check_saved_manuscript(const model::ProjectRecord& project, const std::optional<QString>& path);

// Why a save is needed before `workflow` goes on: the identity problem, else the not-saved
// sentence naming the workflow in lower case.
QString save_first_explanation(const SavedCheck& check, const QString& workflow);

// Before a workflow ("Publishing", "Beta Reading") enrols or distributes the active manuscript:
// true when it is saved as an available native package of its own, else after explaining why and
// saving it through the session (Save As when a separate copy or a native file is needed). False
// when the workflow must stop; every refusal has been reported once. Writes nothing itself.
bool require_saved_manuscript(MainWindow& window, const QString& workflow);

}  // namespace evrelle::shell
