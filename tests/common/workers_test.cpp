/*
 * Checks how a worker pool ends its work: by abandoning it, by cancelling one future, or by plain
 * destruction. Each pool has a single thread, so a first task that waits on a promise holds back
 * everything queued behind it until the test opens that gate. This makes it certain which tasks
 * are still queued when the pool is abandoned or a future is cancelled.
 */
#include "common/error.h"
#include "common/workers.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace evrelle {
namespace {

TEST(WorkerPool, AbandonDropsQueuedWorkAndNeverWaitsForTheRunningTask) {
    QPromise<void> gate;
    QFuture<void> opened = gate.future();
    // Shared with the task, which is still running after the pool's scope has ended.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> running;
    QFuture<int> queued;
    QElapsedTimer clock;
    {
        WorkerPool pool(QStringLiteral("test-abandon"), 1);
        running = pool.submit([opened, finished]() mutable {
            opened.waitForFinished();
            *finished = true;
        });
        queued = pool.submit([] { return 1; });
        QThread::msleep(20);  // the first task has started
        // Times both abandon and the pool's destructor. The gate opens only after the scope, so a
        // destructor that waited for the running task would hang here.
        clock.start();
        pool.abandon();
        EXPECT_TRUE(pool.closed());
        EXPECT_THROW(pool.submit([] { return 2; }), Error);
    }
    // Destroying the abandoned pool left its running task alone.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(queued.isCanceled());
    gate.start();
    gate.finish();
    running.waitForFinished();
    EXPECT_TRUE(*finished);
}

TEST(WorkerPool, ACancelledFutureNeverRunsItsTaskAndLaterTasksStillDo) {
    QPromise<void> gate;
    QFuture<void> opened = gate.future();
    auto skipped_ran = std::make_shared<std::atomic<bool>>(false);
    auto later_ran = std::make_shared<std::atomic<bool>>(false);
    WorkerPool pool(QStringLiteral("test-cancel"), 1);
    QFuture<void> blocker = pool.submit([opened]() mutable { opened.waitForFinished(); });
    QFuture<int> skipped = pool.submit([skipped_ran] {
        *skipped_ran = true;
        return 1;
    });
    QFuture<int> later = pool.submit([later_ran] {
        *later_ran = true;
        return 2;
    });
    // The blocker still holds the only thread, so this task cannot have begun.
    skipped.cancel();
    gate.start();
    gate.finish();
    // The gate must be open before this, or the blocker would never let the queue empty.
    pool.drain();
    EXPECT_FALSE(*skipped_ran);
    EXPECT_TRUE(skipped.isCanceled());
    EXPECT_TRUE(skipped.isFinished());
    EXPECT_TRUE(*later_ran);
    EXPECT_EQ(later.result(), 2);
    EXPECT_TRUE(blocker.isFinished());
}

TEST(WorkerPool, ShutdownWaitsForQueuedWorkInOrder) {
    // Needs no lock: one worker thread appends, and the test reads only after the pool is
    // destroyed. It is declared outside the pool's scope so that it outlives the tasks.
    std::vector<int> order;
    {
        WorkerPool pool(QStringLiteral("test-order"), 1);
        for (int index = 0; index < 5; ++index) pool.submit([&order, index] { order.push_back(index); });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace evrelle
