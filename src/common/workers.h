#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace evrelle {

// A small pool of worker threads for slow work (storage, history). Its threads carry the pool's
// name, so a stack dump or a thread list shows which worker is busy. The caller keeps the
// QFuture of every submitted task; work that crosses to the pool must be a copy.
//
// Tasks are started through a QPromise rather than QtConcurrent::run: waiting on a QtConcurrent
// future runs a task that has not started yet on the waiting thread, which would let it overtake
// earlier tasks of a one-thread worker and run outside the named thread.
class WorkerPool {
public:
    explicit WorkerPool(const QString& name, int threads = 1);
    // Shuts down, waiting for queued work; after `abandon` it never waits (see there).
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    const QString& name() const { return name_; }

    // Queues a task; throws Error when the pool was shut down. Tasks run in submission order
    // when the pool has one thread. A task whose future is cancelled before it starts is skipped,
    // so a window that goes away does not leave its queued work to run behind later jobs.
    template <class Task>
    auto submit(Task&& task) -> QFuture<std::invoke_result_t<std::decay_t<Task>&>> {
        using Result = std::invoke_result_t<std::decay_t<Task>&>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto work = std::make_shared<std::decay_t<Task>>(std::forward<Task>(task));
        QFuture<Result> future = promise->future();
        std::lock_guard lock(mutex_);
        if (closed_) throw_closed();
        promise->start();
        pool_->start([name = name_, promise, work] {
            name_current_thread(name);
            if (promise->isCanceled()) {
                promise->finish();
                return;
            }
            try {
                if constexpr (std::is_void_v<Result>) (*work)();
                else promise->addResult((*work)());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Waits until every task queued so far has ended; the pool keeps accepting work.
    void drain();
    // Stops accepting work and waits for queued work to end. Idempotent.
    void shutdown();
    // Stops accepting work and drops queued tasks that have not started (their futures end
    // cancelled) without waiting; a task already running ends on its own, and once the pool is
    // destroyed its threads are retired in the background as that task ends.
    void abandon();
    bool closed() const;

private:
    [[noreturn]] void throw_closed() const;
    static void name_current_thread(const QString& name);

    QString name_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::unique_ptr<QThreadPool> pool_;
};

// Hands `values` to `pool` to be destroyed there: letting go of a whole record or a thousand
// findings takes milliseconds the interface thread should not spend. A closed pool leaves them to
// be destroyed here, at once.
template <class... Values>
void free_on(WorkerPool& pool, Values&&... values) {
    static_assert((!std::is_lvalue_reference_v<Values> && ...), "free_on takes what it frees: move it in");
    if (pool.closed()) return;
    pool.submit([held = std::make_tuple(std::move(values)...)]() mutable {
        std::apply([](auto&... each) { ((void)std::decay_t<decltype(each)>(std::move(each)), ...); }, held);
    });
}

// Sets the allocator up once, first thing in main, so that a whole book let go goes back to the
// system without a walk of the heap (which holds the allocator's lock, and so every thread, for
// seconds on an illustrated book): blocks of 1 MiB and more are mapped of their own and unmapped
// when freed, free memory at the top of the heap above 4 MiB is given back at once, and every
// thread shares one arena, so that what a worker frees the next one (or the interface) reuses
// instead of each keeping its own pages. Mapping from 128 KiB made a keystroke map and unmap the
// blocks of its repaint each time, three to four times its CPU time.
void tune_allocator();

// Waits for a task and gives its result, or rethrows the task's own exception unchanged.
template <class T>
T future_result(QFuture<T> future) {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) return future.result();
}

}  // namespace evrelle
