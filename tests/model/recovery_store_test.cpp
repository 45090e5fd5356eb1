/*
 * Exercises the store that keeps a crash-recovery copy of each project in an SQLite file of its
 * own. A checkpoint writes a record into its slot, candidates() lists what can be offered after a
 * restart, unresolved() reads one slot by project id, and clear() marks a slot as dealt with until
 * the next checkpoint. Several tests open the slot file directly with SQLite, to plant damage or
 * to see which rows were rewritten. That works because the store keeps no connection open between
 * calls. One test kills a child process in the middle of a checkpoint to show that the previous
 * one survives.
 */
#include "common/error.h"
#include "common/ids.h"
#include "common/storage/sqlite.h"
#include "model/storage/package.h"
#include "model/storage/recovery_store.h"
#include "model/records_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;

namespace {

// A later capture: the revision counter and the revision identity move on.
void next_revision(ProjectRecord& project) {
    // The parent has to be taken before revisionId is replaced, or the record would name itself as
    // its parent. The manifest must already hold a numeric revision; "modified" stays untouched,
    // so tests that depend on it set it themselves.
    project.manifest["parentRevisionId"] = project.manifest["revisionId"];
    project.manifest["revisionId"] = uid().toStdString();
    project.manifest["revision"] = project.manifest["revision"].get<int>() + 1;
}

std::map<std::string, std::string> component_rows(const QString& file) {
    SQLite::Database database(file.toStdString(), SQLite::OPEN_READONLY);
    // Hash and data are joined into one text per component, so a change to either shows up in a
    // plain comparison. Using hex() keeps zero bytes in the data from cutting the text short. The
    // statement is declared after the database and so is destroyed first, and the connection is
    // closed by the time the caller runs another checkpoint.
    SQLite::Statement query(database, "SELECT name, hash || ':' || hex(data) FROM components");
    std::map<std::string, std::string> rows;
    while (query.executeStep()) rows[query.getColumn(0).getString()] = query.getColumn(1).getString();
    return rows;
}

}  // namespace

TEST(RecoveryStore, CheckpointIsOfferedAfterRestart) {
    QTemporaryDir dir;
    ProjectRecord project = manuscript_of({"It was a dark night.", "Then morning came."});
    project.blocks[0]["runs"].push_back({{"image", {{"id", IMAGE_ID}, {"width", 1440}, {"height", 1440}}}});
    project.extra.set(std::string("images/") + IMAGE_ID, QByteArray("\x89PNG image bytes", 16));
    project.extra.set("format/covers/front.jpg", QByteArray("cover"));
    {
        // The first store goes out of scope before the second is made, so what the second one
        // offers can have come only from disk.
        RecoveryStore store(dir.path() + "/recovery");
        store.checkpoint(project);
    }
    RecoveryStore restarted(dir.path() + "/recovery");
    const auto candidates = restarted.candidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_FALSE(candidates[0].error);
    ASSERT_TRUE(candidates[0].project);
    EXPECT_EQ(*candidates[0].project, project);  // blocks, notes, settings and extra in its order
    EXPECT_EQ(candidates[0].manual_path, "");
    EXPECT_EQ(restarted.unresolved(project_id_of(project)), project);
    // An id without a slot gives an empty result and not an Error, so callers can ask about a
    // project that was never checkpointed.
    EXPECT_EQ(restarted.unresolved(uid()), std::nullopt);
}

TEST(RecoveryStore, ASlotWhoseFirstCheckpointHasNotLandedHoldsNothing) {
    // The file exists before the checkpoint's transaction has made its tables: a reader then
    // must see no slot, neither a failure nor an unreadable copy to offer.
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    const QString id = uid();
    { SQLite::Database(store.path(id).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("PRAGMA user_version = 0"); }
    // Without the file the two checks below would hold for an empty folder as well and show
    // nothing about a slot that has no tables yet.
    ASSERT_TRUE(QFileInfo::exists(store.path(id)));
    EXPECT_EQ(store.unresolved(id), std::nullopt);
    EXPECT_TRUE(store.candidates().empty());
}

TEST(RecoveryStore, IdSpellingsShareOneSlot) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    ProjectRecord project = manuscript_of({"One slot."});
    const QString id = project_id_of(project);
    // The first checkpoint spells the id in capitals with braces, the second as a urn. Both must
    // reduce to the plain form that uid() gives, since that form names the file.
    project.manifest["projectId"] = ("{" + id.toUpper() + "}").toStdString();
    store.checkpoint(project);
    project.manifest["projectId"] = ("urn:uuid:" + id).toStdString();
    project.blocks[0] = paragraph_of("One slot, edited.");
    store.checkpoint(project);

    // The listing covers all regular files, so it also shows that no second slot and no leftover
    // journal remain after the two checkpoints.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{id + ".sqlite"});
    EXPECT_EQ(store.path(id.toUpper()), store.path(id));
    ASSERT_EQ(store.candidates().size(), 1u);
    EXPECT_EQ(store.unresolved("{" + id + "}")->blocks, project.blocks);
    // An id becomes part of a file name, so path() must refuse what is not a UUID; "../escape"
    // would otherwise lead out of the folder. The last entry has the right length of 32 characters
    // but ends in "g", which is not a hex digit.
    for (const char* bad : {"", "../escape", "not-a-uuid", "0123456789abcdef0123456789abcdeg"})
        EXPECT_THROW(store.path(QString::fromLatin1(bad)), Error) << bad;
}

TEST(RecoveryStore, CheckpointRewritesOnlyChangedComponents) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    ProjectRecord project = manuscript_of({"Kept as it is.", "Will change.", "Will go."});
    store.checkpoint(project);
    const QString file = store.path(project_id_of(project));
    const std::string kept = "blocks/" + project.blocks[0]["id"].get<std::string>() + ".json";
    const std::string changed = "blocks/" + project.blocks[1]["id"].get<std::string>() + ".json";
    // The names are collected up front because the third block is erased from the record before
    // its row is looked for.
    const std::string removed = "blocks/" + project.blocks[2]["id"].get<std::string>() + ".json";

    // Mark the untouched row: a rewrite would replace the marker with the real bytes again.
    {
        SQLite::Database database(file.toStdString(), SQLite::OPEN_READWRITE);
        // Only data is overwritten. The hash column still matches the block, so a checkpoint that
        // compares hashes finds nothing to write and leaves the marker in place.
        database.exec("UPDATE components SET data = X'00' WHERE name = '" + kept + "'");
    }
    // Taken after the marker is planted, so an unchanged row compares equal only if it still holds
    // the marker.
    const auto before = component_rows(file);
    project.blocks[1]["runs"][0]["text"] = "Has changed.";
    // Erasing the last block leaves the first two at their indexes. Its row must go, and
    // document/order.json must change with it; next_revision() accounts for the change in
    // manifest.json. No component is added, so the row count falls by exactly one.
    project.blocks.erase(2);
    next_revision(project);
    store.checkpoint(project);
    const auto after = component_rows(file);

    EXPECT_EQ(after.at(kept), before.at(kept));
    EXPECT_NE(after.at(changed), before.at(changed));
    EXPECT_NE(after.at("manifest.json"), before.at("manifest.json"));
    EXPECT_NE(after.at("document/order.json"), before.at("document/order.json"));
    EXPECT_EQ(after.at("settings.json"), before.at("settings.json"));
    EXPECT_EQ(after.count(removed), 0u);
    EXPECT_EQ(after.size(), before.size() - 1);
}

// Large components whose bytes a checkpoint still shares are not hashed again; any other bytes
// under the same name, even of the same length, reach the slot.
TEST(RecoveryStore, ReplacedLargeComponentsReachTheSlot) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    ProjectRecord project = manuscript_of({"A picture follows."});
    const std::string name = std::string("images/") + IMAGE_ID;
    QByteArray picture(300000, 'a');
    project.extra.set(name, picture);
    store.checkpoint(project);
    // Each pass stores new bytes of the same length and then returns to the first picture, so
    // comparing only names and sizes, or comparing with an older checkpoint, would leave the wrong
    // picture in the slot. In the second pass the record called later is gone, so unless the store
    // still shares the buffer, fill() may write in place: same address and length, other bytes.
    for (char fill : {'b', 'c'}) {
        picture.fill(fill);  // detaches from the record's copy, which stays as it was
        ProjectRecord later = project;
        later.extra.set(name, picture);
        next_revision(later);
        store.checkpoint(later);
        EXPECT_EQ(*store.unresolved(project_id_of(later))->extra.get(name), picture) << fill;
        // This also goes back to an earlier revision: a checkpoint stores the record it is given,
        // even when the slot holds a later one.
        store.checkpoint(project);
        EXPECT_EQ(*store.unresolved(project_id_of(project))->extra.get(name), QByteArray(300000, 'a')) << fill;
    }
}

TEST(RecoveryStore, ClearResolvesUntilTheNextCheckpoint) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    ProjectRecord project = manuscript_of({"Saved and cleared."});
    const QString id = project_id_of(project);

    store.clear(id);  // no slot yet: nothing is created
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    store.checkpoint(project);
    store.clear(id);
    EXPECT_TRUE(store.candidates().empty());
    EXPECT_EQ(store.unresolved(id), std::nullopt);
    // No connection stays open: the slot can be renamed at once, and back.
    const QString file = store.path(id);
    ASSERT_TRUE(QFile::rename(file, file + ".moved"));
    ASSERT_TRUE(QFile::rename(file + ".moved", file));

    // The record is the same as before the clear, so no component differs. The checkpoint must
    // still turn the slot back to unresolved.
    store.checkpoint(project);
    ASSERT_EQ(store.candidates().size(), 1u);
}

TEST(RecoveryStore, LaterSavesSupersedeSlots) {
    struct Case {
        const char* name;
        std::function<void(ProjectRecord& saved)> change;  // what the saved file holds, from the slot's record
        bool offered;
    };
    // The slot is at revision 5. A saved file supersedes it when it has the same revisionId, or
    // when it is at revision 6 with a later "modified" time. Revision 6 with an earlier time is
    // not enough, and neither is revision 5 under another revisionId. A file belonging to another
    // project never counts, even though it lies at the slot's manual path.
    const Case cases[] = {
        {"same revision", [](ProjectRecord&) {}, false},
        {"later revision, modified later",
         [](ProjectRecord& saved) { next_revision(saved); saved.manifest["modified"] = "2999-01-01T00:00:00+00:00"; }, false},
        {"later revision, modified earlier",
         [](ProjectRecord& saved) { next_revision(saved); saved.manifest["modified"] = "2000-01-01T00:00:00+00:00"; }, true},
        {"earlier revision", [](ProjectRecord& saved) { saved.manifest["revisionId"] = uid().toStdString(); }, true},
        {"another manuscript",
         [](ProjectRecord& saved) { saved.manifest["projectId"] = uid().toStdString(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecoveryStore store(dir.path() + "/recovery");
        ProjectRecord slot = manuscript_of({"Written before the crash."});
        slot.manifest["revision"] = 5;
        // Copied after the revision is set, so the file and the slot differ only by what the row
        // changes.
        ProjectRecord saved = slot;
        c.change(saved);
        const QString manual = dir.path() + "/Novel.pmq";
        safe_save(manual, saved);
        store.checkpoint(slot, manual);

        // This call has to come before the unresolved() check below: it compares the slot with the
        // file at the manual path, and the check then looks at the mark it left.
        const auto candidates = store.candidates();
        ASSERT_EQ(candidates.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(candidates[0].manual_path, manual);
        }
        // A superseded slot is marked resolved on the way.
        EXPECT_EQ(store.unresolved(project_id_of(slot)).has_value(), c.offered);
    }
}

TEST(RecoveryStore, ManualPathsOfMissingAndUnsavedFiles) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path() + "/recovery");
    const ProjectRecord saved_once = manuscript_of({"Its file was deleted."});
    const ProjectRecord never_saved = manuscript_of({"Never saved."});
    // No file is ever written here. A missing file cannot supersede the slot, so the slot is
    // offered and keeps its path, while a project checkpointed without a path is offered with an
    // empty one.
    const QString manual = dir.path() + "/gone.pmq";
    store.checkpoint(saved_once, manual);
    store.checkpoint(never_saved);
    std::map<QString, QString> offered;
    for (const auto& candidate : store.candidates()) offered[project_id_of(*candidate.project)] = candidate.manual_path;
    EXPECT_EQ(offered, (std::map<QString, QString>{{project_id_of(saved_once), manual}, {project_id_of(never_saved), ""}}));
}

TEST(RecoveryStore, UnreadableSlotsAreListedNotDropped) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    const ProjectRecord good = manuscript_of({"Readable."});
    store.checkpoint(good);

    const QString garbage = dir.path() + "/" + uid() + ".sqlite";
    evrelle::testing::write_bytes(garbage, QByteArray(4096, 'x'));
    const QString no_tables = dir.path() + "/" + uid() + ".sqlite";
    // Unlike a database with no tables at all, which counts as no slot, one that has tables but
    // not the expected ones must be listed as unreadable.
    SQLite::Database(no_tables.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE other (x)");
    // A slot whose components no longer make a valid record.
    ProjectRecord invalid = manuscript_of({"Invalid."});
    store.checkpoint(invalid);
    SQLite::Database(store.path(project_id_of(invalid)).toStdString(), SQLite::OPEN_READWRITE)
        .exec("DELETE FROM components WHERE name = 'document/order.json'");

    std::map<QString, QString> errors;
    int readable = 0;
    for (const auto& candidate : store.candidates()) {
        if (candidate.project) {
            ++readable;
            EXPECT_EQ(candidate.project->blocks, good.blocks);
        } else {
            // An unreadable slot may have no usable manual path, so its candidate carries the path
            // of the slot file itself. The lookups below rely on that, and three distinct keys
            // show that no damaged slot was dropped.
            errors[candidate.manual_path] = candidate.error.value_or("");
        }
    }
    EXPECT_EQ(readable, 1);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_FALSE(errors.at(garbage).isEmpty());
    EXPECT_FALSE(errors.at(no_tables).isEmpty());
    EXPECT_EQ(errors.at(store.path(project_id_of(invalid))), "Missing document order");
    // Asked for directly, the damaged slot throws, whereas candidates() turns the same failure
    // into a list entry so that one bad file does not hide the others.
    EXPECT_THROW(store.unresolved(project_id_of(invalid)), Error);
}

TEST(RecoveryStore, ResolvedSlotsAreSkippedUnread) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    const ProjectRecord project = manuscript_of({"Resolved long ago."});
    store.checkpoint(project);
    // The slot must be cleared while it is still whole. Left unresolved, it would be listed with
    // an error once its components were gone.
    store.clear(project_id_of(project));
    // Only the small state is read for a resolved slot, so even broken components cost nothing.
    SQLite::Database(store.path(project_id_of(project)).toStdString(), SQLite::OPEN_READWRITE).exec("DROP TABLE components");
    EXPECT_TRUE(store.candidates().empty());
    EXPECT_EQ(store.unresolved(project_id_of(project)), std::nullopt);
}

TEST(RecoveryStore, SlotIdentityMismatchFails) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    const ProjectRecord project = manuscript_of({"Mine."});
    store.checkpoint(project);
    const QString other = uid();
    // The file name now claims one project while the record inside belongs to another. Returning
    // it would hand the caller the wrong manuscript, so the two identities must be compared on
    // reading.
    ASSERT_TRUE(QFile::rename(store.path(project_id_of(project)), store.path(other)));
    try {
        store.unresolved(other);
        FAIL() << "expected a mismatch";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Recovery identity mismatch");
    }
}

// A checkpoint killed halfway leaves a hot journal; the previous checkpoint must still be what
// every reader sees, read-only readers included.
TEST(RecoveryStore, KillDuringCheckpointKeepsThePreviousOne) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    ProjectRecord first = manuscript_of({"The checkpoint that must survive."});
    store.checkpoint(first);
    const QString journal = store.path(project_id_of(first)) + "-journal";

    ProjectRecord second = first;
    second.blocks[0]["runs"][0]["text"] = "Half written.";
    second.blocks[0]["runs"].push_back({{"image", {{"id", IMAGE_ID}}}});
    // Large enough that the transaction is still open when the parent strikes.
    second.extra.set(std::string("images/") + IMAGE_ID, QByteArray(24 << 20, 'i'));
    next_revision(second);

    // The child makes a store of its own, so its writes reach the parent only through the slot
    // file, as those of a separate program would.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            RecoveryStore(dir.path()).checkpoint(second);
        } catch (...) {
        }
        // Leaves without unwinding. A normal return would carry on with the test in the child, and
        // the destructor of the temporary folder would delete it under the parent. The catch-all
        // above serves the same end.
        _exit(0);
    }
    // Strike once the transaction has spilled pages into the slot file itself: only the journal
    // can then bring back the previous checkpoint.
    const QString file = store.path(project_id_of(first));
    const qint64 committed_size = QFileInfo(file).size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool struck = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // The journal exists only while the transaction is open, and growth of more than 4 MiB
        // shows that new pages have reached the slot file. With 24 MiB of image data to write,
        // much of the work should still lie ahead at that point.
        if (QFile::exists(journal) && QFileInfo(file).size() > committed_size + (4 << 20)) {
            kill(child, SIGKILL);
            struck = true;
            break;
        }
        int status = 0;
        // A child that has already finished is collected here and the loop ends with struck still
        // false. The waitpid() below then finds no child and leaves its status at 0, and the test
        // is skipped.
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    // Waits until the child is really gone, so that its file locks are released before the slot is
    // read.
    waitpid(child, &status, 0);
    if (!struck) GTEST_SKIP() << "the checkpoint finished before it could be interrupted";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFile::exists(journal)) << "the killed checkpoint should leave its journal";

    // This is the first read after the kill and so the one that meets the journal. SQLite rolls
    // back such a journal when the database is next read, which needs write access to the slot, so
    // a strictly read-only connection could not do it.
    const auto candidates = RecoveryStore(dir.path()).candidates();
    ASSERT_EQ(candidates.size(), 1u);
    ASSERT_TRUE(candidates[0].project) << candidates[0].error.value_or("").toStdString();
    EXPECT_EQ(*candidates[0].project, first);
    EXPECT_EQ(store.unresolved(project_id_of(first)), first);
    // The recovered slot must also accept new work: the interrupted record is written again, this
    // time to the end.
    store.checkpoint(second);
    EXPECT_EQ(store.unresolved(project_id_of(first))->blocks, second.blocks);
}

TEST(RecoveryStore, SlotSchemaSeenBySqlite3) {
    const QString sqlite3 = evrelle::testing::find_tool("sqlite3");
    if (sqlite3.isEmpty()) GTEST_SKIP() << "sqlite3 is not installed; the outside check of the slot schema was skipped";
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    const ProjectRecord project = manuscript_of({"Schema."});
    store.checkpoint(project, QStringLiteral("/books/Novel.pmq"));
    QProcess process;
    // The tool prints the CREATE statements as they were stored, so even their spacing matters to
    // the checks below. Sorting by key puts manualPath directly before modified; a new state key
    // that falls between them would break the check that spans both lines.
    process.start(sqlite3, {store.path(project_id_of(project)), ".schema", "SELECT key || '=' || value FROM state ORDER BY key;"});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains("CREATE TABLE components (name TEXT PRIMARY KEY, hash TEXT, data BLOB)")) << out.toStdString();
    EXPECT_TRUE(out.contains("CREATE TABLE state (key TEXT PRIMARY KEY, value TEXT)")) << out.toStdString();
    EXPECT_TRUE(out.contains("manualPath=/books/Novel.pmq\nmodified=")) << out.toStdString();
    EXPECT_TRUE(out.contains("resolved=0")) << out.toStdString();
}
