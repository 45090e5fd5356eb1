// The beta dashboard's data: the cloud load over a scripted service, the join with the journal,
// and the texts of times and declines.
#include "accounts/account_client.h"
#include "author_hub/records.h"
#include "beta/records/dashboard_data.h"
#include "common/local_time.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_service.h"
#include "support/account_client/service_client.h"
#include "support/reader/journal_fixture.h"

#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <limits>

namespace evrelle::beta::testing {
namespace {

// The one manuscript that the join and load tests ask about. Rows with another document id are put
// in to be left out.
const char* const DOCUMENT = "5b0e6a1c-2d3f-4a5b-8c7d-9e0f1a2b3c4d";

// An invitation id of the service's shape that differs per letter.
std::string invitation_id(char letter) { return std::string(43, letter); }

// Elapsed time is rounded down: 90 seconds read as one minute and 150 seconds as two. A time after
// now reads as "Just now", and offsets are applied, so 06:00-05:00 is 11:00 UTC, one hour before.
// A time without a zone is not guessed at.
TEST(RelativeTime, CountsFromAnInjectedNow) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T12:00:00Z"), Qt::ISODate);
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"", "No activity yet"},
        {"2026-03-05T11:59:30Z", "Just now"},
        {"2026-03-05T13:00:00+00:00", "Just now"},
        {"2026-03-05T11:58:30Z", "1 minute ago"},
        {"2026-03-05T11:57:30Z", "2 minutes ago"},
        {"2026-03-05T09:00:00+00:00", "3 hours ago"},
        {"2026-03-05T06:00:00-05:00", "1 hour ago"},
        {"2026-03-04T06:00:00Z", "Yesterday"},
        {"2026-03-03T11:00:00Z", "2 days ago"},
        {"2026-03-05T11:00:00", "Activity time unavailable"},
        {"yesterday", "Activity time unavailable"},
    };
    for (const auto& c : cases) EXPECT_EQ(relative_time(QString::fromLatin1(c.value), now), QString::fromUtf8(c.text)) << c.value;
}

TEST(DashboardTexts, CountsAndSubmissionTimesReadAsTheAuthorReads) {
    EXPECT_EQ(comments_text(1), QStringLiteral("1 comment"));
    EXPECT_EQ(comments_text(0), QStringLiteral("0 comments"));
    EXPECT_EQ(comments_text(3), QStringLiteral("3 comments"));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString stamp = QStringLiteral("2026-12-17T05:14:24.622114+00:00");
    // The expected text is built from this computer's own zone, so the test holds wherever it
    // runs.
    const QDateTime local = QDateTime::fromString(stamp, Qt::ISODateWithMs).toLocalTime();
    // Read as the bell and the inbox read times, in this computer's time zone.
    EXPECT_EQ(submitted_text(stamp, english), local_time_text(local, english));
    EXPECT_TRUE(submitted_text(stamp, english).startsWith(local.toString(QStringLiteral("M/d/yy "))));
    // A time that cannot be read is shown as it came.
    EXPECT_EQ(submitted_text(QStringLiteral("last week"), english), QStringLiteral("last week"));
}

// A known code is replaced by its wording and other text passes through with its line break turned
// into a space. Empty or blank answers get a fallback, and a row in another state gives an empty
// string even if it carries a reason.
TEST(DeclineSummary, ReadsTheTablesAndSaysWhatIsMissing) {
    EXPECT_EQ(decline_summary(OrderedJson{{"state", "declined"}, {"declineReason", "no_time"}, {"readLater", "maybe"}}),
              QStringLiteral("Don't have time · Might read later: Maybe"));
    EXPECT_EQ(decline_summary(OrderedJson{{"state", "declined"}, {"declineReason", ""}, {"readLater", "  "}}),
              QStringLiteral("Reason not provided · Might read later: Not answered"));
    // The reader's own words, kept on one line.
    EXPECT_EQ(decline_summary(OrderedJson{{"state", "declined"},
                                          {"declineReason", "Too close to\nmy own loss right now"},
                                          {"readLater", "after the move"}}),
              QStringLiteral("Too close to my own loss right now · Might read later: after the move"));
    EXPECT_EQ(decline_summary(OrderedJson{{"state", "claimed"}, {"declineReason", "no_time"}}), QString());
}

// Writes reviews straight into the journal's table, so the lookup of kept reviews can be tested
// without loading a dashboard.
class KeptReviews : public reader::testing::JournalTest {
protected:
    // A final review as a dashboard load keeps it.
    void keep(const char* owner, const QString& document, const char* reader) {
        const OrderedJson review{{"documentId", document.toStdString()}, {"readerName", reader},
                                 {"feedback", {{"rating", 4}}}, {"feedbackSubmittedAt", "2026-03-05T10:00:00Z"}};
        // The table statement runs on each call, so it has to be one that can be repeated. The
        // insert names no columns: the order of the bound values must follow the table's.
        store->write([&](SQLite::Database& database) {
            database.exec(FINAL_REVIEWS_TABLE);
            SQLite::Statement save(database, "INSERT INTO beta_final_reviews VALUES (?, ?, ?, 's1', ?)");
            save.bind(1, owner);
            sqlite::bind_text(save, 2, document);
            save.bind(3, reader);
            save.bind(4, reader::journal_json(review));
            save.exec();
        });
    }
    // Sets up a beta read whose id ends in the number padded to two digits, so 1 ends in 01 and 2
    // in 02.
    QString beta(int n, const char* title) {
        const QString document = QStringLiteral("5b0e6a1c-2d3f-4a5b-8c7d-9e0f1a2b3c%1").arg(n, 2, 10, QLatin1Char('0'));
        store->save_beta_setup(document, QString::fromUtf8(title), OrderedJson::object(), QByteArray("c"));
        return document;
    }
};

TEST_F(KeptReviews, AreTheOwnersReviewsOfRemovedBetaReadsOnly) {
    // Three ways a book can stand: Salt Road is removed by request and then deleted, Tide stays
    // live, and Ash Year is deleted without a request.
    const QString salt = beta(1, "Salt Road"), tide = beta(2, "Tide"), ash = beta(3, "Ash Year");
    store->request_beta_removal(salt, QStringLiteral("Salt Road (as removed)"));
    store->delete_beta_project(salt);
    // Nothing waits for reviews the journal has not kept yet.
    EXPECT_TRUE(removed_beta_reviews(*store, QStringLiteral("acct-1")).empty());

    // Of these four, the review of the live book and the one owned by acct-2 must not come back
    // for acct-1.
    keep("acct-1", salt, "Rita");
    keep("acct-1", tide, "Live reader");
    keep("acct-2", salt, "Another author's reader");
    keep("acct-1", ash, "Ola");
    store->delete_beta_project(ash);  // nobody held it: removed without a request

    const std::vector<KeptReview> kept = removed_beta_reviews(*store, QStringLiteral("acct-1"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].document, salt);
    // The title given with the removal request wins over the one in the setup. Ash Year had no
    // request, so its setup title is used.
    EXPECT_EQ(kept[0].title, QStringLiteral("Salt Road (as removed)"));
    EXPECT_EQ(kept[0].review["readerName"], "Rita");
    EXPECT_EQ(review_time(kept[0].review), QStringLiteral("2026-03-05T10:00:00Z"));
    EXPECT_EQ(kept[1].title, QStringLiteral("Ash Year"));
    EXPECT_EQ(kept[1].review["readerName"], "Ola");
    // An empty account id matches nothing; it does not stand for every owner.
    EXPECT_TRUE(removed_beta_reviews(*store, QString()).empty());
    EXPECT_TRUE(removed_beta_reviews(*store, QStringLiteral("acct-3")).empty());
}

// Fills a journal with snapshots, deliveries and comments, and hands the cloud side to
// aggregate_dashboard as plain JSON, so no service is needed.
class DashboardJoin : public reader::testing::JournalTest {
protected:
    // Stores one reader's copy of the manuscript with the given delivery state. The source version
    // carries the reader's id, which lets a test tell whose snapshot was taken as the newest,
    // since all have the same creation time.
    QString snapshot_with_markers(const QString& reader, const OrderedJson& markers, const QString& state) {
        reader::Snapshot snapshot;
        snapshot.snapshot_id = uid();
        snapshot.document_id = QString::fromLatin1(DOCUMENT);
        snapshot.author_id = store->author_id();
        snapshot.reader_id = reader;
        snapshot.document_title = QStringLiteral("Salt");
        snapshot.push_type = QStringLiteral("whole");
        snapshot.created_at = QString::fromLatin1(reader::testing::STAMP);
        snapshot.content = QStringLiteral("One. Two. Three.");
        snapshot.source_version = QStringLiteral("v-") + reader;
        snapshot.chapter_markers = markers;
        reader::testing::commit_snapshot(*store, snapshot, state);
        return snapshot.snapshot_id;
    }
    // add_comment has already stored the comment, so its payload is written again under the same
    // id with the wanted place and time.
    void comment_at(const QString& reader, const QString& snapshot, int offset, const char* created) {
        OrderedJson comment = add_comment(reader, QString::fromLatin1(DOCUMENT), snapshot);
        comment["start_offset"] = offset;
        comment["created_at"] = created;
        store->write([&](SQLite::Database& database) {
            SQLite::Statement update(database, "UPDATE comments SET payload = ? WHERE id = ?");
            update.bind(1, reader::journal_json(comment));
            update.bind(2, comment["comment_id"].get<std::string>());
            update.exec();
        });
    }
    // The title differs from the one in the journal's setup, so a test can see which of the two is
    // shown.
    author_hub::AuthorProject project{QString::fromLatin1(DOCUMENT), QStringLiteral("Entry title")};
};

// A reader's row as the cloud load delivers it. The extra members are written last, so they add to
// the basic ones or replace them.
OrderedJson progress(char letter, const char* state, OrderedJson fraction, OrderedJson extra = OrderedJson::object()) {
    OrderedJson row{{"invitationId", invitation_id(letter)}, {"readerKey", invitation_id(letter)}, {"state", state},
                    {"progress", fraction}};
    for (auto item = extra.begin(); item != extra.end(); ++item) row[item.key()] = item.value();
    return row;
}

// The first row with this name, or null. The pointer leads into data.readers and is good only
// while data lives and that list is unchanged.
const OrderedJson* row_named(const BetaDashboardData& data, const char* name) {
    for (const OrderedJson& row : data.readers)
        if (row["name"] == name) return &row;
    return nullptr;
}

// A fraction becomes a percentage held to 0 to 100. Text, infinity and a boolean count as 0, and a
// completed row shows 100 whatever its fraction says.
TEST_F(DashboardJoin, ProgressIsScaledClampedAndAveragedHalfToEven) {
    const double infinite = std::numeric_limits<double>::infinity();
    const struct {
        OrderedJson fraction;
        bool completed;
        double shown;
    } cases[] = {{0.37, false, 37}, {1.5, false, 100}, {-0.2, false, 0}, {"0.5", false, 0}, {infinite, false, 0},
                 {true, false, 0},  {0.2, true, 100}};
    for (const auto& c : cases) {
        OrderedJson row = progress('a', "claimed", c.fraction);
        if (c.completed) row["completed"] = true;
        const BetaDashboardData data = aggregate_dashboard(*store, project, OrderedJson{{"betaProgress", {row}}});
        ASSERT_EQ(data.readers.size(), 1u);
        EXPECT_DOUBLE_EQ(data.readers[0]["progress"].get<double>(), c.shown) << c.fraction.dump();
    }
    // Both means fall on a half: (50 + 25) / 2 is 37.5 and goes to 38, while (50 + 75) / 2 is 62.5
    // and goes to 62. Rounding halves upwards would give 63 for the second.
    const struct {
        double first, second;
        qint64 average;
    } means[] = {{0.5, 0.25, 38}, {0.5, 0.75, 62}};
    for (const auto& m : means) {
        // The pending row's 0.9 must stay out of the average. That reader counts as invited, but
        // not as accepted or reading.
        const BetaDashboardData data = aggregate_dashboard(
            *store, project, OrderedJson{{"betaProgress", {progress('a', "claimed", m.first), progress('b', "claimed", m.second),
                                                           progress('c', "pending", 0.9)}}});
        EXPECT_EQ(data.average, m.average);
        EXPECT_EQ(data.accepted, 2);
        EXPECT_EQ(data.invited, 3);
        EXPECT_EQ(data.reading, 2);
    }
}

// Reported comments and refused actions are held to the counts' range, each and summed, at the
// 64-bit limits too.
TEST_F(DashboardJoin, ReportedCountsAreHeldToTheirRange) {
    // The high value fits only an unsigned 64-bit number. Read as a signed one it would turn into
    // -1 and be shown as 0 instead of the maximum.
    const OrderedJson low = std::numeric_limits<std::int64_t>::min(), high = std::numeric_limits<std::uint64_t>::max();
    const struct {
        OrderedJson first, second;
        qint64 comments, failures;
    } cases[] = {{low, low, 0, 0},
                 {-1, 7, 7, 0},
                 {std::numeric_limits<std::int64_t>::max(), 1, author_hub::MAX_SERVICE_COUNT, author_hub::MAX_SERVICE_COUNT},
                 {high, high, author_hub::MAX_SERVICE_COUNT, author_hub::MAX_SERVICE_COUNT}};
    // Each count is held to the range before it is added: -1 and 7 give 7, not 6, and the sum is
    // held again. Adding the raw limits would overflow a signed number. The refused actions take
    // the first value alone.
    for (const auto& c : cases) {
        const OrderedJson cloud{{"betaProgress", {progress('a', "claimed", 0.5, {{"comments", c.first}}),
                                                  progress('b', "claimed", 0.5, {{"comments", c.second}})}},
                                {"refusedActions", c.first}};
        const BetaDashboardData data = aggregate_dashboard(*store, project, cloud);
        EXPECT_EQ(data.comments, c.comments) << c.first.dump() << ", " << c.second.dump();
        EXPECT_EQ(data.failures, c.failures) << c.first.dump();
    }
}

// Each of the seven readers stands for one way in which the journal and the cloud can agree,
// differ or lack a row. The checks at the end depend on the order in which the snapshots are
// stored.
TEST_F(DashboardJoin, JournalReadersJoinTheirInvitationOrStandAlone) {
    const QString document = QString::fromLatin1(DOCUMENT);
    store->save_beta_setup(document, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("c"));
    const QString ada = store->add_reader(QStringLiteral("ada@example.com"), QStringLiteral("Ada"));
    const QString bo = store->add_reader(QStringLiteral("bo@example.com"), QStringLiteral("Bo"));
    const QString cy = store->add_reader(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
    const QString di = store->add_reader(QStringLiteral("di@example.com"), QStringLiteral("Di"));
    const QString ed = store->add_reader(QStringLiteral("ed@example.com"), QStringLiteral("Ed"));
    const QString fay = store->add_reader(QStringLiteral("fay@example.com"), QStringLiteral("Fay"));
    const QString gus = store->add_reader(QStringLiteral("gus@example.com"), QStringLiteral("Gus"));
    // The later chapter is listed first, so the markers have to be put in order of offset before a
    // comment can be placed. With starts at 2 and 5, offset 0 lies before both, 3 in "One" and 9
    // in "Two".
    const OrderedJson markers = OrderedJson::array({{{"id", "c2"}, {"title", "Two"}, {"offset", 5}},
                                                    {{"id", "c1"}, {"title", "One"}, {"offset", 2}}});
    const QString ada_copy = snapshot_with_markers(ada, markers, QStringLiteral("received"));
    // Bo has a failed delivery and is paused here, while the cloud says he declined. The cloud's
    // state decides what his row shows.
    snapshot_with_markers(bo, markers, QStringLiteral("failed"));
    store->pause_beta_reader(document, bo, true);
    const QString cy_copy = snapshot_with_markers(cy, markers, QStringLiteral("pending"));
    // Cy keeps a snapshot but loses its delivery, which must read as "Assigned". Di's pending
    // delivery below reads as "Manuscript sent".
    store->write([&](SQLite::Database& database) {
        SQLite::Statement drop(database, "DELETE FROM deliveries WHERE snapshot = ?");
        sqlite::bind_text(drop, 1, cy_copy);
        drop.exec();
    });
    snapshot_with_markers(di, markers, QStringLiteral("pending"));
    // Pausing and resuming leaves Ed tied to the book with no snapshot at all, and he must still
    // get a row.
    store->pause_beta_reader(document, ed, true);
    store->pause_beta_reader(document, ed, false);
    // Fay's copy arrived, but the cloud names her address only among the removed ones, so the
    // journal alone must not bring her back.
    snapshot_with_markers(fay, markers, QStringLiteral("received"));
    snapshot_with_markers(gus, markers, QStringLiteral("received"));
    store->set_beta_invitation_removed(document, gus);
    // Ada's three comments: before the first chapter, in "One" and in "Two".
    comment_at(ada, ada_copy, 0, "2026-03-05T10:00:00Z");
    // As text this time would sort before "10:00:00Z", because a full stop comes before Z.
    // Activity, latest comments and reviews all rely on comparing real times.
    comment_at(ada, ada_copy, 3, "2026-03-05T10:00:00.5+00:00");
    comment_at(ada, ada_copy, 9, "2026-03-05T09:00:00Z");

    // Ada's address differs in case from the journal's and must still match. Of the four reviews
    // two are dropped: one whose feedback is text and not an object, and one for another document.
    const OrderedJson cloud{
        {"betaProgress",
         {progress('a', "claimed", 0.5, {{"email", "ADA@Example.com"}, {"displayName", "Ada cloud"}, {"comments", 5},
                                         {"lastActivity", "2026-03-05T09:30:00Z"}}),
          progress('b', "declined", 0, {{"email", "bo@example.com"}, {"statusChangedAt", "2026-03-01T00:00:00Z"}}),
          progress('x', "pending", 0, {{"email", "xy@example.com"}, {"comments", 2.0}})}},
        {"removedEmails", {"fay@example.com"}},
        {"finalReviews",
         {{{"documentId", DOCUMENT}, {"invitationId", invitation_id('a')}, {"feedback", {{"rating", 4}}},
           {"feedbackSubmittedAt", "2026-03-05T10:00:00Z"}, {"readerName", "Beta reader"}},
          {{"documentId", DOCUMENT}, {"invitationId", invitation_id('x')}, {"feedback", {{"rating", 2}}},
           {"feedbackSubmittedAt", "2026-03-05T10:00:00.5+00:00"}, {"readerName", "X"}},
          {{"documentId", DOCUMENT}, {"invitationId", invitation_id('x')}, {"feedback", "fine"}},
          {{"documentId", "another"}, {"invitationId", invitation_id('x')}, {"feedback", {{"rating", 1}}}}}}};
    const BetaDashboardData data = aggregate_dashboard(*store, project, cloud);

    // The title comes from the journal's setup, not from the project entry.
    EXPECT_EQ(data.title, QStringLiteral("Salt Road"));
    EXPECT_EQ(data.status, QStringLiteral("draft"));
    const OrderedJson* ada_row = row_named(data, "Ada");
    ASSERT_TRUE(ada_row);
    // A joined row keeps the invitation id as its key and carries the journal's reader id beside
    // it. Her journal name also wins over the cloud's "Ada cloud".
    EXPECT_EQ((*ada_row)["key"], invitation_id('a'));
    EXPECT_EQ((*ada_row)["readerId"], ada.toStdString());
    EXPECT_EQ((*ada_row)["status"], "Reading");
    EXPECT_EQ((*ada_row)["delivery"], "received");
    // Compared as instants, the comment with the fraction is the newest activity.
    EXPECT_EQ((*ada_row)["activity"], "2026-03-05T10:00:00.5+00:00");
    const struct {
        const char* name;
        const char* status;
    } statuses[] = {{"Bo", "Declined"}, {"Cy", "Assigned"}, {"Di", "Manuscript sent"}, {"Ed", "Assigned"}};
    for (const auto& s : statuses) {
        const OrderedJson* row = row_named(data, s.name);
        ASSERT_TRUE(row) << s.name;
        EXPECT_EQ((*row)["status"], s.status) << s.name;
    }
    EXPECT_FALSE(row_named(data, "Fay"));  // only a revoked invitation
    EXPECT_FALSE(row_named(data, "Gus"));  // removed on the dashboard
    EXPECT_EQ(data.readers.size(), 6u);    // three cloud rows, then Cy, Di and Ed
    EXPECT_EQ(data.readers[2]["status"], "Invited");
    // The row has an address but no display name. It gets the general name, and the address is not
    // shown in its place.
    EXPECT_EQ(data.readers[2]["name"], "Beta reader");

    // Ada's 5 reported against her 3 local comments add 2; a count of 2.0 adds nothing.
    EXPECT_EQ(data.comments, 5);
    // The two comments known only from the reported count are taken as unaddressed too.
    EXPECT_EQ(data.unaddressed, 5);
    // The comment before the first chapter belongs to no section, so the counts add up to two of
    // the three local comments. At one each, the earlier chapter is named as the most commented.
    EXPECT_EQ(data.sections, (std::vector<std::pair<QString, qint64>>{{QStringLiteral("One"), 1}, {QStringLiteral("Two"), 1}}));
    EXPECT_EQ(data.most_commented, QStringLiteral("One"));
    // Newest first, at 10:00:00.5, 10:00:00 and 09:00:00.
    ASSERT_EQ(data.latest.size(), 3u);
    EXPECT_EQ(data.latest[0]["section"], "One");
    EXPECT_EQ(data.latest[1]["section"], "Manuscript passage");
    EXPECT_EQ(data.latest[2]["section"], "Two");
    EXPECT_EQ(data.latest[0]["reader_name"], "Ada");
    EXPECT_EQ(data.failures, 1);  // Bo's newest snapshot failed, though Bo shows as declined
    EXPECT_EQ(data.declined, 1);
    ASSERT_EQ(data.final_reviews.size(), 2u);
    EXPECT_EQ(data.final_reviews[0]["invitationId"], invitation_id('x'));
    // The review arrived with the general name "Beta reader", which is replaced by the name of the
    // reader joined to its invitation.
    EXPECT_EQ(data.final_reviews[1]["readerName"], "Ada");
    EXPECT_EQ(data.completion_notes, 2);
    // Gus has no row any more, yet his snapshot was stored last and still decides the version.
    EXPECT_EQ(data.version, ("v-" + gus).toStdString());  // the newest snapshot's
}


// Loads the dashboard through a real client against the scripted service, for an author who has
// signed up and has an empty journal.
class CloudDashboardLoad : public evrelle::testing::ServiceClientTest {
protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        account = sign_up_author();
        ASSERT_TRUE(folder.isValid());
        journal = std::make_unique<reader::ReaderStore>(folder.filePath(QStringLiteral("reader")));
    }
    // A scripted answer that is used once. Several answers for one path therefore serve successive
    // requests, which is how a list of more than one page is played.
    Json page(const std::string& path, const Json& body, int status = 200) {
        return Json{{"method", "GET"}, {"path", path}, {"status", status}, {"body", body.dump()}, {"times", 1}};
    }
    // A completion as the service returns it. Without an author it belongs to the signed-in
    // account, so passing another one makes a review that must be left out.
    Json review(const std::string& invitation, const std::string& snapshot, const Json& feedback,
                const std::string& document = DOCUMENT, std::optional<std::string> author = std::nullopt) {
        return Json{{"documentId", document},   {"authorAccountId", author.value_or(account.toStdString())},
                    {"snapshotId", snapshot},   {"invitationId", invitation},
                    {"feedback", feedback},     {"feedbackSubmittedAt", "2026-03-05T10:00:00Z"},
                    {"completedAt", "2026-03-05T10:00:00Z"}};
    }
    // Declared before the journal, so it is destroyed after it: the store closes before its folder
    // is deleted.
    QTemporaryDir folder;
    std::unique_ptr<reader::ReaderStore> journal;
    QString account;
};

// One load meets several failures at once and must still return what it could read, with the
// failures told in a warning. Nothing here may throw.
TEST_F(CloudDashboardLoad, WarnsForWhatFailedAndKeepsTheReviewsOfThisAuthorAndDocument) {
    const std::string a = invitation_id('a'), d = invitation_id('d');
    const std::string completion_a = "/v1/betas/" + a + "/completion", completion_d = "/v1/betas/" + d + "/completion";
    // Takes away the requests made while signing up, so the token count further down covers the
    // load alone.
    take_requests();
    // The invitations come in two pages, joined by the cursor "c1". Rita's completions hold one
    // good review, one for another document, one whose feedback is text and one for another
    // author. Ola's second page repeats the cursor "x", which ends the reading of her reviews.
    // Insights and the purge list answer with errors.
    service_.fault(Json::array({
        page("/v1/betas", Json{{"invitations", {{{"invitationId", a}, {"documentId", DOCUMENT}, {"state", "pending"},
                                                 {"displayName", "Rita"}, {"completedSnapshotId", "s1"}},
                                                {{"invitationId", invitation_id('b')}, {"documentId", DOCUMENT},
                                                 {"state", "revoked"}, {"email", " Sam@X.com "}},
                                                {{"invitationId", invitation_id('c')}, {"documentId", "other"}, {"state", "claimed"}}}},
                               {"nextCursor", "c1"}}),
        page("/v1/betas", Json{{"invitations", {{{"invitationId", d}, {"documentId", DOCUMENT}, {"state", "claimed"},
                                                 {"email", "ola@x.com"}, {"createdAt", "2026-03-01T00:00:00Z"},
                                                 {"completedAt", "2026-03-05T10:00:00Z"}, {"completedSnapshotId", "s2"}}}},
                               {"nextCursor", nullptr}}),
        page("/v1/author/insights/beta/" + std::string(DOCUMENT), Json{{"error", "down"}}, 500),
        page(completion_a, Json{{"completions", {review(a, "s1", {{"rating", 5}}), review(a, "s1", {{"rating", 1}}, "other"),
                                                 review(a, "s0", "great"), review(a, "s9", {{"rating", 2}}, DOCUMENT, "someone")}},
                                {"nextCursor", nullptr}}),
        page(completion_d, Json{{"completions", {review(d, "s2", {{"rating", 3}})}}, {"nextCursor", "x"}}),
        page(completion_d, Json{{"completions", Json::array()}, {"nextCursor", "x"}}),
        Json{{"method", "GET"}, {"path", "/v1/reader/purges"}, {"status", 503}, {"times", 1}},
    }));
    const reader::ReaderService service(*journal);
    reader::AccountBetaClient client(accounts::account_client());
    const CloudDashboard cloud = load_cloud_dashboard(service, client, QString::fromLatin1(DOCUMENT));

    // The revoked invitation and the one for another document get no row.
    ASSERT_EQ(cloud["betaProgress"].size(), 2u);
    const OrderedJson& first = cloud["betaProgress"][0];
    EXPECT_EQ(first["invitationId"], a);
    EXPECT_EQ(first["readerKey"], a);
    EXPECT_EQ(first["displayName"], "Rita");
    EXPECT_TRUE(first["invitedAt"].is_null());
    // Rita has a completedSnapshotId but no completedAt, and the id alone does not make her row
    // completed. Ola has both.
    EXPECT_FALSE(first.contains("completed"));
    EXPECT_EQ(cloud["betaProgress"][1]["completed"], true);
    EXPECT_EQ(cloud["betaProgress"][1]["invitedAt"], "2026-03-01T00:00:00Z");
    EXPECT_EQ(cloud["removedEmails"], OrderedJson::array({"sam@x.com"}));
    EXPECT_EQ(cloud["accountId"], account.toStdString());
    ASSERT_EQ(cloud["finalReviews"].size(), 2u);  // Rita's own, and the page of Ola's kept before the bad cursor
    // A review takes the invitation's display name, or its address where there is no name, as with
    // Ola.
    EXPECT_EQ(cloud["finalReviews"][0]["readerName"], "Rita");
    EXPECT_EQ(cloud["finalReviews"][1]["readerName"], "ola@x.com");
    // The separate warnings are joined into one text, with the sync warning first and the reviews
    // warning a single time.
    const QString warning = to_qstring(cloud["syncWarning"].get<std::string>());
    EXPECT_TRUE(warning.startsWith(QString::fromUtf8(SYNC_WARNING))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QString::fromUtf8(PROGRESS_WARNING)));
    EXPECT_EQ(warning.count(QString::fromUtf8(REVIEWS_WARNING)), 1);

    int tokens = 0;
    for (const Json& request : take_requests()) tokens += json_text(request, "target").startsWith(QStringLiteral("/v1/token"));
    // One for the profile and one for the load; the sync pass takes its own.
    EXPECT_LE(tokens, 3);

    // Insights failing: the rows carry no metrics; the aggregate gives 0, or 100 once completed.
    author_hub::AuthorProject entry(QString::fromLatin1(DOCUMENT), QStringLiteral("Salt"));
    const BetaDashboardData data = aggregate_dashboard(*journal, entry, cloud);
    ASSERT_EQ(data.readers.size(), 2u);
    EXPECT_EQ(data.readers[0]["progress"], 0.0);
    EXPECT_EQ(data.readers[1]["progress"], 100.0);
    EXPECT_EQ(data.readers[1]["status"], "Finished");
    // The journal knows nothing of this document, so there is no setup to give a status and no
    // snapshot to give a version.
    EXPECT_EQ(data.status, QStringLiteral("unknown"));
    EXPECT_TRUE(data.version.is_null());
}

// Only a rejected event of this author on this book may be counted. Each of the other four
// attempts differs from that in one respect.
TEST_F(CloudDashboardLoad, RefusedAuthorActionsOnTheBookCountAsDeliveryIssues) {
    const std::string mine = invitation_id('a'), other = invitation_id('c');
    service_.fault(Json::array({page("/v1/betas", Json{{"invitations", {{{"invitationId", mine}, {"documentId", DOCUMENT},
                                                                          {"state", "claimed"}, {"email", "ola@x.com"}},
                                                                         {{"invitationId", other}, {"documentId", "other"},
                                                                          {"state", "claimed"}}}},
                                                       {"nextCursor", nullptr}})}));
    const reader::ReaderService service(*journal);
    reader::AccountBetaClient client(accounts::account_client());
    const struct {
        const char* owner;  // null: the signed-in author
        std::string path;
        const char* state;
    } attempts[] = {
        {nullptr, "/v1/betas/" + mine + "/events", "rejected"},     // counted
        {nullptr, "/v1/betas/" + mine + "/receipts", "rejected"},   // a receipt, no author action
        {nullptr, "/v1/betas/" + other + "/events", "rejected"},    // another book's
        {nullptr, "/v1/betas/" + mine + "/events", "waiting"},      // still retried on its own
        {"someone-else", "/v1/betas/" + mine + "/events", "rejected"},
    };
    // Used to write rows into the transport's own database for this account, where the load then
    // finds them.
    reader::CloudBetaTransport transport(service, client, account);
    int operation = 0;
    transport.write([&](SQLite::Database& database) {
        for (const auto& attempt : attempts) {
            SQLite::Statement insert(database, "INSERT INTO attempts (owner, operation, state, path, body) VALUES (?, ?, ?, ?, '{}')");
            insert.bind(1, attempt.owner ? std::string(attempt.owner) : account.toStdString());
            insert.bind(2, std::to_string(++operation));
            insert.bind(3, attempt.state);
            insert.bind(4, attempt.path);
            insert.exec();
        }
    });
    const CloudDashboard cloud = load_cloud_dashboard(service, client, QString::fromLatin1(DOCUMENT), false);
    EXPECT_EQ(cloud["refusedActions"], 1);
    author_hub::AuthorProject entry(QString::fromLatin1(DOCUMENT), QStringLiteral("Salt"));
    // The journal is empty, so the one failure comes from the refused action and not from a
    // delivery.
    EXPECT_EQ(aggregate_dashboard(*journal, entry, cloud).failures, 1);
}

// The second page hands back the cursor it was asked with, and following it would never end. A bad
// cursor in one reader's completions only adds a warning, but without the full list of invitations
// the whole load is given up.
TEST_F(CloudDashboardLoad, ARepeatedInvitationCursorFailsTheLoad) {
    const Json looping{{"invitations", Json::array()}, {"nextCursor", "again"}};
    service_.fault(Json::array({page("/v1/betas", looping), page("/v1/betas", looping)}));
    const reader::ReaderService service(*journal);
    reader::AccountBetaClient client(accounts::account_client());
    try {
        load_cloud_dashboard(service, client, QString::fromLatin1(DOCUMENT), false);
        FAIL() << "the load ended";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(INVALID_INVITATION_CURSOR));
    }
}

}  // namespace
}  // namespace evrelle::beta::testing
