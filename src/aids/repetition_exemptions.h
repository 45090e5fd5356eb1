#pragma once
// Committing an author's change to the allowed repeated-word pairs of the open manuscript, and
// the one place where a refusal from the author's own act is shown instead of escaping.
#include "model/record/project.h"

#include <QStringList>

class QWidget;

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}  // namespace evrelle::shell

namespace evrelle::aids {

// Who an exemption change applies to: the window's active pane, a pane, or a plain project.
struct ExemptionOwner {
    ExemptionOwner(shell::MainWindow& window);
    ExemptionOwner(shell::DocumentSession& session);
    ExemptionOwner(model::ProjectRecord& project);

    shell::MainWindow* window = nullptr;      // where refusals are shown; null for a plain project
    shell::DocumentSession* session = nullptr;
    model::ProjectRecord* project = nullptr;  // null for a window without a pane
};

// The project an exemption change applies to; null when there is none.
model::ProjectRecord* project_for(const ExemptionOwner& owner);

// Stores the whole new set of pairs; then, for a pane, marks the manuscript changed and starts an
// autosave. Throws Error ("This manuscript is read-only.", or the pair's sentence); nothing is
// stored then.
void update_project(const ExemptionOwner& owner, const QStringList& values);

// Allows `pair` for the owner where the author acted (a note card, a workspace button): a refusal
// is shown in the information box "Repeated-word exemptions" through the window's prompts instead
// of reaching the handler for unexpected errors. True when the pair was stored.
// Without a window the refusal propagates.
bool allow_pair(const ExemptionOwner& owner, QWidget* parent, const QString& pair);

// Commits the whole set as `update_project` does; a refusal is shown as `allow_pair` shows it.
bool commit_exemptions(const ExemptionOwner& owner, QWidget* parent, const QStringList& values);

// The pairs stored for the owner, sorted by code point.
QStringList sorted_exemptions(const ExemptionOwner& owner);

}  // namespace evrelle::aids
