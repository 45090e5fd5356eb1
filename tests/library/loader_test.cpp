// The library load against a real service: the account summary, the publication rows and their
// records, the merge with local manuscripts, and publication covers with their recovery from the
// published edition.
#include "library/library_loader.h"

#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/preferences.h"
#include "common/digest.h"
#include "common/error.h"
#include "library/library_text.h"
#include "library/works.h"
#include "reader_integration/reader_store.h"
#include "support/account_client/hub_service.h"
#include "support/service/reading_edition_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace evrelle::library {
namespace {

using author_hub::AuthorProjectStatus;

// The project id "p1" is what lets a cloud row carrying projectId "p1" join this record, and the
// manuscript path is the value a merged publication has to take over from it. Each call builds
// fresh records, so one test cannot change those of another.
Projects local_records() {
    Projects records{author_hub::make_project(QStringLiteral("p1"), QStringLiteral("Local Book"))};
    records[0]->manuscript_path = QStringLiteral("/books/local.evr");
    return records;
}

// Blocks until the worker is done, then returns the final library. If the load itself threw, the
// future rethrows here and the test fails. Interim results stay in `dashboard_updates`, so a test
// can still take them after this call.
AuthorLibrary finish(PendingLoad& pending) {
    pending.result.waitForFinished();
    return pending.result.result();
}

// A sound reading edition of `publication` and the version a record expects of it (its own
// unless told otherwise).
struct Edition {
    QByteArray package;
    QString version;
};

// An empty `claimed_version` means the version is read from the edition's own manifest, so package
// and version agree. Any other text gives a sound package whose record expects a different
// version, the case of an edition that changed after the record was made.
Edition edition(const QString& publication, const QByteArray& cover, const QString& claimed_version = {}) {
    const evrelle::testing::SoundEdition made = evrelle::testing::sound_edition(publication, cover);
    return {made.archive, claimed_version.isEmpty() ? json_text(made.manifest, "version") : claimed_version};
}

class LibraryLoaderTest : public evrelle::testing::HubServiceTest {
protected:
    // Serves one library page (and then the real, empty library).
    void serve(const Json& rows) {
        // The null `nextCursor` announces no further page, so the rows given here are the whole
        // listing.
        service_.fault(Json{{"path", "/author/publications"}, {"status", 200},
                            {"body", Json{{"publications", rows}, {"nextCursor", nullptr}}.dump()}});
    }
    // Returns the account id, which `cloud` needs as `authorId` so that a record belongs to the
    // account that is signed in.
    QString ann() {
        const Json account = sign_in(QStringLiteral("ann@example.com"));
        return json_text(account, "accountId");
    }
    // A cloud record of publication `id` of `author` at the edition's version.
    static ProjectPtr cloud(const QString& author, const QString& id, const Edition& published, bool digest = true) {
        Json row{{"publicationId", id.toStdString()}, {"authorId", author.toStdString()},
                 {"currentVersion", published.version.toStdString()}};
        // The digest is taken from the package as it was built, so a test can serve altered bytes
        // later and have them disagree with the record. Without a digest the row gives recovery
        // nothing to check a package against.
        if (digest) row["packageSha256"] = QString::fromLatin1(sha256_hex(published.package)).toStdString();
        return publication_project(row);
    }
    // With a status the route answers that error and `cover` is ignored. With `std::nullopt` it
    // answers 200 and the cover as base64, even when those bytes are an image that cannot be used.
    void serve_cover(const QString& id, std::optional<int> status, const QByteArray& cover = {}) {
        service_.fault(Json{{"path", ("/author/publications/" + id + "/cover").toStdString()},
                            {"status", status.value_or(200)},
                            {"body", status ? Json{{"error", {{"message", "No cover"}}}}.dump()
                                            : Json{{"cover", cover.toBase64().toStdString()}}.dump()}});
    }
    // Answers the reader's publication route, not the author's cover route. A recovery test
    // therefore stages both: the cover route fails first, then this one delivers the edition.
    void serve_package(const QString& id, const QByteArray& package) {
        service_.fault(Json{{"path", ("/v1/publications/" + id).toStdString()}, {"status", 200},
                            {"body", Json{{"package", package.toBase64().toStdString()}}.dump()}});
    }
    // Turns an expected exception into its text so a test can compare the exact message. Nothing
    // thrown gives an empty string, which matches none of the expected messages, so a missing
    // failure also fails the test.
    static QString failure(const std::function<void()>& run) {
        try {
            run();
            return {};
        } catch (const std::exception& error) {
            return error_text(error);
        }
    }
    // Matches by substring of the request target, so "/cover" counts the cover requests of all
    // publications together. Take the count before a test loads a second publication's cover.
    int requests_for(const QString& part) {
        int count = 0;
        for (const Json& request : service_.requests())
            if (json_text(request, "target").contains(part)) ++count;
        return count;
    }
};

TEST_F(LibraryLoaderTest, SignedOutShowsNothingAndAsksForSignIn) {
    // A local record is passed in on purpose: signed out, neither the initial projects nor the
    // final library may show it.
    PendingLoad pending = load_projects_async(local_records());
    EXPECT_TRUE(pending.initial_projects.empty());
    const AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.state, "auth");
    EXPECT_EQ(library.beta_state, "partial");
    EXPECT_EQ(library.message, author_hub::SIGN_IN_MESSAGE);
    EXPECT_TRUE(library.projects.empty());
    EXPECT_EQ(library.account, Json::object());
    // An interim library is posted even when nobody is signed in, with the beta state still
    // "loading", while the final one says "partial". `take` hands an update over once, so the
    // second call finds nothing.
    const std::optional<AuthorLibrary> interim = pending.dashboard_updates->take();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->beta_state, "loading");
    EXPECT_FALSE(pending.dashboard_updates->take());
}

// Built pages are known only from the manuscript: its publication keeps that once merged.
TEST(LibraryMerge, APublicationKeepsItsManuscriptsBuiltPages) {
    // Both records share project id "p1" and remote id "pub-1", so they are one book. The cloud
    // side has neither format field, which means the values checked after the merge can have come
    // from the manuscript alone.
    ProjectPtr remote = author_hub::make_project(QStringLiteral("p1"), QStringLiteral("Cloud"));
    remote->remote_id = QStringLiteral("pub-1");
    remote->status = AuthorProjectStatus::PUBLISHED;
    ProjectPtr local = author_hub::make_project(QStringLiteral("p1"), QStringLiteral("Local"));
    local->remote_id = QStringLiteral("pub-1");
    local->manuscript_path = QStringLiteral("/books/local.pmq");
    local->extra["format_project"] = true;
    local->extra["format_status"] = "formatted";
    const Projects merged = merge_projects({remote}, {local});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(extra_text(*merged[0], "format_status"), "formatted");
    EXPECT_TRUE(extra_true(*merged[0], "format_project"));
}

TEST_F(LibraryLoaderTest, SignedInSummarisesAndListsPublications) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    // The role has to be granted before the load starts, because the summary is expected to report
    // it as `administrative`.
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    author_hub::preferences::save_profile(account, Json{{"name", "Ann Lee"}});
    // The first row shares its project id with the local record, the second repeats the
    // publication id of the first, and the third lacks a title, a project id and an update time.
    // Together they exercise the merge, the dropping of duplicates and the fallbacks for absent
    // fields.
    serve(Json::array({Json{{"publicationId", "pub-1"}, {"projectId", "p1"}, {"title", "Winter Road"}, {"status", "Published"},
                            {"versionNumber", 3}, {"lifecycleState", "in_review"}, {"price", 4.99}, {"currency", "USD"},
                            {"updatedAt", "2026-02-01T00:00:00Z"}},
                       Json{{"publicationId", "pub-1"}, {"title", "Second copy"}},
                       Json{{"publicationId", "pub-2"}, {"status", "unpublished"}, {"versionNumber", 0},
                            {"currentVersion", std::string(64, 'a')}, {"lifecycleState", "draft"}, {"publishedAt", "2026-01-01"}}}));
    const Projects local = local_records();
    PendingLoad pending = load_projects_async(local);
    ASSERT_EQ(pending.initial_projects.size(), 1u);
    EXPECT_NE(pending.initial_projects[0], local[0]);  // copies: the worker never shares a record
    const AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.state, "ready");
    EXPECT_EQ(library.message, "");  // "unpublished" is Pulled, not an unavailable status
    ASSERT_EQ(library.projects.size(), 2u);  // the duplicate row and the local manuscript are not listed again
    const ProjectPtr winter = library.projects[0];
    // Of two rows with the same publication id the first one wins, so the title is not "Second
    // copy".
    EXPECT_EQ(winter->title, "Winter Road");
    EXPECT_EQ(winter->project_id, "p1");
    EXPECT_EQ(winter->status, AuthorProjectStatus::PUBLISHED);
    // The lifecycle state "in_review" follows the version number with its underscore shown as a
    // space.
    EXPECT_EQ(winter->version_text, "Version 3 - in review");
    EXPECT_EQ(winter->price_text, "4.99 USD");
    EXPECT_EQ(winter->manuscript_path, "/books/local.evr");  // lent by the local record
    EXPECT_TRUE(extra_true(*winter, "local_available"));
    const ProjectPtr pulled = library.projects[1];
    EXPECT_EQ(pulled->status, AuthorProjectStatus::PULLED);
    // Fallbacks of a sparse row: a missing title becomes "Untitled Book", and a missing projectId
    // leaves the publication id as the project id.
    EXPECT_EQ(pulled->title, "Untitled Book");
    EXPECT_EQ(pulled->project_id, "pub-2");
    // A version number of 0 does not count as a version, so the text falls back to
    // `currentVersion`, cut from 64 characters to the first 12. The "draft" lifecycle state adds
    // no suffix here, unlike "in_review" above.
    EXPECT_EQ(pulled->version_text, "Version aaaaaaaaaaaa");
    // This row has no `updatedAt`, so its `publishedAt` is shown.
    EXPECT_EQ(pulled->updated_text, "2026-01-01");
    const Json& summary = library.account;
    EXPECT_EQ(json_text(summary, "authorName"), "Ann Lee");
    EXPECT_EQ(summary["cloudReady"], true);
    EXPECT_EQ(summary["administrative"], true);
    // The default of true makes an absent key fail as well: the load must have written
    // `profilePending` as false, showing that the profile saved above is no longer waiting.
    EXPECT_FALSE(to_sorted(author_hub::preferences::load(account)).value("profilePending", true));
}

TEST_F(LibraryLoaderTest, LimitedDetailsAreTold) {
    ann();
    // Three separate causes lead to the same message: a status the library does not know, a status
    // that is present but null, and metadata declared incomplete. Each row is served alone so that
    // one cause cannot hide another.
    const Json cases[] = {Json{{"publicationId", "a"}, {"status", "withdrawn"}}, Json{{"publicationId", "b"}, {"status", nullptr}},
                          Json{{"publicationId", "c"}, {"metadataComplete", false}}};
    for (const Json& row : cases) {
        serve(Json::array({row}));
        const AuthorLibrary library = load_projects({});
        EXPECT_EQ(library.message, LIMITED_DETAILS_MESSAGE) << row.dump();
    }
    // An absent status is not the same as a null one. Absent means Published and gives no message,
    // while null counts as a limited detail.
    serve(Json::array({Json{{"publicationId", "d"}}}));  // no status: Published
    const AuthorLibrary plain = load_projects({});
    EXPECT_EQ(plain.message, "");
    EXPECT_EQ(plain.projects[0]->status, AuthorProjectStatus::PUBLISHED);
}

TEST_F(LibraryLoaderTest, CloudFailuresKeepTheLocalRecords) {
    sign_in(QStringLiteral("ann@example.com"));
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    sign_in(QStringLiteral("ann@example.com"), false);  // the cached profile now knows the role
    service_.fault(Json{{"path", "/author/publications"}, {"status", 503}, {"body", ""}});
    const AuthorLibrary library = load_projects(local_records());
    EXPECT_EQ(library.state, "error");
    EXPECT_EQ(library.message, author_hub::CLOUD_UNAVAILABLE_MESSAGE);
    EXPECT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.account["offline"], true);
    // The cached profile holds the role, yet the offline summary must not carry it: administrative
    // rights are shown from a live answer and not from the cache.
    EXPECT_FALSE(library.account.contains("administrative"));

    // A 200 answer can still be a failure. `publications` is an object here where a list is
    // expected, and the load must report an error instead of an empty library.
    service_.fault(Json{{"path", "/author/publications"}, {"status", 200}, {"body", R"({"publications": {}})"}});
    EXPECT_EQ(load_projects(local_records()).state, "error");
}

TEST_F(LibraryLoaderTest, CoversAreSharedAndFetchedAgainOnlyAfterFailure) {
    const QString author = ann();
    const QByteArray png = evrelle::testing::solid_png(3, 4);
    const Edition published = edition(QStringLiteral("pub-1"), png);
    const ProjectPtr record = cloud(author, QStringLiteral("pub-1"), published);

    // The delay of 0.3 seconds keeps the first request under way while the second `load_cover` is
    // called, so the two calls overlap. Without it the first could finish early and the test would
    // check only the stored result.
    service_.fault(Json{{"path", "/author/publications/pub-1/cover"}, {"delaySeconds", 0.3}});  // the real route: no cover
    serve_package(QStringLiteral("pub-1"), published.package);
    // Both calls ask for the same record. The second has to join the request already running,
    // which the count of one "/cover" request confirms after the first has finished.
    QFuture<QByteArray> first = load_cover(*record);
    QFuture<QByteArray> second = load_cover(*record);
    first.waitForFinished();
    EXPECT_EQ(first.result(), png);  // recovered from the edition
    EXPECT_EQ(requests_for(QStringLiteral("/cover")), 1);
    EXPECT_EQ(second.result(), png);
    EXPECT_EQ(load_cover(*record).result(), png);  // never again after a success
    EXPECT_EQ(requests_for(QStringLiteral("/cover")), 1);

    // This record has no package digest. The real cover route has no cover for it, so the load
    // turns to recovery, which refuses to go on without a digest and asks for a refresh.
    const ProjectPtr other = cloud(author, QStringLiteral("pub-2"), edition(QStringLiteral("pub-2"), png), false);
    const QString refresh = QStringLiteral("Refresh the publication before recovering its cover.");
    // A failed load stores its exception in the future, and `waitForFinished` rethrows it here for
    // `failure` to catch.
    EXPECT_EQ(failure([&] { load_cover(*other).waitForFinished(); }), refresh);
    // Now the cover route itself delivers. The next call succeeds only if the earlier failure was
    // not kept as the shared result.
    serve_cover(QStringLiteral("pub-2"), std::nullopt, png);
    EXPECT_EQ(load_cover(*other).result(), png);  // fetched again after the failure
}

TEST_F(LibraryLoaderTest, RecoveryChecksTheEdition) {
    const QString author = ann();
    // These cases call `_fetch_cover` directly with a client of their own, so each failure is
    // thrown on this thread and no shared result of `load_cover` is involved.
    accounts::EvrelleAccountClient client = accounts::account_client();
    const QByteArray png = evrelle::testing::solid_png(2, 2);
    const QByteArray wide = evrelle::testing::solid_png(4097, 1);
    const QString id = QStringLiteral("pub/1 ?");  // percent-encoded whole
    const Edition sound = edition(id, png);

    serve_cover(id, 404);
    QByteArray tampered = sound.package;
    // Flips the lowest bit of the middle byte. The size stays the same and the record still holds
    // the digest of the untouched package, so the checksum is what catches the change.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
    serve_package(id, tampered);
    EXPECT_EQ(failure([&] { _fetch_cover(client, *cloud(author, id, sound)); }), "Publication checksum mismatch.");

    serve_cover(id, 404);
    // The digest belongs to this very package, so the checksum passes and the version comparison
    // is reached: the record expects "another-version" while the manifest names its own.
    const Edition moved = edition(id, png, QStringLiteral("another-version"));
    serve_package(id, moved.package);
    EXPECT_EQ(failure([&] { _fetch_cover(client, *cloud(author, id, moved)); }),
              "The published edition changed. Refresh before loading its cover.");

    // Too wide to decode, from the route and from the edition alike.
    const Edition huge = edition(id, wide);
    // The cover route answers with success but with an image 4097 pixels wide, so the loader goes
    // on to the edition. That edition matches its record in digest and version, which leaves
    // decoding as the one step that can fail.
    serve_cover(id, std::nullopt, wide);
    serve_package(id, huge.package);
    EXPECT_EQ(failure([&] { _fetch_cover(client, *cloud(author, id, huge)); }), "The stored publication cover could not be decoded.");

    serve_cover(id, 404);
    // A number stands where the base64 text of the package belongs. It is reported as a package of
    // invalid size, before any checksum is compared.
    service_.fault(Json{{"path", ("/v1/publications/" + id).toStdString()}, {"status", 200}, {"body", R"({"package": 5})"}});
    EXPECT_EQ(failure([&] { _fetch_cover(client, *cloud(author, id, sound)); }), "Invalid publication package size.");

    // The id passed as the expected account differs from the one signed in. The fetch must stop
    // with "Account changed" instead of loading a cover for the wrong account.
    EXPECT_EQ(failure([&] { fetch_cover_for({}, QStringLiteral("someone-else"), *cloud(author, id, sound)); }), "Account changed");
}

TEST_F(LibraryLoaderTest, BetaSourcesJoinTheLoadAndTheirFailuresAreNoted) {
    const QString author = ann();
    QTemporaryDir folder;
    // The catalog names the account's own beta manuscript and another account's.
    author_hub::catalog::register_project_as(author, folder.path(), QStringLiteral("mine"), QStringLiteral("Mine"), QString(),
                                             QString::fromLatin1(author_hub::catalog::BETA_MANUSCRIPTS), true);
    author_hub::catalog::register_project_as(QStringLiteral("someone-else"), folder.path(), QStringLiteral("theirs"),
                                             QStringLiteral("Theirs"), QString(),
                                             QString::fromLatin1(author_hub::catalog::BETA_MANUSCRIPTS), true);
    // The id doubles as the title. Setting the kind to BETA marks the record as a beta read and
    // not as a publication of the same id.
    const auto journal_beta = [](const QString& id) {
        ProjectPtr entry = author_hub::make_project(id, id);
        entry->kind = author_hub::AuthorProjectKind::BETA;
        return entry;
    };
    // Holds the record pointers that the merge received, so the test can later compare them with
    // those of the interim result. The hooks capture this and other locals by reference, so
    // `finish` must return before they go out of scope.
    std::vector<ProjectPtr> seen_by_merge;
    BetaSources sources;
    sources.location = folder.path();
    // The journal lists both beta reads without regard to the account. The catalog in
    // `sources.location` decides which belong to it, so "mine" stays and "theirs" is dropped.
    sources.journal = [&] { return Projects{journal_beta(QStringLiteral("mine")), journal_beta(QStringLiteral("theirs"))}; };
    sources.cloud = [](accounts::EvrelleAccountClient& client) {
        EXPECT_TRUE(client.signed_in());  // the load's own client
        ProjectPtr summary = author_hub::make_project(QStringLiteral("mine"), QStringLiteral("Cloud"));
        summary->kind = author_hub::AuthorProjectKind::BETA;
        summary->extra["cloud_beta"] = true;
        return Projects{summary};
    };
    // Stands in for the real merge and leaves a visible mark: with one cloud summary,
    // `invited_count` becomes 1 on each record. Its absence from the interim copy then proves that
    // the two do not share records.
    sources.merge = [&](Projects& records, const Projects& cloud) {
        seen_by_merge = records;
        for (const ProjectPtr& record : records) record->extra["invited_count"] = int(cloud.size());
    };
    PendingLoad pending = load_projects_async({}, sources);
    AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.beta_state, "ready");
    EXPECT_EQ(library.message, "");
    ASSERT_EQ(library.projects.size(), 1u);  // the other account's beta read stays out
    EXPECT_EQ(library.projects[0]->project_id, "mine");
    EXPECT_EQ(library.projects[0]->extra["invited_count"], 1);
    // The interim result was a copy: the merge changed only what the worker held.
    const std::optional<AuthorLibrary> interim = pending.dashboard_updates->take();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->beta_state, "loading");
    ASSERT_EQ(interim->projects.size(), 1u);
    // Compares pointers, not contents: the interim record must be another object than the one the
    // merge changed.
    EXPECT_NE(interim->projects[0], seen_by_merge[0]);
    EXPECT_FALSE(interim->projects[0]->extra.contains("invited_count"));

    // Both sources failing: the publications stay, both notes follow the message.
    sources.journal = []() -> Projects { throw Error("database disk image is malformed"); };
    sources.cloud = [](accounts::EvrelleAccountClient&) -> Projects { throw Error("Invalid beta cursor"); };
    // The unknown status "withdrawn" gives the library a message of its own, so the order can be
    // checked: first that message, then the local note, then the cloud note.
    serve(Json::array({Json{{"publicationId", "a"}, {"status", "withdrawn"}}}));
    PendingLoad failing = load_projects_async({}, sources);
    library = finish(failing);
    EXPECT_EQ(library.state, "ready");
    EXPECT_EQ(library.beta_state, "partial");
    EXPECT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.message, QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(LIMITED_DETAILS_MESSAGE),
                                                           QString::fromUtf8(LOCAL_BETA_NOTE), QString::fromUtf8(CLOUD_BETA_NOTE)));
    // The interim library carries the message about the publications without either beta note, as
    // its beta state is still open at that point.
    EXPECT_EQ(failing.dashboard_updates->take()->message, LIMITED_DETAILS_MESSAGE);
}

TEST_F(LibraryLoaderTest, TheJournalsBetaReadsAndTheCloudInvitationsJoinTheLibrary) {
    const QString author = ann();
    QTemporaryDir folder;
    const QString journal = QDir(folder.path()).filePath(QStringLiteral("reader"));
    const QString document = QStringLiteral("d0c00000-0000-4000-8000-00000000000a");
    {
        // The inner scope closes the store before the load opens the same journal, so the load
        // reads what was saved and not a store still in use.
        const reader::ReaderStore store(journal);
        store.save_beta_setup(document, QStringLiteral("Winter Road"), OrderedJson{{"title", "Winter Road"}}, QByteArray("cover"));
    }
    // The journal entry alone is not enough. The catalog must name the same document id for this
    // account, or the beta read would be left out as another account's.
    author_hub::catalog::register_project_as(author, folder.path(), document, QStringLiteral("Winter Road"), QString(),
                                             QString::fromLatin1(author_hub::catalog::BETA_MANUSCRIPTS), true);
    PendingLoad pending = load_projects_async({}, beta_sources(journal));
    const AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.beta_state, "ready");  // the account's invitations were listed too
    ASSERT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.projects[0]->kind, author_hub::AuthorProjectKind::BETA);
    EXPECT_EQ(library.projects[0]->title, "Winter Road");

    // A journal that cannot be read leaves the publications and says so.
    const QString blocked = QDir(folder.path()).filePath(QStringLiteral("blocked"));
    // A plain file takes the place of the parent folder, so the journal path below it can be
    // neither opened nor created.
    evrelle::testing::write_bytes(blocked, "a file where the journal's folder should be");
    PendingLoad unreadable = load_projects_async({}, beta_sources(QDir(blocked).filePath(QStringLiteral("reader"))));
    const AuthorLibrary partial = finish(unreadable);
    EXPECT_EQ(partial.state, "ready");
    EXPECT_EQ(partial.beta_state, "partial");
    // The account has no publications and thus no message about them, so the local note stands
    // alone, without the cloud note: the invitations were still listed.
    EXPECT_EQ(partial.message, LOCAL_BETA_NOTE);
}

class UnverifiedLibraryLoaderTest : public evrelle::testing::HubServiceTest {
protected:
    // Passing false makes the service's accounts start unverified, so signing in succeeds while
    // the cloud library stays closed to them.
    UnverifiedLibraryLoaderTest() : HubServiceTest(false) {}
};

TEST_F(UnverifiedLibraryLoaderTest, UnverifiedShowsLocalRecordsAndAsksForVerification) {
    sign_in(QStringLiteral("new@example.com"));
    BetaSources sources;
    sources.cloud = [](accounts::EvrelleAccountClient&) -> Projects {
        // Reaching this hook is itself the failure, and the empty list returned afterwards merely
        // lets the load finish.
        ADD_FAILURE() << "no cloud betas are asked for an unverified account";
        return {};
    };
    sources.merge = [](Projects&, const Projects&) {};
    PendingLoad pending = load_projects_async(local_records(), sources);
    const AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.beta_state, "partial");
    EXPECT_EQ(library.state, "auth");
    EXPECT_EQ(library.message, author_hub::VERIFY_MESSAGE);
    // Unlike the signed-out case, which has the same "auth" state, the local record stays listed:
    // the account is known and only its verification is missing.
    EXPECT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.account["emailVerified"], false);
    // The loader must decide from the account alone, without asking for publications first.
    EXPECT_FALSE(saw_request(QStringLiteral("/author/publications")));
}

}  // namespace
}  // namespace evrelle::library
