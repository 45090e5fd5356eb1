// The publishing side of the service: the owner rule, draft revisions, covers by checksum and the
// publish operation from prepare to activation, over a real service.
#include "common/digest.h"
#include "common/json_writer.h"
#include "common/reading_edition.h"
#include "common/storage/zip.h"
#include "service_test_support.h"
#include "support/hostile_corpus.h"
#include "support/service/reading_edition_fixture.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QUuid>
#include <functional>
#include <QtEndian>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// The book and operation the kept hostile bodies are written for.
const QString BOOK = QStringLiteral("8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f");
// Lower-case text without braces, the same form QUuid::WithoutBraces gives the random ids, so
// operationId in an answer can be compared as text. Tests that need further operations draw random
// ids instead of reusing this one.
const QString OPERATION = QStringLiteral("0d9a3f2e-7b1c-4e8a-9f00-112233445566");
// Goes with 409 when baseRevision is not the stored draft's revision, in a save and in a prepare
// alike. The tests compare whole sentences, so a change of wording in the service has to be made
// here too.
const char* const DRAFT_CHANGED =
    "The account draft changed in another session. Reopen Publish and choose which draft to keep before syncing. "
    "Your local changes have not been overwritten.";
// Goes with 409 when baseVersion does not match the live version. Before anything is published the
// matching base is null, so naming a version at that point is refused as well.
const char* const LIVE_CHANGED = "The live publication changed. Reopen Publish to review its current edition before saving this update.";
const char* const OTHER_OWNER = "This book belongs to another Evrelle account.";

// Returns a complete image, unlike png_header below; use it where the cover has to be accepted or
// turned into an edition.
QByteArray png(int width, int height) { return solid_png(width, height); }

// A PNG header that claims a size; the service reads no further.
QByteArray png_header(quint32 width, quint32 height) {
    // The length 16 is given because the text holds zero bytes and would otherwise end at the
    // first of them: 8 bytes of signature, 4 of chunk length (13) and 4 of chunk type.
    QByteArray bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // 33 bytes reach the end of the IHDR chunk: the 16 above, 13 of chunk data and 4 of CRC.
    bytes.resize(33);
    // PNG stores its integers big-endian. The chunk data starts at offset 16 with the width, and
    // the height follows at 20.
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    return bytes;
}

// A sound edition of the book; `title` tells two editions of one book apart.
SoundEdition edition_of(const QString& book, const std::string& title = "The Salt Road",
                        const std::function<void(Json&)>& change = {}, zip::Method method = zip::Method::store) {
    // Tests call this again rather than keep the result, for instance to compare an answer with
    // edition_of(BOOK).manifest["version"], so the same arguments must give the same version. The
    // cover stays 3 by 4 for that reason; title, change and method are what vary an edition.
    return sound_edition(book, png(3, 4), title, change, method);
}

// GoogleTest builds a new fixture for each test, so every test here starts with its own service
// and two fresh accounts, and BOOK has no owner until the test writes to it. That is why the tests
// can share BOOK and OPERATION without disturbing one another.
class PublishingService : public ::testing::Test {
protected:
    // Must stay declared before ann and bob: members are initialised in declaration order, and
    // both sign-ups call this service.
    TestService service;
    TestService::Session ann = service.sign_up(QStringLiteral("ann@example.com"));
    TestService::Session bob = service.sign_up(QStringLiteral("bob@example.com"));

    // The action is appended as it stands, so it may carry a further path segment or a query, as
    // in "operations/" plus an id or "cover?checksum=" plus a digest.
    QString path(const QString& action, const QString& book = BOOK) { return "/v1/publishing/" + book + "/" + action; }
    // Handing over a body is what sets this apart from get. Who signs the request is a parameter,
    // so a test can send the same request as the owner and as a stranger.
    ServiceAnswer post(const TestService::Session& who, const QString& action, const Json& body, const QString& book = BOOK) {
        return service.account(path(action, book), who.id_token, body);
    }
    ServiceAnswer get(const TestService::Session& who, const QString& action, const QString& book = BOOK) {
        return service.account(path(action, book), who.id_token);
    }
    // base_revision is the draft revision the caller last saw, null for a first save. base_version
    // is the live version it knows, null while nothing is published. Both members are sent even
    // when null.
    ServiceAnswer save(const TestService::Session& who, const Json& draft, const Json& base_revision,
                       const Json& base_version = nullptr) {
        return post(who, QStringLiteral("draft"), Json{{"draft", draft}, {"baseRevision", base_revision}, {"baseVersion", base_version}});
    }
    // The package travels as Base64 inside the JSON. baseNumber is 0 in every call, even for an
    // update of a live version, so it is baseVersion that ties a new edition to the one before it.
    ServiceAnswer prepare(const TestService::Session& who, const QString& operation, const QByteArray& package,
                          const Json& revision, const Json& base_version = nullptr) {
        return post(who, QStringLiteral("prepare"),
                    Json{{"operationId", operation.toStdString()}, {"draftRevision", revision}, {"baseVersion", base_version},
                         {"baseNumber", 0}, {"package", package.toBase64().toStdString()}});
    }
    // Ann's draft saved once; its revision.
    Json saved_revision() {
        // Saves with a null base, which works for a book without a draft. A second call in the
        // same test would be refused as stale, so keep the returned revision and pass it on.
        const ServiceAnswer answer = save(ann, Json{{"workDetails", {{"title", "The Salt Road"}}}}, nullptr);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json()["revision"];
    }
};

// Ann's save makes her the owner, and Bob then tries the reading and writing routes. The cover he
// asks for was never stored and the operation never prepared, yet he gets 403 and not 404, so the
// owner rule has to be applied before any lookup.
TEST_F(PublishingService, ABookBelongsToItsFirstWriterAndOthersLearnNothing) {
    const Json revision = saved_revision();
    ASSERT_TRUE(revision.is_string());
    const QByteArray package = edition_of(BOOK).archive;
    // The requests are otherwise in order: the save carries Ann's current revision and the prepare
    // a sound edition. Ownership is therefore the ground for refusal, not a stale base or a bad
    // package.
    const QList<ServiceAnswer> refused{
        get(bob, QStringLiteral("draft")),
        save(bob, Json::object(), revision),
        get(bob, QStringLiteral("cover?checksum=") + QString::fromLatin1(sha256_hex(png(2, 2)))),
        post(bob, QStringLiteral("cover"), Json{{"cover", png(2, 2).toBase64().toStdString()}}),
        prepare(bob, OPERATION, package, revision),
        get(bob, QStringLiteral("operations/") + OPERATION),
        post(bob, QStringLiteral("cancel"), Json{{"operationId", OPERATION.toStdString()}}),
        post(bob, QStringLiteral("activate"), Json{{"operationId", OPERATION.toStdString()}}),
    };
    // One status and one sentence for the whole list, so an answer does not tell Bob whether a
    // cover or an operation exists.
    for (const ServiceAnswer& answer : refused) {
        EXPECT_EQ(answer.status, 403) << answer.body.toStdString();
        EXPECT_EQ(answer.message(), QString::fromUtf8(OTHER_OWNER));
    }
    // The refusals changed nothing: Ann's draft keeps its revision.
    EXPECT_EQ(get(ann, QStringLiteral("draft")).json()["draft"]["revision"], revision);
    // An id that is no UUID, and a request without a token.
    EXPECT_EQ(get(ann, QStringLiteral("draft"), QStringLiteral("not-a-uuid")).status, 400);
    // call adds no Authorization header by itself, whereas account takes a token; that makes this
    // the unauthenticated case.
    EXPECT_EQ(service.call("GET", path(QStringLiteral("draft"))).status, 401);
    // A book nobody wrote for reads as empty.
    const Json empty = get(bob, QStringLiteral("draft"), QStringLiteral("11111111-2222-4333-8444-555555555555")).json();
    // Both members are present and null, and the exact comparison leaves no room for an owner or a
    // revision. The extra parentheses keep the preprocessor from splitting the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ(empty, (Json{{"draft", nullptr}, {"publication", nullptr}}));
}

// Follows one draft through a first save, three refused saves, a resend that changes nothing and a
// real change. The refused saves must leave the revision alone, since the resend is still based on
// the first one.
TEST_F(PublishingService, SavesAreBasedOnTheStoredRevisionAndAnUnchangedDraftKeepsIt) {
    const Json draft{{"workDetails", {{"title", "The Salt Road"}}}, {"currentStep", "work_details"}};
    const ServiceAnswer first = save(ann, draft, nullptr);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const Json revision = first.json()["revision"];
    EXPECT_EQ(first.json()["ownerUserId"], ann.account_id.toStdString());

    // Stale bases are refused with the sentence the program's reconnect uses.
    struct Stale {
        Json base_revision;
        Json base_version;
        const char* message;
    };
    // Null is stale once a draft exists, and "another" was never issued. The third case has the
    // right revision but names a version while nothing is live, which shows that the two bases are
    // checked separately and answered with different sentences.
    for (const Stale& stale : {Stale{nullptr, nullptr, DRAFT_CHANGED}, Stale{"another", nullptr, DRAFT_CHANGED},
                               Stale{revision, "some-version", LIVE_CHANGED}}) {
        const ServiceAnswer answer = save(ann, draft, stale.base_revision, stale.base_version);
        EXPECT_EQ(answer.status, 409);
        EXPECT_EQ(answer.message(), QString::fromUtf8(stale.message));
    }

    // Only the sync bookkeeping differs: the revision stays.
    Json resent = draft;
    // These two members are the client's notes about syncing. If they counted as content, storing
    // the revision in the draft would itself produce a new revision on the next save.
    resent["serverRevision"] = revision;
    resent["serverDraftFingerprint"] = std::string(64, 'f');
    const ServiceAnswer same = save(ann, resent, revision);
    ASSERT_EQ(same.status, 200);
    EXPECT_EQ(same.json()["revision"], revision);

    // Built from the resent draft, so currentStep is the one difference from what was last saved
    // and must alone account for the new revision. The old revision is still a valid base because
    // the resend kept it.
    Json changed = resent;
    changed["currentStep"] = "cover";
    const ServiceAnswer next = save(ann, changed, revision);
    ASSERT_EQ(next.status, 200);
    EXPECT_NE(next.json()["revision"], revision);

    // Reading back shows the service's own ownerUserId and revision placed inside the draft next
    // to the author's members.
    const Json stored = get(ann, QStringLiteral("draft")).json();
    EXPECT_EQ(stored["draft"]["currentStep"], "cover");
    EXPECT_EQ(stored["draft"]["ownerUserId"], ann.account_id.toStdString());
    EXPECT_EQ(stored["draft"]["revision"], next.json()["revision"]);
    EXPECT_TRUE(stored["publication"].is_null());

    // The base is the current revision, so the 400 comes from the draft being an array instead of
    // an object.
    EXPECT_EQ(save(ann, Json::array(), next.json()["revision"]).status, 400);
}

// A cover is stored under the SHA-256 of its decoded bytes and read back by that digest. Its
// limits are 8192 pixels wide, 8,000,000 pixels in all and 4 MiB. The header accepted at the end,
// 8192 by 976, has 7,995,392 pixels; one more row would make 8,003,584.
TEST_F(PublishingService, CoversAreCheckedPngsStoredByDigest) {
    const QByteArray cover = png(30, 40);
    const ServiceAnswer stored = post(ann, QStringLiteral("cover"), Json{{"cover", cover.toBase64().toStdString()}});
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    // Taken over the image bytes, not over the Base64 text that carries them. The size in the
    // answer counts those same bytes.
    const std::string checksum = sha256_hex(cover).toStdString();
    EXPECT_EQ(stored.json()["cover"], (Json{{"checksum", checksum}, {"width", 30}, {"height", 40}, {"size", cover.size()}}));
    const Json loaded = get(ann, QStringLiteral("cover?checksum=") + QString::fromStdString(checksum)).json();
    EXPECT_EQ(loaded["cover"], cover.toBase64().toStdString());
    EXPECT_EQ(get(ann, QStringLiteral("cover?checksum=") + QString(64, QLatin1Char('0'))).status, 404);

    // 33 + 4,194,304 bytes is 33 over 4 MiB, while the claimed 1 by 1 image passes the pixel
    // limits. As Base64 it is 5,592,452 characters, still under the route's 6 MiB body cap, so the
    // answer is 400 and not 413.
    const QByteArray oversized = png_header(1, 1) + QByteArray(4194304, '\0');
    // Most cases break one rule and keep clear of the others. 4000 by 2001 is 8,004,000 pixels
    // with both sides under 8192; the GIF text is 35 bytes, so it is not refused for being shorter
    // than a header; the line break sits in the Base64 of the cover accepted above, so the decoder
    // has to be strict.
    const QList<std::pair<const char*, Json>> refused{
        {"not text", 5},
        {"not a PNG", QByteArray("GIF89a and more bytes than a header").toBase64().toStdString()},
        {"wider than 8192", png_header(8193, 1).toBase64().toStdString()},
        {"more than 8,000,000 pixels", png_header(4000, 2001).toBase64().toStdString()},
        {"larger than 4 MiB", oversized.toBase64().toStdString()},
        {"Base64 with a line break", (cover.toBase64().left(8) + "\n" + cover.toBase64().mid(8)).toStdString()},
    };
    for (const auto& [what, value] : refused) {
        const ServiceAnswer answer = post(ann, QStringLiteral("cover"), Json{{"cover", value}});
        EXPECT_EQ(answer.status, 400) << what;
        EXPECT_FALSE(answer.message().isEmpty()) << what;
    }
    // At the bounds.
    EXPECT_EQ(post(ann, QStringLiteral("cover"), Json{{"cover", png_header(8192, 976).toBase64().toStdString()}}).status, 200);
}

// A bad edition is not a failed request: prepare answers 200 and records the operation as
// validation_failed. Error statuses are kept for the request itself, such as a stale base, a
// malformed id or an operation id already used for another package.
TEST_F(PublishingService, PrepareValidatesTheEditionAndARetryAnswersTheStoredOperation) {
    const Json revision = saved_revision();
    struct Case {
        const char* what;
        QByteArray package;
        const char* state;
    };
    const QString other = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const std::string title = "The Salt Road";
    // Starts from the sound edition and spoils it in different ways. The version is a digest of
    // the manifest's content, so changing the title to "Forged" without computing it anew leaves a
    // version that no longer matches. The sound edition comes last to show that the same path can
    // reach ready.
    const QList<Case> cases{
        {"another book's edition", edition_of(other).archive, "validation_failed"},
        {"no version", edition_of(BOOK, title, [](Json& m) { m.erase("version"); }).archive, "validation_failed"},
        {"an altered manifest", edition_of(BOOK, title, [](Json& m) { m["title"] = "Forged"; }).archive, "validation_failed"},
        {"format version 2", edition_of(BOOK, title, [](Json& m) { m["formatVersion"] = 2; }).archive, "validation_failed"},
        {"deflated entries", edition_of(BOOK, title, {}, zip::Method::deflate).archive, "validation_failed"},
        {"no archive", QByteArray("plain text"), "validation_failed"},
        {"a sound edition", edition_of(BOOK).archive, "ready"},
    };
    for (const Case& entry : cases) {
        // A new id per case, because an id stays bound to the first package prepared under it; a
        // shared one would meet 409 from the second case on.
        const QString operation = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const ServiceAnswer answer = prepare(ann, operation, entry.package, revision);
        ASSERT_EQ(answer.status, 200) << entry.what << answer.body.toStdString();
        const Json record = answer.json();
        EXPECT_EQ(record["state"], entry.state) << entry.what;
        EXPECT_EQ(record["operationId"], operation.toStdString());
        EXPECT_EQ(record["packageSha256"], sha256_hex(entry.package).toStdString());
        // Compares two truth values: the list of findings must be empty for a ready operation and
        // must hold something for a failed one.
        EXPECT_EQ(record["validation"].empty(), std::string(entry.state) == "ready") << entry.what;
        if (!record["validation"].empty()) {
            EXPECT_FALSE(json_text(record["validation"][0], "message").isEmpty());
        }
    }

    const QByteArray package = edition_of(BOOK).archive;
    // The whole answer is kept, so the two comparisons below would fail on any member that a retry
    // made anew. A client that lost the first answer can therefore send the same request again.
    const Json first = prepare(ann, OPERATION, package, revision).json();
    EXPECT_EQ(first["version"], edition_of(BOOK).manifest["version"]);
    EXPECT_EQ(prepare(ann, OPERATION, package, revision).json(), first);
    EXPECT_EQ(get(ann, QStringLiteral("operations/") + OPERATION).json(), first);
    // Same operation id and revision, but another title and so another package. This is a
    // conflict, not a retry.
    const ServiceAnswer other_package = prepare(ann, OPERATION, edition_of(BOOK, "Another Road").archive, revision);
    EXPECT_EQ(other_package.status, 409);

    // Shared by the two refused requests below and then looked up: the 404 at the end shows that a
    // prepare refused for its base stores no operation, which leaves the id free for a corrected
    // attempt.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(prepare(ann, fresh, package, "stale").message(), QString::fromUtf8(DRAFT_CHANGED));
    EXPECT_EQ(prepare(ann, fresh, package, revision, "v1").message(), QString::fromUtf8(LIVE_CHANGED));
    EXPECT_EQ(prepare(ann, QStringLiteral("op-1"), package, revision).status, 400);
    EXPECT_EQ(get(ann, QStringLiteral("operations/") + fresh).status, 404);
}

// Runs one book through two published versions with a cancelled update between them. The steps
// build on each other: later prepares need the currentVersionId that the first activation
// returned, while the draft revision saved at the start stays valid throughout.
TEST_F(PublishingService, ActivationPublishesAReadyOperationOnceAndCancelStopsOnlyUnpublishedOnes) {
    const Json revision = saved_revision();
    const QByteArray package = edition_of(BOOK).archive;
    ASSERT_EQ(prepare(ann, OPERATION, package, revision).json()["state"], "ready");
    const Json operation_id{{"operationId", OPERATION.toStdString()}};

    const ServiceAnswer activated = post(ann, QStringLiteral("activate"), operation_id);
    ASSERT_EQ(activated.status, 200) << activated.body.toStdString();
    const Json published = activated.json();
    EXPECT_EQ(published["state"], "published");
    const Json record = published["publication"];
    // The publication keeps the book's id for good, while currentVersionId names the live version
    // and changes with each activation. The latter is what the next prepare must send as its
    // baseVersion.
    EXPECT_EQ(record["publicationId"], BOOK.toStdString());
    EXPECT_EQ(record["version"], edition_of(BOOK).manifest["version"]);
    EXPECT_EQ(record["status"], "published");
    EXPECT_EQ(record["packageSha256"], sha256_hex(package).toStdString());
    EXPECT_EQ(record["versionNumber"], 1);
    EXPECT_FALSE(json_text(record, "currentVersionId").isEmpty());
    EXPECT_FALSE(json_text(record, "publishedAt").isEmpty());
    // The owner is told, and the notification leads to the book's status.
    const Json notified = service.account(QStringLiteral("/v1/notifications"), ann.id_token).json()["notifications"];
    // ASSERT, since the lines below read element 0.
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0]["type"], "publication_published");
    EXPECT_EQ(notified[0]["action_payload"]["publication_id"], BOOK.toStdString());
    // The path names a notification by a digest of its id, not by the id. SHA-256 gives 32 bytes,
    // which make 43 characters of URL-safe Base64 without padding, so the key has no slash, plus
    // or equals sign to upset the path.
    const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(notified[0]["id"]), QCryptographicHash::Sha256)
                               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const Json resolved = service.account("/v1/notifications/" + QString::fromLatin1(key) + "/resolve", ann.id_token).json();
    EXPECT_EQ(resolved["action_type"], "open_publication_status");
    EXPECT_EQ(resolved["available"], true);
    EXPECT_TRUE(service.account(QStringLiteral("/v1/notifications"), bob.id_token).json()["notifications"].empty());

    // Published stays published; a second activation is refused.
    EXPECT_EQ(post(ann, QStringLiteral("cancel"), operation_id).json()["state"], "published");
    // The cancel above answered with the unchanged state, whereas a repeated activation is an
    // error: no second version may come out of one operation.
    EXPECT_EQ(post(ann, QStringLiteral("activate"), operation_id).status, 409);

    // The draft answers the live version; the library lists the book with the manifest's title.
    const Json loaded = get(ann, QStringLiteral("draft")).json();
    // The same identifier under two names: currentVersion in the draft's answer, currentVersionId
    // in the activation's record.
    EXPECT_EQ(loaded["publication"]["currentVersion"], record["currentVersionId"]);
    const Json library = service.account(QStringLiteral("/author/publications"), ann.id_token).json();
    ASSERT_EQ(library["publications"].size(), 1u);
    EXPECT_EQ(library["publications"][0]["title"], "The Salt Road");

    // A new edition must be based on the live version; a cancelled one can no longer be activated.
    const QByteArray update = edition_of(BOOK, "The Salt Road, Revised").archive;
    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Leaves baseVersion null although a version is now live. The refusal stores nothing, so the
    // next line can use the same operation id with the right base.
    EXPECT_EQ(prepare(ann, second, update, revision).status, 409);
    ASSERT_EQ(prepare(ann, second, update, revision, record["currentVersionId"]).json()["state"], "ready");
    const Json second_id{{"operationId", second.toStdString()}};
    EXPECT_EQ(post(ann, QStringLiteral("cancel"), second_id).json()["state"], "cancelled");
    EXPECT_EQ(post(ann, QStringLiteral("activate"), second_id).status, 409);

    // The same package as the cancelled operation under a new id: cancelling ends that operation,
    // not the edition's chance of being published.
    const QString third = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(prepare(ann, third, update, revision, record["currentVersionId"]).json()["state"], "ready");
    const Json next = post(ann, QStringLiteral("activate"), Json{{"operationId", third.toStdString()}}).json()["publication"];
    // Counts activations: the cancelled operation used up no number, and the baseNumber of 0 sent
    // with the prepare did not hold the count back.
    EXPECT_EQ(next["versionNumber"], 2);
    EXPECT_NE(next["currentVersionId"], record["currentVersionId"]);
    // Still one entry, because an update replaces the live version of the book instead of adding a
    // second book.
    EXPECT_EQ(service.account(QStringLiteral("/author/publications"), ann.id_token).json()["publications"].size(), 1u);
}

// The listing is filled from the manifest on activation and can then be edited by the author. A
// later activation overwrites price and description from the new edition but must not reset reader
// support, which the manifests built here do not set.
TEST_F(PublishingService, ActivationStoresTheListingTheAuthorPublished) {
    // An edition carrying the author's listing values, its version computed over them.
    const auto listed = [](const Json& price_metadata, const std::string& blurb) {
        // Captures copies, so the returned function does not depend on how long the arguments
        // live; edition_of runs it later on the manifest being built.
        return [price_metadata, blurb](Json& manifest) {
            // Version and createdAt are left out of the digest, so both go before it is computed.
            // Everything else has to be set before the version line: a value changed after it
            // would make prepare answer validation_failed, like the altered manifest in the test
            // above.
            manifest.erase("version");
            manifest.erase("createdAt");
            manifest["priceMetadata"] = price_metadata;
            manifest["blurb"] = blurb;
            manifest["genre"] = "Fantasy";
            manifest["ageRange"] = "adult";
            manifest["contentDeclarations"] = {{"ratings", {{"violence", "mild"}, {"death_grief", "mild"}}},
                                               {"additionalNotes", "A duel."}};
            manifest["version"] = reading_edition::sha(reading_edition::canonical(manifest)).toStdString();
            // Put back after the digest, so the time of creation has no influence on the version.
            manifest["createdAt"] = "2026-01-01T00:00:00+00:00";
        };
    };
    const Json revision = saved_revision();
    // The currency is written in lower case on purpose; the listing below must show it as USD.
    const QByteArray first = edition_of(BOOK, "The Salt Road",
                                        listed({{"saleType", "paid"}, {"currency", "usd"}, {"price", "3.99"}}, "A long road."))
                                 .archive;
    ASSERT_EQ(prepare(ann, OPERATION, first, revision).json()["state"], "ready");
    const Json record = post(ann, QStringLiteral("activate"), Json{{"operationId", OPERATION.toStdString()}}).json()["publication"];

    const QString listing_path = "/author/publications/" + BOOK + "/listing";
    const Json loaded = service.account(listing_path, ann.id_token).json();
    // Not a plain copy of the manifest: the currency is upper-cased, subgenre is empty though the
    // edition's change sets none, reader support starts as false, and authorConfirmed is added to
    // the declarations.
    EXPECT_EQ(loaded["listing"], (Json{{"price", "3.99"},
                                       {"currency", "USD"},
                                       {"blurb", "A long road."},
                                       {"genre", "Fantasy"},
                                       {"subgenre", ""},
                                       {"ageRange", "adult"},
                                       {"readerSupportEnabled", false},
                                       {"contentDeclarations",
                                        {{"ratings", {{"violence", "mild"}, {"death_grief", "mild"}}},
                                         {"additionalNotes", "A duel."},
                                         {"authorConfirmed", true}}}}));

    // What Manage Listing saves is kept with the edition's genres; the next edition brings its own
    // price and description and keeps reader support.
    Json page = loaded["listing"];
    // The three members are left out of the request, not sent empty. The saved listing must still
    // say Fantasy, so a missing member means keep the stored value.
    page.erase("genre");
    page.erase("subgenre");
    page.erase("ageRange");
    page["readerSupportEnabled"] = true;
    const ServiceAnswer saved = service.account(listing_path, ann.id_token, Json{{"revision", loaded["revision"]}, {"listing", page}});
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json()["listing"]["genre"], "Fantasy");

    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Free, but with 3.99 still in the price field: the sale type decides, and the listing must
    // show 0.00.
    const QByteArray update =
        edition_of(BOOK, "The Salt Road", listed({{"saleType", "free"}, {"currency", "USD"}, {"price", "3.99"}}, "Shorter.")).archive;
    ASSERT_EQ(prepare(ann, second, update, revision, record["currentVersionId"]).json()["state"], "ready");
    ASSERT_EQ(post(ann, QStringLiteral("activate"), Json{{"operationId", second.toStdString()}}).status, 200);
    const Json relisted = service.account(listing_path, ann.id_token).json();
    EXPECT_EQ(relisted["listing"]["price"], "0.00");
    EXPECT_EQ(relisted["listing"]["blurb"], "Shorter.");
    EXPECT_EQ(relisted["listing"]["readerSupportEnabled"], true);
    // Activation moves the listing's revision on past the author's own save. The values are read
    // as int to be compared as numbers.
    EXPECT_GT(relisted["revision"].get<int>(), saved.json()["revision"].get<int>());
}

// Sends each route one body a single byte over its cap and one exactly at it. The first must be
// refused for its size with 413, the second must get as far as being read, so the cap itself is an
// allowed size.
TEST_F(PublishingService, BodiesAreCappedPerRoute) {
    struct Cap {
        const char* action;
        qsizetype cap;
    };
    for (const Cap& route : {Cap{"draft", 1024 * 1024}, Cap{"cover", 6 * 1024 * 1024}, Cap{"prepare", 17 * 1024 * 1024}}) {
        // The text around the padding is 11 bytes, 9 before it and 2 after. For draft that means
        // 1,048,566 letters and a body of 1,048,577 bytes, one more than 1 MiB.
        const QByteArray body = "{\"pad\": \"" + QByteArray(route.cap + 1 - 11, 'x') + "\"}";
        ASSERT_EQ(body.size(), route.cap + 1);
        // Bodies of many megabytes cross TLS to an unoptimised service: a loaded machine takes its time.
        const ServiceAnswer answer = service.call("POST", path(QString::fromLatin1(route.action)), body,
                                                  {{"Authorization", "Bearer " + ann.id_token.toUtf8()}}, scaled(120000));
        EXPECT_EQ(answer.status, 413) << route.action << " " << answer.error.toStdString();
        // Just within the cap the body is read, and refused for what it holds.
        const ServiceAnswer within = service.call("POST", path(QString::fromLatin1(route.action)), body.left(route.cap - 2) + "\"}",
                                                  {{"Authorization", "Bearer " + ann.id_token.toUtf8()}}, scaled(120000));
        // Cutting to cap - 2 bytes drops the closing quote and brace and one letter; adding the
        // two back gives a valid JSON object of exactly cap bytes. It holds none of the members
        // the route needs, hence 400.
        EXPECT_EQ(within.status, 400) << route.action;
    }
}

TEST_F(PublishingService, KeptHostileBodiesEndInTheirNamedOutcome) {
    // Makes Ann the owner first, so the bodies are judged for what they hold and not for who sends
    // them. The revision is compared again at the end to show that no body altered the draft.
    const Json revision = saved_revision();
    // Exceptions to the rule for package files: a name listed here expects its given status, even
    // where the prefix would lead to 200 with validation_failed.
    const std::map<QString, int> named{
        {QStringLiteral("publishing-cover-spaces.json"), 400},
        {QStringLiteral("publishing-cover-padding.json"), 400},
        {QStringLiteral("publishing-package-spaces.json"), 400},
        {QStringLiteral("publishing-package-padding.json"), 400},
    };
    // For files without the "publishing-" prefix, which are not written for one route and so go to
    // all five.
    const QStringList routes{QStringLiteral("draft"), QStringLiteral("cover"), QStringLiteral("prepare"),
                             QStringLiteral("cancel"), QStringLiteral("activate")};
    for (const auto& [name, body] : hostile_files(QStringLiteral("service"))) {
        const bool package = name.startsWith(QLatin1String("publishing-package-"));
        // The file name picks the route: "publishing-cover-" goes to cover, any other
        // "publishing-" name to prepare. For the remaining files this value is not used.
        const QString action = name.startsWith(QLatin1String("publishing-cover-")) ? QStringLiteral("cover") : QStringLiteral("prepare");
        const QStringList targets = name.startsWith(QLatin1String("publishing-")) ? QStringList{action} : routes;
        for (const QString& target : targets) {
            const ServiceAnswer answer =
                service.call("POST", path(target), body, {{"Authorization", "Bearer " + ann.id_token.toUtf8()}});
            if (package && !named.contains(name)) {
                // Read as an archive and refused for what it holds.
                EXPECT_EQ(answer.status, 200) << name.toStdString();
                EXPECT_EQ(answer.json()["state"], "validation_failed") << name.toStdString();
                // The kept bodies share one operation id. Without clearing the table the next
                // package would meet the stored operation and be answered with 409 instead of
                // being validated.
                edit_store(service, "DELETE FROM publishing_operations");
            } else {
                EXPECT_EQ(answer.status, named.contains(name) ? named.at(name) : 400) << name.toStdString() << " " << target.toStdString();
            }
        }
    }
    EXPECT_EQ(get(ann, QStringLiteral("draft")).json()["draft"]["revision"], revision);
}

// An invitation shows the reader the project id, from which anyone can work out the book's id. The
// test has the reader try to write first, before the author has saved a draft, so the invitation
// itself must already count as the author's claim.
TEST(PublishingOwnership, AReaderCannotTakeTheAuthorsBookFirst) {
    TestService service(TestServiceOptions{true});
    const TestService::Session author = service.sign_up(QStringLiteral("author@example.com"));
    const TestService::Session reader = service.sign_up(QStringLiteral("reader@example.com"));
    const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(service.account(QStringLiteral("/v1/invitations"), author.id_token,
                              Json{{"email", "reader@example.com"}, {"documentId", project.toStdString()}}).status, 200);
    // The reader sees the project id and derives the book's id by the public rule.
    const Json betas = service.account(QStringLiteral("/v1/betas?role=reader"), reader.id_token).json();
    ASSERT_EQ(json_text(betas["betas"][0], "documentId"), project);
    const QString book = reading_edition::publication_id(project);
    const QString base = QStringLiteral("/v1/publishing/") + book;
    // The first three aim at the derived book id, the last two at the project id it comes from.
    // The package is valid Base64 for two letters and no archive, yet 403 is expected, so
    // ownership comes before the package. The draft entry must stay first: squats[0] is reused
    // below for the author's own save.
    const std::pair<QString, Json> squats[] = {
        {base + QStringLiteral("/draft"), Json{{"draft", Json::object()}, {"baseRevision", nullptr}, {"baseVersion", nullptr}}},
        {base + QStringLiteral("/cover"), Json{{"cover", png(2, 2).toBase64().toStdString()}}},
        {base + QStringLiteral("/prepare"), Json{{"operationId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}, {"package", "eHg="}}},
        {QStringLiteral("/v1/invitations"), Json{{"email", "x@example.com"}, {"documentId", project.toStdString()}}},
        {QStringLiteral("/v1/beta-opportunities"), Json{{"documentId", project.toStdString()}, {"state", "available"}}},
    };
    for (const auto& [target, body] : squats) {
        const ServiceAnswer answer = service.account(target, reader.id_token, body);
        EXPECT_EQ(answer.status, 403) << target.toStdString() << " " << answer.body.toStdString();
        EXPECT_EQ(answer.message(), QStringLiteral("This book belongs to another Evrelle account.")) << target.toStdString();
    }
    // The author's own save goes through, and the reader still cannot read it.
    const ServiceAnswer saved = service.account(base + QStringLiteral("/draft"), author.id_token, squats[0].second);
    // The base revision in that body is null, so the claim made by the invitation must not count
    // as an earlier draft to be based on.
    EXPECT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(service.account(base + QStringLiteral("/draft"), reader.id_token).status, 403);

    // A store from before the claims: the invitation alone still gives the book to its author.
    const QString older = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(service.account(QStringLiteral("/v1/invitations"), author.id_token,
                              Json{{"email", "reader@example.com"}, {"documentId", older.toStdString()}}).status, 200);
    // Removes the book's row from the store while the service keeps running, leaving the
    // invitation as the only trace of the author. The temporary bytes behind constData live until
    // the call has returned.
    edit_store(service, ("DELETE FROM publishing_drafts WHERE publication_id = '" + reading_edition::publication_id(older) + "'").toUtf8().constData());
    const QString older_draft = QStringLiteral("/v1/publishing/%1/draft").arg(reading_edition::publication_id(older));
    // The reader has to go first. After a save by the author the book would have an owner through
    // its draft, and the 403 would no longer show that the invitation is enough.
    EXPECT_EQ(service.account(older_draft, reader.id_token, squats[0].second).status, 403);
    EXPECT_EQ(service.account(older_draft, author.id_token, squats[0].second).status, 200);
}

}  // namespace
}  // namespace evrelle::testing
