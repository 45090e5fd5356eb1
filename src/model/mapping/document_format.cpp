/*
 * Turns page settings, stored as twips and points with a default for each, into the pixel geometry
 * and default font of a live document, and converts lengths back for the record. The body size is
 * the base: it becomes the page size and, less one line of the default font, the bound for
 * pictures. Two readers fetch a JSON property from a format and the character format at a
 * position.
 */
#include "model/mapping/document_format.h"

#include "common/fonts/fonts.h"
#include "model/mapping/image_document.h"

#include <QFontMetricsF>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace evrelle::model {

long long twips(double pixels) { return static_cast<long long>(std::nearbyint(pixels / SCALE)); }

double pixels_to_points(double pixels) {
    // Rounded to 3 decimals the way the stored records expect (ties to even on the scaled value).
    return std::nearbyint(pixels * 72.0 / 96.0 * 1000.0) / 1000.0;
}

std::optional<Json> json_property(const QTextFormat& format, int property) {
    if (!format.hasProperty(property)) return std::nullopt;
    return parse_json_object(format.stringProperty(property));
}

namespace {
double setting(const Json& settings, const char* key, double fallback) {
    return json_number(json_member(settings, key, null_json())).value_or(fallback);
}
}  // namespace

QSizeF body_size(const Json& settings) {
    double width = setting(settings, "width", 12240);
    double height = setting(settings, "height", 15840);
    // Only the page sides turn, before the margins come off. With the defaults, portrait gives
    // 9360 by 12960 twips, so 624 by 864 pixels; landscape gives 864 by 624.
    if (json_member(settings, "orientation", null_json()) == "landscape") std::swap(width, height);
    const double body_width =
        width - setting(settings, "inside", 1440) - setting(settings, "outside", 1440) - setting(settings, "gutter", 0);
    const double body_height = height - setting(settings, "top", 1440) - setting(settings, "bottom", 1440);
    return {units(body_width), units(body_height)};
}

namespace {
QFont default_font(const Json& settings) {
    // The default font takes the family exactly as named, unlike a run's family.
    QFont font(json_text(settings, "font", fonts::DEFAULT_FONT));
    fonts::apply_pdf_font_features(font);
    // Whole pixels here: 12 points give 16, 11 points give 14.67 and so 15.
    font.setPixelSize(int(std::nearbyint(setting(settings, "fontSize", 12) * 96.0 / 72.0)));
    return font;
}
}  // namespace

QSizeF picture_bound(const Json& settings) {
    const QSizeF body = body_size(settings);
    const double line = QFontMetricsF(default_font(settings)).lineSpacing();
    // At least one pixel each way, because fitted_picture_size takes an empty bound as no limit.
    return {std::max(1.0, body.width()), std::max(1.0, body.height() - line)};
}

QSizeF fitted_picture_size(const QSizeF& size, const QSizeF& bound) {
    if (bound.isEmpty() || size.isEmpty()) return size;
    // The 1.0 stops enlargement. A 1248 by 400 picture in a 624 by 840 bound scales by 0.5 to 624
    // by 200.
    const double scale = std::min({1.0, bound.width() / size.width(), bound.height() / size.height()});
    return scale < 1 ? size * scale : size;
}

void configure(QTextDocument& doc, const Json& settings) {
    doc.setDefaultFont(default_font(settings));
    doc.setDocumentMargin(0);
    doc.setPageSize(body_size(settings));
    if (auto* pictures = qobject_cast<ImageDocument*>(&doc)) pictures->set_picture_bound(picture_bound(settings));

    // Starts from the document's present option so that its other fields survive.
    QTextOption option = doc.defaultTextOption();
    option.setUseDesignMetrics(true);
    option.setTabStopDistance(units(setting(settings, "tabWidth", 720)));
    doc.setDefaultTextOption(option);
}

QTextCharFormat char_format_at(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // The end is exclusive: a position between two fragments takes the later one's format, and
        // a paragraph's closing separator matches none.
        if (fragment.isValid() && position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

}  // namespace evrelle::model
