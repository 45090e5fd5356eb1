// Painting the editing surface: workspace, sheets with shadows, the text of the visible pages
// through the layout's one page renderer, screen-only highlight layers and the caret.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "common/colors/colors.h"
#include "editor/core/formatting_marks.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "editor/core/master_pages.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <map>
#include <optional>

namespace evrelle::editor {

namespace {

const QColor WORKSPACE(QStringLiteral("#e4e7e9"));
const QColor NIGHT_TEXT(QStringLiteral("#f2ebe5"));
const QColor SELECTION_DAY(QStringLiteral("#bcd9ed"));
const QColor SELECTION_DAY_TEXT(QStringLiteral("#20251f"));
// Linked text: the usual link blue, lighter on the night paper.
const QColor LINK_DAY(QStringLiteral("#1a4fa3"));
const QColor LINK_NIGHT(QStringLiteral("#8ab4f8"));
const QColor SELECTION_NIGHT(QStringLiteral("#4a6680"));
// A lifted selection reads as a faint gap in the text.
const QColor SELECTION_MOVING(0x24, 0x7a, 0x68, 18);
constexpr int REPAINT_MARGIN = 16;
constexpr int BLINK_MARGIN = 3;

bool background_only(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::BackgroundBrush) && !format.hasProperty(QTextFormat::ForegroundBrush);
}

// Whether any of `ranges` (sorted by start) shares a position with from..to.
bool overlaps(const std::vector<std::pair<int, int>>& ranges, int from, int to) {
    for (const auto& [start, end] : ranges) {
        if (start >= to) break;
        if (end > from && end > start) return true;
    }
    return false;
}

}  // namespace

bool PagedEditor::right_to_left(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool PagedEditor::night_mode() const {
    const EditorHost* window_host = host();
    return window_host && window_host->night_mode().value_or(false);
}

QColor PagedEditor::text_foreground(const QColor& background, bool night) const {
    return night ? NIGHT_TEXT : colors::foreground(background);
}

// The selections handed to the page renderer; later entries win where they overlap.
PagedEditor::PaintHighlights PagedEditor::paint_selections(int first, int last, bool night, const Selections& own) {
    const int revision = core().document()->revision();
    const long long placements = core().page_layout().placements();
    const std::pair<int, int> pages{first, last};
    if (highlight_cache_.document != core().document() || highlight_cache_.revision != revision || highlight_cache_.placements != placements ||
        highlight_cache_.pages != pages || highlight_cache_.night != night || highlight_cache_.paper != look_.paper.rgba()) {
        // Readable text on highlighted runs that set no colour of their own, on the visible pages only.
        // At night the text is painted once in the night colour through the palette; only runs with a
        // colour of their own are repainted, in the night colour too, so that every run stays readable.
        Selections highlights;
        std::vector<std::pair<int, int>> toolkit_only;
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
                if (right_to_left(block.text())) {
                    toolkit_only.emplace_back(block.position(), block.position() + block.length());
                    continue;
                }
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    if (!fragment.isValid()) continue;
                    const QTextCharFormat own_format = fragment.charFormat();
                    if (model::link_of(own_format)) {
                        // The link's look comes from the link alone; the run keeps its own formatting.
                        QTextCursor span(core().document());
                        span.setPosition(fragment.position());
                        span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                        QTextCharFormat look;
                        look.setForeground(night ? LINK_NIGHT : LINK_DAY);
                        look.setFontUnderline(true);
                        highlights.append({span, look});
                        continue;
                    }
                    if (own_format.hasProperty(QTextFormat::BackgroundBrush) ||
                        own_format.hasProperty(QTextFormat::ForegroundBrush) || own_format.isImageFormat())
                        toolkit_only.emplace_back(fragment.position(), fragment.position() + fragment.length());
                    if (!background_only(own_format) && !(night && model::shows_own_colour(own_format))) continue;
                    QTextCursor span(core().document());
                    span.setPosition(fragment.position());
                    span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                    QTextCharFormat format;
                    format.setForeground(text_foreground(own_format.background().color(), night));
                    highlights.append({span, format});
                }
            }
        }
        highlight_cache_ = {core().document(), revision, placements, pages, night, look_.paper.rgba(), highlights, shown_positions,
                            std::move(toolkit_only)};
    }
    PaintHighlights paint{highlight_cache_.selections, {}};

    // A layer can hold a highlight for every page of the book; only those on the pages painted count.
    const auto [from, to] = highlight_cache_.shown;
    Selections layered;
    if (overlays_) overlays_->append_between(layered, from, to);
    Selections later;
    append_between(later, spelling_, from, to);
    later += own;

    // A page holds hundreds of highlights in a few colours: each colour's readable text is found once.
    std::map<QRgb, QColor> readable;
    auto readable_on = [&](const QColor& background) {
        auto [found, added] = readable.try_emplace(background.rgba());
        if (added) found->second = text_foreground(background, night);
        return found->second;
    };
    // The layers' opaque backgrounds, up to the first highlight of another kind, flattened into what
    // they show; the rest stay selections in their order.
    std::vector<layout::Highlight> opaque;
    qsizetype kept = 0;
    for (; kept < layered.size(); ++kept) {
        const QTextCharFormat& format = layered[kept].format;
        if (!background_only(format) || format.background().style() != Qt::SolidPattern ||
            format.background().color().alpha() != 255)
            break;
        const QColor background = format.background().color();
        opaque.push_back({layered[kept].cursor.selectionStart(), layered[kept].cursor.selectionEnd(), background,
                          readable_on(background)});
    }
    layered.remove(0, kept);
    std::vector<std::pair<int, int>> taken = highlight_cache_.toolkit_only;
    for (const Selections* others : {&paint.selections, &layered, &later})
        for (const auto& selection : *others)
            taken.emplace_back(selection.cursor.selectionStart(), selection.cursor.selectionEnd());
    std::sort(taken.begin(), taken.end());
    for (const layout::Highlight& highlight : layout::flatten(opaque)) {
        if (!overlaps(taken, highlight.from, highlight.to)) {
            paint.highlights.push_back(highlight);
            continue;
        }
        QTextCursor cursor(core().document());
        cursor.setPosition(highlight.from);
        cursor.setPosition(highlight.to, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(highlight.background);
        format.setForeground(highlight.foreground);
        paint.selections.append({cursor, format});
    }
    // Analysis highlights that set only a background get readable text the same way.
    for (auto& selection : layered)
        if (background_only(selection.format))
            selection.format.setForeground(readable_on(selection.format.background().color()));
    paint.selections += layered;
    paint.selections += later;
    return paint;
}

void PagedEditor::paintEvent(QPaintEvent* event) {
    // A paint never shows pages older than the document.
    if (core_->reflow_pending()) core_->guarded([this] { core_->reflow(); });

    // Large pictures not at hand at the size shown are decoded on a worker meanwhile.
    std::optional<model::ImageDocument::DeferredPictures> deferred;
    if (auto* pictures = qobject_cast<model::ImageDocument*>(core().document())) deferred.emplace(*pictures);

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (workspace_background_)
        workspace_background_->paint(painter, viewport()->rect());
    else
        painter.fillRect(viewport()->rect(), WORKSPACE);

    const auto [first, last] = visible_pages();
    // Small pages of the multiple-pages view get tighter corners and no marks.
    const bool small_pages = multiple_pages_ && zoom_ <= 0.75;
    const double radius = small_pages ? 5 : 8;
    // A paint forced while a book is poured in (the busy line, a dialog closing over the window)
    // shows bare sheets: the half-filled document's lines, measured for the formatting marks,
    // held the window for a quarter of a second.
    if (filling_) {
        const QSizeF size = layout_size();
        const double ratio = viewport()->devicePixelRatioF();
        for (int page = first; page < last; ++page) {
            const QRectF sheet(page_origin(page), size);
            sheets_.draw_under(painter, sheet, radius, look_.paper, ratio);
            sheets_.draw_outline(painter, sheet, radius, ratio);
        }
        return;
    }
    const bool night = night_mode();
    Selections own;
    if (core().cursor().hasSelection()) {
        QTextCharFormat format;
        if (moving_selection()) {
            format.setBackground(SELECTION_MOVING);
            format.setForeground(look_.paper);
        } else {
            format.setBackground(night ? SELECTION_NIGHT : SELECTION_DAY);
            format.setForeground(night ? NIGHT_TEXT : SELECTION_DAY_TEXT);
        }
        own.append({core().cursor(), format});
    }
    const PaintHighlights paint = paint_selections(first, last, night, own);

    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = layout_size();
    const QRect region = event->rect().adjusted(-REPAINT_MARGIN, -REPAINT_MARGIN, REPAINT_MARGIN, REPAINT_MARGIN);
    std::vector<int> pages;
    for (int page = first; page < last; ++page)
        if (QRectF(page_origin(page), size).intersects(region)) pages.push_back(page);
    if (pages.empty())
        for (int page = first; page < last; ++page) pages.push_back(page);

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
            core().page_layout().draw_page(painter, page, paint.selections, night ? NIGHT_TEXT : look_.text, false,
                                           nullptr, paint.highlights);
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
