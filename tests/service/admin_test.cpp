// The administrators' routes: search with filters, sorts and cursors, the account detail, actions
// applied once per request id, the activity log, the directory sync and announcements.
#include "common/json.h"
#include "service/identity.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Used for account ids and for cursors, whose characters could otherwise be taken for part of the
// URL's own syntax.
QString path_encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Adds `count` accounts straight to the store (no password anyone knows): ids "bulk-0001"…,
// names "Bulk 0001"…, joined one second apart.
void add_accounts(const TestService& service, int count, const char* roles = "[\"USER\"]") {
    // Written out row by row, so that the SQL is the same on either engine.
    std::string sql = "INSERT INTO accounts(id, email, password_hash, email_verified, status, roles, display_name, created_at) VALUES";
    // The count has to be from 1 to 3,599: with 0 the statement would end after VALUES, and from
    // 3,600 on the minutes would pass 59.
    for (int i = 1; i <= count; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        sql += (i > 1 ? ", " : " ") +
               QStringLiteral("('bulk-%1', 'bulk%1@example.com', 'x', 1, 'active', '%2', 'Bulk %1', '2024-01-01T00:%3:%4+00:00')")
                   .arg(number, QString::fromUtf8(roles))
                   .arg(i / 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .toStdString();
    }
    edit_store(service, sql.c_str());
}

// A service of its own for each test, with one signed-up administrator whose token the helpers
// send. That account is in the store too, so it counts in totals and can turn up in unfiltered
// searches.
struct Admin {
    TestService service;
    TestService::Session admin;

    // The sign-up has to come first, since the grant works on an existing address. The token from
    // before the grant stays usable because the role is looked up at each request.
    Admin() {
        admin = service.sign_up(QStringLiteral("admin@example.com"));
        // EXPECT rather than ASSERT: the fatal form returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(service.grant_admin(QStringLiteral("admin@example.com")), 0);
    }
    ServiceAnswer get(const QString& target) { return service.account(target, admin.id_token); }
    ServiceAnswer post(const QString& target, const Json& body) { return service.account(target, admin.id_token, body); }
    // Encodes the id, so callers pass it as it is stored.
    ServiceAnswer act(const QString& id, const Json& body) {
        return post(QStringLiteral("/v1/admin/accounts/") + path_encoded(id) + QStringLiteral("/actions"), body);
    }
    // Returns the ids of one page in the order the service gave them, so callers can check
    // sorting. A wrong status is reported with the target and the answer, and the test goes on.
    QStringList ids(const QString& target) {
        const ServiceAnswer answer = get(target);
        EXPECT_EQ(answer.status, 200) << target.toStdString() << " " << answer.body.toStdString();
        QStringList found;
        // Kept in a variable because the loop refers into it. Ranging over a part of the temporary
        // that json() returns would leave the loop with a destroyed object.
        const Json page = answer.json();
        for (const Json& row : page["accounts"]) found.append(json_text(row, "accountId"));
        return found;
    }
};

TEST(ServiceAdmin, SearchFiltersSortsAndPagesWithStableCursors) {
    Admin admin;
    TestService& service = admin.service;
    // With the administrator this makes 31 accounts, enough to run over one page of 25.
    add_accounts(service, 30);
    // The display name is emptied, so "strasse" can only match the author name inside the profile,
    // where ß folds to "ss". The sign-in date serves the activity sort further down.
    edit_store(service, "UPDATE accounts SET roles = '[\"USER\",\"READER\",\"AUTHOR\"]', display_name = '', "
                        "author_profile = '{\"name\":\"Straße Writer\",\"avatarData\":\"data:image/jpeg;base64,AAAA\"}', "
                        "last_login_at = '2025-06-01T00:00:00+00:00' WHERE id = 'bulk-0007'");
    // A disabled reader: the account has to appear under both filter=disabled and filter=readers,
    // which shows that the readers filter does not drop disabled accounts.
    edit_store(service, "UPDATE accounts SET status = 'disabled', roles = '[\"USER\",\"READER\"]' WHERE id = 'bulk-0003'");
    edit_store(service, "UPDATE accounts SET roles = '[\"USER\",\"STAFF\"]' WHERE id = 'bulk-0012'");

    // Case-insensitive over names and e-mail, with full case folding.
    EXPECT_EQ(admin.ids(QStringLiteral("/v1/admin/accounts?q=STRASSE")), QStringList{QStringLiteral("bulk-0007")});
    // Matches the address, the only field where the digits follow "bulk" directly and an @ comes
    // after them.
    EXPECT_EQ(admin.ids(QStringLiteral("/v1/admin/accounts?q=BULK0012%40EXAMPLE")), QStringList{QStringLiteral("bulk-0012")});
    const Json row = admin.get(QStringLiteral("/v1/admin/accounts?q=strasse")).json()["accounts"][0];
    EXPECT_EQ(json_text(row, "authorName"), QStringLiteral("Straße Writer"));
    EXPECT_EQ(json_text(row, "avatarData"), QStringLiteral("data:image/jpeg;base64,AAAA"));
    EXPECT_TRUE(row.contains("displayName"));

    struct Case {
        const char* query;
        QStringList expected;
    };
    // "bulk002" occurs only in the addresses of accounts 20 to 29, so that query gives ten rows
    // and fits on one page. Under sort=joined the newest comes first, and since the accounts
    // joined one second apart, number 19 leads and number 10 is last.
    const Case filters[] = {
        {"filter=authors", {QStringLiteral("bulk-0007")}},
        {"filter=readers", {QStringLiteral("bulk-0003"), QStringLiteral("bulk-0007")}},
        {"filter=staff", {QStringLiteral("admin@example.com"), QStringLiteral("bulk-0012")}},
        {"filter=disabled", {QStringLiteral("bulk-0003")}},
        {"q=bulk002&sort=name_desc", {QStringLiteral("bulk-0029"), QStringLiteral("bulk-0028"), QStringLiteral("bulk-0027"),
                                      QStringLiteral("bulk-0026"), QStringLiteral("bulk-0025"), QStringLiteral("bulk-0024"),
                                      QStringLiteral("bulk-0023"), QStringLiteral("bulk-0022"), QStringLiteral("bulk-0021"),
                                      QStringLiteral("bulk-0020")}},
        {"q=bulk001&sort=joined", {QStringLiteral("bulk-0019"), QStringLiteral("bulk-0018"), QStringLiteral("bulk-0017"),
                                   QStringLiteral("bulk-0016"), QStringLiteral("bulk-0015"), QStringLiteral("bulk-0014"),
                                   QStringLiteral("bulk-0013"), QStringLiteral("bulk-0012"), QStringLiteral("bulk-0011"),
                                   QStringLiteral("bulk-0010")}},
    };
    for (const Case& item : filters) {
        QStringList found = admin.ids(QStringLiteral("/v1/admin/accounts?") + QLatin1String(item.query));
        QStringList expected = item.expected;
        // The administrator's own id is random: stand its address in for it.
        expected.replaceInStrings(QStringLiteral("admin@example.com"), admin.admin.account_id);
        // Order is only compared where the query names a sort. For the filters alone both lists
        // are sorted, so the test does not depend on the default order.
        if (!QByteArray(item.query).contains("sort")) {
            found.sort();
            expected.sort();
        }
        EXPECT_EQ(found, expected) << item.query;
    }
    // The most recent sign-in first: bulk-0007 signed in last year, the administrator just now.
    const QStringList active = admin.ids(QStringLiteral("/v1/admin/accounts?sort=active"));
    ASSERT_GE(active.size(), 2);
    // The other accounts were inserted without a sign-in date, so only the first two places are
    // compared.
    EXPECT_EQ(active.mid(0, 2), (QStringList{admin.admin.account_id, QStringLiteral("bulk-0007")}));

    // Pages by cursor: every account once, even when an account is added between the pages.
    const ServiceAnswer first = admin.get(QStringLiteral("/v1/admin/accounts?sort=name"));
    // A full page is 25 rows, which leaves 6 of the 31 accounts for the second.
    ASSERT_EQ(first.json()["accounts"].size(), 25u);
    const QString cursor = json_text(first.json(), "nextCursor");
    ASSERT_FALSE(cursor.isEmpty());
    // "Aaa" sorts ahead of everything on the first page. Paging by row offset would now shift the
    // list by one and give the 25th account a second time, while a cursor that marks a place in
    // the order is not affected.
    edit_store(service, "INSERT INTO accounts(id, email, password_hash, status, roles, display_name, created_at) "
                        "VALUES('aaa-new', 'aaa@example.com', 'x', 'active', '[\"USER\"]', 'Aaa', '2025-01-01T00:00:00+00:00')");
    const ServiceAnswer second = admin.get(QStringLiteral("/v1/admin/accounts?sort=name&cursor=") + path_encoded(cursor));
    ASSERT_EQ(second.status, 200);
    EXPECT_TRUE(second.json()["nextCursor"].is_null());
    QSet<QString> seen;
    for (const ServiceAnswer* page : {&first, &second}) {
        const Json rows = page->json()["accounts"];
        for (const Json& item : rows) {
            const QString id = json_text(item, "accountId");
            // Catches an account that both pages list. The size check after the loops catches one
            // that neither lists.
            EXPECT_FALSE(seen.contains(id)) << id.toStdString();
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), 31);  // 30 and the administrator; the new "Aaa" sorts before the cursor
    // A cursor that cannot be read, a cursor taken from another sort, an unknown filter and an
    // unknown sort. The entry ending in "cursor=" is completed inside the loop with the real
    // cursor from the name sort.
    for (const char* wrong : {"cursor=nonsense!", "sort=joined&cursor=", "filter=everyone", "sort=age"}) {
        QString target = QStringLiteral("/v1/admin/accounts?") + QLatin1String(wrong);
        if (target.endsWith(QLatin1String("cursor="))) target += path_encoded(cursor);  // a cursor of another sort
        EXPECT_EQ(admin.get(target).status, 400) << wrong;
    }
}

TEST(ServiceAdmin, SearchFollowsChangesFromAnyConnection) {
    Admin admin;
    add_accounts(admin.service, 3);
    // Searching once before the changes matters: if the service kept anything from this search
    // without noticing later writes, the cases below would get stale answers.
    ASSERT_EQ(admin.ids(QStringLiteral("/v1/admin/accounts?q=bulk%200002")), QStringList{QStringLiteral("bulk-0002")});
    struct Case {
        const char* change;  // written beside the running service, after its first search
        const char* query;
        QStringList expected;
    };
    // The cases run in order on one store and build on each other. "SELECT 1" changes nothing and
    // only gives a second search after the rename, which shows that the old name "Bulk 0002" no
    // longer matches. Account 3 is first disabled and found, then deleted and gone. The query
    // ZO%C3%8B is "ZOË" in capitals, so folding has to work beyond ASCII.
    const Case cases[] = {
        {"UPDATE accounts SET display_name = 'Zoë Quill' WHERE id = 'bulk-0002'", "q=ZO%C3%8B", {QStringLiteral("bulk-0002")}},
        {"SELECT 1", "q=bulk%200002", {}},
        {"UPDATE accounts SET status = 'disabled' WHERE id = 'bulk-0003'", "filter=disabled", {QStringLiteral("bulk-0003")}},
        {"UPDATE accounts SET roles = '[\"USER\",\"AUTHOR\"]' WHERE id = 'bulk-0001'", "filter=authors", {QStringLiteral("bulk-0001")}},
        {"UPDATE accounts SET author_profile = '{\"name\":\"Pen Name\"}' WHERE id = 'bulk-0001'", "q=pen%20name",
         {QStringLiteral("bulk-0001")}},
        {"DELETE FROM accounts WHERE id = 'bulk-0003'", "filter=disabled", {}},
        {"INSERT INTO accounts(id, email, password_hash, status, roles, created_at) VALUES "
         "('late', 'late@example.com', 'x', 'active', '[\"USER\"]', '2030-01-01T00:00:00+00:00')",
         "sort=joined", {QStringLiteral("late")}},  // the newest first
    };
    for (const Case& item : cases) {
        edit_store(admin.service, item.change);
        const QStringList found = admin.ids(QStringLiteral("/v1/admin/accounts?") + QLatin1String(item.query));
        // Compares as many leading rows as are expected, but at least one. Without that minimum,
        // an empty expectation would be compared with an empty slice and pass whatever was found.
        // For sort=joined, which lists everybody, only the first row counts.
        EXPECT_EQ(found.mid(0, qMax<qsizetype>(1, item.expected.size())), item.expected) << item.change;
    }
}

TEST(ServiceAdmin, ActionsApplyOncePerRequestIdAndLeaveActivity) {
    Admin admin;
    TestService& service = admin.service;
    const TestService::Session author = service.sign_up(QStringLiteral("author@example.com"));
    // Gives the account READER beforehand, so that the roles request below, which leaves it out,
    // can show that it is kept.
    edit_store(service, "UPDATE accounts SET roles = '[\"USER\",\"READER\"]' WHERE email = 'author@example.com'");
    const QString id = author.account_id;

    // Roles: READER and USER stay as they were whatever is sent.
    const Json roles{{"action", "roles"}, {"roles", Json::array({"AUTHOR", "STAFF"})}, {"requestId", "r1"}, {"note", ""}};
    const ServiceAnswer applied = admin.act(id, roles);
    ASSERT_EQ(applied.status, 200) << applied.body.toStdString();
    // USER and READER were not in the request. The answer lists them first, followed by the two
    // roles that were sent.
    EXPECT_EQ(applied.json()["roles"], Json::array({"USER", "READER", "AUTHOR", "STAFF"}));
    // The same request again is answered without a second change; another body under its id is a conflict.
    EXPECT_EQ(admin.act(id, roles).status, 200);
    // Keeps the request id r1 and changes only the roles, which makes it a conflict instead of a
    // repeat.
    Json other = roles;
    other["roles"] = Json::array({"AUTHOR"});
    EXPECT_EQ(admin.act(id, other).status, 409);
    EXPECT_EQ(admin.act(QStringLiteral("bulk-none"), roles).status, 400);

    struct Case {
        Json body;
        int status;
    };
    // One character, but two UTF-16 units, so it tells apart the two ways of counting a note's
    // length.
    const QString smile = QString::fromUcs4(U"\U0001F600", 1);
    // 500 of these characters are accepted although they take 1,000 UTF-16 units. The second note
    // still has 501 characters once its outer spaces are gone, and the third has none left. The
    // rest lack a request id or name an unknown status, role or action. Only n1 is applied, which
    // the history count further down relies on.
    const Case cases[] = {
        {Json{{"action", "note"}, {"note", (smile.repeated(500)).toStdString()}, {"requestId", "n1"}}, 200},
        {Json{{"action", "note"}, {"note", ("  " + QString(501, QLatin1Char('n')) + "  ").toStdString()}, {"requestId", "n2"}}, 400},
        {Json{{"action", "note"}, {"note", "   "}, {"requestId", "n3"}}, 400},
        {Json{{"action", "note"}, {"note", "no id"}}, 400},
        {Json{{"action", "status"}, {"status", "paused"}, {"requestId", "s0"}}, 400},
        {Json{{"action", "roles"}, {"roles", Json::array({"OWNER"})}, {"requestId", "r2"}}, 400},
        {Json{{"action", "delete"}, {"requestId", "d1"}}, 400},
    };
    for (const Case& item : cases) EXPECT_EQ(admin.act(id, item.body).status, item.status) << item.body.dump().substr(0, 80);

    // Disabling ends the account's stored sign-in at once.
    const Json disable{{"action", "status"}, {"status", "disabled"}, {"requestId", "s1"}, {"note", ""}};
    ASSERT_EQ(admin.act(id, disable).status, 200);
    // Uses the refresh token the author got at sign-up, before the account was disabled.
    const ServiceAnswer refreshed = service.exchange(author.refresh_token);
    EXPECT_EQ(refreshed.status, 400);
    EXPECT_EQ(refreshed.message(), QStringLiteral("USER_DISABLED"));
    // Repeats request s1. It is answered as a success but must add neither a log line nor a
    // history entry, which the counts below check.
    EXPECT_EQ(admin.act(id, disable).status, 200);
    // Each applied change leaves one line for the operator, naming the address by a digest prefix.
    EXPECT_TRUE(wait_until([&] { return service.log().contains("status set to disabled"); }));
    // Taken once the status line has appeared. The roles request was sent twice and so was the
    // status request, yet one line is expected for each.
    const QByteArray lines = service.log();
    EXPECT_EQ(lines.count("status set to disabled"), 1);
    EXPECT_EQ(lines.count("roles set to [\"USER\",\"READER\",\"AUTHOR\",\"STAFF\"]"), 1);
    EXPECT_TRUE(lines.contains(service::address_tag(QStringLiteral("author@example.com"))));
    // The full address must not appear anywhere in the log, only its tag.
    EXPECT_FALSE(lines.contains("author@example.com"));

    const Json detail = admin.get(QStringLiteral("/v1/admin/accounts/") + id).json();
    EXPECT_EQ(json_text(detail["account"], "status"), QStringLiteral("disabled"));
    ASSERT_EQ(detail["history"].size(), 3u);  // roles, note, status: each applied once, newest first
    EXPECT_EQ(json_text(detail["history"][0], "action"), QStringLiteral("status"));
    EXPECT_EQ(json_text(detail["history"][0], "adminName"), QStringLiteral("admin"));
    ASSERT_EQ(detail["notes"].size(), 1u);
    // Comes back with all 500 characters, so the note was neither cut nor damaged on the way
    // through the store.
    EXPECT_EQ(json_text(detail["notes"][0], "text"), smile.repeated(500));

    const Json log = admin.get(QStringLiteral("/v1/admin/activity?type=role")).json();
    // Of the three applied changes only the roles one has this type. The size is asserted first
    // because the next lines index element 0.
    ASSERT_EQ(log["items"].size(), 1u);
    const Json& change = log["items"][0]["details"][0];
    // The role lists are held here as JSON text, so they are compared as strings and their exact
    // spelling and order count.
    EXPECT_EQ(json_text(change["previous"], "roles"), QStringLiteral("[\"USER\",\"READER\"]"));
    EXPECT_EQ(json_text(change["next"], "roles"), QStringLiteral("[\"USER\",\"READER\",\"AUTHOR\",\"STAFF\"]"));
    EXPECT_EQ(json_text(log["names"], id.toStdString()), QStringLiteral("author"));
    EXPECT_EQ(json_text(log["items"][0], "targetAccountId"), id);
}

TEST(ServiceAdmin, ActivityFiltersDatesAndPages) {
    Admin admin;
    // The accounts are authors so that the role=AUTHOR filter below has something to match.
    add_accounts(admin.service, 3, "[\"USER\",\"AUTHOR\"]");
    // Odd indexes go to bulk-0001 and even ones to bulk-0002, so of the indexes 0 to 54 the first
    // account gets 27 notes and the second 28. A request id per note keeps them from being taken
    // for repeats of one request.
    for (int index = 0; index < 55; ++index) {
        const QString target = index % 2 ? QStringLiteral("bulk-0001") : QStringLiteral("bulk-0002");
        ASSERT_EQ(admin.act(target, Json{{"action", "note"}, {"note", "n"}, {"requestId", "n" + std::to_string(index)}}).status, 200);
    }
    // Moves the first five events to one fixed day in the past, which gives the date filters a
    // known target. The other 50 keep the time at which the test runs.
    edit_store(admin.service, "UPDATE admin_events SET timestamp = '2024-03-05T10:00:00+00:00' WHERE seq <= 5");
    struct Case {
        const char* query;
        int status;
        size_t items;
    };
    // Without a filter the page stops at 50 of the 55 events. Equal start and end dates cover the
    // whole day, so the five events at 10:00 are found, while an end one day earlier finds none.
    // Dates need two-digit months and days and must exist: 30 February is refused even in a leap
    // year. The item count is not looked at for the 400 rows.
    const Case cases[] = {
        {"", 200, 50},
        {"type=notes&role=AUTHOR&account=bulk-0001", 200, 27},
        {"type=account", 200, 0},
        {"start=2024-03-05&end=2024-03-05", 200, 5},
        {"end=2024-03-04", 200, 0},
        {"start=2024-3-5", 400, 0},
        {"end=2024-02-30", 400, 0},
        {"start=yesterday", 400, 0},
        {"type=everything", 400, 0},
        {"role=OWNER", 400, 0},
        {"cursor=abc", 400, 0},
    };
    for (const Case& item : cases) {
        const ServiceAnswer answer = admin.get(QStringLiteral("/v1/admin/activity?") + QLatin1String(item.query));
        EXPECT_EQ(answer.status, item.status) << item.query;
        if (item.status == 200) {
            EXPECT_EQ(answer.json()["items"].size(), item.items) << item.query;
        }
    }
    const Json first = admin.get(QStringLiteral("/v1/admin/activity")).json();
    // Goes on after the 50 events of the first page, which leaves 5 and no further cursor.
    const Json second = admin.get(QStringLiteral("/v1/admin/activity?cursor=") + path_encoded(json_text(first, "nextCursor"))).json();
    EXPECT_EQ(second["items"].size(), 5u);
    EXPECT_TRUE(second["nextCursor"].is_null());
}

TEST(ServiceAdmin, DirectorySyncWalksEveryAccountInStepsOfAHundred) {
    Admin admin;
    // The accounts start with READER alone, so that the sync has a missing USER role to put back.
    add_accounts(admin.service, 236, "[\"READER\"]");  // with the administrator: 237 accounts
    QList<int> counts;
    // Null asks for the first step. After that each step is sent the cursor of the one before.
    Json cursor = nullptr;
    // Ends at the null cursor. The limit of five steps stops the test from looping forever should
    // that cursor not come.
    do {
        const ServiceAnswer step = admin.post(QStringLiteral("/v1/admin/directory-sync"), Json{{"cursor", cursor}});
        ASSERT_EQ(step.status, 200) << step.body.toStdString();
        counts.append(step.json()["count"].get<int>());
        cursor = step.json()["nextCursor"];
    } while (!cursor.is_null() && counts.size() < 5);
    EXPECT_EQ(counts, (QList<int>{100, 100, 37}));
    // Reconciled without duplicates: the same accounts, each holding its base role once.
    const Json page = admin.get(QStringLiteral("/v1/admin/accounts?q=bulk0001%40")).json();
    // The account was stored with READER only. The sync has added USER in front and has not
    // written either role twice.
    EXPECT_EQ(page["accounts"][0]["roles"], Json::array({"USER", "READER"}));
    // Text that is no cursor and a number are both refused, not treated as a fresh start from the
    // first account.
    EXPECT_EQ(admin.post(QStringLiteral("/v1/admin/directory-sync"), Json{{"cursor", "%%"}}).status, 400);
    EXPECT_EQ(admin.post(QStringLiteral("/v1/admin/directory-sync"), Json{{"cursor", 5}}).status, 400);
}

TEST(ServiceAdmin, AnnouncementsKeepTheirLimitsAndRequestIds) {
    Admin admin;
    add_accounts(admin.service, 1);
    // Builds a complete body, so each case below varies only what it is about. The expiry is sent
    // as null, and the newest item is later expected to show it as null too.
    const auto announcement = [](const QString& title, const QString& message, const char* audience, Json recipients,
                                 const char* request_id) {
        return Json{{"requestId", request_id}, {"title", title.toStdString()}, {"message", message.toStdString()},
                    {"audience", audience}, {"recipients", std::move(recipients)}, {"expiresAt", nullptr}};
    };
    // Both texts have exactly the greatest length allowed, so one added character in the cases
    // below goes over it.
    const QString subject(200, QLatin1Char('s'));
    const QString message(2000, QLatin1Char('m'));
    struct Case {
        Json body;
        int status;
    };
    // Only a1 and a8 are accepted. The others fail on a title of 201 characters, a message of
    // 2,001, a blank title, a selected audience with nobody in it, a recipient without an account,
    // an unknown audience and an empty request id.
    const Case cases[] = {
        {announcement(subject, message, "all", Json::array(), "a1"), 200},
        {announcement(subject + 's', QStringLiteral("m"), "all", Json::array(), "a2"), 400},
        {announcement(QStringLiteral("s"), message + 'm', "all", Json::array(), "a3"), 400},
        {announcement(QStringLiteral("  "), QStringLiteral("m"), "all", Json::array(), "a4"), 400},
        {announcement(QStringLiteral("s"), QStringLiteral("m"), "selected", Json::array(), "a5"), 400},
        {announcement(QStringLiteral("s"), QStringLiteral("m"), "selected", Json::array({"bulk-none"}), "a6"), 400},
        {announcement(QStringLiteral("s"), QStringLiteral("m"), "everyone", Json::array(), "a7"), 400},
        {announcement(QStringLiteral("s"), QStringLiteral("m"), "all", Json::array(), ""), 400},
        {announcement(QStringLiteral("Hello"), QStringLiteral("m"), "authors", Json::array({"bulk-0001"}), "a8"), 200},
    };
    for (const Case& item : cases) {
        const ServiceAnswer answer = admin.post(QStringLiteral("/v1/admin/announcements"), item.body);
        EXPECT_EQ(answer.status, item.status) << item.body.dump().substr(0, 60) << " " << answer.body.left(200).toStdString();
    }
    // Sent again unchanged: the same announcement, not a second one; changed under the same id: 409.
    const Json repeat = announcement(QStringLiteral("Hello"), QStringLiteral("m"), "authors", Json::array({"bulk-0001"}), "a8");
    EXPECT_EQ(admin.post(QStringLiteral("/v1/admin/announcements"), repeat).status, 200);
    // Differs from the stored announcement in its recipients alone, which is already enough for a
    // conflict.
    Json changed = repeat;
    changed["recipients"] = Json::array();
    EXPECT_EQ(admin.post(QStringLiteral("/v1/admin/announcements"), changed).status, 409);

    const Json list = admin.get(QStringLiteral("/v1/admin/announcements")).json();
    // The two accepted announcements: neither the refused bodies nor the repeat and the conflict
    // under a8 have added one. The newest comes first, so a8 is at index 0.
    ASSERT_EQ(list["items"].size(), 2u);
    const Json& newest = list["items"][0];
    EXPECT_EQ(json_text(newest, "title"), QStringLiteral("Hello"));
    EXPECT_EQ(json_text(newest, "audience"), QStringLiteral("authors"));
    EXPECT_EQ(newest["recipients"], Json::array({"bulk-0001"}));
    EXPECT_TRUE(newest["expires_at"].is_null());
    EXPECT_FALSE(json_text(newest, "created_at").isEmpty());
    EXPECT_EQ(json_text(newest, "source_user_id"), admin.admin.account_id);
    EXPECT_EQ(json_text(list["names"], admin.admin.account_id.toStdString()), QStringLiteral("admin"));
    EXPECT_TRUE(list["nextCursor"].is_null());
    // Each accepted announcement also leaves one entry in the activity log.
    EXPECT_EQ(admin.get(QStringLiteral("/v1/admin/activity?type=announcements")).json()["items"].size(), 2u);
}

TEST(ServiceAdmin, EveryRouteRefusesReadersAndStaffBeforeTheBody) {
    Admin admin;
    const TestService::Session staff = admin.service.sign_up(QStringLiteral("staff@example.com"));
    // STAFF is the closest role to ADMIN tested here, and READER is held as well, so one token
    // covers both.
    edit_store(admin.service, "UPDATE accounts SET roles = '[\"USER\",\"READER\",\"STAFF\"]' WHERE email = 'staff@example.com'");
    // The requests carry further faults on purpose. The body "{" is not valid JSON and start=bad
    // is not a date, so an answer of 400 would show that the service looked at the request before
    // it checked the role.
    const QList<QPair<QByteArray, QString>> routes{
        {"GET", QStringLiteral("/v1/admin/accounts")},
        {"GET", QStringLiteral("/v1/admin/accounts/") + admin.admin.account_id},
        {"POST", QStringLiteral("/v1/admin/accounts/") + admin.admin.account_id + QStringLiteral("/actions")},
        {"POST", QStringLiteral("/v1/admin/directory-sync")},
        {"GET", QStringLiteral("/v1/admin/activity?start=bad")},
        {"GET", QStringLiteral("/v1/admin/announcements")},
        {"POST", QStringLiteral("/v1/admin/announcements")},
    };
    // Sends the same broken body with the GET requests too, so all routes are tested alike.
    for (const auto& [method, target] : routes) {
        const ServiceAnswer answer =
            admin.service.call(method, target, "{", {{"Authorization", "Bearer " + staff.id_token.toUtf8()}});
        EXPECT_EQ(answer.status, 403) << method.toStdString() << " " << target.toStdString();
    }
}

}  // namespace
}  // namespace evrelle::testing
