// The rules without a window: when an account is ready for Author features and the password rules
// of a new account.
#include "accounts/account_ready.h"
#include "common/json.h"

#include <gtest/gtest.h>

namespace evrelle::accounts {
namespace {

// Each case spoils one part of a complete profile, and the expected step shows the order of the
// checks: account and id first, then the verified address, then the terms.
TEST(PublishingAccountReady, NeedsAnIdAVerifiedAddressAndAcceptedTermsAndNamesTheFirstMissing) {
    const Json ready = {{"account", {{"accountId", "a1"}, {"emailVerified", true}, {"termsAcceptance", {{"acceptedAt", "2026-01-01"}}}}}};
    // Copies the complete profile and replaces a single key under "account", so a failing case
    // points at exactly one requirement.
    const auto without = [&ready](const char* key, Json value) {
        Json changed = ready;
        changed["account"][key] = std::move(value);
        return changed;
    };
    const struct {
        const char* name;
        std::optional<Json> profile;
        const char* step;  // how the sentence naming the missing step begins; empty when ready
    } cases[] = {
        {"ready", ready, ""},
        {"offline copy", Json{{"account", ready["account"]}, {"offlineCached", true}}, ""},
        {"none", std::nullopt, "Sign in"},
        {"no account", Json::object(), "Sign in"},
        {"empty id", without("accountId", ""), "Sign in"},
        {"unverified", without("emailVerified", false), "Verify"},
        {"verified as text", without("emailVerified", "true"), "Verify"},
        {"terms null", without("termsAcceptance", nullptr), "Accept"},
        {"terms without date", without("termsAcceptance", Json::object()), "Accept"},
        {"empty date", without("termsAcceptance", {{"acceptedAt", ""}}), "Accept"},
    };
    for (const auto& each : cases) {
        // Both functions are asked about the same profile, so the yes/no answer and the sentence
        // cannot drift apart: ready must mean an empty step. The text "true" still yields
        // "Verify", since only a real boolean counts.
        const QString step = missing_account_step(each.profile);
        EXPECT_EQ(publishing_account_ready(each.profile), step.isEmpty()) << each.name;
        EXPECT_EQ(step.isEmpty(), !*each.step) << each.name;
        if (*each.step) {
            EXPECT_TRUE(step.startsWith(QString::fromUtf8(each.step))) << each.name;
        }
    }
}

TEST(PasswordProblem, FirstBrokenRuleCountingCodePoints) {
    // U+1F600 takes two UTF-16 units but is one code point, so QString::size() would count it
    // twice.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // "Ab1" plus 125 letters is 128, the longest length allowed; one more letter breaks the rule.
    // Letter case and digits go by Unicode: ω and Ω satisfy the two letter rules, and ٣ is a
    // number while the superscript ² is not.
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
        // No problem is compared as an empty string, which matches the table's "".
        EXPECT_EQ(problem.value_or(QString()), QString::fromUtf8(each.problem)) << each.secret.toStdString();
    }
}

}  // namespace
}  // namespace evrelle::accounts
