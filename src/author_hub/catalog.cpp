/*
 * Keeps one JSON record per project in a folder per collection, and decides which records an
 * account may see, own or delete. A record belongs to its ownerAccountId or, when that is empty,
 * to the account in the owner file shared by the whole location. register_project, entries and
 * owns look up the signed-in account and pass it to their twins that take an owner. An empty owner
 * means no known account: listing then filters nothing, and purging does nothing.
 */
#include "author_hub/catalog.h"

#include "accounts/account_client.h"
#include "common/atomic_file.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace evrelle::author_hub::catalog {

namespace {

// Owner and record files are a few hundred bytes; a bigger one is not ours.
constexpr qint64 MAX_RECORD_BYTES = 1024 * 1024;

std::optional<Json> read_json_file(const QString& path) {
    QFile file(path);
    // The size is tested before reading, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_RECORD_BYTES) return std::nullopt;
    return parse_json(file.readAll());
}

// The id is hashed for the name, so a slash or other special character in it never reaches the
// path. The same id gives the same file, which is how registering again replaces a record.
QString record_path(const QString& location, const QString& project_id, const QString& collection) {
    return directory(location, collection) + QLatin1Char('/') + QString::fromLatin1(sha256_hex(project_id.toUtf8())) +
           QStringLiteral(".json");
}

// nullopt means a file that is missing, damaged or without the key; legacy_owner goes on looking
// or creating only then.
std::optional<QString> recorded_owner(const QString& path) {
    const std::optional<Json> owner = read_json_file(path);
    if (!owner || !owner->is_object() || !owner->contains("accountId")) return std::nullopt;
    return json_text(*owner, "accountId");
}

// Whether this call created the owner file; a racer that loses reads the winner's.
bool create_owner_file(const QString& path, const QString& owner) {
    OrderedJson content = OrderedJson::object();
    content["accountId"] = owner.toStdString();
    return create_file_once(path, QByteArray::fromStdString(write_json(content, JsonStyle::ordinary())), PRIVATE_FILE_MODE);
}

// With "A" in the owner file, a record owned by "B" stays B's and one without an owner is A's.
// With neither, the answer is empty.
QString effective_owner(const Json& record, const QString& legacy) {
    const QString own = json_text(record, "ownerAccountId");
    return own.isEmpty() ? legacy : own;
}

}  // namespace

QString directory(const QString& location, const QString& collection) {
    return QDir(location).filePath(collection.isEmpty() ? QString::fromLatin1(FORMAT_PROJECTS) : collection);
}

QString current_owner() {
    try {
        accounts::EvrelleAccountClient client = accounts::account_client();
        if (!client.signed_in()) return {};
        const std::optional<Json> cached = client.cached_profile();
        // A login without a cached profile also gives an empty id, so callers treat it like nobody
        // signed in.
        if (!cached || !cached->is_object()) return {};
        return json_text(json_member(*cached, "account", null_json()), "accountId");
    } catch (const std::exception&) {
        return {};
    }
}

QString legacy_owner(const QString& location, const QString& owner) {
    const QString path = QDir(location).filePath(QString::fromLatin1(OWNER_FILE));
    // A recorded account wins over `owner`: the first account stored here keeps the records
    // without an owner, whoever signs in later.
    if (const auto recorded = recorded_owner(path)) return *recorded;
    // Without an owner the function only reads, so a call made while signed out claims nothing.
    if (owner.isEmpty()) return {};
    // Made meanwhile by another caller, or damaged (then left as it is and the answer is empty).
    if (QFileInfo::exists(path)) return recorded_owner(path).value_or(QString());
    if (!make_private_folder(location)) throw Error(os_error(QStringLiteral("Could not create the folder"), location));
    if (create_owner_file(path, owner)) return owner;
    // Another caller won the race: its file is whole, or the name holds something damaged.
    return recorded_owner(path).value_or(QString());
}

void register_project_as(const QString& owner, const QString& location, const QString& project_id, const QString& title,
                         const QString& manuscript_path, const QString& collection, bool first_step_complete) {
    // Called for its effect, not its answer: it records this account as the location's owner when
    // there is none yet.
    legacy_owner(location, owner);
    const QString folder = directory(location, collection);
    if (!make_private_folder(folder)) throw Error(os_error(QStringLiteral("Could not create the folder"), folder));
    OrderedJson record = OrderedJson::object();
    record["projectId"] = project_id.toStdString();
    record["title"] = title.toStdString();
    record["manuscriptPath"] = manuscript_path.toStdString();
    // The record is written afresh, not merged, so a later call that leaves this at its default
    // turns an earlier true back to false.
    record["firstStepComplete"] = first_step_complete;
    // When signed out this is empty text, which effective_owner treats as no owner, so the project
    // falls to the owner file's account.
    record["ownerAccountId"] = owner.toStdString();
    replace_with_new_file(record_path(location, project_id, collection),
                              QByteArray::fromStdString(write_json(record, JsonStyle::ordinary())), QStringLiteral(".tmp"));
}

std::vector<Json> entries_for(const QString& owner, const QString& location, const QString& collection) {
    // Even listing can create the owner file, when somebody is signed in and none exists.
    const QString legacy = legacy_owner(location, owner);
    std::vector<Json> found;
    const QDir folder(directory(location, collection));
    if (!folder.exists()) return found;
    const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        std::optional<Json> record = read_json_file(folder.filePath(name));
        // One damaged record is passed over, so it does not hide the others.
        if (!record || !record->is_object() || !json_member(*record, "projectId", null_json()).is_string()) continue;
        const QString record_owner = effective_owner(*record, legacy);
        // Signed in as "A", records of "A" are listed and those of "B" are not. An empty
        // record_owner means the owner file named no account either; such a record is shown.
        if (owner.isEmpty() || record_owner.isEmpty() || record_owner == owner) found.push_back(std::move(*record));
    }
    return found;
}

bool owns_for(const QString& owner, const QString& location, const QString& project_id, const QString& collection) {
    if (owner.isEmpty()) return true;
    const std::optional<Json> record = read_json_file(record_path(location, project_id, collection));
    const QString own = record && record->is_object() ? json_text(*record, "ownerAccountId") : QString();
    // A project without a readable record is also decided by the owner file. If that names no
    // account the answer is false, although entries_for would list an ownerless record.
    const QString effective = own.isEmpty() ? legacy_owner(location, owner) : own;
    return effective == owner;
}

void register_project(const QString& location, const QString& project_id, const QString& title,
                      const QString& manuscript_path, const QString& collection, bool first_step_complete) {
    register_project_as(current_owner(), location, project_id, title, manuscript_path, collection, first_step_complete);
}

std::vector<Json> entries(const QString& location, const QString& collection) {
    return entries_for(current_owner(), location, collection);
}

bool owns(const QString& location, const QString& project_id, const QString& collection) {
    return owns_for(current_owner(), location, project_id, collection);
}

void purge_owned(const QString& owner, const QString& location) {
    // Without this, an empty owner would equal the empty owner of unclaimed records and delete
    // them.
    if (owner.isEmpty()) return;
    // Read only: a purge never records an owner file.
    const QString legacy = legacy_owner(location);
    for (const char* collection : {FORMAT_PROJECTS, BETA_MANUSCRIPTS}) {
        const QDir folder(directory(location, QString::fromLatin1(collection)));
        if (!folder.exists()) continue;
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Unsorted)) {
            const QString path = folder.filePath(name);
            const std::optional<Json> record = read_json_file(path);
            if (!record || !record->is_object() || effective_owner(*record, legacy) != owner) continue;
            // A failed removal counts as done when the file is gone anyway, for instance deleted
            // meanwhile by another caller.
            if (!QFile::remove(path) && QFileInfo::exists(path)) {
                // Stops at the first failure. Records already deleted stay deleted, and a repeated
                // call goes on with those left.
                throw Error(QStringLiteral("Could not delete the workflow record %1.").arg(QDir::toNativeSeparators(path)));
            }
        }
    }
}

}  // namespace evrelle::author_hub::catalog
