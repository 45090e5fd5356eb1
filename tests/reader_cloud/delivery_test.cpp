/*
 * Checks how delivery to the cloud is scheduled and what one pass does. A caller asks for a pass
 * with start(), but poll() is what hands it to the worker, and a later poll() collects its end and
 * raises its error on the polling thread. The first test holds a pass open with a condition
 * variable to see what requests do meanwhile; the others run a pass directly against a fake cloud,
 * or read the delivery list from the journal.
 */
#include "reader_cloud/cloud_fixture.h"

#include "accounts/account_error.h"
#include "common/workers.h"
#include "reader_integration/cloud/cloud_delivery.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

namespace evrelle::reader::testing {
namespace {

// A pass that waits until the test lets it end, failing when told to.
struct BlockingPass {
    // Guards the fields below, which the worker and the test thread share. Both sides wait on the
    // same condition variable, one for `open` and the other for `started`, so each change notifies
    // all waiters and each waiter checks its own condition.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Counts passes since construction and is never reset, so waiting for the second pass means
    // wait_started(2).
    int started = 0;
    bool fail = false;

    void run() {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        // Closes the gate again, so one release() ends one pass and the next has to wait for its
        // own.
        open = false;
        if (fail) throw Error("The pass failed.");
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait_started(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
};

// Polls until the running pass was collected, giving what the collecting poll raised.
QString collect(CloudDelivery& delivery, WorkerPool& worker) {
    // Gives up after 2000 tries, at least two seconds of sleeping. Running out of tries returns
    // the same empty string as a pass that ended well, so callers also check running().
    for (int attempt = 0; attempt < 2000 && delivery.running(); ++attempt) {
        try {
            delivery.poll(worker);
        } catch (const Error& error) {
            return error.message();
        }
        if (delivery.running()) QThread::msleep(1);
    }
    return {};
}

TEST_F(CloudTest, PassesNeverOverlapAndRequestsMeanwhileGiveOneMore) {
    // Declared before the worker and the delivery so that it is destroyed after them; the callback
    // holds only a reference to it.
    BlockingPass pass;
    WorkerPool worker(QStringLiteral("reader-snapshot"));
    CloudDelivery delivery(*service, [&] { pass.run(); });
    delivery.poll(worker);
    EXPECT_FALSE(delivery.running());  // made disabled: nothing until the first start

    delivery.start();
    delivery.poll(worker);
    pass.wait_started(1);
    const long long generation = delivery.sync_generation();
    // Each request raises the generation, so it grows by three, yet together they lead to one more
    // pass: `started` ends at 2, not 4.
    for (int i = 0; i < 3; ++i) delivery.start();
    delivery.poll(worker);
    EXPECT_EQ(delivery.sync_generation(), generation + 3);
    EXPECT_EQ(pass.started, 1);

    // Set while the pass is still waiting; release() then takes the lock, so the pass sees the new
    // value when it wakes.
    pass.fail = true;
    pass.release();
    EXPECT_EQ(collect(delivery, worker), QStringLiteral("The pass failed."));
    EXPECT_FALSE(delivery.running());
    EXPECT_TRUE(delivery.requested());  // the waiting request goes with the next poll, not this one
    pass.fail = false;
    delivery.poll(worker);
    pass.wait_started(2);
    pass.release();
    EXPECT_EQ(collect(delivery, worker), QString());
    delivery.poll(worker);
    EXPECT_EQ(pass.started, 2);
    EXPECT_FALSE(delivery.running());

    // Stopping drops a request that no poll has picked up yet.
    delivery.start();
    delivery.stop();
    delivery.poll(worker);
    EXPECT_FALSE(delivery.running());
}

TEST_F(CloudTest, APassSignedOutAsksNothingAndOneFailingHalfLeavesTheOther) {
    cloud.refresh.reset();
    // The pass owns its client: a copy of the test's cloud, kept in view.
    FakeCloud* last = nullptr;
    const ClientFactory factory = [&]() -> std::unique_ptr<BetaClient> {
        auto client = std::make_unique<FakeCloud>(cloud);
        last = client.get();
        return client;
    };
    cloud_pass(*service, factory);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->log.isEmpty());

    cloud = FakeCloud();
    cloud.purges = Json::object();  // the beta pass fails on its purge list
    cloud.routes[QStringLiteral("/v1/notifications")] = [](const QString&, const std::optional<Json>&) {
        return Json{{"schema_version", 1}, {"notifications", Json::array()}};
    };
    EXPECT_EQ(failure([&] { cloud_pass(*service, factory); }), QStringLiteral("Invalid ecosystem reset response."));
    EXPECT_TRUE(last->log.contains(QStringLiteral("GET /v1/notifications")));
}

TEST_F(CloudTest, DeliveryStatusListsNewestFirstAndActionsGoBackToPending) {
    const QString first = add_snapshot(QStringLiteral("r-1"), QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("received"));
    const QString second = add_snapshot(QStringLiteral("r-1"), QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("failed"));
    CloudDelivery delivery(*service, [] {});
    const std::vector<OrderedJson> rows = delivery.delivery_status();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], second.toStdString());
    EXPECT_EQ(rows[0]["state"], "failed");
    EXPECT_EQ(rows[1]["id"], first.toStdString());
    EXPECT_EQ(failure([&] { delivery.send_comment_action(uid()); }).isEmpty(), false);
    // Read after the refused comment action, so the rise by one belongs to send_snapshot alone.
    const long long generation = delivery.sync_generation();
    delivery.send_snapshot(first);
    EXPECT_EQ(delivery.sync_generation(), generation + 1);
}

}  // namespace
}  // namespace evrelle::reader::testing
