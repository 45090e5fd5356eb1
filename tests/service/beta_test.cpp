// Both sides of a beta read over the service: the inviter and the account whose verified address
// the invitation names; snapshots, events and receipts stored once, listed in pages after a
// cursor; strangers learn nothing; a finished reset is listed for good, in pages, and ends its beta
// reads.
#include "beta_support.h"
#include "common/payload_hash.h"
#include "service/beta_routes.h"
#include "service/notification_routes.h"

#include <QDir>
#include <QRegularExpression>

namespace evrelle::testing {
namespace {

const QRegularExpression INVITATION_SHAPE(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
const QRegularExpression SEQUENCE_SHAPE(QStringLiteral("^[0-9]{16}$"));

TEST_F(BetaService, InvitationIdsAreRandomAndTheSameReaderAndManuscriptKeepTheirs) {
    const QString first = invite();
    EXPECT_TRUE(INVITATION_SHAPE.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(invite(), first);
    EXPECT_EQ(invite(DOCUMENT, " Rita@Example.com "), first);
    const QString other = invite(OTHER_DOCUMENT);
    EXPECT_TRUE(INVITATION_SHAPE.match(other).hasMatch());
    EXPECT_NE(other, first);
}

TEST_F(BetaService, OnlyTheTwoSidesReachABetaRead) {
    const QString invitation = accepted();
    ASSERT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", snapshot("a1b2c3d4-0000-4000-8000-000000000001")}}).status,
              200);
    ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(1))).status, 200);
    struct Route {
        const char* rest;
        std::optional<Json> body;
    };
    const Route routes[] = {
        {"snapshots/latest", std::nullopt},
        {"snapshots", std::nullopt},
        {"events", std::nullopt},
        {"events/0000000000000001", std::nullopt},
        {"receipts", std::nullopt},
        {"events", comment(comment_id(2))},
        {"receipts", Json{{"kind", "event"}, {"id", "0000000000000001"}, {"sha256", std::string(64, 'a')}, {"deviceId", "d"}}},
    };
    const QString misshapen[] = {invitation.left(42), invitation + QLatin1Char('A'), invitation.left(42) + QLatin1Char('.'),
                                 QStringLiteral("..%2F..%2Fadmin")};
    for (const Route& route : routes) {
        for (const TestService::Session* who : {&ann, &rita}) {
            const ServiceAnswer answer = as(*who, beta(invitation, QLatin1String(route.rest)));
            EXPECT_EQ(answer.status, 200) << route.rest << " " << answer.body.toStdString();
        }
        EXPECT_EQ(as(sam, beta(invitation, QLatin1String(route.rest)), route.body).status, 404) << route.rest;
        for (const QString& id : misshapen) {
            EXPECT_EQ(as(ann, beta(id, QLatin1String(route.rest)), route.body).status, 404) << route.rest << " " << id.toStdString();
        }
    }
    // Removing the invitation closes it to its reader; the author keeps the history.
    ASSERT_EQ(as(ann, QStringLiteral("/v1/invitations/%1/remove").arg(invitation), Json::object()).status, 200);
    EXPECT_EQ(as(rita, beta(invitation, "events")).status, 404);
    EXPECT_EQ(as(ann, beta(invitation, "events")).status, 200);
}

TEST_F(BetaService, ASnapshotIsStoredOnceAndTheReaderReadsTheLatest) {
    const QString invitation = accepted();
    const Json first = snapshot("a1b2c3d4-0000-4000-8000-000000000001");
    const ServiceAnswer posted = as(ann, beta(invitation, "snapshots"), Json{{"snapshot", first}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const PayloadHash hash = payload_hash(first);
    EXPECT_EQ(posted.json()["id"], first["snapshot_id"]);
    EXPECT_EQ(posted.json()["sha256"], hash.sha256.toStdString());
    EXPECT_EQ(posted.json()["size"], hash.size);
    EXPECT_EQ(posted.json()["sequence"], "0000000000000001");

    // The same snapshot again answers the stored one; other content under its id is a conflict.
    EXPECT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", first}}).json(), posted.json());
    Json changed = first;
    changed["content"] = "Chapter one, revised.";
    EXPECT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", changed}}).status, 409);
    // Only the author sends manuscripts, only of the invited document, each with its UUID.
    EXPECT_EQ(as(rita, beta(invitation, "snapshots"), Json{{"snapshot", snapshot("a1b2c3d4-0000-4000-8000-000000000009")}}).status, 403);
    Json elsewhere = snapshot("a1b2c3d4-0000-4000-8000-000000000008");
    elsewhere["document_id"] = OTHER_DOCUMENT;
    EXPECT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", elsewhere}}).status, 400);
    EXPECT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", snapshot("not-a-uuid")}}).status, 400);

    EXPECT_EQ(as(rita, beta(invitation, "snapshots/latest")).status, 200);
    const Json second = snapshot("a1b2c3d4-0000-4000-8000-000000000002", "Chapter one. Chapter two.");
    EXPECT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", second}}).json()["sequence"], "0000000000000002");
    const Json latest = as(rita, beta(invitation, "snapshots/latest")).json();
    EXPECT_EQ(latest["snapshot"], second);
    EXPECT_EQ(latest["sha256"], payload_hash(second).sha256.toStdString());
}

TEST_F(BetaService, ASnapshotOfExactlyEightMebibytesFitsAndOneByteMoreIsRefused) {
    const QString invitation = invite();
    Json fits = snapshot("a1b2c3d4-0000-4000-8000-000000000001", "");
    const std::int64_t overhead = payload_hash(fits).size;
    // Non-ASCII text, so that the posted body differs in size from the canonical form.
    std::string content(size_t(8388608 - overhead), 'x');
    content.replace(0, 2, "\xc3\xa9");
    fits["content"] = content;
    ASSERT_EQ(payload_hash(fits).size, 8388608);
    const ServiceAnswer stored = post_large(ann, beta(invitation, "snapshots"), QByteArray::fromStdString(Json{{"snapshot", fits}}.dump()));
    EXPECT_EQ(stored.status, 200) << stored.body.left(300).toStdString();
    EXPECT_EQ(stored.json()["size"], 8388608);

    Json over = fits;
    over["snapshot_id"] = "a1b2c3d4-0000-4000-8000-000000000002";
    over["content"] = content + "x";
    EXPECT_EQ(post_large(ann, beta(invitation, "snapshots"), QByteArray::fromStdString(Json{{"snapshot", over}}.dump())).status, 413);
}

TEST_F(BetaService, BodiesAreCappedPerRoute) {
    const QString invitation = invite();
    // A body of `read` bytes is read (and refused for what it holds); one byte past the cap is not.
    struct Case {
        QString target;
        qsizetype read;
        qsizetype cap;
    };
    const Case cases[] = {
        {beta(invitation, "receipts"), service::MAX_BETA_SMALL_BODY_BYTES, service::MAX_BETA_SMALL_BODY_BYTES},
        {QStringLiteral("/v1/notifications/state"), service::MAX_NOTIFICATION_BODY_BYTES, service::MAX_NOTIFICATION_BODY_BYTES},
        // Past the service's general 1 MiB.
        {beta(invitation, "events"), 2 * 1024 * 1024, service::MAX_BETA_UPLOAD_BODY_BYTES},
    };
    const QByteArray opening = R"({"pad": ")";
    const auto body_of = [&](qsizetype size) { return opening + QByteArray(size - opening.size() - 2, 'x') + "\"}"; };
    for (const Case& c : cases) {
        EXPECT_EQ(post_large(ann, c.target, body_of(c.read)).status, 400) << c.target.toStdString();
        EXPECT_EQ(post_large(ann, c.target, body_of(c.cap + 1)).status, 413) << c.target.toStdString();
    }
}

TEST_F(BetaService, EventsComeFromTheirOwnSideAndRepeatsAnswerTheStoredEvent) {
    const QString invitation = accepted();
    const std::string reply_id = "b1b2c3d4-0000-4000-8000-000000000001";
    const std::string action_id = "c1b2c3d4-0000-4000-8000-000000000001";
    const Json reply{{"kind", "readerReply"},
                     {"payload", {{"comment_id", comment_id(1)}, {"reply", {{"reply_id", reply_id}, {"text", "Thanks!"}}}}}};
    const Json action{{"kind", "authorAction"},
                      {"payload", {{"action_id", action_id}, {"comment_id", comment_id(1)}, {"action", "resolve"}}}};
    struct Case {
        const TestService::Session* who;
        Json body;
        int status;
        std::string id;
    };
    const Case cases[] = {
        {&rita, comment(comment_id(1)), 200, comment_id(1)},
        {&rita, reply, 200, reply_id},
        {&ann, action, 200, action_id},
        {&ann, comment(comment_id(2)), 403, ""},
        {&rita, action, 403, ""},
        {&rita, Json{{"kind", "like"}, {"payload", Json::object()}}, 400, ""},
        {&rita, Json{{"kind", "comment"}, {"payload", {{"comment", "no id"}}}}, 400, ""},
        {&rita, Json{{"kind", "comment"}, {"payload", "text"}}, 400, ""},
        {&ann, Json{{"kind", "authorAction"}, {"payload", {{"action_id", "1; DROP TABLE beta_items"}}}}, 400, ""},
    };
    std::vector<std::string> sequences;
    for (const Case& c : cases) {
        const ServiceAnswer answer = as(*c.who, beta(invitation, "events"), c.body);
        ASSERT_EQ(answer.status, c.status) << c.body.dump() << " " << answer.body.toStdString();
        if (c.status != 200) continue;
        const Json event = answer.json();
        const PayloadHash hash = payload_hash(c.body["payload"]);
        EXPECT_EQ(event["id"], c.id);
        EXPECT_EQ(event["kind"], c.body["kind"]);
        EXPECT_EQ(event["sha256"], hash.sha256.toStdString());
        EXPECT_EQ(event["size"], hash.size);
        sequences.push_back(event["sequence"].get<std::string>());
        EXPECT_TRUE(SEQUENCE_SHAPE.match(to_qstring(sequences.back())).hasMatch());
        // A retry answers the same event; other content under its id is a conflict.
        EXPECT_EQ(as(*c.who, beta(invitation, "events"), c.body).json(), event);
        Json other = c.body;
        other["payload"]["extra"] = true;
        EXPECT_EQ(as(*c.who, beta(invitation, "events"), other).status, 409);
    }
    EXPECT_EQ(sequences, (std::vector<std::string>{"0000000000000001", "0000000000000002", "0000000000000003"}));

    // One event by its sequence, with the payload whose digest the listing names.
    const Json listed = as(ann, beta(invitation, "events")).json()["events"][1];
    const Json one = as(ann, beta(invitation, "events/0000000000000002")).json();
    for (const char* key : {"id", "kind", "sequence", "sha256", "size"}) EXPECT_EQ(one[key], listed[key]) << key;
    EXPECT_EQ(payload_hash(one["payload"]).sha256.toStdString(), listed["sha256"]);
    EXPECT_EQ(as(ann, beta(invitation, "events/0000000000000009")).status, 404);
    for (const char* malformed : {"2", "000000000000002", "00000000000000002", "000000000000000x"}) {
        EXPECT_EQ(as(ann, beta(invitation, QStringLiteral("events/") + QLatin1String(malformed))).status, 400) << malformed;
    }
}

TEST_F(BetaService, EventsAreListedAfterTheCursorInPagesOfFifty) {
    const QString invitation = accepted();
    for (int number = 1; number <= 120; ++number) {
        ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(number))).status, 200);
    }
    std::vector<size_t> sizes;
    std::vector<std::string> ids;
    Json cursor = nullptr;
    do {
        const ServiceAnswer page =
            as(ann, beta(invitation, "events") + (cursor.is_null() ? QString() : "?cursor=" + json_text(cursor)));
        ASSERT_EQ(page.status, 200) << page.body.toStdString();
        const Json body = page.json();
        sizes.push_back(body["events"].size());
        for (const Json& event : body["events"]) ids.push_back(event["id"].get<std::string>());
        cursor = body["nextCursor"];
        if (!cursor.is_null()) {
            EXPECT_EQ(cursor, body["events"].back()["sequence"]);
        }
    } while (!cursor.is_null() && sizes.size() < 5);
    EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
    ASSERT_EQ(ids.size(), 120u);
    EXPECT_EQ(ids.front(), comment_id(1));
    EXPECT_EQ(ids.back(), comment_id(120));
    EXPECT_EQ(as(ann, beta(invitation, "events?cursor=0000000000000120")).json()["events"].size(), 0u);
    for (const char* cursor_text : {"120", "abc", "0000000000000001%27%20OR%201%3D1"}) {
        EXPECT_EQ(as(ann, beta(invitation, QStringLiteral("events?cursor=") + QLatin1String(cursor_text))).status, 400);
    }
}

TEST_F(BetaService, ReceiptsConfirmWhatASideHoldsAndAreListedToBoth) {
    const QString invitation = accepted();
    const Json first = snapshot("a1b2c3d4-0000-4000-8000-000000000001");
    const std::string snapshot_sha = payload_hash(first).sha256.toStdString();
    ASSERT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", first}}).status, 200);
    const Json event = as(rita, beta(invitation, "events"), comment(comment_id(1))).json();

    const Json reader_receipt{{"kind", "snapshot"}, {"id", first["snapshot_id"]}, {"sha256", snapshot_sha},
                              {"deviceId", "reader-phone"}, {"role", "reader"}};
    const ServiceAnswer received = as(rita, beta(invitation, "receipts"), reader_receipt);
    ASSERT_EQ(received.status, 200) << received.body.toStdString();
    EXPECT_EQ(received.json()["received"], true);
    EXPECT_EQ(received.json()["sha256"], snapshot_sha);
    EXPECT_EQ(as(rita, beta(invitation, "receipts"), reader_receipt).json()["sequence"], received.json()["sequence"]);
    const Json author_receipt{{"kind", "event"}, {"id", event["sequence"]}, {"sha256", event["sha256"]},
                              {"deviceId", "0f0e0d0c-0000-4000-8000-000000000001"}, {"role", "author"}};
    EXPECT_EQ(as(ann, beta(invitation, "receipts"), author_receipt).json()["received"], true);

    const auto with = [](Json body, const char* key, const Json& value) {
        body[key] = value;
        return body;
    };
    struct Case {
        const TestService::Session* who;
        Json body;
        int status;
    };
    const Case refused[] = {
        {&ann, reader_receipt, 403},  // the role is the sender's own side
        {&rita, with(reader_receipt, "sha256", std::string(64, 'b')), 409},
        {&rita, with(reader_receipt, "id", "a1b2c3d4-0000-4000-8000-00000000000f"), 400},
        {&ann, with(author_receipt, "id", "0000000000000009"), 400},
        {&ann, with(author_receipt, "id", "1 OR 1=1"), 400},
        {&ann, with(author_receipt, "kind", "comment"), 400},
        {&ann, with(author_receipt, "sha256", "ABC"), 400},
        {&ann, with(author_receipt, "deviceId", ""), 400},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(as(*c.who, beta(invitation, "receipts"), c.body).status, c.status) << c.body.dump();
    }
    const Json listed = as(ann, beta(invitation, "receipts")).json();
    ASSERT_EQ(listed["receipts"].size(), 2u);
    EXPECT_EQ(listed["receipts"][0]["role"], "reader");
    EXPECT_EQ(listed["receipts"][0]["sha256"], snapshot_sha);
    EXPECT_EQ(listed["receipts"][1]["role"], "author");
    EXPECT_TRUE(listed["nextCursor"].is_null());
}

TEST_F(BetaService, AReaderListsTheBetaReadsNamingTheirAddress) {
    const QString invitation = invite();
    invite(OTHER_DOCUMENT, "sam@example.com");
    ASSERT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", snapshot("a1b2c3d4-0000-4000-8000-000000000001")}}).status,
              200);
    const Json listed = as(rita, QStringLiteral("/v1/betas?role=reader")).json();
    ASSERT_EQ(listed["betas"].size(), 1u);
    const Json row = listed["betas"][0];
    EXPECT_EQ(row["invitationId"], invitation.toStdString());
    EXPECT_EQ(row["documentId"], DOCUMENT);
    EXPECT_EQ(row["documentTitle"], "The Salt Road");
    EXPECT_EQ(row["latestSnapshot"]["id"], "a1b2c3d4-0000-4000-8000-000000000001");
    EXPECT_EQ(as(ann, QStringLiteral("/v1/betas?role=reader")).json()["betas"].size(), 0u);
    EXPECT_EQ(as(rita, QStringLiteral("/v1/betas?role=author")).json()["invitations"], Json::array());
    EXPECT_EQ(as(rita, QStringLiteral("/v1/betas?role=editor")).status, 400);
    EXPECT_EQ(as(rita, QStringLiteral("/v1/betas?role=reader&cursor=x")).status, 400);
}

TEST_F(BetaService, AFinishedResetIsListedForGoodAndEndsItsBetaReads) {
    const QString invitation = accepted();
    const QString kept = invite(OTHER_DOCUMENT);
    ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(1))).status, 200);
    // The reader's answers and a removal request go with the beta read.
    const char* snapshot_id = "a1b2c3d4-0000-4000-8000-000000000001";
    ASSERT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", snapshot(snapshot_id)}}).status, 200);
    ASSERT_EQ(as(rita, beta(invitation, "claim"), Json::object()).status, 200);
    ASSERT_EQ(as(rita, beta(invitation, "completion"), Json{{"snapshotId", snapshot_id}, {"feedback", Json::object()}}).status, 200);
    ASSERT_EQ(as(ann, QStringLiteral("/v1/beta-removals/") + QLatin1String(DOCUMENT), Json::object()).status, 200);
    ASSERT_EQ(service.grant_admin(QStringLiteral("ann@example.com")), 0);
    EXPECT_EQ(as(ann, QStringLiteral("/v1/reader/purges")).json(), (Json{{"purges", Json::array()}, {"nextCursor", nullptr}}));

    const std::string request_id = "6f1c2a3e-8b4d-4c5e-9f60-718293a4b5c6";
    std::string state;
    for (int round = 0; round < 10 && state != "complete"; ++round) {
        const ServiceAnswer answer = as(ann, QStringLiteral("/v1/author/debug-reset"),
                                        Json{{"confirmation", "DELETE ALL"}, {"requestId", request_id}});
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        state = answer.json()["state"].get<std::string>();
    }
    ASSERT_EQ(state, "complete");
    const Json expected{{"purges", Json::array({Json{{"authorId", ann.account_id.toStdString()},
                                                     {"requestId", request_id},
                                                     {"documentIds", Json::array({DOCUMENT, OTHER_DOCUMENT})}}})},
                        {"nextCursor", nullptr}};
    EXPECT_EQ(as(ann, QStringLiteral("/v1/reader/purges")).json(), expected);
    EXPECT_EQ(as(ann, QStringLiteral("/v1/reader/purges")).json(), expected);
    EXPECT_EQ(as(rita, QStringLiteral("/v1/reader/purges")).json(), (Json{{"purges", Json::array()}, {"nextCursor", nullptr}}));
    for (const QString& ended : {invitation, kept}) {
        EXPECT_EQ(as(ann, beta(ended, "events")).status, 404);
        EXPECT_EQ(as(rita, beta(ended, "events")).status, 404);
    }
    // Nothing of the ended beta reads is left in the store.
    for (const char* table : {"invitations", "beta_items", "beta_receipts", "beta_reader_states", "beta_completions",
                              "beta_removal_requests"}) {
        EXPECT_EQ(store_number(service, std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
}

TEST_F(BetaService, AnAccountThatResetManyTimesGetsItsResetsInPages) {
    ASSERT_EQ(service.grant_admin(QStringLiteral("ann@example.com")), 0);
    using service::BETA_PAGE;
    const int resets = BETA_PAGE * 2 + 5;
    QStringList made;
    for (int number = 1; number <= resets; ++number) {
        const QString id = QStringLiteral("6f1c2a3e-8b4d-4c5e-9f60-%1").arg(number, 12, 10, QLatin1Char('0'));
        made << id;
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(as(ann, QStringLiteral("/v1/author/debug-reset"), Json{{"confirmation", "DELETE ALL"}, {"requestId", id.toStdString()}}).status, 200);
    }
    // The first reset names more documents than a page lists, so its page ends with it.
    {
        const auto store = service::db::open(service.database());
        service::db::write_transaction(*store, [&] {
            service::db::Statement insert(*store, "INSERT INTO reset_documents(request_id, document_id) VALUES(?, ?)");
            for (qsizetype number = 0; number < service::MAX_PURGE_PAGE_DOCUMENTS; ++number) {
                insert.bind(1, made[0]);
                insert.bind(2, QStringLiteral("d%1").arg(number, 8, 10, QLatin1Char('0')));
                insert.run();
                insert.reset();
            }
        });
    }
    QStringList listed;
    std::vector<std::size_t> sizes;
    QString cursor;
    for (int page = 0; page < resets; ++page) {
        const ServiceAnswer answer =
            as(ann, QStringLiteral("/v1/reader/purges") + (cursor.isEmpty() ? QString() : QStringLiteral("?cursor=") + cursor));
        ASSERT_EQ(answer.status, 200);
        ASSERT_LT(answer.body.size(), 262144);
        const Json body = answer.json();
        sizes.push_back(body["purges"].size());
        for (const Json& purge : body["purges"]) listed << json_text(purge, "requestId");
        if (body["nextCursor"].is_null()) break;
        cursor = json_text(body["nextCursor"]);
    }
    EXPECT_EQ(listed, made);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1u, std::size_t(BETA_PAGE), std::size_t(BETA_PAGE), 4u}));

    // One reset alone; cursors that name no reset of this account are refused.
    const Json alone = as(ann, QStringLiteral("/v1/reader/purges?requestId=") + made[7].toUpper()).json();
    ASSERT_EQ(alone["purges"].size(), 1u);
    EXPECT_EQ(alone["purges"][0]["requestId"], made[7].toStdString());
    EXPECT_EQ(as(ann, QStringLiteral("/v1/reader/purges?cursor=x")).status, 400);
    EXPECT_EQ(as(rita, QStringLiteral("/v1/reader/purges?cursor=") + made[3]).status, 400);
}

TEST_F(BetaService, ScriptedFaultsAnswerInPlaceOfTheRoute) {
    const QString invitation = accepted();
    struct Case {
        int status;
        const char* retry_after;
    };
    const Case cases[] = {{503, "120"}, {403, nullptr}, {429, "Wed, 21 Oct 2037 07:28:00 GMT"}};
    int number = 1;
    for (const Case& c : cases) {
        Json fault{{"method", "POST"}, {"path", "/v1/betas/*"}, {"status", c.status},
                   {"body", R"({"error":{"code":0,"message":"Scripted."}})"}};
        if (c.retry_after) fault["headers"] = Json{{"Retry-After", c.retry_after}};
        service.fault(fault);
        const ServiceAnswer answer = as(rita, beta(invitation, "events"), comment(comment_id(number++)));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("Retry-After"), QByteArray(c.retry_after ? c.retry_after : ""));
    }
    // None of them reached the store; the next post does.
    EXPECT_EQ(as(ann, beta(invitation, "events")).json()["events"].size(), 0u);
    EXPECT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(9))).json()["sequence"], "0000000000000001");
}

}  // namespace
}  // namespace evrelle::testing
