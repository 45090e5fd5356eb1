// Text boxes as objects on the page: drawing a new one, the object commands, the handles of the
// selected box with their resize and rotate drags, arrow nudges, Escape and the selection controls.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/list_commands.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_edit.h"
#include "layout/book_layout.h"
#include "layout/text_box.h"
#include "model/record/validation_checks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {

// Handles text boxes as objects on the page: commands that change the selected box, and the
// pointer and key gestures that lead to them. Press, move and release share two states, box_draw_
// for drawing a new box and box_transform_drag_ for resizing or rotating, and drawing is tested
// first. Each handler returns true when it consumed the event and false to leave it to its caller.
// A transform drag opens an edit block at the press that finish_box_transform_drag must close.
const QColor BOX_CONTROL_COLOR(QStringLiteral("#247a68"));
// Within this band inside its frame a press drags a box.
constexpr double BOX_EDGE_BAND = 7;

constexpr auto box_value = &TextBoxCommands::text_box_number;
constexpr auto box_locked = &TextBoxCommands::text_box_locked;

}  // namespace

// ---- commands ----

bool PagedEditor::begin_draw_text_box(bool repeat) {
    // Arms the drawing mode only; the box is created by the release that ends the drag.
    if (core().read_only()) return false;
    finish_text_box_edit();
    core_->text_boxes().clear_selection();
    // The start stays empty until a press lands on a page. Until then no outline is painted and a
    // release is ignored.
    box_draw_ = BoxDraw{repeat, std::nullopt, {}, 0};
    setFocus(Qt::OtherFocusReason);
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->update();
    emit positionChanged();
    return true;
}

bool PagedEditor::create_text_box(const Json& box, bool edit) {
    if (core().read_only()) return false;
    // Finishing the open edit first puts its text into its own record before another box is
    // created.
    finish_text_box_edit();
    if (!core_->text_boxes().create_text_box(box)) return false;
    viewport()->update();
    // The caller decides whether typing starts at once; the drawing gesture asks for it only when
    // it is not repeating.
    if (edit) start_text_box_edit();
    return true;
}

bool PagedEditor::update_text_box(const Json& changes) {
    // The record takes the text of an open edit when that edit finishes, so this has to happen
    // before the changes are applied to it.
    finish_text_box_edit();
    if (!core_->text_boxes().update_text_box(changes)) return false;
    viewport()->update();
    emit positionChanged();
    return true;
}

bool PagedEditor::duplicate_text_box() {
    finish_text_box_edit();
    if (!core_->text_boxes().duplicate_text_box()) return false;
    viewport()->update();
    return true;
}

bool PagedEditor::copy_text_box() {
    finish_text_box_edit();
    std::unique_ptr<QMimeData> data = core_->text_boxes().text_box_mime();
    if (!data) return false;
    // The clipboard takes ownership of the data, so the unique pointer gives it up here.
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
}

bool PagedEditor::paste_text_box(const QMimeData* mime) {
    // Without data from the caller the clipboard is used, which may be empty too.
    const QMimeData* data = mime ? mime : QGuiApplication::clipboard()->mimeData();
    // During an inline edit this declines, so a paste is not taken as a whole box while the user
    // types.
    if (!data || text_box_editor_) return false;
    if (core_->text_boxes().paste_text_box(*data) != BoxPaste::pasted) return false;
    viewport()->update();
    return true;
}

bool PagedEditor::arrange_text_box(bool front) {
    finish_text_box_edit();
    if (!core_->text_boxes().arrange_text_box(front)) return false;
    viewport()->update();
    emit positionChanged();
    return true;
}

void PagedEditor::toggle_list(const QString& style) {
    // Without an inline edit the list command goes to the main document; the rest of this method
    // serves the box's text alone.
    if (!text_box_editor_) return core_->lists().toggle_list(style);
    core_->end_typing_undo_group();
    if (core().read_only()) return;
    // The list goes into the box's own document and undo history; the cursor goes back to the box,
    // which takes the keyboard and tells the listeners.
    QTextCursor cursor = text_box_editor_->textCursor();
    ListCommands::toggle_box_list(cursor, style);
    text_box_editor_->set_box_cursor(cursor);
}

// ---- handles ----

layout::BoxHandles PagedEditor::box_handles() {
    const TextBoxFragment box = core_->text_boxes().selected_text_box();
    // A read-only editor offers no handles either: nothing could be changed by them.
    if (!box.valid() || text_box_editor_ || box_locked(box.record) || core().read_only()) return {};
    // Hit testing and painting both use this result, so a handle that is not painted cannot be
    // grabbed either.
    return layout::box_handles(text_box_rect(box.record), box_value(box.record, "rotation", 0));
}

std::optional<QString> PagedEditor::box_handle_at(const QPointF& point) {
    return layout::box_handle_at(box_handles(), point);
}

// ---- pointer and keys ----

bool PagedEditor::box_object_press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const QPointF point = event->position();
    // While drawing is armed every left press is consumed, so it neither grabs a handle nor
    // selects a box. A press outside the pages leaves the start empty and the mode armed.
    if (box_draw_) {
        if (const std::optional<int> page = page_at(point)) {
            box_draw_->start = point;
            box_draw_->end = point;
            box_draw_->page = *page;
        }
        return true;
    }
    if (const std::optional<QString> handle = box_handle_at(point)) {
        const TextBoxFragment box = core_->text_boxes().selected_text_box();
        core_->end_typing_undo_group();
        // Keeps the record and the pointer position as they were at the press. Each later move is
        // computed from these and not from the previous move, so rounding and size limits do not
        // add up.
        box_transform_drag_ = BoxTransformDrag{box.position, box.record, point, *handle};
        // The whole drag is one undo step.
        core_->cursor().beginEditBlock();
        setFocus(Qt::MouseFocusReason);
        return true;
    }
    const std::optional<FloatingHit> hit = floating_object_at_point(point);
    if (!hit || hit->kind != FloatingObject::Kind::text_box) return false;
    // The band is measured in viewport pixels, whatever the zoom. For an unrotated box of 100 by
    // 50 at the origin, the inner part runs from (7, 7) to (93, 43): a press at (50, 3) takes the
    // box, one at (50, 20) returns false and is left to the caller. The point is turned back by
    // the box's rotation first, so the test holds for rotated boxes as well.
    const QRectF inner = hit->rect.adjusted(BOX_EDGE_BAND, BOX_EDGE_BAND, -BOX_EDGE_BAND, -BOX_EDGE_BAND);
    if (inner.contains(layout::unrotate(point, hit->rect, hit->record))) return false;
    stop_selection_drag();
    select_text_box({hit->position, hit->record});
    setFocus(Qt::MouseFocusReason);
    // A locked box is selected but does not move.
    begin_text_box_move(point);
    viewport()->update();
    return true;
}

bool PagedEditor::box_object_move(QMouseEvent* event) {
    const QPointF point = event->position();
    if (box_draw_) {
        // Before the press there is nothing to stretch, but the move is still consumed and the
        // cross cursor kept.
        if (box_draw_->start) {
            box_draw_->end = point;
            viewport()->update();
        }
        viewport()->setCursor(Qt::CrossCursor);
        return true;
    }
    if (box_transform_drag_ && !(event->buttons() & Qt::LeftButton)) {
        // The release never reached the editor: the drag ends here, so its edit block closes.
        finish_box_transform_drag();
        return true;
    }
    if (box_transform_drag_) {
        const BoxTransformDrag& drag = *box_transform_drag_;
        const QRectF rect = text_box_rect(drag.box);
        // Starts from the record at the press, so fields that the gesture does not touch are
        // written back as they were then.
        Json value = drag.box;
        if (drag.handle == QLatin1String("rotate")) {
            value["rotation"] = layout::box_rotation_angle(rect.center(), point, event->modifiers() & Qt::ShiftModifier);
        } else {
            // Both points are turned into the box's own axes before they are subtracted, so a
            // handle follows the box's sides and not those of the screen. Dividing by the zoom
            // gives page units: at zoom 2, 40 pixels to the right on an unrotated box become 20.
            // The lower bound keeps the division away from zero.
            const QPointF delta =
                (layout::unrotate(point, rect, drag.box) - layout::unrotate(drag.start, rect, drag.box)) / std::max(zoom_, 0.01);
            const layout::BoxGeometry old{box_value(drag.box, "x", 0), box_value(drag.box, "y", 0),
                                          box_value(drag.box, "width", 288), box_value(drag.box, "height", 144)};
            const layout::BoxGeometry resized =
                layout::resize_box(old, box_value(drag.box, "rotation", 0), drag.handle, delta, model::MIN_TEXT_BOX_SIZE,
                                   model::MAX_TEXT_BOX_SIZE);
            // Position is written along with size, since pulling a left or top handle also moves
            // the box's origin.
            value["x"] = resized.x;
            value["y"] = resized.y;
            value["width"] = resized.width;
            value["height"] = resized.height;
        }
        // A motion that changes nothing writes nothing, so a drag without motion leaves no step.
        if (text_box_fragment_at_position(drag.position).record != value) set_text_box_data(drag.position, value);
        viewport()->update();
        return true;
    }
    // While a box is being moved the event belongs to that gesture, so handle cursors and tooltips
    // are left alone.
    if (core_->text_boxes().moving()) return false;
    if (const std::optional<QString> handle = box_handle_at(point)) {
        const QString& name = *handle;
        // The cross remains for handles not named below, such as the rotate handle.
        Qt::CursorShape shape = Qt::CrossCursor;
        if (name == QLatin1String("n") || name == QLatin1String("s"))
            shape = Qt::SizeVerCursor;
        else if (name == QLatin1String("e") || name == QLatin1String("w"))
            shape = Qt::SizeHorCursor;
        else if (name == QLatin1String("ne") || name == QLatin1String("sw"))
            shape = Qt::SizeBDiagCursor;
        else if (name == QLatin1String("nw") || name == QLatin1String("se"))
            shape = Qt::SizeFDiagCursor;
        viewport()->setCursor(shape);
        return true;
    }
    if (const std::optional<TextBoxHit> hit = text_box_at_point(point)) {
        const layout::FrameLayout frame = layout::frame_layout(hit->box.record, core().document()->defaultFont());
        // Text overflows when it needs more bands than there are columns, or when one band is
        // taller than the frame inside. Three bands in two columns overflow; so does a band from
        // 200 to 350 when the inner height is 140, as 150 exceeds it.
        bool overflows = int(frame.bands.size()) > frame.columns;
        // Bounded by both counts, because a short text may fill fewer bands than the frame has
        // columns.
        for (int i = 0; i < std::min<int>(frame.columns, int(frame.bands.size())) && !overflows; ++i)
            overflows = frame.bands[size_t(i)].second - frame.bands[size_t(i)].first > frame.inner_height;
        viewport()->setToolTip(overflows ? QStringLiteral("Text continues beyond this text box.") : QString());
        return false;
    }
    viewport()->setToolTip(QString());
    return false;
}

bool PagedEditor::box_object_release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    if (box_draw_) {
        // The press missed the pages, so there is nothing to create and the mode stays armed for
        // another try.
        if (!box_draw_->start) return false;
        // Copied before the reset, since the page, the start and the repeat flag are still needed
        // below.
        const BoxDraw draw = *box_draw_;
        box_draw_.reset();
        viewport()->setCursor(Qt::IBeamCursor);
        const QPointF origin = page_origin(draw.page);
        const QRectF page_rect(origin, QSizeF(core().page_layout().width() * zoom_, core().page_layout().height() * zoom_));
        // Normalizing allows a drag in any direction, and the intersection cuts the box to the
        // page where the press began, even if the pointer ended beyond it.
        const QRectF drawn = QRectF(*draw.start, event->position()).normalized().intersected(page_rect);
        // The minimum is scaled to pixels to match the drawn rectangle. A plain click or a tiny
        // drag falls below it and creates nothing.
        const double minimum = model::MIN_TEXT_BOX_SIZE * zoom_;
        if (drawn.width() >= minimum && drawn.height() >= minimum) {
            const double zoom = std::max(zoom_, 0.01);
            // Converts from viewport pixels to page units. With the page origin at (50, 30) and
            // zoom 2, a drag from (150, 130) to (350, 230) gives x 50, y 50, width 100 and height
            // 50.
            create_text_box(Json{{"page", draw.page},
                                 {"x", (drawn.left() - origin.x()) / zoom},
                                 {"y", (drawn.top() - origin.y()) / zoom},
                                 // Within what validation accepts, also on a page wider than that.
                                 {"width", std::min(drawn.width() / zoom, model::MAX_TEXT_BOX_SIZE)},
                                 {"height", std::min(drawn.height() / zoom, model::MAX_TEXT_BOX_SIZE)}},
                            !draw.repeat);
        }
        // Arms the mode again after the box exists; this also clears the selection and brings back
        // the cross cursor replaced above.
        if (draw.repeat) begin_draw_text_box(true);
        viewport()->update();
        return true;
    }
    if (box_transform_drag_) {
        finish_box_transform_drag();
        return true;
    }
    return false;
}

void PagedEditor::finish_box_transform_drag() {
    // Both the release and a move without the button end up here; the test makes sure that the
    // edit block is closed once per drag.
    if (!box_transform_drag_) return;
    box_transform_drag_.reset();
    // The whole drag is one undo step; a drag without motion wrote nothing and leaves none.
    core_->cursor().endEditBlock();
    core_->cursor_updated(false);
    viewport()->update();
    emit positionChanged();
}

bool PagedEditor::box_object_key(QKeyEvent* event) {
    const int key = event->key();
    // Escape gives up one thing at a time, an armed drawing before a selection. With an inline
    // edit open and no drawing armed, the key is left to the caller.
    if (key == Qt::Key_Escape) {
        if (box_draw_)
            box_draw_.reset();
        else if (!text_box_editor_ && core_->text_boxes().selected_text_box().valid())
            core_->text_boxes().clear_selection();
        else
            return false;
        viewport()->setCursor(Qt::IBeamCursor);
        viewport()->update();
        emit positionChanged();
        return true;
    }
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) return false;
    if (text_box_editor_ || !core_->text_boxes().selected_text_box().valid()) return false;
    // Shift makes the step ten times larger: Shift with Up nudges by (0, -10), Up alone by (0,
    // -1).
    const double step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
    const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
    core_->end_typing_undo_group();
    // In a read-only editor the box stays put, but the key still counts as handled.
    if (!core().read_only()) core_->text_boxes().nudge_text_box(dx, dy);
    viewport()->update();
    emit positionChanged();
    return true;
}

void PagedEditor::draw_box_controls(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(BOX_CONTROL_COLOR, 1.5);
    if (const TextBoxFragment box = core_->text_boxes().selected_text_box(); box.valid() && !text_box_editor_) {
        // A dashed frame marks a locked box. It gets no handles below, because box_handles returns
        // none for it.
        pen.setStyle(box_locked(box.record) ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF rect = text_box_rect(box.record);
        // Rounded to whole pixels before the rotation is applied, so the frame of an unrotated box
        // does not shift by fractions between zoom steps.
        const QRectF whole(std::nearbyint(rect.x()), std::nearbyint(rect.y()), std::nearbyint(rect.width()),
                           std::nearbyint(rect.height()));
        painter.drawPolygon(layout::transform(whole, box_value(box.record, "rotation", 0)).map(QPolygonF(whole)));
        const layout::BoxHandles handles = box_handles();
        if (!handles.empty()) {
            // Relies on the order of the list from layout::box_handles, which must hold at least
            // nine entries when it is not empty. The line is drawn before the white shapes so that
            // they cover its ends.
            painter.drawLine(handles[1].second.center(), handles[8].second.center());
            painter.setBrush(QColor(QStringLiteral("#ffffff")));
            for (const auto& [name, square] : handles) {
                if (name == QLatin1String("rotate"))
                    painter.drawEllipse(square);
                else
                    painter.drawRect(square);
            }
        }
    }
    // Outline of the box being drawn, shown from the press until the release. The fill is the
    // control colour at low opacity, so the page stays visible through it.
    if (box_draw_ && box_draw_->start) {
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(QColor(36, 122, 104, 25));
        painter.drawRect(QRectF(*box_draw_->start, box_draw_->end).normalized());
    }
    painter.restore();
}

}  // namespace evrelle::editor
