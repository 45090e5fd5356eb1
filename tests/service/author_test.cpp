// The author's side of the account service: the library in pages with cursors only this service
// makes, unpublishing, the listing and its revision, discovery, covers, invitations and beta
// applications, each for its owner only.
#include "common/json.h"
#include "common/reading_edition.h"
#include "service/author_routes.h"
#include "service/database.h"
#include "service/listing_review.h"
#include "service/publishing_store.h"
#include "service/store.h"
#include "service_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <array>
#include <map>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Percent-encodes an id or cursor so it stays one path segment or one query value. The id "a/0"
// becomes "a%2F0"; sent raw, its slash would split the path in two. The encoded form is plain
// ASCII, so the Latin-1 conversion loses nothing.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// Writes rows straight into the service's database, in one transaction, instead of publishing
// through the API. Ids run from prefix + "0" to prefix + (count - 1). The local store is gone when
// the helper returns, before the test sends its requests.
void add_publications(const TestService& service, const QString& owner, const QString& prefix, int count) {
    service::Store store(service.database());
    service::db::write_transaction(store.database(), [&] {
        for (int index = 0; index < count; ++index) {
            service::Publication publication;
            publication.id = prefix + QString::number(index);
            publication.account_id = owner;
            publication.title = QStringLiteral("Title %1").arg(index);
            // Index 0 alone gets a cover, so tests that read a cover must use the id ending in 0.
            publication.cover = index == 0 ? QByteArray("cover bytes") : QByteArray();
            // The rows share one creation time, so the time cannot decide their order. The paging
            // test still expects "a/50" at place 50, which is the order of insertion and not the
            // order of the ids as text, where "a/10" comes before "a/2".
            publication.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
            store.insert_publication(publication);
        }
    });
}

// Gives a test two accounts on one service, so it can show what the owner gets and what a stranger
// gets. GoogleTest builds a new fixture for each test, so rows and sessions do not carry over.
// These accounts are signed up with the default options, under which bob's address does not count
// as verified.
class ServiceAuthor : public ::testing::Test {
protected:
    void SetUp() override {
        ann_ = service_.sign_up(QStringLiteral("ann@example.com"));
        bob_ = service_.sign_up(QStringLiteral("bob@example.com"));
    }
    // Sends a request with the given session's token. The tests leave out the body to read and
    // pass one to write, so the same "/listing" target serves for both; an action without fields
    // still needs an empty object as its body.
    ServiceAnswer as(const TestService::Session& who, const QString& target, const std::optional<Json>& body = std::nullopt) {
        return service_.account(target, who.id_token, body);
    }

    TestService service_;
    // The session supplies both the account id, for rows written directly to the store, and the
    // token, for requests.
    TestService::Session ann_;
    TestService::Session bob_;
};

// Follows nextCursor from page to page until the service stops giving one. With 120 rows the pages
// hold 50, 50 and 20, and bob's three rows, stored in the same table, must not show up among
// ann's.
TEST_F(ServiceAuthor, TheLibraryComesInPagesOfFiftyWithCursorsOnlyThisServiceMakes) {
    add_publications(service_, ann_.account_id, QStringLiteral("a/"), 120);
    add_publications(service_, bob_.account_id, QStringLiteral("b-"), 3);
    std::vector<std::string> ids;
    std::vector<std::size_t> sizes;
    QString cursor;
    QString first_cursor;
    do {
        const ServiceAnswer page = as(ann_, QStringLiteral("/author/publications") +
                                                (cursor.isEmpty() ? QString() : QStringLiteral("?cursor=") + segment(cursor)));
        // An ASSERT and not an EXPECT: a refused page has no rows or cursor to read, so the test
        // must leave the loop here.
        ASSERT_EQ(page.status, 200) << page.body.toStdString();
        const Json body = page.json();
        sizes.push_back(body["publications"].size());
        for (const Json& row : body["publications"]) ids.push_back(row["publicationId"].get<std::string>());
        // A null nextCursor marks the last page. It becomes an empty string, which ends the loop
        // and, at the start, also stands for a request without a cursor.
        cursor = body["nextCursor"].is_null() ? QString() : json_text(body["nextCursor"]);
        // Keeps the cursor of page one, a real one issued to ann, for the refusals below. Later
        // pages leave it alone because it is no longer empty.
        if (first_cursor.isEmpty()) first_cursor = cursor;
    } while (!cursor.isEmpty());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    ASSERT_EQ(ids.size(), 120u);
    EXPECT_EQ(ids.front(), "a/0");
    EXPECT_EQ(ids[50], "a/50");
    EXPECT_EQ(ids.back(), "a/119");

    // Another account's cursor, a changed one and one never made: 400.
    for (const QString& wrong : {first_cursor, first_cursor.left(first_cursor.size() - 1) + QLatin1Char('A'), QStringLiteral("50")}) {
        // The genuine cursor goes out with bob's token, since from ann it would be accepted. The
        // other two go out with ann's, so it is the cursor itself and not the account that gets
        // them refused. "50" is what a bare row offset would look like.
        const TestService::Session& who = wrong == first_cursor ? bob_ : ann_;
        EXPECT_EQ(as(who, QStringLiteral("/author/publications?cursor=") + segment(wrong)).status, 400) << wrong.toStdString();
    }
    EXPECT_EQ(as(bob_, QStringLiteral("/author/publications")).json()["publications"].size(), 3u);
}

// Sets up a live edition in its two halves, the record in the database and the package file on
// disk, and then reads both back through the API. Publication "a/1" stays without an edition for
// contrast.
TEST_F(ServiceAuthor, TheLiveEditionTravelsWithItsRowAndAsItsPackage) {
    add_publications(service_, ann_.account_id, QStringLiteral("a/"), 2);
    // The bytes need not form a real edition, because the test expects them back unchanged as
    // base64.
    const QByteArray package("PK stored edition");
    // This digest links the halves: it is the packageSha256 of the record and also the name of the
    // file. If the two differed, the service could not get from the record to the package.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    {
        service::Store store(service_.database());
        service::db::write_transaction(store.database(), [&] {
            // Records the edition for "a/0" without running a publishing job. The values differ
            // from those of the seeded row, so the checks on the library row can tell which source
            // a field came from.
            service::PublishingStore(store.database())
                .set_live(QStringLiteral("a/0"), ann_.account_id,
                          Json{{"publicationId", "a/0"}, {"version", "v-1"}, {"versionNumber", 2}, {"projectId", "p-1"},
                               {"packageSha256", digest.toStdString()}, {"publishedAt", "2026-02-02T00:00:00+00:00"}});
        });
    }
    // The package has to lie where the service looks for it: under publishing/packages in its data
    // folder, named by the lower-case hex digest with ".pmr" added.
    const QString packages = QDir(service_.data_dir()).filePath(QStringLiteral("publishing/packages"));
    QDir().mkpath(packages);
    QFile file(QDir(packages).filePath(digest + QStringLiteral(".pmr")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package);
    // Closing flushes Qt's write buffer; until then the service could find an empty or partial
    // file.
    file.close();

    const Json rows = as(ann_, QStringLiteral("/author/publications")).json()["publications"];
    EXPECT_EQ(rows[0]["authorId"], ann_.account_id.toStdString());
    EXPECT_EQ(rows[0]["projectId"], "p-1");
    EXPECT_EQ(rows[0]["currentVersion"], "v-1");
    EXPECT_EQ(rows[0]["versionNumber"], 2);
    EXPECT_EQ(rows[0]["packageSha256"], digest.toStdString());
    // The row's updatedAt is the edition's publishedAt, 2 February, and not the 1 January on which
    // the row was created.
    EXPECT_EQ(rows[0]["updatedAt"], "2026-02-02T00:00:00+00:00");
    EXPECT_FALSE(rows[1].contains("packageSha256"));  // nothing went live

    const QString path = QStringLiteral("/v1/publications/") + segment(QStringLiteral("a/0"));
    EXPECT_EQ(as(ann_, path).json(), (Json{{"package", package.toBase64().toStdString()}}));
    EXPECT_EQ(as(bob_, path).message(), QStringLiteral("No publication with this id belongs to your account."));
    // Ann owns "a/1", so this 400 has another cause than bob's above: there is no live edition
    // whose package could be returned.
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/publications/") + segment(QStringLiteral("a/1"))).status, 400);
}

// Bob's attempts come first and ann's calls after them, so her answers also show that his writes
// changed nothing, the cover and the listing state included.
TEST_F(ServiceAuthor, AnotherAccountsPublicationIsUnknown) {
    add_publications(service_, ann_.account_id, QStringLiteral("a/"), 1);
    const QString base = QStringLiteral("/author/publications/") + segment(QStringLiteral("a/0"));
    // Two reads and three writes. The bodies have the shape the owner's own requests use, and the
    // message is compared as well as the status, so a 400 for a malformed body would not pass as a
    // refusal of ownership.
    for (const auto& [path, body] : std::vector<std::pair<QString, std::optional<Json>>>{
             {QStringLiteral("/listing"), std::nullopt},
             {QStringLiteral("/cover"), std::nullopt},
             {QStringLiteral("/unpublish"), Json::object()},
             {QStringLiteral("/discovery"), Json{{"version", 1}, {"listed", true}}},
             {QStringLiteral("/listing"), Json{{"revision", 0}, {"listing", Json::object()}}}}) {
        const ServiceAnswer refused = as(bob_, base + path, body);
        EXPECT_EQ(refused.status, 400) << path.toStdString();
        EXPECT_EQ(refused.message(), QStringLiteral("No publication with this id belongs to your account."));
    }
    EXPECT_EQ(as(ann_, base + QStringLiteral("/cover")).json(), (Json{{"cover", QByteArray("cover bytes").toBase64().toStdString()}}));
    // Unpublishing twice gives the same answer both times, so a client may repeat the request
    // after losing a reply.
    for (int time = 0; time < 2; ++time)
        EXPECT_EQ(as(ann_, base + QStringLiteral("/unpublish"), Json::object()).json(),
                  (Json{{"publicationId", "a/0"}, {"status", "unpublished"}}));
    // The unpublished row stays in the author's library with its new status; it is not deleted.
    EXPECT_EQ(as(ann_, QStringLiteral("/author/publications")).json()["publications"][0]["status"], "unpublished");
}

// A writer sends the revision it last read, and the save goes through if that is still the current
// one. The steps build on each other: the first save moves the revision from 0 to 1, and the later
// requests count on it staying there.
TEST_F(ServiceAuthor, TheListingIsWrittenAgainstItsRevisionAndDiscoveryNeedsABoolean) {
    add_publications(service_, ann_.account_id, QStringLiteral("p"), 1);
    const QString listing = QStringLiteral("/author/publications/p0/listing");
    // The three flags are present and false even without a live edition, so a client need not
    // handle missing keys.
    const Json no_review = {{"freeOnly", false}, {"legacyPaidConflict", false}, {"sampleBoundaryRequired", false}};
    // A listing that was never written still answers 200, with revision 0 and an empty object.
    // That 0 is the number the first save has to send.
    EXPECT_EQ(as(ann_, listing).json(), (Json{{"publicationId", "p0"},
                                              {"revision", 0},
                                              {"listing", Json::object()},
                                              {"discovery", {{"version", nullptr}, {"listed", false}}},
                                              {"policyReview", no_review}}));
    const ServiceAnswer saved = as(ann_, listing, Json{{"revision", 0}, {"listing", {{"blurb", "A tale."}}}});
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json()["revision"], 1);
    // Sends revision 0 again although the stored one is now 1. The 409 must come without a write,
    // which the next read proves by still finding "A tale."
    const ServiceAnswer stale = as(ann_, listing, Json{{"revision", 0}, {"listing", {{"blurb", "Lost."}}}});
    EXPECT_EQ(stale.status, 409);
    EXPECT_FALSE(stale.message().isEmpty());
    EXPECT_EQ(as(ann_, listing).json()["listing"]["blurb"], "A tale.");
    // The number is right but its type is not: the string "1" is refused, not converted.
    EXPECT_EQ(as(ann_, listing, Json{{"revision", "1"}, {"listing", Json::object()}}).status, 400);
    // Uses the current revision, so the size of the blurb is what gets this refused, and not a
    // conflict.
    EXPECT_EQ(as(ann_, listing, Json{{"revision", 1}, {"listing", {{"blurb", std::string(300000, 'x')}}}}).status, 400);

    const QString discovery = QStringLiteral("/author/publications/p0/discovery");
    // Json("true") is the string and not the boolean. The string, the number 1 and null are each
    // refused, so a client cannot list a book through a loose conversion.
    for (const Json& listed : {Json("true"), Json(1), Json(nullptr)})
        EXPECT_EQ(as(ann_, discovery, Json{{"version", 2}, {"listed", listed}}).status, 400) << listed.dump();
    EXPECT_EQ(as(ann_, discovery, Json{{"version", 2}, {"listed", true}}).json(),
              (Json{{"publicationId", "p0"}, {"version", 2}, {"listed", true}}));
    // The switch set through the discovery route is also reported on the publication's row in the
    // library.
    EXPECT_TRUE(as(ann_, QStringLiteral("/author/publications")).json()["publications"][0]["listed"].get<bool>());
    // Without a live edition the listing answers the version last set.
    EXPECT_EQ(as(ann_, listing).json()["discovery"], (Json{{"version", 2}, {"listed", true}}));
}

// Calls policy_review directly with a manifest and a listing. The answer depends on these two
// values alone, so no service or account is set up.
TEST(ListingReview, FlagsFollowTheEditionsTypePriceAndSample) {
    // One row of the table: the live edition's manifest, the author's listing on top of it and the
    // flags expected from the pair.
    struct Case {
        const char* name;
        Json manifest;
        Json listing;
        std::array<bool, 3> flags;  // freeOnly, legacyPaidConflict, sampleBoundaryRequired
    };
    const Json free_essay = {{"type", "essay"}, {"priceMetadata", {{"saleType", "free"}, {"price", "0.00"}}}};
    // A price in the listing outweighs the one in the manifest. This essay at 2.99 raises the
    // conflict; a listing price of "0.00" clears it, while "1.50" raises it on the free essay. The
    // freeOnly flag follows the type, so it stays true in all four essay rows.
    const Json paid_essay = {{"type", "essay"}, {"priceMetadata", {{"saleType", "paid"}, {"price", "2.99"}}}};
    const Json paid_novel = {{"type", "novel"}, {"priceMetadata", {{"saleType", "paid"}, {"price", "5.00"}}}};
    // Copies the paid novel and adds nothing but the sample, so the sample alone explains why
    // sampleBoundaryRequired turns from true to false.
    Json sampled_novel = paid_novel;
    sampled_novel["freeSample"] = {{"startId", "a"}, {"endId", "b"}};
    const std::vector<Case> cases = {
        {"no edition", Json::object(), Json::object(), {false, false, false}},
        {"a free essay", free_essay, Json::object(), {true, false, false}},
        {"an essay sold before the rule", paid_essay, Json::object(), {true, true, false}},
        {"its listing set to 0.00", paid_essay, {{"price", "0.00"}}, {true, false, false}},
        {"a free essay listed with a price", free_essay, {{"price", "1.50"}}, {true, true, false}},
        {"a paid novel without a sample", paid_novel, Json::object(), {false, false, true}},
        {"a paid novel with a sample", sampled_novel, Json::object(), {false, false, false}},
        {"a free novel", {{"type", "novel"}, {"priceMetadata", {{"saleType", "free"}}}}, Json::object(), {false, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service::policy_review(c.manifest, c.listing),
                  (Json{{"freeOnly", c.flags[0]}, {"legacyPaidConflict", c.flags[1]}, {"sampleBoundaryRequired", c.flags[2]}}))
            << c.name;
    }
}

// Covers the size limit first, then who may be invited, then who may act on the invitation. The
// invitation made at the size limit is the one used to the end, so its request must succeed for
// the rest to mean anything.
TEST_F(ServiceAuthor, InvitationsStopAt256KiBAndOnlyTheInviterActsOnThem) {
    const Json basic = {{"email", "Reader@Example.com"}, {"documentId", "doc"}};
    // Exactly the limit passes, one byte more is 413.
    Json padded = basic;
    // The empty preview is added before measuring, so that its key, quotes and comma are counted
    // too.
    padded["preview"] = "";
    // The body with an empty preview takes 62 bytes, which leaves 262144 - 62 = 262082 for the
    // filler. The letter 'p' needs no escaping in JSON, so each one adds exactly one byte.
    const qsizetype room = 256 * 1024 - qsizetype(padded.dump().size());
    padded["preview"] = std::string(std::size_t(room), 'p');
    ASSERT_EQ(padded.dump().size(), 256u * 1024u);
    // Posts the dumped bytes directly, so the body that arrives is exactly the one whose length
    // was just checked.
    const ServiceAnswer fits = service_.call("POST", QStringLiteral("/v1/invitations"), QByteArray::fromStdString(padded.dump()),
                                             {{"Authorization", "Bearer " + ann_.id_token.toUtf8()}});
    ASSERT_EQ(fits.status, 200) << fits.body.toStdString();
    padded["preview"] = std::string(std::size_t(room + 1), 'p');
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations"), padded).status, 413);

    const Json invitation = fits.json();
    EXPECT_EQ(invitation["state"], "pending");
    EXPECT_EQ(invitation["email"], "reader@example.com");
    // The same reader and manuscript is the same invitation.
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations"), basic).json()["invitationId"], invitation["invitationId"]);
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations"), Json{{"email", "not an address"}, {"documentId", "doc"}}).status, 400);
    // The address is valid here; the control character at the end of the document id is what
    // causes the refusal.
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations"), Json{{"email", "r@example.com"}, {"documentId", "doc\u0007"}}).status, 400);
    // Four titles that must be refused: a number, an array, a string with an escape character and
    // one of 201 characters. A title is optional, as the requests above show, but it is checked
    // when present.
    for (const Json& title : {Json(5), Json::array({"Salt"}), Json("Salt\u001b"), Json(std::string(201, 't'))}) {
        const ServiceAnswer refused = as(ann_, QStringLiteral("/v1/invitations"),
                                         Json{{"email", "r@example.com"}, {"documentId", "doc"}, {"documentTitle", title}});
        // Cuts the dump to 40 characters so that a failure on the long title does not flood the
        // output.
        EXPECT_EQ(refused.status, 400) << title.dump().substr(0, 40);
        EXPECT_FALSE(refused.message().isEmpty());
    }

    const QString id = json_text(invitation, "invitationId");
    // Bob tries both actions before ann does. Had his "remove" worked, her "resend" below could
    // not answer "pending".
    for (const char* action : {"resend", "remove"})
        EXPECT_EQ(as(bob_, QStringLiteral("/v1/invitations/%1/%2").arg(id, QLatin1String(action)), Json::object()).status, 400);
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations/%1/resend").arg(id), Json::object()).json()["state"], "pending");
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations/%1/remove").arg(id), Json::object()).json()["state"], "removed");
    // Removal is final for this invitation: even its inviter can no longer resend it.
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/invitations/%1/resend").arg(id), Json::object()).status, 400);
}

// Bob is refused with 403 for two separate reasons: he may not apply because his address is
// unverified, and he may not post an opportunity because ann already posted one for the same
// document.
TEST_F(ServiceAuthor, OpportunitiesAndApplicationsBelongToTheirOwner) {
    const ServiceAnswer made = as(ann_, QStringLiteral("/v1/beta-opportunities"),
                                  Json{{"documentId", "doc"}, {"documentTitle", "T"}, {"state", "available"}});
    ASSERT_EQ(made.status, 200);
    EXPECT_FALSE(json_text(made.json(), "opportunityId").isEmpty());
    // Applying needs a verified address: the e-mail is what the author accepts.
    EXPECT_EQ(as(bob_, QStringLiteral("/v1/beta-applications"), Json{{"documentId", "doc"}}).status, 403);
    // A document another account posted is not this author's to open.
    EXPECT_EQ(as(bob_, QStringLiteral("/v1/beta-opportunities"), Json{{"documentId", "doc"}, {"state", "available"}}).status, 403);
    // The same target that accepts a body answers 404 without one; there is nothing to read at
    // this address.
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/beta-opportunities"), std::nullopt).status, 404);
}

// Counts the rows of all accounts directly in the database, since an API answer could not show
// that a refused request left a row behind.
int stored_opportunities(const TestService& service) {
    service::Store store(service.database());
    service::db::Statement count(store.database(), "SELECT count(*) FROM beta_opportunities");
    // The result of the step needs no check: count(*) yields one row even when the table is empty.
    count.step();
    return count.column(0).to_int();
}

// Sends bodies that must be refused, checks that the table is still empty, and then posts one book
// repeatedly. The count of zero has to be taken before the accepted posts.
TEST_F(ServiceAuthor, OpportunitiesAreCheckedAsInvitationsAreAndRefusalsStoreNothing) {
    const std::string long_text(900 * 1024, 'x');
    // 129 KiB is 132096 bytes, which base64 turns into 176128 characters. The 200 KiB "notes" body
    // is longer and gets 400, so the 413 here comes from the cover's own limit and not from the
    // size of the request.
    const std::string big_cover = QByteArray(129 * 1024, 'j').toBase64().toStdString();
    struct Case {
        Json body;
        int status;
    };
    // Apart from the empty object and the rows without a state, each case spoils a single field of
    // an otherwise usable body. The title with a zero byte is built with its length, 9, because a
    // plain literal would end at "Salt" and be valid.
    const Case cases[] = {
        {Json::object(), 400},
        {Json{{"documentId", 7}, {"state", "available"}}, 400},
        {Json{{"documentId", nullptr}, {"state", "available"}}, 400},
        {Json{{"documentId", Json::array({"doc"})}, {"state", "available"}}, 400},
        {Json{{"documentId", std::string(201, 'd')}, {"state", "available"}}, 400},
        {Json{{"documentId", "   "}, {"state", "available"}}, 400},
        {Json{{"documentId", "doc\n"}, {"state", "available"}}, 400},
        {Json{{"documentId", long_text}, {"state", "available"}}, 413},
        {Json{{"documentId", "doc"}}, 400},
        {Json{{"documentId", "doc"}, {"state", true}}, 400},
        {Json{{"documentId", "doc"}, {"state", "open"}}, 400},
        {Json{{"documentId", "doc"}, {"state", Json::object()}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"documentTitle", 5}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"cover", "not base64!"}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"cover", 12}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"cover", ""}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"cover", big_cover}}, 413},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"cover", "AAAA"}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"documentTitle", std::string("Salt\0Road", 9)}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"author", "Ann\x1b[2J"}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"genre", std::string(20 * 1024, 'g')}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"description", std::string(20 * 1024, 'd')}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"notes", std::string(200 * 1024, 'n')}}, 400},
        {Json{{"documentId", "doc"}, {"state", "available"}, {"description", long_text}}, 413},
    };
    for (const Case& item : cases) {
        const ServiceAnswer answer = as(ann_, QStringLiteral("/v1/beta-opportunities"), item.body);
        EXPECT_EQ(answer.status, item.status) << item.body.dump().substr(0, 120);
        EXPECT_FALSE(answer.message().isEmpty()) << item.body.dump().substr(0, 120);
    }
    // One count after the loop covers all the cases, as a single stored row would make it differ
    // from zero.
    EXPECT_EQ(stored_opportunities(service_), 0);
    // What the program sends is taken; opening and closing again keeps one opportunity per book.
    const Json sent{{"documentId", "doc"}, {"documentTitle", "Salt"}, {"state", "available"}, {"author", "Ann"},
                    {"deadline", "2027-01-31"}, {"description", "Line one.\n\tLine two."},
                    {"cover", (QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(30 * 1024, 'j')).toBase64().toStdString()}};
    // Posts the same book four times, going through both states twice. Each post must succeed, and
    // the row is reused or replaced rather than added to, so the final count is 1 and not 4.
    for (const char* state : {"available", "closed", "available", "closed"}) {
        Json body = sent;
        body["state"] = state;
        EXPECT_EQ(as(ann_, QStringLiteral("/v1/beta-opportunities"), body).status, 200) << state;
    }
    EXPECT_EQ(stored_opportunities(service_), 1);
}

// The rows are written directly to reach the limit without a hundred requests. The limit counts
// books, not posts, so the new book is refused while one already offered can still change its
// state.
TEST_F(ServiceAuthor, AnAccountOffersABoundedNumberOfBooks) {
    {
        service::Store store(service_.database());
        service::db::write_transaction(store.database(), [&] {
            // Fills the account exactly to the limit with different books, book-0 to book-99, so
            // that the next new one is the 101st.
            for (int index = 0; index < service::MAX_OPPORTUNITY_BOOKS; ++index) {
                store.insert_opportunity(service::BetaOpportunity{
                    QStringLiteral("o-%1").arg(index), ann_.account_id,
                    Json{{"documentId", QStringLiteral("book-%1").arg(index).toStdString()}, {"state", "available"}},
                    QStringLiteral("2026-01-01T00:00:00Z")});
            }
        });
    }
    const ServiceAnswer another = as(ann_, QStringLiteral("/v1/beta-opportunities"), Json{{"documentId", "book-new"}, {"state", "available"}});
    EXPECT_EQ(another.status, 400);
    EXPECT_EQ(another.message(), QStringLiteral("An account can offer at most 100 books for beta reading."));
    // A book already offered can still be opened and closed.
    EXPECT_EQ(as(ann_, QStringLiteral("/v1/beta-opportunities"), Json{{"documentId", "book-7"}, {"state", "closed"}}).status, 200);
    // Closing book-7 leaves 100 - 1 = 99 open documents. The count and the search for "book-7"
    // together show that this book, and no other, left the list.
    const Json open = as(ann_, QStringLiteral("/v1/beta-applications")).json()["openDocuments"];
    EXPECT_EQ(open.size(), 99u);
    EXPECT_EQ(std::count(open.begin(), open.end(), Json("book-7")), 0);
}

// A store written before books were recorded as claimed: opened again, it records the books its
// invitations and opportunities named, each for the account that named it first.
// A data folder of version 3, when the book of an opportunity or application lived only in its
// JSON: it opens in place, keeps its rows, and what the listings read is filled in once.
TEST(ServiceStoreVersions, AVersionThreeFolderOpensWithItsBetaReadsAndSessions) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("service.sqlite"));
    {
        // Builds the old file with SQLite alone, because opening a Store would create today's
        // tables. The block closes this connection before the Store opens the same path.
        SQLite::Database old(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                 "INSERT INTO meta VALUES('schema_version', '3');"
                 "CREATE TABLE token_families(id TEXT PRIMARY KEY, account_id TEXT NOT NULL, current_digest TEXT NOT NULL, "
                 "last_used INTEGER NOT NULL, ended INTEGER NOT NULL DEFAULT 0);"
                 "INSERT INTO token_families VALUES('f1', 'ann', 'digest', 100, 0);"
                 "CREATE TABLE beta_opportunities(id TEXT PRIMARY KEY, owner_id TEXT NOT NULL, metadata TEXT NOT NULL, "
                 "created_at TEXT NOT NULL);"
                 "CREATE INDEX beta_opportunities_document ON beta_opportunities(json_extract(metadata, '$.documentId'));"
                 "INSERT INTO beta_opportunities VALUES('o1', 'ann', '{\"documentId\":\"doc-a\",\"state\":\"available\"}', "
                 "'2026-01-01T00:00:00Z');"
                 "CREATE TABLE beta_applications(id TEXT PRIMARY KEY, opportunity_id TEXT NOT NULL, owner_id TEXT NOT NULL, "
                 "record TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'pending', created_at TEXT NOT NULL);"
                 "INSERT INTO beta_applications VALUES('a1', 'o1', 'ann', "
                 "'{\"applicantId\":\"rita\",\"documentId\":\"doc-a\"}', 'pending', '2026-01-02T00:00:00Z');");
    }
    // The constructor does the upgrade, so the lookups below already run against the current
    // schema.
    service::Store store(path);
    // Returns the owner and the state. In the old table both the state and the document id were
    // found only inside the metadata JSON.
    EXPECT_EQ(store.newest_opportunity_state(QStringLiteral("doc-a")),
              (std::pair{QStringLiteral("ann"), QStringLiteral("available")}));
    // Finds the application by reader and document, two values the old table kept inside the
    // record and not in columns of their own.
    const std::optional<service::BetaApplication> pending =
        store.pending_application(QStringLiteral("rita"), QStringLiteral("doc-a"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id, QStringLiteral("a1"));
    const std::optional<service::TokenFamily> family = store.family(QStringLiteral("f1"));
    ASSERT_TRUE(family);
    EXPECT_EQ(family->current_digest, QByteArray("digest"));
    // The old token_families table had no column for a previous digest, so an upgraded session
    // starts with an empty one and keeps its current digest.
    EXPECT_TRUE(family->previous_digest.isEmpty());
    service::db::Statement version(store.database(), "SELECT value FROM meta WHERE key = 'schema_version'");
    ASSERT_TRUE(version.step());
    // The stored version must move up with the tables; left at 3, the next opening would take the
    // folder for an old one again.
    EXPECT_EQ(version.column(0).text(), QString::number(service::STORE_SCHEMA_VERSION));
}

// Fills a current store and then drops the table of claims, which leaves a database like one from
// before claims were kept. Opening it again has to rebuild them from the invitations and
// opportunities.
TEST(ServiceClaims, AnOlderStoreRecordsTheBooksItsBetaReadsNamed) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("service.sqlite"));
    {
        service::Store store(path);
        service::db::write_transaction(store.database(), [&] {
            // Ann's invitation names doc-a on 1 January and cy's opportunity names it on 3
            // January, so the book must go to ann. The first claim can thus come from either kind
            // of record.
            store.save_invitation(service::Invitation{QStringLiteral("i1"), QStringLiteral("ann"), QStringLiteral("r@example.com"),
                                                      QStringLiteral("doc-a"), QStringLiteral("pending"), Json::object(),
                                                      QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("2026-01-01T00:00:00Z")});
            store.insert_opportunity(service::BetaOpportunity{QStringLiteral("o1"), QStringLiteral("bob"),
                                                              Json{{"documentId", "doc-b"}, {"state", "available"}},
                                                              QStringLiteral("2026-01-02T00:00:00Z")});
            store.insert_opportunity(service::BetaOpportunity{QStringLiteral("o2"), QStringLiteral("cy"),
                                                              Json{{"documentId", "doc-a"}, {"state", "available"}},
                                                              QStringLiteral("2026-01-03T00:00:00Z")});
        });
        store.database().script("DROP TABLE claimed_projects");
    }
    service::Store reopened(path);
    service::PublishingStore books(reopened.database());
    // claim answers with the account that holds the book, whoever asks. Dee therefore gets "ann"
    // and "bob" for the books already taken, and her own name for doc-c, which no record mentions.
    EXPECT_EQ(books.claim(reading_edition::publication_id(QStringLiteral("doc-a")), QStringLiteral("dee")), QStringLiteral("ann"));
    EXPECT_EQ(books.claim(reading_edition::publication_id(QStringLiteral("doc-b")), QStringLiteral("dee")), QStringLiteral("bob"));
    EXPECT_EQ(books.claim(reading_edition::publication_id(QStringLiteral("doc-c")), QStringLiteral("dee")), QStringLiteral("dee"));
}

// Ann is the author who opens and closes documents, cy and dee are readers who apply, and bob is
// an account with no part in it. Calls name a person and the fixture finds the session.
class ServiceApplications : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"ann", "bob", "cy", "dee"})
            people_[name] = service_.sign_up(QString::fromLatin1(name) + QStringLiteral("@example.com"));
    }
    // Uses at and not [], so a misspelt name throws instead of adding an empty session and sending
    // a request without a token.
    ServiceAnswer as(const char* who, const QString& target, const std::optional<Json>& body = std::nullopt) {
        return service_.account(target, people_.at(who).id_token, body);
    }
    ServiceAnswer apply(const char* who, const char* document = "doc") {
        return as(who, QStringLiteral("/v1/beta-applications"), Json{{"documentId", document}});
    }
    Json listed(const char* who) { return as(who, QStringLiteral("/v1/beta-applications")).json()["applications"]; }
    // Posts as ann, with the state as given, so it also closes a document. ASSERT returns from
    // this helper only and not from the test that called it, which is why it must be void.
    void open(const char* state, const char* document = "doc") {
        ASSERT_EQ(as("ann", QStringLiteral("/v1/beta-opportunities"),
                     Json{{"documentId", document}, {"documentTitle", "Salt"}, {"state", state}})
                      .status,
                  200);
    }

    // Applying requires a verified address, so these accounts are verified at sign-up. Without the
    // option each application would be refused with 403 before the state of the opportunity
    // mattered.
    TestService service_{TestServiceOptions{.verify_at_sign_up = true}};
    std::map<std::string, TestService::Session> people_;
};

// Walks one document through never offered, open, closed and open again. Cy's application from the
// first opening stays pending throughout and is listed beside dee's from the second.
TEST_F(ServiceApplications, ReadersApplyOnlyWhileTheNewestOpportunityIsOpen) {
    // Nothing has been offered yet, and the answer is 409, the same as for a closed document.
    EXPECT_EQ(apply("cy").status, 409);
    open("available");
    const ServiceAnswer first = apply("cy");
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json()["state"], "pending");
    const std::string cy = first.json()["invitationId"].get<std::string>();
    // One pending application per reader and document.
    EXPECT_EQ(apply("cy").json()["invitationId"], cy);
    EXPECT_EQ(apply("cy", "other").status, 409);
    for (const Json& body : {Json{{"documentId", ""}}, Json{{"documentId", 7}}, Json::object()})
        EXPECT_EQ(as("cy", QStringLiteral("/v1/beta-applications"), body).status, 400) << body.dump();

    open("closed");
    const ServiceAnswer closed = apply("dee");
    EXPECT_EQ(closed.status, 409);
    EXPECT_FALSE(closed.message().isEmpty());
    open("available");
    // Dee's refused attempt does not count against her: once the document is open again, she can
    // apply.
    const std::string dee = apply("dee").json()["invitationId"].get<std::string>();

    // The outer braces make an array, because their elements are objects and not name-value pairs.
    // The comparison therefore fixes the order too: cy applied first and comes first.
    EXPECT_EQ(listed("ann"), (Json{{{"invitationId", cy}, {"documentId", "doc"}, {"email", "cy@example.com"}, {"displayName", ""}},
                                   {{"invitationId", dee}, {"documentId", "doc"}, {"email", "dee@example.com"}, {"displayName", ""}}}));
    EXPECT_EQ(listed("bob"), Json::array());
    // Cy has a pending application and still gets an empty list, since the list shows applications
    // to one's own documents and not those one has made.
    EXPECT_EQ(listed("cy"), Json::array());
}

TEST_F(ServiceApplications, AnsweringTakesAnApplicationOffTheList) {
    open("available");
    const std::string cy = apply("cy").json()["invitationId"].get<std::string>();
    const std::string dee = apply("dee").json()["invitationId"].get<std::string>();
    const QString base = QStringLiteral("/v1/beta-opportunities/");
    // A stranger's approval is refused before ann's succeeds, so the application must still be
    // pending when her turn comes.
    EXPECT_EQ(as("bob", base + QString::fromStdString(cy) + QStringLiteral("/approve"), Json::object()).status, 400);
    EXPECT_EQ(as("ann", base + QString::fromStdString(cy) + QStringLiteral("/approve"), Json::object()).json()["state"], "approved");
    ASSERT_EQ(listed("ann").size(), 1u);
    EXPECT_EQ(listed("ann")[0]["invitationId"], dee);
    EXPECT_EQ(as("ann", base + QString::fromStdString(dee) + QStringLiteral("/reject"), Json::object()).json()["state"], "rejected");
    EXPECT_EQ(listed("ann"), Json::array());
    // An unknown action is 404, unlike the 400 for an action on somebody else's application.
    EXPECT_EQ(as("ann", base + QString::fromStdString(dee) + QStringLiteral("/maybe"), Json::object()).status, 404);
    // The opportunities the applications answered stay beside the newest one.
    open("closed");
    open("available");
    // Two rows remain here, while a book without applications keeps one through the same openings
    // and closings.
    EXPECT_EQ(stored_opportunities(service_), 2);
}

// The client repeats one request id until the answer is "complete", and each call deletes a
// limited part. Bob's rows are there to show that the deletion stays within ann's account.
TEST_F(ServiceAuthor, DebugResetDeletesOnlyTheAdministratorsOwnContentInBoundedParts) {
    add_publications(service_, ann_.account_id, QStringLiteral("a"), 2 * service::DEBUG_RESET_BATCH + 10);
    add_publications(service_, bob_.account_id, QStringLiteral("b"), 3);
    const ServiceAnswer invited = as(ann_, QStringLiteral("/v1/invitations"), Json{{"email", "r@example.com"}, {"documentId", "d"}});
    ASSERT_EQ(invited.status, 200);
    // Builds the path while the invitation exists; after the reset it serves to check that the
    // invitation is gone.
    const QString resend = QStringLiteral("/v1/invitations/%1/resend").arg(json_text(invited.json(), "invitationId"));
    ASSERT_EQ(as(bob_, QStringLiteral("/v1/invitations"), Json{{"email", "r@example.com"}, {"documentId", "e"}}).status, 200);
    const QString reset = QStringLiteral("/v1/author/debug-reset");
    const std::string id = "6f1c2a3e-8b4d-4c5e-9f60-718293a4b5c6";
    const Json good{{"confirmation", "DELETE ALL"}, {"requestId", id}};

    // The body is valid, so the missing administrator role is the only thing that can cause this
    // refusal.
    EXPECT_EQ(as(ann_, reset, good).status, 403);
    // Ann's session is not renewed afterwards, so the role takes effect for a token issued before
    // it was granted.
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    // The confirmation must match to the letter: other capitals, a doubled space and a space at
    // either end are refused. The request id must be present, a string and a UUID.
    for (const Json& body : {Json{{"confirmation", "delete all"}, {"requestId", id}},
                             Json{{"confirmation", "DELETE  ALL"}, {"requestId", id}},
                             Json{{"confirmation", " DELETE ALL"}, {"requestId", id}},
                             Json{{"confirmation", "DELETE ALL "}, {"requestId", id}},
                             Json{{"requestId", id}},
                             Json{{"confirmation", "DELETE ALL"}},
                             Json{{"confirmation", "DELETE ALL"}, {"requestId", "not-a-uuid"}},
                             Json{{"confirmation", "DELETE ALL"}, {"requestId", 7}}, Json::array()}) {
        EXPECT_EQ(as(ann_, reset, body).status, 400) << body.dump();
    }
    // A full first page shows that none of the refused bodies had started deleting.
    EXPECT_EQ(as(ann_, QStringLiteral("/author/publications")).json()["publications"].size(), std::size_t(service::PUBLICATION_PAGE));

    std::vector<std::string> states;
    // Ann has 2 x 100 + 10 publications and one invitation, so the calls delete 100, 100 and 11
    // rows. The limit of ten calls keeps a reset that never completes from hanging the test.
    for (int request = 0; request < 10 && (states.empty() || states.back() != "complete"); ++request) {
        const ServiceAnswer answer = as(ann_, reset, good);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(answer.json()["requestId"], id);
        states.push_back(answer.json()["state"].get<std::string>());
    }
    // 211 rows: two full parts, then the rest completes.
    EXPECT_EQ(states, (std::vector<std::string>{"running", "running", "complete"}));
    EXPECT_EQ(as(ann_, QStringLiteral("/author/publications")).json()["publications"], Json::array());
    // The invitation was deleted together with the publications, so its inviter can no longer
    // resend it.
    EXPECT_EQ(as(ann_, resend, Json::object()).status, 400);

    // A finished id answers "complete" at once; another administrator cannot use it, and a new id
    // of theirs touches only their own content.
    EXPECT_EQ(as(ann_, reset, good).json()["state"], "complete");
    ASSERT_EQ(service_.grant_admin(QStringLiteral("bob@example.com")), 0);
    // Bob is an administrator by now, so the 400 is about the id, which belongs to ann's reset.
    // His three publications are still there afterwards.
    EXPECT_EQ(as(bob_, reset, good).status, 400);
    EXPECT_EQ(as(bob_, QStringLiteral("/author/publications")).json()["publications"].size(), 3u);
}

}  // namespace
}  // namespace evrelle::testing
