// Lone reads on PostgreSQL go over one connection that the threads share, in batches: each thread
// gets its own rows, a statement that fails spoils none of the others sent with it, and inside a
// transaction a lone read sees what the transaction wrote.
#include "service/database.h"
#include "support/service/postgres_cluster.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace evrelle::testing {
namespace {

constexpr int STORED_WORDS = 100;

std::string stored_word(int id) { return "word-" + std::to_string(id); }

class LoneReads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_postgresql()) GTEST_SKIP() << "runs in service_postgresql, against the tests' own PostgreSQL server";
        PostgresCluster* cluster = PostgresCluster::shared();
        ASSERT_NE(cluster, nullptr) << PostgresCluster::why_not().toStdString();
        uri_ = cluster->create_database();
        ASSERT_FALSE(uri_.isEmpty());
        const auto database = service::db::open(uri_);
        database->script("CREATE TABLE words(id BIGINT PRIMARY KEY, word TEXT NOT NULL)");
        service::db::write_transaction(*database, [&] {
            service::db::Statement insert(*database, "INSERT INTO words(id, word) VALUES(?, ?)");
            for (int id = 0; id < STORED_WORDS; ++id) {
                insert.reset();
                insert.bind(1, id);
                insert.bind(2, stored_word(id));
                insert.run();
            }
        });
    }

    QString uri_;
};

TEST_F(LoneReads, ThreadsReadingAtOnceGetTheirOwnRowsAndAFailureSpoilsNoOther) {
    constexpr int THREADS = 8;
    constexpr int READS = 300;
    std::atomic<int> wrong{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&, thread] {
            const auto database = service::db::open(uri_);
            for (int read = 0; read < READS; ++read) {
                const int id = (thread * 37 + read) % STORED_WORDS;
                // Some reads of half the threads divide by zero on the server, in the batches of
                // the others' reads.
                const bool failing = thread % 2 == 1 && read % 5 == 0;
                try {
                    service::db::Statement query(*database, "SELECT word, 1 / ? FROM words WHERE id = ?", service::db::lone_read);
                    query.bind(1, failing ? 0 : 1);
                    query.bind(2, id);
                    const bool found = query.step();
                    if (failing || !found || query.column(0).string() != stored_word(id)) ++wrong;
                } catch (const service::db::Failure& failure) {
                    if (failing && !failure.unavailable() && std::string(failure.what()).find("division by zero") != std::string::npos) {
                        ++refused;
                    } else {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refused.load(), THREADS / 2 * READS / 5);
}

TEST_F(LoneReads, InsideATransactionALoneReadSeesWhatItWrote) {
    const auto writer = service::db::open(uri_);
    const auto other = service::db::open(uri_);
    const auto read_word = [](service::db::Connection& database, int id) {
        service::db::Statement query(database, "SELECT word FROM words WHERE id = ?", service::db::lone_read);
        query.bind(1, id);
        return query.step() ? query.column(0).string() : std::string("(none)");
    };
    service::db::write_transaction(*writer, [&] {
        service::db::Statement insert(*writer, "INSERT INTO words(id, word) VALUES(?, 'fresh')");
        insert.bind(1, STORED_WORDS);
        insert.run();
        EXPECT_EQ(read_word(*writer, STORED_WORDS), "fresh");
        EXPECT_EQ(read_word(*other, STORED_WORDS), "(none)");
    });
    // Committed: every thread's next lone read sees it.
    EXPECT_EQ(read_word(*other, STORED_WORDS), "fresh");
}

}  // namespace
}  // namespace evrelle::testing
