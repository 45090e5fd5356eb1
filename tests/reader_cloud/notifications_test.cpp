/*
 * Drives the notification cache and its sync against a scripted cloud and checks what is stored,
 * what is sent back and what is refused. The fixture answers list requests from a queue of
 * prepared pages and records the bodies posted to the state and ack routes, so a test fills the
 * queue, runs a sync, then compares those bodies with the cached rows. Caches and syncers are
 * built anew for each use over one shared store, so a mark or cursor that outlives a call has to
 * come from there.
 */
#include "reader_cloud/cloud_fixture.h"

#include "reader_integration/cloud/notifications.h"

namespace evrelle::reader::testing {
namespace {

class NotificationTest : public CloudTest {
protected:
    // The number is padded to sixteen digits, so record(2) carries "0000000000000002". Equal width
    // makes text order and numeric order agree, and the checkpoints written in the tests must use
    // the same width to match.
    static Json record(int n, const char* created = "2026-03-05T11:00:00Z") {
        return Json{{"schema_version", 1},
                    {"recipient_user_id", AUTHOR},
                    {"id", QStringLiteral("n-%1").arg(n).toStdString()},
                    {"sequence", QStringLiteral("%1").arg(n, 16, 10, QLatin1Char('0')).toStdString()},
                    {"title", "A reader commented"},
                    {"body", "Two new comments"},
                    {"created_at", created},
                    {"type", "beta_comment_received"},
                    {"action_payload", Json{{"project_id", "d0c00000-0000-4000-8000-00000000000a"}}}};
    }

    NotificationCache cache() { return NotificationCache(*store, QString::fromLatin1(AUTHOR)); }
    NotificationSync syncer() { return NotificationSync(*service, cloud, cloud.account); }

    // Serves `pages` in order, one per request, and records every state and ack body.
    void serve(std::vector<Json> pages) {
        // The page index is not reset here, so a test that calls this a second time has to set it
        // back to 0 first or the new pages are skipped.
        served = std::move(pages);
        cloud.routes[QStringLiteral("/v1/notifications")] = [this](const QString&, const std::optional<Json>&) {
            // Once the prepared pages are used up, the answer is an empty list without a cursor or
            // checkpoint, which ends a sync quietly instead of reading past the vector.
            return page < served.size() ? served[page++] : Json{{"schema_version", 1}, {"notifications", Json::array()}};
        };
        cloud.routes[QStringLiteral("/v1/notifications/state")] = [this](const QString&, const std::optional<Json>& body) {
            states.push_back(*body);
            // Echoing the ids confirms the whole chunk, which is what lets the marks leave the
            // outbox.
            return Json{{"updated", body->at("ids")}};
        };
        cloud.routes[QStringLiteral("/v1/notifications/ack")] = [this](const QString&, const std::optional<Json>& body) {
            acks.push_back(*body);
            return Json{{"received", true}, {"cursor", body->at("cursor")}};
        };
    }

    // A null next cursor marks the last page. For a well-formed page, the checkpoint is the
    // sequence of its last record.
    static Json page_of(std::vector<Json> records, const Json& checkpoint, const Json& next = nullptr) {
        return Json{{"schema_version", 1}, {"notifications", records}, {"checkpoint", checkpoint}, {"nextCursor", next}};
    }

    std::vector<Json> served, states, acks;
    size_t page = 0;
};

// The dismissal is queued before the read marks yet must go out after them, so the order follows
// the action and not the time of queuing. 120 read marks split into 50, 50 and 20, and the single
// dismissal makes the fourth request.
TEST_F(NotificationTest, MarksGoOutReadFirstInChunksOfFifty) {
    std::vector<Json> records;
    for (int n = 1; n <= 121; ++n) records.push_back(record(n));
    cache().merge(records, std::nullopt);
    QStringList read;
    for (int n = 1; n <= 120; ++n) read.push_back(QStringLiteral("n-%1").arg(n));
    cache().state({QStringLiteral("n-121")}, QStringLiteral("dismiss"));
    cache().state(read);
    serve({});
    syncer().sync();
    ASSERT_EQ(states.size(), 4u);
    const size_t sizes[] = {50, 50, 20, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(states[i].at("ids").size(), sizes[i]);
        EXPECT_EQ(states[i].at("action"), i < 3 ? "read" : "dismiss");
    }
    EXPECT_TRUE(cache().outbox().empty());
    // An unknown action is refused when the mark is made, before it could reach the outbox.
    EXPECT_EQ(failure([&] { cache().state({QStringLiteral("n-1")}, QStringLiteral("archive")); }),
              QStringLiteral("Invalid notification action"));
}

TEST_F(NotificationTest, ALocalMarkWinsUntilTheServiceConfirmedIt) {
    cache().merge({record(1)}, std::nullopt);
    cache().state({QStringLiteral("n-1")});
    // The service's copy still has no read_at. Merging it would turn the record unread again if
    // the mark waiting in the outbox did not take precedence.
    cache().merge({record(1)}, std::nullopt);
    ASSERT_EQ(cache().rows().size(), 1u);
    EXPECT_FALSE(NotificationCache::unread(*cache().rows()[0]));

    // Confirming ends the precedence of the local mark, so the next merge takes the service's copy
    // as it is, and that copy is unread.
    cache().confirm(QStringLiteral("read"), {QStringLiteral("n-1")});
    cache().merge({record(1)}, std::nullopt);
    EXPECT_TRUE(NotificationCache::unread(*cache().rows()[0]));
    // Dismissed records leave the rows and stay in the table.
    cache().state({QStringLiteral("n-1")}, QStringLiteral("dismiss"));
    EXPECT_TRUE(cache().rows().empty());
    EXPECT_EQ(store->read([](SQLite::Database& database) {
        return database.execAndGet("SELECT count(*) FROM account_notifications").getInt();
    }), 1);
}

TEST_F(NotificationTest, PagesAreCheckedWholeBeforeAnythingIsStored) {
    // An empty first page with no cursor and no checkpoint is fine and stores nothing.
    serve({page_of({}, nullptr)});
    syncer().sync();
    EXPECT_FALSE(cache().sync_state());
    EXPECT_TRUE(acks.empty());

    // The foreign record sits behind a good one. If records were stored while being checked, the
    // first would remain in the rows after the refusal.
    Json foreign = record(2);
    foreign["recipient_user_id"] = "author-2";
    // Each case breaks a single rule. The unordered page, for example, ends on record 1 and has
    // that as its checkpoint, so the order alone is at fault.
    struct Case {
        const char* name;
        Json page;
        const char* message;
    } cases[] = {
        {"checkpoint not the last sequence", page_of({record(1), record(2)}, "0000000000000001"),
         "Invalid notification checkpoint"},
        {"next cursor elsewhere", page_of({record(1)}, "0000000000000001", "0000000000000009"),
         "Invalid notification checkpoint"},
        {"unordered", page_of({record(2), record(1)}, "0000000000000001"), "Invalid notification order"},
        {"another format", Json{{"schema_version", 2}, {"notifications", Json::array()}}, "Unsupported notification format"},
        {"another recipient", page_of({record(1), foreign}, "0000000000000002"),
         "Unsupported notification data"},
    };
    for (const Case& c : cases) {
        page = 0;
        serve({c.page});
        EXPECT_EQ(failure([&] { syncer().sync(); }).toStdString(), c.message) << c.name;
        EXPECT_TRUE(cache().rows().empty()) << c.name;
        EXPECT_FALSE(cache().sync_state()) << c.name;
    }
}

// The first page continues from its own checkpoint, 2, and the second ends the pull at 3. One
// acknowledgement for 3 covers both pages.
TEST_F(NotificationTest, PullsBehindTheCheckpointAndAcknowledgesIt) {
    serve({page_of({record(1), record(2)}, "0000000000000002", "0000000000000002"),
           page_of({record(3)}, "0000000000000003")});
    syncer().sync();
    EXPECT_EQ(cache().rows().size(), 3u);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].at("cursor"), "0000000000000003");
    const auto state = cache().sync_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->cursor, QStringLiteral("0000000000000003"));
    EXPECT_FALSE(state->ack);
    EXPECT_EQ(state->device.size(), 36);
    // The next pull asks from the stored cursor; nothing new leaves the device id and sends no ack.
    cloud.log.clear();
    page = 0;
    serve({page_of({}, "0000000000000003")});
    syncer().sync();
    EXPECT_TRUE(cloud.log.contains(QStringLiteral("GET /v1/notifications?cursor=0000000000000003")));
    EXPECT_EQ(acks.size(), 1u);
    EXPECT_EQ(cache().sync_state()->device, state->device);
}

// The first account lacks the protocol and the second has it without a verified address, so either
// condition alone must stop the sync before its first request.
TEST_F(NotificationTest, WithoutTheProtocolOrAVerifiedAddressNothingIsAsked) {
    for (const Json& account : {Json{{"accountId", AUTHOR}, {"emailVerified", true}},
                                Json{{"accountId", AUTHOR}, {"emailVerified", false}, {"notificationProtocol", 1}}}) {
        NotificationSync(*service, cloud, account).sync();
    }
    EXPECT_TRUE(cloud.log.isEmpty());
}

TEST_F(NotificationTest, TimesAreComparedAsInstants) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T12:00:00Z"), Qt::ISODate);
    // Judged at noon UTC, an expiry equal to now has already passed. 13:00+02:00 is 11:00 UTC and
    // so expired, while 11:30-01:00 is 12:30 UTC and still ahead. An expiry that cannot be read
    // counts as none.
    struct Case {
        const char* expires;
        bool unread;
    } cases[] = {
        {nullptr, true},
        {"2026-03-05T11:59:59Z", false},
        {"2026-03-05T12:00:00+00:00", false},
        // Later as text, earlier as an instant.
        {"2026-03-05T13:00:00+02:00", false},
        {"2026-03-05T11:30:00-01:00", true},
        {"soon", true},
    };
    for (const Case& c : cases) {
        Json item = record(1);
        if (c.expires) item["expires_at"] = c.expires;
        EXPECT_EQ(NotificationCache::unread(item, now), c.unread) << (c.expires ? c.expires : "none");
    }
    Json read = record(1);
    read["read_at"] = "2026-03-05T11:00:00Z";
    EXPECT_FALSE(NotificationCache::unread(read, now));

    cache().merge({record(1, "2026-03-05T10:00:00Z"), record(2, "2026-03-05T11:30:00+02:00"),
                   record(3, "2026-03-05T10:30:00.5+00:00")},
                  std::nullopt);
    // Newest first: in UTC the records were created at 10:00, 09:30 and 10:30:00.5, which gives 3,
    // 1, 2. Sorted as text, record 2 would lead.
    QStringList order;
    for (const auto& row : cache().rows()) order.push_back(json_text(*row, "id"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("n-3"), QStringLiteral("n-1"), QStringLiteral("n-2")}));
    // Unlike an unreadable expiry, an unreadable creation time is refused, since the rows are
    // ordered by it.
    EXPECT_THROW(cache().merge({record(4, "yesterday")}, std::nullopt), Error);
}

TEST_F(NotificationTest, ResolveKeyAndCurrentCache) {
    EXPECT_EQ(resolve_key(QStringLiteral("n-1")).size(), 43);
    EXPECT_FALSE(resolve_key(QStringLiteral("n-1")).contains(u'='));
    // The route is built from the key, so resolve reaches it only by putting the key, and not the
    // plain id, in the path.
    cloud.routes[QStringLiteral("/v1/notifications/") + resolve_key(QStringLiteral("n-1")) + QStringLiteral("/resolve")] =
        [](const QString&, const std::optional<Json>&) { return Json{{"available", true}}; };
    EXPECT_EQ(syncer().resolve(QStringLiteral("n-1")).at("available"), true);

    const std::optional<NotificationCache> current = current_cache(*store, &cloud);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->owner(), QString::fromLatin1(AUTHOR));
    const int requests = int(cloud.log.size());
    // With this cleared there is no current cache, and the unchanged log length shows that this
    // was decided without a request.
    cloud.refresh.reset();
    EXPECT_FALSE(current_cache(*store, &cloud));
    EXPECT_EQ(cloud.log.size(), requests);
}

}  // namespace
}  // namespace evrelle::reader::testing
