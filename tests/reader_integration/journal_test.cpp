// The reader journal: its file and layout, immutable rows, comments and the author actions on
// them with their delivery states.
#include "support/reader/journal_fixture.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace evrelle;
using namespace evrelle::reader;
using evrelle::reader::testing::JournalTest;
using evrelle::reader::testing::failure;

namespace {


// Lists the names of one kind of schema object, sorted so that the result can be compared with a
// fixed list. Names starting with "sqlite" and one more character are left out, which removes
// SQLite's own tables and automatic indexes.
std::vector<std::string> names(SQLite::Database& database, const char* type) {
    SQLite::Statement query(database, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                                      "ORDER BY name");
    // SQLite counts parameters from 1, but the columns of a result from 0, as the loop below
    // shows.
    query.bind(1, type);
    std::vector<std::string> out;
    while (query.executeStep()) out.push_back(query.getColumn(0).getString());
    return out;
}

}  // namespace

// Opening a store creates the file, all tables, indexes and triggers, and the author's id. The
// lists are compared in full, so a change to the layout has to be made here as well.
TEST_F(JournalTest, OpeningMakesTheWholeLayoutOnce) {
    EXPECT_TRUE(QFile::exists(store->path()));
    EXPECT_TRUE(store->path().endsWith(QLatin1String("reader/reader.sqlite")));
    EXPECT_TRUE(is_uuid(store->author_id()));
    store->read([](SQLite::Database& database) {
        // The table beta_invitation_removals is missing from this list on purpose: it is only made
        // when an invitation is first marked as removed.
        EXPECT_EQ(names(database, "table"),
                  (std::vector<std::string>{"account_notifications", "action_deliveries", "action_receipts", "beta_participants", "beta_projects",
                                            "beta_removal_readers", "beta_removals", "cloud_reader_bindings",
                                            "comment_actions", "comment_reads", "comments", "deliveries",
                                            "device_receipts", "devices", "feedback_generation", "metadata",
                                            "notification_generation",
                                            "notification_state_outbox", "notification_sync_state", "readers", "snapshots",
                                            "thread_receipts"}));
        EXPECT_EQ(names(database, "index"), (std::vector<std::string>{"comment_actions_document_seq",
                                                                      "comment_actions_reader_seq",
                                                                      "readers_email_unique"}));
        // Each of the three feedback tables has a trigger for insert, update and delete, nine in
        // all. The feedback token depends on them to notice writes made by any connection. The
        // other two refuse changes to stored snapshots and actions.
        EXPECT_EQ(names(database, "trigger"),
                  (std::vector<std::string>{"feedback_comment_actions_delete", "feedback_comment_actions_insert",
                                            "feedback_comment_actions_update", "feedback_comment_reads_delete",
                                            "feedback_comment_reads_insert", "feedback_comment_reads_update",
                                            "feedback_comments_delete", "feedback_comments_insert",
                                            "feedback_comments_update", "immutable_comment_action",
                                            "immutable_snapshot"}));
        // WAL mode is kept in the database file, but foreign keys are a setting of each
        // connection, off by default in SQLite. The store has to turn them on every time it
        // connects.
        EXPECT_EQ(database.execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(database.execAndGet("PRAGMA foreign_keys").getInt(), 1);
        // A fresh journal has a single metadata row. The list of deleted beta projects gets its
        // row only when there is something to record.
        EXPECT_EQ(database.execAndGet("SELECT count(*) FROM metadata").getInt(), 1);
    });
    // A second store on the same directory must read the saved author id and not make a new one. A
    // new id would cut the author off from the earlier snapshots and actions, which are matched by
    // it.
    EXPECT_EQ(ReaderStore(store->directory()).author_id(), store->author_id());
}

// Builds a journal with an earlier layout by hand and opens it as a store. The rows must survive,
// new columns must get usable values, and beta projects must be derived from snapshots that have
// none.
TEST_F(JournalTest, OldLayoutIsMigratedWithItsRows) {
    const QString old_folder = folder.filePath(QStringLiteral("old"));
    QDir().mkpath(old_folder);
    const QString document = uid(), named_document = uid();
    {
        // The inner block ends before the store opens the file, so the insert statement is
        // finalised and this connection is closed by then.
        SQLite::Database database = sqlite::open_writable(old_folder + QStringLiteral("/reader.sqlite"), 1000, true, false);
        // Compared with the present layout, readers have no email, beta projects have no setup or
        // cover, and removals have no cloud owner. One project and one removal are there from the
        // start to show that existing rows are kept.
        database.exec("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                      "INSERT INTO metadata VALUES ('author_id', 'a7e1c2d3-0000-4000-8000-000000000001');"
                      "CREATE TABLE readers (id TEXT PRIMARY KEY, name TEXT NOT NULL, eligible INTEGER NOT NULL DEFAULT 1);"
                      "INSERT INTO readers (id, name) VALUES ('r1', 'Ann');"
                      "CREATE TABLE snapshots (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL, "
                      "author TEXT NOT NULL, reader TEXT NOT NULL, document TEXT NOT NULL, payload TEXT NOT NULL, "
                      "source TEXT NOT NULL);"
                      "CREATE TABLE beta_projects (document TEXT PRIMARY KEY, title TEXT NOT NULL, "
                      "state TEXT NOT NULL DEFAULT 'active', instructions TEXT NOT NULL DEFAULT '', "
                      "deadline TEXT NOT NULL DEFAULT '', updated REAL NOT NULL);"
                      "INSERT INTO beta_projects (document, title, state, updated) VALUES ('kept', 'Kept', 'completed', 1);"
                      "CREATE TABLE beta_removals (document TEXT PRIMARY KEY, title TEXT NOT NULL, requested REAL NOT NULL, "
                      "cloud_required INTEGER NOT NULL, cloud_done INTEGER NOT NULL DEFAULT 0);"
                      "INSERT INTO beta_removals (document, title, requested, cloud_required) VALUES ('gone', 'G', 1, 0);");
        SQLite::Statement insert(database, "INSERT INTO snapshots (id, author, reader, document, payload, source) "
                                           "VALUES (?, 'a', 'r1', ?, ?, '')");
        // The first document has one snapshot with an empty title. The second has two with
        // different titles, so the migration has to choose between them.
        const std::pair<const char*, QString> rows[] = {{"s1", document}, {"s2", named_document}, {"s3", named_document}};
        const char* payloads[] = {R"({"document_title": ""})", R"({"document_title": "Old"})",
                                  R"({"document_title": "New"})"};
        for (int i = 0; i < 3; ++i) {
            // A statement that has run must be reset before new values can be bound to it; SQLite
            // refuses the binding otherwise.
            insert.reset();
            insert.bind(1, rows[i].first);
            sqlite::bind_text(insert, 2, rows[i].second);
            insert.bind(3, payloads[i]);
            insert.exec();
        }
    }
    const ReaderStore migrated(old_folder);
    EXPECT_EQ(migrated.author_id(), "a7e1c2d3-0000-4000-8000-000000000001");
    // Neither document had a project row. The migration makes one from the snapshots, and an empty
    // title becomes "Untitled".
    EXPECT_EQ(migrated.beta_project(document)->title, "Untitled");
    EXPECT_EQ(migrated.beta_project(document)->state, "active");
    // The later snapshot, s3, decides the title over s2.
    EXPECT_EQ(migrated.beta_project(named_document)->title, "New");
    // The existing project keeps its completed state; it is not replaced by a new active one. Its
    // setup starts as an empty object.
    EXPECT_EQ(migrated.beta_project(QStringLiteral("kept"))->state, "completed");
    EXPECT_EQ(migrated.beta_project(QStringLiteral("kept"))->setup, "{}");
    EXPECT_EQ(migrated.beta_removal(QStringLiteral("gone"))->cloud_owner, "");
    ASSERT_EQ(migrated.readers().size(), 1u);
    // An old contact has no address at all, which is different from an empty one.
    EXPECT_FALSE(migrated.readers()[0].email.has_value());
    EXPECT_EQ(migrated.snapshot(QStringLiteral("s3")).value()["document_title"], "New");
}

// A file that is not a database must be refused and left alone. Replacing it with a new journal
// would destroy whatever could still be recovered from it.
TEST_F(JournalTest, DamagedFileIsRefusedAndKept) {
    const QString damaged = folder.filePath(QStringLiteral("damaged"));
    QDir().mkpath(damaged);
    QFile file(damaged + QStringLiteral("/reader.sqlite"));
    const QByteArray bytes(8192, 'x');
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    // Only some message is asked for, not a certain wording: failure() gives an empty string when
    // nothing was thrown.
    EXPECT_NE(failure([&] { (void)ReaderStore{damaged}; }), QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares all 8192 bytes, so even a partly rewritten header would be noticed.
    EXPECT_EQ(file.readAll(), bytes);
}

// Two different mechanisms protect the rows. Triggers refuse every update of a snapshot or action,
// while a snapshot's deletion is stopped only by the foreign key of its delivery.
TEST_F(JournalTest, SnapshotsAndActionsCannotChange) {
    const QString reader = store->add_reader(QStringLiteral("ann@example.org"));
    const QString document = uid();
    add_snapshot(reader, document);
    const OrderedJson comment = add_comment(reader, document, add_snapshot(reader, document));
    store->queue_comment_action(action_on(comment, "resolve"));
    EXPECT_EQ(failure([&] { exec("UPDATE snapshots SET payload = '{}'"); }), "immutable snapshot");
    EXPECT_EQ(failure([&] { exec("UPDATE comment_actions SET payload = '{}'"); }), "immutable comment action");
    EXPECT_NE(failure([&] { exec("DELETE FROM snapshots"); }), QString());  // its delivery still refers to it
    // The deliveries have to go first. After that the snapshots can be deleted, which shows that
    // no trigger forbids the deletion itself.
    exec("DELETE FROM deliveries");
    exec("DELETE FROM snapshots");
    EXPECT_FALSE(store->notifications_enabled());
}

// One snapshot fits and three newer ones each miss a single condition: the delivery state, the
// author or the reader. A query that forgot one of these conditions would return the newer row.
TEST_F(JournalTest, LatestReceivedTakesOnlyThisAuthorsReceivedSnapshots) {
    const QString reader = uid(), document = uid();
    EXPECT_FALSE(store->latest_received(reader, document));
    const QString received = add_snapshot(reader, document, QStringLiteral("received"));
    add_snapshot(reader, document, QStringLiteral("pending"));
    add_snapshot(reader, document, QStringLiteral("received"), QStringLiteral("Book"), uid());
    add_snapshot(uid(), document, QStringLiteral("received"));
    const auto latest = store->latest_received(reader, document);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->id, received);
    EXPECT_EQ(latest->source, "Once upon a time.");
    // True with received snapshots in the journal. The test before this one sees false after
    // deleting all deliveries and snapshots.
    EXPECT_TRUE(store->notifications_enabled());
}

// The two comments belong to different documents, so the notifications span documents, while
// comments() gives those of one document only.
TEST_F(JournalTest, NotificationsListNewestFirstWithReadMarks) {
    const QString reader = uid(), first_document = uid(), second_document = uid();
    const OrderedJson first = add_comment(reader, first_document, uid());
    const OrderedJson second = add_comment(reader, second_document, uid());
    const QString first_id = to_qstring(first["comment_id"].get<std::string>());
    store->mark_read(first_id);
    // A repeated mark must not fail or add a row, and the mark for an unknown comment is ignored.
    // The count at the end is therefore one after three calls.
    store->mark_read(first_id);
    store->mark_read(uid());
    const auto notifications = store->notifications();
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].annotation, second);
    EXPECT_TRUE(notifications[0].unread);
    EXPECT_EQ(notifications[1].annotation, first);
    EXPECT_FALSE(notifications[1].unread);
    EXPECT_EQ(store->comments(first_document), std::vector<OrderedJson>{first});
    EXPECT_EQ(store->comment(first_id), first);
    store->read([&](SQLite::Database& database) {
        EXPECT_EQ(database.execAndGet("SELECT count(*) FROM comment_reads").getInt(), 1);
    });
}

// Queuing the same action again must give the same id and leave its delivery alone. An action that
// does not fit the stored comment must be refused without leaving a row.
TEST_F(JournalTest, QueuingAnActionIsIdempotentAndChecked) {
    const QString reader = uid(), document = uid();
    const OrderedJson comment = add_comment(reader, document, uid());
    const Json action = action_on(comment, "reply");
    const QString id = store->queue_comment_action(action);
    // Moves the delivery on before the action is queued again. If queuing wrote a new delivery,
    // the state would no longer be "received".
    store->set_comment_action_state(id, QStringLiteral("received"));
    EXPECT_EQ(store->queue_comment_action(action), id);
    EXPECT_EQ(delivery_state(id), "received");
    EXPECT_EQ(store->comment_action_deliveries().size(), 1u);
    store->read([&](SQLite::Database& database) {
        const std::string payload = database.execAndGet("SELECT payload FROM comment_actions").getString();
        EXPECT_EQ(payload, write_json(action));  // canonical: sorted keys, no spaces
    });

    // Keeps the action's id but changes its content, which must count as a conflict and not as a
    // repeat.
    Json different = action;
    different["reply_text"] = "Something else";
    // Makes a new action with an id of its own and changes one field. With a reused id, the check
    // for conflicting actions would answer before the check that is meant.
    const auto with = [&](const char* key, Json value) {
        Json changed = action_on(comment, "resolve");
        changed[key] = std::move(value);
        return changed;
    };
    // A comment row filed under another document than its object names.
    const OrderedJson moved = add_comment(reader, document, uid());
    // Changes only the document column and leaves the stored object as it was, so the two
    // disagree. An action on this comment must be refused even though it agrees with the object.
    store->write([&](SQLite::Database& database) {
        SQLite::Statement update(database, "UPDATE comments SET document = 'elsewhere' WHERE id = ?");
        update.bind(1, moved["comment_id"].get<std::string>());
        update.exec();
    });
    struct Case {
        Json action;
        const char* error;
    };
    // Each row disagrees with the stored comment, or with the rules for actions, in one point and
    // expects the message for just that point.
    const Case cases[] = {
        {different, "Comment action ID already belongs to a different action"},
        {Json("resolve"), "Invalid comment action"},
        {action_on(moved, "resolve"), "Stored reader comment belongs to another document"},
        {with("author_id", uid().toStdString()), "Comment action author identity does not match this Evrelle installation"},
        {with("comment_id", uid().toStdString()), "Unknown reader comment"},
        {with("snapshot_id", uid().toStdString()), "Comment action snapshot does not match reader feedback"},
        {with("document_id", uid().toStdString()), "Comment action document does not match reader feedback"},
        {with("reader_id", uid().toStdString()), "Comment action reader does not match reader feedback"},
        {with("action", "like"), "Unknown comment action"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { store->queue_comment_action(c.action); }), QString::fromLatin1(c.error)) << c.action.dump();
    // Still the one delivery from the start: none of the nine refusals queued anything.
    EXPECT_EQ(store->comment_action_deliveries().size(), 1u);
    // The action is stored with sorted keys, so it is compared with the ordered form of the
    // original.
    EXPECT_EQ(store->comment_action(id).value(), to_ordered(action));
}

TEST_F(JournalTest, DeliveryStatesMoveAsTheirTableSays) {
    const OrderedJson comment = add_comment(uid(), uid(), uid());
    const QString pending = store->queue_comment_action(action_on(comment, "resolve"));
    // The state is refused by name even though the action exists, so it cannot be stored and left
    // for a later step to misread.
    EXPECT_EQ(failure([&] { store->set_comment_action_state(pending, QStringLiteral("lost")); }),
              "Unknown comment action delivery state");
    // The error has to be text. A number is refused and not turned into a string.
    EXPECT_EQ(failure([&] { store->set_comment_action_state(pending, QStringLiteral("sent"), Json(3)); }),
              "Invalid comment action delivery error");
    EXPECT_EQ(failure([&] { store->set_comment_action_state(uid(), QStringLiteral("sent")); }), "Unknown comment action");
    EXPECT_EQ(failure([&] { store->retry_comment_action(uid()); }), "Unknown comment action");
    // A retry puts a failed action back to pending and clears the old error, so that the earlier
    // failure is not shown beside a new attempt.
    store->set_comment_action_state(pending, QStringLiteral("failed"), QStringLiteral("offline"));
    store->retry_comment_action(pending);
    EXPECT_EQ(delivery_state(pending), "pending");
    EXPECT_EQ(store->comment_action_deliveries()[0].error, "");
    store->set_comment_action_state(pending, QStringLiteral("received"));
    // A retry of an action that was received does nothing and raises no error. Otherwise a late
    // retry would send it again.
    store->retry_comment_action(pending);
    EXPECT_EQ(delivery_state(pending), "received");
    // The timeout must be a number above zero. The value true is refused although it would convert
    // to 1, and "120" is refused because it is text.
    for (const Json& age : {Json(0), Json(true), Json("120"), Json(-1.5)})
        EXPECT_EQ(failure([&] { store->expire_comment_actions(age); }), "Invalid comment action timeout") << age.dump();
}

// Only unsent actions expire: one with the service waits for the reader's receipt.
TEST_F(JournalTest, ExpiryFailsOnlyOldUnsentActions) {
    // All nine actions refer to this one comment. Each call to action_on gives a new action id, so
    // they do not collapse into one row.
    const OrderedJson comment = add_comment(uid(), uid(), uid());
    struct Case {
        const char* state;
        double age;
        const char* after;
    };
    // Ages of 60 and 121 seconds lie on either side of the default timeout, and 86400 is a full
    // day. Only the two older pending rows change; sent and received rows keep their state at any
    // age.
    const Case cases[] = {
        {"pending", 60, "pending"},  {"pending", 121, "failed"},   {"pending", 86400, "failed"},
        {"sent", 60, "sent"},        {"sent", 121, "sent"},        {"sent", 86400, "sent"},
        {"received", 60, "received"}, {"received", 121, "received"}, {"received", 86400, "received"},
    };
    std::vector<QString> ids;
    for (const Case& c : cases) {
        const QString id = store->queue_comment_action(action_on(comment, "dismiss"));
        store->write([&](SQLite::Database& database) {
            // Writes state and time straight into the row, because the test cannot wait for
            // actions to grow old. An age of 121 is stored as a time 121 seconds before now.
            SQLite::Statement update(database, "UPDATE action_deliveries SET state = ?, updated = ? WHERE action = ?");
            update.bind(1, c.state);
            update.bind(2, unix_now() - c.age);
            sqlite::bind_text(update, 3, id);
            update.exec();
        });
        ids.push_back(id);
    }
    // Called without a timeout, so the default is what the table above tests.
    store->expire_comment_actions();
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(delivery_state(ids[i]), cases[i].after) << i;
    const auto rows = store->comment_action_deliveries();
    // Two of the nine rows have failed; the first one found is enough to check the message for the
    // user.
    const auto failed = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.state == u"failed"; });
    ASSERT_NE(failed, rows.end());
    EXPECT_EQ(failed->error, "No receipt acknowledgement. Retry when Reader is connected.");
}

// Replies and actions carry any offset; what counts is the instant.
TEST_F(JournalTest, AddressedCommentsCompareInstants) {
    // All comments share one document, so a single query per kind answers for all cases and must
    // keep them apart.
    const QString reader = uid(), document = uid();
    struct Case {
        const char* last;            // the last resolve, dismiss or reopen
        std::vector<QString> replies;
        bool addressed, resolved;
    };
    // The author's last decision falls between 10:00 and 11:30 UTC, as the replies on either side
    // show. A reply after it makes the comment open again. In the third row 12:00 at +02:00 is
    // 10:00 UTC, before the decision, though compared as text it would come later. A dismissed
    // comment counts as addressed but not as resolved.
    const std::vector<Case> cases = {
        {"resolve", {}, true, true},
        {"resolve", {QStringLiteral("2026-03-05T11:30:00Z")}, false, false},
        {"resolve", {QStringLiteral("2026-03-05T12:00:00+02:00")}, true, true},   // 10:00 UTC, before
        {"resolve", {QStringLiteral("2026-03-05T10:30:00-02:00")}, false, false},  // 12:30 UTC, after
        {"dismiss", {QStringLiteral("2026-03-05T10:00:00Z")}, true, false},
        {"reopen", {}, false, false},
    };
    std::vector<QString> ids;
    for (const Case& c : cases) {
        const OrderedJson comment = add_comment(reader, document, uid(), c.replies);
        // An earlier resolve at 09:00 is there in every case. Only the latest decision may count,
        // so the last row must end as open although it was resolved once.
        store->queue_comment_action(action_on(comment, "resolve", QStringLiteral("2026-03-05T09:00:00Z")));
        store->queue_comment_action(action_on(comment, c.last));
        // The author's own reply is later than everything else, yet it must not change the
        // outcome. If it counted as the last action, no comment would be addressed.
        store->queue_comment_action(action_on(comment, "reply", QStringLiteral("2026-03-05T23:00:00Z")));
        ids.push_back(to_qstring(comment["comment_id"].get<std::string>()));
    }
    const IdSet addressed = store->addressed_comments(document), resolved = store->resolved_comments(document);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(addressed.count(ids[i]) == 1, cases[i].addressed) << i;
        EXPECT_EQ(resolved.count(ids[i]) == 1, cases[i].resolved) << i;
    }
    // A document without comments gives an empty set and no error.
    EXPECT_TRUE(store->addressed_comments(uid()).empty());
}

// Both threads may find that the action is not there yet. The store has to settle this inside its
// write, so that one inserts and the other gets the id of the same row.
TEST_F(JournalTest, TwoThreadsQueuingOneActionLeaveOneRow) {
    const OrderedJson comment = add_comment(uid(), uid(), uid());
    const Json action = action_on(comment, "resolve");
    // Both places exist before the threads start and each thread writes only its own, so the
    // vector needs no lock. They are read only after both joins.
    std::vector<QString> results(2);
    std::thread first([&] { results[0] = store->queue_comment_action(action); });
    std::thread second([&] { results[1] = store->queue_comment_action(action); });
    first.join();
    second.join();
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(store->comment_action_deliveries().size(), 1u);
}

// Keeps a large write open on one connection and reads through the store meanwhile. The reads must
// return at once and show the state from before that write.
TEST_F(JournalTest, ReadsDoNotWaitForAWriter) {
    const OrderedJson comment = add_comment(uid(), uid(), uid());
    SQLite::Database writer = store->connect();
    // A small page cache makes the writer spill its pages while the transaction is open, which
    // without WAL would lock every reader out until it ends.
    writer.exec("PRAGMA cache_size = 1");
    SQLite::Transaction holding(writer, SQLite::TransactionBehavior::IMMEDIATE);  // rolled back when it ends
    // Declared after the transaction, so it is destroyed first: the statement is finalised before
    // the rollback, and the connection closes last.
    SQLite::Statement insert(writer, "INSERT INTO readers (id, name) VALUES (?, ?)");
    // Twenty names of 100000 bytes make about two million bytes, far more than a cache of one page
    // can hold.
    for (int i = 0; i < 20; ++i) {
        insert.reset();
        insert.bind(1, "busy" + std::to_string(i));
        insert.bind(2, std::string(100000, 'b'));
        insert.exec();
    }
    // The steady clock is not moved by changes to the system time, so the limit of two seconds
    // measures only the reads.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(store->notifications().size(), 1u);
    EXPECT_EQ(store->readers().size(), 0u);  // the uncommitted contact is not seen
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// The token lets a program see cheaply whether feedback has changed. It has to react to writes by
// any connection, and it must stay the same for reads and unrelated writes, or lists would be
// loaded again for nothing.
TEST_F(JournalTest, TheFeedbackTokenChangesWithEveryFeedbackWriteOfAnyConnection) {
    const QString reader = uid(), document = uid();
    const OrderedJson comment = add_comment(reader, document, uid());
    const QString id = to_qstring(comment["comment_id"].get<std::string>());
    const ReaderStore other(store->directory());  // another program's journal object on the same file
    const auto outside = [&](const char* statement) {
        // Plain SQL, as a program that knows nothing of the token would write.
        SQLite::Database database(store->path().toStdString(), SQLite::OPEN_READWRITE);
        database.exec(statement);
    };
    struct Case {
        const char* what;
        std::function<void()> write;
        bool renews;
    };
    // The cases run in order on one journal. The read mark has to exist before the case that
    // deletes it, since a delete that finds no row fires no row trigger. The rewrite adds a blank
    // to each payload, which leaves the JSON valid for the author action that follows.
    const std::vector<Case> cases = {
        {"a new comment", [&] { add_comment(reader, document, uid()); }, true},
        {"a read mark", [&] { other.mark_read(id); }, true},
        {"a read mark taken away outside the program", [&] { outside("DELETE FROM comment_reads"); }, true},
        {"a comment rewritten outside the program", [&] { outside("UPDATE comments SET payload = payload || ' '"); }, true},
        {"an author action", [&] { other.queue_comment_action(action_on(comment, "resolve")); }, true},
        {"reads of every kind", [&] {
             store->notifications();
             store->addressed_comments(document);
             store->comments(document);
         }, false},
        {"a reader contact", [&] { other.add_reader(QStringLiteral("kai@example.com"), QStringLiteral("Kai")); }, false},
    };
    for (const Case& each : cases) {
        // Taken anew for every case, so a change made by an earlier case cannot pass for this
        // one's.
        const std::optional<qint64> before = store->feedback_token();
        ASSERT_TRUE(before) << each.what;
        each.write();
        // Checks both directions: the token must differ after a feedback write and be equal after
        // the last two cases.
        EXPECT_EQ(store->feedback_token() != before, each.renews) << each.what;
    }
}
