/*
 * Turns character values into w:rPr and w:r, and paragraph values into w:pPr. Both property
 * writers have a full form, used for style definitions, and a short form, chosen by `defaults` or
 * `inherit`, that leaves out most of what the style already says. Word fills whatever is left out
 * from the style, so a value the style sets and the text lacks has to be written as an explicit
 * "off". The add calls follow the schema's child order, so a new property must be put at its place
 * in that order.
 */
#include "word/docx_runs.h"

#include "model/mapping/block_values.h"
#include "model/mapping/list_model.h"
#include "model/record/style_registry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace evrelle::word {

namespace {

using model::values::truthy;

// A colour text without its "#".
QString bare_color(const Json& value) {
    QString text = json_text(value);
    if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
    return text;
}

// Off is written as "0" because leaving the element out would let the style's value show through.
void flag(Element& parent, const char* name, bool on) { parent.add(name).set("val", on ? "1" : "0"); }

// Whether the paragraph's own value differs from the style's; a value the paragraph lacks is
// the style's.
bool differs(const Json& data, const Json& base, const char* key) {
    // A value of 0 against a style that lacks the key counts as different, since a number never
    // equals an empty optional.
    const std::optional<double> own = member_number(data, key);
    return own && own != member_number(base, key);
}

double value_or_zero(const Json& object, const char* key) { return member_number(object, key, 0); }

// XML 1.0 forbids most characters below 0x20. Tabs and line feeds have already become elements in
// run, so a carriage return is dropped here and "\r\n" yields a single break.
void append_text(Element& run, const QString& piece) {
    QString text;
    text.reserve(piece.size());
    for (QChar c : piece)
        if (c.unicode() >= 0x20) text.append(c);
    if (text.isEmpty()) return;
    Element& t = run.add("t");
    // Without this, spaces at the ends of a piece would be lost, such as the one before a bold
    // word.
    t.set(Ns::xml, "space", QStringLiteral("preserve"));
    t.text(text);
}

}  // namespace

long long whole(double value) { return static_cast<long long>(std::nearbyint(value)); }

QString word_style_id(const Json& ident) {
    const QString id = model::styles::identity(ident);
    // IDS and NAMES are read in parallel, so their entries must stay in the same order.
    for (size_t i = 0; i < model::styles::IDS.size(); ++i)
        if (id == QLatin1String(model::styles::IDS[i]))
            return QString::fromLatin1(model::styles::NAMES[i]).remove(QLatin1Char(' '));
    // Hexadecimal keeps different ids apart and within plain ASCII: "a1" becomes "Evrelle6131".
    return QStringLiteral("Evrelle") + QString::fromLatin1(id.toUtf8().toHex());
}

// A member missing from `data` stands for its own default, not for the style's value: a run
// without "bold" in a bold style gets b set to 0, and one without a font gets FALLBACK_FONT.
Element& run_properties(Element& parent, const Json& data, const Json* defaults) {
    Element& properties = parent.add("rPr");
    if (model::styles::has_code_style(data)) properties.add("rStyle").set("val", QString::fromLatin1(CODE_CHARACTER_STYLE_ID));
    const QString font = json_text(data, "font").isEmpty() ? QString::fromLatin1(FALLBACK_FONT) : json_text(data, "font");
    if (!defaults || font != json_text(*defaults, "font"))
        properties.add("rFonts").set("ascii", font).set("hAnsi", font).set("cs", font).set("eastAsia", font);
    for (const auto& [element, key] : {std::pair{"b", "bold"}, std::pair{"i", "italic"}, std::pair{"strike", "strike"}}) {
        const bool on = truthy(json_member(data, key, null_json()));
        if (!defaults || on != truthy(json_member(*defaults, key, null_json()))) flag(properties, element, on);
    }
    // A colour, shading or vertical position the style sets is undone explicitly.
    auto styled = [&](const char* key) { return defaults && truthy(json_member(*defaults, key, null_json())); };
    if (truthy(json_member(data, "color", null_json())))
        properties.add("color").set("val", bare_color(data["color"]));
    else if (styled("color"))
        properties.add("color").set("val", QStringLiteral("auto"));
    const double size = member_number(data, "size").value_or(12);
    // Word counts sz in half points, so 10.5 becomes 21 and the default 12 becomes 24.
    if (!defaults || size != member_number(*defaults, "size").value_or(12)) properties.add("sz").set("val", whole(size * 2));
    const bool underline = truthy(json_member(data, "underline", null_json()));
    if (!defaults || underline != truthy(json_member(*defaults, "underline", null_json())))
        properties.add("u").set("val", underline ? QStringLiteral("single") : QStringLiteral("none"));
    // Shading is used because w:highlight accepts only a fixed set of named colours. A fill of
    // "auto" clears the style's shading.
    if (truthy(json_member(data, "highlight", null_json())) || styled("highlight")) {
        const bool own = truthy(json_member(data, "highlight", null_json()));
        properties.add("shd")
            .set("val", QStringLiteral("clear"))
            .set("color", QStringLiteral("auto"))
            .set("fill", own ? bare_color(data["highlight"]) : QStringLiteral("auto"));
    }
    if (truthy(json_member(data, "vertical", null_json())))
        properties.add("vertAlign").set("val", json_text(data, "vertical"));
    else if (styled("vertical"))
        properties.add("vertAlign").set("val", QStringLiteral("baseline"));
    return properties;
}

Element& run(Element& parent, const Json& data, const Json* defaults, const QString& character_style) {
    Element& element = parent.add("r");
    Element& properties = run_properties(element, data, defaults);
    if (!character_style.isEmpty()) {
        // A run names one character style: linked code is a link, and its font keeps it code.
        properties.remove_children([](const Element& child) { return child.is("rStyle"); });
        // The schema wants rStyle ahead of the other properties, so it cannot simply be appended.
        properties.insert_first(Ns::w, "rStyle").set("val", character_style);
    }
    const QString text = json_text(data, "text");
    qsizetype start = 0;
    // `start` marks the first character not yet written. "a\tb\nc" gives t, tab, t, br, t inside
    // one run; two marks in a row leave an empty piece, for which append_text adds nothing.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* mark = c == u'\t' ? "tab" : (c == u'\n' || c == 0x2028) ? "br" : c == 0x00AD ? "softHyphen" : nullptr;
        if (!mark) continue;
        append_text(element, text.mid(start, i - start));
        element.add(mark);
        start = i + 1;
    }
    // Writes what follows the last mark, or the whole text when there was none.
    append_text(element, text.mid(start));
    return element;
}

// The level is returned counting from 1; callers subtract 1 for ilvl. An unreadable list, a
// missing map or an unknown pair all give no numbering, and the paragraph is then written as an
// ordinary one.
std::optional<std::pair<int, int>> list_numbering(const Json& listing, const NumberIds* number_ids) {
    const std::optional<model::lists::ListKey> key = model::lists::read_list_key(listing);
    if (!key || !number_ids) return std::nullopt;
    const auto found = number_ids->find({key->id, key->kind});
    if (found == number_ids->end()) return std::nullopt;
    return std::pair{key->level, found->second};
}

Json paragraph_style(const Json& data, const Json& settings) {
    // An empty styleId is not truthy, so `style` is tried next. Each member is indexed only after
    // its test has shown that it exists.
    const Json& styled = truthy(json_member(data, "styleId", null_json())) ? data["styleId"]
                         : truthy(json_member(data, "style", null_json())) ? data["style"]
                                                                            : null_json();
    return model::styles::definition(styled.is_null() ? Json("Normal") : styled, settings);
}

Element& paragraph_properties(Element& parent, const Json& data, const Json& settings, const ParagraphOptions& options) {
    Element& properties = parent.add("pPr");
    // `style` and `base` are references into this local when the caller passed no style, so it has
    // to live as long as they do.
    const Json resolved = options.style ? Json() : paragraph_style(data, settings);
    const Json& style = options.style ? *options.style : resolved;
    const Json& base = json_member(style, "paragraph", null_json());
    const double outline = member_number(style, "outlineLevel").value_or(0);
    const bool inherit = options.inherit;

    if (options.style_reference) properties.add("pStyle").set("val", word_style_id(json_member(style, "id", null_json())));
    // A style with an outline level is a heading, which is kept on the page of the paragraph after
    // it.
    if (outline > 0 || truthy(json_member(data, "keepNext", null_json()))) properties.add("keepNext");
    if (truthy(json_member(data, "keepTogether", null_json()))) properties.add("keepLines");
    if (truthy(json_member(data, "pageBreakBefore", null_json()))) properties.add("pageBreakBefore");
    const long long drop_lines = model::values::whole_number(json_member(data, "dropCapLines", null_json())).value_or(0);
    // The line count is held within 2 to 5, so 1 becomes 2 and 9 becomes 5.
    if (drop_lines != 0 && json_text(data, "dropCapPosition") == QLatin1String("dropped"))
        properties.add("framePr").set("dropCap", QStringLiteral("drop")).set("lines", std::clamp(drop_lines, 2LL, 5LL));
    static const Json on = true;
    properties.add("widowControl").set("val", truthy(json_member(settings, "widowOrphanControl", on)) ? "1" : "0");
    const auto numbering = options.listing ? list_numbering(*options.listing, options.number_ids) : std::nullopt;
    if (numbering) {
        Element& numbered = properties.add("numPr");
        numbered.add("ilvl").set("val", std::clamp(numbering->first - 1, 0, 7));
        numbered.add("numId").set("val", numbering->second);
    }
    if (options.bidi) properties.add("bidi");

    const std::optional<double> exact = member_number(data, "lineSpacingExact");
    const std::optional<double> minimum = member_number(data, "lineSpacingMinimum");
    // If the style fixes its line height and the paragraph does not, the "auto" rule must be
    // written, or the fixed height would be inherited.
    const bool style_fixed = member_number(base, "lineSpacingExact") || member_number(base, "lineSpacingMinimum");
    // An exact height wins over a minimum when both are given.
    if (exact || minimum) {
        properties.add("spacing")
            .set("before", whole(value_or_zero(data, "before")))
            .set("after", whole(value_or_zero(data, "after")))
            .set("line", whole(exact ? *exact : *minimum))
            .set("lineRule", exact ? QStringLiteral("exact") : QStringLiteral("atLeast"));
    } else if (!inherit || style_fixed || differs(data, base, "before") || differs(data, base, "after") ||
               differs(data, base, "lineSpacing")) {
        // lineSpacing is a percentage and Word counts "auto" lines in 240ths: 100 becomes 240, and
        // the default 120 becomes 288.
        properties.add("spacing")
            .set("before", whole(value_or_zero(data, "before")))
            .set("after", whole(value_or_zero(data, "after")))
            .set("line", whole(member_number(data, "lineSpacing").value_or(120) * 2.4))
            .set("lineRule", QStringLiteral("auto"));
    }

    static constexpr std::array<const char*, 3> INDENTS{"left", "right", "firstLine"};
    const bool indent_differs = std::any_of(INDENTS.begin(), INDENTS.end(), [&](const char* key) {
        return value_or_zero(data, key) != value_or_zero(base, key);
    });
    // A list paragraph gets its indent even when nothing differs from the style, because the
    // list's share is added to its own.
    if (!inherit || numbering || indent_differs) {
        Element& indent = properties.add("ind");
        // A level 2 item with a left value of 100 gets 100 + 2 * 600 = 1300.
        const double left = value_or_zero(data, "left") + (numbering ? std::clamp(numbering->first, 1, 8) * 600 : 0);
        indent.set("left", whole(left)).set("right", whole(value_or_zero(data, "right")));
        const double first = value_or_zero(data, "firstLine");
        // In a list the marker takes the hanging space, so firstLine is not used. Elsewhere a
        // negative value turns into a positive hanging indent: -360 gives hanging 360.
        if (numbering) indent.set("hanging", 300);
        else if (first < 0) indent.set("hanging", whole(-first));
        else indent.set("firstLine", whole(first));
    }
    const double alignment = member_number(data, "alignment").value_or(1);
    if (!inherit || alignment != member_number(base, "alignment").value_or(1)) {
        // Codes other than 2, 4 and 8 are written as left; "both" is Word's name for justified.
        const int value = alignment == 2 ? 2 : alignment == 4 ? 4 : alignment == 8 ? 8 : 1;
        properties.add("jc").set("val", value == 2   ? QStringLiteral("right")
                                        : value == 4 ? QStringLiteral("center")
                                        : value == 8 ? QStringLiteral("both")
                                                     : QStringLiteral("left"));
    }
    // Outline levels count from 1 here and from 0 in Word. The level comes from the style, not
    // from the paragraph's own values.
    if (outline > 0) properties.add("outlineLvl").set("val", whole(outline) - 1);
    return properties;
}

}  // namespace evrelle::word
