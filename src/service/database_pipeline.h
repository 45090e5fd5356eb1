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
#include <unordered_map>
#include <vector>

namespace evrelle::service::db::pq {

// One connection per database that the threads of this process share for their lone reads: a
// statement that only reads, outside any transaction (an account by its id, at every signed-in
// request). It runs in libpq's pipeline mode: each thread sends its statement at once, without
// waiting for those before it, and one of the waiting threads at a time reads the socket and hands
// every thread its rows. The server then takes the statements that arrived together at one wake-up
// of one process, instead of waking a thread's own process per statement, which is most of what a
// short read costs it; a thread that reads alone waits exactly as on a connection of its own.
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
    struct Job {
        std::condition_variable ready;
        bool done = false;
        Result result;
        std::optional<Failure> failure;  // before it is done, only that of preparing its statement
    };
    // What was sent and awaits its results, in order: a statement prepared for a job, a job's
    // statement, or the end of a job's batch.
    struct Sent {
        enum class Kind { prepare, query, sync } kind;
        Job* job = nullptr;  // null once its reader gave up waiting
        std::chrono::steady_clock::time_point at;
        std::string sql;  // of a statement being prepared
        Result kept;      // the first result that failed, else the last
    };

    // Sends one job's statement (asked for at `began`), connecting first when there is no
    // connection; a failure is the job's. Under mutex_, as every use of the connection.
    void send(Job& job, std::chrono::steady_clock::time_point began, const std::string& sql,
              const std::vector<const char*>& values, const std::vector<int>& lengths, const std::vector<int>& formats);
    // Reads the socket, handing out every result that arrives, until `job` is done.
    void read_until_done(std::unique_lock<std::mutex>& lock, Job& job);
    void take_results();
    void finish(Sent& sent, Result result);
    static void deliver(Job* job, Result result, std::optional<Failure> failure);
    // Fails every job sent and gives the connection up.
    void lose_connection(const Failure& failure);

    const QByteArray uri_;
    std::mutex mutex_;
    PGconn* connection_ = nullptr;
    std::deque<Sent> sent_;
    std::unordered_map<std::string, std::string> prepared_;  // by the statement's text
    int named_ = 0;
    bool reading_ = false;  // a thread waits on the socket
    // Why the last attempt to connect failed, and when.
    std::optional<Failure> refused_;
    std::chrono::steady_clock::time_point refused_at_;
    // Wakes the reading thread when another thread's send left bytes unsent, which libpq may have
    // met by reading some of the answers first.
    int wake_ = -1;
};

}  // namespace evrelle::service::db::pq
