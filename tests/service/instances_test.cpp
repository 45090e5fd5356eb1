// Several instances over one PostgreSQL database: what one wrote, another serves; tokens, the
// sign-in limits and the daily report limit hold across them; concurrent writers on both, with
// one instance killed mid-stream again and again, lose and tear no acknowledged write.
#include "common/json.h"
#include "service_test_support.h"
#include "support/service/postgres_cluster.h"
#include "support/service/reading_edition_fixture.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace evrelle::testing {
namespace {

class ServiceInstances : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_postgresql()) GTEST_SKIP() << "runs in service_postgresql, on a shared PostgreSQL database";
        PostgresCluster* cluster = PostgresCluster::shared();
        ASSERT_NE(cluster, nullptr) << PostgresCluster::why_not().toStdString();
        database_ = cluster->create_database();
        ASSERT_FALSE(database_.isEmpty());
    }

    std::unique_ptr<TestService> instance(QStringList arguments = {}) {
        TestServiceOptions options;
        options.extra_arguments = arguments;
        options.database = database_;
        auto made = std::make_unique<TestService>(options);
        EXPECT_TRUE(made->running());
        return made;
    }

    QString database_;
};

QString refreshed_token(const ServiceAnswer& answer) { return json_text(answer.json(), "refresh_token"); }

TEST_F(ServiceInstances, WhatOneInstanceWroteAnotherServesAndTokensHoldAcrossThem) {
    auto a = instance();
    auto b = instance();
    const TestService::Session ann = a->sign_up(QStringLiteral("ann@example.com"));
    // B knows the account A made and takes A's ID token: one key signs for both.
    const ServiceAnswer account = b->account(QStringLiteral("/v1/account"), ann.id_token);
    ASSERT_EQ(account.status, 200) << account.body.toStdString();
    EXPECT_EQ(json_text(account.json(), "email"), QStringLiteral("ann@example.com"));

    // A rotates; a second job of the same login that presents the old token to B gets A's new one.
    const ServiceAnswer rotated = a->exchange(ann.refresh_token);
    ASSERT_EQ(rotated.status, 200);
    const ServiceAnswer late = b->exchange(ann.refresh_token);
    ASSERT_EQ(late.status, 200) << late.body.toStdString();
    EXPECT_EQ(refreshed_token(late), refreshed_token(rotated));
    // Past the window the old token is a replay on either instance, and ends the family on both.
    edit_store(*a, "UPDATE refresh_tokens SET retired_at = retired_at - 61 WHERE retired_at IS NOT NULL");
    EXPECT_EQ(b->exchange(ann.refresh_token).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));
    EXPECT_EQ(a->exchange(refreshed_token(rotated)).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));

    // Wrong passwords counted on A make the next try on B wait.
    for (int attempt = 0; attempt <= 10; ++attempt) {
        EXPECT_EQ(a->identity(QStringLiteral("signInWithPassword"),
                              credentials(QStringLiteral("ann@example.com"), QStringLiteral("guess-%1").arg(attempt)))
                      .message(),
                  QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    edit_store(*a, "UPDATE login_failures SET at = at + 30");
    EXPECT_EQ(b->identity(QStringLiteral("signInWithPassword"), credentials(QStringLiteral("ann@example.com"), QStringLiteral("correct horse")))
                  .message(),
              QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
}

TEST_F(ServiceInstances, AKeyRotatedOnOneInstanceSignsEverybodyOutOnAllWithoutARestart) {
    auto a = instance();
    auto b = instance();
    const TestService::Session ann = a->sign_up(QStringLiteral("ann@example.com"));
    ASSERT_EQ(b->account(QStringLiteral("/v1/account"), ann.id_token).status, 200);
    ASSERT_TRUE(a->restart({QStringLiteral("--rotate-signing-key")}));
    // B, still running, follows within seconds: the old ID token is refused, and so is the
    // refresh token at once, on either instance.
    EXPECT_EQ(b->exchange(ann.refresh_token).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));
    EXPECT_TRUE(wait_until([&] { return b->account(QStringLiteral("/v1/account"), ann.id_token).status == 401; }, 10000));
    // A session the rotated instance signed is taken by the other, and its refresh token works on both.
    const TestService::Session again = a->sign_in(QStringLiteral("ann@example.com"));
    EXPECT_TRUE(wait_until([&] { return b->account(QStringLiteral("/v1/account"), again.id_token).status == 200; }, 10000));
    const ServiceAnswer refreshed = b->exchange(again.refresh_token);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.toStdString();
    EXPECT_EQ(a->account(QStringLiteral("/v1/account"), json_text(refreshed.json(), "id_token")).status, 200);
}

TEST_F(ServiceInstances, AnEditionPreparedOnOneInstanceIsPublishedThroughAnother) {
    auto a = instance();
    auto b = instance();
    const TestService::Session ann = a->sign_up(QStringLiteral("ann@example.com"));
    const QString book = QStringLiteral("8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f");
    const QString base = QStringLiteral("/v1/publishing/") + book + QLatin1Char('/');
    const ServiceAnswer saved = a->account(base + QStringLiteral("draft"), ann.id_token,
                                           Json{{"draft", {{"workDetails", {{"title", "The Salt Road"}}}}},
                                                {"baseRevision", nullptr}, {"baseVersion", nullptr}});
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    const QByteArray package = sound_edition(book, solid_png(3, 4)).archive;
    const ServiceAnswer prepared = a->account(
        base + QStringLiteral("prepare"), ann.id_token,
        Json{{"operationId", "0d9a3f2e-7b1c-4e8a-9f00-112233445566"}, {"draftRevision", saved.json()["revision"]},
             {"baseVersion", nullptr}, {"baseNumber", 0}, {"package", package.toBase64().toStdString()}});
    ASSERT_EQ(prepared.json()["state"], "ready") << prepared.body.toStdString();
    // B's own folder never saw the package: it reads it from the database.
    const ServiceAnswer activated =
        b->account(base + QStringLiteral("activate"), ann.id_token, Json{{"operationId", "0d9a3f2e-7b1c-4e8a-9f00-112233445566"}});
    ASSERT_EQ(activated.status, 200) << activated.body.toStdString();
    EXPECT_EQ(activated.json()["state"], "published");
    EXPECT_EQ(activated.json()["publication"]["versionNumber"], 1);
}

// Problem reports posted without waiting for each other, spread over the instances given by
// `target`, at most `parallel` at once: each answer's status by report id.
class Writers {
public:
    Writers(std::function<QString(int)> target, int parallel) : target_(std::move(target)), parallel_(parallel) {}

    // Sends until `count` reports were sent; `after_answer` runs after each answer.
    void send(int count, const std::function<void()>& after_answer = {}) {
        remaining_ = count;
        after_answer_ = after_answer;
        while (in_flight_ < parallel_ && remaining_ > 0) next();
        EXPECT_TRUE(wait_until([&] { return in_flight_ == 0 && remaining_ == 0; }, 120000));
    }

    std::map<std::string, QByteArray> acknowledged;  // id: the body the service confirmed
    int refused = 0;
    int failed = 0;

private:
    void next() {
        --remaining_;
        ++in_flight_;
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        const QByteArray body = QByteArray::fromStdString(
            Json{{"schemaVersion", 1}, {"area", "Writing / Editor"}, {"trying", "Writing " + id},
                 {"happened", std::string(500 + sent_ % 700, 'x')}, {"diagnostics", Json::object()}, {"id", id}}
                .dump());
        const int number = sent_++;
        QNetworkRequest request(QUrl(target_(number) + QStringLiteral("/v1/problem-reports")));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(TestService::ca());
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(scaled(30000));
        QNetworkReply* reply = manager_.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, [this, reply, id, body] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 200) acknowledged[id] = body;
            else if (status == 429) ++refused;
            else ++failed;
            reply->deleteLater();
            --in_flight_;
            if (after_answer_) after_answer_();
            if (remaining_ > 0) next();
        });
    }

    QNetworkAccessManager manager_;
    std::function<QString(int)> target_;
    std::function<void()> after_answer_;
    int parallel_;
    int remaining_ = 0;
    int in_flight_ = 0;
    int sent_ = 0;
};

TEST_F(ServiceInstances, TheDailyLimitHoldsForWritersOnBothInstancesAtOnce) {
    const QStringList limit{QStringLiteral("--report-daily-limit"), QStringLiteral("30")};
    auto a = instance(limit);
    auto b = instance(limit);
    const QStringList urls{a->url(), b->url()};
    Writers writers([&](int number) { return urls[number % 2]; }, 20);
    writers.send(70);
    EXPECT_EQ(writers.failed, 0);
    EXPECT_EQ(writers.acknowledged.size(), 30u);
    EXPECT_EQ(writers.refused, 40);
    EXPECT_EQ(store_number(*a, "SELECT count(*) FROM problem_reports"), 30);
}

TEST_F(ServiceInstances, KillingAnInstanceMidStreamLosesNoAcknowledgedWrite) {
    const QStringList unlimited{QStringLiteral("--report-daily-limit"), QStringLiteral("100000")};
    std::unique_ptr<TestService> steady = instance(unlimited);
    std::unique_ptr<TestService> doomed = instance(unlimited);
    QStringList urls{steady->url(), doomed->url()};
    Writers writers([&](int number) { return urls[number % 2]; }, 20);
    for (int round = 0; round < 5; ++round) {
        // Killed while about twenty writes are on their way, some of them to it.
        const size_t before = writers.acknowledged.size();
        bool killed = false;
        writers.send(60, [&] {
            if (!killed && writers.acknowledged.size() >= before + 25) {
                killed = true;
                doomed->kill();
            }
        });
        ASSERT_TRUE(killed) << "round " << round;
        doomed = instance(unlimited);
        urls[1] = doomed->url();
    }
    ASSERT_GT(writers.acknowledged.size(), 100u);
    // Every acknowledged report is stored whole, exactly as sent.
    const auto database = service::db::open(steady->database());
    service::db::Statement stored(*database, "SELECT id, report, body_sha256 FROM problem_reports");
    std::map<std::string, QByteArray> found;
    while (stored.step()) {
        const QByteArray report = stored.column(1).blob();
        EXPECT_EQ(stored.column(2).text().toLatin1(), QCryptographicHash::hash(report, QCryptographicHash::Sha256).toHex());
        found[stored.column(0).string()] = report;
    }
    for (const auto& [id, body] : writers.acknowledged) {
        const auto at = found.find(id);
        ASSERT_NE(at, found.end()) << "lost: " << id;
        EXPECT_EQ(at->second, body) << id;
    }
}

}  // namespace
}  // namespace evrelle::testing
