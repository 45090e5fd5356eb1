/*
 * Builds complete paragraph style definitions by laying a manuscript's stored entry over a
 * built-in one, with the settings' font and size filling what the built-in leaves open. A name is
 * first turned into an id, then into its stored entry, and `normalized_spec` merges the layers;
 * `definition`, `registry` and `pasted_registry` all rely on that merge. The settings are read and
 * never changed: callers get new values back. The one argument altered in place is the list of
 * blocks given to `pasted_registry`.
 */
#include "model/record/style_registry.h"

#include "common/code_font.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/text.h"

#include <QList>
#include <algorithm>
#include <iterator>
#include <map>

namespace evrelle::model::styles {

namespace {

struct Builtin {
    const char* id;
    const char* name;
    int outline_level;
    int size;  // 0: the settings' font size
    bool bold;
    int before, after, line_spacing;
    bool code = false;  // the monospace face, kept together
};

// "normal" must stay first, because `BUILTINS[0]` is the base for custom and unknown styles. The
// order is also the one in which `style_entries` lists the built-ins.
constexpr Builtin BUILTINS[] = {
    {"normal", "Normal", 0, 0, false, 0, 0, 120},
    {"noSpacing", "No Spacing", 0, 0, false, 0, 0, 100},
    {"heading1", "Heading 1", 1, 20, true, 240, 120, 120},
    {"heading2", "Heading 2", 2, 16, true, 240, 120, 120},
    {"heading3", "Heading 3", 3, 14, true, 240, 120, 120},
    {"heading4", "Heading 4", 4, 13, true, 240, 120, 120},
    {"heading5", "Heading 5", 5, 12, true, 240, 120, 120},
    {"heading6", "Heading 6", 6, 11, true, 240, 120, 120},
    {CODE_STYLE_ID, CODE_STYLE_NAME, 0, 0, false, 120, 120, 100, true},
};
// Catches a style added to one list and not the other; it compares the counts, not the ids or
// their order.
static_assert(std::size(BUILTINS) == IDS.size());

// Matches exact ids only. A display name has to go through `identity` first.
const Builtin* builtin(const QString& id) {
    for (const Builtin& style : BUILTINS)
        if (id == QLatin1String(style.id)) return &style;
    return nullptr;
}

const Json& empty_object() {
    static const Json value = Json::object();
    return value;
}

// The reference points into `settings` or to the static empty object, so it must not outlive the
// settings.
const Json& stored_styles(const Json& settings) {
    const Json& stored = json_member(settings, "styles", null_json());
    return stored.is_object() ? stored : empty_object();
}

Json builtin_defaults(const Builtin& style, const Json& settings) {
    // Null stands for a font or size that neither the style nor the settings give. Most built-ins
    // have no font of their own, so a new font in the settings reaches them all except the code
    // style.
    Json values = {
        {"id", style.id},
        {"displayName", style.name},
        {"outlineLevel", style.outline_level},
        {"font", style.code ? Json(CODE_FONT_FAMILY) : json_member(settings, "font", null_json())},
        {"size", style.size > 0 ? Json(style.size) : json_member(settings, "fontSize", null_json())},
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
    // A listing stays on one page when it fits there, so that its lines are read together.
    if (style.code) values["paragraph"]["keepTogether"] = true;
    return values;
}

const char* invalid_name() { return "Enter a style name between 1 and 80 characters."; }
const char* taken_name() { return "Another style in this document already uses that name."; }

}  // namespace

bool is_code_run(const Json& run) {
    return has_code_style(run) || json_member(run, "font", null_json()) == Json(CODE_FONT_FAMILY);
}

// The result is never empty: null and empty text mean "normal", and a value that is not text
// becomes its JSON text, so 7 gives "7". Built-in names match with exact letter case; "heading 1"
// is returned unchanged.
QString identity(const Json& value) {
    if (value.is_null()) return QStringLiteral("normal");
    const QString text = value.is_string() ? json_text(value) : to_qstring(write_json(value));
    if (text.isEmpty()) return QStringLiteral("normal");
    for (const Builtin& style : BUILTINS)
        if (text == QLatin1String(style.name) || text == QLatin1String(style.id)) return QLatin1String(style.id);
    return text;
}

bool is_builtin(const Json& value) { return builtin(identity(value)) != nullptr; }

// An exact id wins over a display name. Display names are compared without regard to case, so "my
// quote" finds a custom style shown as "My Quote"; if several share the name, the first in key
// order is taken. A name that matches nothing comes back as it is, and `resolved` then turns it
// into Normal.
QString resolve_identity(const Json& value, const Json& settings) {
    const QString id = identity(value);
    const Json& stored = stored_styles(settings);
    if (builtin(id) || stored.contains(to_std(id))) return id;
    if (value.is_string()) {
        const QString folded = casefold(json_text(value));
        for (const auto& [key, entry] : stored.items())
            if (entry.is_object() && casefold(json_text(entry, "displayName")) == folded) return to_qstring(key);
    }
    return id;
}

Json normalized_spec(const Json& id_value, const Json& spec, const Json& settings) {
    const QString id = identity(id_value);
    const Builtin* known = builtin(id);
    Json base = builtin_defaults(known ? *known : BUILTINS[0], settings);
    // Without this a custom style lacking a display name would keep the name "Normal" from its
    // base.
    if (!known) {
        base["id"] = to_std(id);
        const QString name = json_text(spec, "displayName");
        base["displayName"] = to_std(name.isEmpty() ? QStringLiteral("Custom Style") : name);
    }
    if (spec.is_object()) {
        for (const auto& [key, value] : spec.items())
            if (key != "paragraph") base[key] = value;
        // Paragraph values are merged one by one, so an entry that stores just `before` keeps the
        // other defaults. A paragraph that is not an object is ignored.
        const Json& paragraph = json_member(spec, "paragraph", null_json());
        if (paragraph.is_object() && base["paragraph"].is_object())
            for (const auto& [key, value] : paragraph.items()) base["paragraph"][key] = value;
    }
    // The copied entry may carry another id, so the requested one is written again after the
    // merge.
    base["id"] = to_std(id);
    const Json& stored_name = base["displayName"];
    QString name = stored_name.is_string() ? json_text(stored_name)
                   : stored_name.is_null() ? QString()
                                           : to_qstring(write_json(stored_name));
    if (name.isEmpty()) name = known ? QLatin1String(known->name) : QStringLiteral("Custom Style");
    base["displayName"] = to_std(name);
    // The paragraph repeats the name and id, and both are rewritten last so that they agree with
    // the style's own.
    if (base["paragraph"].is_object()) {
        base["paragraph"]["style"] = to_std(name);
        base["paragraph"]["styleId"] = to_std(id);
    }
    return base;
}

// Ignores stored entries and takes the id literally: "Heading 1" is no id and gets the values of
// Normal.
Json defaults(const QString& id, const Json& settings) {
    const Builtin* known = builtin(id);
    return builtin_defaults(known ? *known : BUILTINS[0], settings);
}

namespace {

// What a name stands for: the id it resolves to and that id's stored entry (an empty object when
// none is stored). An id that is neither built in nor stored stands for Normal.
struct Resolved {
    QString id;
    // Refers into the settings or to the static empty object, so a `Resolved` is valid only while
    // the settings live.
    const Json& entry;
};

Resolved resolved(const Json& name, const Json& settings) {
    const QString id = resolve_identity(name, settings);
    const Json& stored = stored_styles(settings);
    const Json& entry = json_member(stored, to_std(id), null_json());
    if (builtin(id) || entry.is_object()) return {id, entry.is_object() ? entry : empty_object()};
    // A missing style takes the manuscript's own Normal, including changes stored for it, rather
    // than the plain built-in.
    const Json& normal = json_member(stored, "normal", null_json());
    return {QStringLiteral("normal"), normal.is_object() ? normal : empty_object()};
}

}  // namespace

Json definition(const Json& name, const Json& settings) {
    const Resolved style = resolved(name, settings);
    return normalized_spec(json_string(style.id), style.entry, settings);
}

// Gives the same value as `definition` would under "outlineLevel", without building the whole
// style. The two must stay in step: the stored level first, then the built-in's, and 0 for a
// custom style that stores none.
Json outline_level(const Json& name, const Json& settings) {
    const Resolved style = resolved(name, settings);
    if (const auto level = style.entry.find("outlineLevel"); level != style.entry.end()) return *level;
    const Builtin* known = builtin(style.id);
    return (known ? *known : BUILTINS[0]).outline_level;
}

Json registry(const Json& settings) {
    Json result = Json::object();
    for (const Builtin& style : BUILTINS) result[style.id] = definition(Json(style.id), settings);
    // Entries stored under a built-in's display name, such as "Heading 1", are skipped here,
    // because `is_builtin` recognizes names as well as ids.
    for (const auto& [key, entry] : stored_styles(settings).items())
        if (!is_builtin(Json(key)) && entry.is_object()) result[key] = normalized_spec(Json(key), entry, settings);
    return result;
}

std::vector<Json> style_entries(const Json& settings) {
    const Json all = registry(settings);
    std::vector<Json> entries;
    for (const Builtin& style : BUILTINS) entries.push_back(all[style.id]);
    std::vector<std::pair<QString, Json>> custom;
    for (const auto& [key, entry] : all.items())
        if (!is_builtin(Json(key))) custom.emplace_back(casefold(json_text(entry, "displayName")), entry);
    // The stable sort leaves styles with equal folded names in key order, so the list comes out
    // the same each time.
    std::stable_sort(custom.begin(), custom.end(),
                     [](const auto& a, const auto& b) { return code_point_less(a.first, b.first); });
    for (auto& [folded, entry] : custom) entries.push_back(std::move(entry));
    return entries;
}

QString validate_name(const Json& settings, const QString& name, const std::optional<QString>& excluding) {
    const QString trimmed = name.trimmed();  // trims exactly the Unicode white space characters
    // Length is counted in code points after trimming, so a character outside the basic plane
    // counts once although it takes two QChars.
    const qsizetype length = code_point_count(trimmed);
    if (length < 1 || length > 80) throw Error(invalid_name());
    const QString folded = casefold(trimmed);
    for (const Json& entry : style_entries(settings)) {
        // Skipping the style being renamed lets it keep its name or change only the letter case.
        if (excluding && json_text(entry, "id") == *excluding) continue;
        if (casefold(json_text(entry, "displayName")) == folded) throw Error(taken_name());
    }
    return trimmed;
}

// `styleId` wins over `style`, and with neither the result is "normal". No settings are consulted,
// so a custom style's display name in `style` is not turned into its id.
QString block_identity(const Json& block) {
    const Json& paragraph = json_member(block, "paragraph", null_json());
    const Json& style_id = json_member(paragraph, "styleId", null_json());
    return identity(!style_id.is_null() ? style_id : json_member(paragraph, "style", null_json()));
}

// Gives 0 for a custom or unknown id and ignores levels stored in the settings, unlike
// `outline_level`.
int builtin_outline_level(const QString& id) {
    const Builtin* style = builtin(id);
    return style ? style->outline_level : 0;
}

Json pasted_registry(const Json& settings, Json& blocks, const Json& incoming) {
    Json merged = registry(settings);
    if (!blocks.is_array() || !incoming.is_object()) return merged;
    // Remembers where each pasted style went. Without it, each block using a conflicting style
    // would get a custom style of its own.
    std::map<std::string, std::string> targets;
    for (Json& block : blocks) {
        if (!block.is_object()) continue;
        const std::string reference = to_std(block_identity(block));
        const Json& offered = json_member(incoming, reference, null_json());
        if (!offered.is_object()) continue;
        std::string target;
        if (const auto met = targets.find(reference); met != targets.end()) {
            target = met->second;
        } else {
            // Completed with the receiving manuscript's settings, so a font or size the pasted
            // style leaves out follows the destination and does not by itself cause a conflict.
            Json completed = normalized_spec(Json(reference), offered, settings);
            target = reference;
            if (merged.contains(reference) && merged[reference] != completed) {
                // A conflicting definition becomes a new custom style that keeps its display name.
                target = "custom-" + to_std(uid());
                // Runs the merge again to write the new id into the style and its paragraph. A
                // pasted "heading1" of size 18 meeting one of size 20 thus becomes a custom style
                // still shown as "Heading 1".
                completed = normalized_spec(Json(target), completed, settings);
            }
            merged[target] = std::move(completed);
            targets[reference] = target;
        }
        Json& written = block["paragraph"];
        if (!written.is_object()) written = Json::object();
        written["styleId"] = target;
        written["style"] = merged[target]["displayName"];
    }
    return merged;
}

}  // namespace evrelle::model::styles
