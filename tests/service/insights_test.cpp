// The author's Insights in the account service: stored current results and frozen reports, for
// their owner only, their member order kept; the daily processing stays outside and the test
// build stores what it would make.
#include "common/json.h"
#include "service/database.h"
#include "service/store.h"
#include "service_test_support.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Stores Insights results through the test route and reads them back through the author's routes,
// as their owner and as a stranger. Before each test the fixture signs up Ann and Bob and writes
// three books of Ann's straight into the service's database. A test then posts JSON with store(),
// usually wrapped by with_owner() to carry Ann's account id, and fetches it with get() under
// either session. Ann must be signed up before the books are written, because they carry her
// account id.
class ServiceInsights : public ::testing::Test {
protected:
    void SetUp() override {
        ann_ = service_.sign_up(QStringLiteral("ann@example.com"));
        bob_ = service_.sign_up(QStringLiteral("bob@example.com"));
        service::Store store(service_.database());
        service::db::write_transaction(store.database(), [&] {
            // p3 gets no results in any test, and the comparison relies on that.
            for (const QString& id : {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}) {
                service::Publication publication;
                publication.id = id;
                publication.account_id = ann_.account_id;
                publication.title = id;
                publication.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
                store.insert_publication(publication);
            }
        });
    }
    // Stores through the test build's route; `text` is JSON whose member order matters.
    void store(const QString& text) {
        // The text goes out as written, not through a Json value, so member order and a number
        // such as 3.0 reach the service unchanged.
        const ServiceAnswer answer = service_.call("POST", QStringLiteral("/test/insights"), text.toUtf8());
        // ASSERT_EQ needs a function that returns void, and its failure leaves only this helper:
        // the calling test goes on.
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    }
    ServiceAnswer get(const TestService::Session& who, const QString& target) {
        // The target is appended as it is, so callers must percent-encode their query values.
        return service_.account(QStringLiteral("/v1/author/insights/") + target, who.id_token);
    }
    QString with_owner(const QString& rest) {
        // `rest` is a list of members without outer braces. Both values go into one arg() call,
        // which fills them in a single pass, so a %1 inside `rest` would stay as it is.
        return QStringLiteral(R"({"accountId": "%1", %2})").arg(ann_.account_id, rest);
    }

    TestService service_;
    TestService::Session ann_;
    TestService::Session bob_;
};

TEST_F(ServiceInsights, CurrentResultsKeepTheirOrderAndListTheBooksReports) {
    store(with_owner(R"("bookId": "p1", "current": {"context": "published", "operational": {"reactions": {"loved": 4, "obsessed": 4}},
        "basic": {"completionRate": 3.0, "started": 3}}, "snapshots": [
        {"snapshotId": "old", "createdAt": "2026-01-02T10:00:00Z", "bookTitle": "One", "context": "published"},
        {"snapshotId": "new", "createdAt": "2026-02-02T10:00:00.250Z", "bookTitle": "One", "readerCount": 7}])"));
    const ServiceAnswer answer = get(ann_, QStringLiteral("published/p1"));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The text as sent: the tie between loved and obsessed, and 3.0 apart from 3.
    EXPECT_TRUE(answer.body.startsWith(
        R"({"context":"published","operational":{"reactions":{"loved":4,"obsessed":4}},"basic":{"completionRate":3.0,"started":3},)"))
        << answer.body.toStdString();
    // Posted oldest first, listed newest first, and cut down to id and time: bookTitle, context
    // and readerCount do not appear here.
    EXPECT_EQ(answer.json()["snapshots"], Json::parse(R"([{"snapshotId": "new", "createdAt": "2026-02-02T10:00:00.250Z"},
        {"snapshotId": "old", "createdAt": "2026-01-02T10:00:00Z"}])"));

    const ServiceAnswer frozen = get(ann_, QStringLiteral("snapshots/old"));
    ASSERT_EQ(frozen.status, 200);
    EXPECT_TRUE(frozen.body.startsWith(R"({"snapshotId":"old","createdAt":)")) << frozen.body.toStdString();

    // Another account's book and report are unknown to Bob.
    EXPECT_EQ(get(bob_, QStringLiteral("published/p1")).status, 400);
    EXPECT_EQ(get(bob_, QStringLiteral("snapshots/old")).status, 400);
    // The list itself is open to Bob and simply empty, unlike the 400 for a report named by its
    // id.
    EXPECT_TRUE(get(bob_, QStringLiteral("snapshots")).json()["snapshots"].empty());

    // null removes the results; the book is the owner's, so it awaits its first update.
    store(with_owner(R"("bookId": "p1", "current": null)"));
    const Json pending = get(ann_, QStringLiteral("published/p1")).json();
    EXPECT_EQ(pending["awaitingFirstSync"], true);
    EXPECT_EQ(pending["context"], "published");
    // The post with null named no snapshots, and both reports are still there: removing the
    // current results leaves the frozen ones alone.
    EXPECT_EQ(pending["snapshots"].size(), 2u);
    EXPECT_EQ(get(ann_, QStringLiteral("published/p2")).json(),
              Json::parse(R"({"context": "published", "awaitingFirstSync": true, "snapshots": []})"));
    EXPECT_EQ(get(ann_, QStringLiteral("published/nobody")).status, 400);
    // p1 is Ann's book, so it is the context "draft" that is refused here.
    EXPECT_EQ(get(ann_, QStringLiteral("draft/p1")).status, 400);
}

TEST_F(ServiceInsights, ReportsComeNewestFirstInPagesOfTwenty) {
    QStringList reports;
    // The day is padded for the date only: day 3 gives the id s3 and the date 2026-03-03.
    for (int day = 1; day <= 25; ++day) {
        reports << QStringLiteral(R"({"snapshotId": "s%1", "createdAt": "2026-03-%2T08:00:00Z", "bookTitle": "Book"})")
                       .arg(day)
                       .arg(day, 2, 10, QLatin1Char('0'));
    }
    store(with_owner(QStringLiteral(R"("bookId": "p1", "snapshots": [%1])").arg(reports.join(QLatin1Char(',')))));
    // Falls an hour after s10 and before s11, so a list of all books must place it between the
    // reports of p1.
    store(with_owner(R"("bookId": "p2", "snapshots": [{"snapshotId": "other", "createdAt": "2026-03-10T09:00:00Z", "sampleSize": 3}])"));

    const Json first = get(ann_, QStringLiteral("snapshots")).json();
    // 26 reports in all: s25 to s11 make 15, "other" is the 16th, and s10 to s7 fill the page. The
    // second page holds the remaining six, s6 to s1.
    ASSERT_EQ(first["snapshots"].size(), 20u);
    EXPECT_EQ(first["snapshots"][0]["snapshotId"], "s25");
    EXPECT_EQ(first["snapshots"][0]["bookId"], "p1");
    EXPECT_EQ(first["snapshots"][0]["bookTitle"], "Book");
    ASSERT_TRUE(first["nextCursor"].is_string());
    // Encoded because a cursor may hold characters that have a meaning of their own in a query.
    const QString cursor = QString::fromLatin1(QUrl::toPercentEncoding(json_text(first["nextCursor"])));
    const Json second = get(ann_, QStringLiteral("snapshots?cursor=") + cursor).json();
    EXPECT_EQ(second["snapshots"].size(), 6u);
    EXPECT_EQ(second["snapshots"][5]["snapshotId"], "s1");
    EXPECT_TRUE(second["nextCursor"].is_null());
    EXPECT_EQ(get(bob_, QStringLiteral("snapshots?cursor=") + cursor).status, 400);  // Ann's cursor

    const Json book = get(ann_, QStringLiteral("snapshots?bookId=p2")).json();
    ASSERT_EQ(book["snapshots"].size(), 1u);
    EXPECT_EQ(book["snapshots"][0]["sampleSize"], 3);
    const Json since = get(ann_, QStringLiteral("snapshots?since=2026-03-24")).json();
    // s24 and s25, both made at 08:00 and so after the start of March 24. The full time in the
    // next request, its plus sign sent as %2B, must give the same two.
    EXPECT_EQ(since["snapshots"].size(), 2u);
    EXPECT_EQ(get(ann_, QStringLiteral("snapshots?since=2026-03-24T00%3A00%3A00%2B00%3A00")).json()["snapshots"].size(), 2u);
    const ServiceAnswer wrong = get(ann_, QStringLiteral("snapshots?since=last%20week"));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.message(), "since must be an ISO date such as 2026-01-31.");
}

TEST_F(ServiceInsights, ComparisonKeepsTheAskedOrder) {
    store(with_owner(R"("bookId": "p1", "current": {"basic": {"started": 10, "completionRate": 0.5, "readers": 9},
        "behavior": {"returnRate": 0.25, "chapters": [{"title": "A", "rereads": 2}, {"title": "B"}]}, "testData": true})"));
    store(with_owner(R"("bookId": "p2", "current": {"discovery": {"pageViews": 40}})"));
    // %2C is a comma. p2 is asked for twice but answered once, at its first place, and p3 is left
    // out because it has no results.
    const ServiceAnswer answer = get(ann_, QStringLiteral("comparison?books=p2%2Cp3%2Cp1%2Cp2"));
    ASSERT_EQ(answer.status, 200);
    // The comparison drops readers and the chapter titles. Chapter B has nothing else, yet stays
    // as an empty object, so the chapters keep their positions.
    EXPECT_EQ(answer.json(), Json::parse(R"({"books": [
        {"bookId": "p2", "discovery": {"pageViews": 40}},
        {"bookId": "p1", "basic": {"started": 10, "completionRate": 0.5},
         "behavior": {"returnRate": 0.25, "chapters": [{"rereads": 2}, {}]}, "testData": true}]})"));
    EXPECT_EQ(get(bob_, QStringLiteral("comparison?books=p1")).json()["books"].size(), 0u);
}

TEST_F(ServiceInsights, TheTestRouteRefusesWhatItCannotStore) {
    // In order: no accountId, an array instead of an object, the context "draft", a createdAt that
    // is no date, and a current that is neither an object nor null.
    for (const char* body : {R"({"bookId": "p1"})", R"([1])", R"({"accountId": "a", "bookId": "b", "context": "draft"})",
                             R"({"accountId": "a", "bookId": "b", "snapshots": [{"snapshotId": "x", "createdAt": "soon"}]})",
                             R"({"accountId": "a", "bookId": "b", "current": 3})"}) {
        EXPECT_EQ(service_.call("POST", QStringLiteral("/test/insights"), body).status, 400) << body;
    }
}

}  // namespace
}  // namespace evrelle::testing
