// Block records to block formats and back; text runs to character formats and back.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/picture_links.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"

#include "common/code_font.h"
#include "common/fonts/fonts.h"
#include "common/json_writer.h"

#include <QColor>
#include <QTextCursor>
#include <QTextTable>
#include <cmath>

namespace evrelle::model {

namespace {

// Translates block records into Qt block formats and text runs into character formats, and reads
// both back into JSON. `block_format` pairs with `paragraph_data`, and `char_format` with
// `text_run_data`, so a key added to one side needs its counterpart on the other. Lengths go in
// through `units` and come back through `twips`; what Qt has no field for travels in `slot::`
// properties. Reading in fills missing keys with defaults, so a captured paragraph can hold keys
// that its record lacked. Link, code-style and table-cell helpers keep related properties in step.
double length(const Json& paragraph, const char* key, double fallback) {
    return json_number(json_member(paragraph, key, null_json())).value_or(fallback);
}

// A missing key is judged as null by the same truthiness rule as a stored value, so the record
// need not hold a real JSON bool.
bool flag(const Json& object, const char* key) { return values::truthy(json_member(object, key, null_json())); }

// Applied in both directions, so a missing or unknown position turns into "dropped" on loading and
// on capture alike.
QString drop_cap_position(const QString& text) {
    return text == QLatin1String("raised") ? text : QStringLiteral("dropped");
}

}  // namespace

// Builds the format from nothing, so what the record leaves out gets the default given here, not
// the value the paragraph had before. The scene-break overrides at the end rely on running after
// the general fields.
QTextBlockFormat block_format(const Json& block) {
    QTextBlockFormat format;
    const QString type = values::member_text(block, "type");
    format.setProperty(slot::BLOCK_ID, values::member_text(block, "id"));
    format.setProperty(slot::BLOCK_KIND, type);
    const Json& boundary = json_member(block, "importBoundary", null_json());
    if (values::truthy(boundary))
        format.setProperty(slot::IMPORT_BOUNDARY, to_qstring(write_json(boundary, JsonStyle::ordinary())));

    // Static, so that a reference to this fallback stays valid for the rest of the function.
    static const Json no_paragraph = Json::object();
    const Json& paragraph = json_member(block, "paragraph", no_paragraph);

    int heading = 0;
    const Json& style = json_member(paragraph, "style", null_json());
    const Json& style_id = json_member(paragraph, "styleId", null_json());
    // The id wins when both keys are present. A record with just a display name still gets an id
    // property from it, and `paragraph_data` then writes a "styleId" the record did not have.
    if (paragraph.contains("styleId") || paragraph.contains("style"))
        format.setProperty(slot::STYLE_ID, styles::identity(paragraph.contains("styleId") ? style_id : style));
    if (paragraph.contains("style")) {
        // A style that is not a string is kept as its JSON text, and so comes back from capture as
        // a string.
        const QString name = style.is_string() ? json_text(style) : to_qstring(write_json(style));
        format.setProperty(slot::PARAGRAPH_STYLE, name);
        // The built-in headings by name, Heading 1 to Heading 6.
        if (name.startsWith(QLatin1String("Heading ")))
            heading = styles::builtin_outline_level(styles::identity(json_string(name)));
    }
    // An explicit level overrides the one taken from the style name: "Heading 2" with outlineLevel
    // 4 gives level 4. An outlineLevel of 0 counts as unset and leaves the name's level in place.
    if (auto outline = values::whole_number(json_member(paragraph, "outlineLevel", null_json())); outline && *outline != 0)
        heading = int(*outline);
    format.setHeadingLevel(heading);

    // The record holds Qt's own alignment bits, as `paragraph_data` writes them: 1 is left, 2
    // right, 4 centred and 8 justified.
    format.setAlignment(Qt::Alignment(int(length(paragraph, "alignment", 1))));
    // A missing first-line indent means 360, not zero, so a paragraph without an indent must store
    // 0 explicitly.
    format.setTextIndent(units(length(paragraph, "firstLine", 360)));
    format.setLeftMargin(units(length(paragraph, "left", 0)));
    format.setRightMargin(units(length(paragraph, "right", 0)));
    format.setTopMargin(units(length(paragraph, "before", 0)));
    format.setBottomMargin(units(length(paragraph, "after", 0)));

    // One rule applies, exact before minimum before proportional. The first two are lengths and
    // are converted; the last is a percentage and is passed as it is, so 120 means 1.2 times the
    // normal line height.
    if (paragraph.contains("lineSpacingExact"))
        format.setLineHeight(units(length(paragraph, "lineSpacingExact", 0)), QTextBlockFormat::FixedHeight);
    else if (paragraph.contains("lineSpacingMinimum"))
        format.setLineHeight(units(length(paragraph, "lineSpacingMinimum", 0)), QTextBlockFormat::MinimumHeight);
    else
        format.setLineHeight(length(paragraph, "lineSpacing", 120), QTextBlockFormat::ProportionalHeight);

    format.setProperty(slot::KEEP_NEXT, flag(paragraph, "keepNext"));
    // Only the property: the toolkit's non-breakable-lines flag also switches wrapping off, and a
    // keep-together paragraph would then run off the page as one line. The page maps decide where
    // lines break; capture still reads either, so files written with the flag read as before.
    format.setProperty(slot::KEEP_TOGETHER, flag(paragraph, "keepTogether"));

    // Fewer than two lines is no drop cap and leaves all three properties unset; more than five is
    // held at five, so 9 becomes 5.
    if (auto lines = values::whole_number(json_member(paragraph, "dropCapLines", null_json())); lines && *lines >= 2) {
        format.setProperty(slot::DROP_CAP_LINES, int(std::min<long long>(*lines, 5)));
        format.setProperty(slot::DROP_CAP_POSITION, drop_cap_position(values::member_text(paragraph, "dropCapPosition")));
        // Kept in the record's unit and converted when the picture is drawn. The fraction is cut
        // off and negatives become zero: 90.7 gives 90, -3.5 gives 0. Without a number the
        // property stays unset and `draw_picture` picks a gap from the body font.
        if (auto distance = json_number(json_member(paragraph, "dropCapDistance", null_json())))
            format.setProperty(slot::DROP_CAP_DISTANCE, std::max(0LL, (long long)std::trunc(*distance)));
    }

    format.setProperty(slot::SUPPRESS_HEADER, flag(paragraph, "suppressHeader"));
    format.setProperty(slot::SUPPRESS_FOOTER, flag(paragraph, "suppressFooter"));

    // Both sources end in the same policy, so a block of type "pageBreak" is captured with
    // pageBreakBefore set to true.
    if (type == QLatin1String("pageBreak") || flag(paragraph, "pageBreakBefore"))
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);

    // Has to follow the general fields, because it replaces the alignment, indent and side margins
    // set from the record. The space before and after is kept.
    if (type == QLatin1String("sceneBreak")) {
        format.setAlignment(Qt::AlignHCenter);
        format.setTextIndent(0);
        format.setLeftMargin(0);
        format.setRightMargin(0);
    }
    return format;
}

// Starts from the previous paragraph object so that keys unknown here survive an edit. In return,
// every key this function does own must be written or erased, or a stale value would outlive the
// change in the format.
Json paragraph_data(const QTextBlockFormat& format, const Json& previous, const Json& settings) {
    Json paragraph = previous.is_object() ? previous : Json::object();
    paragraph["alignment"] = int(format.alignment());
    paragraph["firstLine"] = twips(format.textIndent());
    paragraph["left"] = twips(format.leftMargin());
    paragraph["right"] = twips(format.rightMargin());
    paragraph["before"] = twips(format.topMargin());
    paragraph["after"] = twips(format.bottomMargin());
    paragraph["pageBreakBefore"] = bool(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    paragraph["keepNext"] = format.boolProperty(slot::KEEP_NEXT);
    paragraph["keepTogether"] = format.boolProperty(slot::KEEP_TOGETHER) || format.nonBreakableLines();
    paragraph["suppressHeader"] = format.boolProperty(slot::SUPPRESS_HEADER);
    paragraph["suppressFooter"] = format.boolProperty(slot::SUPPRESS_FOOTER);

    // All three go before one is written. Had the previous record held lineSpacingExact and the
    // paragraph now used a percentage, the leftover exact value would win in `block_format`.
    paragraph.erase("lineSpacingExact");
    paragraph.erase("lineSpacingMinimum");
    paragraph.erase("lineSpacing");
    const int height_type = format.lineHeightType();
    const double height = format.lineHeight();
    // Any type other than fixed or minimum is written as a percentage. Qt reports a height of 0
    // when none was set, which is recorded as 100, single spacing.
    if (height_type == QTextBlockFormat::FixedHeight) paragraph["lineSpacingExact"] = twips(height);
    else if (height_type == QTextBlockFormat::MinimumHeight) paragraph["lineSpacingMinimum"] = twips(height);
    else if (height == 0) paragraph["lineSpacing"] = 100;
    else paragraph["lineSpacing"] = height;

    const QString style_id = format.stringProperty(slot::STYLE_ID);
    const QString style_name = format.stringProperty(slot::PARAGRAPH_STYLE);
    // The style is looked up by id, or by display name when the id is empty.
    const auto defined_level =
        values::whole_number(styles::outline_level(json_string(!style_id.isEmpty() ? style_id : style_name), settings));
    // The level is stored on the paragraph when its style defines none or 0. A level 2 heading in
    // a style without a level gets outlineLevel 2; in a style with a level, the key is erased.
    if (format.headingLevel() != 0 && defined_level.value_or(0) == 0) paragraph["outlineLevel"] = format.headingLevel();
    else paragraph.erase("outlineLevel");

    const auto lines = values::whole_number(format.property(slot::DROP_CAP_LINES));
    if (lines && *lines >= 2) {
        paragraph["dropCapLines"] = std::min<long long>(*lines, 5);
        paragraph["dropCapPosition"] = to_std(drop_cap_position(format.stringProperty(slot::DROP_CAP_POSITION)));
        const QVariant distance = format.property(slot::DROP_CAP_DISTANCE);
        // Erased first because the copy of the previous record may hold an old distance, and an
        // unset or empty property must not bring it back.
        paragraph.erase("dropCapDistance");
        if (distance.isValid() && !distance.toString().isEmpty()) {
            if (auto whole = values::whole_number(distance)) paragraph["dropCapDistance"] = std::max(0LL, *whole);
        }
    } else {
        paragraph.erase("dropCapLines");
        paragraph.erase("dropCapPosition");
        paragraph.erase("dropCapDistance");
    }

    // Presence is tested rather than emptiness: a property holding an empty string is still
    // written, and one that is absent removes the key.
    if (format.hasProperty(slot::STYLE_ID)) paragraph["styleId"] = to_std(style_id);
    else paragraph.erase("styleId");
    if (format.hasProperty(slot::PARAGRAPH_STYLE)) paragraph["style"] = to_std(style_name);
    else paragraph.erase("style");
    return paragraph;
}

bool has_code_style(const QTextFormat& format) {
    return format.stringProperty(slot::CHARACTER_STYLE) == QLatin1String(styles::CODE_STYLE_ID);
}

// Switching on marks the format and changes its font to the code font. Switching off removes the
// mark, and restores a font just when `plain_font` names one; with an empty name the current
// families stay.
void set_code_style(QTextCharFormat& format, bool on, const QString& plain_font) {
    if (!on) {
        format.clearProperty(slot::CHARACTER_STYLE);
        if (plain_font.isEmpty()) return;
    } else {
        format.setProperty(slot::CHARACTER_STYLE, QString::fromLatin1(styles::CODE_STYLE_ID));
    }
    QFont font(on ? QString::fromLatin1(CODE_FONT_FAMILY) : fonts::supported_font(plain_font));
    fonts::apply_pdf_font_features(font);
    // Families and strategy are copied one by one rather than through `setFont`, which would also
    // overwrite the format's size, weight and slant.
    format.setFontFamilies(font.families());
    format.setFontStyleStrategy(font.styleStrategy());
}

// The font goes in first and the run's attributes are set over it. The code style follows so that
// its font replaces the one the run names.
QTextCharFormat char_format(const Json& run) {
    QTextCharFormat format;
    QFont font(fonts::supported_font(values::member_text(run, "font")));
    fonts::apply_pdf_font_features(font);
    // Limited to what was set explicitly on the font. Otherwise the default point size of a fresh
    // QFont would be written too, beside the exact pixel size set below.
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);

    format.setFontWeight(flag(run, "bold") ? QFont::Bold : QFont::Normal);
    format.setFontItalic(flag(run, "italic"));
    format.setFontUnderline(flag(run, "underline"));
    format.setFontStrikeOut(flag(run, "strike"));
    const QString vertical = values::member_text(run, "vertical");
    format.setVerticalAlignment(vertical == QLatin1String("subscript")     ? QTextCharFormat::AlignSubScript
                                : vertical == QLatin1String("superscript") ? QTextCharFormat::AlignSuperScript
                                                                            : QTextCharFormat::AlignNormal);

    // A missing or unreadable colour gives an invalid QColor and leaves the brush unset, so
    // `text_run_data` writes no key for it.
    for (const auto& [key, set] : {std::pair{"color", &QTextCharFormat::setForeground},
                                   std::pair{"highlight", &QTextCharFormat::setBackground}}) {
        const QColor color(values::member_text(run, key));
        if (color.isValid()) (format.*set)(color);
    }

    // The real pixel size; QFont's own pixel size is whole, so the property keeps the exact value.
    const double size = json_number(json_member(run, "size", null_json())).value_or(12.0);
    format.setProperty(QTextFormat::FontPixelSize, points_to_pixels(size));
    if (styles::has_code_style(run)) set_code_style(format, true);
    // The toolkit's own anchor carries the link, so that a PDF drawn from the document gets its
    // link annotation; the link's look is drawn from it, never stored in the run.
    if (const auto link = links::of_run(run)) set_link(format, *link);
    return format;
}

// Leaves one of three states: no link at all, a link without an anchor, or a link with one. The
// stored link is the full address in both link cases, so capture does not depend on the anchor.
void set_link(QTextCharFormat& format, const QString& link) {
    if (link.isEmpty()) {
        for (int property : {int(slot::LINK), int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref)})
            format.clearProperty(property);
        return;
    }
    format.setProperty(slot::LINK, link);
    // Other kinds of address get no anchor, so no annotation in a PDF.
    const std::optional<QString> anchor = pdf_anchor(link);
    // The format may still carry the anchor of an earlier link, which would send a PDF reader to
    // the old target.
    if (!anchor) {
        format.clearProperty(QTextFormat::IsAnchor);
        format.clearProperty(QTextFormat::AnchorHref);
        return;
    }
    format.setAnchor(true);
    format.setAnchorHref(*anchor);
}

// Text, bold, italic, underline, font and size are written every time; the other keys appear just
// when the format has them.
Json text_run_data(const QTextCharFormat& format, const QString& text) {
    Json run = Json::object();
    run["text"] = to_std(text);
    // Heavier weights than bold also count as bold and come back from `char_format` as plain bold;
    // a demi-bold weight does not count.
    run["bold"] = format.fontWeight() >= QFont::Bold;
    run["italic"] = format.fontItalic();
    run["underline"] = format.fontUnderline();

    QString family;
    // The family list is preferred, and its first entry is the one recorded. The single-family
    // property serves formats that have no list.
    if (const QStringList families = format.fontFamilies().toStringList(); !families.isEmpty()) family = families.first();
    else family = format.property(QTextFormat::FontFamily).toString();
    run["font"] = to_std(fonts::supported_font(family.isEmpty() ? fonts::DEFAULT_FONT : family));

    // The exact pixel size goes before the point size, which Qt reports as 0 when unset; 12 points
    // stands in then.
    if (format.hasProperty(QTextFormat::FontPixelSize))
        run["size"] = pixels_to_points(format.property(QTextFormat::FontPixelSize).toDouble());
    else
        run["size"] = format.fontPointSize() > 0 ? format.fontPointSize() : 12.0;

    if (format.fontStrikeOut()) run["strike"] = true;
    if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) run["vertical"] = "subscript";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) run["vertical"] = "superscript";
    // The name has no alpha, so a transparent black would be recorded as "#000000". Hidden
    // drop-cap letters have that colour, which is why `run_data` returns their stored source
    // before it gets here.
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        run["color"] = to_std(format.foreground().color().name(QColor::HexRgb));
    if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
        run["highlight"] = to_std(format.background().color().name(QColor::HexRgb));
    if (has_code_style(format)) run[styles::CHARACTER_STYLE_KEY] = styles::CODE_STYLE_ID;
    if (const auto link = link_of(format)) run[links::KEY] = to_std(*link);

    values::merge_extra_keys(run, format);
    return run;
}

// A caller that already knows the cell passes it in; otherwise it is looked up from the cursor.
// Outside a table, or past a cell's first paragraph, the format is applied unchanged.
void set_block_char_format(QTextCursor& cursor, const QTextCharFormat& format, std::optional<QTextTableCell> cell) {
    if (!cell) {
        if (QTextTable* table = cursor.currentTable()) cell = table->cellAt(cursor);
    }
    QTextCharFormat result = format;
    // The toolkit keeps a cell's own format on its first paragraph's character format.
    if (cell && cell->isValid() && cursor.block() == cell->firstCursorPosition().block()) {
        // `setBlockCharFormat` replaces the whole format, so spans, padding and borders that are
        // not carried over here would be lost.
        const QTextCharFormat cell_format = cell->format();
        auto copy = [&](int id) {
            if (cell_format.hasProperty(id)) result.setProperty(id, cell_format.property(id));
        };
        for (int id = QTextFormat::TableCellRowSpan; id <= QTextFormat::TableCellRightBorderBrush; ++id) copy(id);
        // These lie outside the range of cell properties above. The object index ties the cell to
        // its table. The copied background replaces any highlight in the incoming format, so cell
        // shading wins.
        for (int id : {int(QTextFormat::ObjectType), int(QTextFormat::ObjectIndex), int(QTextFormat::BackgroundBrush),
                       int(QTextFormat::TextVerticalAlignment)})
            copy(id);
    }
    cursor.setBlockCharFormat(result);
}

}  // namespace evrelle::model
