#include "publish/run_dialog.h"

#include "common/error.h"
#include "common/workers.h"
#include "shell/author_hub_hooks.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace evrelle::publish {

namespace {

constexpr int POLL_MS = 100;
// A request gives up after 20 seconds without an answer; quitting waits no longer than that for
// jobs the author left, so none of them is cut off inside the network library as the program ends.
constexpr std::chrono::seconds QUIT_WAIT{20};

// The jobs still running, abandoned ones included.
struct RunningJobs {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningJobs& running_jobs() {
    static RunningJobs jobs;
    return jobs;
}

void wait_for_jobs_at_quit() {
    static std::once_flag connected;
    std::call_once(connected, [] {
        if (!QCoreApplication::instance()) return;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            RunningJobs& jobs = running_jobs();
            std::unique_lock lock(jobs.mutex);
            jobs.ended.wait_for(lock, QUIT_WAIT, [&] { return jobs.count == 0; });
        });
    });
}

}  // namespace

void wait_in_dialog(QWidget* parent, const QString& title, std::function<void()> work) {
    wait_for_jobs_at_quit();
    auto done = std::make_shared<std::atomic<bool>>(false);

    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(title + QStringLiteral("…"), &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);

    auto pool = std::make_unique<WorkerPool>(QStringLiteral("evrelle-publish-draft"), 1);
    {
        std::lock_guard lock(running_jobs().mutex);
        ++running_jobs().count;
    }
    pool->submit([work = std::move(work), done] {
        work();
        done->store(true, std::memory_order_release);
        RunningJobs& jobs = running_jobs();
        {
            std::lock_guard lock(jobs.mutex);
            --jobs.count;
        }
        jobs.ended.notify_all();
    });

    QTimer poll;
    poll.setInterval(POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!done->load(std::memory_order_acquire)) return;
        poll.stop();
        dialog.accept();
    });
    poll.start();
    shell::exec_workflow(parent, dialog);
    poll.stop();
    // Released without waiting: a job the author left ends on its own thread.
    pool->abandon();
    pool.reset();
    if (!done->load(std::memory_order_acquire)) throw Error(QString::fromUtf8(DRAFT_SYNC_INTERRUPTED));
}

}  // namespace evrelle::publish
