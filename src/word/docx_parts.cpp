/*
 * Scans the blocks for lists and fills the style, numbering and settings roots it is handed.
 * collect_numbering gives each pair of list id and kind a number from 1; write_numbering turns
 * those numbers into definitions, and list_numbering in the run writer looks paragraphs up in the
 * same ids, so both must work from one Numbering. Style definitions go through the shared
 * paragraph and run writers in full form. Children are added in the order the schema lays down,
 * which has to survive edits.
 */
#include "word/docx_parts.h"

#include "common/code_font.h"
#include "model/mapping/block_values.h"
#include "model/mapping/list_model.h"
#include "model/record/style_registry.h"

#include <cmath>

namespace evrelle::word {

// ids, kinds and levels grow together, so number n sits at index n - 1 in both vectors. Only the
// blocks of the array itself are looked at, and input that is no array gives an empty Numbering.
Numbering collect_numbering(const Json& blocks) {
    Numbering numbering;
    if (!blocks.is_array()) return numbering;
    for (const Json& block : blocks) {
        const std::optional<model::lists::ListKey> key =
            model::lists::read_list_key(json_member(block, "list", null_json()));
        if (!key) continue;
        // The size is read before the insertion, so new pairs get 1, 2, 3 and so on, while a known
        // pair keeps its number. One id used with both kinds gets two definitions.
        auto [found, added] = numbering.ids.try_emplace({key->id, key->kind}, int(numbering.ids.size()) + 1);
        if (added) {
            numbering.kinds.push_back(key->kind);
            numbering.levels.emplace_back();
        }
        // The array has eight slots, so this index relies on key->level lying in 1 to 8.
        std::optional<LevelStart>& level = numbering.levels[size_t(found->second - 1)][size_t(key->level - 1)];
        // The first item met at a level settles its start and format. A start of 3.7 becomes 3,
        // and 0 or -2 becomes 1; an empty format leaves the choice to write_numbering.
        if (!level) {
            static const QStringList formats{"decimal", "lowerLetter", "upperLetter", "lowerRoman", "upperRoman"};
            level = LevelStart{std::max(1LL, static_cast<long long>(std::trunc(key->start))),
                               key->kind == QLatin1String("number") && formats.contains(key->number_format)
                                   ? key->number_format
                                   : QString()};
        }
    }
    return numbering;
}

void write_styles(Element& root, const Json& settings) {
    for (const Json& style : model::styles::style_entries(settings)) {
        const Json& ident = json_member(style, "id", null_json());
        const bool normal = model::styles::identity(ident) == QLatin1String("normal");
        Element& element = root.add("style").set("type", QStringLiteral("paragraph")).set("styleId", word_style_id(ident));
        if (normal) element.set("default", QStringLiteral("1"));
        element.add("name").set("val", json_text(style, "displayName"));
        // Normal is the base itself, so naming it here would make it its own parent.
        if (!normal) element.add("basedOn").set("val", QStringLiteral("Normal"));
        element.add("next").set("val", QStringLiteral("Normal"));
        element.add("qFormat");
        Json values = json_member(style, "paragraph", null_json());
        if (!values.is_object()) values = Json::object();
        values["styleId"] = ident;
        ParagraphOptions options;
        // With inherit left false, spacing, indents and alignment are all written out, so the
        // style stands on its own values.
        options.style_reference = false;
        options.style = &style;
        paragraph_properties(element, values, settings, options);
        run_properties(element, style);
    }
    // The Code character style, named as Word names a paragraph style's character twin so that
    // the two names never collide; it sets the code face, as the editor shows it.
    Element& code = root.add("style").set("type", QStringLiteral("character")).set("styleId", QString::fromLatin1(CODE_CHARACTER_STYLE_ID));
    code.add("name").set("val", QStringLiteral("Code Char"));
    code.add("qFormat");
    const QString face = QString::fromLatin1(CODE_FONT_FAMILY);
    code.add("rPr").add("rFonts").set("ascii", face).set("hAnsi", face).set("cs", face).set("eastAsia", face);
}

void write_hyperlink_style(Element& root) {
    Element& style = root.add("style").set("type", QStringLiteral("character")).set("styleId", QString::fromLatin1(HYPERLINK_STYLE));
    style.add("name").set("val", QStringLiteral("Hyperlink"));
    style.add("uiPriority").set("val", 99);
    style.add("unhideWhenUsed");
    Element& properties = style.add("rPr");
    properties.add("color").set("val", QStringLiteral("0563C1"));
    properties.add("u").set("val", QStringLiteral("single"));
}

// Definition and instance share one number, and all definitions precede the first instance because
// the schema wants them in that order.
void write_numbering(Element& root, const Numbering& numbering) {
    static const std::array<const char*, 3> BULLETS{"\u2022", "\u25E6", "\u25AA"};
    static const std::array<const char*, 3> FORMATS{"decimal", "lowerLetter", "lowerRoman"};
    for (size_t index = 0; index < numbering.kinds.size(); ++index) {
        const bool bullet = numbering.kinds[index] == QLatin1String("bullet");
        Element& definition = root.add("abstractNum").set("abstractNumId", static_cast<long long>(index + 1));
        definition.add("multiLevelType").set("val", QStringLiteral("multilevel"));
        for (int level = 0; level < 8; ++level) {
            const std::optional<LevelStart>& own = numbering.levels[index][size_t(level)];
            Element& element = definition.add("lvl").set("ilvl", level);
            element.add("start").set("val", own ? own->start : 1);
            element.add("numFmt").set("val", bullet ? QStringLiteral("bullet")
                                              : own && !own->number_format.isEmpty()
                                                  ? own->number_format
                                                  : QString::fromLatin1(FORMATS[size_t(level % 3)]));
            // Word counts %n from 1 but ilvl from 0, so level 0 gets "%1." and an item shows only
            // its own level's number.
            element.add("lvlText").set("val", bullet ? QString::fromUtf8(BULLETS[size_t(level % 3)])
                                                     : QLatin1Char('%') + QString::number(level + 1) + QLatin1Char('.'));
            element.add("lvlJc").set("val", QStringLiteral("left"));
            // The same 600 per level and 300 hanging are used by paragraph_properties for list
            // paragraphs; change them together.
            element.add("pPr").add("ind").set("left", (level + 1) * 600).set("hanging", 300);
        }
    }
    for (size_t index = 0; index < numbering.kinds.size(); ++index)
        root.add("num")
            .set("numId", static_cast<long long>(index + 1))
            .add("abstractNumId")
            .set("val", static_cast<long long>(index + 1));
}

void write_settings(Element& root, const Json& settings, bool odd_even) {
    if (model::values::truthy(json_member(settings, "mirrored", null_json()))) root.add("mirrorMargins");
    // Tab stops are in twips; 720, half an inch, stands in for a missing or non-numeric width.
    root.add("defaultTabStop").set("val", whole(json_number(json_member(settings, "tabWidth", null_json())).value_or(720)));
    // Word ignores even-page headers and footers unless this is present.
    if (odd_even) root.add("evenAndOddHeaders");
    root.add("updateFields").set("val", QStringLiteral("true"));
}

}  // namespace evrelle::word
