// Writes the service refused for good. A pass never sends one again while its path and body stay
// the same; the author either sends it once more or drops it together with the local item that
// would keep asking for it.
#include "common/error.h"
#include "common/json.h"
#include "reader_integration/cloud/cloud_rows.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_store.h"

#include <QRegularExpression>

namespace evrelle::reader {

namespace {

using cloud::text_member;

// Both decisions pass through here before they change anything. An operation with no stored row
// and one in a state other than "rejected" throw the same ValueError, so deciding twice fails the
// second time: the first decision has deleted the row.
cloud::Attempt rejected_attempt(const CloudBetaTransport& transport, const QString& operation) {
    const std::optional<cloud::Attempt> row = transport.write(
        [&](SQLite::Database& database) { return cloud::attempt(database, transport.account_id(), operation); });
    if (!row || row->state != u"rejected") throw ValueError("This queued operation is not waiting for a decision.");
    return *row;
}

}  // namespace

std::vector<RejectedWrite> CloudBetaTransport::rejected_writes() const {
    return write([&](SQLite::Database& database) {
        std::vector<RejectedWrite> found;
        SQLite::Statement query(database, "SELECT operation, path, body, status, error FROM attempts "
                                          "WHERE owner = ? AND state = 'rejected' ORDER BY rowid");
        sqlite::bind_text(query, 1, account_id_);
        while (query.executeStep()) {
            RejectedWrite row;
            row.operation = sqlite::text(query.getColumn(0));
            row.path = query.getColumn(1).isNull() ? QString() : sqlite::text(query.getColumn(1));
            // A missing or unreadable body ends as an empty OrderedJson instead of dropping the
            // row, so the refusal is still listed and can be decided by its operation.
            const std::optional<OrderedJson> body =
                query.getColumn(2).isNull() ? std::nullopt : parse_ordered_json(query.getColumn(2).getString());
            row.data = body.value_or(OrderedJson());
            if (!query.getColumn(3).isNull()) row.status = query.getColumn(3).getInt();
            row.error = query.getColumn(4).isNull() ? QString() : sqlite::text(query.getColumn(4));
            found.push_back(std::move(row));
        }
        return found;
    });
}

// Deletes the stored attempt and sends nothing itself. The refusal, its failure count and its
// retry time go together, while the local item that asked for the write stays in place for a later
// pass to offer.
void CloudBetaTransport::retry_rejected(const QString& operation) const {
    rejected_attempt(*this, operation);
    write([&](SQLite::Database& database) { cloud::delete_attempt(database, account_id_, operation); });
}

// Works out from the refused path and body which local item would ask for the write again, settles
// that item, and deletes the attempt last. A body that can't be read is treated as an empty
// object.
void CloudBetaTransport::discard_rejected(const QString& operation) const {
    const cloud::Attempt row = rejected_attempt(*this, operation);
    const std::optional<Json> parsed = parse_json(row.body.toUtf8());
    const Json body = parsed.value_or(Json::object());
    // Splits a beta path into invitation and kind: "/v1/betas/", 43 characters of the class and
    // "/receipts" give that invitation and the kind "receipts". Other paths leave both empty and
    // are told apart by comparing the whole path.
    static const QRegularExpression betas(QStringLiteral("^/v1/betas/([A-Za-z0-9_-]{43})/(snapshots|events|receipts)$"));
    const QRegularExpressionMatch beta = betas.match(row.path);
    const QString invitation = beta.hasMatch() ? beta.captured(1) : QString();
    const QString kind = beta.hasMatch() ? beta.captured(2) : QString();

    // The journal side first: should it fail, the refusal stays and can be decided again.
    if (kind == u"events") {
        // The body has the shape send_actions builds, with the author's action under "payload".
        // The journal is touched only if it still holds that action, which then shows the
        // service's error.
        const Json& action = json_member(body, "payload", null_json());
        const QString action_id = text_member(action, "action_id");
        if (!action_id.isEmpty() && store().comment_action(action_id))
            store().set_comment_action_state(action_id, QStringLiteral("failed"), row.error);
    } else if (row.path == u"/v1/notifications/state") {
        const QString action = text_member(body, "action");
        store().write([&](SQLite::Database& database) {
            for (const Json& id : json_member(body, "ids", null_json())) {
                if (!id.is_string()) continue;
                // The action is part of the match, so a different action queued for the same
                // notification stays in the outbox.
                SQLite::Statement remove(database, "DELETE FROM notification_state_outbox WHERE owner = ? AND id = ? "
                                                   "AND action = ?");
                sqlite::bind_text(remove, 1, account_id_);
                sqlite::bind_text(remove, 2, json_text(id));
                sqlite::bind_text(remove, 3, action);
                remove.exec();
            }
        });
    } else if (row.path == u"/v1/notifications/ack") {
        store().write([&](SQLite::Database& database) {
            // Clears the pending acknowledgement only while it still equals the refused cursor.
            // One that has since moved to another cursor is kept.
            SQLite::Statement clear(database, "UPDATE notification_sync_state SET ack = NULL WHERE owner = ? AND ack = ?");
            sqlite::bind_text(clear, 1, account_id_);
            sqlite::bind_text(clear, 2, text_member(body, "cursor"));
            clear.exec();
        });
    }

    // The cloud rows and the attempt change in one transaction. If a deletion fails, the attempt
    // stays too and the author can decide again.
    write([&](SQLite::Database& database) {
        if (row.path == u"/v1/invitations") {
            const Json sent = body;
            // The refusal holds no snapshot column, so the enrollment is found by comparing whole
            // payloads as parsed JSON. Each enrollment with an equal payload is dropped, as each
            // would send the same request.
            SQLite::Statement query(database, "SELECT snapshot, payload FROM enrollments WHERE owner = ?");
            sqlite::bind_text(query, 1, account_id_);
            std::vector<QString> matching;
            while (query.executeStep()) {
                const std::optional<Json> stored = parse_json(query.getColumn(1).getString());
                if (stored && *stored == sent) matching.push_back(sqlite::text(query.getColumn(0)));
            }
            // Deletes only after the query has run to its end, so the rows being read don't change
            // under it.
            for (const QString& snapshot : matching)
                cloud::run(database, "DELETE FROM enrollments WHERE owner = ? AND snapshot = ?", account_id_, {snapshot});
        } else if (kind == u"snapshots") {
            const QString snapshot = text_member(json_member(body, "snapshot", null_json()), "snapshot_id");
            // Only a route without a confirmed digest is removed. One that already has its digest
            // was accepted and still serves the exchange of feedback.
            cloud::run(database, "DELETE FROM snapshots WHERE owner = ? AND invitation = ? AND id = ? AND sha IS NULL",
                       account_id_, {invitation, snapshot});
        } else if (kind == u"receipts") {
            // The "id" in a receipt body is the event's sequence, as flush_receipts writes it, so
            // it names the owed row directly.
            cloud::run(database, "DELETE FROM receipts WHERE owner = ? AND invitation = ? AND sequence = ?", account_id_,
                       {invitation, text_member(body, "id")});
        } else if (kind == u"events") {
            // Marked as handled, so no pass offers the refused action again.
            const QString action_id = text_member(json_member(body, "payload", null_json()), "action_id");
            // send_actions skips each id found in this table, whatever its digest. The NULL digest
            // also keeps receive_receipts from matching the row, and OR IGNORE leaves an existing
            // row with its digest untouched.
            if (!action_id.isEmpty())
                cloud::run(database, "INSERT OR IGNORE INTO actions (owner, invitation, id, sha) VALUES (?, ?, ?, NULL)",
                           account_id_, {invitation, action_id});
        }
        cloud::delete_attempt(database, account_id_, operation);
    });
}

}  // namespace evrelle::reader
