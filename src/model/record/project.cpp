/*
 * Creates, forks, checks and converts project records, and keeps their extra entries in order with
 * lookup by name. The checks in validate run in a fixed sequence and stop at the first fault by
 * throwing. Image ids are collected from the entry names before master pages and blocks are
 * checked, since both are checked against them. Conversion to JSON carries the extra bytes as
 * base64, and conversion back tests only the shape of the root and of the extra entries, so it
 * does not replace validate.
 */
#include "model/record/project.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "model/record/entry_names.h"
#include "model/record/validation_checks.h"
#include "model/record/workflow_hooks.h"

#include <QSet>

namespace evrelle::model {

// ---- ExtraEntries ---------------------------------------------------------------------------

std::vector<ExtraEntries::Entry>::const_iterator ExtraEntries::find(const std::string& name) const {
    // The index maps a name to its position in the entry list, so whatever changes the list must
    // keep those positions true.
    auto it = index_.find(name);
    return it == index_.end() ? entries_.end() : entries_.begin() + std::ptrdiff_t(it->second);
}

// The pointer leads into the entry list; adding or removing an entry can leave it dangling.
const QByteArray* ExtraEntries::get(const std::string& name) const {
    auto it = find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

void ExtraEntries::set(const std::string& name, QByteArray data) {
    // For a name already present, emplace changes nothing and yields the stored position, so the
    // data is replaced in place and the order stays. For a new name, the current size is the
    // position it is about to take.
    auto [it, added] = index_.emplace(name, entries_.size());
    if (added) entries_.emplace_back(name, std::move(data));
    else entries_[it->second].second = std::move(data);
}

bool ExtraEntries::remove(const std::string& name) {
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    // The position has to be read before the erase, which invalidates the iterator.
    const size_t position = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + std::ptrdiff_t(position));
    // The entries behind the gap have moved down by one. Removing position 1 of four rewrites the
    // index for the entries now at 1 and 2.
    for (size_t i = position; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
}

// ---- new_project ----------------------------------------------------------------------------

void fork_identity(ProjectRecord& project) {
    detach_workflow(project);
    project.manifest["projectId"] = uid().toStdString();
    project.manifest["revisionId"] = uid().toStdString();
    // With no parent and a revision count back at 0, the fork starts a history of its own.
    project.manifest["parentRevisionId"] = nullptr;
    project.manifest["revision"] = 0;
    // The kept entries go into a fresh list because removing them inside the loop would invalidate
    // its iterators. Their order is preserved.
    ExtraEntries kept;
    for (const auto& [name, data] : project.extra)
        if (!is_snapshot_entry(name)) kept.set(name, data);
    project.extra = std::move(kept);
}

ProjectRecord new_project(const QString& mode) {
    // One stamp serves both fields, so a new project has equal created and modified times.
    const QString stamp = now();
    ProjectRecord project;
    project.manifest = {
        {"schemaVersion", 1},
        {"projectId", uid().toStdString()},
        {"created", stamp.toStdString()},
        {"modified", stamp.toStdString()},
        {"revision", 0},
        {"revisionId", uid().toStdString()},
        {"parentRevisionId", nullptr},
        {"documentType", mode.toStdString()},
        {"title", "Untitled"},
        {"author", ""},
    };
    // Page sizes and margins are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches,
    // with margins of one inch. Only the mode "book" starts with mirrored pages. The mode itself
    // is not checked here; validate accepts just "book" and "document".
    project.settings = {
        {"width", 12240},
        {"height", 15840},
        {"orientation", "portrait"},
        {"top", 1440},
        {"bottom", 1440},
        {"inside", 1440},
        {"outside", 1440},
        {"gutter", 0},
        {"mirrored", mode == QLatin1String("book")},
        {"font", "EB Garamond"},
        {"fontSize", 12},
        {"tabWidth", 720},
        {"widowOrphanControl", true},
        {"header", Json::array({"", "", ""})},
        {"footer", Json::array({"", "", ""})},
        {"pageStart", 1},
        {"layoutVersion", "qt-6.10.2-v1"},
    };
    return project;
}

// ---- validate -------------------------------------------------------------------------------

namespace {

[[noreturn]] void fail(const QString& message) { throw Error(message); }
[[noreturn]] void fail(const char* message) { throw Error(message); }

// Structural faults carry a short phrase of their own.
const Json& require(const Json& object, const char* key, const char* where) {
    // Only an absent key is refused below. A key holding null is returned like any other value,
    // and the caller has to check its type.
    if (!object.is_object()) fail(QStringLiteral("Invalid %1").arg(QLatin1String(where)));
    auto it = object.find(key);
    if (it == object.end()) fail(QStringLiteral("Missing %1 %2").arg(QLatin1String(where), QLatin1String(key)));
    return *it;
}

// Gives back the normalized spelling, not the one in the record, so ids can be compared as plain
// strings.
QString require_uuid(const Json& value, const char* what) {
    auto id = value.is_string() ? normalized_uuid(json_text(value)) : std::nullopt;
    if (!id) fail(QStringLiteral("Invalid %1").arg(QLatin1String(what)));
    return *id;
}

double require_number(const Json& value, const char* what) {
    auto number = json_number(value);
    if (!number) fail(QStringLiteral("Invalid %1").arg(QLatin1String(what)));
    return *number;
}

// A JSON value compared against integers as Python compares numbers: 2.0 == 2.
bool number_in(const Json& value, std::initializer_list<int> allowed) {
    auto number = json_number(value);
    if (!number) return false;
    for (int a : allowed)
        if (*number == a) return true;
    return false;
}

void check_ids(const Json& items, const char* kind) {
    if (!items.is_array()) fail(QStringLiteral("Invalid %1").arg(QLatin1String(kind)));
    // The set lives for one call, so ids must be unique among the blocks and among the notes, but
    // a block and a note are not compared with each other.
    QSet<QString> seen;
    for (const Json& item : items) {
        const QString id = require_uuid(require(item, "id", kind), "identifier");
        // Two spellings of one UUID are one identifier.
        if (seen.contains(id)) fail(QStringLiteral("Duplicate %1 identifier").arg(QLatin1String(kind)));
        seen.insert(id);
    }
}

void check_run(const Json& run, const QSet<QString>& images, QSet<QString>& text_boxes) {
    if (!run.is_object()) fail("Invalid paragraph run");
    // Counts keys, whatever their values: a run with both text and image counts 2, an empty object
    // 0, and both are refused.
    const int kinds = int(run.contains("text")) + int(run.contains("image")) + int(run.contains("textBox"));
    if (kinds != 1) fail("Paragraph runs must contain text, an image, or a text box");
    if (run.contains("text")) {
        if (!run["text"].is_string()) fail("Invalid paragraph text");
    } else if (run.contains("textBox")) {
        check_text_box_run(run, text_boxes);
    } else {
        // The count above leaves image as the only possible key here. That matters because
        // indexing a const object with a missing key is undefined.
        const Json& image = run["image"];
        if (!image.is_object()) fail("Invalid image run");
        auto id = image.find("id");
        if (id == image.end() || !id->is_string()) fail("Invalid image identifier");
        const QString image_id = require_uuid(*id, "image identifier");
        // Both sides are normalized ids, so a run may spell the UUID differently from the entry
        // name.
        if (!images.contains(image_id)) fail("Embedded image data is missing");
        for (const char* key : {"width", "height"}) {
            auto it = image.find(key);
            // Either dimension may be left out; one that is given must be a number from 1 to
            // MAX_IMAGE_TWIPS.
            if (it == image.end()) continue;
            auto size = json_number(*it);
            if (!size || *size < 1 || *size > MAX_IMAGE_TWIPS) fail("Invalid image dimensions");
        }
    }
}

void check_block(const Json& block, const QSet<QString>& images, QSet<QString>& text_boxes) {
    const Json& type = require(block, "type", "block");
    // A type that is not a string equals none of these and is refused here too.
    if (type != "paragraph" && type != "sceneBreak" && type != "pageBreak")
        fail("This document contains an unsupported block type; original preserved");

    // json_member hands back a reference, possibly to the default, so the defaults are static and
    // outlive the call.
    static const Json empty_map = Json::object(), no_lines = 0, raised = "raised";
    const Json& paragraph = json_member(block, "paragraph", empty_map);
    if (!paragraph.is_object()) fail("Invalid paragraph settings");

    const Json& lines = json_member(paragraph, "dropCapLines", no_lines);
    // Both tests count: number_in alone would let 2.0 through, and the integer test alone would
    // allow 1 or 6.
    if (!lines.is_number_integer() || !number_in(lines, {0, 2, 3, 4, 5})) fail("Invalid drop cap setting");
    const Json& position = json_member(paragraph, "dropCapPosition", raised);
    if (position != "raised" && position != "dropped") fail("Invalid drop cap position");

    static const Json no_runs = Json::array();
    const Json& runs = json_member(block, "runs", no_runs);
    if (!runs.is_array()) fail("Invalid paragraph content");
    for (const Json& run : runs) check_run(run, images, text_boxes);
}

}  // namespace

// Changes nothing and returns its argument, so a call can stand inside an expression. The numbered
// steps depend on earlier ones, so keep their order.
const ProjectRecord& validate(const ProjectRecord& project) {
    // 1. Entry names.
    for (const auto& [name, data] : project.extra)
        if (!is_safe_member_name(name)) fail(UNSAFE_PATH_MESSAGE);

    // 2–4. Manifest.
    const Json& manifest = project.manifest;
    const Json& schema = require(manifest, "schemaVersion", "manifest");
    // The separate boolean test keeps true from passing as 1. In the message a string schema
    // appears without quotes and any other value as JSON text.
    if (!number_in(schema, {1, 2}) || schema.is_boolean())
        fail(QStringLiteral("Unsupported Evrelle Document schema %1. Original file was not changed.")
                 .arg(schema.is_string() ? json_text(schema) : to_qstring(write_json(schema))));
    require_uuid(require(manifest, "projectId", "manifest"), "project identifier");
    const Json& mode = require(manifest, "documentType", "manifest");
    if (mode != "book" && mode != "document") fail("Unknown document mode");

    // 5–8. Page geometry.
    const Json& settings = project.settings;
    if (!settings.is_object()) fail("Invalid settings");
    static const Json portrait = "portrait";
    // A project without an orientation is treated as portrait.
    const Json& orientation = json_member(settings, "orientation", portrait);
    if (orientation != "portrait" && orientation != "landscape") fail("Page orientation is invalid");
    const double width = require_number(require(settings, "width", "settings"), "page width");
    const double height = require_number(require(settings, "height", "settings"), "page height");
    for (double side : {width, height})
        if (side < MIN_PAGE_TWIPS || side > MAX_PAGE_TWIPS) fail("Page dimensions are invalid");
    // The sums below pick margins by index, so this order is fixed: 0 and 1 are vertical, 2 to 4
    // horizontal.
    double margins[5];
    const char* margin_keys[5] = {"top", "bottom", "inside", "outside", "gutter"};
    for (int i = 0; i < 5; ++i) {
        margins[i] = require_number(require(settings, margin_keys[i], "settings"), margin_keys[i]);
        if (margins[i] < 0) fail("Margins cannot be negative");
    }
    const bool landscape = orientation == "landscape";
    // Width and height are stored as for an upright page and swapped for landscape: 12240 by 15840
    // is then checked as 15840 wide and 12240 high.
    const double page_width = landscape ? height : width;
    const double page_height = landscape ? width : height;
    // The gutter counts against the width. A new project uses 1440 + 1440 + 0 = 2880 of 12240,
    // leaving 9360 for text. A text width of exactly the minimum is already refused.
    if (margins[2] + margins[3] + margins[4] >= page_width - MIN_TEXT_EXTENT_TWIPS)
        fail("Margins leave less than half an inch of text width");
    if (margins[0] + margins[1] >= page_height - MIN_TEXT_EXTENT_TWIPS)
        fail("Margins leave less than half an inch of text height");

    // 9. Identifiers.
    check_ids(project.blocks, "blocks");
    check_ids(project.notes, "notes");

    // 10. Embedded images.
    QSet<QString> images;
    for (const auto& [name, data] : project.extra) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        if (name.rfind("images/", 0) != 0) continue;
        // Seven is the length of "images/". What follows must be a bare UUID, so a name such as
        // "images/a/b" is refused.
        const std::string id = name.substr(7);
        if (id.empty() || id.find('/') != std::string::npos || id.find('\\') != std::string::npos)
            fail("Invalid embedded image identifier");
        // Storing the normalized id is what lets check_run find it whatever the spelling.
        images.insert(require_uuid(Json(id), "embedded image identifier"));
        if (data.isEmpty()) fail("Embedded image data is empty");
    }

    // 11. Master pages.
    if (auto it = settings.find("masterPages"); it != settings.end()) check_master_pages(*it, images);

    // 12. Blocks.
    QSet<QString> text_boxes;
    for (const Json& block : project.blocks) check_block(block, images, text_boxes);

    // 13. Tables.
    check_tables(project);
    return project;
}

// ---- JSON form ------------------------------------------------------------------------------

OrderedJson record_to_json(const ProjectRecord& project) {
    OrderedJson extra = OrderedJson::object();
    // JSON strings cannot hold arbitrary bytes, so each entry travels as base64.
    for (const auto& [name, data] : project.extra) append_member(extra, name, data.toBase64().toStdString());
    OrderedJson result = OrderedJson::object();
    // An ordered object keeps insertion order, so these assignments fix the order of the top-level
    // keys, which is alphabetical.
    result["blocks"] = to_ordered(project.blocks);
    result["extra"] = std::move(extra);
    result["manifest"] = to_ordered(project.manifest);
    result["notes"] = to_ordered(project.notes);
    result["settings"] = to_ordered(project.settings);
    result["tombstones"] = to_ordered(project.tombstones);
    return result;
}

namespace {
// Serves both public overloads: a const ordered value that is copied, and a Json value given up by
// the caller that is moved from.
template <typename J>
ProjectRecord record_from(J&& value) {
    if (!value.is_object()) throw Error("A project record must be a JSON object");
    ProjectRecord project;
    auto take = [&](const char* key, Json& into) {
        auto it = value.find(key);
        // A missing key is no error; the member keeps the value a fresh ProjectRecord has.
        if (it == value.end()) return;
        // Moving spares a copy of the whole manuscript but leaves the source emptied of these
        // members. The ordered form is another type and has to be converted.
        if constexpr (std::is_same_v<std::decay_t<J>, Json>) into = std::move(*it);
        else into = to_sorted(*it);
    };
    take("manifest", project.manifest);
    take("settings", project.settings);
    take("blocks", project.blocks);
    take("notes", project.notes);
    take("tombstones", project.tombstones);
    if (auto it = value.find("extra"); it != value.end()) {
        if (!it->is_object()) throw Error("Invalid project component data");
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            if (!entry->is_string()) throw Error("Invalid project component data");
            // Without the abort option Qt skips invalid characters, and damaged data would decode
            // to wrong bytes without notice.
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(entry->template get<std::string>()),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            // This tests the decoding status, not the size, so an empty string gives an empty
            // entry.
            if (!decoded) throw Error("Invalid project component data");
            project.extra.set(entry.key(), *decoded);
        }
    }
    return project;
}
}  // namespace

ProjectRecord record_from_json(const OrderedJson& value) { return record_from(value); }
ProjectRecord record_from_json(Json&& value) { return record_from(std::move(value)); }

}  // namespace evrelle::model
