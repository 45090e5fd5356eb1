// The rules without a window: when an account is ready for Author features and the password rules
// of a new account.
#include "accounts/account_ready.h"
#include "common/json.h"

#include <gtest/gtest.h>

namespace evrelle::accounts {
namespace {

TEST(PublishingAccountReady, NeedsAnIdAVerifiedAddressAndAcceptedTerms) {
    const Json ready = {{"account", {{"accountId", "a1"}, {"emailVerified", true}, {"termsAcceptance", {{"acceptedAt", "2026-01-01"}}}}}};
    const auto without = [&ready](const char* key, Json value) {
        Json changed = ready;
        changed["account"][key] = std::move(value);
        return changed;
    };
    const struct {
        const char* name;
        std::optional<Json> profile;
        bool ready;
    } cases[] = {
        {"ready", ready, true},
        {"offline copy", Json{{"account", ready["account"]}, {"offlineCached", true}}, true},
        {"none", std::nullopt, false},
        {"no account", Json::object(), false},
        {"empty id", without("accountId", ""), false},
        {"unverified", without("emailVerified", false), false},
        {"verified as text", without("emailVerified", "true"), false},
        {"terms null", without("termsAcceptance", nullptr), false},
        {"terms without date", without("termsAcceptance", Json::object()), false},
        {"empty date", without("termsAcceptance", {{"acceptedAt", ""}}), false},
    };
    for (const auto& each : cases) EXPECT_EQ(publishing_account_ready(each.profile), each.ready) << each.name;
}

TEST(PasswordProblem, FirstBrokenRuleCountingCodePoints) {
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct {
        QString secret;
        const char* problem;  // empty: none
    } cases[] = {
        // Nine code points in fifteen UTF-16 units are still too short.
        {emoji + emoji + emoji + emoji + emoji + emoji + QStringLiteral("Ab1"), "Password must be at least 10 characters long."},
        {QStringLiteral("Ab1") + QString(125, u'x'), ""},
        {QStringLiteral("Ab1") + QString(126, u'x'), "Password cannot be longer than 128 characters."},
        {QStringLiteral("abcdefghi1"), "Password must contain at least one uppercase letter."},
        {QStringLiteral("ωωωωωωωωω1Ω"), ""},
        {QStringLiteral("ABCDEFGHI1"), "Password must contain at least one lowercase letter."},
        {QStringLiteral("Abcdefghij"), "Password must contain at least one number."},
        {QStringLiteral("Abcdefghi٣"), ""},
        {QStringLiteral("Abcdefghi²"), "Password must contain at least one number."},
    };
    for (const auto& each : cases) {
        const std::optional<QString> problem = _password_problem(each.secret);
        EXPECT_EQ(problem.value_or(QString()), QString::fromUtf8(each.problem)) << each.secret.toStdString();
    }
}

}  // namespace
}  // namespace evrelle::accounts
