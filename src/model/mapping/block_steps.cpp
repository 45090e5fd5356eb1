// The steps of populate and capture that images, tables, lists, styles, master pages and drop
// caps own. Steps whose document form does not exist yet hold the record's data on the
// paragraph or run so that a round trip returns it unchanged.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"

#include "common/error.h"
#include "common/json_writer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <set>

namespace evrelle::model::steps {

namespace {

const Json& empty_object() {
    static const Json value = Json::object();
    return value;
}

std::optional<Json> held_block_keys(const QTextBlockFormat& format) {
    if (!format.hasProperty(slot::HELD_BLOCK_KEYS)) return std::nullopt;
    return parse_json_object(format.stringProperty(slot::HELD_BLOCK_KEYS));
}

}  // namespace

// --- Images and text boxes ---

QString image_resource_name(const QString& image_id) { return QLatin1String(IMAGE_RESOURCE_PREFIX) + image_id; }

std::optional<QString> image_id_from_resource(const QString& name) {
    if (!name.startsWith(QLatin1String(IMAGE_RESOURCE_PREFIX))) return std::nullopt;
    const QString id = name.mid(qsizetype(std::strlen(IMAGE_RESOURCE_PREFIX))).trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

void install_image_resources(QTextDocument&, const ProjectRecord&) {
    // Pictures are not installed yet: an image shows as an empty box of its size.
}

QTextImageFormat image_format(const Json& run) {
    const Json& image = json_member(run, "image", empty_object());
    const Json& id = json_member(image, "id", null_json());
    if (id.is_null()) throw Error("Image run is missing its image identifier");

    QTextImageFormat format;
    format.setName(image_resource_name(id.is_string() ? json_text(id) : to_qstring(write_json(id))));
    if (auto width = json_number(json_member(image, "width", null_json())); width && *width > 0)
        format.setWidth(units(*width));
    if (auto height = json_number(json_member(image, "height", null_json())); height && *height > 0)
        format.setHeight(units(*height));
    // The whole record rides along until images have their own document form.
    format.setProperty(slot::HELD_IMAGE_RUN, QString::fromUtf8(encoded(image)));
    return format;
}

Json image_run_data(const QTextImageFormat& format) {
    if (auto held = parse_json_object(format.stringProperty(slot::HELD_IMAGE_RUN))) return Json{{"image", *held}};
    // An image made in the document itself: its id and display size.
    Json image = {{"id", to_std(image_id_from_resource(format.name()).value_or(QString()))}};
    if (format.width() > 0) image["width"] = twips(format.width());
    if (format.height() > 0) image["height"] = twips(format.height());
    return Json{{"image", std::move(image)}};
}

QTextCharFormat text_box_format(const Json& run) {
    const Json& record = json_member(run, "textBox", empty_object());
    QTextCharFormat format;
    format.setProperty(model::slot::TEXT_BOX_DATA,
                       QString::fromUtf8(encoded(record.is_object() ? record : empty_object())));
    // The anchor character must add no height to its line.
    format.setProperty(QTextFormat::FontPixelSize, 1.0);
    return format;
}

// --- Tables ---

void RestoreTables::position(QTextCursor& cursor, const Json&, int index) {
    // Table members are ordinary paragraphs until tables are built; their keys are held.
    if (index > 0) cursor.insertBlock();
}

Membership capture_membership(const QTextDocument& doc) {
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        if (qobject_cast<QTextTable*>(frame) && !frame->childFrames().isEmpty())
            throw Error("Nested tables are not supported; use separate tables.");
    }
    Membership membership;
    std::set<std::string> tables_met;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const auto held = held_block_keys(block.blockFormat());
        if (!held || !held->contains("tableCell")) continue;
        Json keys = {{"tableCell", (*held)["tableCell"]}};
        // A paragraph split off a table's first paragraph copies the held keys; the spec stays
        // with the first one only.
        const std::string table_id = json_member((*held)["tableCell"], "tableId", null_json()).dump();
        if (held->contains("tableSpec") && tables_met.insert(table_id).second) keys["tableSpec"] = (*held)["tableSpec"];
        membership.emplace(block.position(), std::move(keys));
    }
    return membership;
}

// --- Lists ---

void RestoreLists::add(QTextCursor&, const Json&) {
    // Lists are held with the other unmapped keys (hold_unmapped_keys) until they are built.
}

std::optional<Json> list_data(const QTextBlock& block) {
    const auto held = held_block_keys(block.blockFormat());
    if (!held || !held->contains("list")) return std::nullopt;
    return (*held)["list"];
}

void hold_unmapped_keys(QTextCursor& cursor, const Json& block) {
    Json held = Json::object();
    for (const char* key : {"list", "tableCell", "tableSpec"})
        if (block.contains(key)) held[key] = block[key];
    if (held.empty()) return;
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(slot::HELD_BLOCK_KEYS, QString::fromUtf8(encoded(held)));
    cursor.setBlockFormat(format);
}

// --- Master pages ---

Json empty_master_state() { return {{"version", 1}, {"definitions", Json::object()}, {"assignments", Json::object()}}; }

Json read_master_state(const QTextDocument& doc) {
    const QString text = doc.rootFrame()->frameFormat().stringProperty(model::slot::MASTER_STATE);
    if (text.isEmpty()) return empty_master_state();
    // The property is only ever written by write_master_state; unreadable text counts as none.
    return parse_json(text.toStdString()).value_or(empty_master_state());
}

void write_master_state(QTextDocument& doc, const Json& state) {
    QTextFrameFormat format = doc.rootFrame()->frameFormat();
    format.setProperty(model::slot::MASTER_STATE, to_qstring(write_json(state, JsonStyle::sorted_spaced())));
    doc.rootFrame()->setFrameFormat(format);
}

// --- Drop caps ---

void refresh_drop_caps(QTextDocument&) {
    // Drop caps are not drawn yet; their paragraph keys round-trip through the block format.
}

}  // namespace evrelle::model::steps
