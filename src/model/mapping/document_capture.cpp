// A live document captured back into a record, and the paragraph identity repair.
#include "model/mapping/capture_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/mapping/style_document.h"

#include "common/clock.h"
#include "common/ids.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace evrelle::model {

namespace {

// The change stamp compares content only: every key but the stamp itself, by value.
bool same_content(const Json& a, const Json& b) {
    auto content_keys = [](const Json& block) {
        size_t count = block.size();
        for (const char* key : {"modified", "revisionId"}) count -= block.contains(key);
        return count;
    };
    if (content_keys(a) != content_keys(b)) return false;
    for (const auto& [key, value] : a.items()) {
        if (key == "modified" || key == "revisionId") continue;
        auto other = b.find(key);
        if (other == b.end() || *other != value) return false;
    }
    return true;
}

// The previous block as the start of the new one; its runs are rebuilt, so they are not copied.
Json copy_except_runs(const Json& block) {
    Json copy = Json::object();
    for (const auto& [key, value] : block.items())
        if (key != "runs") copy[key] = value;
    return copy;
}

std::vector<Json> block_runs(const QTextBlock& block) {
    std::vector<Json> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        if (auto run = run_data(fragment)) runs.push_back(std::move(*run));
    }
    return runs;
}

}  // namespace

namespace capturing {

std::vector<QTextBlock> repair_block_ids(QTextDocument& doc) {
    std::vector<QTextBlock> repair;
    QSet<QString> met;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QString id = block.blockFormat().stringProperty(slot::BLOCK_ID);
        // The later of two equal ids is repaired, so a split keeps the id on its first part.
        if (id.isEmpty() || met.contains(id)) repair.push_back(block);
        else met.insert(id);
    }
    if (repair.empty()) return repair;

    // A large paste repairs many paragraphs: lay the document out once, not once per paragraph.
    const bool pause_layout = repair.size() > 1;
    const bool layout_enabled = doc.isLayoutEnabled();
    if (pause_layout) doc.setLayoutEnabled(false);

    QTextCursor cursor(&doc);
    // Joined to the edit that caused it, so undoing a split or a paste undoes the repair too.
    cursor.joinPreviousEditBlock();
    for (const QTextBlock& block : repair) {
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(slot::BLOCK_ID, uid());
        if (format.stringProperty(slot::BLOCK_KIND).isEmpty()) format.setProperty(slot::BLOCK_KIND, QStringLiteral("paragraph"));
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();

    if (pause_layout) doc.setLayoutEnabled(layout_enabled);
    return repair;
}

}  // namespace capturing

void normalize_ids(QTextDocument& doc) { capturing::repair_block_ids(doc); }

namespace capturing {

// A new part of the record must be copied here too.
ProjectRecord copy_except_blocks(const ProjectRecord& previous) {
    static_assert(sizeof(ProjectRecord) == 5 * sizeof(Json) + sizeof(ExtraEntries));
    ProjectRecord project;
    project.manifest = previous.manifest;
    project.settings = previous.settings;
    project.notes = previous.notes;
    project.tombstones = previous.tombstones;
    project.extra = previous.extra;
    return project;
}

void capture_document_settings(const QTextDocument& doc, Json& settings) {
    settings["masterPages"] = steps::read_master_state(doc);
    settings["layoutObjectsVersion"] = 1;
    const QString registry = styles::registry_text(doc);
    if (registry.isEmpty()) return;
    // Written only by the registry itself; should it ever not parse, the stored styles stay.
    if (auto styles = parse_json(registry.toStdString())) {
        settings["styles"] = std::move(*styles);
        settings["stylesVersion"] = 2;
    }
}

BlockIndex blocks_by_id(const Json& blocks) {
    BlockIndex found;
    for (const Json& block : blocks) {
        const Json& id = json_member(block, "id", null_json());
        if (id.is_string()) found.emplace(id.get<std::string>(), &block);
    }
    return found;
}

Json capture_block(const QTextBlock& paragraph, CaptureWalk& walk, std::string& id) {
    static const Json empty_block = Json::object();
    const QTextBlockFormat format = paragraph.blockFormat();
    id = to_std(format.stringProperty(slot::BLOCK_ID));
    const auto found = walk.previous_blocks.find(id);
    const Json& before = found != walk.previous_blocks.end() ? *found->second : empty_block;
    Json block = found != walk.previous_blocks.end() ? copy_except_runs(before) : Json{{"id", id}, {"created", to_std(now())}};

    // A paragraph split off an import's first paragraph copies the property, not the key.
    auto boundary = json_property(format, slot::IMPORT_BOUNDARY);
    if (boundary && !boundary->empty() && walk.boundaries_met.insert(json_member(*boundary, "id", null_json()).dump()).second)
        block["importBoundary"] = std::move(*boundary);
    else
        block.erase("importBoundary");

    block.erase("tableCell");
    block.erase("tableSpec");
    if (auto member = walk.membership.find(paragraph.position()); member != walk.membership.end())
        for (const auto& [key, value] : member->second.items()) block[key] = value;

    QString kind = format.stringProperty(slot::BLOCK_KIND);
    if (kind.isEmpty()) kind = QStringLiteral("paragraph");
    if (kind == QLatin1String("sceneBreak") && paragraph.text() != QLatin1String(SCENE_BREAK_TEXT))
        kind = QStringLiteral("paragraph");
    block["type"] = to_std(kind);

    block["paragraph"] = paragraph_data(format, json_member(block, "paragraph", null_json()), walk.settings);

    Json runs = Json::array();
    if (kind != QLatin1String("sceneBreak"))
        for (Json& run : block_runs(paragraph)) runs.push_back(std::move(run));
    block["runs"] = std::move(runs);

    if (auto list = steps::list_data(paragraph)) block["list"] = std::move(*list);
    else block.erase("list");

    if (!same_content(before, block)) {
        block["modified"] = to_std(now());
        block["revisionId"] = to_std(uid());
    }
    return block;
}

// Tombstones are only ever appended: a block deleted twice has two.
void append_tombstones(const std::vector<const Json*>& previous_blocks, const HeldId& captured, Json& tombstones) {
    if (!tombstones.is_array()) tombstones = Json::array();
    for (const Json* block : previous_blocks) {
        const Json& id = json_member(*block, "id", null_json());
        if (id.is_string() && !captured(id.get<std::string>()))
            tombstones.push_back({{"id", id}, {"kind", "block"}, {"modified", to_std(now())}});
    }
}

void mark_orphaned_notes(const HeldId& captured, Json& notes) {
    static const Json no_anchor = Json::object();
    for (Json& note : notes) {
        if (!note.is_object()) continue;
        const Json& block_id = json_member(json_member(note, "anchor", no_anchor), "blockId", null_json());
        note["orphaned"] = !(block_id.is_string() && captured(block_id.get<std::string>()));
    }
}

// Every capture is a new revision made from the previous one.
void advance_revision(Json& manifest) {
    const Json revision_id = json_member(manifest, "revisionId", null_json());
    manifest["parentRevisionId"] = revision_id;
    manifest["revisionId"] = to_std(uid());
    const Json& revision = json_member(manifest, "revision", null_json());
    manifest["revision"] = revision.is_number() ? (long long)revision.get<double>() + 1 : 1;
    manifest["modified"] = to_std(now());
}

}  // namespace capturing

ProjectRecord capture(const QTextDocument& source, const ProjectRecord& previous) {
    using namespace capturing;
    // The repairs capture makes are invisible (ids, list ids); the text never changes.
    QTextDocument& doc = const_cast<QTextDocument&>(source);
    normalize_ids(doc);

    // Copying the previous blocks would be most of the cost; they are rebuilt from the document.
    ProjectRecord project = copy_except_blocks(previous);
    capture_document_settings(doc, project.settings);

    const BlockIndex previous_blocks = blocks_by_id(previous.blocks);
    const steps::Membership membership = steps::capture_membership(doc);
    CaptureWalk walk{previous_blocks, membership, project.settings, {}};
    project.manifest["schemaVersion"] = membership.empty() ? 1 : 2;

    Json blocks = Json::array();
    std::unordered_set<std::string> captured_ids;
    for (QTextBlock paragraph = doc.begin(); paragraph.isValid(); paragraph = paragraph.next()) {
        std::string id;
        blocks.push_back(capture_block(paragraph, walk, id));
        captured_ids.insert(std::move(id));
    }
    const HeldId captured = [&](const std::string& id) { return captured_ids.count(id) > 0; };

    std::vector<const Json*> previous_list;
    previous_list.reserve(previous.blocks.size());
    for (const Json& block : previous.blocks) previous_list.push_back(&block);
    append_tombstones(previous_list, captured, project.tombstones);
    project.blocks = std::move(blocks);
    mark_orphaned_notes(captured, project.notes);
    advance_revision(project.manifest);
    return project;
}

ProjectRecord saved_form(const ProjectRecord& project) {
    ImageDocument document;
    populate(document, project);
    ProjectRecord saved = capture(document, project);
    saved.manifest = project.manifest;
    return saved;
}

}  // namespace evrelle::model
