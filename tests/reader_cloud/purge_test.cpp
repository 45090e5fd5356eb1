/*
 * Checks which records and files a reset removes and which it leaves, whether the service lists
 * the reset or it is started locally. The fixture fills the reader journal and the cloud tables
 * for a document and an account, a test then applies a reset directly, through a sync or through
 * the local entry point, and the rows that remain are counted. An applied reset is remembered by
 * account and request id, so tests that repeat an id expect the second run to do nothing.
 */
#include "reader_cloud/cloud_fixture.h"

#include "common/digest.h"
#include "reader_integration/cloud/cloud_purge.h"

#include <QDir>
#include <mutex>
#include <future>
#include <thread>
#include <QFile>

namespace evrelle::reader::testing {
namespace {

class PurgeTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        reader = store->add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
    }

    // Creates the folders on the way and replaces a file that already exists, so a test can write
    // the same path again after a reset.
    QString file(const QString& relative, const QByteArray& text) {
        const QString path = folder.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        // A fatal assertion needs a function that returns void, so a failed open is reported here
        // without ending the test.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return path;
    }

    // A routed, commented, answered beta read of `document` for `account`.
    void beta_read(const QString& document, const QString& account, const QString& invitation) {
        // The order matters: the comment refers to the snapshot and the action answers the
        // comment. No sync runs, so the cursor a pass would have stored is inserted by hand.
        const QString snapshot = put_snapshot(reader, document, QStringLiteral("Once upon a time."));
        const OrderedJson comment = add_comment(reader, document, snapshot);
        store->queue_comment_action(action_on(comment, "resolve"));
        beta_project(document);
        transport(account).queue_snapshot(snapshot, std::nullopt, invitation);
        transport(account).write([&](SQLite::Database& database) {
            cloud::run(database, "INSERT INTO cursors (owner, invitation, sequence) VALUES (?, ?, '0000000000000001')",
                       account, {invitation});
        });
    }

    int journal_count(const char* table, const QString& document) {
        return store->read([&](SQLite::Database& database) {
            // A table name cannot be bound as a parameter, so it is joined into the statement;
            // pass fixed names from the test. A count yields a row even for an empty table, so the
            // result of the step needs no check.
            SQLite::Statement query(database, (std::string("SELECT count(*) FROM ") + table + " WHERE document = ?").c_str());
            sqlite::bind_text(query, 1, document);
            query.executeStep();
            return query.getColumn(0).getInt();
        });
    }

    // The request id is the same on every call, so two calls describe the same reset. A test that
    // needs a separate one has to change the id.
    Json purge(const char* author = AUTHOR, Json documents = Json::array({"d0c00000-0000-4000-8000-00000000000a"})) {
        return Json{{"authorId", author}, {"requestId", "6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f"}, {"documentIds", documents}};
    }

    QString reader;
};

TEST_F(PurgeTest, ForgetsThePurgedDocumentsOfThisAccountOnly) {
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString::fromLatin1(AUTHOR), invitation_id(1));
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000b"), QString::fromLatin1(AUTHOR), invitation_id(2));
    // The other account shares the first document, so the cloud rows can show whether a reset
    // separates accounts as well as documents.
    transport(QStringLiteral("author-2")).queue_snapshot(put_snapshot(reader, QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QStringLiteral("x")),
                                                         std::nullopt, invitation_id(3));
    // An account's own drafts folder is named after the first 24 characters of the hex digest of
    // its id.
    const QString own_folder = QStringLiteral("publishing-drafts/") + QString::fromLatin1(sha256_hex(AUTHOR).left(24));
    const QString other_folder = QStringLiteral("publishing-drafts/") + QString::fromLatin1(sha256_hex("author-2").left(24));
    const QByteArray draft_a = R"({"projectId": "d0c00000-0000-4000-8000-00000000000a"})";
    // These have to go. The drafts name no owner and match by project, and the covers, which hold
    // no project id, go with the draft of the same name.
    const QString paths[] = {
        file(QStringLiteral("beta-manuscripts/a.json"), R"({"projectId": "d0c00000-0000-4000-8000-00000000000a", "ownerAccountId": "author-1"})"),
        file(QStringLiteral("publishing-drafts/a.json"), draft_a),
        file(QStringLiteral("publishing-drafts/a.cover"), "cover"),
        file(own_folder + QStringLiteral("/a.json"), draft_a),
        file(own_folder + QStringLiteral("/a.cover"), "cover"),
    };
    // These have to stay: a file owned by another account, one for another project, a list where
    // an object is expected, a file cut off before its closing brace, and the same draft in
    // another account's folder.
    const QString kept[] = {
        file(QStringLiteral("beta-manuscripts/other.json"), R"({"projectId": "d0c00000-0000-4000-8000-00000000000a", "ownerAccountId": "author-2"})"),
        file(QStringLiteral("format-projects/b.json"), R"({"projectId": "d0c00000-0000-4000-8000-00000000000b", "ownerAccountId": "author-1"})"),
        file(QStringLiteral("format-projects/list.json"), R"([{"projectId": "d0c00000-0000-4000-8000-00000000000a"}])"),
        file(QStringLiteral("format-projects/broken.json"), R"({"projectId": "d0c00000-0000-4000-8000-00000000000a")"),
        file(other_folder + QStringLiteral("/a.json"), draft_a),
    };

    // Another account's reset changes nothing and raises nothing.
    CloudBetaTransport own = transport();
    apply_purge(own, purge("author-2"));
    for (const QString& path : paths) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();

    apply_purge(own, purge());
    for (const QString& path : paths) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : kept) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // The count for the first document includes the snapshot made for the other account, so the
    // journal is cleared by document, while the cloud rows checked below are cleared by account.
    for (const char* table : {"snapshots", "comments", "comment_actions", "beta_projects"}) {
        EXPECT_EQ(journal_count(table, QStringLiteral("d0c00000-0000-4000-8000-00000000000a")), 0) << table;
        EXPECT_GT(journal_count(table, QStringLiteral("d0c00000-0000-4000-8000-00000000000b")), 0) << table;
    }
    // The reader belongs to no single document and stays.
    EXPECT_EQ(store->readers().size(), 1u);
    EXPECT_EQ(cloud_rows("SELECT invitation FROM snapshots WHERE owner = ?"), std::vector<QString>{invitation_id(2)});
    EXPECT_EQ(cloud_rows("SELECT invitation FROM cursors WHERE owner = ?"), std::vector<QString>{invitation_id(2)});
    EXPECT_EQ(transport(QStringLiteral("author-2")).write([](SQLite::Database& database) {
        return cloud::texts(database, "SELECT invitation FROM snapshots WHERE owner = ?", QStringLiteral("author-2"));
    }), std::vector<QString>{invitation_id(3)});
    // The marker is what lets a later listing of the same request be skipped.
    EXPECT_EQ(store->read([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT value FROM metadata WHERE key = ?");
        sqlite::bind_text(query, 1, reset_key(QString::fromLatin1(AUTHOR), QStringLiteral("6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f")));
        return query.executeStep() ? sqlite::text(query.getColumn(0)) : QString();
    }), QStringLiteral("complete"));

    // Listed again, the applied reset touches nothing, even a file that would match now.
    const QString later = file(QStringLiteral("publishing-drafts/a.json"), draft_a);
    apply_purge(own, purge());
    EXPECT_TRUE(QFile::exists(later));
}

TEST_F(PurgeTest, MalformedPurgesFailBeforeDeletingAnything) {
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString::fromLatin1(AUTHOR), invitation_id(1));
    Json bad_request = purge();
    bad_request["requestId"] = "not-a-uuid";
    // The second inventory starts with a valid id and fails on the number behind it. The count
    // after the loop shows that the valid entry was not acted on first. The third is a bare string
    // instead of a list.
    const std::pair<Json, const char*> cases[] = {
        {bad_request, "Invalid ecosystem reset request."},
        {purge(AUTHOR, Json::array({"d0c00000-0000-4000-8000-00000000000a", 7})), "Invalid ecosystem reset inventory."},
        {purge(AUTHOR, Json("d0c00000-0000-4000-8000-00000000000a")), "Invalid ecosystem reset inventory."},
    };
    CloudBetaTransport own = transport();
    // A structured binding cannot be captured by a default reference capture before C++20, so the
    // lambda names its own reference to the value.
    for (const auto& [value, message] : cases)
        EXPECT_EQ(failure([&, &value = value] { apply_purge(own, value); }).toStdString(), message);
    EXPECT_EQ(journal_count("snapshots", QStringLiteral("d0c00000-0000-4000-8000-00000000000a")), 1);

    // Listed by the service, a malformed purge ends the pass.
    cloud.purges = Json::array({bad_request});
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("Invalid ecosystem reset request."));
}

TEST_F(PurgeTest, TheSyncReadsTheResetListPageByPage) {
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString::fromLatin1(AUTHOR), invitation_id(1));
    // The first page holds a reset without documents, so the snapshot can disappear only if the
    // second page is read as well. It needs its own request id, or the reset behind it would count
    // as already applied.
    Json earlier = purge(AUTHOR, Json::array());
    earlier["requestId"] = "0a1b2c3d-0000-4000-8000-000000000001";
    // Captured by reference: null ends the list on the second page, and the later change to "c1"
    // makes that page point at itself.
    Json repeated_cursor = nullptr;
    cloud.routes[QStringLiteral("/v1/reader/purges")] = [&](const QString& path, const std::optional<Json>&) {
        if (!path.contains(QStringLiteral("cursor="))) return Json{{"purges", Json::array({earlier})}, {"nextCursor", "c1"}};
        return Json{{"purges", Json::array({purge()})}, {"nextCursor", repeated_cursor}};
    };
    transport().sync();
    EXPECT_EQ(cloud.log.filter(QStringLiteral("/v1/reader/purges")),
              (QStringList{QStringLiteral("GET /v1/reader/purges"), QStringLiteral("GET /v1/reader/purges?cursor=c1")}));
    EXPECT_EQ(journal_count("snapshots", QStringLiteral("d0c00000-0000-4000-8000-00000000000a")), 0);

    // A service that hands out the same cursor again ends the pass instead of looping.
    repeated_cursor = "c1";
    // Both resets were applied by the first sync, so this failure comes from the cursor alone.
    EXPECT_EQ(failure([&] { transport().sync(); }), QStringLiteral("Invalid ecosystem reset response."));
}

TEST_F(PurgeTest, TheLocalResetForgetsTheAccountsReaderWorkflows) {
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString::fromLatin1(AUTHOR), invitation_id(1));
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000c"), QStringLiteral("author-2"), invitation_id(2));
    // A pending enrollment and the attempt journal are not workflow records: they stay.
    transport().write([&](SQLite::Database& database) {
        cloud::run(database, "INSERT INTO enrollments (owner, snapshot, payload) VALUES (?, 'pending', '{}')",
                   QString::fromLatin1(AUTHOR), {});
        cloud::run(database, "INSERT INTO attempts (owner, operation, state, failures, retry_at) VALUES (?, 'op', 'failed', 1, 0)",
                   QString::fromLatin1(AUTHOR), {});
    });
    // No documents are named in this call, so they have to be found through the account's own
    // records. The other account's document is therefore out of reach.
    reset_reader_workflows(folder.path(), QString::fromLatin1(AUTHOR), QStringLiteral("6f1c2a9e-3b7d-4c55-9a0e-1f2b3c4d5e6f"));
    EXPECT_EQ(journal_count("snapshots", QStringLiteral("d0c00000-0000-4000-8000-00000000000a")), 0);
    EXPECT_EQ(journal_count("snapshots", QStringLiteral("d0c00000-0000-4000-8000-00000000000c")), 1);
    EXPECT_TRUE(cloud_rows("SELECT id FROM snapshots WHERE owner = ?").empty());
    EXPECT_EQ(cloud_rows("SELECT snapshot FROM enrollments WHERE owner = ?"), std::vector<QString>{QStringLiteral("pending")});
    EXPECT_EQ(cloud_rows("SELECT operation FROM attempts WHERE owner = ?"), std::vector<QString>{QStringLiteral("op")});
    // The listed reset of the same request is then skipped.
    beta_read(QStringLiteral("d0c00000-0000-4000-8000-00000000000a"), QString::fromLatin1(AUTHOR), invitation_id(1));
    CloudBetaTransport own = transport();
    // This purge carries the request id used for the local reset above, so the beta read created
    // in between survives.
    apply_purge(own, purge());
    EXPECT_EQ(journal_count("snapshots", QStringLiteral("d0c00000-0000-4000-8000-00000000000a")), 1);
}

TEST_F(PurgeTest, TheResetLeavesNothingThatANewBetaWouldResurface) {
    const QString listed = QStringLiteral("d0c00000-0000-4000-8000-00000000000d");  // known only to the service's list
    const QString kept = QStringLiteral("d0c00000-0000-4000-8000-00000000000e");
    // The two documents get the same records, so whatever differs afterwards is due to one being
    // named in the reset.
    for (const QString& document : {listed, kept}) {
        beta_project(document);
        store->set_beta_invitation_removed(document, reader);
    }
    store->write([&](SQLite::Database& database) {
        // The rows are written directly, so the table is created first in case the store does not
        // have it yet.
        database.exec("CREATE TABLE IF NOT EXISTS beta_final_reviews (document TEXT, reader TEXT, payload TEXT)");
        for (const QString& document : {listed, kept}) {
            SQLite::Statement add(database, "INSERT INTO beta_final_reviews (document, reader, payload) VALUES (?, 'r', '{}')");
            sqlite::bind_text(add, 1, document);
            add.exec();
        }
        // The removed projects share one metadata value, a JSON list. The reset has to rewrite
        // that list without its own document, since deleting the value would forget the other one
        // too.
        SQLite::Statement removed(database, "INSERT OR REPLACE INTO metadata (key, value) VALUES ('deleted_beta_projects', ?)");
        sqlite::bind_text(removed, 1, QStringLiteral(R"(["%1", "%2"])").arg(listed, kept));
        removed.exec();
    });
    // A cloud sync holds the journals on its worker: nothing is done, and the caller tries again.
    std::promise<void> held;
    std::promise<void> done;
    std::thread sync([&] {
        // The lock has to be held by another thread, because a recursive mutex would simply let
        // the same thread in again.
        const std::lock_guard<std::recursive_mutex> lock(sync_lock());
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    // The call returns instead of waiting for the lock; if it blocked, the release below would not
    // be reached. A non-fatal check is used so that a failure still gets to the join, as
    // destroying a joinable thread ends the program.
    EXPECT_FALSE(reset_reader_workflows(folder.path(), QString::fromLatin1(AUTHOR), {}, {listed}));
    done.set_value();
    sync.join();
    // The row is still there, so the refused call did not stop halfway.
    EXPECT_EQ(journal_count("beta_final_reviews", listed), 1);

    EXPECT_TRUE(reset_reader_workflows(folder.path(), QString::fromLatin1(AUTHOR), {}, {listed}));
    for (const char* table : {"beta_final_reviews", "beta_invitation_removals", "beta_projects"}) {
        EXPECT_EQ(journal_count(table, listed), 0) << table;
        EXPECT_EQ(journal_count(table, kept), 1) << table;
    }
    // The named document has left the list of removed projects, so a new beta for it is not
    // treated as deleted, while the other entry is kept.
    EXPECT_EQ(store->deleted_beta_projects(), IdSet{kept});
}

}  // namespace
}  // namespace evrelle::reader::testing
