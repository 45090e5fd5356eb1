#include "model/storage/snapshots.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "model/record/workflow_hooks.h"
#include "model/storage/package.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

namespace evrelle::model::snapshots {

namespace {

[[noreturn]] void damaged_index() { throw Error("The snapshot index of this manuscript is damaged."); }

// A private folder (readable only by the user) that is removed with everything in it.
QTemporaryDir private_folder(const char* prefix) {
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + QLatin1String(prefix) + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) throw Error(QStringLiteral("Could not create a temporary folder: ") + folder.errorString());
    return folder;
}

void write_whole(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush())
        throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

// Imported editor notes of the current manuscript replace the restored ones with their id (in
// place) or follow them.
Json merged_notes(const Json& restored, const Json& current) {
    Json notes = restored.is_array() ? restored : Json::array();
    if (!current.is_array()) return notes;
    for (const Json& note : current) {
        if (json_text(note, "source") != QLatin1String("editor_import")) continue;
        const Json& id = json_member(note, "id", null_json());
        auto same = std::find_if(notes.begin(), notes.end(), [&](const Json& kept) {
            return !id.is_null() && json_member(kept, "id", null_json()) == id;
        });
        if (same != notes.end()) *same = note;
        else notes.push_back(note);
    }
    return notes;
}

}  // namespace

Json listing(const ProjectRecord& project) {
    const QByteArray* index = project.extra.get(INDEX_ENTRY);
    if (!index) return Json::array();
    std::optional<Json> records = parse_json(*index);
    if (!records || !records->is_array()) damaged_index();
    for (const Json& record : *records)
        if (!record.is_object() || !json_member(record, "id", null_json()).is_string()) damaged_index();
    return std::move(*records);
}

ProjectRecord create(const ProjectRecord& project, const QString& name, const QString& description,
                     const std::optional<QString>& purpose) {
    return create(ProjectRecord(project), name, description, purpose);
}

ProjectRecord create(ProjectRecord&& project, const QString& name, const QString& description,
                     const std::optional<QString>& purpose) {
    Json records = listing(project);

    // The snapshot is the record without its snapshots (and, for an editing copy, without its
    // rounds): the record lends its parts to that view while the package is made, instead of a
    // whole book being copied for it, and gets them back on every road out.
    struct Lent {
        ProjectRecord& owner;
        ProjectRecord view;
        explicit Lent(ProjectRecord& record) : owner(record) {
            view.manifest.swap(owner.manifest);
            view.settings.swap(owner.settings);
            view.blocks.swap(owner.blocks);
            view.notes.swap(owner.notes);
            view.tombstones.swap(owner.tombstones);
            for (const auto& [entry, data] : owner.extra)
                if (!is_snapshot_entry(entry)) view.extra.set(entry, data);
        }
        ~Lent() {
            owner.manifest.swap(view.manifest);
            owner.settings.swap(view.settings);
            owner.blocks.swap(view.blocks);
            owner.notes.swap(view.notes);
            owner.tombstones.swap(view.tombstones);
        }
    };
    VerifiedPackage package;
    Json revision_id;
    {
        Lent lent(project);
        std::optional<Json> rounds;
        if (purpose == QLatin1String(EDITING_COPY) && lent.view.settings.is_object() &&
            lent.view.settings.contains("editingCopies")) {
            rounds = std::move(lent.view.settings["editingCopies"]);
            lent.view.settings.erase("editingCopies");
        }
        // Made and read back as a saved package would be, in memory: nothing here needs the disk,
        // and writing and forcing a whole book to a scratch file cost more than the rest together.
        try {
            package = verified_package(lent.view);
        } catch (...) {
            if (rounds) lent.view.settings["editingCopies"] = std::move(*rounds);
            throw;
        }
        if (rounds) {
            // The record's own settings hold the rounds: they count towards its size.
            package.component_bytes -= encoded(lent.view.settings).size();
            lent.view.settings["editingCopies"] = std::move(*rounds);
            package.component_bytes += encoded(lent.view.settings).size();
        }
        revision_id = json_member(lent.view.manifest, "revisionId", null_json());
    }

    const QString id = uid();
    const QString title = name.trimmed();
    Json record = {{"id", to_std(id)},
                   {"timestamp", to_std(now())},
                   {"name", to_std(title.isEmpty() ? QString::fromLatin1(UNTITLED) : title)},
                   {"description", to_std(description.trimmed())},
                   {"revisionId", std::move(revision_id)}};
    if (purpose) record["purpose"] = to_std(*purpose);
    records.push_back(std::move(record));

    ProjectRecord result = std::move(project);
    result.extra.set(package_entry(id), std::move(package.bytes));
    result.extra.set(INDEX_ENTRY, encoded(records));
    // The components of the result: those of the package, and every snapshot entry beside them.
    long long total = package.component_bytes;
    for (const auto& [entry, data] : result.extra)
        if (is_snapshot_entry(entry)) total += data.size();
    if (total > SIZE_LIMIT)
        throw Error("Snapshot history would exceed the project size limit. Save a separate copy instead.");
    return result;
}

ProjectRecord load_payload(const QByteArray& package) {
    const QTemporaryDir folder = private_folder("pagora-restore-");
    const QString path = QDir(folder.path()).filePath(QStringLiteral("version.quirn"));
    // A scratch copy in a private folder that goes away at once: no atomic write needed.
    write_whole(path, package);
    return load(path);
}

ProjectRecord restore(const ProjectRecord& project, const QString& ident, const Registry& registry) {
    const Json records = listing(project);
    const std::string wanted = to_std(normalized_uuid(ident).value_or(ident));
    const QByteArray* package = nullptr;
    for (const Json& record : records) {
        if (record["id"].get_ref<const std::string&>() != wanted) continue;
        package = project.extra.get(package_entry(to_qstring(wanted)));
        break;
    }
    if (!package) throw Error("Snapshot not found");

    ProjectRecord restored = load_payload(*package);
    if (json_member(restored.manifest, "projectId", null_json()) != json_member(project.manifest, "projectId", null_json()))
        throw Error("Snapshot belongs to a different project");

    return as_next_revision(project, std::move(restored), registry);
}

}  // namespace evrelle::model::snapshots

namespace evrelle::model {

ProjectRecord as_next_revision(const ProjectRecord& current, ProjectRecord earlier, const Registry& registry) {
    for (const auto& [name, data] : current.extra)
        if (is_snapshot_entry(name)) earlier.extra.set(name, data);

    if (current.settings.is_object() && current.settings.contains("editingCopies")) {
        earlier.settings["editingCopies"] = current.settings["editingCopies"];
        earlier.notes = snapshots::merged_notes(earlier.notes, current.notes);
        reanchor_retained_notes(earlier, registry);
    }

    const Json& revision = json_member(current.manifest, "revision", null_json());
    earlier.manifest["parentRevisionId"] = json_member(current.manifest, "revisionId", null_json());
    earlier.manifest["revisionId"] = to_std(uid());
    earlier.manifest["revision"] = revision.is_number() ? (long long)revision.get<double>() + 1 : 1;
    earlier.manifest["modified"] = to_std(now());
    return earlier;
}

}  // namespace evrelle::model
