/*
 * Exercises a worker pool on its own, then a history that takes records in the background and
 * reports trouble through error() rather than to the caller. The history tests call record(), then
 * flush(), and only then look at the listing or the error, since queued work may not have run
 * before that. Trouble is caused from outside the class, by junk bytes in the file or a second
 * SQLite connection holding the lock.
 */
#include "common/error.h"
#include "common/ids.h"
#include "common/workers.h"
#include "model/storage/revision_history.h"
#include "model/records_fixture.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/SQLiteCpp.h>
#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;

namespace {

}  // namespace

TEST(HistoryFront, WorkerThreadsCarryThePoolName) {
    WorkerPool pool(QStringLiteral("pagora-history"));
    auto name = pool.submit([] {
        // Linux limits a thread name to 16 bytes with its terminator. "pagora-history" has 14
        // characters, so it comes back whole.
        char system_name[16] = {};
        pthread_getname_np(pthread_self(), system_name, sizeof system_name);
        return QThread::currentThread()->objectName() + "|" + QString::fromLatin1(system_name);
    });
    EXPECT_EQ(future_result(name), "pagora-history|pagora-history");
    // Waiting for a later task never lets it overtake an earlier one.
    std::atomic<bool> first_done = false;
    // The sleep gives a second thread time to overtake: if the next task could run beside this
    // one, it would read false.
    pool.submit([&] {
        QThread::msleep(50);
        first_done = true;
    });
    EXPECT_TRUE(future_result(pool.submit([&] { return first_done.load(); })));
    // A task's own exception reaches the caller unwrapped.
    EXPECT_THROW(future_result(pool.submit([]() -> int { throw Error("broken"); })), Error);
    EXPECT_THROW(future_result(pool.submit([] { throw Error("broken"); })), Error);
    pool.shutdown();
    EXPECT_THROW(pool.submit([] {}), Error);
}

TEST(HistoryFront, RecordsInTheBackground) {
    QTemporaryDir dir;
    RevisionHistory history(dir.path());
    ASSERT_NE(history.store(), nullptr);
    ProjectRecord project = manuscript_of({"Typed on and on."});
    history.record(project);
    project.blocks[0]["runs"][0]["text"] = "Typed on and on, and on.";
    history.record(project);
    history.flush();
    EXPECT_EQ(history.error(), "");
    EXPECT_EQ(history.store()->listing(project_id_of(project)).size(), 2u);
    history.close();
    history.record(project);  // after closing, only the error tells
    EXPECT_FALSE(history.error().isEmpty());
    history.flush();
}

TEST(HistoryFront, UnopenableDatabaseLeavesNoStore) {
    QTemporaryDir dir;
    // SQLite requires its own header at the start of a file, so this one is refused as not being a
    // database.
    evrelle::testing::write_bytes(dir.path() + "/history.sqlite", QByteArray(8192, '\x5a'));
    RevisionHistory history(dir.path());
    EXPECT_EQ(history.store(), nullptr);
    EXPECT_FALSE(history.error().isEmpty());
    history.record(manuscript_of({"Nothing happens."}));
    history.flush();  // still returns
    EXPECT_FALSE(history.error().isEmpty());
}

TEST(HistoryFront, FailuresOnlySetErrorUntilTheNextSuccess) {
    QTemporaryDir dir;
    RevisionHistory history(dir.path(), HistoryOptions{200, {}});
    ASSERT_NE(history.store(), nullptr);
    const QString database = history.store()->database_path();
    ProjectRecord project = manuscript_of({"Locked out."});

    {
        // Another program holds the database: the append gives up after the lock timeout.
        SQLite::Database other(database.toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        history.record(project);
        // The flush must come before the ROLLBACK below; otherwise the append could run after the
        // lock is gone and succeed.
        history.flush();
        EXPECT_TRUE(history.error().contains("locked")) << history.error().toStdString();
        other.exec("ROLLBACK");
    }
    history.record(project);
    history.flush();
    EXPECT_EQ(history.error(), "");

    // A database damaged while open.
    evrelle::testing::write_bytes(database, QByteArray(16384, '\x5a'));
    // New text, so this record is not the unchanged one that is already stored.
    project.blocks[0]["runs"][0]["text"] = "Still writing.";
    history.record(project);
    history.flush();
    EXPECT_FALSE(history.error().isEmpty());
}
