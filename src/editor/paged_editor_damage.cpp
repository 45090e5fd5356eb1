// What a repaint after an edit covers. Typing changes one paragraph; while its height stays the
// same every other line keeps its place, and so do the page numbers, so only that paragraph's band
// of the page and the caret are painted again. An edit that moves lines leaves the pages before the
// first one cut anew as they were, so once the pages are cut again only the view from that page
// down is painted.
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/paged_editor.h"

#include "layout/book_layout.h"
#include "model/mapping/layout_suspension.h"
#include "model/mapping/style_document.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {

constexpr int DAMAGE_MARGIN = 4;

}  // namespace

PagedEditor::ParagraphLines PagedEditor::lines_of(const QTextBlock& block) {
    ParagraphLines paragraph{block.position(), block.text(), {}};
    if (const QTextLayout* layout = block.layout())
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            paragraph.lines.push_back({line.textStart(), line.textLength(), line.rect()});
        }
    return paragraph;
}

// The first and last of the lines of `now` that differ from those of `before`, the same paragraph
// before its one `change`: a line wholly before or after the change shows the same text at the same
// place when its start (moved by the change) and length and its rectangle are as they were. None
// when the two cannot be matched line by line: another paragraph, another text than the change
// explains, a line count changed, or text set right to left, whose lines a change may reorder.
std::optional<std::pair<int, int>> PagedEditor::changed_lines(const ParagraphLines& before, const ParagraphLines& now,
                                                              int change_position, int removed, int added) {
    const int at = change_position - now.position;
    if (before.position != now.position || before.lines.size() != now.lines.size() || at < 0 ||
        at + removed > before.text.size() || at + added > now.text.size())
        return std::nullopt;
    QString expected = before.text;
    expected.replace(at, removed, now.text.mid(at, added));
    if (expected != now.text || right_to_left(now.text) || right_to_left(before.text)) return std::nullopt;
    std::optional<std::pair<int, int>> changed;
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        const ParagraphLines::Line& was = before.lines[i];
        ParagraphLines::Line moved = was;
        if (was.start >= at + removed) moved.start += added - removed;
        const bool apart = was.start + was.length <= at || was.start >= at + removed;
        if (apart && moved == now.lines[i]) continue;
        const int index = int(i);
        changed = changed ? std::pair{changed->first, index} : std::pair{index, index};
    }
    return changed;
}

void PagedEditor::note_contents_change(int position, int removed, int added) {
    // A change of formats (as many characters removed as added) may restyle a paragraph.
    edit_changes_ += removed == added ? 2 : 1;
    last_change_ = {position, removed, added};
    const int end = position + added;
    edit_span_ = edit_span_ ? std::pair{std::min(edit_span_->first, position), std::max(edit_span_->second, end)}
                            : std::pair{position, end};
}

bool PagedEditor::edit_kept_lines() const {
    if (edit_changes_ != 1 || !edit_span_ || painted_.selection || master_edit_mode_ || moving_selection())
        return false;
    EditingCore& editing = *core_;
    const QTextDocument& document = *editing.document();
    layout::BookLayout& pages = editing.page_layout();
    if (editing.cursor().hasSelection() || pages.page_map() == layout::PageMapKind::wrap) return false;
    if (!lines_as_painted() || document.blockCount() != painted_.blocks) return false;
    const QTextBlock block = document.findBlock(edit_span_->first);
    if (!block.isValid() || edit_span_->second >= block.position() + block.length()) return false;
    // Objects placed by their anchors and the cells of tables move with more than their paragraph.
    if (block.text().contains(QChar::ObjectReplacementCharacter)) return false;
    if (QTextCursor(block).currentFrame() != document.rootFrame()) return false;
    // A heading's text is the section title in the page bands.
    return model::styles::outline_level(block, editing.project().settings) == 0;
}

void PagedEditor::repaint_edit() {
    const bool kept = edit_kept_lines();
    const std::optional<std::pair<int, int>> span = std::exchange(edit_span_, std::nullopt);
    edit_changes_ = 0;
    if (!kept) {
        lines_before_edit_.reset();
        partial_edit_ = false;
        // What the edit reached is known once the pages are cut again: by the repagination, or at
        // the latest by the caret's update or the paint that follow the edit.
        if (core_->reflow_pending() && model::layout_enabled(*core().document())) {
            const int from = span ? span->first : 0;
            wide_edit_ = std::min(wide_edit_.value_or(from), from);
        }
        else viewport()->update();
        return;
    }
    // The paragraph's band across the whole page (marks reach past its right edge), narrowed to the
    // lines the edit changed where the paragraph's lines before it are known.
    layout::BookLayout& pages = core_->page_layout();
    const QTextBlock block = core().document()->findBlock(span->first);
    QRectF rect = pages.geometry().blockBoundingRect(block);
    ParagraphLines now = lines_of(block);
    // A box or picture over the text is drawn again with the band, and the toolkit does not always
    // draw a turned one cut by a narrower band as the whole view does: with such objects the band
    // stays the paragraph's.
    const std::vector<FloatingObject>& objects = core_->images().object_fragments();
    const bool objects_over_text = std::any_of(objects.begin(), objects.end(), [](const FloatingObject& object) {
        return object.kind == FloatingObject::Kind::text_box || image_layout_mode(object.image) != QLatin1String(INLINE_LAYOUT);
    });
    if (lines_before_edit_ && !objects_over_text) {
        if (const auto changed = changed_lines(*lines_before_edit_, now, last_change_.position, last_change_.removed,
                                               last_change_.added))
            rect = QRectF(rect.left(), rect.top() + now.lines[std::size_t(changed->first)].rect.top(), rect.width(),
                          now.lines[std::size_t(changed->second)].rect.bottom() - now.lines[std::size_t(changed->first)].rect.top());
    }
    // The next edit before a paint is told from this one's lines.
    lines_before_edit_ = std::move(now);
    const layout::PagePoint top = pages.body_to_page(QPointF(0, rect.top()));
    const layout::PagePoint bottom = pages.body_to_page(QPointF(0, rect.bottom()));
    const QSizeF size = layout_size();
    for (int page = top.page; page <= bottom.page; ++page) {
        const QPointF origin = page_origin(page);
        const double from = page == top.page ? top.point.y() * zoom_ : 0;
        const double to = page == bottom.page ? bottom.point.y() * zoom_ : size.height();
        viewport()->update(QRectF(origin.x(), origin.y() + from, size.width(), to - from)
                               .adjusted(0, -DAMAGE_MARGIN, 0, DAMAGE_MARGIN)
                               .toAlignedRect());
    }
    partial_edit_ = true;
}

void PagedEditor::repaint_from_replaced() {
    const int edited = std::exchange(wide_edit_, std::nullopt).value_or(0);
    layout::BookLayout& pages = core_->page_layout();
    // The pages cut anew begin where lines moved; the edit's own page changed its text even where
    // its lines kept their places.
    const QTextBlock block = core().document()->findBlock(edited);
    const int first = std::min(pages.replaced_since(painted_.placements),
                               block.isValid() ? pages.body_to_page(pages.geometry().blockBoundingRect(block).topLeft()).page : 0);
    // The pages before `first` and every page's place stand as painted only while the page count,
    // the selection's painting and the objects do (a text box may stand on a page before its anchor).
    if (first <= 0 || painted_.selection || core().cursor().hasSelection() || master_edit_mode_ ||
        moving_selection() || pages.pages() != painted_.pages || pages.page_map() == layout::PageMapKind::wrap ||
        pages.objects_generation() != painted_.objects) {
        viewport()->update();
        return;
    }
    const int top = std::max(0, int(std::floor(page_origin(first).y())));
    if (top < viewport()->height()) viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
    partial_edit_ = true;
}

void PagedEditor::repaint_caret() {
    if (!partial_edit_ || core().cursor().hasSelection()) {
        wide_edit_.reset();
        viewport()->update();
        return;
    }
    if (!painted_.caret.isEmpty())
        viewport()->update(painted_.caret.adjusted(-DAMAGE_MARGIN, -DAMAGE_MARGIN, DAMAGE_MARGIN, DAMAGE_MARGIN).toAlignedRect());
    viewport()->update(caret_rect().adjusted(-DAMAGE_MARGIN, -DAMAGE_MARGIN, DAMAGE_MARGIN, DAMAGE_MARGIN).toAlignedRect());
}

namespace {
// The document's height, once its pages are laid out whole: asking earlier would lay out the rest
// of the book at once.
double laid_out_height(layout::BookLayout& pages) {
    return pages.complete() ? pages.document().documentLayout()->documentSize().height() : -1;
}
}  // namespace

bool PagedEditor::lines_as_painted() const {
    layout::BookLayout& pages = core_->page_layout();
    return pages.complete() && laid_out_height(pages) == painted_.height && pages.pages() == painted_.pages;
}

void PagedEditor::remember_painted(const QRectF& caret) {
    const QTextDocument& document = *core().document();
    painted_ = {laid_out_height(core_->page_layout()), document.blockCount(), core().page_layout().pages(),
                core().cursor().hasSelection(), caret, core().page_layout().placements(),
                core().page_layout().objects_generation()};
    lines_before_edit_ = lines_of(core().cursor().block());
    partial_edit_ = false;
}

}  // namespace evrelle::editor
