/*
 * Runs whole passes of the cloud transport against a fake service that holds one invitation, then
 * checks the journal rows, the posted bodies and the delivery states. The routes read the
 * fixture's event and receipt lists at request time and record what is sent, so a test steers the
 * next pass by changing those lists or replacing a route. A pass can raise an error after part of
 * its work is done, which is why many tests check the message together with the rows left behind.
 */
#include "reader_cloud/cloud_fixture.h"

#include "accounts/account_error.h"

namespace evrelle::reader::testing {
namespace {

using accounts::AccountError;

// A cloud that keeps one invitation's events and receipts as a service would.
class PassTest : public CloudTest {
protected:
    // The routes for snapshots, events and receipts exist for this one invitation. A test that
    // uses another invitation and expects traffic for it has to add its own.
    void SetUp() override {
        CloudTest::SetUp();
        reader = store->add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
        invitation = invitation_id(7);
        base = QStringLiteral("/v1/betas/") + invitation;
        // An invitation request gets the same id whoever is invited, so an enrolled snapshot ends
        // up under the routes set below.
        cloud.routes[QStringLiteral("/v1/invitations")] = [this](const QString&, const std::optional<Json>&) {
            return Json{{"invitationId", invitation.toStdString()}};
        };
        cloud.routes[base + QStringLiteral("/snapshots")] = echo_upload;
        cloud.routes[base + QStringLiteral("/events")] = [this](const QString& path, const std::optional<Json>& body) {
            if (body) {
                posted.push_back(*body);
                // The confirmation is computed from the payload that arrived, so the sender can
                // compare the digest and size with what it meant to send.
                const PayloadHash digest = payload_hash(body->at("payload"));
                return Json{{"id", body->at("payload").at("action_id")}, {"sha256", digest.sha256.toStdString()},
                            {"size", digest.size}};
            }
            Json rows = Json::array();
            // Whatever follows the first equals sign is taken as the cursor, so this works while
            // the cursor is the sole query parameter. Without one the text is empty and events of
            // any sequence are listed. The comparison is by text, which matches numeric order for
            // sequences of equal width.
            const QString after = path.contains(u'=') ? path.section(u'=', 1) : QString();
            for (const Json& event : events)
                if (json_text(event, "sequence") > after) {
                    // The listing leaves the payload out, so the importer has to fetch it through
                    // the route for a single event and can hold it against the listed digest.
                    Json row = event;
                    row.erase("payload");
                    rows.push_back(row);
                }
            return Json{{"events", rows}, {"nextCursor", nullptr}};
        };
        cloud.routes[base + QStringLiteral("/events/*")] = [this](const QString& path, const std::optional<Json>&) {
            for (const Json& event : events)
                if (json_text(event, "sequence") == path.section(u'/', -1)) return event;
            throw AccountError(QStringLiteral("Not found."), 404);
        };
        // One route serves both directions: a request with a body delivers the author's receipt
        // and is confirmed by its hash, and one without a body lists the receipts the test has
        // prepared.
        cloud.routes[base + QStringLiteral("/receipts")] = [this](const QString&, const std::optional<Json>& body) {
            if (body) {
                receipts_sent.push_back(*body);
                return Json{{"received", true}, {"sha256", body->at("sha256")}};
            }
            return Json{{"receipts", reader_receipts}, {"nextCursor", nullptr}};
        };
    }

    // The digest and size are fixed at this moment. A test that edits the payload afterwards
    // therefore gets an event whose content no longer matches them.
    void add_event(const char* kind, const Json& payload, const QString& sequence) {
        const PayloadHash digest = payload_hash(payload);
        events.push_back(Json{{"id", uid().toStdString()},
                              {"kind", kind},
                              {"sequence", sequence.toStdString()},
                              {"sha256", digest.sha256.toStdString()},
                              {"size", digest.size},
                              {"payload", payload}});
    }

    // The offsets 0 to 4 cover "Once" and the text after it is the rest of the sentence, so the
    // snapshot has to contain "Once upon a time." for the comment to fit.
    Json comment_on(const QString& snapshot) {
        return Json{{"comment_id", uid().toStdString()},   {"snapshot_id", snapshot.toStdString()},
                    {"document_id", "d0c00000-0000-4000-8000-00000000000a"},               {"reader_id", reader.toStdString()},
                    {"selected_text", "Once"},              {"start_offset", 0},
                    {"end_offset", 4},                      {"text_before", ""},
                    {"text_after", " upon a time."},        {"comment", "Lovely start"},
                    {"created_at", STAMP},                  {"status", "submitted"}};
    }

    QString reader, invitation, base;
    std::vector<Json> events, posted, receipts_sent;
    Json reader_receipts = Json::array();
};

TEST_F(PassTest, APassInvitesUploadsImportsAnswersAndAcknowledges) {
    const QString snapshot = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon a time."));
    transport().queue_snapshot(snapshot, QStringLiteral("rae@example.com"));
    const Json comment = comment_on(snapshot);
    add_event("comment", comment, QStringLiteral("0000000000000001"));
    transport().sync();

    // The enrollment has become a snapshot row with the invitation the service gave out, and the
    // enrollment row is gone, so a later pass does not invite again.
    EXPECT_EQ(cloud_rows("SELECT invitation FROM snapshots WHERE owner = ?"), std::vector<QString>{invitation});
    EXPECT_TRUE(cloud_rows("SELECT snapshot FROM enrollments WHERE owner = ?").empty());
    // The digest is kept with the row because a later receipt names the snapshot by this value.
    EXPECT_EQ(cloud_rows("SELECT sha FROM snapshots WHERE owner = ?"),
              std::vector<QString>{QString::fromLatin1(payload_hash(*store->snapshot(snapshot)).sha256)});
    ASSERT_TRUE(store->comment(json_text(comment, "comment_id")));
    // The cursor stands on the imported event, so the next pass asks for what comes after it.
    EXPECT_EQ(cloud_rows("SELECT sequence FROM cursors WHERE owner = ?"),
              std::vector<QString>{QStringLiteral("0000000000000001")});
    // The receipt owed for the comment went out in the same pass and is gone.
    ASSERT_EQ(receipts_sent.size(), 1u);
    EXPECT_EQ(receipts_sent[0].at("role"), "author");
    EXPECT_EQ(json_text(receipts_sent[0], "deviceId"), store->author_id());
    EXPECT_TRUE(cloud_rows("SELECT sequence FROM receipts WHERE owner = ?").empty());

    // The author answers; the next pass sends the action once and a reader receipt of its digest
    // marks it received, as a reader receipt of the snapshot's digest marks the delivery.
    const QString action = store->queue_comment_action(action_on(to_ordered(comment), "resolve"));
    // Two passes run before the check, so an action that was sent again on the second would show
    // up as two posted bodies.
    transport().sync();
    transport().sync();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(json_text(posted[0].at("payload"), "action_id"), action);
    EXPECT_EQ(delivery_state(action), QStringLiteral("sent"));
    // Both digests are right but the role is the author's. The pass that follows must leave the
    // action as sent and the delivery as pending.
    reader_receipts = Json::array({Json{{"role", "author"}, {"sha256", payload_hash(posted[0].at("payload")).sha256.toStdString()}},
                                   Json{{"role", "author"}, {"sha256", cloud_rows("SELECT sha FROM snapshots WHERE owner = ?")[0].toStdString()}}});
    transport().sync();
    EXPECT_EQ(delivery_state(action), QStringLiteral("sent"));
    EXPECT_EQ(delivery(snapshot), QStringLiteral("pending"));
    // Nothing but the role changes here, so it is the role that turns the same digests into proof
    // of receipt.
    for (Json& receipt : reader_receipts) receipt["role"] = "reader";
    transport().sync();
    EXPECT_EQ(delivery_state(action), QStringLiteral("received"));
    EXPECT_EQ(delivery(snapshot), QStringLiteral("received"));
}

TEST_F(PassTest, UnorderedHistoryStopsTheImportAfterWhatCameBefore) {
    // The values in turn repeat the sequence just imported, go back behind it, have the wrong
    // length, and have the right length with a letter in it.
    for (const char* bad : {"0000000000000001", "0000000000000000", "12", "000000000000000x"}) {
        events.clear();
        // Clearing the cursor makes the next pass list from the start. Otherwise the fake service
        // would filter out the first two bad values and the pass would not see them.
        transport().write([](SQLite::Database& database) {
            database.exec("DELETE FROM snapshots; DELETE FROM cursors; DELETE FROM receipts; DELETE FROM comments");
        });
        const QString snapshot = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon a time."));
        transport().queue_snapshot(snapshot, std::nullopt, invitation);
        add_event("comment", comment_on(snapshot), QStringLiteral("0000000000000001"));
        // No payload is given because the listed row alone must be enough for the refusal.
        events.push_back(Json{{"id", "x"}, {"kind", "comment"}, {"sequence", bad}, {"sha256", ""}, {"size", 0}});
        EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("The cloud returned unordered beta history.")) << bad;
        // The good event before the bad one stays imported and the cursor rests on it, so the
        // error does not undo earlier work.
        EXPECT_EQ(cloud_rows("SELECT sequence FROM cursors WHERE owner = ?"),
                  std::vector<QString>{QStringLiteral("0000000000000001")})
            << bad;
    }
}

TEST_F(PassTest, ChangedDownloadsAndForeignKindsAreRefused) {
    const QString snapshot = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon a time."));
    transport().queue_snapshot(snapshot, std::nullopt, invitation);
    add_event("comment", comment_on(snapshot), QStringLiteral("0000000000000001"));
    // The digest was taken from the original text, so the download no longer matches what the
    // listing announced.
    events.back()["payload"]["comment"] = "Changed in transit";
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("Cloud feedback is incomplete or changed during download."));
    events.clear();
    // This event has a correct digest, which leaves its kind as the reason for the refusal.
    add_event("poll", Json::object(), QStringLiteral("0000000000000001"));
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("Unsupported cloud beta event."));
    // Neither refused event moved the cursor, so the next pass meets it again instead of skipping
    // it.
    EXPECT_TRUE(cloud_rows("SELECT sequence FROM cursors WHERE owner = ?").empty());
}

// One snapshot is held back by a paused reader, the other by a requested removal of its project.
// Both already have an invitation, so nothing else would keep them from being uploaded.
TEST_F(PassTest, HeldBackSnapshotsAreNeitherUploadedNorErrors) {
    const QString paused = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-000000000001"), QStringLiteral("Text"));
    const QString removed = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-000000000002"), QStringLiteral("Text"));
    transport().queue_snapshot(paused, std::nullopt, invitation_id(1));
    transport().queue_snapshot(removed, std::nullopt, invitation_id(2));
    beta_project(QStringLiteral("d0c00000-0000-4000-8000-000000000001"));
    store->pause_beta_reader(QStringLiteral("d0c00000-0000-4000-8000-000000000001"), reader, true);
    store->request_beta_removal(QStringLiteral("d0c00000-0000-4000-8000-000000000002"), QStringLiteral("Book"));
    transport().sync();
    // The exact log shows that the account and the list of purges are still read, while neither
    // invitation is contacted.
    EXPECT_EQ(cloud.log, (QStringList{QStringLiteral("GET /v1/account"), QStringLiteral("GET /v1/reader/purges")}));
}

TEST_F(PassTest, OneFailureDoesNotStopTheRestAndTheFirstIsRaised) {
    const QString first = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon a time."));
    const QString second = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000b"), QStringLiteral("Text"));
    transport().queue_snapshot(first, QStringLiteral("rae@example.com"));
    transport().queue_snapshot(second, std::nullopt, invitation_id(3));
    // The reply has the expected field with an unusable id, so the failure comes from checking the
    // answer and not from a refused request.
    cloud.routes[QStringLiteral("/v1/invitations")] = [](const QString&, const std::optional<Json>&) {
        return Json{{"invitationId", "short"}};
    };
    cloud.routes[QStringLiteral("/v1/betas/") + invitation_id(3) + QStringLiteral("/snapshots")] = echo_upload;
    // The reply has no nextCursor at all, and the pass accepts this as the end of the list just as
    // it accepts null.
    cloud.routes[QStringLiteral("/v1/betas/") + invitation_id(3) + QStringLiteral("/events")] =
        [](const QString&, const std::optional<Json>&) { return Json{{"events", Json::array()}}; };
    cloud.routes[QStringLiteral("/v1/betas/") + invitation_id(3) + QStringLiteral("/receipts")] =
        [](const QString&, const std::optional<Json>&) { return Json{{"receipts", Json::array()}}; };
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("The cloud did not confirm the beta invitation."));
    // A stored digest marks an uploaded snapshot. The second one got through although the first
    // failed, and the first keeps its enrollment for another try.
    EXPECT_EQ(cloud_rows("SELECT id FROM snapshots WHERE owner = ? AND sha IS NOT NULL"), std::vector<QString>{second});
    EXPECT_EQ(cloud_rows("SELECT snapshot FROM enrollments WHERE owner = ?"), std::vector<QString>{first});
}

TEST_F(PassTest, RejectedWritesAreListedRetriedOrDiscardedWithWhatWouldResendThem) {
    const QString snapshot = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon a time."));
    transport().queue_snapshot(snapshot, std::nullopt, invitation);
    const Json comment = comment_on(snapshot);
    add_event("comment", comment, QStringLiteral("0000000000000001"));
    int receipt_status = 403;
    // The status is captured by reference, so changing the variable later turns the refusal into a
    // confirmation without replacing the route.
    cloud.routes[base + QStringLiteral("/receipts")] = [&](const QString&, const std::optional<Json>& body) -> Json {
        if (!body) return Json{{"receipts", Json::array()}};
        receipts_sent.push_back(*body);
        if (receipt_status != 200) throw AccountError(QStringLiteral("The invitation was removed."), receipt_status);
        return Json{{"received", true}, {"sha256", body->at("sha256")}};
    };
    // The comment arrives in the first pass; its action goes in the second, and is refused.
    cloud.routes[base + QStringLiteral("/events")] = [this, inner = cloud.routes[base + QStringLiteral("/events")]](
                                                         const QString& path, const std::optional<Json>& body) -> Json {
        if (body) throw AccountError(QStringLiteral("The comment was withdrawn."), 410);
        return inner(path, body);
    };
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("The invitation was removed."));
    // The comment was imported before its receipt was refused, so it can be answered in spite of
    // the failed pass.
    const QString action = store->queue_comment_action(action_on(to_ordered(comment), "resolve"));
    // The receipt refused in the first pass does not hide the new refusal: this pass raises the
    // action's own message.
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("The comment was withdrawn."));

    CloudBetaTransport cloud_transport = transport();
    std::vector<RejectedWrite> rejected = cloud_transport.rejected_writes();
    ASSERT_EQ(rejected.size(), 2u);
    EXPECT_EQ(rejected[0].path, base + QStringLiteral("/receipts"));
    // For a receipt, the id is the sequence of the event it acknowledges.
    EXPECT_EQ(rejected[0].data["id"], "0000000000000001");
    EXPECT_EQ(rejected[0].status, 403);
    EXPECT_EQ(rejected[1].path, base + QStringLiteral("/events"));
    EXPECT_EQ(rejected[1].status, 410);

    // Retried, the receipt goes once more on the next pass (and is confirmed now).
    receipt_status = 200;
    cloud_transport.retry_rejected(rejected[0].operation);
    // Counted after the retry call, so the one extra receipt must come from the pass itself.
    const size_t before = receipts_sent.size();
    // The receipt now goes through, yet the pass still reports an error because the refused action
    // is waiting for a decision.
    EXPECT_EQ(failure([&] { transport().sync(); }), QString::fromLatin1(REJECTED_MESSAGE));
    EXPECT_EQ(receipts_sent.size(), before + 1);
    EXPECT_TRUE(cloud_rows("SELECT sequence FROM receipts WHERE owner = ?").empty());

    // Discarded, the action fails with the refusal's text and no pass offers it again.
    cloud_transport.discard_rejected(rejected[1].operation);
    EXPECT_EQ(delivery_state(action), QStringLiteral("failed"));
    const int sent = cloud.count(QStringLiteral("POST ") + base + QStringLiteral("/events"));
    // This pass runs without an expected failure: once the last refused write is decided, nothing
    // remains to report.
    transport().sync();
    EXPECT_EQ(cloud.count(QStringLiteral("POST ") + base + QStringLiteral("/events")), sent);
    EXPECT_TRUE(cloud_transport.rejected_writes().empty());
    // A decision can be made once. The operation left the list when it was discarded, so a retry
    // is refused.
    EXPECT_EQ(failure([&] { cloud_transport.retry_rejected(rejected[1].operation); }),
              QStringLiteral("This queued operation is not waiting for a decision."));
}

TEST_F(PassTest, DiscardingARefusedInvitationDropsItsEnrollment) {
    const QString snapshot = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon a time."));
    transport().queue_snapshot(snapshot, QStringLiteral("rae@example.com"));
    // A refusal by status, unlike a malformed answer, puts the invitation on the list of rejected
    // writes.
    cloud.routes[QStringLiteral("/v1/invitations")] = [](const QString&, const std::optional<Json>&) -> Json {
        throw AccountError(QStringLiteral("This reader cannot be invited."), 422);
    };
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("This reader cannot be invited."));
    CloudBetaTransport cloud_transport = transport();
    const std::vector<RejectedWrite> rejected = cloud_transport.rejected_writes();
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].data["email"], "rae@example.com");
    // The enrollment row is what a pass turns into an invitation request, so discarding has to
    // remove it along with the rejected write.
    cloud_transport.discard_rejected(rejected[0].operation);
    EXPECT_TRUE(cloud_rows("SELECT snapshot FROM enrollments WHERE owner = ?").empty());
    transport().sync();
    // The one request counted is the refused one, so the pass after the discard sent no other.
    EXPECT_EQ(cloud.count(QStringLiteral("POST /v1/invitations")), 1);
}

}  // namespace
}  // namespace evrelle::reader::testing
