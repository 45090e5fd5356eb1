/*
 * Turns a text box stored as a JSON record into a laid-out document and paints it. The record is
 * first built into a document, which is wrapped to the column width and cut into bands of whole
 * lines, one band per column. Drawing then paints the shape and places each band in its column.
 * Layout works in the box's own units and the zoom is applied to the painter afterwards, so line
 * breaks stay the same at every scale. The cache keeps finished layouts between paints, and a
 * reverse path writes an edited document back into record members.
 */
#include "layout/text_box.h"

#include "common/ids.h"
#include "model/mapping/document_format.h"
#include "model/mapping/safe_document.h"
#include "model/mapping/style_document.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace evrelle::layout {

namespace slot = model::slot;

namespace {

const QColor DEFAULT_BORDER(QStringLiteral("#4d5559"));
const QColor NIGHT_FILL(QStringLiteral("#303633"));
const QColor NIGHT_BOX_TEXT(QStringLiteral("#f2ebe5"));
const QColor OVERFLOW_MARKER(QStringLiteral("#bc3545"));
// Slack for comparing sums of line heights, so that a rounding remainder neither pushes a line to
// the next column nor reports an overflow.
constexpr double BAND_TOLERANCE = 0.01;
// The document layout draws every line that touches its clip, the one that starts exactly where a
// band ends too; a clip this much inside the band keeps each column to exactly its own lines.
constexpr double BAND_EDGE = 0.5;
// Every member of a box record that `document_for` and `frame_layout` read.
constexpr const char* FRAME_KEYS[] = {"html",    "text",    "styles",  "paragraphStyles", "font",     "fontSize",
                                      "direction", "tabInterval", "padding", "width",    "height", "columns",
                                      "columnGap"};
// Reaching this many entries empties the whole cache; there is no eviction of single entries.
constexpr size_t FRAME_CACHE_LIMIT = 256;

// A missing, non-numeric or non-finite member gives the fallback. Zero and negative numbers pass
// through, so callers that need a positive value must clamp it themselves.
double number(const Json& box, const char* key, double fallback) {
    const std::optional<double> value = json_number(json_member(box, key, null_json()));
    return value && std::isfinite(*value) ? *value : fallback;
}

QColor colour(const Json& box, const char* key, const QColor& fallback) {
    const QString text = json_text(box, key, {});
    if (text.isEmpty()) return fallback;
    const QColor parsed(text);
    // A colour text the parser rejects paints as the field's default.
    return parsed.isValid() ? parsed : fallback;
}

// Fractions are cut off and the result stays within 1 to 8: 2.9 gives 2, 0 gives 1, 20 gives 8.
// Clamping happens before the conversion to int, so a huge number cannot overflow it.
int column_count(const Json& box) {
    const double value = number(box, "columns", 1);
    return int(std::clamp(std::trunc(value), 1.0, 8.0));
}

// Replaces each "{name}" without regard to letter case; the search resumes after each inserted
// value, so a value is never searched again.
void replace_fields(QTextDocument& document, const TextBoxFields& fields) {
    for (const auto& [name, value] : fields) {
        const QString token = QLatin1Char('{') + name + QLatin1Char('}');
        int from = 0;
        while (true) {
            QTextCursor found = document.find(token, from);
            if (found.isNull()) break;
            // The cursor from the search has the token selected, so inserting replaces it and
            // leaves the cursor behind the value. With "{page}" at 5 and the value "12", the next
            // search starts at 7.
            found.insertText(value);
            from = found.position();
        }
    }
}

// Paints the lines from `top` to `bottom` of a laid-out box document. The document layout draws
// every line that touches its clip, and within one paragraph also the line just above it; the
// paragraph that runs on from the previous band is therefore drawn line by line here, and the
// layout draws the rest with a clip a little inside the band.
void draw_band(QPainter& painter, const QTextDocument& document, QAbstractTextDocumentLayout::PaintContext context,
               double top, double bottom, double width, bool night) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    double rest = top;
    // Probing slightly below the band's top avoids hitting the line that ends exactly there. The
    // hit may be -1, hence the lower bound of 0 in the lookup.
    const int first = layout->hitTest(QPointF(0, top + BAND_EDGE), Qt::FuzzyHit);
    const QTextBlock straddling = document.findBlock(std::max(0, first));
    const QRectF straddling_rect = straddling.isValid() ? layout->blockBoundingRect(straddling) : QRectF();
    if (straddling.isValid() && straddling.layout() && straddling_rect.top() < top - BAND_TOLERANCE) {
        const QTextLayout* lines = straddling.layout();
        // Lines are drawn relative to their layout's origin; this difference is where that origin
        // stands in document coordinates.
        const QPointF origin = straddling_rect.topLeft() - lines->boundingRect().topLeft();
        painter.save();
        painter.setPen(night ? NIGHT_BOX_TEXT : context.palette.color(QPalette::Text));
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double line_top = straddling_rect.top() + line.y();
            // Lines of this paragraph that belong to the column before or after are skipped, since
            // they are painted with their own band.
            if (line_top < top - BAND_TOLERANCE || line_top + line.height() > bottom + BAND_TOLERANCE) continue;
            line.draw(&painter, origin);
        }
        painter.restore();
        // What remains starts below this paragraph. If the paragraph runs on past the band, this
        // lies below the bottom and the next check ends the drawing.
        rest = std::max(top, straddling_rect.bottom());
    }
    // The clip loses an edge at both ends, so a thinner strip would give an empty rectangle, which
    // Qt's document layout takes as no clip at all. The context is a copy, so the caller's clip
    // stays as it was.
    if (bottom - rest <= 2 * BAND_EDGE) return;
    context.clip = QRectF(0, rest + BAND_EDGE, width, bottom - rest - 2 * BAND_EDGE);
    layout->draw(&painter, context);
}

}  // namespace

// Builds a fresh document that the caller owns. HTML wins over plain text when both are present.
// The order matters: paragraph styles are matched by paragraph number, so they are assigned before
// the fields are filled in, because a value with a line break would add paragraphs and shift the
// numbers.
std::unique_ptr<QTextDocument> document_for(const Json& box, const QFont& fallback,
                                            const std::optional<TextBoxFields>& fields) {
    auto document = std::make_unique<model::SafeDocument>();
    // Building the document is no edit of the author's.
    document->setUndoRedoEnabled(false);
    QFont font = fallback;
    const QString family = json_text(box, "font", {});
    font.setFamily(family.isEmpty() ? fallback.family() : family);
    const double size = number(box, "fontSize", -1);
    // A size that is absent, zero or negative falls back to the given font's point size. That is
    // itself -1 for a font set in pixels, and then 12 is used.
    font.setPointSizeF(size > 0 ? size : fallback.pointSizeF() > 0 ? fallback.pointSizeF() : 12);
    document->setDefaultFont(font);
    // Bands are measured from y = 0 and the padding is added when painting, so Qt's default
    // document margin would shift the text and narrow its lines.
    document->setDocumentMargin(0);

    const QString html = json_text(box, "html", {});
    if (!html.isEmpty())
        document->setHtml(model::strip_external_images(html));
    else
        document->setPlainText(json_text(box, "text", {}));

    const Json& styles = json_member(box, "styles", null_json());
    if (styles.is_object() && !styles.empty()) model::styles::write_registry(*document, styles);

    const Json& paragraph_styles = json_member(box, "paragraphStyles", null_json());
    if (paragraph_styles.is_object() && !paragraph_styles.empty()) {
        int index = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++index) {
            const QString id = json_text(paragraph_styles, to_std(QString::number(index)), {});
            if (id.isEmpty()) continue;
            QTextBlockFormat format;
            format.setProperty(slot::STYLE_ID, id);
            format.setProperty(slot::PARAGRAPH_STYLE, id);
            // Merging changes just these two properties and keeps the alignment, margins and other
            // paragraph settings the HTML brought along.
            QTextCursor(block).mergeBlockFormat(format);
        }
    }

    if (fields) replace_fields(*document, *fields);

    QTextOption option = document->defaultTextOption();
    option.setTextDirection(json_text(box, "direction", {}) == QLatin1String("rtl") ? Qt::RightToLeft : Qt::LeftToRight);
    // A word longer than the column is broken inside, so that it does not run into the next
    // column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(number(box, "tabInterval", 48));
    document->setDefaultTextOption(option);
    document->setUndoRedoEnabled(true);
    return document;
}

// The counterpart of `document_for`: returns the members that it reads back as content and styles.
// Paragraph styles are keyed by paragraph number as text, so a styled second paragraph is stored
// under "1" and paragraphs without a style id are left out. A registry that does not parse becomes
// an empty object.
Json document_state(const QTextDocument& document) {
    Json paragraph_styles = Json::object();
    int index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        const QString id = block.blockFormat().stringProperty(slot::STYLE_ID);
        if (!id.isEmpty()) paragraph_styles[to_std(QString::number(index))] = to_std(id);
    }
    const std::optional<Json> registry = parse_json_object(model::styles::registry_text(document));
    return Json{{"text", to_std(document.toPlainText())},
                {"html", to_std(document.toHtml())},
                {"paragraphStyles", std::move(paragraph_styles)},
                {"styles", registry.value_or(Json::object())}};
}

// The copy gets a new id and is moved by the offset on both axes: x = 100 with an offset of 12
// becomes 112. Both links are cleared, because the boxes they name still refer to the original.
Json independent_copy(const Json& box, double offset) {
    Json copy = box.is_object() ? box : Json::object();
    copy["id"] = to_std(uid());
    copy["x"] = number(box, "x", 0) + offset;
    copy["y"] = number(box, "y", 0) + offset;
    copy["linkTo"] = nullptr;
    copy["linkFrom"] = nullptr;
    return copy;
}

// Rotates by degrees about the rectangle's centre. Qt applies the last call first: the centre
// moves to the origin, the point turns, then it moves back. For a 100 by 40 rectangle at the
// origin turned by 90, (100, 20) becomes (50, 70).
QTransform transform(const QRectF& rect, double rotation) {
    const QPointF centre = rect.center();
    return QTransform().translate(centre.x(), centre.y()).rotate(rotation).translate(-centre.x(), -centre.y());
}

// Maps a point on the turned box back to where it would lie on the upright one, so it can be
// compared with the plain rectangle.
QPointF unrotate(const QPointF& point, const QRectF& rect, const Json& box) {
    return transform(rect, number(box, "rotation", 0)).inverted().map(point);
}

FrameLayout frame_layout(const Json& box, const QFont& fallback, const std::optional<TextBoxFields>& fields) {
    FrameLayout result;
    const double pad = number(box, "padding", 8);
    const double inner_width = std::max(1.0, number(box, "width", 288) - 2 * pad);
    result.inner_height = std::max(1.0, number(box, "height", 144) - 2 * pad);
    result.columns = column_count(box);
    result.gap = number(box, "columnGap", 12);
    // Two columns with a gap of 12 in an inner width of 272 get 130 each. The floor of 1 matters
    // when padding or gaps use up the width, as a negative text width would turn wrapping off in
    // Qt.
    result.column_width = std::max(1.0, (inner_width - (result.columns - 1) * result.gap) / result.columns);

    result.document = document_for(box, fallback, fields);
    QTextDocument& document = *result.document;
    document.setTextWidth(result.column_width);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // Called for its effect: it completes the layout, so the loop below finds the lines of every
    // block.
    layout->documentSize();

    double start = 0, bottom = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines) continue;
        const double block_top = layout->blockBoundingRect(block).top();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double top = block_top + line.y();
            const double line_bottom = top + line.height();
            // The second condition keeps a line taller than the frame from closing a band that
            // holds nothing yet; it gets a band of its own. A new band starts at its first line's
            // top, so paragraph spacing at a column break is dropped.
            if (line_bottom - start > result.inner_height + BAND_TOLERANCE && bottom > start) {
                result.bands.emplace_back(start, bottom);
                start = top;
            }
            bottom = line_bottom;
        }
    }
    result.bands.emplace_back(start, bottom);
    return result;
}

// Returns a reference into the cache, which a later call may invalidate by clearing it, so it must
// not be held across calls. Position, rotation, colours and zoom are not in the key: moving or
// recolouring a box reuses its layout. A new member read during layout must be added to
// `FRAME_KEYS`, or stale layouts are returned.
const FrameLayout& FrameCache::frame(const Json& box, const QFont& fallback,
                                     const std::optional<TextBoxFields>& fields) {
    // Each part is written with its length first, so no two different boxes give one key.
    std::string key;
    // The parts "ab" and "c" become "2:ab1:c", while "a" and "bc" become "1:a2:bc".
    const auto add = [&key](const std::string& part) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    };
    add(fallback.toString().toStdString());
    for (const char* name : FRAME_KEYS) add(json_member(box, name, null_json()).dump());
    key += fields ? 'f' : '-';
    for (const auto& [name, value] : fields ? *fields : TextBoxFields()) {
        add(name.toStdString());
        add(value.toStdString());
    }
    if (const auto found = frames_.find(key); found != frames_.end()) return found->second;
    // Clearing comes before the insertion, so the entry returned below survives it.
    if (frames_.size() >= FRAME_CACHE_LIMIT) frames_.clear();
    ++builds_;
    return frames_.emplace(std::move(key), frame_layout(box, fallback, fields)).first->second;
}

void draw_shape(QPainter& painter, const QRectF& rect, const Json& box, double scale) {
    const QString shape = json_text(box, "shape", {});
    if (shape == QLatin1String("oval")) {
        painter.drawEllipse(rect);
    } else if (shape == QLatin1String("rounded")) {
        // The rectangle is already zoomed but the stored radius is not, hence the factor. The cap
        // at half the shorter side limits a radius of 16 to 10 on a 100 by 20 box.
        const double radius =
            std::min({number(box, "cornerRadius", 16) * scale, rect.width() / 2, rect.height() / 2});
        painter.drawRoundedRect(rect, radius, radius);
    } else {
        painter.drawRect(rect);
    }
}

// Expects `rect` in the painter's coordinates and `scale` as the factor from box units to them.
// Returns whether text is left over or too tall for its column, even when `indicators` is off and
// no marker is drawn.
bool draw_box(QPainter& painter, const QRectF& rect, const Json& box, const QFont& fallback, double scale,
              const std::optional<TextBoxFields>& fields, bool night, bool indicators, FrameCache* cache) {
    painter.save();
    painter.setTransform(transform(rect, number(box, "rotation", 0)), true);
    painter.setOpacity(painter.opacity() * number(box, "opacity", 1));

    const QColor border = colour(box, "borderColor", DEFAULT_BORDER);
    QColor fill = colour(box, "fillColor", Qt::transparent);
    // Only light fills are swapped, such as white with lightness 255; darker ones keep their
    // colour, and a fully transparent fill stays unpainted.
    if (night && fill.alpha() > 0 && fill.lightness() > 180) fill = NIGHT_FILL;
    const double pen_width = number(box, "borderWidth", 1) * scale;
    // Qt draws a pen of width 0 as a one-pixel line, so a box without a border needs no pen at
    // all.
    if (pen_width <= 0) {
        painter.setPen(Qt::NoPen);
    } else {
        const QString style = json_text(box, "borderStyle", {});
        QPen pen(border, pen_width);
        pen.setStyle(style == QLatin1String("dash") ? Qt::DashLine
                     : style == QLatin1String("dot") ? Qt::DotLine
                                                     : Qt::SolidLine);
        painter.setPen(pen);
    }
    painter.setBrush(fill);
    draw_shape(painter, rect, box, scale);

    // Keeps the layout alive until the end of the function when there is no cache to own it.
    std::optional<FrameLayout> own;
    const FrameLayout& frame = cache ? cache->frame(box, fallback, fields) : own.emplace(frame_layout(box, fallback, fields));
    const double padding = number(box, "padding", 8) * scale;
    QAbstractTextDocumentLayout::PaintContext context;
    if (night) {
        // The text is painted once in the night colour through the palette; only runs with a
        // colour of their own are repainted over it, so that every run stays readable.
        context.palette.setColor(QPalette::Text, NIGHT_BOX_TEXT);
        for (QTextBlock block = frame.document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || !model::shows_own_colour(fragment.charFormat())) continue;
                QAbstractTextDocumentLayout::Selection coloured;
                coloured.cursor = QTextCursor(frame.document.get());
                coloured.cursor.setPosition(fragment.position());
                coloured.cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                coloured.format.setForeground(NIGHT_BOX_TEXT);
                context.selections.append(coloured);
            }
        }
    }
    const QString alignment = json_text(box, "verticalAlignment", {});
    const int shown = std::min(int(frame.bands.size()), frame.columns);
    for (int i = 0; i < shown; ++i) {
        const auto [top, bottom] = frame.bands[size_t(i)];
        // Each column is aligned by itself: a band 80 high in a height of 128 leaves 48, so
        // centring moves it down by 24. An overfull band leaves 0 and starts at the top.
        const double room = std::max(0.0, frame.inner_height - (bottom - top));
        const double offset = alignment == QLatin1String("center") ? room / 2
                              : alignment == QLatin1String("bottom") ? room
                                                                      : 0;
        const double x = rect.left() + padding + i * (frame.column_width + frame.gap) * scale;
        const double y = rect.top() + padding;
        painter.save();
        painter.setClipRect(QRectF(x, y, frame.column_width * scale, frame.inner_height * scale), Qt::IntersectClip);
        // Subtracting the band's top brings it to the column's top. At scale 2, a band starting at
        // 80 is moved up by 160, exactly where the scaling below would have put it. The clip is
        // set before this, while the painter still uses the coordinates of `rect`.
        painter.translate(x, y + (offset - top) * scale);
        painter.scale(scale, scale);
        draw_band(painter, *frame.document, context, top, top + std::min(frame.inner_height, bottom - top),
                  frame.column_width, night);
        painter.restore();
    }

    // Text overflows in two ways: there are more bands than columns, or a shown band holds a line
    // taller than the frame.
    bool overflow = int(frame.bands.size()) > frame.columns;
    for (int i = 0; i < shown; ++i)
        overflow = overflow || frame.bands[size_t(i)].second - frame.bands[size_t(i)].first >
                                   frame.inner_height + BAND_TOLERANCE;

    if (overflow && indicators) {
        // The marker turns with the box but keeps its size at every zoom.
        painter.setOpacity(1);
        const QRectF marker(rect.right() - 12, rect.bottom() - 12, 9, 9);
        painter.setPen(QPen(OVERFLOW_MARKER, 1));
        painter.setBrush(OVERFLOW_MARKER);
        painter.drawRect(marker);
        painter.setPen(QPen(Qt::white, 1));
        const QPointF centre = marker.center();
        painter.drawLine(QPointF(centre.x() - 2.5, centre.y()), QPointF(centre.x() + 2.5, centre.y()));
        painter.drawLine(QPointF(centre.x(), centre.y() - 2.5), QPointF(centre.x(), centre.y() + 2.5));
    }
    painter.restore();
    return overflow;
}

}  // namespace evrelle::layout
