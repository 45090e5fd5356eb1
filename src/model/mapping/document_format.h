#pragma once

#include "common/json.h"

#include <QTextCharFormat>
#include <QTextFormat>
#include <optional>

class QTextDocument;

namespace evrelle::model {

// One pixel is 15 twips; SCALE is the double nearest 1/15. Every conversion between record
// lengths (twips) and document lengths (pixels) goes through units() and twips().
inline constexpr double SCALE = 0.06666666666666667;

// Twips to real pixels, not rounded.
inline double units(double twips_value) { return twips_value * SCALE; }
// Pixels to whole twips: divide by SCALE and round to nearest with ties to even.
long long twips(double pixels);

// Points to the real pixel size the live document carries (12 pt is 16.0 px).
inline double points_to_pixels(double points) { return points * 96.0 / 72.0; }
// Pixels back to points, rounded to 3 decimals.
double pixels_to_points(double pixels);

// Custom format properties: what the toolkit's formats have no field for. A number can name
// different properties on different kinds of format, so read each only on the kind it lives on.
inline constexpr int BASE = QTextFormat::UserProperty;
namespace slot {
// block format
inline constexpr int BLOCK_ID = BASE + 1;
inline constexpr int BLOCK_KIND = BASE + 2;
inline constexpr int SUPPRESS_HEADER = BASE + 3;
inline constexpr int SUPPRESS_FOOTER = BASE + 4;
inline constexpr int PARAGRAPH_STYLE = BASE + 6;
inline constexpr int DROP_CAP_LINES = BASE + 7;
inline constexpr int DROP_CAP_POSITION = BASE + 8;
inline constexpr int DROP_CAP_DISTANCE = BASE + 11;
inline constexpr int KEEP_NEXT = BASE + 15;
inline constexpr int KEEP_TOGETHER = BASE + 16;
inline constexpr int STYLE_ID = BASE + 25;
inline constexpr int IMPORT_BOUNDARY = BASE + 60;
// character format: the run's link as stored (the toolkit's anchor holds a form safe for a PDF)
inline constexpr int LINK = BASE + 61;
// list format
inline constexpr int LIST_ID = BASE + 5;
// the first number of a numbered list (the toolkit's lists have no field for it)
inline constexpr int LIST_START = BASE + 12;
// image format
inline constexpr int DROP_CAP_RENDER = BASE + 9;
inline constexpr int IMAGE_ALT_TEXT = BASE + 20;
inline constexpr int IMAGE_LAYOUT = BASE + 21;
inline constexpr int IMAGE_FLOAT_X = BASE + 22;
inline constexpr int IMAGE_FLOAT_Y = BASE + 23;
inline constexpr int IMAGE_FLOAT_PAGE = BASE + 24;
inline constexpr int IMAGE_FLOAT_WIDTH = BASE + 25;
inline constexpr int IMAGE_FLOAT_HEIGHT = BASE + 26;
inline constexpr int IMAGE_Z = BASE + 27;
inline constexpr int IMAGE_ANCHOR_DATA = BASE + 28;
inline constexpr int IMAGE_MASTER_SPACER = BASE + 29;
// character format
inline constexpr int DROP_CAP_SOURCE_DATA = BASE + 10;
inline constexpr int TEXT_BOX_DATA = BASE + 40;
// a run's character style id ("code"); absent for plain text
inline constexpr int CHARACTER_STYLE = BASE + 45;
// table format: where the editor put a table it inserted ("before", "after" or "split"; never saved)
inline constexpr int TABLE_PLACEMENT = BASE + 83;
// table format: the column widths a table's record gives, kept while the table shows widths fitted
// to its content instead (never saved), and those fitted widths
inline constexpr int TABLE_GIVEN_WIDTHS = BASE + 84;
inline constexpr int TABLE_FITTED_WIDTHS = BASE + 85;
// root frame format
inline constexpr int STYLE_REGISTRY = BASE + 24;
inline constexpr int MASTER_STATE = BASE + 104;
}  // namespace slot

// A text box stands in the text as one word joiner carrying its record: it takes no room in its
// line and joins no words.
inline constexpr char16_t TEXT_BOX_CHARACTER = u'\u2060';

// Readers of JSON-valued properties: no value for an absent, empty, unparseable or non-object
// property; they never throw.
std::optional<Json> json_property(const QTextFormat& format, int property);
inline std::optional<Json> text_box_data(const QTextFormat& format) { return json_property(format, slot::TEXT_BOX_DATA); }
inline std::optional<Json> image_anchor_data(const QTextFormat& format) { return json_property(format, slot::IMAGE_ANCHOR_DATA); }
inline std::optional<Json> drop_cap_source_data(const QTextFormat& format) { return json_property(format, slot::DROP_CAP_SOURCE_DATA); }

// The character format at a document position (of the fragment holding it); empty past the end.
QTextCharFormat char_format_at(const QTextDocument& document, int position);

// Text that shows a colour of its own; a transparent one hides its text (drop-cap letters). At
// night only such runs are repainted in the night colour; the rest take it from the palette.
inline bool shows_own_colour(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush &&
           format.foreground().color().alpha() > 0;
}

// The link a run's format carries (see model/record/links.h); none for plain text.
inline std::optional<QString> link_of(const QTextCharFormat& format) {
    QString link = format.stringProperty(slot::LINK);
    if (link.isEmpty()) return std::nullopt;
    return link;
}
// Gives `format` the link, or takes it away when `link` is empty.
void set_link(QTextCharFormat& format, const QString& link);

// A manuscript's page settings applied to a document: default font, no document margin, the
// body (text area) as page size, design metrics and the tab distance.
void configure(QTextDocument& doc, const Json& settings);

// The body size in pixels that `configure` gives the document for these settings.
QSizeF body_size(const Json& settings);

// The largest size a picture in the text is shown at for these settings: the text area, less one
// line of the body font, so that a figure never runs past a page's foot and its caption line may
// follow it. `configure` gives it to a document that draws its own pictures.
QSizeF picture_bound(const Json& settings);
// `size` scaled down, its aspect kept, until it fits `bound`; as it is when it fits already or
// the bound is empty.
QSizeF fitted_picture_size(const QSizeF& size, const QSizeF& bound);

}  // namespace evrelle::model
