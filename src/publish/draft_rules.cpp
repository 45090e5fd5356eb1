/*
 * Maps a project id to its draft files, reads and writes them, and holds the rules for building,
 * merging and syncing a draft, keeping no state between calls. A save takes the result of
 * draft_payload through write_draft_bytes and then asks sync_needed whether to send it. The
 * serverRevision and serverVersion members record what the draft was based on, and the refusal and
 * merge rules compare them with the account's answer. Those comparisons work on JSON values, so an
 * absent member counts as null and two absent members are equal.
 */
#include "publish/draft_rules.h"

#include "author_hub/file_locks.h"
#include "common/atomic_file.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/file_error.h"
#include "common/ids.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>
#include <cerrno>

namespace evrelle::publish {

namespace {

Json draft_member(const Json& object, std::string_view key) {
    return object.is_object() ? json_member(object, key, null_json()) : Json();
}

void make_folder(const QString& folder) {
    // Cleared first so that a code left by an earlier call is not reported; when the helper fails
    // without setting errno, EACCES stands in.
    errno = 0;
    if (!make_private_folder(folder)) {
        const int code = errno ? errno : EACCES;
        throw FileError(os_error(QStringLiteral("Could not create the folder"), folder), code);
    }
}

}  // namespace

QString publish_state_directory(const QString& location, const std::optional<QString>& account_id) {
    const QString base = location.isEmpty() ? QDir::home().filePath(QStringLiteral(".evrelle")) : location;
    QString folder = QDir(base).filePath(QStringLiteral("publishing-drafts"));
    // The folder name is the first 24 hex digits of the id's SHA-256, so characters in the id that
    // a file system would reject do not reach the path.
    if (account_id) folder = QDir(folder).filePath(QString::fromLatin1(sha256_hex(account_id->toUtf8()).left(24)));
    make_folder(folder);
    return folder;
}

QString draft_stem(const QString& project_id) {
    const QString trimmed = project_id.trimmed();
    const QString text = normalized_uuid(trimmed).value_or(trimmed);
    QString stem;
    // Walks whole code points, so a letter outside the 16-bit range is kept rather than split into
    // surrogates. For example " ab/c.1 " gives "abc1".
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'_') stem += QString::fromUcs4(&c, 1);
    }
    if (stem.isEmpty()) throw Error(NO_PROJECT_IDENTITY);
    return stem;
}

QString draft_file_path(const QString& directory, const QString& project_id) {
    return QDir(directory).filePath(draft_stem(project_id) + QStringLiteral(".json"));
}

QString draft_cover_path(const QString& directory, const QString& project_id) {
    return QDir(directory).filePath(draft_stem(project_id) + QStringLiteral(".cover"));
}

Json read_publication_draft(const QString& path, const QString& project_id) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    const std::optional<Json> draft = parse_json(file.readAll());
    if (!draft || !draft->is_object()) return Json::object();
    const Json& stored = json_member(*draft, "projectId", null_json());
    // Ids such as "a/b" and "ab" share a stem and so a file name; this exact comparison decides
    // whose draft the file holds.
    if (!stored.is_string() || to_qstring(stored.get_ref<const std::string&>()) != project_id) return Json::object();
    return *draft;
}

Json draft_sections(const Json& draft) {
    Json sections = Json::object();
    for (const PublishSection& section : _PUBLISH_SECTIONS) {
        const Json& value = json_member(draft, section.key, null_json());
        if (value.is_object()) sections[section.key] = value;
    }
    return sections;
}

Json draft_payload(const Json& base, const QString& current_step, const DraftSource& source) {
    Json payload = base.is_object() ? base : Json::object();
    payload["version"] = 1;
    // Read before currentStep and the flag are overwritten. Completion is sticky: once true, it
    // stays true when the author goes back to the first step.
    const bool was_complete = draft_member(payload, "firstStepComplete") == Json(true);
    payload["currentStep"] = to_std(current_step);
    payload["firstStepComplete"] = was_complete || current_step != QLatin1String(FIRST_STEP);
    payload["projectId"] = to_std(source.project_id);
    payload["manuscriptPath"] = to_std(source.manuscript_path);
    payload["title"] = to_std(source.title.isEmpty() ? QString::fromLatin1(UNTITLED_BOOK) : source.title);
    for (const PublishSection& section : _PUBLISH_SECTIONS) {
        const Json held = draft_member(source.sections, section.key);
        // A section the window does not hold keeps the value from `base`, as do members outside
        // the section list, such as serverRevision.
        if (!held.is_object()) continue;
        Json copy = held;
        copy.erase("_bytes");
        payload[section.key] = std::move(copy);
    }
    // A free sale overrides a price left from an earlier choice: saleType "free" with price "4.99"
    // is saved as "0.00".
    if (payload.contains("pricing") && payload["pricing"].is_object() &&
        draft_member(payload["pricing"], "saleType") == Json("free")) {
        payload["pricing"]["price"] = "0.00";
    }
    return payload;
}

void write_draft_bytes(const QString& path, const QByteArray& data) {
    make_folder(QFileInfo(path).absolutePath());
    const auto lock = author_hub::lock_file(path);
    replace_with_new_file(path, data, QStringLiteral(".tmp"));
}

Json live_version(const Json& publication) {
    const Json current = draft_member(publication, "currentVersion");
    return current.is_null() ? draft_member(publication, "version") : current;
}

std::optional<QString> reconnect_refusal(const Json& payload, const Json& answer, const QString& account_id) {
    const Json copy = draft_member(answer, "draft");
    // Without an account copy the owner check is skipped and the copy's revision reads as null. A
    // payload that recorded revision 3 is then refused, while one with no revision passes on to
    // the version check.
    if (copy.is_object() && draft_member(copy, "ownerUserId") != Json(to_std(account_id))) {
        return QStringLiteral("The signed-in account changed. Sign in to the account that owns this draft before "
                              "publishing.");
    }
    if (draft_member(copy, "revision") != draft_member(payload, "serverRevision")) {
        return QStringLiteral("The account draft changed in another session. Reopen Publish and choose which draft "
                              "to keep before syncing. Your local changes have not been overwritten.");
    }
    if (live_version(draft_member(answer, "publication")) != draft_member(payload, "serverVersion")) {
        return QStringLiteral("The live publication changed. Reopen Publish to review its current edition before "
                              "saving this update.");
    }
    return std::nullopt;
}

bool sync_needed(const Json& payload, bool remote_ready, bool retry_sync, bool has_account, const QString& fingerprint) {
    // A retry may sync before the connection is ready, but only with an account. It also skips the
    // fingerprint comparison below, so an unchanged draft is sent again.
    const bool account_copy_used = remote_ready || (retry_sync && has_account);
    if (!account_copy_used) return false;
    return retry_sync || draft_member(payload, "serverDraftFingerprint") != Json(to_std(fingerprint));
}

std::optional<Json> merged_start_draft(const Json& local, const Json& copy) {
    const bool has_local = local.is_object() && !local.empty();
    // A local draft with no serverRevision compares as null, so it does not merge with a copy at
    // revision 2 and the author has to choose.
    if (has_local && draft_member(local, "serverRevision") != draft_member(copy, "revision")) return std::nullopt;
    Json merged = copy;
    if (has_local) {
        // The merge is shallow: a local section replaces the copy's whole section, including
        // fields that only the copy had.
        for (const auto& [key, value] : local.items()) merged[key] = value;
    }
    merged["serverRevision"] = draft_member(copy, "revision");
    return merged;
}

Json adopted_account_copy(const Json& copy) {
    Json draft = copy;
    draft["serverRevision"] = draft_member(copy, "revision");
    return draft;
}

void set_server_version(Json& draft, const Json& publication) {
    draft["serverVersion"] = live_version(publication);
    const Json number = draft_member(publication, "versionNumber");
    draft["serverVersionNumber"] = number.is_null() ? Json(0) : number;
}

}  // namespace evrelle::publish
