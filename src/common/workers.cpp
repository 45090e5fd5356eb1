#include "common/workers.h"

#include "common/error.h"

#include <QThread>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace evrelle {

WorkerPool::WorkerPool(const QString& name, int threads) : name_(name), pool_(std::make_unique<QThreadPool>()) {
    pool_->setObjectName(name);
    pool_->setMaxThreadCount(threads < 1 ? 1 : threads);
}

WorkerPool::~WorkerPool() {
    bool abandoned = false;
    {
        std::lock_guard lock(mutex_);
        abandoned = abandoned_;
    }
    if (!abandoned) {
        shutdown();
        return;
    }
    // Whoever abandoned the pool must not wait for the task still running: a plain thread waits
    // for it and retires the pool's threads. The task holds only its own copies.
    if (pool_->activeThreadCount() == 0) return;
    std::thread([pool = pool_.release()] {
        pool->waitForDone();
        delete pool;
    }).detach();
}

void WorkerPool::drain() { pool_->waitForDone(); }

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    pool_->waitForDone();
}

void WorkerPool::abandon() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    abandoned_ = true;
    pool_->clear();
}

bool WorkerPool::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void WorkerPool::throw_closed() const {
    throw Error(QStringLiteral("The %1 worker has stopped.").arg(name_));
}

// Pool threads are created and retired by Qt, so each task names the thread it runs on; the
// system name (limited to 15 bytes) is what debuggers and `ps -L` show.
void WorkerPool::name_current_thread(const QString& name) {
    QThread* thread = QThread::currentThread();
    if (thread->objectName() == name) return;
    thread->setObjectName(name);
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
#endif
}

// The program and the benchmarks run on jemalloc where it is installed (src/app/allocator.cpp),
// which these settings of glibc's allocator do not touch; tests keep glibc's, set up this way.
void tune_allocator() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace evrelle
