#pragma once
// What the reader feedback screens ask of the window's reader controller: the journal's service,
// the delivery scheduler, the reader worker, a client of the signed-in account, and the few hub
// operations they lead to. Tests give a host of their own.

#include "common/json.h"

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace evrelle {
class WorkerPool;
}

namespace evrelle::reader {

class BetaClient;
class CloudDelivery;
class ReaderService;

class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    virtual const ReaderService& service() const = 0;
    virtual CloudDelivery& transport() = 0;
    virtual WorkerPool& worker() = 0;
    // A new client of the stored login; safe to call on a worker.
    virtual std::unique_ptr<BetaClient> client() const = 0;
    // The controller's refresh pass.
    virtual void refresh() = 0;
    // Reloads the author hub and shows its My Books page.
    virtual void show_publication_status() = 0;
    // Opens the hub project's beta management; false when the hub holds no such project.
    virtual bool manage_beta(const QString& project_id) = 0;

    // The signed-in account; none when signed out.
    virtual std::optional<QString> current_owner() = 0;
    // Whether `owner` owns the document in the "beta-manuscripts" catalog.
    virtual bool owns(const QString& owner, const QString& document_id) = 0;
    // The hub's projects, each {project_id, title, extra, cover_path}.
    virtual Json hub_projects() = 0;
    // Queues an author action ("resolve", "reopen", …) on a reader comment; gives its id.
    virtual QString comment_action(const QString& comment_id, const QString& action) = 0;
    // Shows the comment in its manuscript; false when it is not shown.
    virtual bool open_comment(const Json& comment) = 0;
    // The hub top bar's notification list.
    virtual void refresh_notifications() = 0;
    // Writes the author's review of a comment ("resolved" or "open", with the reader reply it
    // answers) into every editable open manuscript of the document.
    virtual void record_review(const QString& document_id, const QString& comment_id, const QString& status,
                               const Json& reviewed_reply) = 0;
};

}  // namespace evrelle::reader
