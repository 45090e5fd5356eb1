/*
 * ScreenTest is at once the test fixture and the ScreenHost a screen calls back into, so a test
 * sets plain members to choose the host's answers and reads counters and lists to see what was
 * asked of it. SetUp stacks the parts in the order they depend on each other: journal store,
 * service, then scheduler. Clients are built on demand from the shared login and the answer
 * callback as it stands at that moment.
 */
#pragma once
// A reader journal, its service and scheduler, a scripted account client and a recording host for
// the feedback screens; modal popups are answered by a callback queued before they open.

#include "common/error.h"
#include "common/json.h"
#include "common/workers.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/ui/screen_host.h"
#include "support/answer_dialog.h"
#include "support/reader/journal_fixture.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace evrelle::reader::testing {

inline const char* const ACCOUNT = "author-1";

// The stored login: whose, and whether there is one.
struct SignIn {
    bool signed_in = true;
    QString account = QString::fromLatin1(ACCOUNT);
};

// An account client that answers requests from a callback (none: offline).
class ScriptedClient : public BetaClient {
public:
    // The login is shared but the callback is copied: a later change to the login shows in clients
    // already made, while a new answer callback reaches only clients made after it.
    explicit ScriptedClient(std::shared_ptr<SignIn> login, std::function<Json(const QString&)> answer = {})
        : login_(std::move(login)), answer_(std::move(answer)) {}
    QString endpoint() const override { return QStringLiteral("https://cloud.test"); }
    QString bearer_token() override { return QStringLiteral("bearer"); }
    Json request(const QString& url, const std::optional<OrderedJson>&, const QString&, qint64) override {
        if (!answer_) throw Error("offline");
        return answer_(url.mid(endpoint().size()));
    }
    Json send_invitation(const OrderedJson&, const QString&) override { throw Error("offline"); }
    // Signing out shows here alone. The bearer token, stored login and cached profile are answered
    // whether or not signed_in is set.
    std::optional<QString> refresh_token() const override {
        return login_->signed_in ? std::optional(QStringLiteral("refresh")) : std::nullopt;
    }
    std::optional<BetaClient::Login> stored_login() override { return BetaClient::Login{1, true}; }
    Json profile() override { return *cached_profile(); }
    std::optional<Json> cached_profile() override {
        return Json{{"account", {{"accountId", login_->account.toStdString()}, {"emailVerified", true}}}};
    }

private:
    std::shared_ptr<SignIn> login_;
    std::function<Json(const QString&)> answer_;
};

class ScreenTest : public JournalTest, public ScreenHost {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        service_ = std::make_unique<ReaderService>(*store);
        delivery_ = std::make_unique<CloudDelivery>(*service_, [this] { ++passes; });
    }
    // Stops the worker while the service and the other members its jobs may use still exist.
    void TearDown() override { worker_.shutdown(); }

    const ReaderService& service() const override { return *service_; }
    CloudDelivery& transport() override { return *delivery_; }
    WorkerPool& worker() override { return worker_; }
    std::unique_ptr<BetaClient> client() const override { return std::make_unique<ScriptedClient>(login, answer); }
    void refresh() override { ++refreshes; }
    void show_publication_status() override { ++publication_views; }
    bool manage_beta(const QString& project_id) override {
        // The id is recorded whatever the answer, which is false until a test adds the project to
        // library.
        managed << project_id;
        return library.contains(project_id);
    }
    std::optional<QString> current_owner() override {
        return login->signed_in ? std::optional(login->account) : std::nullopt;
    }
    // Documents count as owned unless a test lists them in foreign.
    bool owns(const QString&, const QString& document_id) override { return !foreign.contains(document_id); }
    Json hub_projects() override { return projects; }
    QString comment_action(const QString& comment_id, const QString& action) override {
        // Recorded before the failure hook runs, so an attempt that throws is still listed, for
        // example as "resolve:c-1".
        actions << action + u':' + comment_id;
        if (action_failure) action_failure();
        return comment_id;
    }
    bool open_comment(const Json& comment) override {
        opened << json_text(comment, "comment_id");
        return open_succeeds;
    }
    void refresh_notifications() override { ++top_bar_refreshes; }
    void record_review(const QString& document_id, const QString& comment_id, const QString& status,
                       const Json& reviewed_reply) override {
        reviews.push_back(Json{{"document", document_id.toStdString()}, {"comment", comment_id.toStdString()},
                               {"status", status.toStdString()}, {"reply", reviewed_reply}});
    }

    // Runs `step`, which opens a modal dialog, and `answer` on that dialog once it shows, then
    // closes it if still open.
    static void on_next_dialog(const std::function<void()>& step, const std::function<void(QDialog&)>& answer) {
        evrelle::testing::answer_dialog<QDialog>(step, [&answer](QDialog& dialog) {
            answer(dialog);
            // The answer may have closed the dialog itself. If not, it has to be rejected here, or
            // the modal step would not return.
            if (dialog.isVisible()) dialog.reject();
        });
    }

    std::shared_ptr<SignIn> login = std::make_shared<SignIn>();
    std::function<Json(const QString&)> answer;
    // Declared before delivery_, so the scheduler built on this service is destroyed first.
    std::unique_ptr<ReaderService> service_;
    std::unique_ptr<CloudDelivery> delivery_;
    WorkerPool worker_{QStringLiteral("reader-snapshot")};
    int passes = 0;
    int refreshes = 0;
    int publication_views = 0;
    QStringList managed;
    QStringList library;
    QStringList foreign;
    Json projects = Json::array();
    QStringList actions;
    std::function<void()> action_failure;
    QStringList opened;
    bool open_succeeds = true;
    int top_bar_refreshes = 0;
    std::vector<Json> reviews;
};

}  // namespace evrelle::reader::testing
