#pragma once

#include "common/json.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle {
class WorkerPool;
}

namespace evrelle::reader {

class BetaClient;
class ReaderService;
class ReaderStore;

using ClientFactory = std::function<std::unique_ptr<BetaClient>()>;

// One delivery pass for the signed-in account: the cloud beta pass, then the notification sync.
// Signed out it does nothing; a failing half does not keep the other from running, and the first
// error is raised at the end. Without a factory the client comes from the account factory.
void cloud_pass(const ReaderService& service, const ClientFactory& clients = {});

// Turns requests for a cloud sync into at most one background pass at a time. Its flags and
// `poll` belong to the interface thread; the pass runs on the worker handed to `poll`.
class CloudDelivery {
public:
    using Pass = std::function<void()>;
    // Without a pass, `cloud_pass` over the service.
    explicit CloudDelivery(const ReaderService& service, Pass pass = {});

    void start();
    void stop();
    // Collects a finished pass (raising its error, once) or submits a requested one.
    void poll(WorkerPool& worker);
    void send_snapshot(const QString& snapshot_id);
    // The author action goes back to "pending", then a pass is asked for.
    void send_comment_action(const QString& action_id);
    // One row per snapshot with a delivery, newest first: `id`, `reader`, `document`, `payload`,
    // `state`, `error`.
    std::vector<OrderedJson> delivery_status() const;

    long long sync_generation() const { return sync_generation_; }
    // Passes collected so far, failed ones included.
    long long passes_ended() const { return passes_ended_; }
    bool enabled() const { return enabled_; }
    bool requested() const { return requested_; }
    bool running() const { return future_.has_value(); }

private:
    const ReaderService& service_;
    const ReaderStore& store_;
    Pass pass_;
    bool enabled_ = false;
    bool requested_ = false;
    long long sync_generation_ = 0;
    long long passes_ended_ = 0;
    std::optional<QFuture<void>> future_;
};

}  // namespace evrelle::reader
