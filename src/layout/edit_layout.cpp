#include "layout/edit_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextOption>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <optional>
// The quick path has to place lines exactly where the toolkit's own layout places them, in its
// 1/64-pixel arithmetic, and to take over from it where it left off.
#include <QtGui/private/qfixed_p.h>
#include <QtGui/private/qtextdocumentlayout_p.h>

namespace evrelle::layout {

namespace {
// Its own names: the library's files are compiled together.
namespace quick_path {

// Edits this close behind the first paragraph the quick path placed are laid out by the toolkit
// together with it in one pass; further ones take a pass of their own first.
constexpr int MERGED_SPAN = 4000;

struct LineHeights {
    QFixed adjustment;
    QFixed height;  // the advance to the next line
    QFixed bottom;
};

LineHeights line_heights(const QTextBlockFormat& format, const QTextLine& line) {
    LineHeights heights;
    const qreal raw = qCeil(line.ascent() + line.descent() + line.leading());
    heights.height = QFixed::fromReal(format.lineHeight(raw, 1.0));
    heights.bottom = QFixed::fromReal(format.lineHeight(line.height(), 1.0));
    const int type = format.lineHeightType();
    if (type == QTextBlockFormat::FixedHeight)
        heights.adjustment = QFixed::fromReal(line.ascent() + qMax(line.leading(), qreal(0))) - ((heights.height * 4) / 5);
    else if (type == QTextBlockFormat::MinimumHeight)
        heights.adjustment = QFixed::fromReal(line.height()) - heights.height;
    return heights;
}

Qt::Alignment visual_alignment(Qt::LayoutDirection direction, Qt::Alignment alignment) {
    if (!(alignment & Qt::AlignHorizontal_Mask)) alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft) alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

QFixed block_indent(const QTextDocument& document, const QTextBlockFormat& format) {
    qreal indent = format.indent();
    if (const QTextObject* object = document.objectForFormat(format)) indent += object->format().toListFormat().indent();
    if (qIsNull(indent)) return QFixed();
    return QFixed::fromReal(indent * document.indentWidth());
}

QFixed fixed(qreal value) { return QFixed::fromReal(value); }

enum Hit { BEFORE, AFTER, INSIDE, EXACT };

// Where `point` (already in 1/64 pixel) falls in one paragraph, as the toolkit's hit test answers.
Hit hit_block(const QTextBlock& block, const QPointF& point, int* position, QTextLayout** hit_layout,
              Qt::HitTestAccuracy accuracy) {
    QTextLayout* layout = block.layout();
    const QRectF rect = layout->boundingRect().translated(layout->position());
    *position = block.position();
    if (point.y() < rect.top()) return BEFORE;
    if (point.y() > rect.bottom()) {
        *position += block.length();
        return AFTER;
    }
    const QPointF local = point - layout->position();
    Hit hit = INSIDE;
    *hit_layout = layout;
    int offset = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF line_rect = line.naturalTextRect();
        if (line_rect.top() > local.y()) {
            offset = qMin(offset, line.textStart());
        } else if (line_rect.bottom() <= local.y()) {
            offset = qMax(offset, line.textStart() + line.textLength());
        } else {
            if (line_rect.left() <= local.x() && line_rect.right() >= local.x()) hit = EXACT;
            offset = line.xToCursor(local.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                        : QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    *position += offset;
    return hit;
}

class EditLayout final : public QTextDocumentLayout {
public:
    explicit EditLayout(QTextDocument* document) : QTextDocumentLayout(document) {
        // The toolkit reports the size when it differs from the one it reported last, whichever
        // pass reported that; the quick path does the same.
        connect(this, &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF& size) { reported_ = size; });
    }

    void draw(QPainter* painter, const PaintContext& context) override {
        settle();
        QTextDocumentLayout::draw(painter, context);
    }

    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;

    QSizeF documentSize() const override {
        QSizeF size = QTextDocumentLayout::documentSize();
        if (pending_) size.setHeight((fixed(size.height()) + pending_->moved).toReal());
        return size;
    }

    QRectF frameBoundingRect(QTextFrame* frame) const override {
        if (const std::optional<QRectF> placed = placed_frame_rect(frame)) return *placed;
        QRectF rect = QTextDocumentLayout::frameBoundingRect(frame);
        if (pending_ && frame == document()->rootFrame())
            rect.setHeight((fixed(rect.height()) + pending_->moved).toReal());
        return rect;
    }

protected:
    // The toolkit's lazy layout of a long document goes on in timer steps; with the document's
    // layout turned off (a book being filled or emptied) such a step never moves on and spins.
    void timerEvent(QTimerEvent* event) override {
        if (!document()->isLayoutEnabled()) return;
        QTextDocumentLayout::timerEvent(event);
    }

    void documentChanged(int from, int oldLength, int length) override {
        if (!quick(from, oldLength, length)) walk(from, oldLength, length);
        blocks_ = document()->blockCount();
    }

private:
    // What the quick path did since the toolkit last laid out the book itself: from the start of
    // the first paragraph it placed on, the toolkit's own records (its checkpoints, the size of
    // the body) still describe the paragraphs as they stood, moved by `moved` in all.
    struct Pending {
        int from = 0;
        QFixed moved;
    };

    // The toolkit lays the whole book out before it tells where any frame stands; a table of the
    // body stands where it is once the layout has passed its end, so the layout goes that far only.
    // The quick path never moves a frame (it steps aside when one follows the edit), so the
    // toolkit's record of it is current.
    std::optional<QRectF> placed_frame_rect(QTextFrame* frame) const;
    bool quick(int from, int old_length, int length);
    // The toolkit's own way; it starts again from its last record before `from`, so it is first
    // taken back to before the paragraphs the quick path placed.
    void walk(int from, int old_length, int length);
    // Brings the toolkit's records up to date. The toolkit passes over nothing for an empty
    // change, so the first paragraph's first character stands for it.
    void settle() {
        if (!pending_) return;
        const int from = pending_->from;
        pending_.reset();
        QTextDocumentLayout::documentChanged(from, 1, 1);
    }

    std::optional<Pending> pending_;
    int blocks_ = -1;  // the document's paragraphs at the last change
    QSizeF reported_;
};

// The head of the toolkit's record of a laid-out frame, the same since Qt 5: where the frame
// stands in its parent frame, and its size. The tests hold it to the toolkit's own answers.
struct FramePlacement : QTextFrameLayoutData {
    QFixedPoint position;
    QFixedSize size;
};

std::optional<QRectF> EditLayout::placed_frame_rect(QTextFrame* frame) const {
    QTextDocument* document = this->document();
    QTextFrame* root = document->rootFrame();
    if (!frame || frame == root || frame->parentFrame() != root || document->pageSize().isNull()) return std::nullopt;
    const QTextBlock first = document->findBlock(frame->firstPosition());
    const QTextBlock after = document->findBlock(frame->lastPosition() + 1);
    if (!first.isValid() || !first.isVisible() || document->frameAt(first.position()) != frame || !after.isValid() ||
        !after.isVisible())
        return std::nullopt;
    QTextDocumentLayout::blockBoundingRect(after);  // lays the book out as far as that paragraph
    const auto* placed = static_cast<const FramePlacement*>(frame->layoutData());
    const QTextLayout* layout = first.layout();
    if (!placed || !layout) return std::nullopt;
    // The toolkit places a frame's rectangle where its first paragraph's offset stands (for a
    // table, the first cell's place taken in), which that paragraph's rectangle gives exactly.
    const QRectF paragraph = QTextDocumentLayout::blockBoundingRect(first);
    return QRectF(paragraph.topLeft() - layout->position(), placed->size.toSizeF());
}

void EditLayout::walk(int from, int old_length, int length) {
    if (pending_ && from > pending_->from) {
        const int start = pending_->from;
        const int end = from + length;
        if (end - start <= MERGED_SPAN) {
            pending_.reset();
            QTextDocumentLayout::documentChanged(start, end - start, end - start);
            return;
        }
        settle();
    }
    pending_.reset();
    QTextDocumentLayout::documentChanged(from, old_length, length);
}

bool EditLayout::quick(int from, int old_length, int length) {
    QTextDocument* document = this->document();
    // Format changes may move a paragraph's edges; a paragraph mark added or removed, or a layout
    // still being completed in steps, needs the toolkit's pass.
    if (old_length == length || blocks_ != document->blockCount() || layoutStatus() < 100 || paintDevice())
        return false;
    const QSizeF page = document->pageSize();
    if (!(page.width() > 0) || page.height() >= 0) return false;
    if (document->defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators) return false;

    const QTextBlock block = document->findBlock(from);
    if (!block.isValid() || !block.isVisible() || from + length > block.position() + block.length() - 1) return false;
    const QTextBlock next = block.next();
    const QTextBlock previous = block.previous();
    // The end of the book, or a paragraph beside a table, takes the toolkit's few steps.
    if (!next.isValid() || !next.isVisible()) return false;
    QTextFrame* root = document->rootFrame();
    if (document->frameAt(block.position()) != root || document->frameAt(next.position()) != root ||
        (previous.isValid() && document->frameAt(previous.position()) != root))
        return false;
    // Frames after the paragraph would have to move too, and floats narrow the lines.
    for (QTextFrame* child : root->childFrames())
        if (child->firstPosition() > block.position() || child->frameFormat().position() != QTextFrameFormat::InFlow)
            return false;
    if (block.text().contains(QChar::ObjectReplacementCharacter)) return false;

    QTextLayout* layout = block.layout();
    QTextLayout* next_layout = next.layout();
    const QTextFrameFormat frame = root->frameFormat();
    const QFixed frame_inset = fixed(frame.border()) + fixed(frame.padding());
    const QFixed x_left = fixed(frame.leftMargin()) + frame_inset;
    const QFixed x_right = x_left + fixed(frame.width().value(qMax(qreal(0), page.width()))) - frame_inset * 2 -
                           fixed(frame.leftMargin()) - fixed(frame.rightMargin());
    if (fixed(layout->position().x()) != x_left || fixed(next_layout->position().x()) != x_left) return false;

    const QTextBlockFormat format = block.blockFormat();
    const QFixed top = fixed(layout->position().y());
    // The paragraph ended where the next one starts, less the space between them.
    const QFixed old_end =
        fixed(next_layout->position().y()) - fixed(qMax(next.blockFormat().topMargin(), format.bottomMargin()));

    const Qt::LayoutDirection direction = block.textDirection();
    const QFixed indent = block_indent(*document, format);
    const QFixed left_margin = fixed(format.leftMargin()) + (direction == Qt::RightToLeft ? QFixed() : indent);
    const QFixed right_margin = fixed(format.rightMargin()) + (direction == Qt::RightToLeft ? indent : QFixed());

    QTextOption option = document->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    option.setAlignment(visual_alignment(
        direction, format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment()
                                                                   : document->defaultTextOption().alignment()));
    if (format.nonBreakableLines()) option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    const bool word_or_any = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    const QFixed line_left = qMax(x_left, x_left + left_margin);
    const QFixed line_right = qMin(x_right, x_right - right_margin);
    QFixed y = top;
    QFixed bottom;
    bool wide = false;
    bool first = true;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        QFixed left = line_left;
        QFixed right = line_right;
        if (first) {
            const QFixed text_indent = fixed(format.textIndent());
            if (direction == Qt::LeftToRight)
                left += text_indent;
            else
                right -= text_indent;
            first = false;
        }
        line.setLineWidth((right - left).toReal());
        if (fixed(line.naturalTextWidth()) > right - left) {
            line.setLineWidth((right - left).toReal());
            if (fixed(line.naturalTextWidth()) > right - left) {
                // A word wider than the line is broken anywhere, as the toolkit does.
                if (word_or_any) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout->setTextOption(option);
                }
                line.setLineWidth(qMax<qreal>(line.naturalTextWidth(), (right - left).toReal()));
                if (word_or_any) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout->setTextOption(option);
                }
            }
        }
        const LineHeights heights = line_heights(format, line);
        line.setPosition(QPointF((left - x_left).toReal(), (y - top - heights.adjustment).toReal()));
        bottom = y + heights.bottom;
        y += heights.height;
        if (fixed(line.x() + line.naturalTextWidth()) + right_margin > x_right - x_left) wide = true;
    }
    y = qMax(y, bottom);
    layout->endLayout();
    // A line wider than the page widens the body, which only the toolkit's pass records.
    if (wide) {
        walk(from, old_length, length);
        return true;
    }

    const QFixed moved = y - old_end;
    if (moved != 0) {
        for (QTextBlock later = next; later.isValid(); later = later.next()) {
            if (!later.isVisible()) continue;
            QTextLayout* later_layout = later.layout();
            const QPointF position = later_layout->position();
            later_layout->setPosition(QPointF(position.x(), (fixed(position.y()) + moved).toReal()));
        }
    }
    if (!pending_) pending_ = Pending{block.position(), QFixed()};
    pending_->from = std::min(pending_->from, block.position());
    pending_->moved += moved;

    if (const QSizeF size = documentSize(); size != reported_) emit documentSizeChanged(size);
    emit update(QRectF(0, top.toReal(), qreal(INT_MAX), moved != 0 ? qreal(INT_MAX) : (y - top).toReal()));
    return true;
}

int EditLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    // Above the first paragraph the quick path placed, the toolkit's records stand as they are.
    const QPointF at(fixed(point.x()).toReal(), fixed(point.y()).toReal());
    const QTextBlock first = pending_ ? document()->findBlock(pending_->from) : QTextBlock();
    if (!first.isValid() || at.y() < first.layout()->position().y())
        return QTextDocumentLayout::hitTest(point, accuracy);

    // Below it the toolkit would start from a record of where a paragraph stood before; the
    // search starts at that paragraph instead. Nothing but paragraphs follows it.
    int position = first.position();
    Hit hit = BEFORE;
    QTextLayout* hit_layout = nullptr;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        int found_at = 0;
        const Hit found = hit_block(block, at, &found_at, &hit_layout, accuracy);
        if (found >= INSIDE) {
            hit = found;
            position = found_at;
            break;
        }
        // Every later paragraph lies further down: the answer stands.
        if (found == BEFORE) break;
        if (found_at > position) {
            position = found_at;
            hit = found;
        }
    }
    if (accuracy == Qt::ExactHit && hit < EXACT) return -1;
    int last = document()->rootFrame()->lastPosition();
    if (hit_layout && !hit_layout->preeditAreaText().isEmpty()) last += int(hit_layout->preeditAreaText().length());
    return position > last ? last : std::max(position, 0);
}

}  // namespace quick_path
}  // namespace

void install_edit_layout(QTextDocument& document) {
    QAbstractTextDocumentLayout* previous = document.documentLayout();
    auto* layout = new quick_path::EditLayout(&document);
    // A picture handler the document registered itself (and owns) goes on drawing its pictures;
    // the toolkit's own one goes with the layout it belongs to.
    if (auto* handler = dynamic_cast<QObject*>(previous->handlerForObject(QTextFormat::ImageObject));
        handler && handler->parent() != previous)
        layout->registerHandler(QTextFormat::ImageObject, handler);
    document.setDocumentLayout(layout);
}

}  // namespace evrelle::layout
