// Painting one page of the book: body text, floating objects, header and footer.
#include "layout/book_layout.h"

#include "common/fonts/fonts.h"
#include "layout/cell_hyphens.h"
#include "layout/header_footer.h"
#include "layout/master_pages.h"
#include "layout/paint_reach.h"
#include "layout/placed_pages.h"
#include "layout/text_box.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/mapping/picture_links.h"
#include "model/mapping/list_model.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <limits>
#include <optional>

namespace evrelle::layout {

namespace slot = model::slot;
using model::units;

namespace {

// The part of `clip` the current paint reaches, so that a repaint of one paragraph lays out only the
// lines there.
QRectF within_paint(QPainter& painter, const QRectF& clip) {
    const std::optional<QRectF> reached = reached_by_paint(painter);
    const QRectF part = reached ? clip.intersected(*reached) : clip;
    // An empty clip would mean no clip at all to the document's layout.
    return part.isEmpty() ? clip : part;
}

const QColor BODY_TEXT_COLOR(QStringLiteral("#191919"));
const QColor HEADER_TEXT_COLOR(QStringLiteral("#333333"));

// A list item's label, right-aligned before the first line of `block`.
void draw_list_label(QPainter& painter, const QTextDocument& document, const QTextBlock& block, const QTextLine& line,
                     const QRectF& block_rect, double top) {
    const QTextList* list = block.textList();
    if (!list) return;
    QFont font = block.charFormat().font();
    if (font.pixelSize() <= 0) font = document.defaultFont();
    const double right = block_rect.left() + line.x() - 5;
    painter.save();
    painter.setFont(font);
    painter.drawText(QRectF(std::max(0.0, right - 45), top, std::min(45.0, right), line.height()),
                     Qt::AlignRight | Qt::AlignVCenter, model::lists::label(*list, block));
    painter.restore();
}

// The toolkit's layout, asked to draw a paragraph that enters the clip from above, draws the line
// before the clip as well. On screen the clip hides it; a PDF keeps clipped text, so the line would
// be read (searched, copied, spoken) twice. The paragraphs that cross the top of a band are drawn
// here line by line, and the toolkit's pass starts below them. Returns where that pass may start.
struct CrossingTop {
    std::vector<QTextBlock> blocks;
    double below = 0;  // the toolkit draws from here down
};

CrossingTop crossing_top(const QTextDocument& document, double top, double width) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    const int hit = native->hitTest(QPointF(width / 2, top), Qt::FuzzyHit);
    CrossingTop result{{}, top};
    if (hit < 0) return result;
    const QTextBlock found = document.findBlock(hit);
    std::vector<QTextBlock> candidates;
    if (QTextTable* table = QTextCursor(found).currentTable()) {
        // Cells of a row taller than the body are cut between lines: every cell's paragraphs count.
        for (QTextBlock block = document.findBlock(table->firstPosition());
             block.isValid() && block.position() <= table->lastPosition(); block = block.next())
            candidates.push_back(block);
    } else {
        for (const QTextBlock& block : {found.previous(), found, found.next()})
            if (block.isValid()) candidates.push_back(block);
    }
    // Paragraphs that start above and reach into the band, and, in a table, those the toolkit's
    // pass would then skip or cut: grown until nothing more crosses.
    for (bool grown = true; grown;) {
        grown = false;
        for (const QTextBlock& block : candidates) {
            const QRectF rect = native->blockBoundingRect(block);
            const bool crosses = rect.top() < top - 0.01 && rect.bottom() > top + 0.01;
            const bool reached = result.below > top && rect.top() < result.below && rect.bottom() > result.below;
            if ((crosses || reached) && rect.bottom() > result.below) {
                result.below = rect.bottom();
                grown = true;
            }
        }
    }
    if (result.below <= top) return result;
    for (const QTextBlock& block : candidates) {
        const QRectF rect = native->blockBoundingRect(block);
        if (rect.bottom() > top + 0.01 && rect.top() < result.below) result.blocks.push_back(block);
    }
    return result;
}

}  // namespace

void BookLayout::draw_page(QPainter& painter, int page, const Selections& selections,
                           const std::optional<QColor>& text_color, bool include_floating,
                           const std::vector<PlacedLine>* output_lines, const Highlights& highlights) {
    // Wrapped lines are read only from a flow built for the document as it stands.
    if (wrapped_) refresh();
    reach_page(page);
    painter.save();
    // A light text colour is the night palette; master boxes draw their text to match.
    const bool night = text_color && text_color->lightness() > 180;
    draw_master(*this, painter, page, night, QStringLiteral("behind"));
    if (include_floating) draw_objects(painter, page, true);

    const QColor color = text_color.value_or(BODY_TEXT_COLOR);
    painter.setPen(color);
    painter.translate(left(page), top_margin());
    const double body_w = body_width();
    const double body_h = body_height();
    painter.setClipRect(QRectF(0, 0, body_w, body_h), Qt::IntersectClip);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    context.selections = selections;

    const PlacedPages* map = placed_pages();
    const std::vector<Region> regions = map && page < map->pages()
                                            ? map->regions(page)
                                            : std::vector<Region>{{page * body_h, (page + 1) * body_h, -page * body_h}};
    std::optional<std::span<const PlacedLine>> lines;
    if (output_lines) lines = *output_lines;
    else if (protected_) lines = protected_->by_page(page);

    if (const ImageFlow* flow = output_lines ? nullptr : wrapped(); flow && page_map_ == PageMapKind::wrap) {
        // Lines around pictures are drawn piece by piece: the highlights go with the selections there.
        flow->draw_page(painter, page, highlights.empty() ? selections : selections + as_selections(highlights));
    } else if (lines && selections.isEmpty()) {
        draw_placed_lines(painter, *lines, highlights);
    } else {
        const bool paged = dynamic_cast<QPagedPaintDevice*>(painter.device()) != nullptr;
        for (const Region& region : regions) {
            painter.save();
            painter.translate(0, region.shift);
            const QRectF clip(0, region.top, body_w, region.bottom - region.top - 0.01);
            painter.setClipRect(clip, Qt::IntersectClip);
            context.clip = within_paint(painter, clip);
            if (paged && selections.isEmpty()) draw_band(painter, context, clip);
            else document_.documentLayout()->draw(&painter, context);
            if (!document_.rootFrame()->childFrames().isEmpty()) draw_cell_hyphens(painter, document_, context.clip, color);
            paint_highlights(painter, document_, highlights, context.clip);
            painter.restore();
        }
    }
    painter.restore();

    draw_master(*this, painter, page, night, QStringLiteral("front"));
    if (include_floating) {
        painter.save();
        draw_objects(painter, page, false);
        painter.restore();
    }
    draw_header_footer(painter, page, text_color);
}

Selections BookLayout::as_selections(const Highlights& highlights) {
    Selections selections;
    for (const Highlight& highlight : highlights) {
        QTextCursor cursor(&document_);
        cursor.setPosition(highlight.from);
        cursor.setPosition(highlight.to, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(highlight.background);
        format.setForeground(highlight.foreground);
        selections.append({cursor, format});
    }
    return selections;
}

void BookLayout::draw_placed_lines(QPainter& painter, std::span<const PlacedLine> lines, const Highlights& highlights) {
    QAbstractTextDocumentLayout* native = document_.documentLayout();
    // A repaint of one paragraph's band draws the lines there, not the whole page's; with those a
    // line's height away, whose ink may reach into it.
    const std::optional<QRectF> reached = reached_by_paint(painter);
    for (const PlacedLine& placed : lines) {
        if (reached && (placed.top - placed.height > reached->bottom() || placed.top + 2 * placed.height < reached->top()))
            continue;
        const QTextBlock block = document_.findBlock(placed.block_position);
        if (!block.isValid() || block.position() != placed.block_position) continue;
        const QTextLayout* layout = block.layout();
        if (!layout || placed.line_index < 0 || placed.line_index >= layout->lineCount()) continue;
        const QTextLine line = layout->lineAt(placed.line_index);
        const QRectF block_rect = native->blockBoundingRect(block);
        draw_line(painter, line, placed.block_position, QPointF(block_rect.left(), placed.top - line.y()),
                  touching(highlights, block));
        if (placed.line_index == 0) draw_list_label(painter, document_, block, line, block_rect, placed.top);
    }
}

void BookLayout::draw_band(QPainter& painter, QAbstractTextDocumentLayout::PaintContext context, const QRectF& band) {
    QAbstractTextDocumentLayout* native = document_.documentLayout();
    const CrossingTop crossing = crossing_top(document_, band.top(), band.width());
    for (const QTextBlock& block : crossing.blocks) {
        const QTextLayout* layout = block.layout();
        if (!layout) continue;
        const QRectF rect = native->blockBoundingRect(block);
        if (const QBrush background = block.blockFormat().background(); background.style() != Qt::NoBrush)
            painter.fillRect(rect.intersected(band), background);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double top = rect.top() + line.y();
            // The lines that start in the band; the clip keeps a taller last one's overhang.
            if (top < band.top() - 0.5 || top >= band.bottom()) continue;
            line.draw(&painter, rect.topLeft());
            if (i == 0) draw_list_label(painter, document_, block, line, rect, top);
        }
    }
    if (crossing.below >= band.bottom()) return;
    if (crossing.below > band.top()) context.clip.setTop(std::max(context.clip.top(), crossing.below + 0.01));
    // Likewise at the foot: a line that starts within half a pixel of the band's end belongs to the
    // next band, which draws it (a tall table row is cut there); the toolkit would draw it here too.
    context.clip.setBottom(std::min(context.clip.bottom(), band.bottom() - 0.5));
    if (!context.clip.isEmpty()) native->draw(&painter, context);
}

void BookLayout::build_object_cache() {
    const std::pair<int, std::optional<Key>> stamp{document_.revision(), key_};
    if (objects_stamp_ == stamp) return;
    objects_.clear();
    // While only the first pages are laid out, a picture that follows its paragraph and stands
    // beyond them waits: placing it would lay the book out that far, and no page laid out so far
    // shows it. Taking the layout further makes this cache again.
    const PlacedPages* placed = head_ ? placed_pages() : nullptr;
    const int reached = placed ? placed->placed_until() : std::numeric_limits<int>::max();
    for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image_format = format.toImageFormat();
                const QString layout = image_format.stringProperty(slot::IMAGE_LAYOUT);
                if (layout.isEmpty() || layout == QLatin1String("inline")) continue;
                if (fragment.position() >= reached && model::image_anchor_data(image_format)) continue;
                // Only the picture's name: it is decoded when its page is drawn, at the size drawn.
                const auto* pictured = qobject_cast<const model::ImageDocument*>(&document_);
                if (pictured ? !pictured->has_picture(image_format.name())
                             : model::steps::image_resource(document_, image_format.name()).isNull())
                    continue;
                const PageRect placed = floating_image_geometry(fragment, image_format);
                objects_[{placed.page, layout == QLatin1String("behind")}].images.push_back(
                    {image_format.intProperty(slot::IMAGE_Z), placed.rect, image_format.name(), model::picture_link(image_format)});
            } else if (const auto record = model::text_box_data(format)) {
                const int page = int(json_number(json_member(*record, "page", null_json())).value_or(0));
                const bool behind = json_text(*record, "layout", {}) == QLatin1String("behind");
                const int z = int(json_number(json_member(*record, "z", null_json())).value_or(0));
                objects_[{page, behind}].boxes.push_back({z, *record});
            }
        }
    }
    for (auto& [where, objects] : objects_) {
        std::stable_sort(objects.images.begin(), objects.images.end(), [](auto& a, auto& b) { return a.z < b.z; });
        std::stable_sort(objects.boxes.begin(), objects.boxes.end(), [](auto& a, auto& b) { return a.z < b.z; });
    }
    objects_stamp_ = stamp;
}

void BookLayout::draw_picture(QPainter& painter, const QRectF& rect, const QString& name) {
    if (auto* pictured = qobject_cast<model::ImageDocument*>(&document_)) {
        pictured->draw_picture(painter, rect, name);
        return;
    }
    const QImage image = model::steps::image_resource(document_, name);
    if (!image.isNull()) painter.drawImage(rect, image);
}

void BookLayout::draw_objects(QPainter& painter, int page, bool behind) {
    build_object_cache();
    const auto found = objects_.find({page, behind});
    if (found == objects_.end()) return;
    const PageObjects& objects = found->second;
    // Merged by z; at equal z images go under text boxes, as on the editor's screen.
    size_t i = 0, b = 0;
    while (i < objects.images.size() || b < objects.boxes.size()) {
        const bool image_next =
            b == objects.boxes.size() || (i < objects.images.size() && objects.images[i].z <= objects.boxes[b].z);
        if (image_next) {
            const ImageEntry& entry = objects.images[i++];
            draw_picture(painter, entry.rect, entry.name);
            if (entry.link) model::mark_picture_link(painter, entry.rect, *entry.link);
            continue;
        }
        const Json& record = objects.boxes[b++].record;
        auto number = [&](const char* key, double fallback) {
            return json_number(json_member(record, key, null_json())).value_or(fallback);
        };
        const QRectF rect(number("x", 0), number("y", 0), number("width", 288), number("height", 144));
        if (hooks_.text_box_painter)
            hooks_.text_box_painter(painter, record, rect, document_.defaultFont(), {}, false);
        else
            draw_box(painter, rect, record, document_.defaultFont(), 1, std::nullopt, false, false, &text_boxes_);
    }
}

void BookLayout::draw_header_footer(QPainter& painter, int page, const std::optional<QColor>& text_color) {
    QFont font(json_text(settings(), "font", fonts::DEFAULT_FONT));
    fonts::apply_pdf_font_features(font);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(text_color.value_or(HEADER_TEXT_COLOR));

    const double body_w = body_width();
    const double x = left(page);
    const auto band_top = [&](bool header) {
        return header ? std::max(0.0, top_margin() / 2 - 9) : height() - units(setting("bottom", 1440)) / 2 - 9;
    };
    // A repaint of a paragraph between the bands leaves them as they are.
    const std::optional<QRectF> reached = reached_by_paint(painter);
    const auto band_reached = [&](bool header) {
        return !reached || reached->intersects(QRectF(x, band_top(header), body_w, 22).adjusted(0, -8, 0, 8));
    };
    if (!band_reached(true) && !band_reached(false)) return;

    const Suppression suppressed = suppression(page);
    const PageMaster master = definition_for(master_state(), page);
    const Json* definition = master.definition ? &*master.definition : nullptr;
    for (const QString& kind : {QStringLiteral("header"), QStringLiteral("footer")}) {
        const bool header = kind == QLatin1String("header");
        if (header ? suppressed.no_header : suppressed.no_footer) continue;
        const double top = band_top(header);
        const std::array<QString, 3> texts = regions_for(*this, page, kind);
        if (std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); })) continue;
        const bool section = std::any_of(texts.begin(), texts.end(),
                                         [](const QString& t) { return t.contains(QLatin1String("{section}")); });
        const FieldValues values = field_values(*this, page, definition, section);
        const Qt::Alignment alignments[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        for (int i = 0; i < 3; ++i)
            if (!texts[i].isEmpty())
                painter.drawText(QRectF(x, top, body_w, 22), alignments[i] | Qt::AlignVCenter, expand(texts[i], values));
    }
}

}  // namespace evrelle::layout
