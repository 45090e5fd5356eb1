// Problem reports: what the route refuses, what it stores once, and the daily limit per address.
#include "common/problem_report.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Drives the problem-report route of a running service and then counts the rows in its store, so a
// refusal is judged by what was kept as well as by its status. report() builds a body the route
// accepts, a test changes only the field it is about, post() sends it and stored_reports() counts.
// Every test starts its own service. Reports share this id unless a test gives another, which is
// what makes a second post a retry or a conflict.
constexpr const char* REPORT_ID = "3f2c1b0a-9e8d-4c7b-a6f5-e4d3c2b1a098";

// update() replaces top-level keys whole: a test that passes "diagnostics" drops both default
// entries and does not add to them. A key can only be set here, so the "no id" case below erases
// its key by hand.
Json report(Json changes = Json::object()) {
    Json body = {{"schemaVersion", 1}, {"area", "Writing / Editor"}, {"trying", "Typing a chapter"},
                 {"happened", "The caret jumped"}, {"diagnostics", {{"Evrelle version", "1.0.3"}, {"Runtime", "C++"}}},
                 {"id", REPORT_ID}};
    body.update(changes);
    return body;
}

ServiceAnswer post(TestService& service, const QByteArray& body) {
    return service.call("POST", QStringLiteral("/v1/problem-reports"), body, {{"Content-Type", "application/json"}});
}
ServiceAnswer post(TestService& service, const Json& body) { return post(service, QByteArray::fromStdString(body.dump())); }

int stored_reports(const TestService& service) {
    return int(store_number(service, "SELECT COUNT(*) FROM problem_reports"));
}

TEST(ProblemReports, RefusesEachBrokenRuleWith400AndStoresNothing) {
    TestService service;
    const std::string four_thousand_and_one(4001, 'a');
    // Each body breaks one rule and keeps the rest of report() valid, so the 400 belongs to the
    // named field. The padded case is "abc" and 3998 spaces, 4001 characters: the length counts
    // before any trimming.
    const std::vector<std::pair<const char*, Json>> broken{
        {"schema 2", report({{"schemaVersion", 2}})},
        {"schema as text", report({{"schemaVersion", "1"}})},
        {"unknown area", report({{"area", "Elsewhere"}})},
        {"two letters", report({{"trying", "ab"}})},
        {"4001 letters", report({{"happened", four_thousand_and_one}})},
        {"three letters padded to 4001", report({{"trying", "abc" + std::string(3998, ' ')}})},
        {"description not text", report({{"happened", 5}})},
        {"diagnostics a list", report({{"diagnostics", Json::array()}})},
        {"diagnostic not text", report({{"diagnostics", {{"Runtime", 1}}}})},
        {"unknown diagnostic", report({{"diagnostics", {{"Home", "/home/ann"}}}})},
        {"no id", [] { Json body = report(); body.erase("id"); return body; }()},
        {"version-1 id", report({{"id", "6fa459ea-ee8a-11ca-8b0d-0a0b0c0d0e0f"}})},
    };
    for (const auto& [name, body] : broken) {
        const ServiceAnswer answer = post(service, body);
        EXPECT_EQ(answer.status, 400) << name;
        EXPECT_FALSE(answer.message().isEmpty()) << name;
    }
    // Valid JSON but not an object, so it goes through the overload that takes raw bytes.
    EXPECT_EQ(post(service, QByteArray("[1]")).status, 400);
    // 24576 bytes are read; one byte more is refused by its size.
    Json padded = report({{"trying", "x"}});
    // base includes the one byte of "x". Replacing it with the 6 bytes of "Typing" and MAX - base
    // + 1 - 6 spaces gives base - 1 + 6 + MAX - base - 5 = MAX bytes exactly.
    const qsizetype base = qsizetype(padded.dump().size());
    padded["trying"] = "Typing" + std::string(size_t(MAX_PROBLEM_REPORT_BYTES - base + 1 - 6), ' ');
    ASSERT_EQ(qsizetype(padded.dump().size()), MAX_PROBLEM_REPORT_BYTES);
    EXPECT_EQ(post(service, padded).status, 400);  // too long a description, but read
    padded["trying"] = padded["trying"].get<std::string>() + " ";
    EXPECT_EQ(post(service, padded).status, 413);
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/problem-reports")).status, 405);
    EXPECT_EQ(stored_reports(service), 0);
}

TEST(ProblemReports, StoresOnceAndAnswersARetryAsTheFirstTime) {
    TestService service;
    // Serialized once and posted twice, so the retry is the same to the byte.
    const QByteArray body = QByteArray::fromStdString(report({{"happened", "Ünïcode stays"}}).dump());
    const ServiceAnswer first = post(service, body);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json(), (Json{{"ok", true}, {"id", REPORT_ID}}));
    EXPECT_LT(first.body.size(), 4096);
    const ServiceAnswer retry = post(service, body);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.json(), first.json());
    EXPECT_EQ(stored_reports(service), 1);
    // The same id with another text is a conflict, not a retry: the stored row stays the only one.
    const ServiceAnswer other = post(service, report({{"happened", "Something else"}}));
    EXPECT_EQ(other.status, 409);
    EXPECT_EQ(stored_reports(service), 1);
}

TEST(ProblemReports, LimitsNewReportsPerAddressAndDay) {
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--report-daily-limit"), QStringLiteral("2")}});
    const std::vector<std::string> ids{"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
                                       "33333333-3333-4333-8333-333333333333"};
    EXPECT_EQ(post(service, report({{"id", ids[0]}})).status, 200);
    EXPECT_EQ(post(service, report({{"id", ids[1]}})).status, 200);
    EXPECT_EQ(post(service, report({{"id", ids[2]}})).status, 429);
    // A retry of a stored report still confirms it.
    EXPECT_EQ(post(service, report({{"id", ids[1]}})).status, 200);
    // Reports of an earlier day do not count.
    edit_store(service, "UPDATE problem_reports SET day = '2000-01-01'");
    // The id refused above is accepted now, as the refusal kept nothing under it. Both earlier
    // rows still exist with their day changed, which makes three.
    EXPECT_EQ(post(service, report({{"id", ids[2]}})).status, 200);
    EXPECT_EQ(stored_reports(service), 3);
}

}  // namespace
}  // namespace evrelle::testing
