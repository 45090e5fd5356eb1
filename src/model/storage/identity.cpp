#include "model/storage/identity.h"

#include "common/error.h"
#include "common/ids.h"
#include "model/storage/package.h"

#include <QFileInfo>
#include <tuple>

namespace evrelle::model {

namespace {

// Tries before giving up on a file that another writer keeps replacing.
constexpr int COMMIT_ATTEMPTS = 5;

const char* const DIFFERENT_PROJECT =
    "The open manuscript and the saved .pmq file have different project identities. This can happen with a "
    "recovered copy or a separate editing copy. Return to Rudiz and choose Save As to save the open copy as a "
    "new .pmq file, then continue publishing. The original file has not been overwritten.";
const char* const DIFFERENT_BOOK =
    "The saved file belongs to a different book or edition than the open manuscript. Return to Rudiz and choose "
    "Save As to save this copy separately, or reopen the intended saved manuscript before publishing.";

[[noreturn]] void invalid_identity(const char* kind) {
    throw Error(QStringLiteral("The manuscript has an invalid %1 identity. Its existing identifier has been "
                               "preserved. Reopen the intended saved manuscript; if the problem remains, contact "
                               "Evrelle support with this message.")
                    .arg(QLatin1String(kind)));
}

// A manifest's value of `key` when it holds one (not absent, null or empty text).
std::optional<Json> held(const Json& manifest, const char* key) {
    const Json& value = json_member(manifest, key, null_json());
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) return std::nullopt;
    return value;
}

QString uuid_text(const Json& value, const char* kind) {
    if (!value.is_string() || !is_uuid(json_text(value))) invalid_identity(kind);
    return json_text(value);
}

// The saved file was replaced since it was loaded: the commit starts again on the new file.
struct FileReplaced {};

}  // namespace

QString ensure_edition_id(Json& record) {
    if (!held(record, "edition_id")) {
        record["edition_id"] = to_std(uid());
        return json_text(record["edition_id"]);
    }
    return uuid_text(record["edition_id"], "edition");
}

BookIdentity commit_identity(const Json& open_manifest, const std::optional<QString>& path) {
    for (int attempt = 1;; ++attempt) {
        // The manifest alone settles the common case, ids already committed, without reading the
        // whole package: every publish draft save asks, and a novel with pictures takes a while.
        std::optional<Json> stored_manifest;
        if (path && QFileInfo(*path).isFile()) stored_manifest = load_manifest(*path);
        if (stored_manifest && json_member(*stored_manifest, "projectId", null_json()) !=
                                   json_member(open_manifest, "projectId", null_json()))
            throw Error(DIFFERENT_PROJECT);

        BookIdentity identity;
        for (const auto& [key, kind, value] : {std::tuple{"book_id", "book", &identity.book_id},
                                               std::tuple{"edition_id", "edition", &identity.edition_id}}) {
            const std::optional<Json> stored = stored_manifest ? held(*stored_manifest, key) : std::nullopt;
            const std::optional<Json> open = held(open_manifest, key);
            if (stored && open && *stored != *open) throw Error(DIFFERENT_BOOK);
            if (stored || open) {
                *value = uuid_text(stored ? *stored : *open, kind);
            } else {
                Json fresh = Json::object();
                *value = ensure_edition_id(fresh);
            }
        }

        if (!stored_manifest || (json_member(*stored_manifest, "book_id", null_json()) == to_std(identity.book_id) &&
                                 json_member(*stored_manifest, "edition_id", null_json()) == to_std(identity.edition_id)))
            return identity;

        // Only the identity changes in the file: its own content is written back, never the open
        // manuscript's unsaved writing. A save that landed since the manifest was read must not be
        // undone.
        const Json read_revision = json_member(*stored_manifest, "revisionId", null_json());
        try {
            ProjectRecord saved = load(*path);
            if (json_member(saved.manifest, "revisionId", null_json()) != read_revision) throw FileReplaced{};
            saved.manifest["book_id"] = to_std(identity.book_id);
            saved.manifest["edition_id"] = to_std(identity.edition_id);
            safe_save(*path, saved, [&] {
                if (json_member(load_manifest(*path), "revisionId", null_json()) != read_revision) throw FileReplaced{};
            });
            return identity;
        } catch (const FileReplaced&) {
            if (attempt == COMMIT_ATTEMPTS)
                throw Error("The saved file kept changing while its publication identity was recorded. Try again.");
        }
    }
}

BookIdentity ensure_identity(ProjectRecord& project, const std::optional<QString>& path) {
    const BookIdentity identity = commit_identity(project.manifest, path);
    project.manifest["book_id"] = to_std(identity.book_id);
    project.manifest["edition_id"] = to_std(identity.edition_id);
    return identity;
}

}  // namespace evrelle::model
