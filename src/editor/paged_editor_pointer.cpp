// Pointer input: clicks place and extend the caret, drags select with edge autoscroll or resize a
// table's columns, double clicks select words (or a whole table), and touch either selects on the
// paper or scrolls.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/selection_commands.h"
#include "editor/core/text_box_commands.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QTextDocument>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

// The order of the checks decides who gets the press. Leftover gestures are closed first, then a
// box object, a lifted selection, the selected text box's border, an image, a table divider and a
// link may claim it, and the caret comes last. A branch that takes the press returns, so moving
// one changes which target wins where they overlap.
void PagedEditor::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (left) {
        stop_selection_drag();
        finish_table_resize();  // its release never arrived
    }
    release_image_gesture();
    core_->end_typing_undo_group();
    const QPointF point = event->position();
    if (box_object_press(event)) return;
    if (moving_selection() && (left || event->button() == Qt::RightButton)) {
        // A left press drops the lifted text where it points (or beeps); a right press waits
        // for the context menu event, which puts it back.
        if (left) {
            update_move_target(point);
            finish_move_selection();
        }
        return;
    }
    if (left && press_text_box_border(point)) return;
    if (left && press_image(point)) return;
    // Other buttons end here, having closed the typing undo group and any image gesture, without
    // this handler placing the caret.
    if (!left) return;
    // Checked before the caret is placed, so grabbing a divider leaves the selection as it was.
    if (const std::optional<TableResizeTarget> target = table_resize_target(point)) {
        setFocus(Qt::MouseFocusReason);
        dragging_ = false;
        begin_table_resize(*target);
        return;
    }
    // A press beside the pages changes neither the caret nor the focus.
    if (!page_at(point)) return;
    if (event->modifiers() & Qt::ControlModifier) {
        if (const std::optional<QString> link = link_at(point)) {
            follow_link(*link);
            return;
        }
    }

    setFocus(Qt::MouseFocusReason);
    // A cursor supplied by the table helper takes precedence over the plain hit test. The helper
    // may be absent, and then the hit test alone decides.
    std::optional<QTextCursor> table_cursor = tables_ ? tables_->cursor_at(point.toPoint()) : std::nullopt;
    const int position = table_cursor ? table_cursor->position() : hit(point);
    // With Shift the old anchor stays: anchor 10 and a click at 25 select 10 to 25. Without it
    // anchor and position both land on 25, which is the anchor a following drag extends from.
    core_->selection().place(position, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor
                                                                              : QTextCursor::MoveAnchor);
    dragging_ = true;
    drag_point_ = point;
    core_->cursor_updated();
}

// Running gestures are served in turn before any hover feedback, so the pointer shape is
// recomputed only when nothing is being dragged.
void PagedEditor::mouseMoveEvent(QMouseEvent* event) {
    if (box_object_move(event)) return;
    if (core_->text_boxes().moving()) {
        if (event->buttons() & Qt::LeftButton)
            update_text_box_move(event->position());
        else
            finish_text_box_move();  // the release never reached the editor
        return;
    }
    // A lifted selection follows the pointer whether or not a button is held, because it is the
    // next left press that drops it.
    if (moving_selection()) {
        update_move_target(event->position());
        return;
    }
    if (move_image_gesture(event->position(), event->buttons())) return;
    // Without the left button held, the release never reached the editor.
    const bool held = event->buttons() & Qt::LeftButton;
    if (core_->table_columns().resizing()) {
        if (held)
            update_table_resize(event->position());
        else
            finish_table_resize();
        return;
    }
    if (dragging_) {
        if (held)
            update_selection_drag(event->position());
        else
            stop_selection_drag();
        return;
    }
    // Where targets overlap, the column divider wins over the text box edge, and that over the
    // image shape; plain text gets the I-beam.
    if (table_resize_target(event->position()))
        viewport()->setCursor(Qt::SizeHorCursor);
    else if (text_box_move_edge_at_point(event->position()))
        viewport()->setCursor(Qt::SizeAllCursor);
    else
        viewport()->setCursor(image_pointer_shape(event->position()).value_or(Qt::IBeamCursor));
}

void PagedEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (box_object_release(event)) return;
    if (event->button() == Qt::LeftButton) {
        finish_text_box_move();
        release_image_gesture();
        stop_selection_drag();
    }
    // Runs for a release of any button and does nothing when no column is being resized.
    finish_table_resize();
    dragging_ = false;
}

// A text box under the pointer opens for editing. Otherwise the caret is placed first, because
// both the table and the word selection start from it, and the word is taken only if no table was
// selected.
void PagedEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (moving_selection()) return;
    core_->end_typing_undo_group();
    const QPointF point = event->position();
    if (!page_at(point)) return;
    if (const std::optional<TextBoxHit> box = text_box_at_point(point)) {
        select_text_box(box->box);
        start_text_box_edit();
        return;
    }
    SelectionCommands& selection = core_->selection();
    selection.place(hit(point));
    if (!selection.select_current_table()) selection.select_word();
}

// ---- selection drag ----

int PagedEditor::edge_amount() const {
    const double height = viewport()->height();
    // The band is limited to a third of the height so that the top and bottom bands cannot meet: a
    // viewport 90 pixels high gets bands of 30 and keeps 30 in the middle where nothing scrolls.
    const double band = std::min(46.0, height / 3);
    const double y = drag_point_.y();
    // Faster the farther the pointer is past the band's inner edge, from 12 to 120 pixels a tick.
    if (y < band) return -int(std::nearbyint(std::min(120.0, 12 + 2 * (band - y))));
    // With height 600 and band 46, y = 590 is 36 past the inner edge and gives 12 + 72 = 84; y =
    // 20 gives -64 at the top. At y = 610 the sum is 124, which is capped at 120.
    if (y > height - band) return int(std::nearbyint(std::min(120.0, 12 + 2 * (y - height + band))));
    return 0;
}

void PagedEditor::update_selection_drag(const QPointF& point) {
    // The raw point is stored, even when it lies outside the viewport, because the scroll speed
    // depends on how far out it is. Only the hit test uses the clamped copy.
    drag_point_ = point;
    const QPointF inside(std::clamp(point.x(), 0.0, double(viewport()->width() - 1)),
                         std::clamp(point.y(), 0.0, double(viewport()->height() - 1)));
    int position = hit(inside);
    QScrollBar* bar = verticalScrollBar();
    // Past the top of a fully scrolled view the selection goes to the very start, where the
    // clamped point might hit the middle of the first visible line. The bottom works alike:
    // characterCount() includes the final paragraph separator, so "abc" counts 4 and its last
    // caret position is 3.
    if (point.y() <= 0 && bar->value() == bar->minimum()) position = 0;
    if (point.y() >= viewport()->height() && bar->value() == bar->maximum())
        position = std::max(0, core().document()->characterCount() - 1);
    core_->selection().place(position, QTextCursor::KeepAnchor);
    core_->cursor_updated(false);

    const int amount = edge_amount();
    // A zero amount falls into the second comparison, but the test below discards it.
    const bool can_scroll = amount < 0 ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
    if (amount != 0 && can_scroll) {
        // Restarting a running timer would begin its interval again, and a steady stream of move
        // events could then hold off the tick.
        if (!autoscroll_timer_.isActive()) autoscroll_timer_.start();
    } else {
        autoscroll_timer_.stop();
    }
}

// The drag flag is checked again because a release can clear it without stopping the timer.
void PagedEditor::autoscroll_tick() {
    const int amount = edge_amount();
    if (!dragging_ || amount == 0) {
        autoscroll_timer_.stop();
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->value() + amount);
    // Text has moved under a pointer that may be standing still, so the selection is extended
    // again from the stored point. This call also stops the timer once the scroll bar reaches its
    // end.
    update_selection_drag(drag_point_);
}

void PagedEditor::stop_selection_drag() {
    // Remembered so that the many callers can call this with no drag running and cause no extra
    // update.
    const bool was_dragging = dragging_;
    dragging_ = false;
    autoscroll_timer_.stop();
    // The host skipped its refreshes during the drag; one more update lets it catch up.
    if (was_dragging) core_->cursor_updated(false);
}

void PagedEditor::focusOutEvent(QFocusEvent* event) {
    stop_selection_drag();
    // The drag grabs the pointer and keeps going while an open box's widget lost the focus.
    if (QWidget::mouseGrabber() != viewport()) finish_text_box_move();
    release_image_gesture();
    finish_table_resize();
    QAbstractScrollArea::focusOutEvent(event);
}

// A hidden editor ends every one of these gestures, including a box move that still holds the
// mouse grab, which a mere loss of focus lets continue.
void PagedEditor::hideEvent(QHideEvent* event) {
    stop_selection_drag();
    finish_text_box_move();
    release_image_gesture();
    finish_table_resize();
    QAbstractScrollArea::hideEvent(event);
}

// Tab and Shift+Tab never move the focus out of the editor; they reach the key handling.
bool PagedEditor::focusNextPrevChild(bool) { return false; }

// ---- touch ----

bool PagedEditor::touch_event(QTouchEvent* event) {
    // Touch pads and other devices are refused, and the event is left unaccepted for its usual
    // handling.
    if (event->device() && event->device()->type() != QInputDevice::DeviceType::TouchScreen) return false;
    const QList<QEventPoint>& points = event->points();
    // Only the first finger of a touch is followed; points with another id are ignored until the
    // next TouchBegin.
    if (event->type() == QEvent::TouchBegin && !points.isEmpty()) touch_id_ = points.front().id();
    const QEventPoint* followed = nullptr;
    for (const QEventPoint& point : points)
        if (touch_id_ && point.id() == *touch_id_) followed = &point;

    const qint64 timestamp = qint64(event->timestamp());
    switch (event->type()) {
    case QEvent::TouchBegin:
        if (followed) touch_input(TouchPhase::begin, followed->position(), timestamp);
        break;
    case QEvent::TouchUpdate:
        if (followed) touch_input(TouchPhase::update, followed->position(), timestamp);
        break;
    case QEvent::TouchEnd:
        if (followed) touch_input(TouchPhase::end, followed->position(), timestamp);
        break;
    default:
        touch_input(TouchPhase::cancel, followed ? std::optional<QPointF>(followed->position()) : std::nullopt,
                    timestamp);
        break;
    }
    event->accept();
    return true;
}

void PagedEditor::touch_input(TouchPhase phase, const std::optional<QPointF>& point, qint64 timestamp) {
    Q_UNUSED(timestamp);
    if (phase == TouchPhase::begin) {
        if (!point) return;
        core_->end_typing_undo_group();
        // A new finger halts a scroll that is still gliding.
        scroller_->stop();
        // The owner is decided once, where the finger lands.
        touch_owner_ = page_at(*point) ? TouchOwner::paper : TouchOwner::workspace;
        if (touch_owner_ == TouchOwner::paper) {
            setFocus(Qt::OtherFocusReason);
            core_->selection().place(hit(*point));
            core_->cursor_updated();
        } else {
            // The horizontal coordinate is fixed at 0 here and in the later phases, so the gesture
            // scrolls vertically only.
            scroller_->handleInput(QScroller::InputPress, QPointF(0, point->y()), timestamp);
        }
        return;
    }
    // Without a begin that chose an owner, an update or end has nothing to continue.
    if (!touch_owner_) return;
    if (phase == TouchPhase::update && point) {
        if (touch_owner_ == TouchOwner::paper) {
            core_->selection().place(hit(*point), QTextCursor::KeepAnchor);
            core_->cursor_updated();
        } else {
            scroller_->handleInput(QScroller::InputMove, QPointF(0, point->y()), timestamp);
        }
        return;
    }
    // Only a real lift in the workspace is passed on as a release, which lets the scroller glide
    // on; a cancel stops it dead. Both ways forget owner and finger.
    if (phase == TouchPhase::end || phase == TouchPhase::cancel) {
        if (touch_owner_ == TouchOwner::workspace && phase == TouchPhase::end && point)
            scroller_->handleInput(QScroller::InputRelease, QPointF(0, point->y()), timestamp);
        if (phase == TouchPhase::cancel) scroller_->stop();
        touch_owner_.reset();
        touch_id_.reset();
    }
}

}  // namespace evrelle::editor
