/*
 * Checks the call that invites readers to a beta read and delivers the book to them. The call
 * first validates the whole request and throws before anything changes; after that, trouble is
 * reported reader by reader in the results. Contacts and enrollments go into the journal, and a
 * delivery pass then sends invitations and snapshots through a client made by the factory. The
 * fixture gives that client a proxy to the test's own cloud, so tests can change its routes
 * beforehand and read its log afterwards. An enrollment survives a failed pass, which is what
 * makes a later retry possible.
 */
#include "reader_cloud/cloud_fixture.h"

#include "accounts/account_error.h"
#include "reader_integration/cloud/invite.h"

#include <stdexcept>

namespace evrelle::reader::testing {
namespace {

const char* const BOOK = "5b0f3e1c-8a0e-4c44-9d55-1d2b7a0c9e11";

// A cloud that hands out one invitation per reader and accepts every upload and receipt.
class InviteTest : public CloudTest {
protected:
    // The base SetUp comes first because it opens the journal and makes the service on it. The
    // routes set here are defaults, and a test replaces one by assigning to the same key before it
    // calls invite().
    void SetUp() override {
        CloudTest::SetUp();
        cloud.routes[QStringLiteral("/v1/invitations")] = [this](const QString&, const std::optional<Json>& body) {
            // Recording the address before making the id means the list's size numbers the
            // invitations: the first gets 1, the second 2, so no two ids in a test are alike.
            invited.push_back(json_text(*body, "email"));
            return Json{{"invitationId", invitation_id(int(invited.size())).toStdString()}};
        };
        // The trailing star makes this a prefix route, tried only when no exact path matches. The
        // handler gets the path with its query, so it has to cut the query off before looking at
        // the ending.
        cloud.routes[QStringLiteral("/v1/betas/*")] = [](const QString& path, const std::optional<Json>& body) -> Json {
            const QString route = path.section(u'?', 0, 0);
            if (route.endsWith(u"/snapshots")) return echo_upload(path, body);
            // A receipt being sent and the list of receipts share one path and differ only in
            // having a body, so the case with a body must come first. Its answer repeats the hash
            // it was sent.
            if (route.endsWith(u"/receipts") && body) return Json{{"received", true}, {"sha256", body->at("sha256")}};
            if (route.endsWith(u"/receipts")) return Json{{"receipts", Json::array()}, {"nextCursor", nullptr}};
            return Json{{"events", Json::array()}, {"nextCursor", nullptr}};
        };
    }

    // The beta read is BOOK in every call; `document` changes only the payload. Passing another id
    // therefore gives a manuscript that doesn't belong to the beta read.
    std::vector<OrderedJson> invite(const std::vector<InviteEntry>& readers, const QString& document = QString::fromLatin1(BOOK)) {
        return invite_and_deliver(*service, [this] { return std::make_unique<Proxy>(cloud); }, QString::fromLatin1(BOOK),
                                  readers, payload(document));
    }

    static PushPayload payload(const QString& document) {
        PushPayload payload;
        payload.document_id = document;
        payload.title = QStringLiteral("Book");
        payload.content = QStringLiteral("Chapter One\nIt began.");
        payload.push_type = QStringLiteral("whole");
        // A new version for each call, so two invitations within one test never carry the same
        // source version.
        payload.source_version = uid();
        payload.author_name = QStringLiteral("Ann Author");
        return payload;
    }

    // The fixture's cloud_rows supplies the author's account for the placeholder, so only that
    // account's enrollments are counted.
    int enrolled() { return int(cloud_rows("SELECT snapshot FROM enrollments WHERE owner = ?").size()); }

    // The factory hands out a client of its own; this one forwards to the test's cloud.
    class Proxy : public BetaClient {
    public:
        // Keeps a reference, not a copy: token changes and log entries made during the pass land
        // in the test's cloud and are still there once the client is gone. The cloud must outlive
        // the proxy.
        explicit Proxy(FakeCloud& cloud) : cloud_(cloud) {}
        QString endpoint() const override { return cloud_.endpoint(); }
        QString bearer_token() override { return cloud_.bearer_token(); }
        Json request(const QString& url, const std::optional<OrderedJson>& data, const QString& token, qint64 cap) override {
            return cloud_.request(url, data, token, cap);
        }
        Json send_invitation(const OrderedJson& body, const QString& token) override {
            return cloud_.send_invitation(body, token);
        }
        std::optional<QString> refresh_token() const override { return cloud_.refresh_token(); }
        std::optional<Login> stored_login() override { return cloud_.stored_login(); }
        Json profile() override { return cloud_.profile(); }
        std::optional<Json> cached_profile() override { return cloud_.cached_profile(); }

    private:
        FakeCloud& cloud_;
    };

    QStringList invited;
};

TEST_F(InviteTest, EveryCheckFailsTheWholeCallBeforeAnyChange) {
    // With the project in place, a missing beta read can't be the cause of the failures below.
    beta_project(QString::fromLatin1(BOOK));
    const QString good = QStringLiteral("rae@example.com");
    const QString long_address = QString(250, u'a') + QStringLiteral("@b.co");  // 255 characters
    struct Case {
        const char* name;
        std::vector<InviteEntry> readers;
        QString document;
        // Changes the cloud for one case; an empty function leaves it as it is.
        std::function<void(FakeCloud&)> cloud;
        const char* message;
    };
    const std::vector<Case> cases{
        {"another manuscript", {{good, {}, {}}}, QStringLiteral("other-book"), {},
         "The source manuscript does not match this beta read."},
        {"255-character address", {{good, {}, {}}, {long_address, {}, {}}}, QString::fromLatin1(BOOK), {},
         "Enter a valid reader name and email."},
        {"201-character name", {{good, QString(201, u'n'), {}}}, QString::fromLatin1(BOOK), {},
         "Enter a valid reader name and email."},
        {"no at sign", {{QStringLiteral("rae.example.com"), {}, {}}}, QString::fromLatin1(BOOK), {},
         "Enter a valid reader name and email."},
        {"no readers", {}, QString::fromLatin1(BOOK), {}, "Select at least one reader."},
        {"signed out", {{good, {}, {}}}, QString::fromLatin1(BOOK), [](FakeCloud& cloud) { cloud.refresh.reset(); },
         "Sign in with your verified author account first."},
        {"unverified", {{good, {}, {}}}, QString::fromLatin1(BOOK),
         [](FakeCloud& cloud) { cloud.account["emailVerified"] = false; },
         "Sign in with your verified author account first."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The sign-in cases alter the cloud, so it is put back after each one. The copied routes
        // still point at this fixture, so `invited` would go on recording through them.
        FakeCloud saved = cloud;
        if (test.cloud) test.cloud(cloud);
        EXPECT_EQ(failure([&] { invite(test.readers, test.document); }), QString::fromUtf8(test.message));
        cloud = saved;
        // The journal is shared by all the cases, so a contact saved by one would also show up in
        // those after it.
        EXPECT_TRUE(store->readers().empty());
        EXPECT_TRUE(invited.isEmpty());
    }
    // A name of exactly 200 characters and an address of 254 pass.
    const QString longest = QString(249, u'a') + QStringLiteral("@b.co");
    // Both limits in one entry: 249 letters plus the five of "@b.co" make 254. Only acceptance is
    // checked here, not the delivery.
    EXPECT_EQ(invite({{longest, QString(200, u'n'), {}}}).size(), 1u);
}

TEST_F(InviteTest, OneResultPerAddressInFirstPlaceWithTheLaterName) {
    beta_project(QString::fromLatin1(BOOK));
    // Saved before in another letter case: reused, not added again.
    const QString saved = store->add_reader(QStringLiteral("Sam@Example.com"), QStringLiteral("Sam"));
    const std::vector<OrderedJson> results = invite({{QStringLiteral("  RAE@example.com "), QStringLiteral("Rae"), {}},
                                                     {QStringLiteral("sam@example.COM"), {}, {}},
                                                     {QStringLiteral("rae@example.com"), QStringLiteral("Rachel"), {}}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["email"], "rae@example.com");
    EXPECT_EQ(results[1]["email"], "sam@example.com");
    EXPECT_EQ(results[1]["readerId"], saved.toStdString());
    for (const OrderedJson& result : results) {
        EXPECT_EQ(result["queued"], true) << result.dump();
        EXPECT_FALSE(result.contains("error")) << result.dump();
        EXPECT_TRUE(invitation_shaped(to_qstring(result["invitationId"].get<std::string>()))) << result.dump();
    }
    const std::vector<ReaderContact> readers = store->readers();
    ASSERT_EQ(readers.size(), 2u);
    // Sam was saved first, yet Rachel is listed first, so the order of readers() isn't the order
    // of saving.
    EXPECT_EQ(readers[0].name, QStringLiteral("Rachel"));
    // The order in which the invitations went out isn't part of the check. The exact list still
    // proves one invitation per address.
    invited.sort();
    EXPECT_EQ(invited, (QStringList{QStringLiteral("rae@example.com"), QStringLiteral("sam@example.com")}));
}

// Unlike the checks on the request, a missing beta project doesn't throw: the call returns a
// result that carries the error.
TEST_F(InviteTest, WithoutABetaProjectEachReaderFailsAndThePassStillRuns) {
    const std::vector<OrderedJson> results = invite({{QStringLiteral("rae@example.com"), {}, {}}});
    ASSERT_EQ(results.size(), 1u);
    // A reader who was reached has at least four fields: email, readerId, queued and invitationId.
    // Two fields mean the result stops short of that.
    EXPECT_EQ(results[0].size(), 2u) << results[0].dump();
    EXPECT_EQ(results[0]["error"], "Couldn’t complete beta delivery. Check your connection and try again.");
    EXPECT_EQ(enrolled(), 0);
    // The purge list is asked for during a pass, so its entry in the log shows that the pass ran
    // although no reader was enrolled.
    EXPECT_GT(cloud.count(QStringLiteral("GET /v1/reader/purges")), 0);
    // The contact was saved before the failure and stays.
    EXPECT_EQ(store->readers().size(), 1u);
}

TEST_F(InviteTest, AFailedPassLeavesTheSnapshotsEnrolledForRetry) {
    beta_project(QString::fromLatin1(BOOK));
    // Replaces the route from SetUp, so every invitation in this test fails with 503.
    cloud.routes[QStringLiteral("/v1/invitations")] = [](const QString&, const std::optional<Json>&) -> Json {
        throw accounts::AccountError(QStringLiteral("Account service is unavailable (HTTP 503). Please try again."), 503);
    };
    const std::vector<OrderedJson> results = invite({{QStringLiteral("rae@example.com"), {}, {}}});
    ASSERT_EQ(results.size(), 1u);
    // Queued and failed at once: the enrollment is in the journal, but the pass couldn't send it.
    // The error puts "Saved for retry. " before the service's own words, and there is no
    // invitation id because none was handed out.
    EXPECT_EQ(results[0]["queued"], true);
    EXPECT_EQ(results[0]["error"], "Saved for retry. Account service is unavailable (HTTP 503). Please try again.");
    EXPECT_FALSE(results[0].contains("invitationId"));
    EXPECT_EQ(enrolled(), 1);
}

TEST_F(InviteTest, AnOlderRefusedWriteLeavesAReaderTheServiceReachedWithoutError) {
    beta_project(QString::fromLatin1(BOOK));
    // The service refuses the invitation of one address for good; the refusal stays in the journal.
    cloud.routes[QStringLiteral("/v1/invitations")] = [this](const QString&, const std::optional<Json>& body) -> Json {
        // Throws before recording the address, so `invited` holds only readers who were accepted
        // and the ids count only those.
        if (json_text(*body, "email") == u"old@example.com")
            throw accounts::AccountError(QStringLiteral("This book belongs to another Evrelle account."), 403);
        invited.push_back(json_text(*body, "email"));
        return Json{{"invitationId", invitation_id(int(invited.size())).toStdString()}};
    };
    const std::vector<OrderedJson> refused = invite({{QStringLiteral("old@example.com"), {}, {}}});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].contains("error"));

    // The second call mixes a new reader with the refused one. Errors are matched to readers, so
    // the refusal already in the journal marks "old" and leaves "rae" with an invitation id and no
    // error.
    const std::vector<OrderedJson> reached = invite({{QStringLiteral("rae@example.com"), {}, {}},
                                                     {QStringLiteral("old@example.com"), {}, {}}});
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_FALSE(reached[0].contains("error")) << reached[0].dump();
    EXPECT_TRUE(invitation_shaped(to_qstring(reached[0]["invitationId"].get<std::string>()))) << reached[0].dump();
    // The refused reader still reads as waiting.
    EXPECT_TRUE(to_qstring(reached[1]["error"].get<std::string>()).startsWith(QStringLiteral("Saved for retry. ")))
        << reached[1].dump();
}

// Needs neither journal nor cloud, hence no fixture. An AccountError's text is shown as it is,
// with or without a status code; any other exception, such as "disk full", is replaced by one
// general sentence, so internal wording doesn't reach the author. That is also the message a
// reader gets when the beta project is missing.
TEST(DeliveryErrorMessage, AccountErrorsKeepTheirWords) {
    EXPECT_EQ(delivery_error_message(accounts::AccountError(QStringLiteral("Please sign in first."))),
              QStringLiteral("Please sign in first."));
    EXPECT_EQ(delivery_error_message(Error("disk full")),
              QStringLiteral("Couldn’t complete beta delivery. Check your connection and try again."));
    EXPECT_EQ(delivery_error_message(std::runtime_error("boom")),
              QStringLiteral("Couldn’t complete beta delivery. Check your connection and try again."));
}

}  // namespace
}  // namespace evrelle::reader::testing
