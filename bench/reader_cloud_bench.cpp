// Cloud delivery on loopback against a real evrelle-service, and the notification cache the
// interface thread paints from: a pass over 20 routes with nothing new (target 300 ms), and the
// rows and unread marks of 2,000 cached notifications (target 5 ms, run every 1.5 s), and the
// digest of an 8 MiB snapshot (target 100 ms).
#include "common/ids.h"
#include "common/payload_hash.h"
#include "local_service.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/records.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

// Times three paths: a sync pass through the cloud transport, the reading of cached notifications,
// and the hashing of a large JSON payload. Each benchmark builds its data before its timed loop,
// so the loop measures only the repeated work. The sync benchmark writes snapshots straight into a
// reader store, queues and syncs them once, then times further passes over that same store. The
// notification benchmark fills its cache through one merge and does not touch the service; ACCOUNT
// must be both the recipient in its records and the account its cache is opened for.
const QString ACCOUNT = QStringLiteral("bench-account");

// Writes the journal rows directly instead of preparing a delivery through ReaderService, and
// returns the new id, which the caller hands to queue_snapshot.
QString saved_snapshot(const reader::ReaderStore& store, const QString& reader, const QString& document) {
    reader::Snapshot snapshot;
    snapshot.snapshot_id = uid();
    snapshot.document_id = document;
    snapshot.author_id = store.author_id();
    snapshot.author_name = QStringLiteral("Bench Author");
    snapshot.reader_id = reader;
    snapshot.document_title = QStringLiteral("Book");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QStringLiteral("2026-03-05T11:00:00+00:00");
    snapshot.content = QStringLiteral("Once upon a time.");
    snapshot.source_version = QStringLiteral("v1");
    store.write([&](SQLite::Database& database) {
        SQLite::Statement insert(database, "INSERT INTO snapshots (id, author, reader, document, payload, source) "
                                           "VALUES (?, ?, ?, ?, ?, ?)");
        sqlite::bind_text(insert, 1, snapshot.snapshot_id);
        sqlite::bind_text(insert, 2, snapshot.author_id);
        sqlite::bind_text(insert, 3, reader);
        sqlite::bind_text(insert, 4, document);
        insert.bind(5, reader::journal_json(snapshot.to_dict()));
        sqlite::bind_text(insert, 6, snapshot.content);
        insert.exec();
        // The delivery row carries the id of the snapshot row just inserted and starts as pending.
        SQLite::Statement delivery(database, "INSERT INTO deliveries (snapshot, state, updated) VALUES (?, 'pending', 0)");
        sqlite::bind_text(delivery, 1, snapshot.snapshot_id);
        delivery.exec();
    });
    return snapshot.snapshot_id;
}

void BM_PassOverTwentyRoutesWithNothingNew(benchmark::State& state) {
    const bench::LocalService& service = bench::LocalService::instance();
    const QString author = json_text(service.profile()["account"], "accountId");
    // Declared before the store so that it is destroyed after it; the directory must outlive
    // everything that uses it.
    QTemporaryDir folder;
    const reader::ReaderStore store(folder.filePath(QStringLiteral("reader")));
    const reader::ReaderService readers(store);
    {
        // This client and transport end with the block, so the timed passes share only the store
        // and the service's state with the setup.
        reader::AccountBetaClient client(accounts::account_client());
        reader::CloudBetaTransport transport(readers, client, author);
        for (int n = 0; n < 20; ++n) {
            const QString email = QStringLiteral("reader%1@example.com").arg(n);
            const QString reader = store.add_reader(email, QStringLiteral("Reader %1").arg(n));
            // A fresh document id for each reader makes 20 separate reader and document pairs.
            transport.queue_snapshot(saved_snapshot(store, reader, uid()), email);
        }
        // Handles the queued snapshots before the clock starts; otherwise the first timed pass
        // would include that work.
        transport.sync();
    }
    const double before = service.cpu_seconds();
    for (auto _ : state) {
        // Building the client and the transport is part of the measured pass.
        reader::AccountBetaClient client(accounts::account_client());
        reader::CloudBetaTransport(readers, client, author).sync();
    }
    // Seconds become milliseconds per pass: 0.5 s over 100 passes reports 5.
    state.counters["service_cpu_ms"] =
        benchmark::Counter((service.cpu_seconds() - before) * 1000.0 / double(state.iterations()));
}
// Wall time, because waiting for the service's replies uses no processor time in this thread.
BENCHMARK(BM_PassOverTwentyRoutesWithNothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RowsAndUnreadOf2000Notifications(benchmark::State& state) {
    QTemporaryDir folder;
    const reader::ReaderStore store(folder.filePath(QStringLiteral("reader")));
    std::vector<Json> records;
    for (int n = 1; n <= 2000; ++n) {
        // Padding to 16 digits makes text order equal numeric order: 999 sorts before 1000. Record
        // 2000 gets the time 11:33:20.
        Json record{{"schema_version", 1},
                    {"recipient_user_id", ACCOUNT.toStdString()},
                    {"id", QStringLiteral("n-%1").arg(n).toStdString()},
                    {"sequence", QStringLiteral("%1").arg(n, 16, 10, QLatin1Char('0')).toStdString()},
                    {"title", "A reader commented on Book"},
                    {"body", "Three new comments are waiting in the feedback inbox."},
                    {"created_at", QStringLiteral("2026-03-05T11:%1:%2Z").arg(n / 60 % 60, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0')).toStdString()},
                    {"type", "beta_comment_received"},
                    {"metadata", Json{{"count", 3}}},
                    {"action_payload", Json{{"project_id", uid().toStdString()}}}};
        // Marks 666 of the 2,000 records as read.
        if (n % 3 == 0) record["read_at"] = "2026-03-06T09:00:00+00:00";
        if (n % 7 == 0) record["expires_at"] = "2027-01-01T00:00:00+02:00";
        records.push_back(std::move(record));
    }
    // The second argument equals the sequence of the last record.
    reader::NotificationCache(store, ACCOUNT).merge(records, QStringLiteral("0000000000002000"));
    for (auto _ : state) {
        // A new cache object each time, so its construction is measured too.
        const reader::NotificationCache cache(store, ACCOUNT);
        int unread = 0;
        for (const auto& row : cache.rows()) unread += reader::NotificationCache::unread(*row);
        benchmark::DoNotOptimize(unread);
    }
}
BENCHMARK(BM_RowsAndUnreadOf2000Notifications)->Unit(benchmark::kMillisecond);

// A snapshot the size the service takes at most: paragraphs of runs with styles and offsets.
void BM_PayloadHashOfAnEightMebibyteSnapshot(benchmark::State& state) {
    Json paragraphs = Json::array();
    qsizetype size = 0;
    // The size is tested before a paragraph is added, so the last one may pass the bound; the
    // 4,096 bytes held back leave room for it and the enclosing fields.
    for (int index = 0; size < 8 * 1024 * 1024 - 4096; ++index) {
        // Paragraph 2, for example, starts at 800 with 300 times "c", not bold. The second run
        // adds multi-byte characters and a fractional number to the hashed data.
        Json paragraph{{"id", uid().toStdString()},
                       {"style", "Normal"},
                       {"start", index * 400},
                       {"runs", Json::array({Json{{"text", std::string(300, char('a' + index % 26))}, {"bold", index % 3 == 0}},
                                             Json{{"text", "Zoë — “quoted” passage"}, {"italic", true}, {"size", 12.5}}})}};
        // Measured before the move below empties the paragraph; the extra byte is for the
        // separating comma.
        size += qsizetype(paragraph.dump().size()) + 1;
        paragraphs.push_back(std::move(paragraph));
    }
    const Json snapshot{{"document_id", uid().toStdString()}, {"title", "Book"}, {"paragraphs", paragraphs}};
    for (auto _ : state) benchmark::DoNotOptimize(payload_hash(snapshot));
    // Taken after the loop, so this serialisation is not timed.
    state.counters["bytes"] = double(payload_bytes(snapshot).size());
}
BENCHMARK(BM_PayloadHashOfAnEightMebibyteSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
