// Account notifications over the service: the sources (reader comments, announcements), pages
// after a cursor with their checkpoint, read and dismiss marks, a device's acknowledgement and
// where a notification leads.
#include "beta_support.h"

#include <QCryptographicHash>

namespace evrelle::testing {
namespace {

// Adds to the beta fixture the helpers by which these tests read state back through the service
// itself. all_of follows the cursors and gives the whole list, latest picks one record out of that
// list, and key_of turns a notification's id into the key its resolve path takes. A test usually
// acts as one account, then lists again as the recipient to see what changed.
class Notifications : public BetaService {
protected:
    // Every notification of an account, page after page from the start.
    Json all_of(const TestService::Session& who) {
        Json records = Json::array();
        QString cursor;
        // The bound keeps a cursor that never runs out from hanging the test. At the 50 records a
        // page the paging test sees, 20 pages cover 1000 notifications, far more than a test here
        // creates.
        for (int page = 0; page < 20; ++page) {
            const Json body = as(who, QStringLiteral("/v1/notifications") + (cursor.isEmpty() ? QString() : "?cursor=" + cursor)).json();
            for (const Json& record : body["notifications"]) records.push_back(record);
            if (body["nextCursor"].is_null()) break;
            cursor = json_text(body["nextCursor"]);
        }
        return records;
    }
    // The newest state of one notification.
    Json latest(const TestService::Session& who, const std::string& id) {
        // Stays null if the id is not listed. The walk doesn't stop at a match, so should an id
        // turn up twice, the later one in list order wins.
        Json found;
        for (const Json& record : all_of(who)) {
            if (record["id"] == id) found = record;
        }
        return found;
    }
    // A SHA-256 hash has 32 bytes, which make 43 characters of Base64 without the padding. The URL
    // alphabet has no slash or plus, so the key fits in a path as one segment.
    static QString key_of(const std::string& id) {
        return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(id), QCryptographicHash::Sha256)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
};

TEST_F(Notifications, TheAccountNamesTheProtocol) {
    EXPECT_EQ(as(ann, QStringLiteral("/v1/account")).json()["notificationProtocol"], 1);
}

TEST_F(Notifications, ReaderCommentsGiveTheInviterOneNotificationPerDocument) {
    const QString invitation = accepted();
    const QString other = accepted(OTHER_DOCUMENT);
    ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(1))).status, 200);
    Json records = all_of(ann);
    ASSERT_EQ(records.size(), 1u);
    const Json first = records[0];
    const std::string id = first["id"];
    EXPECT_EQ(first["type"], "beta_comment_received");
    EXPECT_EQ(first["schema_version"], 1);
    EXPECT_EQ(first["recipient_user_id"], ann.account_id.toStdString());
    EXPECT_EQ(first["metadata"]["count"], 1);
    EXPECT_EQ(first["action_payload"]["project_id"], DOCUMENT);
    EXPECT_LE(json_text(first, "title").size(), 200);
    EXPECT_TRUE(json_text(first, "created_at").endsWith(QLatin1String("+00:00"))) << first.dump();
    EXPECT_FALSE(first.contains("read_at"));
    EXPECT_TRUE(all_of(rita).empty());

    // A retried comment counts once; a new one raises the count and moves the notification on.
    ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(1))).status, 200);
    // Only the comment's id tells a retry from a new comment: comment_id(1) sent twice left the
    // count at 1, so comment_id(2) brings it to 2.
    ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(2))).status, 200);
    Json second = latest(ann, id);
    EXPECT_EQ(second["metadata"]["count"], 2);
    // Sequences are compared as strings, which agrees with their numeric order only while they
    // have equal width: "10" sorts before "9".
    EXPECT_GT(second["sequence"].get<std::string>(), first["sequence"].get<std::string>());

    // Read, then unread again by the next comment.
    ASSERT_EQ(as(ann, QStringLiteral("/v1/notifications/state"), Json{{"action", "read"}, {"ids", {id}}}).json()["updated"],
              Json::array({id}));
    EXPECT_TRUE(latest(ann, id).contains("read_at"));
    ASSERT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(3))).status, 200);
    // Looked up by the same id, so the third comment must have reopened the existing notification
    // and not added another one beside it.
    const Json third = latest(ann, id);
    EXPECT_EQ(third["metadata"]["count"], 3);
    EXPECT_FALSE(third.contains("read_at"));

    // A comment on the other document starts a record of its own. It comes second because the list
    // runs by sequence and the first document's notification last moved before this comment.
    ASSERT_EQ(as(rita, beta(other, "events"), comment(comment_id(4))).status, 200);
    records = all_of(ann);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["action_payload"]["project_id"], OTHER_DOCUMENT);
}

TEST_F(Notifications, PagesEndInTheirCheckpointAndContinueAfterIt) {
    // An empty first page has no checkpoint.
    const Json empty = as(ann, QStringLiteral("/v1/notifications")).json();
    // Comparing the whole object also catches a field that is missing or added.
    EXPECT_EQ(empty, (Json{{"schema_version", 1}, {"notifications", Json::array()}, {"checkpoint", nullptr}, {"nextCursor", nullptr}}));

    std::vector<QString> invitations;
    // Each round needs its own document, since comments on one document would gather in a single
    // notification. Sixty are enough to fill one page of 50 and leave 10 for the next.
    for (int number = 0; number < 60; ++number) {
        // The number is padded to 12 decimal digits to fill the last group of the UUID: 7 gives
        // 000000000007.
        const std::string document = QStringLiteral("5b0e6a1c-2d3f-4a5b-8c7d-%1").arg(number, 12, 10, QLatin1Char('0')).toStdString();
        const ServiceAnswer invited = as(ann, QStringLiteral("/v1/invitations"), Json{{"email", "rita@example.com"}, {"documentId", document}});
        Json body = comment(comment_id(number));
        // comment() isn't told the document, so the payload has to be pointed at the one this
        // invitation is for.
        body["payload"]["document_id"] = document;
        const QString invitation = json_text(invited.json(), "invitationId");
        ASSERT_EQ(as(rita, beta(invitation, "claim"), Json::object()).status, 200);
        ASSERT_EQ(as(rita, beta(invitation, "events"), body).status, 200);
    }
    const Json page = as(ann, QStringLiteral("/v1/notifications")).json();
    ASSERT_EQ(page["notifications"].size(), 50u);
    // Starts empty, so the first record passes too. The strict comparison rules out a repeated
    // sequence, and after the loop this holds the page's last one, which serves as the expected
    // checkpoint and as the next cursor.
    std::string previous;
    for (const Json& record : page["notifications"]) {
        EXPECT_GT(record["sequence"].get<std::string>(), previous);
        previous = record["sequence"];
    }
    EXPECT_EQ(page["checkpoint"], previous);
    EXPECT_EQ(page["nextCursor"], previous);
    const Json rest = as(ann, QStringLiteral("/v1/notifications?cursor=") + to_qstring(previous)).json();
    EXPECT_EQ(rest["notifications"].size(), 10u);
    // A null nextCursor is what ends the walk; the last page still has a checkpoint.
    EXPECT_TRUE(rest["nextCursor"].is_null());
    // Nothing new after the last one: the cursor comes back as the checkpoint.
    const std::string last = rest["checkpoint"];
    const Json none = as(ann, QStringLiteral("/v1/notifications?cursor=") + to_qstring(last)).json();
    EXPECT_EQ(none["notifications"].size(), 0u);
    EXPECT_EQ(none["checkpoint"], last);
    // One cursor is too short, one has sixteen characters but no digits, and one is sixteen digits
    // followed by an encoded quote.
    for (const char* cursor : {"1", "abcdefghijklmnop", "0000000000000001%27"}) {
        EXPECT_EQ(as(ann, QStringLiteral("/v1/notifications?cursor=") + QLatin1String(cursor)).status, 400) << cursor;
    }

    // A device's acknowledgement keeps the furthest checkpoint.
    const QString ack = QStringLiteral("/v1/notifications/ack");
    const Json device{{"deviceId", "0f0e0d0c-0000-4000-8000-000000000001"}};
    const auto acked = [&](const std::string& cursor) {
        Json body = device;
        body["cursor"] = cursor;
        return as(ann, ack, body);
    };
    EXPECT_EQ(acked(last).json(), (Json{{"received", true}, {"cursor", last}}));
    // The earlier checkpoint, sent after the later one, doesn't move the device back: the answer
    // still names the later.
    EXPECT_EQ(acked(previous).json()["cursor"], last);
    // Since the furthest checkpoint is kept, one accepted from beyond the list would outrank every
    // real one after it.
    EXPECT_EQ(acked("9999999999999999").status, 400);
    EXPECT_EQ(as(ann, ack, Json{{"cursor", last}}).status, 400);
    EXPECT_EQ(as(ann, ack, Json{{"cursor", last}, {"deviceId", "a b"}}).status, 400);
}

TEST_F(Notifications, MarksApplyToTheOwnersNotificationsOnly) {
    ASSERT_EQ(as(rita, beta(accepted(), "events"), comment(comment_id(1))).status, 200);
    const std::string id = all_of(ann)[0]["id"];
    const QString state = QStringLiteral("/v1/notifications/state");
    struct Case {
        const TestService::Session* who;
        Json body;
        int status;
        Json updated;
    };
    // Copies of one valid id, so the refusal can't come from an id that is unknown.
    Json fifty_one = Json::array();
    for (int index = 0; index <= 50; ++index) fifty_one.push_back(id);
    // The order matters: the first case sets the dismissal that the others must leave as it is. An
    // unknown id, or one of another account, is no error but is left out of the updated list.
    const Case cases[] = {
        {&ann, Json{{"action", "dismiss"}, {"ids", {id, "unknown"}}}, 200, Json::array({id})},
        {&ann, Json{{"action", "dismiss"}, {"ids", {id}}}, 200, Json::array({id})},  // again: confirmed, unchanged
        {&rita, Json{{"action", "read"}, {"ids", {id}}}, 200, Json::array()},
        {&ann, Json{{"action", "archive"}, {"ids", {id}}}, 400, nullptr},
        {&ann, Json{{"action", "read"}, {"ids", fifty_one}}, 400, nullptr},
        {&ann, Json{{"action", "read"}, {"ids", {1}}}, 400, nullptr},
        {&ann, Json{{"action", "read"}, {"ids", {std::string(241, 'x')}}}, 400, nullptr},
    };
    std::string dismissed_at;
    for (const Case& c : cases) {
        const ServiceAnswer answer = as(*c.who, state, c.body);
        ASSERT_EQ(answer.status, c.status) << c.body.dump() << answer.body.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(answer.json()["updated"], c.updated) << c.body.dump();
        }
        const Json record = latest(ann, id);
        // Taken once, after the first case. Each later pass compares with it, so a repeated
        // dismissal must keep the original time, and neither Rita's read nor a refused request may
        // leave a mark.
        if (dismissed_at.empty()) dismissed_at = record.value("dismissed_at", "");
        EXPECT_EQ(record.value("dismissed_at", ""), dismissed_at);
        EXPECT_FALSE(record.contains("read_at"));
    }
    // Without this the comparisons above would also hold if no dismissal was ever recorded, with
    // every value the empty default.
    EXPECT_FALSE(dismissed_at.empty());
}

TEST_F(Notifications, AnnouncementsReachTheirAudienceAndResolveToThemselves) {
    ASSERT_EQ(service.grant_admin(QStringLiteral("sam@example.com")), 0);
    const Json selected{{"requestId", "announce-1"}, {"title", "Maintenance"}, {"message", "Back soon."},
                        {"audience", "selected"}, {"recipients", {rita.account_id.toStdString()}}};
    ASSERT_EQ(as(sam, QStringLiteral("/v1/admin/announcements"), selected).status, 200);
    // The same request again notifies nobody twice.
    ASSERT_EQ(as(sam, QStringLiteral("/v1/admin/announcements"), selected).status, 200);
    // Ann isn't among the selected recipients, so her list stays empty.
    EXPECT_TRUE(all_of(ann).empty());
    const Json records = all_of(rita);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["type"], "announcement");
    EXPECT_EQ(records[0]["title"], "Maintenance");
    EXPECT_EQ(records[0]["body"], "Back soon.");

    const Json resolved = as(rita, "/v1/notifications/" + key_of(records[0]["id"]) + "/resolve").json();
    EXPECT_EQ(resolved["available"], true);
    EXPECT_EQ(resolved["action_type"], "open_announcement");
    // Another account's key, or a key of another shape, is unknown.
    EXPECT_EQ(as(ann, "/v1/notifications/" + key_of(records[0]["id"]) + "/resolve").status, 404);
    EXPECT_EQ(as(rita, QStringLiteral("/v1/notifications/abc/resolve")).status, 404);

    const Json everyone{{"requestId", "announce-2"}, {"title", "Hello"}, {"message", "To all."}, {"audience", "all"},
                        {"expiresAt", "2001-01-01T00:00:00Z"}};
    ASSERT_EQ(as(sam, QStringLiteral("/v1/admin/announcements"), everyone).status, 200);
    // The audience "all" includes Sam, who sent it. Expiry doesn't take the announcement off the
    // list; it shows only when the notification is resolved.
    for (const TestService::Session* who : {&ann, &rita, &sam}) {
        // The notification's id is "announcement-" followed by the request's id, so it can be
        // looked up without listing first.
        const Json record = latest(*who, "announcement-announce-2");
        EXPECT_TRUE(json_text(record, "expires_at").startsWith(QLatin1String("2001-01-01T00:00:00"))) << record.dump();
        const Json expired = as(*who, "/v1/notifications/" + key_of(record["id"]) + "/resolve").json();
        EXPECT_EQ(expired["available"], false);
        EXPECT_EQ(expired["reason"], "This announcement has expired.");
    }
}

TEST_F(Notifications, ABetaNotificationLeadsToItsProjectWhileTheBetaReadExists) {
    ASSERT_EQ(as(rita, beta(accepted(), "events"), comment(comment_id(1))).status, 200);
    const Json record = all_of(ann)[0];
    const Json resolved = as(ann, "/v1/notifications/" + key_of(record["id"]) + "/resolve").json();
    // Unlike an announcement, which opens itself, this one names a project to open, and the
    // payload carries the document the comment was made on.
    EXPECT_EQ(resolved["available"], true);
    EXPECT_EQ(resolved["action_type"], "open_project");
    EXPECT_EQ(resolved["action_payload"]["project_id"], DOCUMENT);
}

}  // namespace
}  // namespace evrelle::testing
