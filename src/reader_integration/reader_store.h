#pragma once

#include "common/json.h"
#include "common/storage/sqlite.h"
#include "common/text.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace evrelle::reader {

class CommentAction;

inline constexpr std::array<std::string_view, 4> ACTION_DELIVERY_STATES{"pending", "sent", "received", "failed"};
inline constexpr std::array<std::string_view, 3> BETA_STATES{"active", "completed", "archived"};
inline constexpr int JOURNAL_BUSY_TIMEOUT_MS = 10000;

// Stored snapshot and comment objects: keys in their order, ", " and ": ", non-ASCII as itself.
std::string journal_json(const OrderedJson& value);

struct CodePointLess {
    bool operator()(const QString& a, const QString& b) const { return code_point_less(a, b); }
};
// A set of ids that iterates in code-point order.
using IdSet = std::set<QString, CodePointLess>;

// A `snapshots` row.
struct SnapshotRow {
    qint64 seq = 0;
    QString id, author, reader, document, payload, source;
};

struct Notification {
    OrderedJson annotation;  // the stored comment object
    bool unread = true;
};

struct ActionDelivery {
    QString id, comment, reader, document, payload, state;
    double updated = 0;
    QString error;
};

// A `beta_projects` row.
struct BetaProject {
    QString document, title, state, instructions, deadline;
    double updated = 0;
    QString setup;
    std::optional<QByteArray> cover;
};

// The columns every read of a `beta_projects` row selects, in the order `beta_project_row` reads them.
inline constexpr const char* BETA_PROJECT_COLUMNS = "document, title, state, instructions, deadline, updated, setup, cover";
BetaProject beta_project_row(SQLite::Statement& query);

struct ReaderContact {
    QString id, name;
    std::optional<QString> email;  // contacts from before e-mail addresses have none
};

struct BetaReader {
    QString id, name;
    std::optional<QString> email;
    bool paused = false;
};

// A `beta_removals` row.
struct BetaRemoval {
    QString document, title;
    double requested = 0;
    bool cloud_required = false, cloud_done = false;
    QString cloud_owner;
};

struct RemovalReader {
    QString name;
    std::optional<QString> email;
    bool acknowledged = false;
    QString id;
};

struct BetaSetupOptions {
    bool launch = false;
    QString instructions;
    QString deadline;  // empty, or an ISO-8601 calendar date
};

struct RemovalOptions {
    bool cloud_required = false;
    IdSet cloud_readers;  // reached through the account service, which tracks their acknowledgement
    QString cloud_owner;
};

// The durable local journal of beta reading, "reader.sqlite" in its folder. Everything that
// leaves for a reader is committed here first as an immutable row; transports only read
// committed rows and record how far delivery came. Every use opens its own connection, so the
// interface thread and workers use one store freely; refusals throw Error and roll back
// everything the operation wrote.
class ReaderStore {
public:
    // Opens or makes the journal, migrating an older file in place; Error when it cannot.
    explicit ReaderStore(const QString& directory);

    const QString& directory() const { return directory_; }
    const QString& path() const { return path_; }
    const QString& author_id() const { return author_id_; }

    // A new connection for one use: 10 s busy wait, foreign keys enforced, durable commits. The
    // file is in WAL mode, so reads never wait for a writer.
    SQLite::Database connect() const;
    // One use as one transaction; database failures become Error. `write` takes the write lock
    // as it begins: under WAL a read transaction that later writes fails at once, without the
    // busy wait, when another connection committed meanwhile.
    template <class Body>
    auto read(Body&& body) const {
        return sqlite::guarded([&] {
            SQLite::Database database = connect();
            return sqlite::read_transaction(database, [&] { return body(database); });
        });
    }
    template <class Body>
    auto write(Body&& body) const {
        return sqlite::guarded([&] {
            SQLite::Database database = connect();
            return sqlite::write_transaction(database, [&] { return body(database); });
        });
    }

    // Snapshots, comments and author actions.
    std::optional<OrderedJson> snapshot(const QString& ident) const;
    std::optional<SnapshotRow> latest_received(const QString& reader, const QString& document) const;
    bool notifications_enabled() const;
    std::vector<OrderedJson> comments(const QString& document) const;
    std::optional<OrderedJson> comment(const QString& ident) const;
    std::vector<Notification> notifications() const;
    // A token that changes with every write of comments, replies, read marks or author actions,
    // by any connection; none in a journal that lost it, which then counts as always changed.
    std::optional<qint64> feedback_token() const;
    void mark_read(const QString& comment) const;
    IdSet addressed_comments(const QString& document) const;
    IdSet resolved_comments(const QString& document) const;
    QString queue_comment_action(const CommentAction& action) const;
    QString queue_comment_action(const Json& action) const;
    QString queue_comment_action(const OrderedJson& action) const;
    std::optional<OrderedJson> comment_action(const QString& ident) const;
    std::vector<ActionDelivery> comment_action_deliveries() const;
    void set_comment_action_state(const QString& action_id, const QString& state, const QString& error = {}) const;
    void set_comment_action_state(const QString& action_id, const QString& state, const Json& error) const;
    void retry_comment_action(const QString& action_id) const;
    void expire_comment_actions(double age_seconds = 120) const;
    void expire_comment_actions(const Json& age_seconds) const;

    // Beta reads, reader contacts and removals.
    std::optional<BetaProject> beta_project(const QString& document) const;
    IdSet deleted_beta_projects() const;
    void save_beta_setup(const QString& document, const QString& title, const OrderedJson& setup,
                         const QByteArray& cover, const BetaSetupOptions& options = {}) const;
    void set_beta_state(const QString& document, const QString& state) const;
    void pause_beta_reader(const QString& document, const QString& reader, bool paused) const;
    std::vector<BetaReader> beta_readers(const QString& document) const;
    void set_beta_invitation_removed(const QString& document, const QString& reader, bool removed = true) const;
    IdSet removed_beta_readers(const QString& document) const;
    std::vector<ReaderContact> readers() const;
    QString add_reader(const QString& email, const QString& name = {}) const;
    void request_beta_removal(const QString& document, const QString& title, const RemovalOptions& options = {}) const;
    std::optional<BetaRemoval> beta_removal(const QString& document) const;
    // Every removal request, in the order they were recorded.
    std::vector<BetaRemoval> beta_removals() const;
    std::vector<RemovalReader> removal_readers(const QString& document) const;
    void confirm_cloud_removal(const QString& document) const;
    // Marks a frozen reader's acknowledgement of the removal alert; Error when the reader was not
    // asked to acknowledge it.
    void acknowledge_beta_removal(const QString& document, const QString& reader) const;
    // The frozen readers still waiting who hold no delivered snapshot of the document, so the
    // reading app can never ask them (requests recorded before only holders were frozen).
    IdSet undelivered_removal_readers(const QString& document) const;
    void delete_beta_project(const QString& document) const;

private:
    QString queue_parsed(const CommentAction& action) const;

    QString directory_;
    QString path_;
    QString author_id_;
    // One idle connection for the store's life: while it stays open, closing a use's connection
    // is never the last close, which would checkpoint, sync and delete the write-ahead log and
    // make the next use set it up again.
    std::shared_ptr<SQLite::Database> keeper_;
};

}  // namespace evrelle::reader
