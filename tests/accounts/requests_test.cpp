// The account client's requests against a real evrelle-service: what each sends (method, address,
// body, one token), what it checks in the answer, and what it refuses without sending anything.
#include "accounts/account_client.h"
#include "accounts/account_error.h"

#include "service/database.h"
#include "service/store.h"
#include "support/account_client/service_client.h"

#include <functional>
#include <set>

using namespace evrelle;
using namespace evrelle::accounts;
using namespace evrelle::testing;

namespace {

// The client raises both messages itself on answers with status 200, which is why these failures
// carry no status.
const QString INVALID_CURSOR = QStringLiteral("The publication service returned an invalid cursor.");
const QString INVALID_LIBRARY = QStringLiteral("The publication service returned an invalid library.");

// "METHOD target body" of each request the service saw, the token exchanges left out; and how
// many exchanges there were.
struct Seen {
    std::vector<std::string> requests;
    int exchanges = 0;
    // A set, so a size of 1 means that the requests carrying a token all carried the same one.
    std::set<std::string> bearers;
};

// Gives each test a signed-in author. Tests script answers with service_.fault() or put rows into
// the service's store, call the client, then read the traffic through seen().
class RequestsTest : public ServiceClientTest {
protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        // Comes after the base SetUp, which has to provide the service first. Tests call seen()
        // without clearing the log, so no request of this sign-up may be left in it.
        account_id_ = sign_up_author();
    }

    // Empties the log through take_requests(), so each call covers only the traffic since the
    // previous one.
    Seen seen() {
        Seen result;
        for (const Json& request : take_requests()) {
            const std::string target = request["target"].get<std::string>();
            // Matched by prefix because the key follows as a query. Exchanges are counted apart,
            // so the expected lists hold only the calls under test.
            if (target.starts_with("/v1/token")) {
                ++result.exchanges;
                continue;
            }
            const std::string body = request["body"].get<std::string>();
            // The body is added only when there is one: a GET stays "GET /v1/account", while a
            // POST of an empty object ends in " {}".
            result.requests.push_back(request["method"].get<std::string>() + " " + target + (body.empty() ? "" : " " + body));
            if (request["headers"].contains("authorization")) result.bearers.insert(request["headers"]["authorization"].get<std::string>());
        }
        return result;
    }

    // Rows of the signed-in author, written straight into the service's store.
    void add_publications(int count, const QByteArray& cover = {}) {
        service::Store store(service_.data_dir() + QStringLiteral("/service.sqlite"));
        // One transaction for all rows, so a large count does not cost one commit per row.
        service::db::write_transaction(store.database(), [&] {
            for (int index = 0; index < count; ++index) {
                service::Publication publication;
                // Padded to four digits so that text order equals number order: index 7 gives
                // book-0007, which sorts before book-0010.
                publication.id = QStringLiteral("book-%1").arg(index, 4, 10, QLatin1Char('0'));
                publication.account_id = account_id_;
                publication.title = QStringLiteral("Book %1").arg(index);
                publication.cover = cover;
                // The same time for every row, so creation time cannot decide their order in a
                // listing.
                publication.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
                store.insert_publication(publication);
            }
        });
    }

public:
    // A scripted page of the library at `query`.
    void page(const std::string& query, const Json& rows, const Json& next) {
        // The next cursor is Json and not text, so that a case can also script null, a number or
        // an empty string. The query must be given in its encoded form, as the client sends it.
        service_.fault(Json{{"path", "/author/publications"}, {"query", query}, {"status", 200},
                            {"body", Json{{"publications", rows}, {"nextCursor", next}}.dump()}});
    }

protected:
    // Owner of the rows that are written directly; without it they would not belong to the author
    // whose library is read.
    QString account_id_;
};

// Rows with nothing but an id, the one member the listing cases depend on.
Json rows(std::initializer_list<const char*> ids) {
    Json list = Json::array();
    for (const char* id : ids) list.push_back(Json{{"publicationId", id}});
    return list;
}

// Keeps the order of the rows, so comparing the result also checks that pages are joined in
// sequence.
std::vector<std::string> ids_of(const Json& publications) {
    std::vector<std::string> ids;
    for (const Json& row : publications) ids.push_back(row["publicationId"].get<std::string>());
    return ids;
}

// The listing asks for page after page until the cursor is null, and fails as a whole on a
// repeated or malformed cursor or a malformed row. Pages read before the fault are not handed out
// as a partial library.
TEST_F(RequestsTest, TheLibraryFollowsItsCursorsWithOneTokenAndStopsAtABadOne) {
    struct Case {
        const char* name;
        // Takes the fixture as a base reference. A test class derives from RequestsTest, and C++
        // refuses it protected members through such a reference, so page() has to be public.
        std::function<void(RequestsTest&)> script;
        std::vector<std::string> ids;  // empty when the listing fails
        QString failure;
        // Requests expected, counting the one whose answer is refused.
        int pages;
    };
    const Case cases[] = {
        {"A, B, null",
         [](RequestsTest& t) {
             t.page("", rows({"p1"}), "A");
             t.page("cursor=A", rows({"p2", "p3"}), "B");
             t.page("cursor=B", rows({"p4"}), nullptr);
         },
         {"p1", "p2", "p3", "p4"}, {}, 3},
        {"a second A",
         [](RequestsTest& t) {
             t.page("", rows({"p1"}), "A");
             // This page names itself as the next one. Following it would never end, so the repeat
             // must be noticed after two requests, without a third.
             t.page("cursor=A", rows({"p2"}), "A");
         },
         {}, INVALID_CURSOR, 2},
        {"an empty cursor", [](RequestsTest& t) { t.page("", rows({"p1"}), ""); }, {}, INVALID_CURSOR, 1},
        {"a cursor that is no text", [](RequestsTest& t) { t.page("", rows({"p1"}), 7); }, {}, INVALID_CURSOR, 1},
        {"a row without id",
         [](RequestsTest& t) {
             t.page("", rows({"p1"}), "A");
             // The first row is valid and the second is not: one row without an id spoils the
             // whole listing, the good page before it included.
             t.page("cursor=A", Json::array({Json{{"publicationId", "p2"}}, Json{{"title", "no id"}}}), nullptr);
         },
         {}, INVALID_LIBRARY, 2},
        {"no list", [](RequestsTest& t) { t.page("", Json::object(), nullptr); }, {}, INVALID_LIBRARY, 1},
        {"a cursor holding / and =",
         [](RequestsTest& t) {
             t.page("", rows({"p1"}), "x/y=z +");
             // The cursor comes back as a query value: / becomes %2F, = becomes %3D, the space
             // becomes + and the plus itself %2B. Sent unencoded, its + would be read as a space.
             t.page("cursor=x%2Fy%3Dz+%2B", rows({"p2"}), nullptr);
         },
         {"p1", "p2"}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted before the client is made, so its first request already meets the prepared
        // pages.
        c.script(*this);
        EvrelleAccountClient session = client();
        std::vector<std::string> ids;
        // The assignment happens only if the listing returns, so ids stays empty in the failing
        // cases, as the table expects.
        const Failure failure = failure_of([&] { ids = ids_of(session.author_publications()); });
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(failure.message, c.failure.isEmpty() ? QStringLiteral("(no error)") : c.failure);
        EXPECT_EQ(failure.status, std::nullopt);
        const Seen sent = seen();
        // One exchange and one bearer, however many pages follow: the token is fetched once per
        // listing, not once per page.
        EXPECT_EQ(sent.exchanges, 1);
        EXPECT_EQ(sent.bearers.size(), 1u);
        EXPECT_EQ(int(sent.requests.size()), c.pages);
        for (const std::string& request : sent.requests) EXPECT_TRUE(request.starts_with("GET /author/publications")) << request;
    }
}

TEST_F(RequestsTest, ALibraryOfTheRealServicePagesByFiftyAndAGivenTokenIsUsedAsItIs) {
    // With 50 rows a page, 120 rows make pages of 50, 50 and 20, hence the three requests below.
    add_publications(120);
    EvrelleAccountClient session = client();
    const QString token = session._token();
    // Drops the exchange made by _token(), so that the count of 0 below speaks for the listing
    // alone.
    take_requests();
    const Json publications = session.author_publications(token);
    ASSERT_EQ(publications.size(), 120u);
    // The first and last ids show that the pages were joined in order, with nothing lost at the
    // ends.
    EXPECT_EQ(publications.front()["publicationId"], "book-0000");
    EXPECT_EQ(publications.back()["publicationId"], "book-0119");
    const Seen sent = seen();
    EXPECT_EQ(sent.exchanges, 0);
    ASSERT_EQ(sent.requests.size(), 3u);
    EXPECT_EQ(sent.requests[0], "GET /author/publications");
    EXPECT_TRUE(sent.requests[1].starts_with("GET /author/publications?cursor=")) << sent.requests[1];
    EXPECT_EQ(sent.bearers, std::set<std::string>{"Bearer " + token.toStdString()});
}

TEST_F(RequestsTest, AServiceThatNeverEndsItsLibraryIsStoppedAfterAThousandPages) {
    Json faults = Json::array();
    // Each page names a cursor not seen before: the first gives c1, the page at c1 gives c2, and
    // so on. The check for repeats therefore never applies, and only the page limit can end the
    // listing.
    for (int index = 0; index < MAX_PUBLICATION_PAGES; ++index) {
        const Json next = "c" + std::to_string(index + 1);
        faults.push_back(Json{{"path", "/author/publications"}, {"query", index == 0 ? "" : "cursor=c" + std::to_string(index)},
                              {"status", 200}, {"body", Json{{"publications", rows({"p"})}, {"nextCursor", next}}.dump()}});
    }
    service_.fault(faults);
    EvrelleAccountClient session = client();
    // Reaching the limit is reported like a bad cursor; the pages collected so far are not
    // returned.
    EXPECT_EQ(failure_of([&] { session.author_publications(); }).message, INVALID_CURSOR);
    // The last page allowed is still fetched, but the cursor it names is not followed.
    EXPECT_EQ(seen().requests.size(), std::size_t(MAX_PUBLICATION_PAGES));
}

// Ids are encoded as a single path segment, so a slash inside one becomes %2F and cannot add a
// level to the path. A space is %20 in a path but + in a query. Bodies keep the order in which
// their members were given, as the listing with z before a shows.
TEST_F(RequestsTest, EachRequestSendsItsMethodAddressAndBodyAfterOneExchange) {
    const Json echo = Json{{"ok", true}};
    struct Case {
        const char* name;
        std::function<Json(EvrelleAccountClient&)> call;
        std::vector<std::string> sent;
    };
    // A null value becomes an absent option, while "" stays an option with empty text. The two
    // must remain distinct, because an empty value is sent by some calls and dropped by others.
    const auto opts = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        QueryOptions options;
        for (const auto& [key, value] : pairs)
            options.append({QString::fromLatin1(key), value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt});
        return options;
    };
    const Case cases[] = {
        {"listing of an id with / ? +", [](auto& c) { return c.publication_listing(QStringLiteral("a/b?c+d é")); },
         {"GET /author/publications/a%2Fb%3Fc%2Bd%20%C3%A9/listing"}},
        {"discovery", [](auto& c) { return c.configure_publication_discovery(QStringLiteral("p"), OrderedJson(3), true); },
         {R"(POST /author/publications/p/discovery {"version": 3, "listed": true})"}},
        {"listing update",
         [](auto& c) { return c.update_publication_listing(QStringLiteral("p"), OrderedJson(2), OrderedJson{{"z", 1}, {"a", 2}}); },
         {R"(POST /author/publications/p/listing {"revision": 2, "listing": {"z": 1, "a": 2}})"}},
        {"insights", [](auto& c) { return c.author_insights(QStringLiteral("beta"), QStringLiteral("b/1")); },
         {"GET /v1/author/insights/beta/b%2F1"}},
        {"snapshots", [&](auto& c) { return c.insights_snapshots(opts({{"cursor", "x/y"}, {"bookId", ""}, {"since", "2026-01-01T00:00:00+00:00"}})); },
         {"GET /v1/author/insights/snapshots?cursor=x%2Fy&since=2026-01-01T00%3A00%3A00%2B00%3A00"}},
        {"snapshot", [](auto& c) { return c.insights_snapshot(QStringLiteral("s?1")); }, {"GET /v1/author/insights/snapshots/s%3F1"}},
        {"comparison", [](auto& c) { return c.insights_comparison({QStringLiteral("a"), QStringLiteral("b c")}); },
         {"GET /v1/author/insights/comparison?books=a%2Cb+c"}},
        {"invitation action", [](auto& c) { return c.author_invitation_action(QStringLiteral("i/1"), QStringLiteral("resend")); },
         {"POST /v1/invitations/i%2F1/resend {}"}},
        {"opportunity", [](auto& c) { return c.beta_opportunity(OrderedJson{{"title", "T"}, {"documentId", "d"}}); },
         {R"(POST /v1/beta-opportunities {"title": "T", "documentId": "d"})"}},
        {"reject", [](auto& c) { return c.beta_application_action(QStringLiteral("a+1"), false); },
         {"POST /v1/beta-opportunities/a%2B1/reject {}"}},
        {"address search", [&](auto& c) { return c.admin_search(QStringLiteral(" Mary@X.com "), opts({{"filter", "all"}, {"sort", "name"}})); },
         {"GET /v1/admin/accounts?q=mary%40x.com"}},
        {"address search with a filter", [&](auto& c) { return c.admin_search(QStringLiteral("Mary@X.com"), opts({{"filter", "authors"}, {"sort", nullptr}})); },
         {"GET /v1/admin/accounts?q=Mary%40X.com&filter=authors"}},
        {"address search with a cursor", [&](auto& c) { return c.admin_search(QStringLiteral("mary@x.com"), opts({{"filter", nullptr}, {"cursor", "x/y=z"}})); },
         {"GET /v1/admin/accounts?q=mary%40x.com&cursor=x%2Fy%3Dz"}},
        {"text search", [&](auto& c) { return c.admin_search(QStringLiteral("a+b c"), opts({{"sort", ""}})); },
         {"GET /v1/admin/accounts?q=a%2Bb+c&sort="}},
        {"account", [](auto& c) { return c.admin_account(QStringLiteral("u/1")); }, {"GET /v1/admin/accounts/u%2F1"}},
        {"action", [](auto& c) { return c.admin_action(QStringLiteral("u"), OrderedJson{{"action", "status"}}); },
         {R"(POST /v1/admin/accounts/u/actions {"action": "status"})"}},
        {"directory sync", [](auto& c) { return c.admin_sync_directory(); }, {R"(POST /v1/admin/directory-sync {"cursor": null})"}},
        {"announcements", [](auto& c) { return c.admin_history(QStringLiteral("announcements")); }, {"GET /v1/admin/announcements?"}},
        {"activity", [&](auto& c) { return c.admin_history(QStringLiteral("activity"), QStringLiteral("c1"), opts({{"type", ""}, {"role", "ADMIN"}})); },
         {"GET /v1/admin/activity?cursor=c1&role=ADMIN"}},
        {"announcement", [](auto& c) { return c.admin_announcement(OrderedJson{{"title", "Hi"}}); },
         {R"(POST /v1/admin/announcements {"title": "Hi"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every answer is scripted: what is sent is under test here, not the service's own routes.
        const std::string target = c.sent[0].substr(c.sent[0].find(' ') + 1);
        // Cuts at the first ? or space, which leaves the encoded path without query or body:
        // "/v1/invitations/i%2F1/resend {}" gives "/v1/invitations/i%2F1/resend". With neither
        // present, find_first_of returns npos and substr keeps the whole target.
        service_.fault(Json{{"path", target.substr(0, target.find_first_of("? "))}, {"status", 200}, {"body", echo.dump()}});
        EvrelleAccountClient session = client();
        const Json answer = c.call(session);
        EXPECT_TRUE(answer.is_object());
        const Seen sent = seen();
        EXPECT_EQ(sent.requests, c.sent);
        // Each case has a new client, so exactly one exchange must come before its request.
        EXPECT_EQ(sent.exchanges, 1);
        service_.reset();
    }
}

// The service may answer an address search with near matches; the client keeps the accounts whose
// whole address is equal, ignoring case.
TEST_F(RequestsTest, AnAddressSearchKeepsOnlyThatAddress) {
    // Of the four, the first differs only in case and the last is equal, so both stay. The second
    // merely starts with the address, and the third has none, which must lead to its removal and
    // not to an error.
    const Json found = {{"accounts", Json::array({Json{{"email", "MARY@x.com"}, {"accountId", "1"}}, Json{{"email", "mary@x.com.au"}},
                                                   Json{{"accountId", "no e-mail"}}, Json{{"email", "mary@x.com"}, {"accountId", "2"}}})},
                        {"nextCursor", nullptr}};
    // Two uses: the address search and the ordinary one read the same answer, so only the client's
    // filtering can make them differ.
    service_.fault(Json{{"path", "/v1/admin/accounts"}, {"status", 200}, {"body", found.dump()}, {"times", 2}});
    EvrelleAccountClient session = client();
    const Json kept = session.admin_search(QStringLiteral("Mary@X.com"));
    ASSERT_EQ(kept["accounts"].size(), 2u);
    EXPECT_EQ(kept["accounts"][0]["accountId"], "1");
    EXPECT_EQ(kept["accounts"][1]["accountId"], "2");
    // An ordinary search gives the answer as it came.
    EXPECT_EQ(session.admin_search(QStringLiteral("mary"))["accounts"].size(), 4u);

    service_.fault(Json{{"path", "/v1/admin/accounts"}, {"status", 200}, {"body", Json{{"nextCursor", nullptr}}.dump()}});
    // The answer has no accounts member at all; the caller still gets an empty list to iterate
    // over.
    EXPECT_EQ(session.admin_search(QStringLiteral("mary@x.com"))["accounts"], Json::array());
}

TEST_F(RequestsTest, InsightsAnswersKeepTheirMemberOrderAndNumberKinds) {
    EvrelleAccountClient session = client();
    // "operational" stands before "basic", so a JSON type that sorts its members would swap them.
    // 3.0 and 3 are equal in value but must remain a float and an integer.
    const std::string body = R"({"operational": {"reactions": {"loved": 4, "obsessed": 4}}, "basic": {"completionRate": 3.0, "started": 3}})";
    service_.fault(Json{{"path", "/v1/author/insights/published/b"}, {"status", 200}, {"body", body}});
    const OrderedJson answer = session.author_insights(QStringLiteral("published"), QStringLiteral("b"));
    // dump() without an indent writes no spaces, hence the difference from the text that was sent.
    EXPECT_EQ(answer.dump(), R"({"operational":{"reactions":{"loved":4,"obsessed":4}},"basic":{"completionRate":3.0,"started":3}})");
    EXPECT_TRUE(answer["basic"]["completionRate"].is_number_float());
    EXPECT_TRUE(answer["basic"]["started"].is_number_integer());
}

// Arguments are checked before a token is fetched, so a wrong call costs no request and leaves the
// login as it was.
TEST_F(RequestsTest, RefusalsSendNothingNotEvenTheExchange) {
    EvrelleAccountClient session = client();
    // An exchange can replace the refresh token, so finding the same one afterwards confirms that
    // none took place.
    const std::optional<QString> before = session.refresh_token;
    EXPECT_EQ(failure_of([&] { session.author_insights(QStringLiteral("draft"), QStringLiteral("b")); }),
              (Failure{QStringLiteral("Invalid Insights context."), {}, {}}));
    EXPECT_EQ(failure_of([&] { session.admin_history(QStringLiteral("accounts")); }),
              (Failure{QStringLiteral("Invalid administrative history."), {}, {}}));
    // This refusal is a ValueError, not an account failure, so it is caught by hand here.
    try {
        session.author_invitation_action(QStringLiteral("i"), QStringLiteral("delete"));
        // Without this line the test would also pass if the call returned normally.
        ADD_FAILURE() << "an unknown action was sent";
    } catch (const ValueError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unknown invitation action."));
    }
    // Uses the raw log and not seen(), so a token exchange would show up here too.
    EXPECT_EQ(take_requests(), Json::array());
    EXPECT_EQ(session.refresh_token, before);
}

// A 200 alone is not enough: the answer must name the requested book and give a status that means
// it is gone.
TEST_F(RequestsTest, UnpublishingMustBeConfirmedForThatBook) {
    const QString refused = QStringLiteral("The service did not confirm that this book was unpublished. Refresh My Books and retry.");
    struct Case {
        Json answer;
        bool confirmed;
    };
    // "pulled" and "unpublished" both confirm. A status of "published", the id of another book, or
    // no id at all does not.
    const Case cases[] = {
        {{{"publicationId", "a/b"}, {"status", "pulled"}}, true},
        {{{"publicationId", "a/b"}, {"status", "unpublished"}}, true},
        {{{"publicationId", "a/b"}, {"status", "published"}}, false},
        {{{"publicationId", "a/c"}, {"status", "pulled"}}, false},
        {{{"status", "pulled"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        // The id holds a slash, so the path is matched encoded, while the id in the answer is
        // compared decoded.
        service_.fault(Json{{"path", "/author/publications/a%2Fb/unpublish"}, {"status", 200}, {"body", c.answer.dump()}});
        EvrelleAccountClient session = client();
        EXPECT_EQ(failure_of([&] { session.unpublish_publication(QStringLiteral("a/b")); }).message,
                  c.confirmed ? QStringLiteral("(no error)") : refused);
        // Sent once in every case: an unconfirmed answer is reported to the caller, not retried.
        EXPECT_EQ(seen().requests, std::vector<std::string>{"POST /author/publications/a%2Fb/unpublish {}"});
    }
    // The real service confirms, also when asked twice.
    add_publications(1);
    EvrelleAccountClient session = client();
    // The second round meets a book that is already unpublished and must get the same answer, so a
    // retry after a lost reply does no harm.
    for (int time = 0; time < 2; ++time)
        EXPECT_EQ(session.unpublish_publication(QStringLiteral("book-0000")),
                  (Json{{"publicationId", "book-0000"}, {"status", "unpublished"}}));
}

TEST_F(RequestsTest, CoversAreStrictBase64UpToTwelveMebibytes) {
    // Whole covers come from the service's store: scripted answers are far smaller.
    add_publications(1, QByteArray(MAX_COVER_BYTES, 'c'));
    EvrelleAccountClient session = client();
    // Exactly the limit is still accepted; the cover below is one byte longer and refused.
    EXPECT_EQ(session.publication_cover(QStringLiteral("book-0000")), QByteArray(MAX_COVER_BYTES, 'c'));
    {
        // The inner scope closes this store before the client asks the service for the row.
        service::Store store(service_.data_dir() + QStringLiteral("/service.sqlite"));
        service::Publication larger;
        larger.id = QStringLiteral("larger");
        larger.account_id = account_id_;
        larger.cover = QByteArray(MAX_COVER_BYTES + 1, 'c');
        larger.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
        store.insert_publication(larger);
    }
    // No status here: the client refuses the cover because of its size.
    EXPECT_EQ(failure_of([&] { session.publication_cover(QStringLiteral("larger")); }),
              (Failure{QStringLiteral("The publication cover is too large."), {}, {}}));

    // Each text is a small departure from valid Base64: missing or surplus padding, spaces or line
    // breaks, the URL alphabet's minus, data after the padding, or a lone character, whose six
    // bits make no byte. QByteArray::fromBase64 skips foreign characters by default, so a plain
    // call would let several of these through.
    for (const char* cover : {"QQ=", "QQ", "QQ== ", " QQ==", "QQ\n==", "Q-==", "QQ=A", "Q===", "QUJD\r\n"}) {
        SCOPED_TRACE(cover);
        service_.fault(Json{{"path", "/author/publications/p/cover"}, {"status", 200}, {"body", Json{{"cover", cover}}.dump()}});
        EXPECT_THROW(session.publication_cover(QStringLiteral("p")), ValueError);
    }
    service_.fault(Json{{"path", "/author/publications/p/cover"}, {"status", 200}, {"body", Json{{"cover", "QUI="}}.dump()}});
    // The valid counterpart: two bytes fill three characters and one = completes the group of
    // four.
    EXPECT_EQ(session.publication_cover(QStringLiteral("p")), QByteArray("AB"));
}

// A 413 leads to one retry with only the basic members. The preview is lost, but the invitation
// still reaches its reader.
TEST_F(RequestsTest, AnInvitationTooLargeIsSentOnceMoreWithItsBasicMembers) {
    OrderedJson payload = OrderedJson::object();
    payload["readerDisplayName"] = "Bo";
    payload["email"] = "bo@example.com";
    // 300 KiB of preview alone goes over the service's limit, whatever the other members add.
    payload["preview"] = std::string(300 * 1024, 'p');
    payload["documentId"] = "doc-1";
    EvrelleAccountClient session = client();
    // The service itself refuses the preview: more than 256 KiB.
    const Json answer = session.send_beta_invitation(payload);
    EXPECT_EQ(answer["state"], "pending");
    EXPECT_FALSE(json_text(answer, "invitationId").isEmpty());
    Seen sent = seen();
    // Both attempts use the token from one exchange.
    EXPECT_EQ(sent.exchanges, 1);
    ASSERT_EQ(sent.requests.size(), 2u);
    // The retry has an order of its own, email, documentId, readerDisplayName, and not that of the
    // payload, which began with the name.
    EXPECT_EQ(sent.requests[1], R"(POST /v1/invitations {"email": "bo@example.com", "documentId": "doc-1", "readerDisplayName": "Bo"})");

    // When the retry fails too, its failure is reported.
    service_.fault(Json{{"path", "/v1/invitations"}, {"status", 413}, {"times", 2}});
    // The scripted 413 is used twice, so the reduced attempt fails as well. The status stays in
    // the failure, so a caller can tell this case from others.
    EXPECT_EQ(failure_of([&] { session.send_beta_invitation(payload, session._token()); }),
              (Failure{QStringLiteral("The invitation preview is too large for the account service. Please try again."), 413, {}}));
    EXPECT_EQ(seen().requests.size(), 2u);
    // A basic invitation is not sent twice.
    service_.fault(Json{{"path", "/v1/invitations"}, {"status", 413}});
    // Has nothing beyond the basic members, so a reduced copy would be the same request again and
    // could only fail in the same way.
    OrderedJson basic = OrderedJson::object();
    basic["email"] = "bo@example.com";
    basic["documentId"] = "doc-1";
    EXPECT_EQ(failure_of([&] { session.send_beta_invitation(basic); }).status, 413);
    EXPECT_EQ(seen().requests.size(), 1u);
}

TEST_F(RequestsTest, AcceptingTheTermsPostsThemAndReadsTheProfileAgain) {
    EvrelleAccountClient session = client();
    const Json profile = session.accept_terms();
    // Read from the profile fetched after the post, so the acceptance comes from what the service
    // stored.
    EXPECT_FALSE(json_text(profile["account"]["termsAcceptance"], "acceptedAt").isEmpty());
    const Seen sent = seen();
    // The post and the profile read each fetch a token of their own, unlike the library listing,
    // which shares one.
    EXPECT_EQ(sent.exchanges, 2);
    EXPECT_EQ(sent.requests, (std::vector<std::string>{R"(POST /v1/account/terms {"agreed": true, "version": "evrelle-terms-v1"})",
                                                       "GET /v1/account"}));
}

}  // namespace
