#include "service/database_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace evrelle::service::db::pq {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct ReadPipeline::Job {
    const std::string* sql;
    const std::vector<const char*>* values;
    const std::vector<int>* lengths;
    const std::vector<int>* formats;
    // Until delivered, `failure` is only the failure of preparing the statement for this job.
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;  // guarded by mutex
    Result result;
    std::optional<Failure> failure;
};

std::shared_ptr<ReadPipeline> ReadPipeline::of(const QByteArray& uri) {
    static std::mutex mutex;
    static std::map<QByteArray, std::weak_ptr<ReadPipeline>> pipelines;
    std::lock_guard lock(mutex);
    std::weak_ptr<ReadPipeline>& slot = pipelines[uri];
    if (std::shared_ptr<ReadPipeline> existing = slot.lock()) return existing;
    auto made = std::make_shared<ReadPipeline>(uri);
    slot = made;
    return made;
}

ReadPipeline::ReadPipeline(QByteArray uri) : uri_(std::move(uri)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Out of descriptors: the database cannot be reached either.
    if (wake_ < 0) throw Failure("The database could not be reached: no descriptor is free.", false, true);
    thread_ = std::thread([this] { run(); });
    ::pthread_setname_np(thread_.native_handle(), "evrelle-reads");
}

ReadPipeline::~ReadPipeline() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    if (connection_ != nullptr) PQfinish(connection_);
    ::close(wake_);
}

Result ReadPipeline::read(const std::string& sql, const std::vector<const char*>& values, const std::vector<int>& lengths,
                          const std::vector<int>& formats) {
    Job job{&sql, &values, &lengths, &formats};
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(&job);
        wake = std::exchange(sleeping_, false);
    }
    if (wake) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    const auto taken = [&job] {
        if (job.failure) throw *job.failure;
        return std::move(job.result);
    };
    // The thread answers every job within the limits of a connect and a statement; this bound,
    // past both, only keeps a reader from waiting for ever on the unforeseen.
    const auto deadline = Clock::now() + std::chrono::seconds(connect_seconds() + statement_seconds() + 5);
    {
        std::unique_lock lock(job.mutex);
        if (job.ready.wait_until(lock, deadline, [&job] { return job.done; })) return taken();
    }
    {
        // The thread finds the job no more, or has delivered it.
        std::lock_guard lock(mutex_);
        std::erase(queued_, &job);
        for (Sent& sent : sent_) {
            if (sent.job == &job) sent.job = nullptr;
        }
    }
    std::lock_guard lock(job.mutex);
    if (job.done) return taken();
    throw Failure("The database did not answer in time.", false, true);
}

void ReadPipeline::run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (!queued_.empty() && connection_ == nullptr) {
            lock.unlock();
            const std::optional<Failure> refused = connect_now();
            lock.lock();
            if (refused) {
                while (!queued_.empty()) {
                    Job* job = queued_.front();
                    queued_.pop_front();
                    deliver(job, nullptr, *refused);
                }
            }
            continue;
        }
        if (!queued_.empty() && !send_queued()) {
            lose_connection(failure_of(connection_, nullptr));
            continue;
        }
        // Until the oldest batch's answer is due.
        int timeout = -1;
        if (!sent_.empty()) {
            const auto due = sent_.front().at + std::chrono::seconds(statement_seconds() + 1);
            timeout = int(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1));
        }
        sleeping_ = true;
        lock.unlock();
        // Outside the lock: what stays to be sent, the wait, and what has arrived. The connection is
        // polled while idle too, so that one the server closed is noticed before it is used.
        const int unsent = connection_ != nullptr ? PQflush(connection_) : 0;
        pollfd ready[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        if (connection_ != nullptr) ready[1] = {PQsocket(connection_), short(POLLIN | (unsent == 1 ? POLLOUT : 0)), 0};
        if (unsent >= 0) ::poll(ready, connection_ != nullptr ? 2 : 1, timeout);
        if (ready[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof count);
        }
        const bool arrived = unsent >= 0 && (ready[1].revents == 0 || PQconsumeInput(connection_) != 0);
        lock.lock();
        sleeping_ = false;
        if (connection_ == nullptr) continue;
        if (!arrived) {
            lose_connection(failure_of(connection_, nullptr));
            continue;
        }
        take_results();
        if (PQstatus(connection_) != CONNECTION_OK) {
            lose_connection(failure_of(connection_, nullptr));
        } else if (!sent_.empty() && Clock::now() >= sent_.front().at + std::chrono::seconds(statement_seconds() + 1)) {
            // A server that hangs answers no cancel request either: the connection is given up.
            lose_connection(Failure("The database did not answer within " + std::to_string(statement_seconds()) + " s.",
                                    false, true));
        }
    }
    const Failure ended("The database connection was closed.", false, true);
    if (connection_ != nullptr) lose_connection(ended);
    for (Job* job : queued_) deliver(job, nullptr, ended);
    queued_.clear();
}

std::optional<Failure> ReadPipeline::connect_now() {
    PGconn* made = connect(uri_);
    if (made == nullptr || PQstatus(made) != CONNECTION_OK) {
        const std::string message = made != nullptr ? PQerrorMessage(made) : "out of memory";
        if (made != nullptr) PQfinish(made);
        return Failure("The database could not be reached: " + message, false, true);
    }
    bool broken = false;
    try {
        configure(made, broken);
    } catch (const Failure& failure) {
        PQfinish(made);
        return failure;
    }
    if (PQenterPipelineMode(made) == 0) {
        Failure failure = failure_of(made, nullptr);
        PQfinish(made);
        return failure;
    }
    connection_ = made;
    prepared_.clear();
    return std::nullopt;
}

bool ReadPipeline::send_queued() {
    const Clock::time_point now = Clock::now();
    while (!queued_.empty()) {
        Job* job = queued_.front();
        const std::string& sql = *job->sql;
        const std::string* name = nullptr;
        if (const auto known = prepared_.find(sql); known != prepared_.end()) {
            name = &known->second;
        } else if (prepared_.size() < MAX_PREPARED) {
            // Parsed and planned once per connection, as on the threads' own.
            std::string fresh = "r" + std::to_string(++named_);
            if (PQsendPrepare(connection_, fresh.c_str(), sql.c_str(), 0, nullptr) == 0) return false;
            name = &prepared_.emplace(sql, std::move(fresh)).first->second;
            sent_.push_back(Sent{Sent::Kind::prepare, job, now, sql, nullptr});
        }
        const int count = int(job->values->size());
        const int sent =
            name != nullptr
                ? PQsendQueryPrepared(connection_, name->c_str(), count, job->values->data(), job->lengths->data(),
                                      job->formats->data(), 0)
                : PQsendQueryParams(connection_, sql.c_str(), count, nullptr, job->values->data(), job->lengths->data(),
                                    job->formats->data(), 0);
        if (sent == 0) return false;
        queued_.pop_front();
        sent_.push_back(Sent{Sent::Kind::query, job, now, {}, nullptr});
    }
    // One sync ends the batch: the server answers it in one write, and an error in one statement
    // skips only the rest of this batch.
    if (PQpipelineSync(connection_) == 0) return false;
    sent_.push_back(Sent{Sent::Kind::sync, nullptr, now, {}, nullptr});
    return true;
}

void ReadPipeline::take_results() {
    // Statements that an error earlier in their batch kept from running go first in the next one,
    // in their order: the first of a batch always runs, so each waits for fewer every time.
    std::vector<Job*> skipped;
    while (!sent_.empty() && PQisBusy(connection_) == 0) {
        Result result(PQgetResult(connection_));
        Sent& front = sent_.front();
        if (front.kind == Sent::Kind::sync) {
            // Its mark has not come yet.
            if (!result) break;
            if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) sent_.pop_front();
            continue;
        }
        if (result) {
            if (!front.kept || succeeded(front.kept.get())) front.kept = std::move(result);
            continue;
        }
        // Every result of this statement has come.
        Sent done = std::move(front);
        sent_.pop_front();
        if (Job* job = finish(done, std::move(done.kept))) skipped.push_back(job);
    }
    queued_.insert(queued_.begin(), skipped.begin(), skipped.end());
}

ReadPipeline::Job* ReadPipeline::finish(Sent& sent, Result result) {
    const bool aborted = result && PQresultStatus(result.get()) == PGRES_PIPELINE_ABORTED;
    if (sent.kind == Sent::Kind::prepare) {
        if (result && succeeded(result.get())) return nullptr;
        // Prepared again when next asked for.
        prepared_.erase(sent.sql);
        if (sent.job != nullptr && !aborted) sent.job->failure = failure_of(connection_, result.get());
        return nullptr;
    }
    Job* job = sent.job;
    if (job == nullptr) return nullptr;
    if (job->failure) {
        deliver(job, nullptr, job->failure);
    } else if (aborted) {
        return job;
    } else if (!result || !succeeded(result.get())) {
        deliver(job, nullptr, failure_of(connection_, result.get()));
    } else {
        deliver(job, std::move(result), std::nullopt);
    }
    return nullptr;
}

void ReadPipeline::deliver(Job* job, Result result, std::optional<Failure> failure) {
    std::lock_guard lock(job->mutex);
    job->result = std::move(result);
    job->failure = std::move(failure);
    job->done = true;
    job->ready.notify_one();
}

void ReadPipeline::lose_connection(const Failure& failure) {
    for (Sent& sent : sent_) {
        if (sent.kind == Sent::Kind::query && sent.job != nullptr) deliver(sent.job, nullptr, failure);
    }
    sent_.clear();
    if (connection_ != nullptr) PQfinish(connection_);
    connection_ = nullptr;
    prepared_.clear();
}

}  // namespace evrelle::service::db::pq
