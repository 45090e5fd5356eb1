#include "accounts/answer.h"

#include "support/hostile_corpus.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::accounts;
using evrelle::testing::hostile_files;

namespace {

const Json DECODED = Json{{"ok", "d\u00e9j\u00e0 \U0001F600"}};

TEST(Answers, EveryHostileAnswerEndsInAValueOrNone) {
    struct Outcome {
        std::optional<Json> success;  // what a 2xx body decodes to
        std::optional<Json> detail;   // the detail of the same bytes as an error body
    };
    const Json exists = "EMAIL_EXISTS";
    const std::map<QString, Outcome> outcomes{
        {"deep-nesting.json", {}},
        {"deep-error.json", {}},
        {"invalid-utf8.json", {}},
        {"utf16le-bom.json", {DECODED, {}}},
        {"utf16be.json", {DECODED, {}}},
        {"utf32le.json", {DECODED, {}}},
        {"utf32be-bom.json", {DECODED, {}}},
        {"utf16-lone-surrogate.json", {}},
        {"utf16-odd-length.json", {}},
        {"error-at-cap.json", {Json{{"error", {{"code", 400}, {"message", "EMAIL_EXISTS"}}}}, exists}},
        {"error-past-cap.json", {Json{{"error", {{"code", 400}, {"message", "EMAIL_EXISTS"}}}}, exists}},
        {"not-json.json", {}},
        {"empty.json", {}},
    };
    const auto files = hostile_files(QStringLiteral("accounts"));
    ASSERT_EQ(files.size(), outcomes.size());
    for (const auto& [name, bytes] : files) {
        const auto expected = outcomes.find(name);
        ASSERT_NE(expected, outcomes.end()) << name.toStdString();
        EXPECT_EQ(decode_answer(bytes), expected->second.success) << name.toStdString();
        EXPECT_EQ(error_detail(bytes), expected->second.detail) << name.toStdString();
    }
}

TEST(Answers, TheDetailIsTheErrorMemberOrItsMessage) {
    struct Case {
        const char* body;
        std::optional<Json> detail;
    };
    const Case cases[] = {
        {R"({"error": "TOKEN_EXPIRED"})", Json("TOKEN_EXPIRED")},
        {R"({"error": {"message": "WEAK_PASSWORD : at least 6"}})", Json("WEAK_PASSWORD : at least 6")},
        {R"({"error": {"code": 400}})", std::nullopt},
        {R"({"error": 7})", Json(7)},
        {R"({"error": {"message": ["x"]}})", Json::array({"x"})},
        {R"({"message": "x"})", std::nullopt},
        {R"(["error"])", std::nullopt},
        {"\xef\xbb\xbf{\"error\": \"x\"}", Json("x")},
    };
    for (const Case& c : cases) EXPECT_EQ(error_detail(QByteArray(c.body)), c.detail) << c.body;

    EXPECT_EQ(detail_key(QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters")), u"WEAK_PASSWORD");
    EXPECT_EQ(detail_key(QStringLiteral("  EMAIL_EXISTS  ")), u"EMAIL_EXISTS");
    EXPECT_EQ(detail_key(QStringLiteral("A:B : C : D")), u"A:B");
    EXPECT_EQ(identity_message(QStringLiteral("WEAK_PASSWORD")), u"That password is too weak. Choose a stronger password.");
    EXPECT_EQ(identity_message(QStringLiteral("weak_password")), QString());
    EXPECT_EQ(status_message(500), u"Account service is unavailable (HTTP 500). Please try again.");
    EXPECT_EQ(status_message(404),
              u"This account feature is not available on the server yet. The account service needs an update.");
}

}  // namespace
