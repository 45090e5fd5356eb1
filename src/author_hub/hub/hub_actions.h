#pragma once
// The window's operations behind the hub's cards, buttons and top bar. Interface thread only.

#include "author_hub/loader.h"
#include "author_hub/records.h"
#include "common/json.h"

#include <QString>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::author_hub {

// The window's Publish drafts folder (the signed-in account's), as Publish names it once installed.
// Throws FileError when it cannot be made.
QString publish_drafts_folder(shell::MainWindow& window);
// Opens a card's manuscript in the active pane (showing Rudiz first with `reveal`) and answers
// whether the window's file is now the card's. A card without a path, or whose path is already
// open, opens nothing: the answer is whether the active manuscript is the card's project.
bool author_hub_open_in_write(shell::MainWindow& window, const ProjectPtr& project, bool reveal = true);
// Opens the card's manuscript and answers whether its project is now the active one (opening may
// be refused, or the file may hold another project).
bool opened_as_card(shell::MainWindow& window, const ProjectPtr& project);
void author_hub_new_book(shell::MainWindow& window);
void author_hub_locate_manuscript(shell::MainWindow& window, const ProjectPtr& project);
void author_hub_publish_project(shell::MainWindow& window, const ProjectPtr& project);
// Format for a card (or, without one, the open manuscript), through the Format workspace.
void author_hub_open_formatter(shell::MainWindow& window, const ProjectPtr& project);
void author_hub_manage_publication(shell::MainWindow& window, const ProjectPtr& project);
void author_hub_view_as_reader(shell::MainWindow& window, const ProjectPtr& project);
// After the question, withdraws the cloud publication on the library worker; the job checks the
// signed-in account first. Failures show as the service's or the file system's own sentence.
void author_hub_unpublish(shell::MainWindow& window, const ProjectPtr& project, const ClientFactory& client_factory = {});
// After the question, deletes a local Publish draft's JSON and cover from the folder the hub
// listed it from; the manuscript and the catalogs stay.
void author_hub_delete_draft(shell::MainWindow& window, const ProjectPtr& project);
// Author access and the full reader controller.
bool author_hub_beta_access_ready(const shell::MainWindow& window);
// The same, telling the author why when only the reader journal is missing.
bool author_hub_beta_access_explained(shell::MainWindow& window);
// The open manuscript's beta: its dashboard when one runs, else its setup page.
void author_hub_create_beta(shell::MainWindow& window);
void author_hub_start_beta(shell::MainWindow& window, const ProjectPtr& project);
void author_hub_manage_beta(shell::MainWindow& window, const ProjectPtr& project);
// Opens the book in Rudiz to review the beta's reader feedback, remembering where the beta page
// stood; false when the book does not open as the beta's project.
bool author_hub_review_beta(shell::MainWindow& window, const ProjectPtr& book, const ProjectPtr& beta, int scroll = 0);
// Back from a beta review to the beta's dashboard in Author; nothing without a review.
void return_to_beta_review(shell::MainWindow& window);
Json author_notifications(shell::MainWindow& window);
void author_mark_notification_read(shell::MainWindow& window, const QString& id);
// Asks the reader journal's transport for a cloud pass (nothing without a journal).
void author_sync_notifications(shell::MainWindow& window);
void author_open_notification(shell::MainWindow& window, const Json& notification);
// Forgets the stored login, empties the hub's account and applies the signed-out state.
void author_sign_out(shell::MainWindow& window, const ClientFactory& client_factory = {});

// Opens the record's manuscript at a chapter block for the Insights page and docks that chapter's
// figures beside it; refusals go to the status bar.
void author_hub_open_insights_location(shell::MainWindow& window, const ProjectPtr& record, const QString& edition_id,
                                       const QString& chapter_id);
// Closes the chapter figures' panel.
void clear_insights_context(shell::MainWindow& window);

}  // namespace evrelle::author_hub
