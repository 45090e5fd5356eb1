// Request bodies are outside input: every kept hostile body is refused by every route that reads
// one, oversized bodies get 413, and the service keeps answering.
#include "common/json.h"
#include "common/problem_report.h"
#include "service/beta_routes.h"
#include "service/notification_routes.h"
#include "service_test_support.h"
#include "support/hostile_corpus.h"

#include <QSslSocket>
#include <map>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

TEST(ServiceHostile, EveryKeptBodyIsRefusedByEveryReader) {
    TestService service;
    const TestService::Session admin = service.sign_up(QStringLiteral("admin@example.com"));
    ASSERT_EQ(service.grant_admin(QStringLiteral("admin@example.com")), 0);
    const QString key = QStringLiteral("?key=") + service.api_key();
    const QStringList identity{QStringLiteral("/v1/accounts:signUp"), QStringLiteral("/v1/accounts:signInWithPassword"),
                               QStringLiteral("/v1/accounts:sendOobCode"), QStringLiteral("/v1/accounts:update"),
                               QStringLiteral("/v1/accounts:resetPassword"), QStringLiteral("/v1/token")};
    // The administrator is the author of a beta read, so its routes read the bodies.
    const ServiceAnswer invited = service.account(QStringLiteral("/v1/invitations"), admin.id_token,
                                                  Json{{"email", "reader@example.com"}, {"documentId", "d"}});
    ASSERT_EQ(invited.status, 200);
    const QString beta = QStringLiteral("/v1/betas/") + json_text(invited.json(), "invitationId");
    const QStringList bearer{QStringLiteral("/v1/account/author-profile"), QStringLiteral("/v1/account/terms"),
                             QStringLiteral("/v1/admin/accounts/") + admin.account_id + QStringLiteral("/actions"),
                             QStringLiteral("/v1/invitations"), QStringLiteral("/test/faults"),
                             beta + QStringLiteral("/snapshots"), beta + QStringLiteral("/events"),
                             beta + QStringLiteral("/receipts"), QStringLiteral("/v1/notifications/state"),
                             QStringLiteral("/v1/notifications/ack"), QStringLiteral("/v1/problem-reports")};
    // Routes that take only small bodies refuse a larger one by its size.
    const std::map<QString, qsizetype> small_caps{{beta + QStringLiteral("/receipts"), service::MAX_BETA_SMALL_BODY_BYTES},
                                                  {QStringLiteral("/v1/notifications/state"), service::MAX_NOTIFICATION_BODY_BYTES},
                                                  {QStringLiteral("/v1/notifications/ack"), service::MAX_NOTIFICATION_BODY_BYTES},
                                                  {QStringLiteral("/v1/problem-reports"), MAX_PROBLEM_REPORT_BYTES}};
    const auto files = hostile_files(QStringLiteral("service"));
    ASSERT_GE(files.size(), 10u);
    for (const auto& [name, body] : files) {
        for (const QString& path : identity) {
            const ServiceAnswer answer = service.call("POST", path + key, body);
            EXPECT_EQ(answer.status, 400) << name.toStdString() << " " << path.toStdString() << " " << answer.body.left(200).toStdString();
        }
        for (const QString& path : bearer) {
            const ServiceAnswer answer = service.call("POST", path, body, {{"Authorization", "Bearer " + admin.id_token.toUtf8()}});
            const auto cap = small_caps.find(path);
            const int expected = cap != small_caps.end() && body.size() > cap->second ? 413 : 400;
            EXPECT_EQ(answer.status, expected) << name.toStdString() << " " << path.toStdString() << " " << answer.body.left(200).toStdString();
            EXPECT_FALSE(answer.message().isEmpty()) << name.toStdString() << " " << path.toStdString();
        }
    }
    // Nothing was created by any of them.
    const Json search = service.account(QStringLiteral("/v1/admin/accounts?q="), admin.id_token).json();
    EXPECT_EQ(search["accounts"].size(), 1u);
    for (const char* listing : {"/snapshots", "/events", "/receipts"}) {
        const Json listed = service.account(beta + QLatin1String(listing), admin.id_token).json();
        EXPECT_EQ(listed.begin()->size(), 0u) << listing;
    }
}

TEST(ServiceHostile, BodiesOverOneMebibyteAreRefused) {
    TestService service;
    const QString target = QStringLiteral("/v1/accounts:signUp?key=") + service.api_key();
    const QByteArray padding = "{\"email\": \"ann@example.com\", \"password\": \"secret1\", \"pad\": \"";
    const auto body_of = [&](qsizetype size) { return padding + QByteArray(size - padding.size() - 2, 'x') + "\"}"; };
    EXPECT_EQ(service.call("POST", target, body_of(1024 * 1024)).status, 200);
    EXPECT_EQ(service.call("POST", target, body_of(1024 * 1024 + 1)).status, 413);
    // A body far past the bound is refused from its length, and the refusal arrives whole.
    const ServiceAnswer huge = service.call("POST", target, body_of(8 * 1024 * 1024));
    EXPECT_EQ(huge.status, 413) << huge.error.toStdString();
    // The client may still hold the connection the service just cut; the service is asked afresh.
    service.forget_connections();
    const ServiceAnswer health = service.call("GET", QStringLiteral("/v1/health"));
    EXPECT_EQ(health.status, 200) << health.error.toStdString();
}

}  // namespace
}  // namespace evrelle::testing
