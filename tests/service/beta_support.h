#pragma once

#include "common/json.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace evrelle::testing {

// Ann invites Rita to read her manuscript; Sam is anyone else. Addresses count as verified from
// sign-up, so Rita is the reader of every invitation naming rita@example.com.
class BetaService : public ::testing::Test {
protected:
    static constexpr const char* DOCUMENT = "5b0e6a1c-2d3f-4a5b-8c7d-9e0f1a2b3c4d";
    static constexpr const char* OTHER_DOCUMENT = "7c1f8b2d-3e4a-4b5c-9d8e-0f1a2b3c4d5e";

    TestService service{TestServiceOptions{.verify_at_sign_up = true}};
    TestService::Session ann = service.sign_up(QStringLiteral("ann@example.com"));
    TestService::Session rita = service.sign_up(QStringLiteral("rita@example.com"));
    TestService::Session sam = service.sign_up(QStringLiteral("sam@example.com"));

    ServiceAnswer as(const TestService::Session& who, const QString& target, const std::optional<Json>& body = std::nullopt) {
        return service.account(target, who.id_token, body);
    }
    // A body of megabytes takes a while on a loaded machine: more time than an ordinary call.
    ServiceAnswer post_large(const TestService::Session& who, const QString& target, const QByteArray& body) {
        return service.call("POST", target, body, {{"Authorization", "Bearer " + who.id_token.toUtf8()}},
                            evrelle::testing::scaled(120000));
    }
    // Ann's invitation of Rita to a document; its id.
    QString invite(const char* document = DOCUMENT, const char* email = "rita@example.com") {
        const ServiceAnswer answer = as(ann, QStringLiteral("/v1/invitations"),
                                        Json{{"email", email}, {"documentId", document}, {"documentTitle", "The Salt Road"}});
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return json_text(answer.json(), "invitationId");
    }
    // The same, accepted by Rita, so that she reaches its manuscript and events.
    QString accepted(const char* document = DOCUMENT) {
        const QString invitation = invite(document);
        EXPECT_EQ(as(rita, beta(invitation, "claim"), Json::object()).status, 200);
        return invitation;
    }
    static QString beta(const QString& invitation, const QString& rest) {
        return QStringLiteral("/v1/betas/") + invitation + QLatin1Char('/') + rest;
    }
    static Json snapshot(const char* id, const std::string& content = "Chapter one.") {
        return Json{{"snapshot_id", id}, {"document_id", DOCUMENT}, {"content", content}, {"push_type", "whole"}};
    }
    static Json comment(const std::string& id, const std::string& text = "Lovely opening.") {
        return Json{{"kind", "comment"}, {"payload", {{"comment_id", id}, {"document_id", DOCUMENT}, {"comment", text}}}};
    }
    // A comment id that differs per number.
    static std::string comment_id(int number) {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')).toStdString();
    }
};

}  // namespace evrelle::testing
