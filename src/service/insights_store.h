#pragma once

#include "common/json.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace evrelle::service::db {
class Connection;
}

namespace evrelle::service {

// One frozen Insights report as its owner's list shows it. `created_ms` orders the list (newest
// first) and, with `row`, names a place in it.
struct InsightsSnapshotRow {
    std::int64_t row = 0;
    std::int64_t created_ms = 0;
    OrderedJson summary;  // snapshotId, bookId, bookTitle, createdAt, readerCount, sampleSize
};

// Filters of the owner's report list. `after` is the (created_ms, row) of the last row of the
// previous page.
struct InsightsSnapshotQuery {
    QString book_id;
    std::optional<std::int64_t> since_ms;
    std::optional<std::pair<std::int64_t, std::int64_t>> after;
    int limit = 20;
};

// The Insights results kept per owner and book: the current results of each context and the frozen
// reports. Payloads are kept as the text they were given, so their member order survives. The
// daily processing that makes them is not part of this service; the test build stores them. On
// the calling thread's connection; callers hold the transaction.
// The tables of Insights, created by Store when it opens the database.
const char* insights_schema();

class InsightsStore {
public:
    // Creates the tables when missing.
    explicit InsightsStore(db::Connection& database);

    std::optional<OrderedJson> current(const QString& account_id, const QString& context, const QString& book_id);
    // Stores the payload, or removes it when it is null.
    void set_current(const QString& account_id, const QString& context, const QString& book_id, const OrderedJson& payload);

    std::optional<OrderedJson> snapshot(const QString& account_id, const QString& snapshot_id);
    // Stores or replaces a report of the owner by its `snapshotId`.
    void save_snapshot(const QString& account_id, const QString& book_id, std::int64_t created_ms,
                       const OrderedJson& summary, const OrderedJson& payload);
    QList<InsightsSnapshotRow> snapshots(const QString& account_id, const InsightsSnapshotQuery& query);

private:
    db::Connection& database_;
};

}  // namespace evrelle::service
