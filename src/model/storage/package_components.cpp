#include "model/storage/package.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <QSet>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace evrelle::model {

namespace {

std::string block_entry(const Json& block) { return "blocks/" + block.value("id", std::string()) + ".json"; }
std::string note_entry(const Json& note) { return "notes/" + note.value("id", std::string()) + ".json"; }

// Reads an entry and lets its bytes go: the values read from a record take several times the
// memory of its text, and holding both adds to the peak of a large record.
Json parse_entry(QByteArray& bytes, const std::string& name) {
    auto value = parse_json(bytes);
    if (!value) throw Error(QStringLiteral("Invalid project component: %1").arg(to_qstring(name)));
    bytes = QByteArray();
    return std::move(*value);
}

bool blank(const Json& value) {
    return value.is_null() || value == false || value == 0 || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
           ((value.is_array() || value.is_object()) && value.empty());
}

// Older files could hold two text boxes with one id; each later duplicate gets a fresh id and
// loses its links, which pointed at the first box.
void repair_text_box_ids(ProjectRecord& project) {
    if (!project.settings.is_object()) return;
    auto version = project.settings.find("layoutObjectsVersion");
    if (version != project.settings.end() && !blank(*version)) return;
    QSet<QString> seen;
    // One lookup per member: a long book has tens of thousands of runs and hardly a box.
    for (Json& block : project.blocks) {
        if (!block.is_object()) continue;
        const auto runs = block.find("runs");
        if (runs == block.end() || !runs->is_array()) continue;
        for (Json& run : *runs) {
            if (!run.is_object()) continue;
            const auto found = run.find("textBox");
            if (found == run.end() || !found->is_object()) continue;
            Json& box = *found;
            const auto box_id = box.find("id");
            if (box_id == box.end() || !box_id->is_string()) continue;
            // Two spellings of one UUID are one identifier, as validation sees them.
            const QString id = normalized_uuid(json_text(*box_id)).value_or(json_text(*box_id));
            if (seen.contains(id)) {
                box["id"] = uid().toStdString();
                box["linkTo"] = nullptr;
                box["linkFrom"] = nullptr;
            } else {
                seen.insert(id);
            }
        }
    }
}

// The entries `from_components` reads as JSON; every other one it keeps as bytes.
bool read_as_json(const std::string& name) {
    static const std::set<std::string> fixed = {"manifest.json", "settings.json", CHECKSUMS_ENTRY, "tombstones.json",
                                                "document/order.json"};
    const bool listed = name.rfind("blocks/", 0) == 0 || name.rfind("notes/", 0) == 0;
    return fixed.count(name) || (listed && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0);
}

qsizetype read_memory(const QByteArray& bytes) {
    return json_memory_estimate(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// `needed` bytes of memory to read `input` bytes of entries: the bytes themselves and more.
void check_memory_bound(qsizetype input, qsizetype needed) {
    if (needed > std::max(LOAD_MEMORY_PER_BYTE * input, LOAD_MEMORY_FLOOR)) throw Error(LIMITS_MESSAGE);
}

// The entries' bytes and what reading them needs beside: {input, needed}.
std::pair<qsizetype, qsizetype> memory_to_read(const Components& data) {
    qsizetype input = 0, needed = 0;
    for (const auto& [name, bytes] : data) {
        input += bytes.size();
        needed += bytes.size() + (read_as_json(name) ? read_memory(bytes) : 0);
    }
    return {input, needed};
}

}  // namespace

void check_load_memory(const Components& data, const QByteArray* checksums) {
    auto [input, needed] = memory_to_read(data);
    if (checksums) {
        input += checksums->size();
        needed += checksums->size() + read_memory(*checksums);
    }
    check_memory_bound(input, needed);
}

Components components(const ProjectRecord& project) {
    Components out;
    out.reserve(4 + project.blocks.size() + project.notes.size() + project.extra.size());
    out.emplace_back("manifest.json", encoded(project.manifest));
    out.emplace_back("settings.json", encoded(project.settings));
    Json order = Json::array();
    for (const Json& block : project.blocks) order.push_back(block.value("id", Json()));
    out.emplace_back("document/order.json", encoded(order));
    out.emplace_back("tombstones.json", encoded(project.tombstones.is_null() ? Json::array() : project.tombstones));
    for (const Json& block : project.blocks) out.emplace_back(block_entry(block), encoded(block));
    for (const Json& note : project.notes) out.emplace_back(note_entry(note), encoded(note));

    QSet<QString> written;
    for (const auto& [name, data] : out) written.insert(to_qstring(name));
    written.insert(QString::fromLatin1(CHECKSUMS_ENTRY));
    for (const auto& [name, data] : project.extra)
        if (!written.contains(to_qstring(name))) out.emplace_back(name, data);
    return out;
}

ProjectRecord from_components(Components data) {
    check_load_memory(data);
    std::map<std::string, QByteArray*> by_name;
    for (auto& [name, bytes] : data) by_name.emplace(name, &bytes);
    auto entry = [&](const std::string& name) -> QByteArray* {
        auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : it->second;
    };

    QByteArray* order_bytes = entry("document/order.json");
    std::optional<Json> order = order_bytes ? parse_json(*order_bytes) : std::nullopt;
    if (!order || !order->is_array()) throw Error("Missing document order");
    *order_bytes = QByteArray();

    std::vector<std::string> block_names;
    for (const Json& id : *order) {
        if (!id.is_string()) throw Error("Invalid document order");
        block_names.push_back("blocks/" + id.get<std::string>() + ".json");
    }
    // An order that names a block again copies it, which the bound above could not see; a
    // handful of such copies is left for validation to name.
    std::map<std::string, std::optional<qsizetype>> named;  // each block's memory, once it is named again
    qsizetype copies = 0;
    for (const std::string& name : block_names) {
        auto [block, first] = named.try_emplace(name);
        if (first) continue;
        if (!block->second) block->second = entry(name) ? read_memory(*entry(name)) : 0;
        copies += *block->second;
    }
    if (copies > 0) {
        const auto [input, needed] = memory_to_read(data);
        check_memory_bound(input, needed + copies);
    }
    std::vector<std::string> note_names;
    for (const auto& [name, bytes] : data)
        if (name.rfind("notes/", 0) == 0 && name.size() >= 11 && name.compare(name.size() - 5, 5, ".json") == 0)
            note_names.push_back(name);
    std::sort(note_names.begin(), note_names.end());
    note_names.erase(std::unique(note_names.begin(), note_names.end()), note_names.end());

    std::set<std::string> recognised = {"manifest.json", "settings.json", CHECKSUMS_ENTRY, "tombstones.json",
                                        "document/order.json"};
    recognised.insert(block_names.begin(), block_names.end());
    recognised.insert(note_names.begin(), note_names.end());

    ProjectRecord project;
    for (const char* name : {"manifest.json", "settings.json"}) {
        QByteArray* bytes = entry(name);
        if (!bytes) throw Error(QStringLiteral("Project component missing: %1").arg(QLatin1String(name)));
        (std::string(name) == "manifest.json" ? project.manifest : project.settings) = parse_entry(*bytes, name);
    }
    project.blocks = Json::array();
    project.blocks.get_ref<Json::array_t&>().reserve(block_names.size());
    std::map<std::string, size_t> block_read;  // where each entry's block went, for an order that lists it again
    for (const std::string& name : block_names) {
        QByteArray* bytes = entry(name);
        if (!bytes) throw Error(QStringLiteral("Project component missing: %1").arg(to_qstring(name)));
        const auto [read, first] = block_read.emplace(name, project.blocks.size());
        project.blocks.push_back(first ? parse_entry(*bytes, name) : project.blocks[read->second]);
    }
    project.notes = Json::array();
    for (const std::string& name : note_names) project.notes.push_back(parse_entry(*entry(name), name));
    QByteArray* tombstones = entry("tombstones.json");
    project.tombstones = tombstones ? parse_entry(*tombstones, "tombstones.json") : Json::array();
    for (const auto& [name, bytes] : data)
        if (!recognised.count(name)) project.extra.set(name, bytes);

    repair_text_box_ids(project);
    validate(project);
    return project;
}

}  // namespace evrelle::model
