#include "common/storage/sqlite.h"

#include "common/atomic_file.h"
#include "common/private_files.h"

#include <sqlite3.h>

namespace evrelle::sqlite {

namespace {

std::string file_name(const QString& path) { return path.toUtf8().toStdString(); }

// The first read takes the shared lock, which is when SQLite meets a hot journal.
void touch(SQLite::Database& database) { database.execAndGet("SELECT count(*) FROM sqlite_master"); }

}  // namespace

SQLite::Database open_writable(const QString& path, int busy_timeout_ms, bool create, bool durable) {
    const int flags = SQLite::OPEN_READWRITE | (create ? SQLite::OPEN_CREATE : 0);
    // SQLite would make the file under the umask, and its -wal and -shm files take its mode.
    if (create) {
        if (!create_private_file(path)) throw Error(os_error(QStringLiteral("Could not create"), path));
        // Left by an earlier version under the umask; SQLite goes on using them as they are.
        make_private_file(path + QStringLiteral("-wal"));
        make_private_file(path + QStringLiteral("-shm"));
    }
    SQLite::Database database(file_name(path), flags, busy_timeout_ms);
    if (durable) database.exec("PRAGMA synchronous=FULL");
    return database;
}

SQLite::Database open_read_only(const QString& path, int busy_timeout_ms) {
    {
        SQLite::Database database(file_name(path), SQLite::OPEN_READONLY, busy_timeout_ms);
        try {
            touch(database);
            return database;
        } catch (const SQLite::Exception& failure) {
            if (failure.getExtendedErrorCode() != SQLITE_READONLY_ROLLBACK) throw;
        }
    }
    {
        SQLite::Database rollback(file_name(path), SQLite::OPEN_READWRITE, busy_timeout_ms);
        touch(rollback);
    }
    SQLite::Database database(file_name(path), SQLite::OPEN_READONLY, busy_timeout_ms);
    touch(database);
    return database;
}

QByteArray blob(const SQLite::Column& column) {
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

QString text(const SQLite::Column& column) {
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

void bind_text(SQLite::Statement& statement, int index, const QString& value) {
    statement.bind(index, value.toUtf8().toStdString());
}

void bind_blob(SQLite::Statement& statement, int index, const QByteArray& value) {
    statement.bind(index, value.constData(), int(value.size()));
}

}  // namespace evrelle::sqlite
