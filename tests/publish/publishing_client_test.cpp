// Publish's requests against a real evrelle-service: what each sends (read back from the service's
// request log), what it checks in the answers, and what it refuses before sending anything.
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "support/account_client/service_client.h"
#include "support/service/reading_edition_fixture.h"
#include "support/test_support.h"
#include "common/digest.h"
#include "common/json_value_error.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "publish/client/publishing_client.h"

#include <QUuid>

using namespace evrelle;
using namespace evrelle::accounts;
using namespace evrelle::publish;
using namespace evrelle::testing;

namespace {

// These tests drive the account and publishing client against a running service and judge each
// call by its result, its error, and the requests the service logged. The fixture signs up a
// verified author before each test and keeps that author's id as the expected owner. A typical
// test saves a draft for a revision, empties the request log, acts, then reads the log back
// through sent(). Where the real service would not give the wanted reply, answer_with() plants one
// first. Reading the log empties it, so setup traffic must be drained before the call under test.
const QString BOOK = QStringLiteral("8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f");
// Compared as the whole text. In the cases below it comes with an operation state, such as
// "processing" or "cancelled".
const QString NOT_COMPLETED =
    QStringLiteral("Publishing has not completed. Your current live edition is unchanged. Resume or retry this operation.");
// Comes with no operation state: the answer claimed publication, but the client's own check of the
// record failed.
const QString NOT_CONFIRMED =
    QStringLiteral("The server did not confirm activation. Keep this operation and check its status before retrying.");

// Changing the size or the colour changes the bytes and so the checksum, which is how tests get a
// different but still readable cover.
QByteArray png(int width, int height, unsigned rgb = 0x008080) { return solid_png(width, height, rgb); }

// Built once per process on first use and shared between tests. The archive that is uploaded and
// the manifest handed to publish() must come from this same object, or they would describe
// different editions.
const evrelle::testing::SoundEdition& book_edition() {
    static const evrelle::testing::SoundEdition edition = evrelle::testing::sound_edition(BOOK, png(3, 4));
    return edition;
}

// One request the service saw, its body parsed.
struct Sent {
    std::string method;
    std::string target;
    // Null when the request had no body, and the string "(not JSON)" when the body did not parse,
    // so a malformed request fails a comparison instead of stopping the test.
    Json body;
};

class PublishingClientTest : public ServiceClientTest {
protected:
    void SetUp() override {
        // The base set-up runs first because the sign-up and verification that follow rely on the
        // fixture it prepares.
        ServiceClientTest::SetUp();
        account_id_ = sign_up_author();
        verify_author_email();
    }

    // The publishing and account requests since the last look; token exchanges left out.
    std::vector<Sent> sent() {
        // A second call returns just what was sent after the first one, so each call starts a new
        // count.
        std::vector<Sent> result;
        for (const Json& request : take_requests()) {
            const std::string target = request["target"].get<std::string>();
            // Token exchanges depend on when a session needs a fresh token, not on the publishing
            // call. Counting them would upset the exact request counts that tests assert.
            if (target.starts_with("/v1/token")) continue;
            const std::string body = request["body"].get<std::string>();
            result.push_back({request["method"].get<std::string>(), target,
                              body.empty() ? Json(nullptr) : parse_json(body).value_or(Json("(not JSON)"))});
        }
        return result;
    }

    // BOOK holds just hex digits and hyphens, so it needs no percent-encoding here; the "draft"
    // action gives /v1/publishing/8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f/draft.
    std::string book_path(const char* action) const { return "/v1/publishing/" + BOOK.toStdString() + "/" + action; }

    // A fault answering `body` for requests below the book's `action` (a prefix when it ends in "*").
    void answer_with(const char* action, const Json& body, int times = 1) {
        // Status 200 makes the planted body look like a success, so the client's checks of the
        // content have to catch what is wrong with it. The body travels as dumped text inside the
        // fault description.
        service_.fault(Json{{"path", book_path(action)},
                            {"status", 200},
                            {"body", body.dump()},
                            {"headers", {{"Content-Type", "application/json"}}},
                            {"times", times}});
    }

    // Publishing needs the revision of a saved draft. The null base fits a book with no stored
    // draft yet, so call this before any other save in the test. Its requests stay in the log
    // until drained.
    Json saved_revision() {
        EvrelleAccountClient session = client();
        return save_draft(session, BOOK, Json{{"workDetails", {{"title", "The Salt Road"}}}}, nullptr, nullptr)["revision"];
    }

    // Runs the publish sequence; its stages are collected.
    Json publish_with(const QByteArray& package, const QString& operation, const Json& revision, bool cancel = false,
                      const QString& account = {}) {
        // A fresh session per call, so a repeated publish depends on what the vault and the
        // service hold and not on the earlier client object.
        EvrelleAccountClient session = client();
        // An empty account stands for the signed-up author; another id provokes the account check.
        // The cancel callback gives the same answer each time it is asked. Stage texts pile up in
        // stages_ over several calls, so compare them before publishing again.
        return evrelle::publish::publish(session, account.isEmpty() ? account_id_ : account, package, book_edition().manifest, Json::object(),
                       operation, revision, nullptr, 0, [this](const QString& text) { stages_.append(text); },
                       [cancel] { return cancel; });
    }

    QString account_id_;
    QStringList stages_;
};

TEST(DraftFingerprint, HashesTheContentKeysAsSortedAsciiJson) {
    // Mixes content keys with step, revision and path keys that must not count. The values cover
    // the spots where JSON writers differ: non-ASCII text, an escaped quote in a key, a newline, a
    // whole-number float and a small exponent.
    const Json draft = Json::parse(R"({"currentStep": "cover", "serverRevision": "r1", "manuscriptPath": "/home/ann/b.pmq",
        "projectId": "p-1", "cover": {"alt": "é"}, "workDetails": {"title": "Salt 😀", "ratio": 2.0, "tiny": 1e-05, "count": 3},
        "rights": {"a\"b": "line\nbreak"}})");
    const char* reference =
        R"({"cover":{"alt":"\u00e9"},"projectId":"p-1","rights":{"a\"b":"line\nbreak"},)"
        R"("workDetails":{"count":3,"ratio":2.0,"tiny":1e-05,"title":"Salt \ud83d\ude00"}})";
    EXPECT_EQ(draft_fingerprint(draft), QString::fromLatin1(sha256_hex(reference)));

    // One changed and two added keys outside the content leave the hash alone; adding pricing, a
    // content key the draft lacked, must change it.
    Json moved = draft;
    moved["currentStep"] = "pricing";
    moved["serverDraftFingerprint"] = "x";
    moved["publishingOperation"] = Json{{"id", "o"}};
    EXPECT_EQ(draft_fingerprint(moved), draft_fingerprint(draft));
    moved["pricing"] = Json{{"price", "1.00"}};
    EXPECT_NE(draft_fingerprint(moved), draft_fingerprint(draft));
    // Absent content keys are left out, not written as null, so an empty draft hashes as "{}".
    EXPECT_EQ(draft_fingerprint(Json::object()), QString::fromLatin1(sha256_hex("{}")));
    // JSON has no form for NaN, so it is refused rather than hashed as something else.
    EXPECT_THROW(draft_fingerprint(Json{{"pricing", std::nan("")}}), JsonValueError);
}

TEST_F(PublishingClientTest, TheAddressKeepsTheIdInOneSegment) {
    const EvrelleAccountClient session = client();
    // A raw slash would add a path segment and a raw question mark would start a query, so "a/b?c
    // d" has to become a%2Fb%3Fc%20d.
    EXPECT_EQ(publication_url(session, QStringLiteral("a/b?c d"), QStringLiteral("draft")),
              session.endpoint + QStringLiteral("/v1/publishing/a%2Fb%3Fc%20d/draft"));
}

TEST_F(PublishingClientTest, ASaveSendsTheDraftWithoutDeviceKeysAndTheCoverOnlyWhenItChanged) {
    // Two entries that must stay on the device, locations and notes, beside the ten set in the
    // loop that are sent. The size check of 10 below depends on that split.
    Json check{{"locations", Json::array({Json{{"offset", 4}}})}, {"notes", "kept here"}};
    for (const char* key : {"ran", "method", "findings", "lexiconVersion", "youthReviewRequired", "interpretationVersion",
                            "manuscriptFingerprint", "reviewPriorityVersion", "hardBlockPendingReview", "verificationRuleVersion"}) {
        check[key] = key;
    }
    const Json draft{{"currentStep", "cover"},
                     {"manuscriptPath", "/home/ann/Books/salt.pmq"},
                     {"publishingOperation", {{"id", "o"}, {"version", "v"}, {"revision", "r"}}},
                     {"serverRevision", nullptr},
                     {"contentDeclaration", {{"authorConfirmed", true}, {"contentCheck", check}}},
                     {"cover", {{"rightsConfirmed", true}}}};
    const QByteArray cover = png(30, 40);

    EvrelleAccountClient session = client();
    const Json first = save_draft(session, BOOK, draft, nullptr, nullptr, cover, account_id_);
    // Two requests in all, so the account id passed to the save was checked without a request of
    // its own.
    std::vector<Sent> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    // The cover goes up before the draft, whose cover record already names the checksum of the
    // uploaded bytes.
    EXPECT_EQ(requests[0].target, book_path("cover"));
    EXPECT_EQ(requests[0].body["cover"], cover.toBase64().toStdString());
    EXPECT_EQ(requests[1].target, book_path("draft"));
    // This reference and the one to the posted draft point into requests, which is reassigned
    // further down; do not read them after that.
    const Json& body = requests[1].body;
    EXPECT_EQ(body["baseRevision"], nullptr);
    EXPECT_EQ(body["baseVersion"], nullptr);
    const Json& posted = body["draft"];
    EXPECT_FALSE(posted.contains("manuscriptPath"));
    EXPECT_FALSE(posted.contains("publishingOperation"));
    // The current step is sent although the fingerprint ignores it: the two filters are not the
    // same.
    EXPECT_EQ(posted["currentStep"], "cover");
    EXPECT_EQ(posted["contentDeclaration"]["contentCheck"].size(), 10u);
    EXPECT_FALSE(posted["contentDeclaration"]["contentCheck"].contains("locations"));
    EXPECT_EQ(posted["contentDeclaration"]["authorConfirmed"], true);
    EXPECT_EQ(posted["cover"]["storage"]["checksum"], sha256_hex(cover).toStdString());
    // The caller gets back the cover record that was posted. Storing it is what lets the next save
    // recognise unchanged bytes.
    EXPECT_EQ(first["cover"], posted["cover"]);
    EXPECT_EQ(first["ownerUserId"], account_id_.toStdString());

    // The same bytes with the stored record: only the draft goes; no cover at all: only the draft.
    Json next = draft;
    next["cover"] = first["cover"];
    save_draft(session, BOOK, next, first["revision"], nullptr, cover, account_id_);
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, book_path("draft"));
    Json bare = draft;
    bare.erase("cover");
    save_draft(session, BOOK, bare, first["revision"], nullptr);
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // A draft without a cover is posted with an empty object under that key, not with the key
    // missing.
    EXPECT_EQ(requests[0].body["draft"]["cover"], Json::object());
}

TEST_F(PublishingClientTest, AccountChecksOfASave) {
    EvrelleAccountClient session = client();
    // Another account's token: refused before anything reaches the publishing paths.
    EXPECT_EQ(failure_of([&] { save_draft(session, BOOK, Json::object(), nullptr, nullptr, png(2, 2), QStringLiteral("bob")); }).message,
              u"Your account changed. Reopen Publish before syncing this draft.");
    EXPECT_TRUE(sent().empty());

    // An answer naming another owner.
    answer_with("draft", Json{{"ownerUserId", "bob"}, {"revision", "r"}});
    // No cover is passed, so the draft request is the one that meets the planted answer. The owner
    // is compared after the reply, hence a different sentence from the check before sending.
    EXPECT_EQ(failure_of([&] { save_draft(session, BOOK, Json::object(), nullptr, nullptr, std::nullopt, account_id_); }).message,
              u"Your account changed. The local draft is retained.");

    // A refusal of the service reaches the author as its own sentence.
    save_draft(session, BOOK, Json::object(), nullptr, nullptr);
    const Failure stale = failure_of([&] { save_draft(session, BOOK, Json{{"x", 1}}, nullptr, nullptr); });
    EXPECT_EQ(stale.status, 409);
    EXPECT_TRUE(stale.message.startsWith(u"The account draft changed in another session.")) << stale.message.toStdString();
}

TEST_F(PublishingClientTest, CoversComeBackVerifiedAgainstTheirChecksum) {
    EvrelleAccountClient session = client();
    const QByteArray cover = png(5, 6);
    const Json saved = save_draft(session, BOOK, Json::object(), nullptr, nullptr, cover);
    const QString checksum = json_text(saved["cover"]["storage"], "checksum");
    EXPECT_EQ(load_cover(session, BOOK, checksum), cover);
    const Json loaded = load_draft(session, BOOK);
    EXPECT_EQ(loaded["draft"]["cover"]["storage"]["checksum"], checksum.toStdString());
    EXPECT_TRUE(loaded["publication"].is_null());

    // Same size and a valid picture, only another colour, so nothing but the checksum can tell it
    // from the saved cover.
    answer_with("cover", Json{{"cover", png(5, 6, 0xff0000).toBase64().toStdString()}});
    EXPECT_EQ(failure_of([&] { load_cover(session, BOOK, checksum); }).message, u"The saved draft cover could not be verified.");
    // The space is not part of the base64 alphabet, so strict decoding rejects the text with a
    // ValueError.
    answer_with("cover", Json{{"cover", "AAAA AAAA"}});
    EXPECT_THROW(load_cover(session, BOOK, checksum), ValueError);
}

TEST_F(PublishingClientTest, PublishRunsPrepareAndActivateAndVerifiesTheRecord) {
    const Json revision = saved_revision();
    const QByteArray package = book_edition().archive;
    const QString operation = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Drops the requests of the draft save, so the list below holds just those of the publish.
    take_requests();
    const Json record = publish_with(package, operation, revision);
    EXPECT_EQ(record["packageSha256"], sha256_hex(package).toStdString());
    EXPECT_EQ(stages_, (QStringList{QStringLiteral("Uploading and validating the private Read edition…"),
                                    QStringLiteral("Activating the verified edition…")}));
    std::vector<std::string> targets;
    for (const Sent& request : sent()) targets.push_back(request.method + " " + request.target);
    // The account is confirmed before the package leaves the device. No status look appears
    // between the two posts, because prepare settled the operation at once.
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /v1/account", "POST " + book_path("prepare"), "POST " + book_path("activate")}));

    // A cancel asked for after the service published sends no Cancel, and the retry succeeds.
    EXPECT_EQ(publish_with(package, operation, revision, true), record);
    for (const Sent& request : sent()) EXPECT_NE(request.target, book_path("cancel"));
}

TEST_F(PublishingClientTest, OperationOutcomesTheProgramTellsApart) {
    const Json revision = saved_revision();
    const QByteArray package = book_edition().archive;
    struct Case {
        const char* what;
        // Run inside the loop, just before publishing, because draining the log also removes
        // planted answers.
        std::function<void()> arrange;
        bool cancel;
        QString message;  // empty: published
        // Empty both when the case publishes and when the error carries no operation state.
        std::optional<QString> state;
        std::vector<std::string> actions;  // publishing actions sent after prepare
    };
    const std::vector<Case> cases{
        {"still processing after one look",
         [&] {
             answer_with("prepare", Json{{"state", "processing"}});
             // The wildcard is needed because the operation id is created later, in the loop. One
             // planted look and one expected "operations" action show that the client stops after
             // it.
             answer_with("operations/*", Json{{"state", "processing"}});
         },
         false, NOT_COMPLETED, QStringLiteral("processing"), {"operations"}},
        {"cancelled",
         [] {}, true, NOT_COMPLETED, QStringLiteral("cancelled"), {"cancel"}},
        {"validation messages, one per line",
         [&] {
             // The middle entry is a bare string with no message field and is skipped, so three
             // entries give two lines.
             answer_with("prepare", Json{{"state", "validation_failed"},
                                         {"validation", Json::array({Json{{"message", "No cover."}}, "text", Json{{"message", "No title."}}})}});
         },
         false, QStringLiteral("No cover.\nNo title."), QStringLiteral("validation_failed"), {}},
        {"another package digest",
         [&] {
             // The answer says published, but its packageSha256 is not the digest of the uploaded
             // package, so the client must not report success.
             answer_with("activate", Json{{"state", "published"},
                                          {"publication", {{"publicationId", BOOK.toStdString()}, {"version", std::string(64, 'a')},
                                                           {"status", "published"}, {"currentVersionId", "v"},
                                                           {"publishedAt", "2026-01-01T00:00:00+00:00"},
                                                           {"packageSha256", std::string(64, '0')}}}});
         },
         false, NOT_CONFIRMED, std::nullopt, {"activate"}},
        // Last: it publishes, and later editions would have to be based on it.
        {"a Cancel answered ready still activates",
         [&] { answer_with("cancel", Json{{"state", "ready"}}); }, true, {}, std::nullopt, {"cancel", "activate"}},
    };
    for (const Case& entry : cases) {
        take_requests();  // also clears the faults of the case before
        entry.arrange();
        std::optional<QString> state;
        QString message;
        try {
            // A new id per case keeps the service from treating it as a retry of the one before.
            // The revision can be reused because none of the earlier cases publishes.
            publish_with(package, QUuid::createUuid().toString(QUuid::WithoutBraces), revision, entry.cancel);
        } catch (const AccountError& error) {
            message = error.message();
            state = error.operation_state;
        }
        EXPECT_EQ(message, entry.message) << entry.what;
        EXPECT_EQ(state, entry.state) << entry.what;
        std::vector<std::string> actions;
        for (const Sent& request : sent()) {
            const std::string prefix = "/v1/publishing/" + BOOK.toStdString() + "/";
            if (request.target.starts_with(prefix) && !request.target.ends_with("/prepare")) {
                const std::string action = request.target.substr(prefix.size());
                // Keeps the first path segment: "operations/" plus an id becomes "operations",
                // while "activate" has no slash and stays whole.
                actions.push_back(action.substr(0, action.find('/')));
            }
        }
        EXPECT_EQ(actions, entry.actions) << entry.what;
    }
}

TEST_F(PublishingClientTest, PublishConfirmsTheAccountFirst) {
    const QString operation = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The revision "r" is a dummy. The run has to end at the account answer, before prepare could
    // send it.
    EXPECT_EQ(failure_of([&] { publish_with(book_edition().archive, operation, "r", false, QStringLiteral("bob")); }).message,
              u"Your account changed. Close publishing and sign in again.");
    const std::vector<Sent> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/account");
}

TEST_F(PublishingClientTest, TheFactoryNamesTheVaultByProjectAndSeesEverySignOut) {
    EvrelleAccountClient first = client();
    EXPECT_TRUE(first.signed_in());
    EXPECT_TRUE(cloud_enabled());

    // The same service settings with another project id. The different vault path means a sign-in
    // for one project does not count for the other.
    Json other = service_.accounts_config();
    other["firebaseProjectId"] = "another-project";
    write_settings(other);
    const EvrelleAccountClient elsewhere = client();
    EXPECT_NE(elsewhere.vault.path, first.vault.path);
    EXPECT_FALSE(elsewhere.signed_in());

    // Without a project id no vault can be named, so the factory throws instead of handing out a
    // client.
    other.erase("firebaseProjectId");
    write_settings(other);
    EXPECT_EQ(failure_of([&] { client(); }).message, QString::fromUtf8(UNAVAILABLE_MESSAGE));

    write_settings(service_.accounts_config());
    // Signs out on one temporary client and asks another, so the sign-out has to reach the shared
    // vault and not just the object it was called on.
    client().sign_out();
    EXPECT_FALSE(client().signed_in());
}

}  // namespace
