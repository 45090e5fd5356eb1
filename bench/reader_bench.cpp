// The reader journal on the generated 120,000-word novel: opening a journal that holds 100
// snapshots of it, an interface-thread read while a worker commits 8 MB snapshots, the bell's
// list over 1,000 comments of 5 books, and queuing an author action (one durable commit).
#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/storage/sqlite.h"
#include "fixtures/manuscript.h"
#include "model/record/content_view.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/records.h"

#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <thread>

using namespace evrelle;
using namespace evrelle::reader;

namespace {

// Kept after the first call, so the snapshots of the full journal share one generated text.
const QString& novel_text() {
    static const QString text = model::history::text(testing::generate_manuscript());
    return text;
}

// One fixed creation time for all snapshots and comments; only the queued action in
// BM_QueueCommentAction takes the current time.
const char* const STAMP = "2026-03-05T11:00:00+00:00";

// Writes the rows directly in SQL: the snapshot, then a pending delivery that names it by id. It
// needs the database handed out by ReaderStore::write. The content is stored twice, within the
// JSON payload and again in the source column, so a row takes about double the text's size.
void insert_snapshot(SQLite::Database& database, const QString& author, const QString& reader, const QString& document,
                     const QString& content) {
    Snapshot snapshot;
    snapshot.snapshot_id = uid();
    snapshot.document_id = document;
    snapshot.author_id = author;
    snapshot.reader_id = reader;
    snapshot.document_title = QStringLiteral("The Novel");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QString::fromLatin1(STAMP);
    snapshot.content = content;
    snapshot.source_version = uid();
    SQLite::Statement insert(database, "INSERT INTO snapshots (id, author, reader, document, payload, source) "
                                       "VALUES (?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, snapshot.snapshot_id);
    sqlite::bind_text(insert, 2, author);
    sqlite::bind_text(insert, 3, reader);
    sqlite::bind_text(insert, 4, document);
    insert.bind(5, journal_json(snapshot.to_dict()));
    sqlite::bind_text(insert, 6, content);
    insert.exec();
    SQLite::Statement delivery(database, "INSERT INTO deliveries (snapshot, state, updated) VALUES (?, 'pending', 0)");
    sqlite::bind_text(delivery, 1, snapshot.snapshot_id);
    delivery.exec();
}

// Builds a comment with new comment and snapshot ids; no snapshot row is inserted for the latter.
// The offsets fit the selected text: "Once upon a time" has 16 characters, so it runs from 0 to 16
// with nothing before it.
OrderedJson comment_object(const QString& reader, const QString& document) {
    OrderedJson comment = OrderedJson::object();
    append_member(comment, "comment_id", uid().toStdString());
    append_member(comment, "snapshot_id", uid().toStdString());
    append_member(comment, "document_id", document.toStdString());
    append_member(comment, "reader_id", reader.toStdString());
    append_member(comment, "selected_text", "Once upon a time");
    append_member(comment, "start_offset", 0);
    append_member(comment, "end_offset", 16);
    append_member(comment, "text_before", "");
    append_member(comment, "text_after", " there was a reader who wrote at some length.");
    // A body of 400 characters gives each payload a realistic weight to read and parse.
    append_member(comment, "comment", std::string(400, 'c'));
    append_member(comment, "created_at", STAMP);
    append_member(comment, "status", "submitted");
    append_member(comment, "reader_name", "Reader");
    return comment;
}

// The id and document columns are taken from the comment itself, so they agree with its payload.
// Both members must be present and be strings.
void insert_comment(SQLite::Database& database, const OrderedJson& comment) {
    SQLite::Statement insert(database, "INSERT INTO comments (id, document, payload) VALUES (?, ?, ?)");
    insert.bind(1, comment["comment_id"].get<std::string>());
    insert.bind(2, comment["document_id"].get<std::string>());
    insert.bind(3, journal_json(comment));
    insert.exec();
}

// A journal with 100 snapshots of the novel (5 documents, 20 readers), opened once so that
// every document has its beta read row.
struct FullJournal {
    // Must stay above `directory`, whose initializer uses it: members are initialized in the order
    // of their declaration.
    QTemporaryDir folder;
    QString directory = folder.filePath(QStringLiteral("reader"));
    FullJournal() {
        const ReaderStore store(directory);
        std::vector<QString> documents;
        for (int i = 0; i < 5; ++i) documents.push_back(uid());
        store.write([&](SQLite::Database& database) {
            // The remainder spreads the snapshots evenly, 20 to a document: number 7 goes to
            // document 2. Each gets a reader id of its own.
            for (int i = 0; i < 100; ++i)
                insert_snapshot(database, store.author_id(), uid(), documents[size_t(i % 5)], novel_text());
        });
        // Opened after the rows are in, so that work done once for new rows falls here and not in
        // the first timed opening.
        const ReaderStore backfilled(directory);
    }
};

void BM_OpenJournalWith100NovelSnapshots(benchmark::State& state) {
    // Static, so the costly journal is built once, before the loop, even if the library calls this
    // function again.
    static FullJournal journal;
    // The temporary store is also destroyed in each iteration, so closing the journal is part of
    // the time.
    for (auto _ : state) benchmark::DoNotOptimize(ReaderStore(journal.directory).author_id());
}
BENCHMARK(BM_OpenJournalWith100NovelSnapshots)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bell's list over the notifications a full session brings.
struct CommentedJournal {
    // Declared before the store and so destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<ReaderStore> store;
    CommentedJournal() {
        store = std::make_unique<ReaderStore>(folder.filePath(QStringLiteral("reader")));
        std::vector<QString> documents;
        for (int i = 0; i < 5; ++i) documents.push_back(uid());
        store->write([&](SQLite::Database& database) {
            // Each of the five documents gets 200 comments, every one from a different reader.
            for (int i = 0; i < 1000; ++i) insert_comment(database, comment_object(uid(), documents[size_t(i % 5)]));
        });
    }
};

// Shared by the notification and read benchmarks, which must leave its comments as they are.
CommentedJournal& commented() {
    static CommentedJournal journal;
    return journal;
}

void BM_NotificationsOver1000Comments(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(commented().store->notifications().size());
}
BENCHMARK(BM_NotificationsOver1000Comments)->Unit(benchmark::kMillisecond);

// One read of the interface thread: the comments of one book.
void interface_read(benchmark::State& state, bool with_writer) {
    CommentedJournal& journal = commented();
    // Any of the five documents will do, as each has the same number of comments; the first
    // notification supplies one.
    const QString document = to_qstring(journal.store->notifications().front().annotation["document_id"].get<std::string>());
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread writer;
    if (with_writer)
        writer = std::thread([&] {
            // Each x takes one byte in UTF-8, so the text is 4 MiB and its two copies in the row
            // make 8 MiB.
            const QString big = QString(4 * 1024 * 1024, u'x');  // 8 MB of payload and source together
            // The flag is looked at between writes only, so a write under way is finished before
            // the thread ends.
            while (!stop) {
                journal.store->write([&](SQLite::Database& database) {
                    insert_snapshot(database, journal.store->author_id(), uid(), uid(), big);
                });
                ++commits;
            }
        });
    for (auto _ : state) benchmark::DoNotOptimize(journal.store->comments(document).size());
    // Order matters: the thread is told to stop and joined before the count is read, the rows are
    // deleted and the locals it refers to go out of scope.
    stop = true;
    if (writer.joinable()) writer.join();
    state.counters["commits"] = double(commits.load());
    // Removes what the writer added, outside the timing, so that the next run on this shared
    // journal starts without those large rows. The comments stay.
    journal.store->write([](SQLite::Database& database) {
        database.exec("DELETE FROM deliveries; DELETE FROM snapshots;");
    });
}

void BM_InterfaceReadAlone(benchmark::State& state) { interface_read(state, false); }
void BM_InterfaceReadWhileWorkerCommits8MB(benchmark::State& state) { interface_read(state, true); }
BENCHMARK(BM_InterfaceReadAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterfaceReadWhileWorkerCommits8MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// An author action committed on the interface thread: one durable commit.
void BM_QueueCommentAction(benchmark::State& state) {
    QTemporaryDir folder;
    const ReaderStore store(folder.filePath(QStringLiteral("reader")));
    const OrderedJson comment = comment_object(uid(), uid());
    // The comment is stored first, so each action below refers to one that the journal holds.
    store.write([&](SQLite::Database& database) { insert_comment(database, comment); });
    for (auto _ : state) {
        // Built anew in each iteration, with its own action_id, so no action repeats an earlier
        // one's id.
        const Json action{{"action_id", uid().toStdString()},  {"comment_id", comment["comment_id"]},
                          {"snapshot_id", comment["snapshot_id"]}, {"document_id", comment["document_id"]},
                          {"reader_id", comment["reader_id"]},   {"author_id", store.author_id().toStdString()},
                          {"action", "resolve"},                 {"created_at", now().toStdString()},
                          {"reply_id", nullptr},                 {"reply_text", ""}};
        benchmark::DoNotOptimize(store.queue_comment_action(action));
    }
}
// Wall time, because a commit's wait for the disk would hardly show in CPU time.
BENCHMARK(BM_QueueCommentAction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
