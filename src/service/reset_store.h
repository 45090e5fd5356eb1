#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace evrelle::service::db {
class Connection;
}

// An administrator's reset of their own authored content, kept beside the accounts.
namespace evrelle::service::reset_store {

// A reset by request id: its account and "running" or "complete"; nullopt for an id never seen.
std::optional<std::pair<QString, QString>> debug_reset(db::Connection& database, const QString& request_id);
void save_debug_reset(db::Connection& database, const QString& request_id, const QString& account_id, const QString& state);
// Keeps, under a reset's request id, the documents of the account's invitations before the reset
// deletes them; what a reset kept; up to `limit` of the account's finished resets, oldest first,
// after the reset `after_id` (from the first when empty), or only `only_id` when that is given.
void remember_reset_documents(db::Connection& database, const QString& request_id, const QString& account_id);
QStringList reset_documents(db::Connection& database, const QString& request_id);
QStringList finished_resets(db::Connection& database, const QString& account_id, const QString& after_id, int limit,
                            const QString& only_id = {});
// Deletes up to `limit` rows of the account's authored content (applications to its
// opportunities, opportunities, the snapshots, events and receipts of the invitations it sent,
// those invitations, publications); the number deleted.
int delete_authored_rows(db::Connection& database, const QString& account_id, int limit);

}  // namespace evrelle::service::reset_store
