#pragma once

#include "common/json.h"
#include "common/storage/sqlite.h"

#include <QString>
#include <optional>
#include <vector>

// Row reads and writes of "cloud-beta.sqlite" that the transport's operations share inside their
// own transaction. Every statement filters on the owning account.
namespace evrelle::reader::cloud {

struct Attempt {
    QString state;
    int failures = 0;
    double retry_at = 0;
    std::optional<int> status;
    QString error;
    QString path;
    QString body;
};

struct Route {
    QString snapshot, invitation, reader, document, sha;  // empty invitation and digest: none yet
};

std::optional<Attempt> attempt(SQLite::Database& database, const QString& owner, const QString& operation);
void store_attempt(SQLite::Database& database, const QString& owner, const QString& operation, const Attempt& row,
                   const QString& path, const OrderedJson& body);
void delete_attempt(SQLite::Database& database, const QString& owner, const QString& operation);

std::optional<Route> route(SQLite::Database& database, const QString& owner, const QString& snapshot);
std::vector<Route> routes(SQLite::Database& database, const QString& owner);
void insert_route(SQLite::Database& database, const QString& owner, const Route& row);
void insert_enrollment(SQLite::Database& database, const QString& owner, const QString& snapshot, const OrderedJson& body);

// The text member of an object; empty when absent or not text.
QString text_member(const Json& object, std::string_view key);
// A failure of the pass with the sentence the author sees.
[[noreturn]] void fail(const char* message);

// One statement with the owner bound first and the texts after it, run to its end.
void run(SQLite::Database& database, const char* statement, const QString& owner, std::initializer_list<QString> values);
// The first column of every row of such a statement.
std::vector<QString> texts(SQLite::Database& database, const char* statement, const QString& owner,
                           std::initializer_list<QString> values = {});

}  // namespace evrelle::reader::cloud
