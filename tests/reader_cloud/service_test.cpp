// The transport and the notification sync against a real evrelle-service: an author's journal on
// one side, the reader's requests made by hand on the other.
#include "reader_cloud/cloud_fixture.h"

#include "accounts/account_client.h"
#include "reader_integration/cloud/cloud_purge.h"
#include "reader_integration/cloud/notifications.h"
#include "support/account_client/service_client.h"

namespace evrelle::reader::testing {
namespace {

// Both tests hang their snapshots on this one id. It stays a plain char pointer so that it can go
// straight into the hand-written Json as well as through QString::fromLatin1.
const char* const DOCUMENT = "d0c00000-0000-4000-8000-0000000000e1";

// Members are destroyed in reverse order of declaration: the service goes before the store it was
// built on, and the temporary folder holding the store's files goes last. Keep that order when
// adding members.
class CloudServiceTest : public evrelle::testing::ServiceClientTest {
protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<ReaderStore>(folder.filePath(QStringLiteral("reader")));
        service = std::make_unique<ReaderService>(*store);
        author = sign_up_author();
        verify_author_email();
        rae = service_.sign_up(QStringLiteral("rae@example.com"));
        // Verifying the address takes two calls: the first makes the service issue a code for this
        // session, the second hands in the code read from the service's outbox.
        const auto sent = service_.identity(QStringLiteral("sendOobCode"),
                                            Json{{"requestType", "VERIFY_EMAIL"}, {"idToken", rae.id_token.toStdString()}});
        ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
        const auto verified = service_.identity(
            QStringLiteral("update"), Json{{"oobCode", service_.outbox_code(QStringLiteral("rae@example.com")).toStdString()}});
        ASSERT_EQ(verified.status, 200) << verified.body.toStdString();
        // An id token keeps the claims it was issued with, so the session from sign_up would still
        // describe an unverified address. Signing in again replaces it before a test uses
        // rae.id_token.
        rae = service_.sign_in(QStringLiteral("rae@example.com"));
        reader = store->add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
    }

    // A pass of the author's transport with a client from the program's factory.
    void pass(bool force = false) {
        // Client and transport are made anew for each pass, so a later pass builds on what an
        // earlier one stored, not on fields left in a transport object.
        AccountBetaClient client(accounts::account_client());
        CloudBetaTransport(*service, client, author).sync(force);
    }
    // Gives the message of the error that ended the pass, or an empty string if the pass went
    // through.
    QString pass_failure(bool force = false) {
        return failure([&] { pass(force); });
    }

    // The statement needs one placeholder, for the owner, which is bound to the author's id. The
    // callers select a single column, one text per row.
    std::vector<QString> cloud_rows(const char* statement) {
        AccountBetaClient client(accounts::account_client());
        return CloudBetaTransport(*service, client, author).write([&](SQLite::Database& database) {
            return cloud::texts(database, statement, author);
        });
    }

    QTemporaryDir folder;
    std::unique_ptr<ReaderStore> store;
    std::unique_ptr<ReaderService> service;
    QString author, reader;
    evrelle::testing::TestService::Session rae;
};

TEST_F(CloudServiceTest, ASnapshotGoesOutAndTheReadersCommentAndReceiptComeBack) {
    const QString snapshot = save_snapshot(*store, reader, QString::fromLatin1(DOCUMENT), QStringLiteral("Once upon a time."));
    {
        AccountBetaClient client(accounts::account_client());
        CloudBetaTransport(*service, client, author).queue_snapshot(snapshot, QStringLiteral("rae@example.com"));
    }
    pass();
    // The enrolment named only an email address, so the invitation has to be read back from the
    // stored row before the reader's paths can be built. A row whose sha is still null is left
    // out, and the size check then fails.
    const std::vector<QString> invitations = cloud_rows("SELECT invitation FROM snapshots WHERE owner = ? AND sha IS NOT NULL");
    ASSERT_EQ(invitations.size(), 1u);
    const QString betas = QStringLiteral("/v1/betas/") + invitations[0];

    // The reader sees the invitation, accepts it, comments and confirms the snapshot.
    const auto listed = service_.account(QStringLiteral("/v1/betas?role=reader"), rae.id_token);
    ASSERT_EQ(listed.status, 200) << listed.body.toStdString();
    ASSERT_EQ(listed.json().at("betas").size(), 1u);
    ASSERT_EQ(service_.account(betas + QStringLiteral("/claim"), rae.id_token, Json::object()).status, 200);
    // The offsets are half-open positions in the snapshot's text: "Once" covers 0 to 4, and the 13
    // characters of text_after complete the 17 of "Once upon a time.".
    const Json comment{{"comment_id", uid().toStdString()}, {"snapshot_id", snapshot.toStdString()},
                       {"document_id", DOCUMENT},           {"reader_id", reader.toStdString()},
                       {"selected_text", "Once"},            {"start_offset", 0},
                       {"end_offset", 4},                    {"text_before", ""},
                       {"text_after", " upon a time."},      {"comment", "Lovely start"},
                       {"created_at", STAMP},                {"status", "submitted"}};
    ASSERT_EQ(service_.account(betas + QStringLiteral("/events"), rae.id_token, Json{{"kind", "comment"}, {"payload", comment}}).status,
              200);
    // The digest comes from the author's own stored snapshot; the test never downloads the
    // manuscript as the reader.
    const QString digest = QString::fromLatin1(payload_hash(*store->snapshot(snapshot)).sha256);
    const auto receipt = service_.account(betas + QStringLiteral("/receipts"), rae.id_token,
                                          Json{{"kind", "snapshot"}, {"id", snapshot.toStdString()},
                                               {"sha256", digest.toStdString()}, {"deviceId", "rae-phone"}, {"role", "reader"}});
    ASSERT_EQ(receipt.status, 200) << receipt.body.toStdString();

    pass();
    ASSERT_TRUE(store->comment(json_text(comment, "comment_id")));
    EXPECT_TRUE(cloud_rows("SELECT sequence FROM receipts WHERE owner = ?").empty());
    // Deliveries are read through the store itself, while cloud_rows goes through the transport.
    // The state has to reach "received" on the strength of the receipt posted above.
    EXPECT_EQ(store->read([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT state FROM deliveries WHERE snapshot = ?");
        sqlite::bind_text(query, 1, snapshot);
        query.executeStep();
        return sqlite::text(query.getColumn(0));
    }), QStringLiteral("received"));

    // The comment became the author's notification, pulled behind a checkpoint and acknowledged.
    AccountBetaClient client(accounts::account_client());
    const Json profile = client.profile();
    // The sync runs for the account in the fetched profile, while the cache below is opened by
    // author id. Both must mean the same account, or no rows would be found.
    NotificationSync(*service, client, profile.at("account")).sync();
    const auto rows = NotificationCache(*store, author).rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->at("type"), "beta_comment_received");
    EXPECT_EQ(rows[0]->at("metadata").at("count"), 1);
    EXPECT_FALSE(NotificationCache(*store, author).sync_state()->ack);

    // An author action refused for a while, then for good, then sent once the author retries it.
    const QString action = store->queue_comment_action(
        Json{{"action_id", uid().toStdString()},  {"comment_id", comment.at("comment_id")}, {"snapshot_id", snapshot.toStdString()},
             {"document_id", DOCUMENT},           {"reader_id", reader.toStdString()},      {"author_id", store->author_id().toStdString()},
             {"action", "resolve"},               {"created_at", STAMP},                    {"reply_id", nullptr},
             {"reply_text", ""}});
    // The fault answers one matching POST only. The action's write therefore fails once with 503
    // and is journaled as failed, to be tried again later.
    service_.fault(Json{{"method", "POST"}, {"path", (betas + QStringLiteral("/events")).toStdString()}, {"status", 503}, {"times", 1}});
    EXPECT_FALSE(pass_failure().isEmpty());
    EXPECT_EQ(cloud_rows("SELECT status FROM attempts WHERE owner = ? AND state = 'failed'"), std::vector<QString>{QStringLiteral("503")});
    service_.fault(Json{{"method", "POST"}, {"path", (betas + QStringLiteral("/events")).toStdString()}, {"status", 403}, {"times", 1}});
    // Force is needed here: the 503 has just put the write on a wait, and an unforced pass would
    // hold it back before it could meet the 403.
    EXPECT_FALSE(pass_failure(true).isEmpty());
    // The 403 fault was used up by the pass before, so this refusal comes from the journal and not
    // from the service. Forcing does not lift a rejection.
    EXPECT_EQ(pass_failure(true), QString::fromLatin1(REJECTED_MESSAGE));
    {
        AccountBetaClient retry(accounts::account_client());
        CloudBetaTransport transport(*service, retry, author);
        const std::vector<RejectedWrite> rejected = transport.rejected_writes();
        ASSERT_EQ(rejected.size(), 1u);
        EXPECT_EQ(rejected[0].status, 403);
        // The rejected write is named by its operation id. Once it is released, the pass below
        // sends it without force.
        transport.retry_rejected(rejected[0].operation);
    }
    EXPECT_EQ(pass_failure(), QString());
    bool sent = false;
    for (const auto& row : store->comment_action_deliveries()) sent = sent || (row.id == action && row.state == u"sent");
    EXPECT_TRUE(sent);
}

TEST_F(CloudServiceTest, AFinishedResetIsListedAndForgottenOnce) {
    const QString snapshot = save_snapshot(*store, reader, QString::fromLatin1(DOCUMENT), QStringLiteral("Once upon a time."));
    {
        AccountBetaClient client(accounts::account_client());
        CloudBetaTransport(*service, client, author).queue_snapshot(snapshot, QStringLiteral("rae@example.com"));
    }
    pass();
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    const QString token = accounts::account_client()._token();
    // The request id is fixed, so each round of the loop repeats the same request until the
    // answer's state is "complete".
    const Json reset{{"confirmation", "DELETE ALL"}, {"requestId", "6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f"}};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto answer = service_.account(QStringLiteral("/v1/author/debug-reset"), token, reset);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        if (answer.json().at("state") == "complete") break;
    }
    // This pass carries the reset over to the author's machine: the snapshot and its cloud row
    // disappear, while the reader added in SetUp stays.
    pass();
    EXPECT_FALSE(store->snapshot(snapshot));
    EXPECT_TRUE(cloud_rows("SELECT id FROM snapshots WHERE owner = ?").empty());
    EXPECT_EQ(store->readers().size(), 1u);
    // Listed again on the next pass, the applied reset deletes nothing new.
    const QString later = save_snapshot(*store, reader, QString::fromLatin1(DOCUMENT), QStringLiteral("Again."));
    pass();
    EXPECT_TRUE(store->snapshot(later));
}

}  // namespace
}  // namespace evrelle::reader::testing
