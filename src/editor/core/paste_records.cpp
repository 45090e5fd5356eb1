/*
 * Prepares copied paragraph records as plain JSON, before any document is built from them. The
 * shape check comes first, since the functions that change records index each one's run list
 * without testing it again. Renewing identities rewrites ids and links in place, while resolving
 * images rebuilds the run lists and gathers the picture bytes they need. Those entries and the
 * records can then be put together into a project.
 */
#include "editor/core/paste_records.h"

#include "common/ids.h"
#include "common/images/pictures.h"
#include "layout/text_box.h"
#include "model/record/links.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace evrelle::editor {

namespace {
constexpr char16_t OBJECT_REPLACEMENT = u'\uFFFC';
constexpr const char* IMAGE_ENTRY_PREFIX = "images/";
}  // namespace

// An empty list passes. The entries of a run list are not examined here, so later steps still have
// to test whether a run is an object.
bool well_formed_records(const Json& records) {
    if (!records.is_array()) return false;
    return std::all_of(records.begin(), records.end(), [](const Json& record) {
        return record.is_object() && record.contains("runs") && record["runs"].is_array();
    });
}

void renew_identities(Json& records) {
    // Keyed by the JSON value itself, so a list id need not be a string, and the number 1 and the
    // text "1" remain separate lists.
    std::map<Json, std::string> list_ids;
    std::map<std::string, std::string> renewed;  // old block id -> new
    for (Json& record : records) {
        const std::string fresh = to_std(uid());
        // When two records carry the same old id, emplace keeps the first, so links to that id
        // lead to the first of them. Both still get ids of their own.
        if (record.contains("id") && record["id"].is_string()) renewed.emplace(record["id"].get<std::string>(), fresh);
        record["id"] = fresh;
        for (Json& run : record["runs"]) {
            if (!run.is_object()) continue;
            if (run.contains("textBox") && run["textBox"].is_object()) {
                // An independent copy of the box at the same place.
                run["textBox"] = layout::independent_copy(run["textBox"], 0);
            } else if (run.contains("text") && run["text"].is_string()) {
                QString text = json_text(run["text"]);
                // In a Qt document this character stands for an embedded object, so it must not
                // arrive as ordinary text.
                text.remove(QChar(OBJECT_REPLACEMENT));
                run["text"] = to_std(text);
                // A size that is no number counts as 12; 200 becomes 72 and 3 becomes 6.
                const double size = json_number(json_member(run, "size", null_json())).value_or(12);
                run["size"] = std::clamp(size, 6.0, 72.0);
            }
        }
        if (record.contains("list") && record["list"].is_object() && record["list"].contains("id")) {
            Json& list = record["list"];
            // The first record of a list creates the entry and its new id; later records with the
            // same old id find it and reuse that id.
            auto [entry, added] = list_ids.try_emplace(list["id"]);
            if (added) entry->second = to_std(uid());
            list["id"] = entry->second;
        }
    }
    // Links among the records go to the renewed blocks; links to other places stay as they are.
    for (Json& record : records)
        for (Json& run : record["runs"]) {
            const std::optional<QString> link = model::links::of_run(run);
            if (!link || !model::links::is_internal(*link)) continue;
            // This needs the map filled by the whole first loop, because a link may point to a
            // record further down.
            const auto found = renewed.find(to_std(model::links::target_block(*link)));
            if (found != renewed.end()) run[model::links::KEY] = to_std(model::links::to_block(QString::fromStdString(found->second)));
        }
}

// Each picture is encoded once however many runs show it, and an id without an entry in the extras
// is passed over.
Json carried_images(const Json& records, const model::ExtraEntries& extra) {
    Json pictures = Json::object();
    for (const Json& record : records) {
        for (const Json& run : json_member(record, "runs", null_json())) {
            const Json& id = json_member(json_member(run, "image", null_json()), "id", null_json());
            if (!id.is_string() || pictures.contains(id.get<std::string>())) continue;
            if (const QByteArray* bytes = extra.get(IMAGE_ENTRY_PREFIX + id.get<std::string>()))
                pictures[id.get<std::string>()] = bytes->toBase64().toStdString();
        }
    }
    return pictures;
}

namespace {
// The id of a target entry that holds exactly these bytes.
std::optional<std::string> entry_with_bytes(const model::ExtraEntries& target, const QByteArray& bytes) {
    for (const auto& [name, stored] : target)
        if (name.rfind(IMAGE_ENTRY_PREFIX, 0) == 0 && stored == bytes) return name.substr(std::strlen(IMAGE_ENTRY_PREFIX));
    return std::nullopt;
}
}  // namespace

// Looks for each image in the target first, then among pictures already added by this call, and
// last in the carried ones. Runs without an image pass through unchanged, and a record that loses
// all its runs stays with an empty list.
ResolvedImages resolve_images(Json& records, const model::ExtraEntries& target, const Json& carried) {
    ResolvedImages result;
    for (Json& record : records) {
        Json kept = Json::array();
        for (Json& run : record["runs"]) {
            if (run.is_object() && run.contains("image")) {
                const QString id = json_text(json_member(run["image"], "id", null_json()));
                std::string entry = IMAGE_ENTRY_PREFIX + to_std(id);
                const QByteArray* bytes = id.isEmpty() ? nullptr : target.get(entry);
                if (!bytes) bytes = result.added.get(entry);
                if (!bytes && !id.isEmpty()) {
                    // A picture from another manuscript, checked like any picture from outside.
                    const Json& text = json_member(carried, to_std(id), null_json());
                    const QByteArray picture =
                        text.is_string() ? QByteArray::fromBase64(QByteArray::fromStdString(text.get<std::string>()))
                                         : QByteArray();
                    if (!picture.isEmpty() && pictures::probe(picture).ok()) {
                        // With equal bytes already in the target, the run takes over that entry's
                        // id, so the picture is not stored twice.
                        if (std::optional<std::string> same = entry_with_bytes(target, picture)) {
                            run["image"]["id"] = *same;
                            entry = IMAGE_ENTRY_PREFIX + *same;
                            bytes = target.get(entry);
                        } else if (normalized_uuid(id)) {
                            // A new entry is made only under an id that normalized_uuid accepts.
                            // The pointer is fetched after storing, so it refers to the copy held
                            // in the result.
                            result.added.set(entry, picture);
                            bytes = result.added.get(entry);
                        }
                    }
                }
                // Images the target manuscript cannot show are left out.
                if (!bytes) continue;
                // Entries the target already had are recorded too, so this set alone covers every
                // image run that is kept.
                result.used.set(entry, *bytes);
            }
            kept.push_back(std::move(run));
        }
        record["runs"] = std::move(kept);
    }
    return result;
}

model::ProjectRecord paste_project(const Json& records, model::ExtraEntries images) {
    model::ProjectRecord project = model::new_project();
    project.blocks = records;
    project.extra = std::move(images);
    // The schema version is raised to 2 only when some record has a table cell; otherwise the new
    // project's own version stands.
    const bool tables = std::any_of(records.begin(), records.end(),
                                    [](const Json& record) { return record.contains("tableCell"); });
    if (tables) project.manifest["schemaVersion"] = 2;
    return project;
}

}  // namespace evrelle::editor
