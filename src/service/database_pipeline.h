#pragma once

#include "service/database_libpq.h"

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace evrelle::service::db::pq {

// One connection per database that the threads of this process share for their lone reads: a
// statement that only reads, outside any transaction (an account by its id, at every signed-in
// request). Its thread sends what the threads ask in libpq's pipeline mode, one batch after
// another without waiting for the one before, and hands each its rows. The server then takes a
// whole batch at one wake-up of one process and answers it in one write, instead of waking one
// of the threads' own processes per statement, which is most of what a short read costs it.
//
// A read waits within the wait limits (set_wait_limits) like any statement: a server that does not
// answer within the statement limit fails every read sent to it as unavailable, and the next read
// connects anew. A read cut off with a connection that broke at once fails as `reconnect`, so the
// caller may run it once more.
class ReadPipeline {
public:
    // The pipeline of the database at `uri`, made on first use and ended with its last holder.
    static std::shared_ptr<ReadPipeline> of(const QByteArray& uri);

    explicit ReadPipeline(QByteArray uri);
    ~ReadPipeline();
    ReadPipeline(const ReadPipeline&) = delete;
    ReadPipeline& operator=(const ReadPipeline&) = delete;

    // Runs `sql` ("$1"-numbered) with these values (text, or binary where `formats` says 1) and
    // waits for its rows. Throws Failure.
    Result read(const std::string& sql, const std::vector<const char*>& values, const std::vector<int>& lengths,
                const std::vector<int>& formats);

private:
    struct Job;
    // What was sent and awaits its results, in order: a statement prepared for a job, a job's
    // statement, or the end of a batch.
    struct Sent {
        enum class Kind { prepare, query, sync } kind;
        Job* job = nullptr;  // null once its reader gave up waiting
        std::chrono::steady_clock::time_point at;
        std::string sql;  // of a statement being prepared
        Result kept;      // the first result that failed, else the last
    };

    void run();
    // Sends every queued job as one batch; false when the connection failed.
    bool send_queued();
    // Takes every result that has arrived.
    void take_results();
    // Delivers a statement's result to its job; the job when the statement was skipped.
    Job* finish(Sent& sent, Result result);
    void deliver(Job* job, Result result, std::optional<Failure> failure);
    // Fails every job sent and gives the connection up.
    void lose_connection(const Failure& failure);
    // A new connection in pipeline mode, or why there is none.
    std::optional<Failure> connect_now();

    const QByteArray uri_;
    std::mutex mutex_;
    std::deque<Job*> queued_;  // guarded by mutex_, as is every Sent's job
    std::deque<Sent> sent_;
    bool sleeping_ = false;
    bool ending_ = false;
    int wake_ = -1;  // an eventfd that a new job or the end writes to
    // The thread's own.
    PGconn* connection_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;  // by the statement's text
    int named_ = 0;
    std::thread thread_;
};

}  // namespace evrelle::service::db::pq
