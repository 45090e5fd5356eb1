#pragma once

#include "common/json.h"
#include "common/storage/sqlite.h"
#include "reader_integration/reader_store.h"

#include <QString>
#include <optional>
#include <vector>

// Row reads and writes that several operations of the reader journal share inside their own
// transaction.
namespace evrelle::reader::rows {

// A stored JSON object; nullopt for a payload that no longer reads as one.
std::optional<OrderedJson> stored_object(const SQLite::Column& column);

// The contacts with a snapshot of the document or a participant row for it, ordered by name.
std::vector<BetaReader> beta_readers(SQLite::Database& database, const QString& document);

// The documents whose beta read was deleted, and their list written back sorted.
IdSet deleted_documents(SQLite::Database& database);
void store_deleted_documents(SQLite::Database& database, const IdSet& documents);

bool has_removal(SQLite::Database& database, const QString& document);

}  // namespace evrelle::reader::rows
