/*
 * Stores an author's templates as project packages and turns them back into new documents. Saving
 * strips a copy of the project, renews its identity, marks it with a `userTemplate` manifest entry
 * and names the file after that entry's UUID. Listing accepts a package only when entry and file
 * name agree, because creation finds the file by UUID alone. Creation then removes the mark and
 * renews the identity again. The folder on disk is the only state, so each listing reads the
 * packages afresh.
 */
#include "templates/user_templates.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/private_files.h"
#include "common/text.h"
#include "model/record/workflow_hooks.h"
#include "model/storage/package.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <string>

namespace evrelle::workspace::templates {

namespace {

// Saving, listing and creating all build or cut file names with this suffix; after a change,
// templates already on disk would be neither listed nor found.
const QString PACKAGE_SUFFIX = QStringLiteral(".pmq");

void drop_manifest_keys(model::ProjectRecord& project) {
    for (const char* key : {"importSourceType", "importSourceFilename"}) project.manifest.erase(key);
}

// A new identity for a copy that must never claim to be its source: its own recovery slot and
// history, no other book's or edition's id, no working notes or snapshots.
void renew_identity(model::ProjectRecord& project) {
    model::fork_identity(project);
    // One reading of the clock serves both fields, so `created` and `modified` start out equal.
    const QString stamp = now();
    project.manifest["created"] = to_std(stamp);
    project.manifest["modified"] = to_std(stamp);
    project.manifest["title"] = "Untitled";
    project.notes = Json::array();
    project.tombstones = Json::array();
    drop_manifest_keys(project);
}

// Anything that is not a record with an `objects` list adds nothing. The ids go into a set, so a
// picture used on several pages counts once.
void add_master_images(const Json& definition, QSet<QString>& ids) {
    if (!definition.is_object()) return;
    const Json& objects = json_member(definition, "objects", null_json());
    if (!objects.is_array()) return;
    for (const Json& object : objects)
        if (json_text(object, "type") == QLatin1String("image")) {
            const QString id = json_text(object, "imageId");
            if (!id.isEmpty()) ids.insert(id);
        }
}

// The image ids the master pages use: in the definitions and in the pages' own layouts.
QSet<QString> master_images(const Json& settings) {
    QSet<QString> ids;
    const Json& state = json_member(settings, "masterPages", null_json());
    for (const char* part : {"definitions", "assignments"}) {
        const Json& map = json_member(state, part, null_json());
        // The loop visits the map's values and ignores its keys; values that are not records are
        // skipped by add_master_images.
        if (map.is_object())
            for (const Json& definition : map) add_master_images(definition, ids);
    }
    return ids;
}

}  // namespace

QString template_directory(const QString& location) {
    const QString folder = QDir(location).filePath(QStringLiteral("templates"));
    if (!make_private_folder(folder)) throw Error(QStringLiteral("Could not create the templates folder ") + folder);
    return folder;
}

UserTemplate save_user_template(const QString& location, const model::ProjectRecord& project, const QString& name,
                                const QString& description, bool include_content) {
    // The limits below apply to the cleaned text, which is also what gets stored: "  My   Book "
    // becomes "My Book" and counts as 7.
    const QString clean_name = name.simplified();
    const QString clean_description = description.simplified();
    if (clean_name.isEmpty()) throw Error("Template name is required");
    if (code_point_count(clean_name) > MAX_TEMPLATE_NAME) throw Error("Template name must be 100 characters or fewer");
    if (code_point_count(clean_description) > MAX_TEMPLATE_DESCRIPTION)
        throw Error("Template description must be 280 characters or fewer");

    // This one id goes into the manifest entry, the file name and the returned record.
    // list_user_templates drops the file if the first two differ.
    const QString ident = uid();
    model::ProjectRecord copy = project;
    for (const char* key : {"editingCopies", "writingGoals", "crutchWords", "crutchEnabled"}) copy.settings.erase(key);
    renew_identity(copy);
    // Must follow renew_identity, since `created` is taken from the fresh stamp and not from the
    // source project.
    copy.manifest["userTemplate"] = {{"version", 1},
                                     {"id", to_std(ident)},
                                     {"name", to_std(clean_name)},
                                     {"description", to_std(clean_description)},
                                     {"includeContent", include_content},
                                     {"created", copy.manifest["created"]}};
    if (!include_content) {
        copy.blocks = Json::array();
        const QSet<QString> kept = master_images(copy.settings);
        model::ExtraEntries entries;
        // Entries outside images/ are kept. For "images/abc", mid(7) cuts the seven characters of
        // the folder and leaves "abc" to compare with the ids the master pages use.
        for (const auto& [entry, data] : copy.extra) {
            const QString entry_name = to_qstring(entry);
            if (entry_name.startsWith(QLatin1String("images/")) && !kept.contains(entry_name.mid(7))) continue;
            entries.set(entry, data);
        }
        copy.extra = std::move(entries);
    }
    // Checked before the folder is made or a file written.
    model::validate(copy);
    const QString path = QDir(template_directory(location)).filePath(ident + PACKAGE_SUFFIX);
    model::safe_save(path, copy);
    // The values follow the field order of UserTemplate, so a reordered struct needs this line and
    // the one in list_user_templates changed too. The last value looks at the copy, so it is false
    // when content was left out.
    return {QString::fromLatin1(USER_TEMPLATE_PREFIX) + ident, clean_name, clean_description, path,
            QString::fromLatin1(USER_TEMPLATE_CATEGORY), {}, true, !copy.blocks.empty()};
}

std::vector<UserTemplate> list_user_templates(const QString& location) {
    std::vector<UserTemplate> listed;
    QString folder;
    try {
        folder = template_directory(location);
    } catch (const std::exception&) {
        return listed;
    }
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + PACKAGE_SUFFIX}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        // Qt's name filter ignores case by default; this check does not, so a file ending in
        // ".PMQ" is skipped. Creation looks for the lower-case suffix.
        if (!file.fileName().endsWith(PACKAGE_SUFFIX)) continue;
        try {
            const model::ProjectRecord record = model::load(file.filePath());
            const Json& entry = json_member(record.manifest, "userTemplate", null_json());
            if (!entry.is_object()) continue;
            const Json& version = json_member(entry, "version", null_json());
            // The JSON library treats 1.0 as equal to 1, so the type is tested as well.
            if (!version.is_number_integer() || version != Json(1)) continue;
            const Json& id = json_member(entry, "id", null_json());
            const QString ident = id.is_string() ? json_text(id) : QString();
            const QString stem = file.fileName().chopped(PACKAGE_SUFFIX.size());
            // A renamed or copied package is left out, because its id would lead
            // create_user_document to another file or to none.
            if (!is_uuid(ident) || ident != stem) continue;
            const QString name = json_text(entry, "name").trimmed();
            if (name.isEmpty()) continue;
            listed.push_back({QString::fromLatin1(USER_TEMPLATE_PREFIX) + ident, name,
                              json_text(entry, "description").trimmed(), file.filePath(),
                              QString::fromLatin1(USER_TEMPLATE_CATEGORY), {}, true, !record.blocks.empty()});
        } catch (const std::exception&) {
            // Listing never fails on a bad file; it is simply not offered.
        }
    }
    // Names are case-folded once per template and sorted beside their index. The stable sort keeps
    // equal names in the file-name order of the folder listing. Each index occurs once, so every
    // template is moved out exactly once.
    std::vector<std::pair<QString, size_t>> keys;
    for (size_t index = 0; index < listed.size(); ++index) keys.emplace_back(casefold(listed[index].name), index);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return code_point_less(a.first, b.first); });
    std::vector<UserTemplate> sorted;
    for (const auto& key : keys) sorted.push_back(std::move(listed[key.second]));
    return sorted;
}

model::ProjectRecord create_user_document(const QString& location, const QString& template_id) {
    const QString prefix = QString::fromLatin1(USER_TEMPLATE_PREFIX);
    if (!template_id.startsWith(prefix)) throw Error("Unknown user template");
    // Parsed before it names a file, and in its one spelling, as the file was named.
    const std::optional<QString> ident = normalized_uuid(template_id.mid(prefix.size()));
    // Only a parsed UUID goes on to form the path, so "user:../x" is refused before any file is
    // looked for.
    if (!ident) throw Error("Invalid user template identifier");
    model::ProjectRecord project = model::load(QDir(template_directory(location)).filePath(*ident + PACKAGE_SUFFIX));
    // Without this the new document would still carry the mark of a template.
    project.manifest.erase("userTemplate");
    // Older or hand-made templates may still carry a book's identity and editing-copy rounds.
    renew_identity(project);
    // Checks the record as changed above. The result exists only in memory; the package it came
    // from is not written to.
    model::validate(project);
    return project;
}

}  // namespace evrelle::workspace::templates
