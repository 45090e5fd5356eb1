/*
 * Runs cloud syncs in the background on request and reports how the deliveries stand. A request
 * only sets flags; a poll hands the pass to the worker and a later poll collects it, so nothing
 * moves unless the owner keeps polling. Requests made while a pass runs collapse into one
 * follow-up pass.
 */
#include "reader_integration/cloud/cloud_delivery.h"

#include "common/error.h"
#include "common/workers.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"

#include <exception>

namespace evrelle::reader {

void cloud_pass(const ReaderService& service, const ClientFactory& clients) {
    // One client for the whole pass, so both halves see one sign-in.
    const std::unique_ptr<BetaClient> client = clients ? clients() : account_beta_client();
    // Checked before the profile is fetched, since that already takes a request and would fail
    // when signed out.
    if (!client || !client->refresh_token()) return;
    const Json profile = client->profile();
    const Json& account = json_member(profile, "account", null_json());
    const QString account_id = json_text(account, "accountId");

    // Held as an exception_ptr so that the error keeps its own type when rethrown. If both halves
    // fail, the second error is dropped.
    std::exception_ptr first;
    try {
        CloudBetaTransport(service, *client, account_id).sync(false);
    } catch (const std::exception&) {
        first = std::current_exception();
    }
    try {
        NotificationSync(service, *client, account).sync();
    } catch (const std::exception&) {
        if (!first) first = std::current_exception();
    }
    if (first) std::rethrow_exception(first);
}

// The default pass captures the service by reference, so the service must outlive this object and
// a pass still running.
CloudDelivery::CloudDelivery(const ReaderService& service, Pass pass)
    : service_(service), store_(service.store()), pass_(std::move(pass)) {
    if (!pass_) pass_ = [&service] { cloud_pass(service); };
}

void CloudDelivery::start() {
    enabled_ = true;
    requested_ = true;
    ++sync_generation_;
}

// Withdraws a request not yet submitted; a pass already running goes on, and poll still collects
// it.
void CloudDelivery::stop() {
    enabled_ = false;
    requested_ = false;
}

// The future is cleared and counted before its result is read, because that may throw; otherwise
// each later poll would raise the same failure. A request waiting at that moment survives and is
// submitted by the next poll.
void CloudDelivery::poll(WorkerPool& worker) {
    if (future_) {
        if (!future_->isFinished()) return;
        const QFuture<void> finished = *future_;
        future_.reset();
        ++passes_ended_;
        // A failure leaves here, before anything new is submitted.
        future_result(finished);
    }
    if (!enabled_ || !requested_) return;
    // Cleared before the pass starts, so a start() during the pass sets it anew and leads to
    // another one.
    requested_ = false;
    future_ = worker.submit(pass_);
}

void CloudDelivery::send_snapshot(const QString&) { start(); }

void CloudDelivery::send_comment_action(const QString& action_id) {
    service_.retry_comment_action(action_id);
    start();
}

std::vector<OrderedJson> CloudDelivery::delivery_status() const {
    return store_.read([](SQLite::Database& database) {
        std::vector<OrderedJson> rows;
        SQLite::Statement query(database, "SELECT s.id, s.reader, s.document, s.payload, d.state, d.error "
                                          "FROM snapshots s JOIN deliveries d ON d.snapshot = s.id ORDER BY s.seq DESC");
        while (query.executeStep()) {
            OrderedJson row = OrderedJson::object();
            // These names follow the column order of the SELECT; change both together.
            const char* keys[] = {"id", "reader", "document", "payload", "state", "error"};
            for (int column = 0; column < 6; ++column) row[keys[column]] = query.getColumn(column).getString();
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

}  // namespace evrelle::reader
