#pragma once
// What the window's project actions ask of the beta reading pages, installed in the program's
// registry by the beta subsystem; until it does, each is empty and the action that needs it does
// nothing.

#include "author_hub/records.h"

#include <QString>
#include <functional>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::author_hub {

struct BetaHubHooks {
    // The beta dashboard of a beta record, as a hub page.
    std::function<void(shell::MainWindow& window, const ProjectPtr& beta)> show_beta;
    // The beta dashboard of the open manuscript's beta project, found by its project id.
    std::function<void(shell::MainWindow& window, const QString& project_id)> show_beta_of;
    // The beta setup page for a project id, as a hub page: setup mode for a beta read not yet
    // running, settings mode (`settings`) for a running one.
    std::function<void(shell::MainWindow& window, const QString& project_id, bool settings)> show_beta_setup;
    // Puts the vertical scroll bar of the hub's beta page at `position`.
    std::function<void(shell::MainWindow& window, int position)> scroll_beta_page;
    // Drops the window's beta setup drafts (they belong to the signed-in account).
    std::function<void(shell::MainWindow& window)> clear_setup_drafts;
    // The "Delete Beta Read" dialog of one beta read (its document id and the title it names);
    // returns when the dialog closes.
    std::function<void(shell::MainWindow& window, const QString& document, const QString& title)>
        show_beta_removal;
    // Records the open manuscript as a beta manuscript, as the Beta Reading page does after a
    // beta read of it was saved.
    std::function<void(shell::MainWindow& window)> remember_manuscript;
};

}  // namespace evrelle::author_hub
