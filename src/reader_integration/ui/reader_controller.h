#pragma once

#include "common/json.h"
#include "common/workers.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/cloud/invite.h"
#include "reader_integration/document/comment_anchor.h"
#include "reader_integration/records.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/bell.h"
#include "shell/reader_controller.h"

#include <QFuture>
#include <QAction>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QToolBar;
class QWidget;

namespace evrelle::author_hub {
struct AuthorProject;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::reader {

class NotificationCache;
struct ReaderScreens;

inline constexpr int READER_STATUS_MS = 5000;

// What the controller asks of the world beyond the journal; each may be empty and then takes the
// program's own (tests give recording or signed-in ones).
struct ReaderControllerOptions {
    // One cloud pass on the worker; `cloud_pass` over the service when empty.
    CloudDelivery::Pass pass;
    // Account clients for invitations, called on the worker; the account factory when empty.
    ClientFactory clients;
    // The signed-in account's id (empty when signed out); the hub catalog's when empty.
    std::function<QString()> current_owner;
    // The account notification cache of the signed-in account; `current_cache` when empty.
    std::function<std::optional<NotificationCache>(const ReaderStore& store)> current_cache;
};

// The one object through which the main window, the author hub and the beta pages reach reader
// delivery and feedback. It owns the journal, the reader service, the delivery scheduler and the
// one worker "reader-snapshot" (cloud passes, pending removals, invitations and the beta pages'
// network jobs, in submission order), and a 1500 ms refresh that drives the sync and keeps the
// bell, the inbox, the notes and an open beta dashboard current. Interface thread only.
class ReaderController : public shell::ReaderController, public shell::CommentActions {
public:
    ReaderController(shell::MainWindow& window, std::unique_ptr<ReaderStore> store,
                     ReaderControllerOptions options = {});
    ~ReaderController() override;

    ReaderController(const ReaderController&) = delete;
    ReaderController& operator=(const ReaderController&) = delete;

    // ---- what it holds ----
    shell::MainWindow& window() const { return window_; }
    const ReaderService& service() const { return service_; }
    const ReaderStore& store() const { return *store_; }
    CloudDelivery& transport() { return delivery_; }
    WorkerPool& worker() { return worker_; }
    QTimer& timer() const { return *timer_; }
    // Null until `install_notifications`.
    NotificationBell* bell() const { return bell_; }
    QAction* bell_action() const { return bell_action_; }
    // Project id → note rows of that manuscript, refilled by every refresh.
    const std::map<QString, Json>& cached_rows() const { return cached_rows_; }
    const ReaderControllerOptions& options() const { return options_; }
    // Kept by the screens that make them: one inbox and one account notifications window per
    // controller, made on first use.
    QPointer<QWidget> notifications_dialog;
    QPointer<QWidget> account_notifications_dialog;

    // ---- the notes panel ----
    Json rows() override;
    long long revision() const override { return revision_; }
    std::optional<QTextCursor> anchor(const Json& row) override;
    bool navigate(const Json& row) override;
    void comment_window(const Json& row) override;
    void close() override;
    shell::CommentActions* comment_actions() override { return this; }
    const shell::ReaderHubOperations* hub_operations() const override { return &operations_; }
    void install_notifications(QToolBar& toolbar) override;

    // Commits an author action on a reader comment and asks for a sync; the action's id. Throws
    // Error (a "reply" whose local reply cannot be found queues nothing).
    QString comment_action(const QString& comment_id, const QString& action, const Json& payload) override;
    // The nine steps of a pass; the timer runs it, so do the inbox, the popups and the self-check.
    void refresh();
    // The journal's comments on manuscripts the signed-in account owns, newest first; none
    // signed out.
    std::vector<Notification> owned_comments() const;
    // The rows of `project_id` read again into the cache (empty when the read fails).
    const Json& reload_rows(const QString& project_id);

    // ---- the screens (present once installed) ----
    void push();
    void deliveries();
    void show_notifications(const QString& selected = {});
    void show_account_notifications(const QString& identity = {});
    // The Add Reader popup, then the contact; a refusal shows "Unable to add reader".
    void add_reader();
    // The account dialog (both entries of the beta dashboard's menu).
    void account();
    void devices() { account(); }

    // ---- beta invitations ----
    // What a beta read tells prospective readers: non-empty texts of its setup, and its cover.
    OrderedJson beta_opportunity_metadata(const author_hub::AuthorProject& project) const;
    // Checks one invitation and hands it to the worker; none when the author did not save.
    // Throws Error with the sentence of the failed check.
    std::optional<QFuture<std::vector<OrderedJson>>> invite_beta_reader(
        const std::shared_ptr<author_hub::AuthorProject>& project, const QString& email, const QString& name = {});
    // The open manuscript of `project` as a whole-text payload, read once on the interface thread;
    // none when the author did not save it. Throws Error.
    std::optional<PushPayload> beta_manuscript_payload(const std::shared_ptr<author_hub::AuthorProject>& project);
    // `invite_and_deliver` on the worker; the caller polls the result. The payload is moved to the
    // worker: copying its pictures' text would cost the interface thread more than capturing it.
    QFuture<std::vector<OrderedJson>> invite_beta_readers(const author_hub::AuthorProject& project,
                                                          const std::vector<InviteEntry>& readers,
                                                          PushPayload payload);

private:
    struct AnchorCache {
        QPointer<QObject> editor;  // the editor whose layout the cache belongs to
        std::map<QString, std::optional<QTextCursor>> cursors;
    };

    // What the passes read of the journal's comments, kept while its feedback token stands.
    struct FeedbackRead {
        bool loaded = false;
        std::optional<qint64> token;
        std::vector<Notification> comments;  // every comment, newest first
        std::vector<QString> documents;      // the document of each comment
        QString owner;
        std::map<QString, bool> owns;  // the ownership the owned list was made for
        // Shared, so a pass that another pass interrupts keeps the list it handed out.
        std::shared_ptr<const std::vector<Notification>> owned;
    };

    QString active_project_id() const;
    QString signed_in_owner() const;
    bool owned_by(const QString& owner, const QString& document) const;
    // The signed-in account's notification cache; none signed out.
    std::optional<NotificationCache> account_cache() const;
    void status(const QString& text, int milliseconds) const;
    void bell_clicked();
    // Step 4 of a pass: ownership is read once per document; the comments only when the journal's
    // feedback changed since the last pass.
    std::shared_ptr<const std::vector<Notification>> owned_in_pass(const std::optional<qint64>& token);
    void refresh_bell(const std::vector<Notification>& owned);
    void refresh_notes_signature(const QString& project_id, const std::optional<qint64>& token);
    void refresh_dashboard(const std::vector<Notification>& owned);
    const ReaderScreens& screens() const;

    shell::MainWindow& window_;
    ReaderControllerOptions options_;
    std::unique_ptr<ReaderStore> store_;
    ReaderService service_;
    CloudDelivery delivery_;
    long long passes_seen_ = 0;
    WorkerPool worker_;
    QTimer* timer_ = nullptr;
    QPointer<NotificationBell> bell_;
    QPointer<QAction> bell_action_;
    shell::ReaderHubOperations operations_;

    std::map<QString, Json> cached_rows_;
    std::optional<Json> last_ids_;
    FeedbackRead feedback_;
    // The project and feedback token the notes signature was last made from.
    std::optional<qint64> notes_token_;
    QString notes_project_;
    std::map<quint64, AnchorCache> anchors_;
    LiveText live_text_;
    long long revision_ = 0;
    std::optional<QFuture<std::vector<QString>>> removal_job_;
    long long removal_generation_ = -1;
    bool closed_ = false;
};

}  // namespace evrelle::reader
