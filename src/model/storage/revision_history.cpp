/*
 * Runs revision appends on a single background worker and turns their failures into a stored text
 * instead of exceptions. Both record calls wrap their work as a job for append_later, which queues
 * it against the store. The worker and the callers share the error text, guarded by its own mutex.
 */
#include "model/storage/revision_history.h"

#include "common/error.h"

namespace evrelle::model {

RevisionHistory::RevisionHistory(const QString& folder, HistoryOptions options)
    : pool_(QString::fromLatin1(WORKER_NAME), 1) {
    try {
        store_ = std::make_unique<HistoryStore>(folder, std::move(options));
    } catch (const std::exception& failure) {
        set_error(error_text(failure));
    }
}

RevisionHistory::~RevisionHistory() { close(); }

void RevisionHistory::record(ProjectRecord project) {
    append_later([copy = std::move(project)](HistoryStore& store) { store.append(copy); });
}

void RevisionHistory::record_made(std::function<ProjectRecord()> make) {
    append_later([make = std::move(make)](HistoryStore& store) { store.append(make()); });
}

void RevisionHistory::append_later(std::function<void(HistoryStore&)> append) {
    // Without a store the constructor's error text stays in place, since no later append can
    // replace it.
    if (!store_) return;
    try {
        pool_.submit([this, append = std::move(append)] {
            try {
                // A record built by `make` is built here too, so its exceptions are also caught
                // below.
                append(*store_);
                // A success erases the text of an earlier failure.
                set_error({});
            } catch (const std::exception& failure) {
                set_error(error_text(failure));
            } catch (...) {
                set_error(QStringLiteral("The revision could not be recorded."));
            }
        });
    } catch (const std::exception& failure) {
        set_error(error_text(failure));
    }
}

void RevisionHistory::let_go(const QString& ident) {
    if (!store_) return;
    try {
        pool_.submit([this, ident] { store_->let_go(ident); });
    } catch (const std::exception&) {
        // A closed pool has no store work left to follow.
    }
}

void RevisionHistory::flush() {
    try {
        // With one worker, this empty job's turn comes only after the jobs queued ahead of it.
        future_result(pool_.submit([] {}));
    } catch (const std::exception&) {
        // A closed pool has nothing left to run.
    }
}

// Queued jobs capture `this`, so they must end before the members are destroyed.
void RevisionHistory::close() { pool_.shutdown(); }

QString RevisionHistory::error() const {
    std::lock_guard lock(error_mutex_);
    return error_;
}

void RevisionHistory::set_error(const QString& text) {
    std::lock_guard lock(error_mutex_);
    error_ = text;
}

}  // namespace evrelle::model
