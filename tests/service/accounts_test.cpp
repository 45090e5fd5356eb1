// The account service: the record of the token's owner, terms, the author profile's limits, the
// author routes that answer for the owner only, and administration refused to all but ADMIN.
#include "common/json.h"
#include "service_test_support.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Sends all four fields as strings, empty where the caller leaves them out, so a case can go wrong
// in one field while the others stay valid.
Json profile(const QString& name, const QString& bio = {}, const QString& website = {}, const QString& avatar = {}) {
    return Json{{"name", name.toStdString()}, {"bio", bio.toStdString()}, {"website", website.toStdString()},
                {"avatarData", avatar.toStdString()}};
}

// Escapes the separators as well, so an id stays a single path segment: "book/1?x=2" becomes
// "book%2F1%3Fx%3D2".
QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

TEST(ServiceAccounts, TheRecordTermsAndAuthorProfile) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    const ServiceAnswer read = service.account(QStringLiteral("/v1/account"), session.id_token);
    ASSERT_EQ(read.status, 200);
    const Json record = read.json();
    EXPECT_EQ(json_text(record, "accountId"), session.account_id);
    EXPECT_EQ(json_text(record, "email"), QStringLiteral("ann@example.com"));
    // A new account has accepted no terms yet. The field is present and null rather than left out.
    EXPECT_TRUE(record["termsAcceptance"].is_null());
    EXPECT_EQ(record["roles"], Json::array({"USER"}));
    EXPECT_FALSE(record["administrative"].get<bool>());
    EXPECT_EQ(json_text(record, "status"), QStringLiteral("active"));
    // Only the presence of these is checked, not their values.
    for (const char* key : {"displayName", "authorProfile", "createdAt", "lastLoginAt", "emailVerified"}) EXPECT_TRUE(record.contains(key)) << key;

    // One fault per body: agreement withheld, an unknown version, and "true" as a string where a
    // boolean is required.
    for (const Json& wrong : {Json{{"agreed", false}, {"version", "evrelle-terms-v1"}}, Json{{"agreed", true}, {"version", "v0"}},
                              Json{{"agreed", "true"}, {"version", "evrelle-terms-v1"}}}) {
        EXPECT_EQ(service.account(QStringLiteral("/v1/account/terms"), session.id_token, wrong).status, 400) << wrong.dump();
    }
    ASSERT_EQ(service.account(QStringLiteral("/v1/account/terms"), session.id_token, Json{{"agreed", true}, {"version", "evrelle-terms-v1"}}).status, 200);
    // Reads the account again, so the check covers what was stored and not just the answer to the
    // post.
    const Json terms = service.account(QStringLiteral("/v1/account"), session.id_token).json()["termsAcceptance"];
    EXPECT_EQ(json_text(terms, "version"), QStringLiteral("evrelle-terms-v1"));
    EXPECT_FALSE(json_text(terms, "acceptedAt").isEmpty());

    // The prefix is 22 characters long, so the whole string is exactly 196,608, the longest avatar
    // accepted. One more 'A' in a case below makes it too long.
    const QString avatar = QStringLiteral("data:image/png;base64,") + QString(196608 - 22, QLatin1Char('A'));
    // Limits count characters: 10,000 characters outside the basic plane are 20,000 UTF-16 units.
    const QString long_bio = QString::fromUcs4(U"\U0001F600", 1).repeated(10000);
    struct Case {
        Json body;
        int status;
    };
    // The limits are tested from both sides: a name of 200 characters passes and 201 fails, a bio
    // of 10,000 passes and 10,001 fails. The long website is 8 + 1,993 = 2,001 characters and is
    // refused. The last two bodies are written out because profile() can neither add an unknown
    // field nor send a number.
    const Case cases[] = {
        {profile(QStringLiteral("Ann Author"), QStringLiteral("Writes."), QStringLiteral("https://ann.example")), 200},
        {profile(QString(200, QLatin1Char('n')), long_bio, QString(), avatar), 200},
        {profile(QString()), 400},
        {profile(QStringLiteral("   ")), 400},
        {profile(QString(201, QLatin1Char('n'))), 400},
        {profile(QStringLiteral("Ann"), long_bio + 'x'), 400},
        {profile(QStringLiteral("Ann"), {}, QStringLiteral("ann.example")), 400},
        {profile(QStringLiteral("Ann"), {}, QStringLiteral("ftp://ann.example")), 400},
        {profile(QStringLiteral("Ann"), {}, QStringLiteral("https://") + QString(1993, QLatin1Char('a'))), 400},
        {profile(QStringLiteral("Ann"), {}, {}, avatar + 'A'), 400},
        {profile(QStringLiteral("Ann"), {}, {}, QStringLiteral("https://ann.example/me.png")), 400},
        {Json{{"name", "Ann"}, {"bio", ""}, {"website", ""}, {"avatarData", ""}, {"extra", "x"}}, 400},
        {Json{{"name", "Ann"}, {"bio", 5}}, 400},
    };
    // The cases share one account and their order matters. The second saves the largest profile
    // and everything after it is refused, so the read after the loop also proves that a refused
    // save leaves the stored profile alone.
    for (const Case& item : cases) {
        const ServiceAnswer saved = service.account(QStringLiteral("/v1/account/author-profile"), session.id_token, item.body);
        // Both texts are cut short because a failing body may carry the whole avatar.
        EXPECT_EQ(saved.status, item.status) << item.body.dump().substr(0, 120) << " " << saved.body.left(200).toStdString();
        if (item.status == 400) {
            EXPECT_FALSE(saved.message().isEmpty());
        }
    }
    // The largest profile keeps the record below what the client reads.
    const ServiceAnswer largest = service.account(QStringLiteral("/v1/account"), session.id_token);
    EXPECT_EQ(json_text(largest.json()["authorProfile"], "avatarData"), avatar);
    EXPECT_LT(largest.body.size(), 262144);
}

TEST(ServiceAccounts, AdministrationIsRefusedUnlessTheAccountHoldsAdminNow) {
    TestService service;
    const TestService::Session user = service.sign_up(QStringLiteral("user@example.com"));
    const TestService::Session staff = service.sign_up(QStringLiteral("staff@example.com"));
    // Written straight to the store, since no administrator exists yet who could give the role
    // through the service.
    edit_store(service, "UPDATE accounts SET roles = '[\"USER\",\"STAFF\"]' WHERE email = 'staff@example.com'");
    // The last target matches no page, yet it is expected to give 403 and not 404: the role is
    // checked before the page is looked up.
    const QStringList targets{QStringLiteral("/v1/admin/accounts?q=ann"), QStringLiteral("/v1/admin/accounts/") + user.account_id,
                              QStringLiteral("/v1/admin/activity?"), QStringLiteral("/v1/admin/no-such-page")};
    for (const TestService::Session* session : {&user, &staff}) {
        for (const QString& target : targets) {
            EXPECT_EQ(service.account(target, session->id_token).status, 403) << target.toStdString();
        }
        // Refused before the body is read: even a body that is no JSON gets 403.
        EXPECT_EQ(service.call("POST", QStringLiteral("/v1/admin/accounts/x/actions"), "{", {{"Authorization", "Bearer " + session->id_token.toUtf8()}}).status, 403);
    }

    // The result works like an exit code: 1 for an address without an account, 0 for success. The
    // next call also shows that a leading space and upper case in the address are ignored.
    EXPECT_EQ(service.grant_admin(QStringLiteral("nobody@example.com")), 1);
    ASSERT_EQ(service.grant_admin(QStringLiteral(" USER@example.com")), 0);
    // Granted while the service runs, and effective at the next request with the same ID token.
    EXPECT_TRUE(service.account(QStringLiteral("/v1/account"), user.id_token).json()["administrative"].get<bool>());
    const ServiceAnswer search = service.account(QStringLiteral("/v1/admin/accounts?q=staff%40example.com&filter=all"), user.id_token);
    ASSERT_EQ(search.status, 200) << search.body.toStdString();
    // Asserted before element 0 is read. The administrator's own address does not match the
    // search, so one row is left.
    ASSERT_EQ(search.json()["accounts"].size(), 1u);
    EXPECT_EQ(json_text(search.json()["accounts"][0], "accountId"), staff.account_id);
    const ServiceAnswer detail = service.account(QStringLiteral("/v1/admin/accounts/") + staff.account_id, user.id_token);
    ASSERT_EQ(detail.status, 200);
    EXPECT_EQ(detail.json()["roles"], Json::array({"USER", "STAFF"}));
    // The encoded id arrives as one segment and is refused by the account route with 400. A bare
    // slash would have made it a different path.
    EXPECT_EQ(service.account(QStringLiteral("/v1/admin/accounts/") + encoded(QStringLiteral("a/b?c")), user.id_token).status, 400);

    // Taking ADMIN away ends the access at once, whatever the client remembers.
    ASSERT_EQ(service.account(QStringLiteral("/v1/admin/accounts/") + user.account_id + QStringLiteral("/actions"), user.id_token,
                              Json{{"action", "roles"}, {"roles", Json::array({"READER"})}, {"requestId", "0"}, {"note", ""}}).status, 200);
    // This is the same ID token that searched successfully a moment ago, so the role must come
    // from the account at each request and not from the token.
    EXPECT_EQ(service.account(QStringLiteral("/v1/admin/accounts?q="), user.id_token).status, 403);
}

TEST(ServiceAccounts, AuthorRoutesAnswerTheirShapesAndKeepIdsWhole) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    // Holds a slash, a question mark and an equals sign, which would split the path or start a
    // query if the id were decoded too early.
    const QString odd = encoded(QStringLiteral("book/1?x=2"));
    struct Case {
        QString target;
        std::optional<Json> body;
        int status;
    };
    // The statuses tell routing from lookup. A 400 means the route was found and turned down the
    // id or cursor, while a 404 means that no route has this shape, as with the extra segment in
    // "/listing/more". An account with no books gets 200 on the list and insight routes.
    const Case cases[] = {
        {QStringLiteral("/author/publications"), std::nullopt, 200},
        {QStringLiteral("/author/publications?cursor=abc"), std::nullopt, 400},
        {QStringLiteral("/author/publications/") + odd + QStringLiteral("/listing"), std::nullopt, 400},
        {QStringLiteral("/author/publications/") + odd + QStringLiteral("/unpublish"), Json::object(), 400},
        {QStringLiteral("/author/publications/") + odd + QStringLiteral("/cover"), std::nullopt, 400},
        {QStringLiteral("/v1/author/insights/published/") + odd, std::nullopt, 400},
        {QStringLiteral("/v1/author/insights/snapshots?bookId=x"), std::nullopt, 200},
        {QStringLiteral("/v1/author/insights/comparison?books="), std::nullopt, 200},
        {QStringLiteral("/v1/invitations/") + odd + QStringLiteral("/resend"), Json::object(), 400},
        {QStringLiteral("/v1/beta-applications"), std::nullopt, 200},
        {QStringLiteral("/v1/beta-opportunities/") + odd + QStringLiteral("/approve"), Json::object(), 400},
        {QStringLiteral("/v1/account/elsewhere"), std::nullopt, 404},
        {QStringLiteral("/author/publications/") + odd + QStringLiteral("/listing/more"), std::nullopt, 404},
    };
    for (const Case& item : cases) {
        const ServiceAnswer answer = service.account(item.target, session.id_token, item.body);
        EXPECT_EQ(answer.status, item.status) << item.target.toStdString() << " " << answer.body.toStdString();
        // A refusal has to carry a message as well as its status.
        if (item.status == 400) {
            EXPECT_FALSE(answer.message().isEmpty());
        }
    }
    // The expected value stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces. The cursor is sent as null on the last
    // page, not left out.
    EXPECT_EQ(service.account(QStringLiteral("/author/publications"), session.id_token).json(),
              (Json{{"publications", Json::array()}, {"nextCursor", nullptr}}));
    // These calls carry no token. A known author route answers 401, an unknown path 404, and the
    // health check needs no sign-in.
    EXPECT_EQ(service.call("GET", QStringLiteral("/author/publications")).status, 401);
    EXPECT_EQ(service.call("GET", QStringLiteral("/no/such/route")).status, 404);
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
    // The reading app's landing page, which the program's QR code names.
    const ServiceAnswer read_page = service.call("GET", QStringLiteral("/read/"));
    EXPECT_EQ(read_page.status, 200);
    // Compares only the start, so a charset after the media type is allowed.
    EXPECT_TRUE(read_page.header("Content-Type").startsWith("text/html"));
    EXPECT_TRUE(read_page.body.contains("Evrelle Read"));
}

}  // namespace
}  // namespace evrelle::testing
