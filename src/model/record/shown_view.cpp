/*
 * Turns stored blocks and layout settings into normalized JSON, filling in defaults, rounding
 * lengths and dropping differences that do not show, so that plain JSON equality tells whether two
 * versions look the same. A block goes through the `VIEW_PARTS` table, where each entry turns one
 * stored value into one part of the view or leaves it out. `shown_block` collects those parts,
 * while `ShownBlocks::alike` walks the same table for two blocks and builds a part just where
 * stored equality does not settle the matter. Paragraphs also depend on the settings, because a
 * heading level may come from the style registry.
 */
#include "model/record/shown_view.h"

#include "common/ids.h"
#include "model/record/content_view.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace evrelle::model {

// Text is judged by its length alone, so "0" and "false" count as set. A NaN also counts as set,
// because it compares unequal to 0.
bool truthy(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>() != 0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    default: return !value.empty();
    }
}

}  // namespace evrelle::model

namespace evrelle::model::history {

namespace {

// The values the editor gives what a record leaves out.
constexpr double FIRST_LINE = 360;
// A proportion for `lineSpacing`, not a length; `paragraph_view` uses it when the paragraph gives
// no spacing of any kind.
constexpr double LINE_SPACING = 120;
constexpr double RUN_SIZE = 12;
constexpr const char* RUN_FONT = "EB Garamond";
constexpr const char* BORDER_COLOUR = "#606060";
constexpr int SOLID_BORDER = 3;
constexpr int TOP_ALIGNED = 4;
constexpr int LIST_LEVELS = 8;

// The static object lives until the program ends, so a reference to it can be passed as a fallback
// and kept, where a temporary would dangle.
const Json& empty_object() {
    static const Json value = Json::object();
    return value;
}

// The fallback covers a missing key as well as a value that does not read as a number. Finiteness
// is not checked here; callers that convert or round the result test it themselves.
double number(const Json& object, const char* key, double fallback) {
    return json_number(json_member(object, key, null_json())).value_or(fallback);
}

// A length in whole twips, as the editor stores it back.
long long whole_twips(const Json& object, const char* key, double fallback) {
    const double value = number(object, key, fallback);
    // Under the default rounding mode ties go to the even number: 2.5 becomes 2 and 3.5 becomes 4.
    // NaN and infinity take the fallback, since casting them to an integer is undefined.
    return std::isfinite(value) ? (long long)std::nearbyint(value) : (long long)fallback;
}

bool flag(const Json& object, const char* key) { return truthy(json_member(object, key, null_json())); }

// Cuts towards zero rather than rounding, so 2.9 gives 2 and -2.9 gives -2. An empty result means
// no finite number was stored, which lets each caller choose its own default with `value_or`.
std::optional<long long> whole(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    const std::optional<double> real = json_real(value);
    if (!real || !std::isfinite(*real)) return std::nullopt;
    return (long long)std::trunc(*real);
}

// A colour as "#rrggbb", which is how the editor writes every colour back; none when empty.
Json colour(const Json& object, const char* key) {
    const QString text = json_text(object, key).trimmed().toLower();
    if (text.isEmpty()) return nullptr;
    static const QRegularExpression short_form(QStringLiteral("^#[0-9a-f]{3}$"));
    if (short_form.match(text).hasMatch()) {
        QString wide = QStringLiteral("#");
        // Each digit is doubled, so "#1af" becomes "#11aaff" and equals the long spelling of the
        // same colour.
        for (qsizetype i = 1; i < 4; ++i) wide += QString(2, text[i]);
        return to_std(wide);
    }
    // Other text passes through trimmed and in lower case without a check of its form, so "
    // #AABBCC" equals "#aabbcc".
    return to_std(text);
}

Json paragraph_view(const Json& block, const Json& settings) {
    const Json& paragraph = json_member(block, "paragraph", empty_object());
    const QString type = json_text(block, "type");
    const bool scene_break = type == QLatin1String("sceneBreak");
    Json view = Json::object();
    // A built-in style gives the same id whether the block names it by id or by display name, so
    // "Heading 1" and "heading1" compare equal.
    const QString style = styles::block_identity(block);
    view["style"] = to_std(style);
    // A heading level the paragraph sets of its own, else the one its style defines.
    long long level = whole(json_member(paragraph, "outlineLevel", null_json())).value_or(0);
    // A stored level of 0 is treated like an absent one and gives way to the style: a paragraph in
    // "heading2" with no level of its own gets 2 unless the settings store another level for that
    // style. This lookup is why the paragraph part depends on the settings.
    if (level == 0) level = whole(styles::outline_level(json_string(style), settings)).value_or(0);
    view["outlineLevel"] = level;

    // A scene break has a fixed alignment and no indents whatever the record holds, so stored
    // differences in these four values do not make two scene breaks differ. The spacing before and
    // after is still read.
    view["alignment"] = scene_break ? 4 : whole_twips(paragraph, "alignment", 1);
    view["firstLine"] = scene_break ? 0 : whole_twips(paragraph, "firstLine", FIRST_LINE);
    view["left"] = scene_break ? 0 : whole_twips(paragraph, "left", 0);
    view["right"] = scene_break ? 0 : whole_twips(paragraph, "right", 0);
    view["before"] = whole_twips(paragraph, "before", 0);
    view["after"] = whole_twips(paragraph, "after", 0);
    // The presence of a key decides, not its value: exact beats minimum, and both beat
    // proportional. The word stored beside the number keeps an exact 240 from equalling a
    // proportional 240.
    if (paragraph.contains("lineSpacingExact")) {
        view["lineSpacing"] = Json::array({"exact", whole_twips(paragraph, "lineSpacingExact", 0)});
    } else if (paragraph.contains("lineSpacingMinimum")) {
        view["lineSpacing"] = Json::array({"minimum", whole_twips(paragraph, "lineSpacingMinimum", 0)});
    } else {
        const double proportion = number(paragraph, "lineSpacing", LINE_SPACING);
        // A stored 0 stands for 100, whereas an absent value has already become 120 through the
        // fallback.
        view["lineSpacing"] = Json::array({"proportional", proportion == 0 ? 100.0 : proportion});
    }
    for (const char* key : {"keepNext", "keepTogether", "suppressHeader", "suppressFooter"}) view[key] = flag(paragraph, key);
    // A block of type "pageBreak" breaks the page without the flag, so writing the flag on such a
    // block makes no difference to the view.
    view["pageBreakBefore"] = type == QLatin1String("pageBreak") || flag(paragraph, "pageBreakBefore");

    // Fewer than two lines is no drop cap, and the key is then left out: 1.9 is cut to 1 and gives
    // none, while 7 is shown as 5.
    if (const auto lines = whole(json_member(paragraph, "dropCapLines", null_json())); lines && *lines >= 2) {
        Json drop = {{"lines", std::min<long long>(*lines, 5)},
                     {"position", json_text(paragraph, "dropCapPosition") == QLatin1String("raised") ? "raised" : "dropped"}};
        // The distance is cut and kept from going below zero: 12.9 becomes 12 and -3 becomes 0.
        // Without a finite number the key stays out, so an absent distance and a stored 0 remain
        // different.
        if (const auto distance = json_number(json_member(paragraph, "dropCapDistance", null_json())); distance && std::isfinite(*distance))
            drop["distance"] = std::max(0LL, (long long)std::trunc(*distance));
        view["dropCap"] = std::move(drop);
    }
    return view;
}

// A text run's look: every value the editor maps, absent ones at their defaults.
Json text_format(const Json& run) {
    Json format = Json::object();
    for (const char* key : {"bold", "italic", "underline", "strike"}) format[key] = flag(run, key);
    const QString vertical = json_text(run, "vertical");
    // Any other text, like an absent value, becomes the empty string, so an unknown word does not
    // split a run from its neighbours.
    format["vertical"] = vertical == QLatin1String("subscript") || vertical == QLatin1String("superscript") ? to_std(vertical) : "";
    const QString font = json_text(run, "font");
    format["font"] = font.isEmpty() ? RUN_FONT : to_std(font);
    const double size = number(run, "size", RUN_SIZE);
    // Rounding to a thousandth removes floating-point noise that would otherwise keep equal runs
    // from joining: 11.9996 becomes 12.
    format["size"] = std::isfinite(size) ? std::nearbyint(size * 1000) / 1000 : RUN_SIZE;
    format["color"] = colour(run, "color");
    format["highlight"] = colour(run, "highlight");
    format["code"] = styles::has_code_style(run);
    const std::optional<QString> link = links::of_run(run);
    format["link"] = link ? Json(to_std(*link)) : Json(nullptr);
    return format;
}

// A value that is not an object is returned as it is. Width and height appear when they are above
// zero; for a floating layout they are then written again, with `floatWidth` and `floatHeight`
// taking precedence, so `floatWidth` 3000 beside `width` 1500 shows 3000.
Json image_view(const Json& image) {
    if (!image.is_object()) return image;
    Json view = Json::object();
    const QString id = json_text(image, "id");
    // The normalized form makes two spellings of one UUID equal; an id that is no UUID is kept as
    // stored.
    view["id"] = to_std(normalized_uuid(id).value_or(id));
    for (const char* key : {"width", "height"})
        if (number(image, key, 0) > 0) view[key] = whole_twips(image, key, 0);
    const Json& alt = json_member(image, "altText", null_json());
    view["altText"] = alt.is_string() ? alt : Json("");
    // Only the JSON value true counts here, unlike `flag`: a stored 1 has another type and
    // compares unequal.
    view["masterSpacer"] = json_member(image, "masterSpacer", null_json()) == true;
    const QString layout = json_text(image, "layout");
    if (layout == QLatin1String("front") || layout == QLatin1String("behind") || layout == QLatin1String("square") ||
        layout == QLatin1String("topbottom")) {
        // The position, anchor, page and `z` keys exist just for these four layouts. With any
        // other layout text they are ignored, and values left over in the record cause no
        // difference.
        view["layout"] = to_std(layout);
        view["x"] = json_real(json_member(image, "x", null_json())).value_or(0);
        view["y"] = json_real(json_member(image, "y", null_json())).value_or(0);
        const Json& anchor = json_member(image, "anchor", null_json());
        // A non-empty anchor takes precedence and hides the page. With an empty or missing anchor
        // the page is shown if the record has one.
        if (anchor.is_object() && !anchor.empty()) view["anchor"] = anchor;
        else if (image.contains("page")) view["page"] = whole(image["page"]).value_or(0);
        // A floating picture without a size of its own takes an inch each way.
        for (const auto& [floating, plain] : {std::pair{"floatWidth", "width"}, std::pair{"floatHeight", "height"}})
            view[plain] = number(image, floating, 0) > 0 ? whole_twips(image, floating, 0)
                                                         : (number(image, plain, 0) > 0 ? whole_twips(image, plain, 0) : 1440);
        view["z"] = whole(json_member(image, "z", null_json())).value_or(0);
    }
    return view;
}

// Each run becomes a text box, a picture or text, tested in that order, so text stored on a run
// that also has a box or picture is not shown.
Json runs_view(const Json& block) {
    Json view = Json::array();
    // A scene break shows its own mark whatever its runs hold.
    if (json_text(block, "type") == QLatin1String("sceneBreak")) return view;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return view;
    for (const Json& run : runs) {
        if (!run.is_object()) continue;
        // The box goes in as stored, without normalizing, so any difference inside it counts as a
        // change.
        if (const Json& box = json_member(run, "textBox", null_json()); !box.is_null()) {
            view.push_back({{"textBox", box}});
            continue;
        }
        // An empty image object is not truthy, so such a run goes on to be read as text.
        if (truthy(json_member(run, "image", null_json()))) {
            view.push_back({{"image", image_view(run["image"])}});
            continue;
        }
        const std::string text = to_std(json_text(run, "text"));
        if (text.empty()) continue;  // an empty run puts nothing in the text
        Json format = text_format(run);
        if (!view.empty()) {
            Json& last = view.back();
            // Joins a run only to the entry directly before it: bold "Hel" and bold "lo" become
            // "Hello". A text box or picture has no "format" key and so keeps the runs on its two
            // sides apart, while a skipped empty run does not.
            if (last.contains("format") && last["format"] == format) {
                last["text"].get_ref<std::string&>() += text;
                continue;
            }
        }
        view.push_back({{"text", text}, {"format", std::move(format)}});
    }
    return view;
}

Json list_view(const Json& list) {
    const Json& id = json_member(list, "id", null_json());
    const std::optional<double> level = json_number(json_member(list, "level", null_json()));
    const Json& style = json_member(list, "style", null_json());
    // A list the editor cannot read rides along as it is.
    if (!id.is_string() || !level || !std::isfinite(*level) || !style.is_string()) return list;
    // Clamping happens on the double, before the cast, so a huge level cannot overflow the int: 0
    // becomes 1 and 12 becomes 8.
    const int depth = int(std::clamp(std::trunc(*level), 1.0, double(LIST_LEVELS)));
    const bool bullet = json_text(style) == QLatin1String("bullet");
    Json view = {{"id", id}, {"level", depth}, {"style", bullet ? "bullet" : "number"}};
    const double start = number(list, "start", 1);
    // Whole and at least 1: 2.7 becomes 2, while 0 and an infinite value become 1.
    view["start"] = std::isfinite(start) ? std::max(1.0, std::trunc(start)) : 1.0;
    if (!bullet) {
        static const char* const BY_LEVEL[] = {"decimal", "lowerLetter", "lowerRoman"};
        const QString named = json_text(list, "numberFormat");
        const bool known = named == QLatin1String("decimal") || named == QLatin1String("lowerLetter") ||
                           named == QLatin1String("upperLetter") || named == QLatin1String("lowerRoman") ||
                           named == QLatin1String("upperRoman");
        // An unknown or missing format follows the depth in a cycle of three: level 4 gives (4 -
        // 1) % 3 = 0, "decimal", and level 8 gives 7 % 3 = 1, "lowerLetter". Bullets get no such
        // key, so a format stored on them is ignored.
        view["numberFormat"] = known ? to_std(named) : BY_LEVEL[(depth - 1) % 3];
    }
    return view;
}

// A length is a pair of type and size. The fallback is for values that are not a pair; a pair with
// unreadable numbers becomes [0, 0] instead. Type 1 has its size rounded, type 2 keeps fractions,
// and other types become 0: [1, 720.4] gives [1, 720], [2, 33.3] stays, and [5, 10] gives [0, 10].
Json length_view(const Json& value, const Json& fallback) {
    if (!value.is_array() || value.size() != 2) return fallback;
    const std::optional<double> type = json_number(value[0]);
    const std::optional<double> size = json_number(value[1]);
    if (!type || !size || !std::isfinite(*size)) return Json::array({0, 0});
    if (*type == 1) return Json::array({1, std::nearbyint(*size)});
    return Json::array({*type == 2 ? 2 : 0, *size});
}

Json edge_view(const Json& edge) {
    Json view = {{"border", whole_twips(edge, "border", 0)}};
    const long long style = whole(json_member(edge, "style", null_json())).value_or(SOLID_BORDER);
    // A style outside 0 to 10 is shown as the solid one, the same as an absent style.
    view["style"] = style >= 0 && style <= 10 ? style : SOLID_BORDER;
    const Json given = colour(edge, "color");
    view["color"] = given.is_null() ? Json(BORDER_COLOUR) : given;
    // Padding has no default: an edge that stores 0 has the key and therefore differs from an edge
    // without it.
    if (json_number(json_member(edge, "padding", null_json()))) view["padding"] = whole_twips(edge, "padding", 0);
    return view;
}

// A table's structure; cells at their defaults are left out, however the record lists them.
Json table_view(const Json& spec) {
    Json view = Json::object();
    view["rows"] = whole(json_member(spec, "rows", null_json())).value_or(0);
    view["columns"] = whole(json_member(spec, "columns", null_json())).value_or(0);
    view["width"] = length_view(json_member(spec, "width", null_json()), Json::array({2, 100}));
    Json widths = Json::array();
    if (const Json& given = json_member(spec, "widths", null_json()); given.is_array())
        for (const Json& width : given) widths.push_back(length_view(width, Json::array({0, 0})));
    view["widths"] = std::move(widths);
    view["alignment"] = whole(json_member(spec, "alignment", null_json())).value_or(1);
    view["padding"] = whole_twips(spec, "padding", 60);
    view["spacing"] = whole_twips(spec, "spacing", 0);
    view["border"] = whole_twips(spec, "border", 0);
    // Wrapping the value as an edge reuses the range check of `edge_view`, so a missing style or a
    // 12 becomes 3 here too.
    view["borderStyle"] = edge_view({{"style", json_member(spec, "borderStyle", null_json())}})["style"];
    const Json border_colour = colour(spec, "borderColor");
    view["borderColor"] = border_colour.is_null() ? Json(BORDER_COLOUR) : border_colour;
    const Json& collapse = json_member(spec, "collapse", null_json());
    // Collapsing is the default, and only a real boolean can turn it off; a stored 0 still gives
    // true.
    view["collapse"] = collapse.is_boolean() ? collapse.get<bool>() : true;
    view["headerRows"] = std::max(0LL, whole(json_member(spec, "headerRows", null_json())).value_or(0));

    // Made by the same function as the sides below, so the test for a plain cell follows any
    // change to the edge defaults.
    const Json plain_edge = edge_view(empty_object());
    // Keyed by row, then column, so the cells come out in one order however the record lists them,
    // and a place listed twice ends up with one entry.
    std::map<std::pair<long long, long long>, Json> cells;
    if (const Json& given = json_member(spec, "cells", null_json()); given.is_array())
        for (const Json& cell : given) {
            Json entry = Json::object();
            const long long row = whole(json_member(cell, "row", null_json())).value_or(0);
            const long long column = whole(json_member(cell, "column", null_json())).value_or(0);
            entry["rowSpan"] = whole(json_member(cell, "rowSpan", null_json())).value_or(1);
            entry["columnSpan"] = whole(json_member(cell, "columnSpan", null_json())).value_or(1);
            const long long vertical = whole(json_member(cell, "vertical", null_json())).value_or(TOP_ALIGNED);
            entry["vertical"] = vertical >= 0 && vertical <= 6 ? vertical : TOP_ALIGNED;
            entry["background"] = colour(cell, "background");
            bool plain = entry["rowSpan"] == 1 && entry["columnSpan"] == 1 && entry["vertical"] == TOP_ALIGNED &&
                         entry["background"].is_null();
            for (const char* side : {"top", "bottom", "left", "right"}) {
                entry[side] = edge_view(json_member(cell, side, empty_object()));
                plain = plain && entry[side] == plain_edge;
            }
            // The last entry for a place wins. A plain one must therefore erase what an earlier
            // entry left there, not merely be skipped.
            if (plain) cells.erase({row, column});
            else cells[{row, column}] = std::move(entry);
        }
    Json listed = Json::array();
    for (auto& [at, entry] : cells) {
        entry["row"] = at.first;
        entry["column"] = at.second;
        listed.push_back(std::move(entry));
    }
    view["cells"] = std::move(listed);
    return view;
}

// The parts of a block's view that only some blocks have.
std::optional<Json> list_part(const Json& block, const Json&) {
    const Json& list = json_member(block, "list", null_json());
    if (list.is_null()) return std::nullopt;
    return list_view(list);
}

std::optional<Json> cell_part(const Json& block, const Json&) {
    const Json& cell = json_member(block, "tableCell", null_json());
    if (!cell.is_object()) return std::nullopt;
    return Json::array({whole(json_member(cell, "row", null_json())).value_or(0),
                        whole(json_member(cell, "column", null_json())).value_or(0)});
}

std::optional<Json> table_part(const Json& block, const Json&) {
    const Json& spec = json_member(block, "tableSpec", null_json());
    if (!spec.is_object()) return std::nullopt;
    return table_view(spec);
}

// Every part of a block's view besides its type, with the stored value it is made from (and the
// type, which `alike` compares first): `shown_block` makes them all and `alike` compares them all,
// so a part added here is both shown and compared.
struct ViewPart {
    const char* name;
    const char* stored;
    // Set when `made` looks at the settings. `alike` then trusts equal stored values only if both
    // records' settings are equal too; a part that reads settings without this mark could be taken
    // as unchanged after a style changed.
    bool reads_settings;
    // An empty result leaves the part out of the view, and two empty results compare equal.
    std::optional<Json> (*made)(const Json& block, const Json& settings);
};

const ViewPart VIEW_PARTS[] = {
    {"paragraph", "paragraph", true, [](const Json& block, const Json& settings) -> std::optional<Json> {
         return paragraph_view(block, settings);
     }},
    {"runs", "runs", false, [](const Json& block, const Json&) -> std::optional<Json> { return runs_view(block); }},
    {"list", "list", false, list_part},
    {"tableCell", "tableCell", false, cell_part},
    {"table", "tableSpec", false, table_part},
};

}  // namespace

Json shown_block(const Json& block, const Json& settings) {
    if (!block.is_object()) return block;
    Json view = Json::object();
    view["type"] = json_member(block, "type", null_json());
    for (const ViewPart& part : VIEW_PARTS)
        if (std::optional<Json> made = part.made(block, settings)) view[part.name] = std::move(*made);
    return view;
}

// The settings are compared once here, so that `alike` need not repeat it for each pair of blocks.
// Changing either settings object afterwards would leave this answer out of date.
ShownBlocks::ShownBlocks(const Json& first_settings, const Json& second_settings)
    : first_settings_(first_settings), second_settings_(second_settings), same_settings_(first_settings == second_settings) {}

bool ShownBlocks::alike(const Json& first, const Json& second) const {
    if (!first.is_object() || !second.is_object())
        return shown_block(first, first_settings_) == shown_block(second, second_settings_);
    // A missing key and a stored null count as the same value.
    const auto stored_alike = [&](const char* key) {
        return json_member(first, key, null_json()) == json_member(second, key, null_json());
    };
    // The type is the view's own; every other part is made only where what it is made from differs.
    if (!stored_alike("type")) return false;
    return std::all_of(std::begin(VIEW_PARTS), std::end(VIEW_PARTS), [&](const ViewPart& part) {
        // If only the runs of two blocks differ under equal settings, `runs_view` is the one maker
        // called. Its views may still be equal, for instance when the same text is merely split
        // differently.
        return ((same_settings_ || !part.reads_settings) && stored_alike(part.stored)) ||
               part.made(first, first_settings_) == part.made(second, second_settings_);
    });
}

Json shown_layout(const ProjectRecord& project) {
    const bool book = json_text(project.manifest, "documentType") != QLatin1String("document");
    // A fresh record of the same kind supplies the defaults; any document type other than
    // "document" is treated as a book.
    const ProjectRecord fresh = new_project(book ? QStringLiteral("book") : QStringLiteral("document"));
    Json view = layout_settings(project);
    // The loop below reads this const object by key, which is undefined for a key it lacks, so
    // `layout_settings` has to give the same keys for both records.
    const Json defaults = layout_settings(fresh);
    for (auto& [key, value] : view.items())
        if (value.is_null()) value = defaults[key];
    // Styles as the editor knows them: the built-ins complete, whether stored or not.
    view.erase("stylesVersion");
    // Replaces the stored styles, so a record that stores none equals one that stores the
    // built-ins unchanged.
    view["styles"] = styles::registry(project.settings);
    return view;
}

}  // namespace evrelle::model::history
