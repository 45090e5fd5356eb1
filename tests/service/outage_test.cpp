// A PostgreSQL database that stops or hangs under a running service: every request that needs it
// is answered 503 with Retry-After within the wait limits, the health route says so, and once the
// database is back every worker serves again without a failed request.
#include "common/json.h"
#include "raw_client.h"
#include "service_test_support.h"
#include "support/service/postgres_cluster.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace evrelle::testing {
namespace {

// The limits the service is started with: short, so that a hang is outwaited quickly.
constexpr int CONNECT_SECONDS = 2;
constexpr int STATEMENT_SECONDS = 2;

class ServiceOutage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_postgresql()) GTEST_SKIP() << "runs in service_postgresql, against the tests' own PostgreSQL server";
        cluster_ = PostgresCluster::shared();
        ASSERT_NE(cluster_, nullptr) << PostgresCluster::why_not().toStdString();
        TestServiceOptions options;
        options.extra_arguments = {QStringLiteral("--database-connect-seconds"), QString::number(CONNECT_SECONDS),
                                   QStringLiteral("--database-statement-seconds"), QString::number(STATEMENT_SECONDS)};
        service_ = std::make_unique<TestService>(options);
        ASSERT_TRUE(service_->running());
        ann_ = service_->sign_up(QStringLiteral("ann@example.com"));
    }

    void TearDown() override {
        // Whatever failed, the server runs again for the tests after this one.
        if (!cluster_) return;
        cluster_->pause_server(false);
        if (stopped_) cluster_->start_server();
    }

    // GET /v1/account requests sent at once, each on its own connection: their statuses and
    // Retry-After values once all were answered, and how long that took.
    struct Crowd {
        std::vector<int> statuses;
        std::vector<QByteArray> retry_after;
        qint64 elapsed_ms = 0;
    };
    Crowd crowd(int count) {
        std::vector<std::unique_ptr<RawClient>> clients;
        QElapsedTimer clock;
        clock.start();
        for (int index = 0; index < count; ++index) {
            clients.push_back(std::make_unique<RawClient>(*service_));
            clients.back()->send(request_head("GET", QStringLiteral("/v1/account"),
                                              {"Authorization: Bearer " + ann_.id_token.toLatin1(), "Connection: close"}));
        }
        EXPECT_TRUE(wait_until([&] {
            for (const auto& client : clients) {
                if (!client->answered() && !client->closed()) return false;
            }
            return true;
        }, WAIT_MS));
        Crowd result;
        result.elapsed_ms = clock.elapsed();
        for (const auto& client : clients) {
            result.statuses.push_back(client->status());
            const QByteArray head = client->received().left(client->received().indexOf("\r\n\r\n")).toLower();
            const qsizetype at = head.indexOf("retry-after:");
            result.retry_after.push_back(at < 0 ? QByteArray() : head.mid(at + 12, head.indexOf('\r', at) - at - 12).trimmed());
        }
        return result;
    }

    void expect_unavailable(const Crowd& answers, qint64 within_ms) {
        for (size_t index = 0; index < answers.statuses.size(); ++index) {
            EXPECT_EQ(answers.statuses[index], 503) << index;
            EXPECT_GE(answers.retry_after[index].toInt(), 1) << index;
        }
        EXPECT_LE(answers.elapsed_ms, within_ms);
        const ServiceAnswer health = service_->call("GET", QStringLiteral("/v1/health"));
        EXPECT_EQ(health.status, 503);
        EXPECT_EQ(json_text(health.json(), "database"), QStringLiteral("unreachable"));
        EXPECT_FALSE(health.header("Retry-After").isEmpty());
    }

    // Once the database is back, every request succeeds at once: more than there are workers, so
    // each worker's connection from before the outage is met.
    void expect_served_again() {
        for (int round = 0; round < 3; ++round) {
            for (const int status : crowd(10).statuses) EXPECT_EQ(status, 200) << "round " << round;
        }
        const ServiceAnswer refreshed = service_->exchange(ann_.refresh_token);
        EXPECT_EQ(refreshed.status, 200) << refreshed.body.toStdString();
        const ServiceAnswer health = service_->call("GET", QStringLiteral("/v1/health"));
        EXPECT_EQ(health.status, 200);
        EXPECT_EQ(json_text(health.json(), "database"), QStringLiteral("reachable"));
    }

    PostgresCluster* cluster_ = nullptr;
    std::unique_ptr<TestService> service_;
    TestService::Session ann_;
    bool stopped_ = false;
};

TEST_F(ServiceOutage, AStoppedDatabaseIsAnswered503AndItsReturnFailsNoRequest) {
    // Every worker holds a connection from before the stop.
    for (const int status : crowd(10).statuses) ASSERT_EQ(status, 200);
    ASSERT_TRUE(cluster_->stop_server());
    stopped_ = true;
    expect_unavailable(crowd(10), (CONNECT_SECONDS + STATEMENT_SECONDS + 4) * 1000);
    const ServiceAnswer sign_in = service_->identity(QStringLiteral("signInWithPassword"),
                                                     credentials(QStringLiteral("ann@example.com"), QStringLiteral("correct horse")));
    EXPECT_EQ(sign_in.status, 503) << sign_in.body.toStdString();
    ASSERT_TRUE(cluster_->start_server());
    stopped_ = false;
    expect_served_again();
}

TEST_F(ServiceOutage, AHungDatabaseHoldsNoWorkerPastTheLimits) {
    for (const int status : crowd(10).statuses) ASSERT_EQ(status, 200);
    cluster_->pause_server(true);
    // More requests than workers: the first eight wait out the statement limit, the rest the
    // connect limit at most, on connections made anew.
    expect_unavailable(crowd(10), (2 * (STATEMENT_SECONDS + 1) + CONNECT_SECONDS + 4) * 1000);
    cluster_->pause_server(false);
    expect_served_again();
}

}  // namespace
}  // namespace evrelle::testing
