/*
 * Drives the cloud transport against a fake cloud whose answers each test scripts by path, then
 * checks the error messages, the fake's request log and the rows left in the database. Enrolling a
 * snapshot stores its route and, for an email address, an invitation payload. A write is journaled
 * in the attempts table under an operation id derived from its path and body, and the outcome of
 * sending it sets the row's state. The next call for the same operation reads that row to decide
 * whether to send, hold back or refuse. Around each send the transport also compares the current
 * login with the one it started from.
 */
#include "reader_cloud/cloud_fixture.h"

#include "accounts/account_error.h"
#include "common/digest.h"
#include "common/json_writer.h"


namespace evrelle::reader::testing {
namespace {

using accounts::AccountError;

// An invitation id is 43 characters from A-Z, a-z, 0-9, "_" and "-"; a sequence is exactly 16
// decimal digits.
TEST(CloudShapes, InvitationIdsAndSequences) {
    const QString good(43, u'a');
    EXPECT_TRUE(invitation_shaped(good));
    EXPECT_TRUE(invitation_shaped(QStringLiteral("AZaz09_-") + QString(35, u'x')));
    // The entries built from 42 letters and one more character have the right length, so only that
    // character can make them fail. The 0xe9 is a letter outside ASCII, which a check for letters
    // in general would let through.
    for (const QString& bad : {QString(42, u'a'), QString(44, u'a'), QString(42, u'a') + u'=', QString(42, u'a') + u'/',
                               QString(42, u'a') + QChar(0xe9), QString()})
        EXPECT_FALSE(invitation_shaped(bad)) << bad.toStdString();
    EXPECT_TRUE(sequence_shaped(QStringLiteral("0000000000000001")));
    // The first two are one digit short and one too long. The next two have 16 characters but
    // contain a non-digit; a number parser would accept the one with the plus sign.
    for (const char* bad : {"000000000000001", "00000000000000001", "000000000000000a", "+000000000000001", ""})
        EXPECT_FALSE(sequence_shaped(QString::fromLatin1(bad))) << bad;
}

// The cases share one store and run in table order, so those that remove, pause or archive use a
// document id of their own. The last three change no such state and can share one.
TEST_F(CloudTest, EnrollingRefusesWhatCannotBeDelivered) {
    const QString reader = store->add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
    struct Case {
        const char* name;
        std::function<QString()> setup;  // gives the snapshot id
        std::optional<QString> email;
        std::optional<QString> invitation;
        const char* message;
    } cases[] = {
        {"unknown snapshot", [] { return uid(); }, QStringLiteral("rae@example.com"), std::nullopt,
         "Save the beta snapshot before sending it to the cloud."},
        {"another author's snapshot",
         [&] { return add_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("pending"), QStringLiteral("B"), uid()); },
         QStringLiteral("rae@example.com"), std::nullopt, "Save the beta snapshot before sending it to the cloud."},
        {"awaiting removal",
         [&] {
             // The snapshot is saved while the document is still open to it, and only then is
             // removal requested, so the refusal comes from enrolling and not from saving.
             const QString id = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-000000000002"), QStringLiteral("Text"));
             store->request_beta_removal(QStringLiteral("d0c00000-0000-4000-8000-000000000002"), QStringLiteral("Book"));
             return id;
         },
         QStringLiteral("rae@example.com"), std::nullopt, "This beta read is awaiting removal or has been removed."},
        {"paused reader",
         [&] {
             const QString id = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-000000000001"), QStringLiteral("Text"));
             beta_project(QStringLiteral("d0c00000-0000-4000-8000-000000000001"));
             store->pause_beta_reader(QStringLiteral("d0c00000-0000-4000-8000-000000000001"), reader, true);
             return id;
         },
         QStringLiteral("rae@example.com"), std::nullopt, "Resume this reader before enrolling cloud delivery."},
        {"archived project",
         [&] {
             const QString id = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000c"), QStringLiteral("T"));
             beta_project(QStringLiteral("d0c00000-0000-4000-8000-00000000000c"));
             store->set_beta_state(QStringLiteral("d0c00000-0000-4000-8000-00000000000c"), QStringLiteral("archived"));
             return id;
         },
         QStringLiteral("rae@example.com"), std::nullopt, "Reopen this beta project before enrolling cloud delivery."},
        {"invitation of 42", [&] { return put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000b"), QStringLiteral("Text")); },
         std::nullopt, QString(42, u'a'), "Invalid cloud invitation."},
        {"address without a domain dot", [&] { return put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000b"), QStringLiteral("T")); },
         QStringLiteral("rae@example"), std::nullopt, "Enter a valid reader email."},
        {"no address", [&] { return put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000b"), QStringLiteral("T")); }, std::nullopt,
         std::nullopt, "Enter a valid reader email."},
    };
    for (const Case& c : cases) {
        // The setup runs outside failure(), so an error thrown while preparing a case cannot pass
        // for the expected refusal.
        const QString snapshot = c.setup();
        EXPECT_EQ(failure([&] { transport().queue_snapshot(snapshot, c.email, c.invitation); }).toStdString(),
                  c.message)
            << c.name;
    }
    // A refusal comes before anything is stored or sent: no route remains and the fake cloud has
    // seen no request.
    EXPECT_TRUE(cloud_rows("SELECT id FROM snapshots WHERE owner = ?").empty());
    EXPECT_TRUE(cloud.log.isEmpty());
}

TEST_F(CloudTest, EnrollingBuildsTheInvitationOnceAndKeepsItsRoute) {
    const QString reader = store->add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
    // The double space and the line break each count as one gap, which gives the wordCount of 4
    // expected below.
    const QString snapshot = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("Once upon  a\ntime"));
    // The address is trimmed and lowercased before it is stored. The second call therefore names
    // the same recipient and adds no second enrolment.
    transport().queue_snapshot(snapshot, QStringLiteral("  Rae@Example.COM "));
    transport().queue_snapshot(snapshot, QStringLiteral("rae@example.com"));
    const std::vector<QString> payloads = cloud_rows("SELECT payload FROM enrollments WHERE owner = ?");
    ASSERT_EQ(payloads.size(), 1u);
    // The payload is compared as text, so the order of the keys and the missing spaces are fixed
    // along with the values.
    EXPECT_EQ(payloads[0].toStdString(),
              R"({"email":"rae@example.com","documentId":"d0c00000-0000-4000-8000-00000000000a","documentTitle":"Book","author":"Ann Author",)"
              R"("wordCount":4,"readerDisplayName":"Rae"})");

    // A route made with an invitation refuses another one.
    const QString routed = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000b"), QStringLiteral("Text"));
    transport().queue_snapshot(routed, std::nullopt, invitation_id(1));
    EXPECT_EQ(failure([&] { transport().queue_snapshot(routed, std::nullopt, invitation_id(2)); }),
              QStringLiteral("This beta snapshot already belongs to another cloud invitation."));
    // Repeating the invitation already on the route is accepted, and the row still holds
    // invitation 1 after the refused attempt with 2.
    transport().queue_snapshot(routed, std::nullopt, invitation_id(1));
    EXPECT_EQ(cloud_rows("SELECT invitation FROM snapshots WHERE owner = ? AND id = ?", {routed}),
              std::vector<QString>{invitation_id(1)});
    // Another account sees none of it.
    EXPECT_TRUE(transport(QStringLiteral("author-2")).write([](SQLite::Database& database) {
        return cloud::routes(database, QStringLiteral("author-2"));
    }).empty());
}

TEST_F(CloudTest, SnapshotOfExactlyTheLimitIsEnrolledOneByteMoreIsNot) {
    const QString reader = store->add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
    // An empty text measures what the payload costs without its manuscript. Each "x" then adds
    // exactly one byte, since it needs no JSON escape and is one byte in UTF-8, so
    // MAX_BETA_SNAPSHOT - base letters land on the limit.
    const QString probe = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString());
    const qint64 base = payload_hash(*store->snapshot(probe)).size;
    const QString at_limit = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString(MAX_BETA_SNAPSHOT - base, u'x'));
    const QString over = put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString(MAX_BETA_SNAPSHOT - base + 1, u'x'));
    // Confirms the arithmetic above; without it, a change to the payload's other fields could move
    // the test off the boundary unnoticed.
    ASSERT_EQ(payload_hash(*store->snapshot(at_limit)).size, MAX_BETA_SNAPSHOT);
    EXPECT_EQ(failure([&] { transport().queue_snapshot(at_limit, std::nullopt, invitation_id(1)); }), QString());
    EXPECT_EQ(failure([&] { transport().queue_snapshot(over, std::nullopt, invitation_id(2)); }),
              QStringLiteral("This manuscript exceeds the 8 MiB cloud delivery limit."));
}

TEST_F(CloudTest, FailedWritesWaitLongerEachTimeAndRejectionsStay) {
    const QString path = QStringLiteral("/v1/betas/") + invitation_id(1) + QStringLiteral("/receipts");
    const OrderedJson body{{"kind", "event"}, {"id", "0000000000000001"}};
    int status = 503;
    std::optional<double> wait;
    // The handler captures status and wait by reference, so the assignments further down change
    // its answers without registering a new route.
    cloud.routes[path] = [&](const QString&, const std::optional<Json>&) -> Json {
        throw AccountError(QStringLiteral("Unavailable."), status, wait);
    };
    CloudBetaTransport cloud_transport = transport();
    // Without force the second round of the loop would be held back by the wait the first one
    // stored.
    cloud_transport.force = true;
    // Reads the first attempt row, which is enough while the test repeats a single operation. The
    // stored retry_at is a point in time, so the current time is subtracted to give the remaining
    // delay; a null status reads as 0.
    const auto row = [&] {
        return cloud_transport.write([&](SQLite::Database& database) {
            SQLite::Statement query(database, "SELECT state, failures, retry_at, status FROM attempts WHERE owner = ?");
            sqlite::bind_text(query, 1, QString::fromLatin1(AUTHOR));
            EXPECT_TRUE(query.executeStep());
            return std::tuple{sqlite::text(query.getColumn(0)), query.getColumn(1).getInt(),
                              query.getColumn(2).getDouble() - unix_now(),
                              query.getColumn(3).isNull() ? 0 : query.getColumn(3).getInt()};
        });
    };
    // The wait starts at 30 seconds and doubles with each failure: 30, 60, 120, 240. The fifth
    // would be 480 but is capped at 300, and the sixth stays there. The tolerance of 2 seconds
    // covers the time between storing and reading.
    for (const double expected : {30.0, 60.0, 120.0, 240.0, 300.0, 300.0}) {
        EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, body), AccountError);
        const auto [state, failures, delay, stored] = row();
        EXPECT_EQ(state, QStringLiteral("failed"));
        EXPECT_NEAR(delay, expected, 2.0) << failures;
        EXPECT_EQ(stored, 503);
    }
    // The server's longer wait wins.
    wait = 3600;
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, body), AccountError);
    EXPECT_NEAR(std::get<2>(row()), 3600.0, 2.0);

    // Without force a waiting write is held back; forced, a 429 is still held back.
    cloud_transport.force = false;
    // The count so far is the baseline: the later checks compare with it to tell a write that was
    // sent from one stopped locally.
    const int sent = cloud.count(QStringLiteral("POST ") + path);
    EXPECT_EQ(failure([&] { cloud_transport.request(QStringLiteral("bearer"), path, body); }),
              QString::fromLatin1(WAITING_MESSAGE));
    status = 429;
    wait.reset();
    cloud_transport.force = true;
    // The stored failure is still a 503, which force may override, so this call goes out and
    // brings back the 429. The next one, though forced as well, is stopped by that 429, and the
    // count rises by one only.
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, body), AccountError);
    EXPECT_EQ(failure([&] { cloud_transport.request(QStringLiteral("bearer"), path, body); }),
              QString::fromLatin1(WAITING_MESSAGE));
    EXPECT_EQ(cloud.count(QStringLiteral("POST ") + path), sent + 1);

    // A refusal is final, forced or not, and keeps its status.
    cloud_transport.write([&](SQLite::Database& database) {
        // Ends the wait left by the 429, which force could not skip, so that the next request
        // reaches the cloud and gets its 403.
        database.exec("UPDATE attempts SET retry_at = 0");
    });
    status = 403;
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, body), AccountError);
    EXPECT_EQ(std::get<0>(row()), QStringLiteral("rejected"));
    try {
        cloud_transport.request(QStringLiteral("bearer"), path, body);
        ADD_FAILURE() << "a rejected write was sent";
    } catch (const AccountError& error) {
        EXPECT_EQ(error.message(), QString::fromLatin1(REJECTED_MESSAGE));
        EXPECT_EQ(error.status, 403);
    }
    // Two sends since the baseline, the 429 and the 403; the call refused as rejected added none.
    EXPECT_EQ(cloud.count(QStringLiteral("POST ") + path), sent + 2);
    // The same path with another body is another operation.
    status = 401;
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, OrderedJson{{"kind", "other"}}), AccountError);
    // The rejected row of the first body is still in the table, so the query filters by state to
    // find the new one.
    EXPECT_EQ(cloud_rows("SELECT state FROM attempts WHERE owner = ? AND state = 'auth_required'").size(), 1u);
}

TEST_F(CloudTest, WriteLeftSendingIsSentAgainAndReadsAreNeverJournaled) {
    const QString path = QStringLiteral("/v1/notifications/ack");
    const OrderedJson body{{"cursor", "0000000000000001"}, {"deviceId", "d"}};
    CloudBetaTransport cloud_transport = transport();
    cloud_transport.write([&](SQLite::Database& database) {
        // Plants the row of a write whose outcome was never recorded: still "sending", with two
        // earlier failures.
        cloud::Attempt interrupted;
        interrupted.state = QStringLiteral("sending");
        interrupted.failures = 2;
        // The operation id of this exact write, as a run that died mid-send left it.
        const QString operation = QString::fromLatin1(
            sha256_hex(path.toUtf8() + QByteArray::fromStdString(write_json(body, JsonStyle::sorted_spaced()))));
        // The id must be the SHA-256 of the path followed by the body in sorted, spaced JSON, just
        // as the transport forms it. With any other id, request() would not find this row, and it
        // would still be there at the final check.
        cloud::store_attempt(database, QString::fromLatin1(AUTHOR), operation, interrupted, path, body);
    });
    cloud.routes[path] = [](const QString&, const std::optional<Json>&) { return Json{{"received", true}}; };
    // The read fails with a 503, which would leave a "failed" row if it were a write.
    cloud.routes[QStringLiteral("/v1/notifications")] = [](const QString&, const std::optional<Json>&) -> Json {
        throw AccountError(QStringLiteral("Unavailable."), 503);
    };
    EXPECT_EQ(cloud_transport.request(QStringLiteral("bearer"), path, body).at("received"), true);
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), QStringLiteral("/v1/notifications")), AccountError);
    // The planted row is gone because the write succeeded, and the failed read added none.
    EXPECT_TRUE(cloud_rows("SELECT operation FROM attempts WHERE owner = ?").empty());
}

TEST_F(CloudTest, SessionIsTheStoredLoginNotItsToken) {
    struct Case {
        const char* name;
        std::function<void(FakeCloud&)> change;
        bool fails;
    } cases[] = {
        {"another job rotated the token", [](FakeCloud& c) { c.refresh = QStringLiteral("rotated-elsewhere"); }, false},
        {"signed in again", [](FakeCloud& c) { c.login = BetaClient::Login{2, true}; }, true},
        {"signed out elsewhere", [](FakeCloud& c) { c.login = BetaClient::Login{1, false}; }, true},
        {"this client lost its login", [](FakeCloud& c) { c.refresh.reset(); }, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh fake. It is replaced before the transport is made and
        // begin() is called, so the login they see is the unchanged one.
        cloud = FakeCloud();
        CloudBetaTransport cloud_transport = transport();
        cloud_transport.begin();
        c.change(cloud);
        try {
            // The comparison is with the login seen at the start. A different refresh token passes
            // as long as there is one; a new login number, a signed-out login or a missing refresh
            // token ends the session with a 401.
            cloud_transport._check_session();
            EXPECT_FALSE(c.fails) << c.name;
        } catch (const AccountError& error) {
            EXPECT_TRUE(c.fails) << c.name;
            EXPECT_EQ(error.message(), QStringLiteral("Your account changed. Sign in again.")) << c.name;
            EXPECT_EQ(error.status, 401) << c.name;
        }
    }
    // A change seen before sending leaves the attempt journal alone; one seen after the answer
    // marks the write for a new sign-in.
    cloud = FakeCloud();
    CloudBetaTransport cloud_transport = transport();
    const QString path = QStringLiteral("/v1/notifications/state");
    cloud.routes[path] = [](const QString&, const std::optional<Json>&) { return Json::object(); };
    // The transport was made while login 1 was in force and is held to it, so login 5 stops the
    // request before the journal is touched.
    cloud.login = BetaClient::Login{5, true};
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, OrderedJson{{"a", 1}}), AccountError);
    EXPECT_TRUE(cloud_rows("SELECT state FROM attempts WHERE owner = ?").empty());
    // Going back to login 1 lets the check before sending pass, so that the change made in
    // before_answer is met only once the request is under way. The route itself answers normally,
    // yet the write ends as "auth_required".
    cloud.login = BetaClient::Login{1, true};
    cloud.before_answer = [&] { cloud.login = BetaClient::Login{6, true}; };
    EXPECT_THROW(cloud_transport.request(QStringLiteral("bearer"), path, OrderedJson{{"a", 1}}), AccountError);
    EXPECT_EQ(cloud_rows("SELECT state FROM attempts WHERE owner = ?"), std::vector<QString>{QStringLiteral("auth_required")});
}

TEST_F(CloudTest, BeginRefusesAnotherOrUnverifiedAccount) {
    // Three ways to fail: another account id, a verified flag that is the text "true" instead of a
    // boolean, and no flag at all.
    for (const Json& account : {Json{{"accountId", "author-2"}, {"emailVerified", true}},
                                Json{{"accountId", AUTHOR}, {"emailVerified", "true"}}, Json{{"accountId", AUTHOR}}}) {
        cloud.account = account;
        EXPECT_EQ(failure([&] { transport().sync(); }),
                  QStringLiteral("Your beta account changed or needs email verification. Sign in again."));
    }
}

TEST_F(CloudTest, AnEmptyPassAsksForTheAccountAndThePurgesOnly) {
    transport().sync();
    // The whole log is compared, so the order of the two requests counts and any extra one fails
    // the test. One token serves both.
    EXPECT_EQ(cloud.log, (QStringList{QStringLiteral("GET /v1/account"), QStringLiteral("GET /v1/reader/purges")}));
    EXPECT_EQ(cloud.tokens, 1);
    // An answer without the expected content is an error and is not taken to mean that there are
    // no purges.
    cloud.purges = Json::object();
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("Invalid ecosystem reset response."));
}

TEST_F(CloudTest, ListingsStopAtRepeatedCursorsAndAtOneHundredPages) {
    const QString path = QStringLiteral("/v1/list");
    int pages_total = 100;
    bool repeat = false;
    // The page number is whatever follows "=" in the address, or 0 for the first request, which
    // has no cursor. The next cursor is the following page number as text, or null on the last
    // page.
    cloud.routes[path] = [&](const QString& address, const std::optional<Json>&) {
        const int page = address.contains(u'=') ? address.section(u'=', 1).toInt() : 0;
        Json next = page + 1 < pages_total ? Json(std::to_string(repeat ? 1 : page + 1)) : Json();
        return Json{{"rows", Json::array({Json{{"page", page}}})}, {"nextCursor", next}};
    };
    CloudBetaTransport cloud_transport = transport();
    int rows = 0;
    cloud_transport.pages(QStringLiteral("bearer"), path, "rows", std::nullopt, [&](const Json&) { ++rows; });
    // Pages 0 to 99 carry one row each, and page 99 answers with a null cursor, so exactly 100
    // pages are still allowed.
    EXPECT_EQ(rows, 100);
    // Now page 99 hands out cursor "100", which would need a 101st page, and the listing fails
    // instead of returning a shortened history.
    pages_total = 101;
    EXPECT_EQ(failure([&] { cloud_transport.pages(QStringLiteral("bearer"), path, "rows", std::nullopt, [](const Json&) {}); }),
              QStringLiteral("Cloud beta history exceeds this Sync limit."));
    // Page 0 gives cursor "1" and page 1 gives "1" again, so the listing ends at its second page,
    // long before the page limit.
    repeat = true;
    EXPECT_EQ(failure([&] { cloud_transport.pages(QStringLiteral("bearer"), path, "rows", std::nullopt, [](const Json&) {}); }),
              QStringLiteral("The cloud returned an invalid beta cursor."));
    // The row here is a bare number where the pages above held objects, and the whole page is
    // refused.
    cloud.routes[path] = [](const QString&, const std::optional<Json>&) { return Json{{"rows", Json::array({1})}}; };
    EXPECT_EQ(failure([&] { cloud_transport.pages(QStringLiteral("bearer"), path, "rows", std::nullopt, [](const Json&) {}); }),
              QStringLiteral("The cloud returned an invalid beta page."));
}

}  // namespace
}  // namespace evrelle::reader::testing
