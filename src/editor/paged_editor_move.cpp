// Moving a selection on screen: lifting it at the pointer, the drop target under the pointer,
// edge autoscroll, the marker and the translucent preview, and routing keys while it is lifted.
// The document work is the core's.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/move_commands.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::editor {

namespace {

const QColor MOVE_MARKER(QStringLiteral("#247a68"));
// Height in viewport pixels of the scrolling bands at the top and bottom: in a view 600 high, a
// pointer above 46 or below 554 scrolls.
constexpr double MOVE_EDGE = 46;

}  // namespace

bool PagedEditor::moving_selection() const { return core_->move().active(); }

void PagedEditor::start_move_selection(const std::optional<QPointF>& point) {
    core_->end_typing_undo_group();
    if (core().read_only() || !core().cursor().hasSelection() || moving_selection()) return;
    // A kinetic scroll still running would carry the page along under the lifted text.
    scroller_->stop();
    double width = core().document()->pageSize().width();
    // Without a page width the preview takes 82 percent of the view in document units, but at
    // least 240: a view 1000 wide at zoom 2 gives 410, one 400 wide gives 240. The floor on the
    // zoom prevents a division by zero.
    if (width <= 0) width = std::max(240.0, viewport()->width() / std::max(zoom_, 0.01) * 0.82);
    // If the core refuses, the view has not yet changed its cursor shape, focus or move state.
    if (!core_->move().start(width, host_ ? host_->note_cursors() : nullptr)) return;

    move_mouse_pos_ = point.value_or(QRectF(viewport()->rect()).center());
    QTextCursor source(core().document());
    source.setPosition(core_->move().source_start());
    // Keeps the preview from jumping to the pointer. With the pointer at (300, 200) and the
    // source's start at (120, 180) the offset is (180, 20), so moving the pointer to (310, 260)
    // draws the preview at (130, 240).
    move_grab_offset_ = move_mouse_pos_ - cursor_view_rect(source).topLeft();
    viewport()->setCursor(Qt::SizeAllCursor);
    setFocus();
    // Sets a first target without waiting for the pointer to move, and starts scrolling if the
    // lift began near an edge.
    update_move_target(move_mouse_pos_);
}

void PagedEditor::update_move_target(const QPointF& point) {
    MoveCommands& move = core_->move();
    if (!move.active()) return;
    move_mouse_pos_ = point;
    move.set_target(hit(point));
    const bool near_edge = point.y() < MOVE_EDGE || point.y() > viewport()->height() - MOVE_EDGE;
    // The timer is started only when idle, because starting a running QTimer begins its interval
    // again and steady pointer movement would keep putting off the tick.
    if (!near_edge)
        move_scroll_timer_.stop();
    else if (!move_scroll_timer_.isActive())
        move_scroll_timer_.start();
    viewport()->update();
}

void PagedEditor::move_autoscroll_tick() {
    if (!moving_selection()) {
        move_scroll_timer_.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // At least 18 per tick: a single step of 20 scrolls by 40, one of 5 by 18.
    const int step = std::max(18, 2 * bar->singleStep());
    const int before = bar->value();
    if (move_mouse_pos_.y() < MOVE_EDGE)
        bar->setValue(before - step);
    else if (move_mouse_pos_.y() > viewport()->height() - MOVE_EDGE)
        bar->setValue(before + step);
    else
        move_scroll_timer_.stop();
    if (bar->value() == before) move_scroll_timer_.stop();  // at the end of the view
    // The page has moved under a pointer that may be still, so the same point now hits another
    // place in the text.
    update_move_target(move_mouse_pos_);
}

// True only when text really moved. A refusal beeps and returns before the focus is taken; any
// other result takes the focus, and the host's notes are refreshed only after a real move.
bool PagedEditor::finish_move_selection() {
    const MoveCommands::Finish result = core_->move().finish(host_ ? host_->note_cursors() : nullptr);
    if (result == MoveCommands::Finish::refused) {
        QApplication::beep();
        return false;
    }
    if (result == MoveCommands::Finish::moved && host_) host_->refresh_notes();
    setFocus();
    return result == MoveCommands::Finish::moved;
}

void PagedEditor::cancel_move_selection() {
    if (!moving_selection()) return;
    core_->move().cancel();
    setFocus();
}

// Puts back what a move changed in the view: edge scrolling stops, the text cursor shape returns,
// and the repaint clears the marker and preview.
void PagedEditor::show_move_end() {
    move_scroll_timer_.stop();
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->update();
}

// False only when nothing is lifted. `keyPressEvent` asks this before its editing keys, so typing
// cannot change the document in the middle of a move.
bool PagedEditor::handle_move_key(QKeyEvent* event) {
    if (!moving_selection()) return false;
    const int key = event->key();
    if (key == Qt::Key_Escape)
        cancel_move_selection();
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        finish_move_selection();
    // Every other key is swallowed while the text is lifted.
    event->accept();
    return true;
}

void PagedEditor::draw_move_overlay(QPainter& painter) {
    const MoveCommands& move = core_->move();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (move.target_valid()) {
        QTextCursor at(core().document());
        // The last valid cursor position is one less than the character count: with 500 characters
        // a target of 500 is held at 499.
        at.setPosition(std::clamp(*move.target(), 0, std::max(0, core().document()->characterCount() - 1)));
        const QRectF caret = cursor_view_rect(at);
        const QPointF top(caret.left(), caret.top() - 2);
        const QPointF bottom(caret.left(), caret.bottom() + 2);
        painter.setPen(QPen(MOVE_MARKER, 2.2));
        painter.drawLine(top, bottom);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MOVE_MARKER);
        painter.drawEllipse(top, 2.8, 2.8);
        painter.drawEllipse(bottom, 2.8, 2.8);
    }
    if (QTextDocument* preview = move.preview()) {
        const QPointF origin = move_mouse_pos_ - move_grab_offset_;
        QAbstractTextDocumentLayout::PaintContext context;
        // The palette colour reaches only text that sets no colour of its own.
        context.palette.setColor(QPalette::Text, look_.text);
        const auto paint = [&](const QPointF& offset, double opacity) {
            painter.save();
            painter.setOpacity(opacity);
            painter.translate(origin + offset);
            painter.scale(zoom_, zoom_);
            // Only what the viewport shows is drawn, however long the lifted text.
            const QPointF shown = -(origin + offset) / zoom_;
            // The viewport expressed in the preview's own units: drawn at (100, -400) with zoom 2
            // in an 800 by 600 view, the clip starts at (-50, 200) and measures 400 by 300.
            context.clip = QRectF(shown, QSizeF(viewport()->size()) / zoom_);
            preview->documentLayout()->draw(&painter, context);
            painter.restore();
        };
        // The faint shifted copy goes first as a shadow, so the text proper lies over it. That
        // text is more see-through while there is no valid place to drop it.
        paint(QPointF(2, 3), 0.14);
        paint(QPointF(0, 0), move.target_valid() ? 0.98 : 0.82);
    }
    painter.restore();
}

}  // namespace evrelle::editor
