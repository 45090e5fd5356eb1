#include "service/database_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace evrelle::service::db::pq {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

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
}

ReadPipeline::~ReadPipeline() {
    if (connection_ != nullptr) PQfinish(connection_);
    ::close(wake_);
}

Result ReadPipeline::read(const std::string& sql, const std::vector<const char*>& values, const std::vector<int>& lengths,
                          const std::vector<int>& formats) {
    Job job;
    const Clock::time_point began = Clock::now();
    // The reading thread answers every job within the limits of a connect and a statement; this
    // bound, past both, only keeps a thread from waiting for ever on the unforeseen.
    const auto deadline = Clock::now() + std::chrono::seconds(connect_seconds() + statement_seconds() + 5);
    std::unique_lock lock(mutex_);
    send(job, began, sql, values, lengths, formats);
    while (!job.done) {
        if (!reading_) {
            read_until_done(lock, job);
        } else if (job.ready.wait_until(lock, deadline) == std::cv_status::timeout && !job.done) {
            for (Sent& sent : sent_) {
                if (sent.job == &job) sent.job = nullptr;
            }
            throw Failure("The database did not answer in time.", false, true);
        }
    }
    // Another thread still waiting for its rows reads the socket next.
    if (!reading_) {
        for (Sent& sent : sent_) {
            if (sent.kind == Sent::Kind::query && sent.job != nullptr) {
                sent.job->ready.notify_one();
                break;
            }
        }
    }
    if (job.failure) throw *job.failure;
    return std::move(job.result);
}

void ReadPipeline::send(Job& job, Clock::time_point began, const std::string& sql, const std::vector<const char*>& values,
                        const std::vector<int>& lengths, const std::vector<int>& formats) {
    if (connection_ == nullptr) {
        // A thread that waited for another's attempt to connect, which failed, takes its failure
        // rather than waiting as long again.
        if (refused_ && refused_at_ >= began) {
            deliver(&job, nullptr, refused_);
            return;
        }
        // The threads that come meanwhile wait for this connection: they could use no other.
        PGconn* made = connect(uri_);
        std::optional<Failure> refused;
        bool broken = false;
        if (made == nullptr || PQstatus(made) != CONNECTION_OK) {
            refused = Failure("The database could not be reached: " + std::string(made != nullptr ? PQerrorMessage(made) : "out of memory"),
                              false, true);
        } else {
            try {
                configure(made, broken);
                if (PQenterPipelineMode(made) == 0) refused = failure_of(made, nullptr);
            } catch (const Failure& failure) {
                refused = failure;
            }
        }
        if (refused) {
            if (made != nullptr) PQfinish(made);
            refused_ = refused;
            refused_at_ = Clock::now();
            deliver(&job, nullptr, refused);
            return;
        }
        refused_.reset();
        connection_ = made;
        prepared_.clear();
    }
    const Clock::time_point now = Clock::now();
    const std::string* name = nullptr;
    bool sent = true;
    if (const auto known = prepared_.find(sql); known != prepared_.end()) {
        name = &known->second;
    } else if (prepared_.size() < MAX_PREPARED) {
        // Parsed and planned once per connection, as on the threads' own.
        std::string fresh = "r" + std::to_string(++named_);
        sent = PQsendPrepare(connection_, fresh.c_str(), sql.c_str(), 0, nullptr) != 0;
        if (sent) {
            name = &prepared_.emplace(sql, std::move(fresh)).first->second;
            sent_.push_back(Sent{Sent::Kind::prepare, &job, now, sql, nullptr});
        }
    }
    if (sent) {
        const int count = int(values.size());
        sent = (name != nullptr ? PQsendQueryPrepared(connection_, name->c_str(), count, values.data(), lengths.data(),
                                                      formats.data(), 0)
                                : PQsendQueryParams(connection_, sql.c_str(), count, nullptr, values.data(), lengths.data(),
                                                    formats.data(), 0)) != 0;
        if (sent) sent_.push_back(Sent{Sent::Kind::query, &job, now, {}, nullptr});
    }
    // Each statement ends a batch of its own, so that an error in it skips no other thread's.
    if (sent) {
        sent = PQpipelineSync(connection_) != 0;
        if (sent) sent_.push_back(Sent{Sent::Kind::sync, nullptr, now, {}, nullptr});
    }
    const int unsent = sent ? PQflush(connection_) : -1;
    if (unsent < 0) {
        const Failure failure = failure_of(connection_, nullptr);
        lose_connection(failure);
        if (!job.done) deliver(&job, nullptr, failure);
    } else if (unsent == 1 && reading_) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
}

void ReadPipeline::read_until_done(std::unique_lock<std::mutex>& lock, Job& job) {
    reading_ = true;
    while (!job.done) {
        if (connection_ == nullptr || sent_.empty()) {
            deliver(&job, nullptr, Failure("The database connection was lost.", false, true, true));
            break;
        }
        // Until the oldest statement's answer is due.
        const auto due = sent_.front().at + std::chrono::seconds(statement_seconds() + 1);
        const int timeout = int(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1));
        const int unsent = PQflush(connection_);
        if (unsent < 0) {
            lose_connection(failure_of(connection_, nullptr));
            break;
        }
        pollfd ready[2] = {{PQsocket(connection_), short(POLLIN | (unsent == 1 ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
        const PGconn* polled = connection_;
        lock.unlock();
        ::poll(ready, 2, timeout);
        if (ready[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof count);
        }
        lock.lock();
        // Lost meanwhile, by a thread that could not send: every job sent on it failed with it.
        if (connection_ != polled) continue;
        if (ready[0].revents != 0 && PQconsumeInput(connection_) == 0) {
            lose_connection(failure_of(connection_, nullptr));
            break;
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
    reading_ = false;
}

void ReadPipeline::take_results() {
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
        finish(done, std::move(done.kept));
    }
}

void ReadPipeline::finish(Sent& sent, Result result) {
    const bool aborted = result && PQresultStatus(result.get()) == PGRES_PIPELINE_ABORTED;
    if (sent.kind == Sent::Kind::prepare) {
        if (result && succeeded(result.get())) return;
        // Prepared again when next asked for.
        prepared_.erase(sent.sql);
        if (sent.job != nullptr) sent.job->failure = failure_of(connection_, result.get());
        return;
    }
    Job* job = sent.job;
    if (job == nullptr) return;
    if (job->failure) {
        deliver(job, nullptr, job->failure);
    } else if (aborted || !result || !succeeded(result.get())) {
        deliver(job, nullptr, failure_of(connection_, result.get()));
    } else {
        deliver(job, std::move(result), std::nullopt);
    }
}

void ReadPipeline::deliver(Job* job, Result result, std::optional<Failure> failure) {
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
    // The reading thread may be waiting on the socket just closed.
    if (reading_) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
}

}  // namespace evrelle::service::db::pq
