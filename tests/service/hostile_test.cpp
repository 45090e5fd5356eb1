// Request bodies are outside input: every kept hostile body is refused by every route that reads
// one, oversized bodies get 413, and the service keeps answering.
#include "common/json.h"
#include "service_test_support.h"
#include "support/hostile_corpus.h"

#include <QSslSocket>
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
    const QStringList bearer{QStringLiteral("/v1/account/author-profile"), QStringLiteral("/v1/account/terms"),
                             QStringLiteral("/v1/admin/accounts/") + admin.account_id + QStringLiteral("/actions"),
                             QStringLiteral("/v1/invitations"), QStringLiteral("/test/faults")};
    const auto files = hostile_files(QStringLiteral("service"));
    ASSERT_GE(files.size(), 10u);
    for (const auto& [name, body] : files) {
        for (const QString& path : identity) {
            const ServiceAnswer answer = service.call("POST", path + key, body);
            EXPECT_EQ(answer.status, 400) << name.toStdString() << " " << path.toStdString() << " " << answer.body.left(200).toStdString();
        }
        for (const QString& path : bearer) {
            const ServiceAnswer answer = service.call("POST", path, body, {{"Authorization", "Bearer " + admin.id_token.toUtf8()}});
            EXPECT_EQ(answer.status, 400) << name.toStdString() << " " << path.toStdString() << " " << answer.body.left(200).toStdString();
            EXPECT_FALSE(answer.message().isEmpty()) << name.toStdString() << " " << path.toStdString();
        }
    }
    // Nothing was created by any of them.
    const Json search = service.account(QStringLiteral("/v1/admin/accounts?q="), admin.id_token).json();
    EXPECT_EQ(search["accounts"].size(), 1u);
}

TEST(ServiceHostile, BodiesOverOneMebibyteAreRefused) {
    TestService service;
    const QString target = QStringLiteral("/v1/accounts:signUp?key=") + service.api_key();
    const QByteArray padding = "{\"email\": \"ann@example.com\", \"password\": \"secret1\", \"pad\": \"";
    const auto body_of = [&](qsizetype size) { return padding + QByteArray(size - padding.size() - 2, 'x') + "\"}"; };
    EXPECT_EQ(service.call("POST", target, body_of(1024 * 1024)).status, 200);
    EXPECT_EQ(service.call("POST", target, body_of(1024 * 1024 + 1)).status, 413);
    // A body far past the bound is cut off before it is read whole; the service goes on.
    const ServiceAnswer huge = service.call("POST", target, body_of(8 * 1024 * 1024));
    EXPECT_TRUE(huge.status == 413 || huge.status == 0) << huge.status;
    // The client may still hold the connection the service just cut; the service is asked afresh.
    service.forget_connections();
    const ServiceAnswer health = service.call("GET", QStringLiteral("/v1/health"));
    EXPECT_EQ(health.status, 200) << health.error.toStdString();
}

}  // namespace
}  // namespace evrelle::testing
