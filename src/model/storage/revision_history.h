#pragma once

#include "common/workers.h"
#include "model/storage/history_store.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace evrelle::model {

// The failure-tolerant front of the history that each open manuscript owns: revisions are
// recorded on one background worker, and a failure only leaves its text in `error()`, so a
// history problem never interrupts writing or saving.
class RevisionHistory {
public:
    static constexpr const char* WORKER_NAME = "pagora-history";

    // Opens the store over the folder; when that fails, `store()` is null and `error()` says why.
    explicit RevisionHistory(const QString& folder, HistoryOptions options = {});
    ~RevisionHistory();  // closes

    RevisionHistory(const RevisionHistory&) = delete;
    RevisionHistory& operator=(const RevisionHistory&) = delete;

    // Queues an unforced, unnamed append of the record (a copy, or one handed over) and returns at
    // once. Never throws.
    void record(ProjectRecord project);
    // The same for the record `make` gives, called on the worker.
    void record_made(std::function<ProjectRecord()> make);
    // Queues letting go of what the store keeps in memory of a closed manuscript, after the work
    // queued for it, and gives the freed memory back to the system. Never throws.
    void let_go(const QString& ident);
    // Returns when everything queued before it has run.
    void flush();
    // Stops accepting work and waits for queued work to end.
    void close();

    // Null when the database could not be opened.
    HistoryStore* store() const { return store_.get(); }
    WorkerPool& pool() { return pool_; }
    // The text of the last failure; empty when the last history operation succeeded.
    QString error() const;
    void set_error(const QString& text);

private:
    void append_later(std::function<void(HistoryStore&)> append);

    mutable std::mutex error_mutex_;
    QString error_;
    std::unique_ptr<HistoryStore> store_;
    WorkerPool pool_;  // declared last: it stops before the store goes away
};

}  // namespace evrelle::model
