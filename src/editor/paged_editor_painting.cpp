// Painting the editing surface: workspace, sheets with shadows, the text of the visible pages
// through the layout's one page renderer, screen-only highlight layers and the caret.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "common/colors/colors.h"
#include "editor/core/formatting_marks.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "editor/core/master_pages.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

namespace evrelle::editor {

namespace {

const QColor WORKSPACE(QStringLiteral("#e4e7e9"));
const QColor NIGHT_TEXT(QStringLiteral("#f2ebe5"));
const QColor SELECTION_DAY(QStringLiteral("#bcd9ed"));
const QColor SELECTION_DAY_TEXT(QStringLiteral("#20251f"));
const QColor SELECTION_NIGHT(QStringLiteral("#4a6680"));
// A lifted selection reads as a faint gap in the text.
const QColor SELECTION_MOVING(0x24, 0x7a, 0x68, 18);
constexpr int REPAINT_MARGIN = 16;
constexpr int BLINK_MARGIN = 3;

bool background_only(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::BackgroundBrush) && !format.hasProperty(QTextFormat::ForegroundBrush);
}

}  // namespace

bool PagedEditor::night_mode() const {
    const EditorHost* window_host = host();
    return window_host && window_host->night_mode().value_or(false);
}

QColor PagedEditor::text_foreground(const QColor& background, bool night) const {
    return night ? NIGHT_TEXT : colors::foreground(background);
}

// The selections handed to the page renderer; later entries win where they overlap.
Selections PagedEditor::paint_selections(int first, int last, bool night) {
    const int revision = core().document()->revision();
    const long long placements = core().page_layout().placements();
    const std::pair<int, int> pages{first, last};
    if (highlight_cache_.revision != revision || highlight_cache_.placements != placements ||
        highlight_cache_.pages != pages || highlight_cache_.night != night || highlight_cache_.paper != look_.paper.rgba()) {
        // Readable text on highlighted runs that set no colour of their own, on the visible pages only.
        // At night the text is painted once in the night colour through the palette; only runs with a
        // colour of their own are repainted, in the night colour too, so that every run stays readable.
        Selections highlights;
        std::pair<int, int> shown_positions{0, -1};
        if (last > first) {
            std::vector<int> shown;
            for (int page = first; page < last; ++page) shown.push_back(page);
            const auto [low, high] = core().page_layout().source_bounds(shown);
            const layout::Geometry& geometry = core().page_layout().geometry();
            const int start = std::max(0, geometry.hitTest(QPointF(0, low), Qt::FuzzyHit));
            shown_positions = {start, start};
            for (QTextBlock block = core().document()->findBlock(start); block.isValid(); block = block.next()) {
                if (geometry.blockBoundingRect(block).top() > high) break;
                shown_positions.second = block.position() + block.length();
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    if (!fragment.isValid()) continue;
                    const QTextCharFormat own = fragment.charFormat();
                    if (!background_only(own) && !(night && model::shows_own_colour(own))) continue;
                    QTextCursor span(core().document());
                    span.setPosition(fragment.position());
                    span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                    QTextCharFormat format;
                    format.setForeground(text_foreground(own.background().color(), night));
                    highlights.append({span, format});
                }
            }
        }
        highlight_cache_ = {revision, placements, pages, night, look_.paper.rgba(), highlights, shown_positions};
    }
    Selections selections = highlight_cache_.selections;

    // A layer can hold a highlight for every page of the book; only those on the pages painted count.
    const auto [from, to] = highlight_cache_.shown;
    if (overlays_) overlays_->append_between(selections, from, to);
    append_between(selections, spelling_, from, to);

    // Analysis highlights that set only a background get readable text the same way.
    for (auto& selection : selections)
        if (background_only(selection.format))
            selection.format.setForeground(text_foreground(selection.format.background().color(), night));
    return selections;
}

void PagedEditor::paintEvent(QPaintEvent* event) {
    // A paint never shows pages older than the document.
    if (core_->reflow_pending()) core_->guarded([this] { core_->repaginate(); });

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (workspace_background_)
        workspace_background_->paint(painter, viewport()->rect());
    else
        painter.fillRect(viewport()->rect(), WORKSPACE);

    const auto [first, last] = visible_pages();
    const bool night = night_mode();
    Selections selections = paint_selections(first, last, night);
    if (core().cursor().hasSelection()) {
        QTextCharFormat format;
        if (moving_selection()) {
            format.setBackground(SELECTION_MOVING);
            format.setForeground(look_.paper);
        } else {
            format.setBackground(night ? SELECTION_NIGHT : SELECTION_DAY);
            format.setForeground(night ? NIGHT_TEXT : SELECTION_DAY_TEXT);
        }
        selections.append({core().cursor(), format});
    }

    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = layout_size();
    const QRect region = event->rect().adjusted(-REPAINT_MARGIN, -REPAINT_MARGIN, REPAINT_MARGIN, REPAINT_MARGIN);
    std::vector<int> pages;
    for (int page = first; page < last; ++page)
        if (QRectF(page_origin(page), size).intersects(region)) pages.push_back(page);
    if (pages.empty())
        for (int page = first; page < last; ++page) pages.push_back(page);

    // Small pages of the multiple-pages view get tighter corners and no marks.
    const bool small_pages = multiple_pages_ && zoom_ <= 0.75;
    const double radius = small_pages ? 5 : 8;
    const bool markers = look_.markers && !small_pages;
    const double ratio = viewport()->devicePixelRatioF();
    // Page by page from the top: a page covers the shadow of the one before it.
    for (int page : pages) sheets_.draw_under(painter, QRectF(page_origin(page), size), radius, look_.paper, ratio);

    const Json* masters = multiple_pages_ ? &core_->masters().master_state() : nullptr;
    for (int page : pages) {
        const QRectF sheet(page_origin(page), size);
        QPainterPath outline;
        outline.addRoundedRect(sheet, radius, radius);
        painter.save();
        painter.setClipPath(outline);
        draw_floating_objects(painter, true, page);
        painter.restore();

        painter.save();
        painter.setClipRect(sheet);
        painter.translate(sheet.topLeft());
        painter.scale(zoom_, zoom_);
        // The text starts on a whole device pixel, so glyphs stay crisp at every zoom.
        const QPointF text_origin(core().page_layout().left(page), model::units(json_number(json_member(
                                                                  core().project().settings, "top", null_json()))
                                                                  .value_or(1440)));
        const QPointF device = painter.deviceTransform().map(text_origin);
        const QPointF snap(std::nearbyint(device.x()) - device.x(), std::nearbyint(device.y()) - device.y());
        painter.translate(snap / (ratio * zoom_));
        core_->guarded([&] {
            core().page_layout().draw_page(painter, page, selections, night ? NIGHT_TEXT : look_.text, false);
            if (markers) draw_markers(painter, page);
        });
        painter.restore();

        sheets_.draw_outline(painter, sheet, radius, ratio);
        if (masters) draw_master_badge(painter, *masters, page, sheet);
    }

    for (int page : pages) draw_floating_objects(painter, false, page);

    QRectF drawn_caret;
    if (hasFocus() && !core().cursor().hasSelection() && caret_visible_) {
        const QRectF caret = caret_rect();
        drawn_caret = caret;
        painter.fillRect(caret, look_.text);
        if (!preedit_.isEmpty()) {
            painter.setPen(look_.text);
            painter.drawText(caret.bottomLeft(), preedit_);
        }
    }
    draw_image_selection(painter);
    draw_text_box_selection(painter);
    if (moving_selection()) draw_move_overlay(painter);
    position_text_box_editor();
    remember_painted(drawn_caret);
}

void PagedEditor::draw_markers(QPainter& painter, int page) {
    formatting_marks::draw(marks_.items(core().page_layout(), page), painter, look_.marker);
}

void PagedEditor::blink_caret() {
    caret_visible_ = !caret_visible_;
    if (hasFocus()) viewport()->update(caret_rect().adjusted(-BLINK_MARGIN, -BLINK_MARGIN, BLINK_MARGIN, BLINK_MARGIN).toAlignedRect());
}

}  // namespace evrelle::editor
