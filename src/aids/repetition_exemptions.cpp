/*
 * Reads and changes the repeated-word exemptions kept in a project record, whichever way the
 * caller reaches it: by window, pane or bare record. Changes run from allow_pair through
 * commit_exemptions to update_project, which throws on refusal; commit_exemptions turns that into
 * a message when there is a window.
 */
#include "aids/repetition_exemptions.h"

#include "aids/engine/repeated_words.h"
#include "common/error.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <algorithm>

namespace evrelle::aids {

namespace {

model::ProjectRecord* session_project(shell::DocumentSession* session) {
    return session && session->editor() ? &session->editor()->core().project() : nullptr;
}

}  // namespace

// project is computed from session, so the class must declare session before it: members are
// initialised in declaration order.
ExemptionOwner::ExemptionOwner(shell::MainWindow& main)
    : window(&main), session(main.active_session()), project(session_project(session)) {}
ExemptionOwner::ExemptionOwner(shell::DocumentSession& pane)
    : window(&pane.window()), session(&pane), project(session_project(session)) {}
ExemptionOwner::ExemptionOwner(model::ProjectRecord& record) : project(&record) {}

model::ProjectRecord* project_for(const ExemptionOwner& owner) { return owner.project; }

// The read-only test comes before anything is changed. Without a project nothing is stored, yet
// commit_exemptions still reports true.
void update_project(const ExemptionOwner& owner, const QStringList& values) {
    if (owner.session && owner.session->read_only()) throw Error("This manuscript is read-only.");
    if (!owner.project) return;
    repeated_words::set_exemptions(*owner.project, values);
    if (!owner.session) return;
    // The session is told of the change and saved only after the record holds the new values.
    owner.session->on_change();
    owner.session->autosave();
}

QStringList sorted_exemptions(const ExemptionOwner& owner) {
    QStringList values;
    if (const model::ProjectRecord* project = project_for(owner))
        for (const QString& pair : repeated_words::exemptions(*project)) values << pair;
    std::sort(values.begin(), values.end(), code_point_less);
    return values;
}

bool commit_exemptions(const ExemptionOwner& owner, QWidget* parent, const QStringList& values) {
    try {
        update_project(owner, values);
        return true;
    } catch (const Error& error) {
        // With no window to show a message in, the error goes on to the caller.
        if (!owner.window) throw;
        shell::Message box;
        box.icon = QMessageBox::Information;
        box.title = QStringLiteral("Repeated-word exemptions");
        box.text = error.message();
        owner.window->prompts().message(parent ? parent : owner.window, box);
        return false;
    }
}

bool allow_pair(const ExemptionOwner& owner, QWidget* parent, const QString& pair) {
    // Reread at the moment of the change, so a set changed elsewhere meanwhile is kept.
    return commit_exemptions(owner, parent, sorted_exemptions(owner) << pair);
}

}  // namespace evrelle::aids
