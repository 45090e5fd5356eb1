// The steps of populate and capture that images, tables, lists, styles, master pages and drop
// caps own. Steps whose document form does not exist yet hold the record's data on the
// paragraph or run so that a round trip returns it unchanged.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "common/text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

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

// RestoreTables and capture_membership are in table_steps.cpp, beside the table mapping.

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
    for (const char* key : {"list"})
        if (block.contains(key)) held[key] = block[key];
    if (held.empty()) return;
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(slot::HELD_BLOCK_KEYS, QString::fromUtf8(encoded(held)));
    cursor.setBlockFormat(format);
}

// --- Paragraph styles ---

namespace {

struct BuiltinStyle {
    const char* id;
    const char* name;
    int outline_level;
    double size;  // 0: the settings' font size
    bool bold;
    int before, after, line_spacing;
};

constexpr BuiltinStyle BUILTIN_STYLES[] = {
    {"normal", "Normal", 0, 0, false, 0, 0, 120},
    {"noSpacing", "No Spacing", 0, 0, false, 0, 0, 100},
    {"heading1", "Heading 1", 1, 20, true, 240, 120, 120},
    {"heading2", "Heading 2", 2, 16, true, 240, 120, 120},
    {"heading3", "Heading 3", 3, 14, true, 240, 120, 120},
};

const BuiltinStyle* builtin(const QString& id) {
    for (const BuiltinStyle& style : BUILTIN_STYLES)
        if (id == QLatin1String(style.id)) return &style;
    return nullptr;
}

Json style_defaults(const BuiltinStyle& style, const Json& settings) {
    const Json& font_size = json_member(settings, "fontSize", null_json());
    Json definition = {
        {"id", style.id},
        {"displayName", style.name},
        {"outlineLevel", style.outline_level},
        {"font", json_member(settings, "font", null_json())},
        {"size", style.size > 0 ? Json(style.size) : font_size},
        {"bold", style.bold},
        {"italic", false},
        {"underline", false},
        {"strike", false},
        {"vertical", nullptr},
        {"color", nullptr},
        {"highlight", nullptr},
        {"paragraph",
         {{"style", style.name}, {"styleId", style.id}, {"alignment", 1}, {"firstLine", 0}, {"left", 0},
          {"right", 0}, {"before", style.before}, {"after", style.after}, {"lineSpacing", style.line_spacing},
          {"pageBreakBefore", false}}},
    };
    return definition;
}

Json normalized_spec(const QString& id, const Json& spec, const Json& settings) {
    const BuiltinStyle* known = builtin(id);
    Json base = style_defaults(known ? *known : BUILTIN_STYLES[0], settings);
    if (!known) {
        base["id"] = to_std(id);
        const QString name = values::member_text(spec, "displayName");
        base["displayName"] = to_std(name.isEmpty() ? QStringLiteral("Custom Style") : name);
    }
    if (spec.is_object()) {
        for (const auto& [key, value] : spec.items())
            if (key != "paragraph") base[key] = value;
        const Json& paragraph = json_member(spec, "paragraph", null_json());
        if (paragraph.is_object() && base["paragraph"].is_object())
            for (const auto& [key, value] : paragraph.items()) base["paragraph"][key] = value;
    }
    base["id"] = to_std(id);
    QString name = values::member_text(base, "displayName");
    if (name.isEmpty()) name = known ? QLatin1String(known->name) : QStringLiteral("Custom Style");
    base["displayName"] = to_std(name);
    if (base["paragraph"].is_object()) {
        base["paragraph"]["style"] = to_std(name);
        base["paragraph"]["styleId"] = to_std(id);
    }
    return base;
}

}  // namespace

QString style_identity(const Json& value) {
    if (value.is_null()) return QStringLiteral("normal");
    const QString text = value.is_string() ? json_text(value) : to_qstring(write_json(value));
    if (text.isEmpty()) return QStringLiteral("normal");
    for (const BuiltinStyle& style : BUILTIN_STYLES)
        if (text == QLatin1String(style.name) || text == QLatin1String(style.id)) return QLatin1String(style.id);
    return text;
}

Json style_definition(const Json& name, const Json& settings) {
    const Json& stored = json_member(settings, "styles", empty_object());
    const Json& styles = stored.is_object() ? stored : empty_object();

    QString id = style_identity(name);
    if (!builtin(id) && !styles.contains(to_std(id)) && name.is_string()) {
        const QString folded = casefold(json_text(name));
        for (const auto& [key, value] : styles.items()) {
            if (value.is_object() && casefold(values::member_text(value, "displayName")) == folded) {
                id = to_qstring(key);
                break;
            }
        }
    }
    const Json& entry = json_member(styles, to_std(id), null_json());
    if (builtin(id)) return normalized_spec(id, entry.is_object() ? entry : empty_object(), settings);
    if (entry.is_object()) return normalized_spec(id, entry, settings);
    const Json& normal = json_member(styles, "normal", null_json());
    return normalized_spec(QStringLiteral("normal"), normal.is_object() ? normal : empty_object(), settings);
}

void install_registry(QTextDocument&, const Json&) {
    // The registry is not kept in the document yet: capture then keeps the record's styles.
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
