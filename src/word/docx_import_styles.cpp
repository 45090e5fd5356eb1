// Word styles and lists in: a style's chain of definitions resolved to the manuscript's
// character and paragraph values, and a paragraph's numbering as a list entry.
#include "word/docx_import.h"

#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/text.h"
#include "model/record/style_registry.h"
#include "word/xml_read.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::word {

namespace {

// A Word on/off property: absent is unset, a bare element is on.
std::optional<bool> toggle(const XmlElement* element) {
    // Callers assign only when a value comes back, so an absent property keeps what an earlier
    // definition set, while `val="0"` actively turns it off. "none" counts as off because
    // underline is read through here too; an underline kind such as "double" is simply on.
    if (!element) return std::nullopt;
    const QString value = element->attribute(u"val", QStringLiteral("1")).toLower();
    return !(value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("off") ||
             value == QLatin1String("none"));
}

// The paragraph styles that writers give code: pandoc's, LibreOffice's and Word's.
const QStringList CODE_PARAGRAPH_STYLES{"Source Code", "Preformatted Text", "HTML Preformatted"};
// Monospace fonts that documents from other machines set code in; all become the bundled one.
const QStringList MONOSPACE_FONTS{"Courier New", "Courier", "Consolas", "Menlo", "Monaco", "DejaVu Sans Mono",
                                  "Liberation Mono", "Lucida Console", "Source Code Pro", "Cascadia Code",
                                  "Cascadia Mono", "Noto Sans Mono", "Ubuntu Mono"};

// Word's Title and Subtitle become styles of the manuscript's own under those names.
constexpr std::array<std::pair<const char*, const char*>, 2> TITLE_STYLES{{{"Title", "title"}, {"Subtitle", "subtitle"}}};

// Word stores its built-in styles' names in lower case; the conversion compares display names.
QString native_name(const QString& name) {
    // The match ignores case, but the spelling returned is the one in `NAMES`, so later
    // comparisons with native names can be exact.
    for (const char* builtin : model::styles::NAMES)
        if (name.compare(QLatin1String(builtin), Qt::CaseInsensitive) == 0) return QString::fromLatin1(builtin);
    if (CODE_PARAGRAPH_STYLES.contains(name, Qt::CaseInsensitive)) return QString::fromLatin1(model::styles::CODE_STYLE_NAME);
    // A style of the writer's own starts from Normal and then differs from it by what its chain of
    // definitions sets.
    return QStringLiteral("Normal");
}

const std::array<std::pair<const char*, const char*>, 16> HIGHLIGHTS{{
    {"black", "#000000"},   {"blue", "#0000ff"},     {"cyan", "#00ffff"},      {"green", "#00ff00"},
    {"magenta", "#ff00ff"}, {"red", "#ff0000"},      {"yellow", "#ffff00"},    {"white", "#ffffff"},
    {"darkBlue", "#000080"}, {"darkCyan", "#008080"}, {"darkGreen", "#008000"}, {"darkMagenta", "#800080"},
    {"darkRed", "#800000"}, {"darkYellow", "#808000"}, {"darkGray", "#808080"}, {"lightGray", "#c0c0c0"},
}};

}  // namespace

// Follows `basedOn` from the style towards its root, then reverses the list so that the root comes
// first and the style itself last. Callers apply the links in that order, which lets the nearer
// definition overwrite the farther one. An unknown identifier ends the walk: asked for directly it
// gives an empty list, and as a base it leaves the links found so far.
std::vector<const XmlElement*> WordReader::chain(const QString& ident) {
    std::vector<const XmlElement*> styles;
    QString current = ident;
    while (true) {
        const auto found = styles_.find(current);
        if (found == styles_.end()) break;
        // Without this check a loop would never end. With A based on B and B based on A, the walk
        // collects A and B, meets A again, warns and returns B, A.
        if (std::find(styles.begin(), styles.end(), found->second) != styles.end()) {
            warn("cyclic styles");
            break;
        }
        styles.push_back(found->second);
        const XmlElement* base = found->second->child(u"basedOn");
        if (!base) break;
        current = base->attribute(u"val");
    }
    std::reverse(styles.begin(), styles.end());
    return styles;
}

// Resolves a style once and keeps the result in `resolved_` under its identifier. The values are
// built in layers, each overwriting the one before: the native definition, the document's
// defaults, then the chain from root to style.
const Json& WordReader::style(const QString& ident) {
    const auto cached = resolved_.find(to_std(ident));
    if (cached != resolved_.end()) return cached->second;
    const auto found = styles_.find(ident);
    // Normal stands in both for an identifier the document does not define and for a style without
    // a name.
    QString name = QStringLiteral("Normal");
    if (found != styles_.end())
        if (const XmlElement* named = found->second->child(u"name")) name = named->attribute(u"val", name);
    // The base is picked by the style's own name, not by the names of the styles it is based on.
    // It supplies whatever neither the defaults nor the chain mention.
    Json values = model::styles::definition(json_string(native_name(name)), project_.settings);
    apply_character(values, default_character_);
    apply_paragraph(values["paragraph"], default_paragraph_);
    // A link may lack `rPr` or `pPr`; the apply methods return at once on null, so such a link
    // changes nothing there.
    for (const XmlElement* link : chain(ident)) {
        apply_character(values, link->child(u"rPr"));
        apply_paragraph(values["paragraph"], link->child(u"pPr"));
    }
    // Code keeps the code style's face and left alignment whatever its Word style based it on.
    if (native_name(name) == QLatin1String(model::styles::CODE_STYLE_NAME)) {
        // This has to follow the chain, where an `rFonts` or `jc` would otherwise overwrite the
        // code face or the alignment.
        values["font"] = to_std(fonts::CODE_FONT);
        values["paragraph"]["alignment"] = 1;
    }
    // The book's Title and Subtitle paragraphs stay a Title and a Subtitle, with the look Word gave
    // them: Format, Publish and beta reading take the book's title and subtitle from them.
    for (const auto& [display, id] : TITLE_STYLES) {
        // The style's Word name decides, not its identifier, which may differ from the name.
        if (name.compare(QLatin1String(display), Qt::CaseInsensitive) != 0) continue;
        values["displayName"] = display;
        values = model::styles::normalized_spec(id, values, project_.settings);
        Json& stored = project_.settings["styles"];
        if (!stored.is_object()) stored = Json::object();
        // A definition already in the settings under this id is kept, so resolving a style does
        // not replace it. The values returned are still those read from Word.
        if (!stored.contains(id)) stored[id] = values;
        project_.settings["stylesVersion"] = 2;
    }
    return resolved_.emplace(to_std(ident), std::move(values)).first->second;
}

// Only the prefix counts, so "majorHAnsi" and "majorBidi" give the same font. Another selector
// gives an empty name, which `apply_character` takes as no font at all.
QString WordReader::theme_font(const QString& selector) const {
    if (selector.startsWith(QLatin1String("major"))) return major_font_;
    if (selector.startsWith(QLatin1String("minor"))) return minor_font_;
    return {};
}

// Lays one `rPr` over the values already there. A property that is absent leaves its key alone,
// which is what allows the method to be called once per layer, from the most general to the
// nearest.
void WordReader::apply_character(Json& values, const XmlElement* properties) {
    if (!properties) return;
    for (const auto& [element, key] : {std::pair{u"b", "bold"}, std::pair{u"i", "italic"}, std::pair{u"strike", "strike"},
                                       std::pair{u"u", "underline"}})
        if (const std::optional<bool> on = toggle(properties->child(element))) values[key] = *on;
    if (const XmlElement* fonts = properties->child(u"rFonts")) {
        // A font given by name is taken first, `ascii` before `hAnsi`; the theme is asked only
        // when neither names one.
        QString name = fonts->attribute(u"ascii", fonts->attribute(u"hAnsi"));
        if (name.isEmpty()) {
            const QString selector = fonts->attribute(u"asciiTheme", fonts->attribute(u"hAnsiTheme"));
            if (!selector.isEmpty()) name = theme_font(selector);
        }
        // The swap comes before the lookup below, so the collection is asked for the code font and
        // not for the one the document names.
        if (MONOSPACE_FONTS.contains(name, Qt::CaseInsensitive)) name = fonts::CODE_FONT;
        // An empty name leaves the font of the earlier layer in place.
        if (!name.isEmpty()) {
            const QString supported = fonts::supported_font(name);
            if (supported != name) warn("fonts outside the Evrelle font collection");
            values["font"] = to_std(supported);
        }
    }
    // Word gives sizes in half points, so `val="23"` becomes 11.5. The size from the earlier
    // layer, or 12 where there is none, is the fallback for a value that is not a number.
    if (const XmlElement* size = properties->child(u"sz")) {
        const std::optional<double> half = number_text(size->attribute(u"val"));
        const double current = json_number(json_member(values, "size", null_json())).value_or(12);
        values["size"] = bounded(half ? std::optional<double>(*half / 2) : std::nullopt, 1, 400, current);
    }
    // A value such as "baseline" stores null, so a nearer layer can undo a superscript it
    // inherits.
    if (const XmlElement* vertical = properties->child(u"vertAlign")) {
        const QString value = vertical->attribute(u"val");
        values["vertical"] = value == QLatin1String("subscript")     ? Json("subscript")
                             : value == QLatin1String("superscript") ? Json("superscript")
                                                                     : Json(nullptr);
    }
    // A value that is not six hex digits, such as "auto", leaves the inherited colour as it is.
    if (const XmlElement* color = properties->child(u"color"))
        if (const QString value = color->attribute(u"val"); six_hex_digits(value)) values["color"] = to_std("#" + value.toLower());
    if (const XmlElement* highlight = properties->child(u"highlight")) {
        // Null goes in first, so "none" or a name outside the table clears an inherited highlight.
        // The names are matched with their case: "darkBlue" is found, "darkblue" is not.
        values["highlight"] = nullptr;
        for (const auto& [name, native] : HIGHLIGHTS)
            if (highlight->attribute(u"val") == QLatin1String(name)) values["highlight"] = native;
    }
}

// Layers one `pPr` over the values, as `apply_character` does for characters. `listing` also uses
// it to lay a list level's indents on a paragraph.
void WordReader::apply_paragraph(Json& values, const XmlElement* properties) {
    if (!properties) return;
    if (const XmlElement* justification = properties->child(u"jc")) {
        const QString value = justification->attribute(u"val");
        // The codes are 4 for centred, 2 for right, 8 for justified and 1 for left. Anything else,
        // "start" and "left" included, ends as 1.
        values["alignment"] = (value == QLatin1String("center"))                                   ? 4
                              : (value == QLatin1String("right") || value == QLatin1String("end")) ? 2
                              : (value == QLatin1String("both") || value == QLatin1String("distribute")) ? 8
                                                                                                        : 1;
    }
    // Stores the first of the given attributes that is present, so `left` goes before its newer
    // name `start`. With none present the key keeps its earlier value. Indents may be negative,
    // while the spacing before and after a paragraph is bounded at 0.
    auto length = [&](const XmlElement* element, std::initializer_list<QStringView> names, const char* key, double low) {
        for (QStringView name : names)
            if (element->has_attribute(name)) {
                values[key] = std::nearbyint(bounded(number_text(element->attribute(name)), low, 31680, 0));
                return;
            }
    };
    if (const XmlElement* indent = properties->child(u"ind")) {
        length(indent, {u"left", u"start"}, "left", -31680);
        length(indent, {u"right", u"end"}, "right", -31680);
        length(indent, {u"firstLine"}, "firstLine", -31680);
        // A hanging indent is a negative first line: `hanging="360"` is stored as -360. It is read
        // after `firstLine` and so wins when both are given.
        if (indent->has_attribute(u"hanging"))
            values["firstLine"] = -std::nearbyint(bounded(number_text(indent->attribute(u"hanging")), -31680, 31680, 0));
    }
    if (const XmlElement* spacing = properties->child(u"spacing")) {
        length(spacing, {u"before"}, "before", 0);
        length(spacing, {u"after"}, "after", 0);
        if (spacing->has_attribute(u"line")) {
            const QString rule = spacing->attribute(u"lineRule", QStringLiteral("auto"));
            const std::optional<double> line = number_text(spacing->attribute(u"line"));
            if (rule == QLatin1String("auto")) {
                // Under "auto" the value counts 240ths of a line and is stored as a percentage:
                // 360 becomes 150.
                values["lineSpacing"] = bounded(line ? std::optional<double>(*line / 240 * 100) : std::nullopt, 50, 1000, 120);
                // At most one of the three line spacing keys may stay. An exact height inherited
                // from a base style would otherwise remain beside the percentage set here; the
                // branch below clears the other two keys for the same reason.
                values.erase("lineSpacingExact");
                values.erase("lineSpacingMinimum");
            } else if (rule == QLatin1String("exact") || rule == QLatin1String("atLeast")) {
                const char* key = rule == QLatin1String("exact") ? "lineSpacingExact" : "lineSpacingMinimum";
                // Unlike "auto", these rules give a height, which is kept in Word's own unit and
                // only rounded.
                values[key] = std::nearbyint(bounded(line, 1, 31680, 240));
                values.erase("lineSpacing");
                values.erase(rule == QLatin1String("exact") ? "lineSpacingMinimum" : "lineSpacingExact");
            } else {
                warn("unusual line spacing");
            }
        }
    }
    for (const auto& [element, key] : {std::pair{u"pageBreakBefore", "pageBreakBefore"}, std::pair{u"keepNext", "keepNext"},
                                       std::pair{u"keepLines", "keepTogether"}})
        if (const std::optional<bool> on = toggle(properties->child(element))) values[key] = *on;
}

// Gives the list entry of a paragraph, or nothing when it is no list item. The style's chain is
// read first and the paragraph's own properties last. `indented`, when given, receives the indents
// of a paragraph that merely continues an item.
std::optional<Json> WordReader::listing(const XmlElement* own, const QString& style_id, Json* indented) {
    QString number_id;
    std::optional<int> level;
    auto take = [&](const XmlElement* properties) {
        const XmlElement* numbered = properties ? properties->child(u"numPr") : nullptr;
        if (!numbered) return;
        // The list and the level are taken separately, so a paragraph may set only its level and
        // still belong to the list its style names.
        if (const XmlElement* ident = numbered->child(u"numId")) number_id = ident->attribute(u"val");
        if (const XmlElement* indent = numbered->child(u"ilvl")) {
            const std::optional<double> value = number_text(indent->attribute(u"val"));
            if (value) level = int(*value);
            else warn("unusual list formatting");
        }
    };
    for (const XmlElement* link : chain(style_id)) take(link->child(u"pPr"));
    take(own);
    // In Word a `numId` of 0 takes a paragraph out of the list its style would put it in. It
    // replaces the style's number above, so the test has to wait until both are read.
    if (number_id.isEmpty() || number_id == QLatin1String("0")) return std::nullopt;
    const auto number = numbers_.find(number_id);
    if (number == numbers_.end()) return std::nullopt;
    // Numbering takes two steps in Word: the number points to an abstract definition, which holds
    // the levels. A break in either step means no list.
    const XmlElement* abstract_ref = number->second->child(u"abstractNumId");
    const auto abstract = abstract_ref ? abstracts_.find(abstract_ref->attribute(u"val")) : abstracts_.end();
    if (abstract == abstracts_.end()) return std::nullopt;
    const int word_level = level.value_or(0);
    const XmlElement* definition = nullptr;
    const XmlElement* first = nullptr;
    for (const XmlElement& element : abstract->second->children) {
        if (element.name != QLatin1String("lvl")) continue;
        if (!first) first = &element;
        if (number_text(element.attribute(u"ilvl")) == double(word_level)) {
            definition = &element;
            break;
        }
    }
    // Without a definition for the level asked for, the first one supplies format and start, but
    // the entry keeps its own level. An abstract definition with no levels at all gives no list.
    if (!definition) {
        warn("unusual list formatting");
        definition = first;
    }
    if (!definition) return std::nullopt;
    const XmlElement* format_element = definition->child(u"numFmt");
    const QString format = format_element ? format_element->attribute(u"val") : QString();
    // A level that shows no number is no list in Word: LibreOffice gives every heading one.
    if (format == QLatin1String("none")) return std::nullopt;
    const bool bullet = format == QLatin1String("bullet");
    // pandoc sets the paragraphs that go on within a list item (a second paragraph, a code block)
    // as items of a list whose bullet is blank: they are no items, only indented like one, and
    // so continue the item above them.
    if (const XmlElement* marker = definition->child(u"lvlText");
        bullet && marker && marker->attribute(u"val").trimmed().isEmpty()) {
        if (indented) {
            // The level's hanging indent made room for a marker there is none of.
            apply_paragraph(*indented, definition->child(u"pPr"));
            (*indented)["firstLine"] = 0;
            apply_paragraph(*indented, own);
        }
        return std::nullopt;
    }
    const XmlElement* start_element = definition->child(u"start");
    // The level's start, or 1 without one, holds unless a `startOverride` for this same level
    // replaces it below.
    QString start = start_element ? start_element->attribute(u"val") : QStringLiteral("1");
    bool overrides = false;
    for (const XmlElement& element : number->second->children) {
        if (element.name != QLatin1String("lvlOverride")) continue;
        // An override of another level also leads to the warning, though it leaves this level's
        // start alone.
        overrides = true;
        if (number_text(element.attribute(u"ilvl")) == double(word_level))
            if (const XmlElement* restart = element.child(u"startOverride")) start = restart->attribute(u"val");
    }
    if ((start_element && start_element->attribute(u"val") != QLatin1String("1")) || overrides)
        warn("custom list numbering and restarts");
    static const std::array<const char*, 3> EXPECTED{"decimal", "lowerLetter", "lowerRoman"};
    // The expected formats repeat every three levels: 0 and 3 are decimal, 1 is lowerLetter, 2 is
    // lowerRoman. `std::abs` keeps the index valid should the document give a negative level. This
    // only warns; the format itself is recorded further down if it is a known one.
    if (!bullet && format_element && format != QLatin1String(EXPECTED[size_t(std::abs(word_level) % 3)]))
        warn("custom list numbering");
    // The first paragraph of a `numId` finds an empty string here and creates the id; later ones
    // reuse it and so join the same list, whatever their level.
    QString& ident = list_ids_[number_id];
    if (ident.isEmpty()) ident = uid();
    // Word counts levels from 0 and the entry from 1, so 0 becomes 1, and 8 would become 9 but is
    // held at 8.
    Json record = {{"id", to_std(ident)}, {"style", bullet ? "bullet" : "number"},
                   {"level", std::clamp(word_level + 1, 1, 8)}};
    // A start of 1 is left out of the entry. Other numbers lose their fraction and are raised to
    // at least 1, so "3" is stored as 3 and "0" as 1.
    if (const std::optional<double> value = number_text(start); !value) warn("custom list numbering and restarts");
    else if (*value != 1) record["start"] = static_cast<long long>(std::max(1.0, std::trunc(*value)));
    static const QStringList FORMATS{"decimal", "lowerLetter", "upperLetter", "lowerRoman", "upperRoman"};
    if (!bullet && FORMATS.contains(format)) record["numberFormat"] = to_std(format);
    return record;
}

}  // namespace evrelle::word
