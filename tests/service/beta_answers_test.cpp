// The author's listing of the invitations they sent, the reader's answers to an invitation, the
// reading progress, the final reviews and the notify-then-remove request of a beta read.
#include "beta_support.h"
#include "common/payload_hash.h"
#include "service/beta_routes.h"

#include <map>

namespace evrelle::testing {
namespace {

// The snapshot id that `send_snapshot` uses by default and that the completion checks expect back.
// The removal test with four readers puts it first in its own list of ids.
const char* const FIRST_SNAPSHOT = "a1b2c3d4-0000-4000-8000-000000000001";

// Fixture of shorthands for the requests these tests repeat. Ann is the author throughout; Rita
// and Sam answer as invited readers, and also serve as the strangers who must be refused or see
// nothing. A request through `as` reads when it has no body and writes when it has one, so one
// target can serve for both.
class BetaAnswers : public BetaService {
protected:
    // Fetches one page of the author's listing for `who`. An empty cursor leaves the parameter
    // out, which asks for the first page; to go on, pass the `nextCursor` of the page before.
    Json listing(const TestService::Session& who, const QString& cursor = {}) {
        const ServiceAnswer answer =
            as(who, QStringLiteral("/v1/betas?role=author") + (cursor.isEmpty() ? QString() : QStringLiteral("&cursor=") + cursor));
        // This is an EXPECT because GoogleTest's ASSERT macros return without a value and so don't
        // compile in a function that returns one. After a wrong status the body is still parsed
        // and handed back.
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json();
    }
    // Sends Ann's snapshot to one invitation. A failed ASSERT in here leaves only this helper: the
    // calling test is marked as failed but runs on.
    void send_snapshot(const QString& invitation, const char* id = FIRST_SNAPSHOT) {
        ASSERT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", snapshot(id)}}).status, 200);
    }
    // Target of the removal of DOCUMENT; `rest` is appended as it stands, so "/finish" must bring
    // its own slash.
    static QString removal(const QString& rest = {}) {
        return QStringLiteral("/v1/beta-removals/") + QLatin1String(DOCUMENT) + rest;
    }
};

// Three invitations end up claimed, declined and revoked. The changes are made in the reverse
// order of sending, third, second, first, so a listing sorted by the latest change would come out
// backwards and fail.
TEST_F(BetaAnswers, TheAuthorListsTheirOwnInvitationsWithTheReadersAnswersInAStableOrder) {
    const QString first = invite();
    const QString second = invite(DOCUMENT, "sam@example.com");
    const QString third = invite(OTHER_DOCUMENT, "ola@example.com");
    // Removing an invitation doesn't take its row out of the listing: it stays as the third row,
    // with the state "revoked".
    ASSERT_EQ(as(ann, QStringLiteral("/v1/invitations/") + third + QStringLiteral("/remove"), Json::object()).status, 200);
    ASSERT_EQ(as(sam, beta(second, "decline"), Json{{"declineReason", "no_time"}, {"readLater", "maybe"}}).status, 200);
    const ServiceAnswer claimed = as(rita, beta(first, "claim"), Json::object());
    ASSERT_EQ(claimed.status, 200) << claimed.body.toStdString();
    EXPECT_EQ(claimed.json()["state"], "claimed");

    const Json rows = listing(ann)["invitations"];
    // This check is fatal because the lines below index the rows directly.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["invitationId"], first.toStdString());
    EXPECT_EQ(rows[0]["state"], "claimed");
    EXPECT_EQ(rows[0]["title"], "The Salt Road");
    EXPECT_EQ(rows[0]["email"], "rita@example.com");
    EXPECT_TRUE(rows[0].contains("statusChangedAt"));
    // The key is absent, not null, on an invitation that wasn't declined.
    EXPECT_FALSE(rows[0].contains("declineReason"));
    EXPECT_EQ(rows[1]["state"], "declined");
    EXPECT_EQ(rows[1]["declineReason"], "no_time");
    EXPECT_EQ(rows[1]["readLater"], "maybe");
    EXPECT_EQ(rows[2]["state"], "revoked");
    for (const Json& row : rows) EXPECT_EQ(row["removal_pending"], false);
    // Nobody else sees Ann's invitations as theirs.
    EXPECT_EQ(listing(rita)["invitations"], Json::array());
    EXPECT_EQ(listing(sam)["invitations"], Json::array());
}

// Two invitations more than a page holds give one full page and a second with exactly two rows, so
// both the full page and the last one are seen.
TEST_F(BetaAnswers, TheListingPagesByAnOpaqueCursorUntilNull) {
    std::vector<QString> sent;
    // Each invitation needs its own address: inviting the same reader to the same document again
    // returns the invitation that already exists, and the rows would not add up to BETA_PAGE + 2.
    for (int number = 0; number < service::BETA_PAGE + 2; ++number)
        sent.push_back(invite(DOCUMENT, QStringLiteral("reader%1@example.com").arg(number).toUtf8().constData()));
    const Json first = listing(ann);
    ASSERT_EQ(first["invitations"].size(), size_t(service::BETA_PAGE));
    // The cursor is a string as long as more rows follow and null on the last page. It is checked
    // fatally since the next request passes it on.
    ASSERT_TRUE(first["nextCursor"].is_string());
    const Json second = listing(ann, json_text(first["nextCursor"]));
    ASSERT_EQ(second["invitations"].size(), 2u);
    EXPECT_TRUE(second["nextCursor"].is_null());
    std::vector<QString> listed;
    for (const Json* page : {&first, &second})
        for (const Json& row : (*page)["invitations"]) listed.push_back(json_text(row, "invitationId"));
    // Comparing the complete lists in order catches a row that is skipped or repeated where the
    // pages meet, as well as a wrong order.
    EXPECT_EQ(listed, sent);
    // A cursor of another account or of no invitation is refused.
    EXPECT_EQ(as(rita, QStringLiteral("/v1/betas?role=author&cursor=") + json_text(first["nextCursor"])).status, 400);
    EXPECT_EQ(as(ann, QStringLiteral("/v1/betas?role=author&cursor=nothing")).status, 400);
}

// The refusals differ by who asks and when: 404 for an account that wasn't invited, 403 for the
// author, who may see the invitation but not answer it, and 409 for the right reader at the wrong
// moment. Malformed bodies get 400.
TEST_F(BetaAnswers, OnlyTheReaderAnswersAndProgressOrCompletionNeedAClaim) {
    const QString invitation = invite();
    // The snapshot is sent first so that the review names one that exists. The early completion is
    // then refused for the missing claim and not for an unknown snapshot, which would be a 400.
    send_snapshot(invitation);
    const Json review{{"snapshotId", FIRST_SNAPSHOT}, {"feedback", {{"rating", 4}}}};
    EXPECT_EQ(as(sam, beta(invitation, "claim"), Json::object()).status, 404);
    EXPECT_EQ(as(ann, beta(invitation, "claim"), Json::object()).status, 403);
    EXPECT_EQ(as(rita, beta(invitation, "progress"), Json{{"progress", 0.5}}).status, 409);
    EXPECT_EQ(as(rita, beta(invitation, "completion"), review).status, 409);
    // No removal has been requested yet, so there is nothing to acknowledge.
    EXPECT_EQ(as(rita, beta(invitation, "acknowledge-removal"), Json::object()).status, 409);
    ASSERT_EQ(as(rita, beta(invitation, "claim"), Json::object()).status, 200);

    // One bad request: the last part of the target and the body that must be refused.
    struct Refused {
        const char* action;
        Json body;
    };
    // These run after the claim, so the state of the invitation can't be what refuses them. They
    // cover a number out of range (1.5), a boolean and a string in place of a number, a snapshot
    // never sent, feedback that isn't an object, a reason that isn't text, and control characters
    // (escape, newline) in the text fields.
    for (const Refused& refused : {Refused{"progress", Json{{"progress", 1.5}}}, Refused{"progress", Json{{"progress", true}}},
                                   Refused{"progress", Json{{"progress", "0.5"}}},
                                   Refused{"completion", Json{{"snapshotId", "b1b2c3d4-0000-4000-8000-000000000009"},
                                                              {"feedback", Json::object()}}},
                                   Refused{"completion", Json{{"snapshotId", FIRST_SNAPSHOT}, {"feedback", "great"}}},
                                   Refused{"decline", Json{{"declineReason", 3}}},
                                   Refused{"decline", Json{{"declineReason", "no_time\u001b[2J"}}},
                                   Refused{"decline", Json{{"readLater", "maybe\n"}}}}) {
        EXPECT_EQ(as(rita, beta(invitation, refused.action), refused.body).status, 400) << refused.body.dump();
    }
    // That this succeeds also shows that the refused declines above changed nothing: the claim
    // still stands.
    ASSERT_EQ(as(rita, beta(invitation, "progress"), Json{{"progress", 0.25}}).status, 200);
    const ServiceAnswer done = as(rita, beta(invitation, "completion"), review);
    ASSERT_EQ(done.status, 200) << done.body.toStdString();
    EXPECT_EQ(done.json()["completedSnapshotId"], FIRST_SNAPSHOT);
    EXPECT_TRUE(done.json().contains("completedAt"));

    // The target that took the review lists the reviews when read without a body. That list is for
    // the author; the reader gets 403 even though the review is their own.
    EXPECT_EQ(as(rita, beta(invitation, "completion")).status, 403);
    const Json reviews = as(ann, beta(invitation, "completion")).json();
    ASSERT_EQ(reviews["completions"].size(), 1u);
    const Json& row = reviews["completions"][0];
    EXPECT_EQ(row["documentId"], DOCUMENT);
    EXPECT_EQ(row["authorAccountId"], ann.account_id.toStdString());
    EXPECT_EQ(row["invitationId"], invitation.toStdString());
    EXPECT_EQ(row["snapshotId"], FIRST_SNAPSHOT);
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, but not at those inside parentheses.
    EXPECT_EQ(row["feedback"], (Json{{"rating", 4}}));
    EXPECT_TRUE(reviews["nextCursor"].is_null());
    // The same snapshot reviewed again replaces its review.
    ASSERT_EQ(as(rita, beta(invitation, "completion"), Json{{"snapshotId", FIRST_SNAPSHOT}, {"feedback", {{"rating", 5}}}}).status,
              200);
    // The row that held rating 4 now holds 5.
    EXPECT_EQ(as(ann, beta(invitation, "completion")).json()["completions"][0]["feedback"], (Json{{"rating", 5}}));
}

// Inviting is repeatable for the same reader and document: it returns the same invitation. What
// happens to the state depends on the answer so far: a claim is kept, while a decline goes back to
// pending.
TEST_F(BetaAnswers, InvitingAClaimedReaderAgainKeepsTheClaim) {
    const QString invitation = invite();
    ASSERT_EQ(as(rita, beta(invitation, "claim"), Json::object()).status, 200);
    EXPECT_EQ(invite(), invitation);
    EXPECT_EQ(listing(ann)["invitations"][0]["state"], "claimed");
    // Resending, like inviting again, must not put a claimed invitation back to pending.
    const ServiceAnswer resent = as(ann, QStringLiteral("/v1/invitations/") + invitation + QStringLiteral("/resend"), Json::object());
    EXPECT_EQ(resent.json()["state"], "claimed");
    // A declined reader invited again is asked again.
    const QString other = invite(OTHER_DOCUMENT);
    ASSERT_EQ(as(rita, beta(other, "decline"), Json::object()).status, 200);
    invite(OTHER_DOCUMENT);
    // Index 1 because the listing follows the order of sending: the claimed invitation to DOCUMENT
    // is row 0, this one row 1.
    EXPECT_EQ(listing(ann)["invitations"][1]["state"], "pending");
}

// Four invitations are sent but two rows come back: the revoked one and the one to the other
// document drop out.
TEST_F(BetaAnswers, BetaInsightsGiveEachUnrevokedInvitationsProgressAndComments) {
    // A document without invitations gives an empty list and not an error.
    EXPECT_EQ(as(ann, QStringLiteral("/v1/author/insights/beta/") + QLatin1String(DOCUMENT)).json(),
              (Json{{"betaProgress", Json::array()}}));
    const QString reading = invite();
    const QString waiting = invite(DOCUMENT, "sam@example.com");
    const QString removed = invite(DOCUMENT, "ola@example.com");
    invite(OTHER_DOCUMENT);
    ASSERT_EQ(as(ann, QStringLiteral("/v1/invitations/") + removed + QStringLiteral("/remove"), Json::object()).status, 200);
    ASSERT_EQ(as(rita, beta(reading, "claim"), Json::object()).status, 200);
    ASSERT_EQ(as(rita, beta(reading, "progress"), Json{{"progress", 0.37}}).status, 200);
    ASSERT_EQ(as(rita, beta(reading, "events"), comment(comment_id(1))).status, 200);
    // The second comment has an id of its own; the count of 2 below rests on that.
    ASSERT_EQ(as(rita, beta(reading, "events"), comment(comment_id(2))).status, 200);

    const Json rows = as(ann, QStringLiteral("/v1/author/insights/beta/") + QLatin1String(DOCUMENT)).json()["betaProgress"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["invitationId"], reading.toStdString());
    // EXPECT_DOUBLE_EQ allows for the last bits of a double, which 0.37 can't be held in exactly.
    EXPECT_DOUBLE_EQ(rows[0]["progress"].get<double>(), 0.37);
    EXPECT_EQ(rows[0]["comments"], 2);
    EXPECT_TRUE(rows[0]["lastActivity"].is_string());
    EXPECT_EQ(rows[1]["invitationId"], waiting.toStdString());
    // An invitation nobody has answered is still listed, with zero progress, zero comments and a
    // null time, so a client finds the same keys in both rows.
    EXPECT_EQ(rows[1]["progress"], 0.0);
    EXPECT_TRUE(rows[1]["lastActivity"].is_null());
    EXPECT_EQ(rows[1]["comments"], 0);
    // Another account's view of the same document is its own: empty.
    EXPECT_EQ(as(sam, QStringLiteral("/v1/author/insights/beta/") + QLatin1String(DOCUMENT)).json()["betaProgress"],
              Json::array());
}

// Follows one removal from "none" through "pending" to "finished". The author requests it, each
// reader who was sent the text and claimed it acknowledges, and the author then finishes with a
// call of its own.
TEST_F(BetaAnswers, ARemovalIsRecordedOnceAndFinishesOnlyWhenEveryReaderAcknowledged) {
    EXPECT_EQ(as(ann, removal()).json(), (Json{{"authorAccountId", ann.account_id.toStdString()}, {"state", "none"}}));
    // Finishing without a request is a conflict; it doesn't start a removal by itself.
    EXPECT_EQ(as(ann, removal(QStringLiteral("/finish")), Json::object()).status, 409);
    // This must come before Rita's attempt below: by then the service knows a beta read of Ann's
    // for this document and can tell that it isn't Rita's.
    const QString holder = invite();
    // Another account cannot record a removal of Ann's beta read under its own name.
    const ServiceAnswer foreign = as(rita, removal(), Json::object());
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(foreign.message(), QStringLiteral("This manuscript belongs to another Evrelle account."));
    invite(DOCUMENT, "sam@example.com");  // never sent a snapshot: nobody to ask
    send_snapshot(holder);
    ASSERT_EQ(as(rita, beta(holder, "claim"), Json::object()).status, 200);

    const ServiceAnswer requested = as(ann, removal(), Json::object());
    ASSERT_EQ(requested.status, 200) << requested.body.toStdString();
    // Sam is missing from the readers although he was invited, because his invitation never had a
    // snapshot. Rita appears under her address. `waited` marks a reader whose acknowledgement the
    // finish depends on, and `acknowledged` turns true once it has come.
    const Json expected{{"authorAccountId", ann.account_id.toStdString()},
                        {"state", "pending"},
                        {"readers", Json::array({Json{{"invitationId", holder.toStdString()},
                                                      {"name", "rita@example.com"},
                                                      {"acknowledged", false},
                                                      {"waited", true}}})}};
    EXPECT_EQ(requested.json(), expected);
    // Asking a second time answers as the first did, so a client may repeat the request after a
    // lost answer.
    EXPECT_EQ(as(ann, removal(), Json::object()).json(), expected);
    EXPECT_EQ(as(ann, removal()).json(), expected);
    // The state is kept per author account: for the same document Sam sees "none".
    EXPECT_EQ(as(sam, removal()).json()["state"], "none");
    for (const Json& row : listing(ann)["invitations"]) EXPECT_EQ(row["removal_pending"], true);
    EXPECT_EQ(as(rita, QStringLiteral("/v1/betas?role=reader")).json()["betas"][0]["removal_pending"], true);

    const ServiceAnswer early = as(ann, removal(QStringLiteral("/finish")), Json::object());
    // Rita hasn't acknowledged yet. The refusal must carry some message, whose wording is left
    // open here.
    EXPECT_EQ(early.status, 409);
    EXPECT_FALSE(early.message().isEmpty());
    ASSERT_EQ(as(rita, beta(holder, "acknowledge-removal"), Json::object()).status, 200);
    EXPECT_EQ(as(ann, removal()).json()["readers"][0]["acknowledged"], true);
    const ServiceAnswer finished = as(ann, removal(QStringLiteral("/finish")), Json::object());
    ASSERT_EQ(finished.status, 200) << finished.body.toStdString();
    EXPECT_EQ(finished.json()["state"], "finished");
    // Finishing again answers the same; the beta read has left both listings.
    EXPECT_EQ(as(ann, removal(QStringLiteral("/finish")), Json::object()).status, 200);
    // Sam's invitation has gone as well, though he was never asked to acknowledge.
    EXPECT_EQ(listing(ann)["invitations"], Json::array());
    EXPECT_EQ(as(rita, QStringLiteral("/v1/betas?role=reader")).json()["betas"], Json::array());
}

// First come document names that must be refused with one common message, then a removal without a
// single invitation, which still goes through both steps.
TEST_F(BetaAnswers, ARemovalNamesItsManuscriptAndEndsABetaReadNobodyWasInvitedTo) {
    // The names are written as they stand in the URL: "%20%20" decodes to two spaces and "%1B" to
    // the escape character. The last one is refused for its length.
    const struct {
        const char* name;
        QString document;
    } refused[] = {
        {"blank", QStringLiteral("%20%20")},
        {"escape character", QStringLiteral("salt%1Broad")},
        {"201 characters", QString(201, QLatin1Char('x'))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The path is joined with + and not filled in by `arg`, which would take the "%1" in
        // "salt%1Broad" for a placeholder.
        const ServiceAnswer answer = as(ann, QStringLiteral("/v1/beta-removals/") + c.document, Json::object());
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.message(), QStringLiteral("Name the manuscript of the beta read."));
    }
    // The program asks this of every beta read it ends, also one whose invitations never reached
    // the service: it is recorded and finishes at once.
    const QString alone = QStringLiteral("/v1/beta-removals/") + QLatin1String(OTHER_DOCUMENT);
    const ServiceAnswer requested = as(ann, alone, Json::object());
    ASSERT_EQ(requested.status, 200) << requested.body.toStdString();
    // Even with no reader to wait for, the removal starts as pending and needs the finish call.
    EXPECT_EQ(requested.json()["state"], "pending");
    EXPECT_EQ(requested.json()["readers"], Json::array());
    const ServiceAnswer finished = as(ann, alone + QStringLiteral("/finish"), Json::object());
    ASSERT_EQ(finished.status, 200) << finished.body.toStdString();
    EXPECT_EQ(finished.json()["state"], "finished");
}

// Four readers were all sent a snapshot, but sending doesn't count as taking it. The finish waits
// for the one who claimed and for the one who fetched the text before declining, not for the two
// who never took it.
TEST_F(BetaAnswers, ARemovalWaitsOnlyForReadersWhoTookTheManuscript) {
    // Ola needs an account because she claims, sends a receipt and acknowledges. The fourth
    // address, noor, never answers, so no account is made for it.
    const TestService::Session ola = service.sign_up(QStringLiteral("ola@example.com"));
    const QString reading = invite();                               // claimed
    const QString declined = invite(DOCUMENT, "sam@example.com");   // declined without fetching
    const QString unclaimed = invite(DOCUMENT, "noor@example.com"); // never answered
    const QString fetched = invite(DOCUMENT, "ola@example.com");    // accepted and fetched, then declined
    const char* ids[] = {FIRST_SNAPSHOT, "a1b2c3d4-0000-4000-8000-000000000002", "a1b2c3d4-0000-4000-8000-000000000003",
                         "a1b2c3d4-0000-4000-8000-000000000004"};
    const QString invitations[] = {reading, declined, unclaimed, fetched};
    // The two arrays run in parallel: ids[3] goes to invitations[3], the one whose receipt is sent
    // below.
    for (int index = 0; index < 4; ++index) send_snapshot(invitations[index], ids[index]);
    ASSERT_EQ(as(rita, beta(reading, "claim"), Json::object()).status, 200);
    ASSERT_EQ(as(sam, beta(declined, "decline"), Json::object()).status, 200);
    // Reports that a device of the reader has the snapshot. The hash is taken over the same
    // snapshot that was sent to this invitation.
    const Json receipt{{"kind", "snapshot"}, {"id", ids[3]}, {"sha256", payload_hash(snapshot(ids[3])).sha256.toStdString()},
                       {"deviceId", "ola-phone"}, {"role", "reader"}};
    // The order matters: only a reader who holds the claim may send receipts, so the claim comes
    // first and the decline last. The receipt is then what sets Ola apart from Sam, who also
    // declined.
    ASSERT_EQ(as(ola, beta(fetched, "claim"), Json::object()).status, 200);
    ASSERT_EQ(as(ola, beta(fetched, "receipts"), receipt).status, 200);
    ASSERT_EQ(as(ola, beta(fetched, "decline"), Json::object()).status, 200);

    const ServiceAnswer requested = as(ann, removal(), Json::object());
    ASSERT_EQ(requested.status, 200) << requested.body.toStdString();
    // Keyed by invitation id so that the comparison doesn't depend on the order in which the
    // readers are listed.
    std::map<std::string, bool> acknowledged, waited;
    // Kept in a variable so that the rows the loop refers to outlive the expression that fetched
    // them.
    const Json answer = requested.json();
    for (const Json& row : answer["readers"]) {
        acknowledged[row["invitationId"]] = row["acknowledged"];
        waited[row["invitationId"]] = row["waited"];
    }
    // Readers who took nothing count as acknowledged from the start and are marked as not waited
    // for. For the other two it is the other way round.
    EXPECT_EQ(acknowledged, (std::map<std::string, bool>{{reading.toStdString(), false},
                                                         {declined.toStdString(), true},
                                                         {unclaimed.toStdString(), true},
                                                         {fetched.toStdString(), false}}));
    EXPECT_EQ(waited, (std::map<std::string, bool>{{reading.toStdString(), true},
                                                   {declined.toStdString(), false},
                                                   {unclaimed.toStdString(), false},
                                                   {fetched.toStdString(), true}}));
    EXPECT_EQ(as(ann, removal(QStringLiteral("/finish")), Json::object()).status, 409);
    ASSERT_EQ(as(rita, beta(reading, "acknowledge-removal"), Json::object()).status, 200);
    // Having declined doesn't stop Ola from acknowledging; otherwise this removal could never
    // finish.
    ASSERT_EQ(as(ola, beta(fetched, "acknowledge-removal"), Json::object()).status, 200);
    const ServiceAnswer finished = as(ann, removal(QStringLiteral("/finish")), Json::object());
    EXPECT_EQ(finished.status, 200) << finished.body.toStdString();
}

TEST_F(BetaAnswers, TheApplicationsListingSaysWhichBetaReadsTakeApplications) {
    // Sets a document's opportunity to a state; sending it again for the same document replaces
    // the state before. The lambda returns nothing, which is what allows ASSERT_EQ inside it.
    const auto opportunity = [&](const char* document, const char* state) {
        ASSERT_EQ(as(ann, QStringLiteral("/v1/beta-opportunities"), Json{{"documentId", document}, {"documentTitle", "The Salt Road"}, {"state", state}}).status, 200);
    };
    EXPECT_EQ(as(ann, QStringLiteral("/v1/beta-applications")).json()["openDocuments"], Json::array());
    opportunity(DOCUMENT, "available");
    opportunity(OTHER_DOCUMENT, "available");
    opportunity(OTHER_DOCUMENT, "closed");
    // OTHER_DOCUMENT was opened and then closed, so the later state counts and only DOCUMENT is
    // left.
    EXPECT_EQ(as(ann, QStringLiteral("/v1/beta-applications")).json()["openDocuments"], Json::array({DOCUMENT}));
    EXPECT_EQ(as(sam, QStringLiteral("/v1/beta-applications")).json()["openDocuments"], Json::array());
}

}  // namespace
}  // namespace evrelle::testing
