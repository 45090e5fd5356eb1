// Images on screen: where they show, which one a point hits, their selection frame and handle,
// the floating layers, and the pointer gestures that move and resize them.
#include "editor/core/editing_core.h"
#include "editor/image_properties_dialog.h"
#include "editor/paged_editor.h"

#include "common/error.h"
#include "editor/core/text_box_commands.h"
#include "layout/book_layout.h"
#include "layout/paint_reach.h"
#include "layout/text_box.h"
#include "model/mapping/document_format.h"
#include "editor/core/image_commands.h"

#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScroller>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {
const QColor SELECTION_FRAME(QStringLiteral("#247a68"));
// These sizes are viewport pixels and do not grow with zoom, so small images stay as easy to hit
// at 50 percent.
constexpr double HIT_MARGIN = 3;
constexpr double HANDLE_SIZE = 10;
constexpr double HANDLE_MARGIN = 4;
constexpr double OBJECT_PAINT_MARGIN = 24;

// Every mode other than inline counts as floating, including "behind".
bool floating(const QTextImageFormat& format) { return image_layout_mode(format) != QLatin1String(INLINE_LAYOUT); }
}  // namespace

// ---- commands ----


bool PagedEditor::paste_evrelle_image(const QMimeData* mime) {
    try {
        return core_->images().paste_evrelle_image(mime);
    } catch (const Error& error) {
        // An Error ends here as a message and a false result, so callers need not catch it.
        QMessageBox::information(this, QStringLiteral("Paste"), error.message());
        return false;
    }
}

bool PagedEditor::image_properties() {
    if (core().read_only()) return false;
    const std::optional<ImageProperties> start = core_->images().selected_image_properties();
    if (!start) return false;
    ImagePropertiesDialog dialog(*start, this);
    // The dialog runs its own event loop, during which the document can become read-only, so that
    // is tested again before anything is applied.
    if (dialog.exec() != QDialog::Accepted || core().read_only()) return false;
    const bool applied = core_->images().apply_image_properties(dialog.new_size(), dialog.alt_text());
    if (applied) {
        // A new image size can change the number of pages, and with it the scroll ranges.
        update_scrollbars();
        viewport()->update();
    }
    return applied;
}

// ---- geometry and hit testing ----

std::optional<QRectF> PagedEditor::image_view_rect(const ImageFragment& image) {
    const std::optional<layout::PageRect> shown = core_->images().image_page_rect(image);
    if (!shown) return std::nullopt;
    // Page units become viewport pixels by scaling the offset and adding the page origin: an image
    // 100 from the page's left edge at zoom 1.5 starts 150 pixels to the right of it.
    return QRectF(page_origin(shown->page) + shown->rect.topLeft() * zoom_, shown->rect.size() * zoom_);
}

std::optional<QRectF> PagedEditor::floating_image_view_rect(const ImageFragment& image) {
    const std::optional<layout::PageRect> shown = core_->images().floating_image_rect(image);
    if (!shown) return std::nullopt;
    return QRectF(page_origin(shown->page) + shown->rect.topLeft() * zoom_, shown->rect.size() * zoom_);
}

// The first match in the order of all_image_fragments wins, without regard to stacking.
// press_image and image_pointer_shape therefore ask floating_object_at_point first. A miss returns
// an empty fragment, which callers test with valid().
ImageFragment PagedEditor::image_at_point(const QPointF& point) {
    for (const ImageFragment& image : core_->images().all_image_fragments()) {
        const std::optional<QRectF> rect = image_view_rect(image);
        if (rect && rect->adjusted(-HIT_MARGIN, -HIT_MARGIN, HIT_MARGIN, HIT_MARGIN).contains(point)) return image;
    }
    return {};
}

std::optional<PagedEditor::FloatingHit> PagedEditor::floating_object_at_point(const QPointF& point) {
    // The two lists run in parallel: entry i of candidates describes entry i of hits, so both must
    // be filled together for the index from topmost_candidate to fit.
    std::vector<FloatingHit> hits;
    std::vector<FloatingCandidate> candidates;
    ImageCommands& images = core_->images();
    // Images first, then text boxes, each in document order.
    for (const ImageFragment& image : images.all_image_fragments()) {
        if (!floating(image.format)) continue;
        const std::optional<QRectF> rect = floating_image_view_rect(image);
        if (!rect || !rect->adjusted(-HIT_MARGIN, -HIT_MARGIN, HIT_MARGIN, HIT_MARGIN).contains(point)) continue;
        hits.push_back({FloatingObject::Kind::image, image, {}, *rect});
        candidates.push_back({FloatingObject::Kind::image, image_layout_mode(image.format) == QLatin1String("behind"),
                              image.format.intProperty(model::slot::IMAGE_Z)});
    }
    for (const FloatingObject& object : images.object_fragments()) {
        // object_fragments lists images too; they were handled in the loop above and would
        // otherwise be entered twice.
        if (object.kind != FloatingObject::Kind::text_box) continue;
        const QRectF rect = text_box_rect(object.record);
        // The point is turned back by the box's rotation about its centre; boxes get no margin.
        if (!rect.contains(layout::unrotate(point, rect, object.record))) continue;
        hits.push_back({FloatingObject::Kind::text_box, {}, object.record, rect, object.position});
        candidates.push_back({FloatingObject::Kind::text_box, json_text(object.record, "layout") == QLatin1String("behind"),
                              TextBoxCommands::text_box_z(object.record)});
    }
    const std::optional<size_t> top = topmost_candidate(candidates);
    if (!top) return std::nullopt;
    return hits[*top];
}

// The handle is centred on the bottom right corner, so a corner at (200, 150) gives a square from
// (195, 145) to (205, 155), three quarters of it outside the image. It is returned for read-only
// documents as well; drawing and resizing decide for themselves.
std::optional<QRectF> PagedEditor::image_handle_rect() {
    const ImageFragment image = core_->images().selected_image();
    if (!image.valid()) return std::nullopt;
    const std::optional<QRectF> rect = image_view_rect(image);
    if (!rect) return std::nullopt;
    return QRectF(rect->bottomRight() - QPointF(HANDLE_SIZE / 2, HANDLE_SIZE / 2), QSizeF(HANDLE_SIZE, HANDLE_SIZE));
}

// ---- painting ----

void PagedEditor::draw_floating_objects(QPainter& painter, bool behind, std::optional<int> page) {
    struct Item {
        int z;
        int kind;  // images before text boxes at equal stacking order
        int page;
        QRectF rect;  // page pixels
        const FloatingObject* object;
    };
    // Items hold pointers to the listed objects, so that list must stay alive and unchanged until
    // the last one is drawn.
    std::vector<Item> items;
    ImageCommands& images = core_->images();
    const int pages = core().page_layout().pages();
    for (const FloatingObject& object : images.object_fragments()) {
        if (object.kind == FloatingObject::Kind::image) {
            if (!floating(object.image)) continue;
            // An object belongs either to the pass behind the text or to the one in front, so
            // drawing both layers takes two calls with opposite values of behind.
            if ((image_layout_mode(object.image) == QLatin1String("behind")) != behind) continue;
            const ImageFragment image = images.image_fragment_at_position(object.position);
            const std::optional<layout::PageRect> placed = images.floating_image_rect(image);
            if (!placed || (page && placed->page != *page)) continue;
            items.push_back({object.image.intProperty(model::slot::IMAGE_Z), 0, placed->page, placed->rect, &object});
        } else {
            if ((json_text(object.record, "layout") == QLatin1String("behind")) != behind) continue;
            const layout::PageRect box = ImageCommands::text_box_rect(object.record);
            // A box whose record names a page past the end is shown on the last one: index 9 in a
            // document of 4 pages becomes 3. The inner max keeps the bounds valid when there are
            // no pages.
            const int shown = std::clamp(box.page, 0, std::max(0, pages - 1));
            if (page && shown != *page) continue;
            items.push_back({TextBoxCommands::text_box_z(object.record), 1, shown, box.rect, &object});
        }
    }
    // Lower stacking values are painted first and so end up underneath. Objects equal in both z
    // and kind keep their list order, which is why the sort has to be stable.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return std::pair(a.z, a.kind) < std::pair(b.z, b.kind); });

    const double ratio = viewport()->devicePixelRatioF();
    const bool night = night_mode();
    // Objects outside a repaint of part of the view (a typed paragraph) are left as they are.
    const std::optional<QRectF> reached = layout::reached_by_paint(painter);
    const auto outside = [&](const QRectF& rect) {
        if (!reached) return false;
        // Room for a turned box, its border and its shadow.
        const double reach = std::hypot(rect.width(), rect.height()) / 2 + OBJECT_PAINT_MARGIN;
        // Half the diagonal reaches every corner at any rotation about the centre. A box of 300 by
        // 400 gets 250 plus the margin of 24, so a square reaching 274 from its centre is tested
        // against the painted area.
        const QPointF centre = rect.center();
        return !reached->intersects(QRectF(centre - QPointF(reach, reach), centre + QPointF(reach, reach)));
    };
    for (const Item& item : items) {
        const QPointF origin = page_origin(item.page);
        if (outside(QRectF(origin + item.rect.topLeft() * zoom_, item.rect.size() * zoom_))) continue;
        if (item.kind == 0) {
            // The picture is requested in device pixels but drawn into a rectangle in logical
            // ones: 200 by 100 at a ratio of 2 asks for 400 by 200, which keeps it sharp on dense
            // screens.
            const QRectF rect(origin + item.rect.topLeft() * zoom_, item.rect.size() * zoom_);
            // The picture comes from the cache at the size it shows, never rescaled per paint.
            const QImage picture = images.image_picture(item.object->image, (rect.size() * ratio).toSize());
            if (!picture.isNull()) painter.drawImage(rect, picture);
        } else {
            layout::draw_box(painter, text_box_rect(item.object->record), item.object->record,
                             core().document()->defaultFont(), zoom_, std::nullopt, night, true,
                             &core().page_layout().text_boxes());
        }
    }
}

void PagedEditor::draw_image_selection(QPainter& painter) {
    const ImageFragment image = core_->images().selected_image();
    if (!image.valid()) return;
    const std::optional<QRectF> rect = image_view_rect(image);
    if (!rect) return;
    painter.save();
    painter.setPen(QPen(SELECTION_FRAME, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*rect);
    // A read-only document still shows the frame, but no handle to drag.
    if (!core().read_only())
        if (const std::optional<QRectF> handle = image_handle_rect()) painter.fillRect(*handle, SELECTION_FRAME);
    painter.restore();
}

// ---- pointer ----

bool PagedEditor::press_image(const QPointF& point) {
    ImageCommands& images = core_->images();
    // The handle comes before all other hits because it overhangs the image and may lie over
    // another object. With its margin it accepts a square of 18 pixels.
    if (const std::optional<QRectF> handle = image_handle_rect();
        handle && handle->adjusted(-HANDLE_MARGIN, -HANDLE_MARGIN, HANDLE_MARGIN, HANDLE_MARGIN).contains(point)) {
        // If the resize cannot begin, the press goes on to the ordinary hit tests below.
        if (images.begin_image_resize()) {
            scroller_->stop();
            resize_start_ = point;
            dragging_ = false;
            viewport()->setCursor(Qt::SizeFDiagCursor);
            return true;
        }
    }
    auto take = [&](const ImageFragment& image) {
        setFocus(Qt::MouseFocusReason);
        dragging_ = false;
        images.select_image(image);
        viewport()->update();
        // The image has to be selected first, since move_image_gesture finds the moving image
        // through the selected position. Inline images are selected without starting a move.
        if (floating(image.format) && images.begin_image_move()) {
            scroller_->stop();
            const std::optional<QRectF> rect = floating_image_view_rect(image);
            // Remembers where inside the image the pointer took hold; without it the image's
            // corner would jump to the pointer on the first move.
            image_grab_ = rect ? point - rect->topLeft() : QPointF();
            viewport()->setCursor(Qt::ClosedHandCursor);
        }
        return true;
    };
    // Floating objects are tested before inline images, and a text box hit is handed over whole to
    // press_floating_text_box.
    if (const std::optional<FloatingHit> hit = floating_object_at_point(point)) {
        if (hit->kind == FloatingObject::Kind::text_box)
            return press_floating_text_box({{hit->position, hit->record}, hit->rect}, point);
        finish_text_box_edit();
        core_->text_boxes().clear_selection();
        return take(hit->image);
    }
    // The press missed every floating object, so a selected text box is closed and released before
    // inline images are tried.
    if (core_->text_boxes().selected_position()) {
        finish_text_box_edit();
        core_->text_boxes().clear_selection();
        viewport()->update();
        emit positionChanged();
    }
    if (const ImageFragment image = image_at_point(point); image.valid()) return take(image);
    // Nothing was hit: a selected image loses its selection, and the false result tells the caller
    // that the press was not used here.
    if (images.selected_position()) {
        images.clear_selection();
        viewport()->update();
        emit positionChanged();
    }
    return false;
}

bool PagedEditor::move_image_gesture(const QPointF& point, Qt::MouseButtons buttons) {
    ImageCommands& images = core_->images();
    // False means that no image gesture is running and the movement is free for other uses.
    if (!images.resizing() && !images.moving()) return false;
    if (!(buttons & Qt::LeftButton)) {
        // The release never reached the editor: the drag ends here, its undo step closed.
        release_image_gesture();
        return true;
    }
    const double zoom = std::max(zoom_, 0.01);
    if (images.resizing()) {
        // Passes the whole distance since the press rather than the last step, so rounding cannot
        // add up. Only the horizontal part counts, in page units: 30 pixels at zoom 1.5 are 20.
        images.update_image_resize((point.x() - resize_start_.x()) / zoom);
    } else {
        const ImageFragment image = images.image_fragment_at_position(images.selected_position());
        const std::optional<layout::PageRect> current = images.floating_image_rect(image);
        const QPointF corner = point - image_grab_;
        // Over a gap the image keeps the page it is on, so its position stays relative to that
        // page until the pointer enters another one.
        const int page = page_at(point).value_or(current ? current->page : 0);
        images.update_image_move(page, (corner - page_origin(page)) / zoom);
    }
    // Moving or resizing can reflow the text and change the page count, so the scroll ranges are
    // renewed on each step.
    update_scrollbars();
    viewport()->update();
    return true;
}

// Ends whichever gesture is running and returns false if there is none. move_image_gesture also
// comes here when it finds the left button already up.
bool PagedEditor::release_image_gesture() {
    ImageCommands& images = core_->images();
    if (images.resizing()) {
        images.finish_image_resize();
        viewport()->setCursor(Qt::ArrowCursor);
    } else if (images.moving()) {
        images.finish_image_move();
        viewport()->setCursor(Qt::OpenHandCursor);
    } else {
        return false;
    }
    viewport()->update();
    return true;
}

// Tests in the same order as press_image, handle, floating object, inline image, so the pointer
// announces what a press would do. Keep the two in step. nullopt leaves the shape to the caller.
std::optional<Qt::CursorShape> PagedEditor::image_pointer_shape(const QPointF& point) {
    if (const std::optional<QRectF> handle = image_handle_rect();
        handle && handle->adjusted(-HANDLE_MARGIN, -HANDLE_MARGIN, HANDLE_MARGIN, HANDLE_MARGIN).contains(point))
        return Qt::SizeFDiagCursor;
    if (const std::optional<FloatingHit> hit = floating_object_at_point(point)) {
        if (hit->kind == FloatingObject::Kind::image) return Qt::OpenHandCursor;
        return Qt::IBeamCursor;
    }
    if (image_at_point(point).valid()) return Qt::ArrowCursor;
    return std::nullopt;
}

}  // namespace evrelle::editor
