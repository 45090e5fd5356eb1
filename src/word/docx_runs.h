#pragma once

// The two writers every part of a Word package uses: runs with their character properties and
// paragraph properties, plus the unit conversions they share.

#include "common/json.h"
#include "word/xml_tree.h"

#include <QString>
#include <map>
#include <optional>
#include <utility>

namespace evrelle::word {

// Numbering ids by (list id, list style), as the numbering part assigns them.
using NumberIds = std::map<std::pair<QString, QString>, int>;

// The font every run falls back to.
inline constexpr const char* FALLBACK_FONT = "EB Garamond";
// The style id of the Code character style in the documents we write.
inline constexpr const char* CODE_CHARACTER_STYLE_ID = "CodeChar";

// A numeric member of an object; none when absent or not a number.
inline std::optional<double> member_number(const Json& object, const char* key) {
    return json_number(json_member(object, key, null_json()));
}
inline double member_number(const Json& object, const char* key, double fallback) {
    return member_number(object, key).value_or(fallback);
}

// Nearest whole number, ties to even.
long long whole(double value);
// The Word id of a style id or built-in display name: the built-ins' names without spaces,
// "Evrelle" and the hexadecimal UTF-8 bytes of any other id.
QString word_style_id(const Json& ident);

// Appends the `w:rPr` of the character values `data`; with `defaults` (a style definition) only
// what differs from the style.
Element& run_properties(Element& parent, const Json& data, const Json* defaults = nullptr);
// Appends one `w:r` for a text run: its properties (naming `character_style` when given), then
// its text cut into `w:t`, `w:tab`, `w:br` and `w:softHyphen`.
Element& run(Element& parent, const Json& data, const Json* defaults = nullptr, const QString& character_style = {});

// The character style linked text is set in, as Word names it.
inline constexpr const char* HYPERLINK_STYLE = "Hyperlink";

struct ParagraphOptions {
    const Json* listing = nullptr;         // the block's `list`
    const NumberIds* number_ids = nullptr;
    bool inherit = false;                  // body paragraphs write only what differs from the style
    bool style_reference = true;           // style definitions name no style of their own
    bool bidi = false;                     // right-to-left text-box paragraphs
    const Json* style = nullptr;           // the paragraph's style definition, when already resolved
};
// The style definition of paragraph values: their `styleId`, else `style`, else Normal.
Json paragraph_style(const Json& data, const Json& settings);
// Appends one `w:pPr` for the paragraph values `data` against the settings' styles.
Element& paragraph_properties(Element& parent, const Json& data, const Json& settings,
                              const ParagraphOptions& options = {});

// The list level (1..8) and numbering id of a list entry, when it is one the map knows.
std::optional<std::pair<int, int>> list_numbering(const Json& listing, const NumberIds* number_ids);

}  // namespace evrelle::word
