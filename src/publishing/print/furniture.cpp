// Page furniture: drop caps, chapter and scene ornaments, folios, running heads and the painting
// of a finished page.
#include "publishing/print/print_layout.h"

#include "publishing/ornaments.h"
#include "publishing/print/values.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QSvgRenderer>
#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace evrelle::publishing {

using namespace print_values;

namespace {

// Page units are 96 to the inch. ornament_height() in pagination.cpp repeats this number and the
// 0.65 limit used below, so they must change together or reserved and drawn heights differ.
constexpr double ORNAMENT_WIDTH = 168;  // 1.75 inch
constexpr double FOLIO_HEIGHT = 18;
const QColor INK(0x20, 0x20, 0x20);

QRectF ink_of(const QTextLayout& cap) {
    return QFontMetricsF(cap.font()).tightBoundingRect(cap.text());
}

}  // namespace

// A matter-opening page shows its number in the front region but not elsewhere, and suppress_folio
// wins over every page class.
bool PrintPage::show_folio() const {
    if (suppress_folio) return false;
    return page_class == QLatin1String("body") || page_class == QLatin1String("matter") ||
           (region == QLatin1String("front") && page_class == QLatin1String("matter-opening"));
}

// Heading rows alone do not count as content, so a page break asked for right after a section's
// heading does not push the body off the opening page.
bool PrintPage::holds_content() const {
    return !images.empty() || std::any_of(rows.begin(), rows.end(), [](const PlacedText& row) {
               return row.kind != QLatin1String("ChapterHeading");
           });
}

// Cuts an opening paragraph into an optional leading quote mark, the large initial and the
// remaining text. Where no cap can be set, the whole element comes back as the rest, so _prepare()
// shapes it like any other paragraph.
DropCap PrintLayout::_drop_cap(const Element& element) {
    DropCap none{element};
    const int lines = int(json_number(json_member(setup_, "dropCapLines", null_json())).value_or(0));
    if (element.kind != QLatin1String("ChapterOpeningParagraph") || lines == 0) return none;
    const std::optional<std::pair<int, int>> span = opening_span(element.text);
    if (!span) return none;
    const auto [start, end] = *span;
    const QList<uint> points = element.text.toUcs4();
    const QString initial = code_points(points, start, end);

    const double body_size = setup_size();
    const QFont body = font_for(setup_text("font"), body_size);
    const QFontMetricsF body_metrics(body);
    const QRectF capital = body_metrics.tightBoundingRect(QStringLiteral("H"));
    // Distance from the top of a body line to the top of a capital H; the bounding box's top is
    // negative, being measured upwards from the baseline.
    const double ink_top = body_metrics.ascent() + capital.top();
    // The cap reaches from the top of the first line's capitals to the baseline of its last line:
    // a capital height of 10, a leading of 18 and 3 lines give 10 + 2 * 18 = 46.
    const double target = capital.height() + (lines - 1) * leading_;

    // Splitting at the end and then at the start leaves the runs of the initial alone, and its
    // first run with text decides the cap's style.
    const auto [before, after] = split_runs(element.runs, end);
    const Json within = split_runs(before, start).second;
    const Json* run = nullptr;
    for (const Json& item : within)
        if (!json_text(item, "text").isEmpty()) {
            run = &item;
            break;
        }
    QFont cap_font = body;
    if (run) {
        const QString vertical = json_text(*run, "vertical");
        if (vertical == QLatin1String("subscript") || vertical == QLatin1String("superscript")) return none;
        const QString family = json_text(*run, "font");
        if (truthy(setup_, "preserveSpecialFonts", true) && !family.isEmpty()) cap_font.setFamily(family);
        cap_font.setItalic(truthy(*run, "italic"));
        cap_font.setBold(truthy(*run, "bold"));
        cap_font.setUnderline(truthy(*run, "underline"));
        cap_font.setStrikeOut(truthy(*run, "strike"));
    }

    // The largest whole pixel size whose ink is no taller than the target.
    int low = 1;
    int high = std::max(2, int(std::nearbyint(target * 5)));
    while (low < high) {
        // Rounding the middle up is what ends the search: with low 1 and high 2, rounding down
        // would try 1 again and again.
        const int middle = (low + high + 1) / 2;
        cap_font.setPixelSize(middle);
        if (QFontMetricsF(cap_font).tightBoundingRect(initial).height() <= target) low = middle;
        else high = middle - 1;
    }
    // The last size tried may have been too large, so the font is set back to the size that
    // passed.
    cap_font.setPixelSize(low);

    std::unique_ptr<QTextLayout> cap = one_line(initial, cap_font, body_width_, Qt::AlignLeft);
    std::unique_ptr<QTextLayout> quote;
    if (start > 0) quote = one_line(code_points(points, 0, start), body, body_width_, Qt::AlignLeft);
    const QRectF ink = QFontMetricsF(cap_font).tightBoundingRect(initial);
    const QTextLine cap_line = cap->lineAt(0);
    // Moves the cap so that its ink, not its line box, starts level with the body capitals. With
    // ink_top 4, a cap ascent of 60 and an ink top of -46 the shift is -10, which puts the ink at
    // -10 + 60 - 46 = 4.
    const double shift = ink_top - cap_line.ascent() - ink.top();
    // The room the first lines must leave free: the quote, the wider of advance and ink, any ink
    // left of the origin, and a gap of about a third of the body size.
    const double width = (quote ? quote->lineAt(0).naturalTextWidth() : 0) +
                         std::max(cap_line.naturalTextWidth(), ink.width()) + std::max(0.0, -ink.left()) + body_size * 0.35;
    if (width >= 0.45 * body_width_) {
        warnings_ << QStringLiteral("An opening letter is too wide for a drop cap. This paragraph uses normal text instead.");
        return none;
    }
    DropCap result;
    result.rest = element;
    result.rest.text = code_points(points, end, points.size());
    result.rest.runs = after;
    // keep() takes over the layout, because the cap and the page rows hold plain pointers to it.
    result.cap = keep(std::move(cap));
    result.width = width;
    result.lines = lines;
    result.shift = shift;
    result.quote = quote ? keep(std::move(quote)) : nullptr;
    return result;
}

// The quote stays on the first body line, while the cap takes the vertical shift worked out in
// _drop_cap().
void PrintLayout::_place_cap(PrintPage& page, const Element& element, QTextLayout* cap, QTextLayout* quote, double y, double dy) {
    const QString source = element.source ? element.source->block_id : element.id;
    double x = left(page.logical_number);
    if (quote) {
        const QTextLine line = quote->lineAt(0);
        page.rows.push_back({element.id, source, QStringLiteral("DropCapQuote"), quote, 0, x, y, line.height(), 0});
        x += line.naturalTextWidth();
    }
    // Ink that reaches left of the origin would run into the margin or the quote, so the cap moves
    // right by that amount; _drop_cap() counted the same amount in the width.
    x += std::max(0.0, -ink_of(*cap).left());
    page.rows.push_back({element.id, source, QStringLiteral("DropCap"), cap, 0, x, y + dy, cap->lineAt(0).height(), 0});
}

// Returns the lower edge of the ornament and adds no space of its own, so callers choose the gaps
// above and below. A value without a renderer is set as a line of text.
double PrintLayout::_place_ornament(PrintPage& page, const QString& value, double y, const QString& kind) {
    const double width = std::min(ORNAMENT_WIDTH, 0.65 * body_width_);
    PlacedOrnament ornament{kind, value, {}, {}};
    const double height = ornament_height(value);
    if (const auto found = renderers_.find(value); found != renderers_.end()) ornament.drawing = found->second.get();
    else ornament.drawing = keep(one_line(value, font_for(setup_text("font"), 16), width, Qt::AlignHCenter));
    double offset = (body_width_ - width) / 2;
    // The chapterAlignment setting moves chapter ornaments; a scene ornament stays centred
    // whatever it says.
    if (kind == QLatin1String("chapter")) {
        const QString alignment = setup_text("chapterAlignment", QStringLiteral("center"));
        if (alignment == QLatin1String("left")) offset = 0;
        else if (alignment == QLatin1String("right")) offset = body_width_ - width;
    }
    ornament.rect = QRectF(left(page.logical_number) + offset, y, width, height);
    page.ornaments.push_back(std::move(ornament));
    return y + height;
}

// Odd logical pages are right-hand pages, so their outer edge is the right one and even pages use
// the left.
FolioPlace PrintLayout::folio_geometry(const PrintPage& page) const {
    const QString placement = setup_text("pageNumberPlacement", QStringLiteral("bottom-center"));
    const Qt::Alignment outer = (page.logical_number % 2 != 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const double x = left(page.logical_number);
    if (placement == QLatin1String("bottom-outside")) return {QRectF(x, height_ - 57, body_width_, FOLIO_HEIGHT), outer};
    if (placement == QLatin1String("top-outside"))
        return {QRectF(x, profile_->header * 96 - 9, body_width_, FOLIO_HEIGHT), outer};
    // Bottom-center, and any value not matched above, is centred on the whole page and not on the
    // text width.
    return {QRectF(0, height_ - 57, width_, FOLIO_HEIGHT), Qt::AlignHCenter | Qt::AlignVCenter};
}

// One truthy override is enough; a later one with a false value does not cancel it.
bool running_heads_swapped(const Json& edition) {
    const Json& overrides = json_member(edition, "overrides", null_json());
    if (overrides.is_array())
        for (const Json& item : overrides)
            if (json_text(item, "kind") == QLatin1String("swapRunningHeads") && truthy(item, "value")) return true;
    return false;
}

QString PrintLayout::running_head(const PrintPage& page) const {
    if (page.page_class != QLatin1String("body")) return {};
    const bool even = page.logical_number % 2 == 0;
    // Even pages carry the author and odd pages the title. Comparing with the swap flag reverses
    // both: an odd page with the swap on gives false != true, hence the author.
    return setup_text(even != running_heads_swapped(edition_) ? "author" : "title");
}

// Paints in layers, with pictures and ornaments first, then rules, then text, then running head
// and folio. An index outside the pages draws nothing, and each way out after save() must restore
// the painter.
void PrintLayout::draw_page(QPainter& painter, int index) const {
    if (index < 0 || index >= int(pages_.size())) return;
    const PrintPage& page = pages_[size_t(index)];
    painter.save();
    painter.fillRect(QRectF(0, 0, width_, height_), Qt::white);
    if (page.page_class == QLatin1String("blank")) {
        painter.restore();
        return;
    }
    painter.setPen(INK);
    for (const PlacedImage& image : page.images)
        if (image.image) painter.drawImage(image.rect, *image.image);
    for (const PlacedOrnament& ornament : page.ornaments) {
        // Artwork is scaled to its rectangle; a text ornament was already aligned within the same
        // width, so it is drawn from the rectangle's corner.
        if (const auto* renderer = std::get_if<QSvgRenderer*>(&ornament.drawing)) (*renderer)->render(&painter, ornament.rect);
        else if (const auto* layout = std::get_if<QTextLayout*>(&ornament.drawing); layout && (*layout)->lineCount() > 0)
            (*layout)->lineAt(0).draw(&painter, ornament.rect.topLeft());
    }
    for (const PlacedRule& rule : page.rules) {
        QPen pen(rule.color, rule.width, rule.style, Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(rule.line);
    }
    // The rules above leave their own colour and width in the painter.
    painter.setPen(INK);
    for (const PlacedText& row : page.rows)
        if (row.layout && row.line_index < row.layout->lineCount()) drawn_line(row).draw(&painter, QPointF(row.x, row.y));

    const QFont font = font_for(setup_text("font"), 10);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const FolioPlace folio = folio_geometry(page);
    const bool show = page.show_folio();
    if (const QString head = running_head(page); !head.isEmpty()) {
        const bool top_folio = show && setup_text("pageNumberPlacement") == QLatin1String("top-outside");
        // A top folio shares the band with the running head. Taking its width plus 12 off both
        // sides keeps the head centred: a folio 20 wide on a 400 text width leaves 400 - 2 * 32 =
        // 336, and a longer head is elided.
        const double inset = top_folio ? metrics.horizontalAdvance(page.folio) + 12 : 0;
        const double available = std::max(0.0, body_width_ - 2 * inset);
        painter.drawText(QRectF(left(page.logical_number) + inset, profile_->header * 96 - 9, available, FOLIO_HEIGHT),
                         Qt::AlignHCenter | Qt::AlignVCenter, metrics.elidedText(head, Qt::ElideRight, available));
    }
    if (show) painter.drawText(folio.rect, int(folio.alignment), page.folio);
    painter.restore();
}

}  // namespace evrelle::publishing
