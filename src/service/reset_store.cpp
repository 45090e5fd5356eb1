// An administrator's reset of their own authored content: its state by request id, the
// documents it took away, and the bounded deletions it runs.
#include "service/reset_store.h"

#include "common/clock.h"
#include "service/database.h"

#include <string>

namespace evrelle::service::reset_store {

// No row for the id gives nullopt, so a caller can tell a new request from a repeated one. One
// step is enough, since save_debug_reset keeps a single row per request id.
std::optional<std::pair<QString, QString>> debug_reset(db::Connection& database, const QString& request_id) {
    db::Statement query(database, "SELECT account_id, state FROM debug_resets WHERE request_id = ?");
    query.bind_texts({request_id});
    if (!query.step()) return std::nullopt;
    return std::pair{query.column(0).text(), query.column(1).text()};
}

// Saving the same request id again overwrites its row, account included, instead of adding
// another. The time is refreshed too, so for a reset saved as complete it is the time of that
// save, which finished_resets sorts by.
void save_debug_reset(db::Connection& database, const QString& request_id, const QString& account_id, const QString& state) {
    db::Statement save(database,
                           "INSERT INTO debug_resets(request_id, account_id, state, updated_at) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(request_id) DO UPDATE SET account_id = excluded.account_id, state = excluded.state, "
                           "updated_at = excluded.updated_at");
    save.bind_texts({request_id, account_id, state, now()});
    save.run();
}

// Reads the account's invitations, so it has to run before delete_authored_rows removes them; run
// afterwards it finds nothing to add, though documents already kept stay. Repeating it skips the
// pairs already there.
void remember_reset_documents(db::Connection& database, const QString& request_id, const QString& account_id) {
    db::Statement insert(database,
                             "INSERT INTO reset_documents(request_id, document_id) "
                             "SELECT CAST(? AS TEXT), document_id FROM invitations WHERE inviter_id = ? ON CONFLICT DO NOTHING");
    insert.bind_texts({request_id, account_id});
    insert.run();
}

QStringList reset_documents(db::Connection& database, const QString& request_id) {
    db::Statement query(database, "SELECT document_id FROM reset_documents WHERE request_id = ? ORDER BY document_id");
    query.bind_texts({request_id});
    QStringList found;
    while (query.step()) found.append(query.column(0).text());
    return found;
}

// Pages by position rather than by offset: the pair of time and request id breaks ties between
// resets saved at the same moment. With (t1, a), (t1, b) and (t2, c), asking after a with limit 2
// gives b and c. An `after_id` that has no row makes the comparison null and gives an empty list.
QStringList finished_resets(db::Connection& database, const QString& account_id, const QString& after_id, int limit, const QString& only_id) {
    // A finished reset is never saved again, so its `updated_at` keeps its place in the list.
    db::Statement query(database,
                        "SELECT request_id FROM debug_resets WHERE account_id = ? AND state = 'complete' "
                        "AND (? = '' OR request_id = ?) "
                        "AND (? = '' OR (updated_at, request_id) > (SELECT updated_at, request_id FROM debug_resets "
                        "WHERE request_id = ?)) ORDER BY updated_at, request_id LIMIT ?");
    // Each optional filter has two placeholders, one for the empty test and one for the value, so
    // both ids are bound twice and the limit is the sixth.
    query.bind_texts({account_id, only_id, only_id, after_id, after_id});
    query.bind(6, limit);
    QStringList found;
    while (query.step()) found.append(query.column(0).text());
    return found;
}

// All the statements share one budget. With limit 100, 30 applications and 90 opportunities, the
// first deletes 30, the second 70, and the loop stops with 20 opportunities left for another call.
// An invitation is thus reached only once its dependent rows are used up, which matters because
// those are found by joining to it.
int delete_authored_rows(db::Connection& database, const QString& account_id, int limit) {
    // Dependent rows first: applications before the opportunities they answer, a beta read's
    // reader state, final reviews, snapshots, events and receipts before its invitation.
    static const char* const DELETIONS[] = {
        "DELETE FROM beta_applications WHERE rowid IN (SELECT rowid FROM beta_applications WHERE owner_id = ? LIMIT ?)",
        "DELETE FROM beta_opportunities WHERE rowid IN (SELECT rowid FROM beta_opportunities WHERE owner_id = ? LIMIT ?)",
        "DELETE FROM beta_removal_requests WHERE rowid IN (SELECT rowid FROM beta_removal_requests WHERE inviter_id = ? "
        "LIMIT ?)",
        "DELETE FROM beta_completions WHERE rowid IN (SELECT beta_completions.rowid FROM beta_completions JOIN invitations "
        "ON invitations.id = beta_completions.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM beta_reader_states WHERE rowid IN (SELECT beta_reader_states.rowid FROM beta_reader_states JOIN "
        "invitations ON invitations.id = beta_reader_states.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM beta_receipts WHERE rowid IN (SELECT beta_receipts.rowid FROM beta_receipts JOIN invitations "
        "ON invitations.id = beta_receipts.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM beta_items WHERE rowid IN (SELECT beta_items.rowid FROM beta_items JOIN invitations "
        "ON invitations.id = beta_items.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM claimed_projects WHERE rowid IN (SELECT rowid FROM claimed_projects WHERE owner_id = ? LIMIT ?)",
        "DELETE FROM invitations WHERE rowid IN (SELECT rowid FROM invitations WHERE inviter_id = ? LIMIT ?)",
        "DELETE FROM publications WHERE seq IN (SELECT seq FROM publications WHERE account_id = ? LIMIT ?)"};
    int deleted = 0;
    for (const char* sql : DELETIONS) {
        if (deleted >= limit) break;
        // PostgreSQL names a row's place "ctid" where SQLite says "rowid".
        std::string text = sql;
        if (database.postgresql()) {
            // "ctid" does not contain "rowid", so searching again from the same place moves on to
            // the next one. A table or column name containing "rowid" would be rewritten too.
            for (size_t at = text.find("rowid"); at != std::string::npos; at = text.find("rowid", at)) text.replace(at, 5, "ctid");
        }
        db::Statement deletion(database, text);
        deletion.bind(1, account_id);
        // At least 1 here because of the check above; SQLite would take a negative LIMIT as no
        // limit.
        deletion.bind(2, limit - deleted);
        deleted += deletion.run();
    }
    // Less than `limit` means every statement ran out of rows; exactly `limit` may leave more, so
    // another call is needed to know.
    return deleted;
}

}  // namespace evrelle::service::reset_store
