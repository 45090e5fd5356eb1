// Finding, selecting, placing and changing the images of the manuscript.
#include "editor/core/image_commands.h"

#include "editor/core/editing_core.h"
#include "editor/core/text_box_commands.h"
#include "layout/book_layout.h"
#include "layout/page_map.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/record/project.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace evrelle::editor {

namespace slot = model::slot;

namespace {

// Finds image characters in the document, works out where they show on the pages, and rewrites
// their formats to align, float, stack, move or resize them. An image is held by position:
// commands look it up again in the document, copy its format, change the copy and write it back
// with put_format, then have the pages brought up to date. The list of floating objects is cached
// by document revision. A drag runs as begin, updates, then finish; begin opens an edit block on
// the core's cursor and finish must close it.
const QStringList FLOATING_MODES = {QStringLiteral("front"), QStringLiteral("behind"), QStringLiteral("square"),
                                    QStringLiteral("topbottom")};

// A size property of a floating image; none when missing or not above 0.
std::optional<double> float_size(const QTextFormat& format, int property) {
    const double value = format.property(property).toDouble();
    return value > 0 ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> format_size(double value) { return value > 0 ? std::optional<double>(value) : std::nullopt; }

// The displayed size of an image: its float size, else its format size, else `fallback`.
QSizeF shown_size(const QTextImageFormat& format, double fallback) {
    // Width and height fall back separately. The float size has to come first: a floating image
    // carries a format size of 0.1 by 0.1, so one with a float size of 300 by 200 shows as 300 by
    // 200, while an inline image without float properties uses its format size.
    return {float_size(format, slot::IMAGE_FLOAT_WIDTH).value_or(format_size(format.width()).value_or(fallback)),
            float_size(format, slot::IMAGE_FLOAT_HEIGHT).value_or(format_size(format.height()).value_or(fallback))};
}

// The real size goes into the float properties, and the format size shrinks to 0.1 so that the
// character takes almost no room in its line. Code that measures a floating image must therefore
// read the float properties first.
void set_floating_size(QTextImageFormat& format, const QSizeF& size) {
    format.setProperty(slot::IMAGE_FLOAT_WIDTH, size.width());
    format.setProperty(slot::IMAGE_FLOAT_HEIGHT, size.height());
    format.setWidth(0.1);
    format.setHeight(0.1);
}

}  // namespace

bool is_image_layout(const QString& mode) { return mode == QLatin1String(INLINE_LAYOUT) || FLOATING_MODES.contains(mode); }

// A mode missing from FLOATING_MODES, be it empty or unknown, reads as inline, so callers can
// compare with INLINE_LAYOUT and treat the rest as floating.
QString image_layout_mode(const QTextFormat& format) {
    const QString mode = format.stringProperty(slot::IMAGE_LAYOUT);
    return FLOATING_MODES.contains(mode) ? mode : QString::fromLatin1(INLINE_LAYOUT);
}

std::optional<size_t> topmost_candidate(const std::vector<FloatingCandidate>& candidates) {
    std::optional<size_t> best;
    // Ranks are tuples compared from left to right: a front image at z 0 gives (2, 0, 0) and beats
    // a text box behind the text at z 9, which gives (0, 9, 1). At equal side and z, the text
    // box's 1 beats the image's 0.
    auto rank = [](const FloatingCandidate& c) {
        return std::tuple(c.behind ? 0 : 2, c.z, c.kind == FloatingObject::Kind::image ? 0 : 1);
    };
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!best || rank(candidates[i]) > rank(candidates[*best])) best = i;
    return best;
}

ImageCommands::ImageCommands(EditingCore& core) : core_(core) {
    characters_ = std::make_unique<layout::ObjectCharacters>(*core_.document());
    // The lambda uses this object, yet the connection lasts as long as core_ and the document do,
    // so no change may be reported after this object is gone. Each reported change updates the
    // tracked object characters and drops the revision, which makes object_fragments look again on
    // its next call.
    QObject::connect(core_.document(), &QTextDocument::contentsChange, &core_,
                     [this](int position, int removed, int added) {
                         characters_->changed(*core_.document(), position, removed, added);
                         objects_revision_.reset();
                     });
}

ImageCommands::~ImageCommands() = default;

void ImageCommands::reset() {
    selected_position_.reset();
    move_.reset();
    resize_.reset();
    characters_->rescan(*core_.document());
    objects_revision_.reset();
}

// ---- finding images ----

ImageFragment ImageCommands::image_fragment_at_position(std::optional<int> position) const {
    if (!position || *position < 0) return {};
    const QTextBlock block = core_.document()->findBlock(*position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // A fragment covers a half-open range: one at 10 with length 3 answers for 10, 11 and 12.
        // The result keeps the position asked for, not the fragment's start.
        if (!fragment.isValid() || *position < fragment.position() ||
            *position >= fragment.position() + fragment.length())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isImageFormat() || format.boolProperty(slot::DROP_CAP_RENDER)) return {};
        return {fragment, format.toImageFormat(), *position};
    }
    return {};
}

// Answers in three stages. At an unchanged revision the list is returned as it is. If the revision
// moved but the object characters kept their generation, only the positions are copied over.
// Otherwise the list is rebuilt from the formats in the document. The reference stays bound to
// objects_, so a later call can change what the caller sees.
const std::vector<FloatingObject>& ImageCommands::object_fragments() {
    const int revision = core_.document()->revision();
    if (objects_revision_ == revision) return objects_;
    const std::vector<int>& positions = characters_->positions();
    objects_revision_ = revision;
    // object_slots_ is filled in ascending order, so checking its last entry against the positions
    // proves that each index below is in range.
    if (objects_generation_ == characters_->generation() &&
        (object_slots_.empty() || object_slots_.back() < positions.size())) {
        // With positions 5, 9, 12 and a drop cap at 9, the slots are 0 and 2. After three
        // characters are typed before them the positions read 8, 12, 15, and the two objects move
        // to 8 and 15.
        for (size_t i = 0; i < objects_.size(); ++i) objects_[i].position = positions[object_slots_[i]];
        return objects_;
    }
    objects_.clear();
    object_slots_.clear();
    const QTextDocument& document = *core_.document();
    for (size_t slot_index = 0; slot_index < positions.size(); ++slot_index) {
        const int position = positions[slot_index];
        const QTextCharFormat format = model::char_format_at(document, position);
        if (format.isImageFormat()) {
            // Skipped characters still use up an index in positions, which is why the slot is
            // stored per kept object; objects_ and object_slots_ must stay the same length.
            if (format.boolProperty(slot::DROP_CAP_RENDER) || format.boolProperty(slot::IMAGE_MASTER_SPACER)) continue;
            objects_.push_back({FloatingObject::Kind::image, position, format.toImageFormat(), {}});
        } else if (std::optional<Json> record = model::text_box_data(format)) {
            objects_.push_back({FloatingObject::Kind::text_box, position, {}, std::move(*record)});
        } else {
            continue;
        }
        object_slots_.push_back(slot_index);
    }
    objects_generation_ = characters_->generation();
    return objects_;
}

std::vector<ImageFragment> ImageCommands::all_image_fragments() {
    std::vector<ImageFragment> images;
    for (const FloatingObject& object : object_fragments())
        if (object.kind == FloatingObject::Kind::image)
            if (ImageFragment image = image_at(object.position); image.valid()) images.push_back(std::move(image));
    return images;
}

// ---- selection ----

ImageFragment ImageCommands::selected_image() {
    if (!selected_position_) return {};
    ImageFragment image = image_at(*selected_position_);
    // The stored position is not tracked through edits; it is checked against the document at each
    // read, and a stale one is dropped here. The commands go through this method instead of
    // reading selected_position_ directly.
    if (!image.valid()) selected_position_.reset();
    return image;
}

void ImageCommands::select_image(const ImageFragment& image) {
    if (!image.valid()) {
        selected_position_.reset();
        return;
    }
    selected_position_ = image.position();
    core_.text_boxes().clear_selection();
    QTextCursor cursor(core_.document());
    cursor.setPosition(image.position());
    core_.set_cursor(cursor);
    core_.cursor_updated(image_layout_mode(image.format) == QLatin1String(INLINE_LAYOUT));
}

std::optional<ImageState> ImageCommands::selected_image_state() {
    const ImageFragment image = selected_image();
    if (!image.valid()) return std::nullopt;
    const QTextBlock block = core_.document()->findBlock(image.position());
    return ImageState{image.position(), image_layout_mode(image.format),
                      block.isValid() ? block.blockFormat().alignment() : Qt::Alignment(Qt::AlignLeft)};
}

// ---- geometry ----

std::optional<layout::PageRect> ImageCommands::floating_image_rect(const ImageFragment& image) {
    if (!image.valid() || image_layout_mode(image.format) == QLatin1String(INLINE_LAYOUT)) return std::nullopt;
    return core_.page_layout().floating_image_geometry(image.fragment, image.format);
}

std::optional<QRectF> ImageCommands::image_body_rect(const ImageFragment& image) {
    if (!image.valid()) return std::nullopt;
    layout::BookLayout& pages = core_.page_layout();
    const QTextBlock block = core_.document()->findBlock(image.position());
    const QTextLayout* text = block.isValid() ? pages.text_layout(block) : nullptr;
    if (!text) return std::nullopt;
    const int offset = image.position() - block.position();
    const QTextLine line = text->lineForTextPosition(offset);
    if (!line.isValid()) return std::nullopt;
    const QRectF block_rect = pages.geometry().blockBoundingRect(block);
    double width = image.format.width() > 0 ? image.format.width() : 1;
    double height = image.format.height() > 0 ? image.format.height() : line.height() > 0 ? line.height() : 1;
    // A picture stored larger than the text area is shown smaller; its handles go where it shows.
    if (const auto* pictures = qobject_cast<const model::ImageDocument*>(core_.document());
        pictures && image.format.width() > 0 && image.format.height() > 0) {
        const QSizeF shown = pictures->shown_size(image.format, image.position());
        width = shown.width();
        height = shown.height();
    }
    // The corner adds the block's place and the line's: a block at left 0 and top 200, with the
    // line at y 30 and the character at x 48, gives (48, 230).
    return QRectF(block_rect.left() + line.cursorToX(offset), block_rect.top() + line.y(), width, height);
}

std::optional<layout::PageRect> ImageCommands::image_page_rect(const ImageFragment& image) {
    if (auto floating = floating_image_rect(image)) return floating;
    const std::optional<QRectF> body = image_body_rect(image);
    if (!body) return std::nullopt;
    const layout::PagePoint at = core_.page_layout().body_to_page(body->topLeft());
    if (at.page < 0 || at.page >= core_.page_layout().pages()) return std::nullopt;
    return layout::PageRect{at.page, QRectF(at.point, body->size())};
}

layout::PageRect ImageCommands::text_box_rect(const Json& record) {
    const auto number = [&](const char* key, double fallback) { return TextBoxCommands::text_box_number(record, key, fallback); };
    return {int(number("page", 0)), QRectF(number("x", 0), number("y", 0), number("width", 288), number("height", 144))};
}

QImage ImageCommands::image_picture(const QTextImageFormat& format, const QSize& device_size) {
    auto* document = qobject_cast<model::ImageDocument*>(core_.document());
    if (!document) return {};
    return device_size.isEmpty() ? document->picture(format.name()) : document->scaled_picture(format.name(), device_size);
}

// ---- commands ----

void ImageCommands::put_format(int position, const QTextImageFormat& format) {
    // Selects exactly the one character, so equal neighbours in the same fragment keep their
    // format. setCharFormat replaces the format instead of merging into it, which is what makes
    // cleared properties disappear; callers must pass a full format, here a changed copy of one
    // read from the image.
    QTextCursor cursor(core_.document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
    objects_revision_.reset();
}

bool ImageCommands::align_selected_image(Qt::Alignment alignment) {
    if (core_.read_only()) return false;
    const ImageFragment image = selected_image();
    if (!image.valid()) return false;
    core_.end_typing_undo_group();
    QTextCursor cursor(core_.document());
    cursor.setPosition(image.position());
    QTextBlockFormat format = cursor.blockFormat();
    format.setAlignment(alignment);
    cursor.beginEditBlock();
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
    core_.set_cursor(cursor);
    core_.cursor_updated();
    return true;
}

bool ImageCommands::delete_selected_image() {
    if (core_.read_only()) return false;
    const ImageFragment image = selected_image();
    if (!image.valid()) return false;
    core_.end_typing_undo_group();
    QTextCursor cursor(core_.document());
    cursor.setPosition(image.position());
    cursor.setPosition(image.position() + 1, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // The position now belongs to whatever followed the image, which may be another image, so it
    // must not stay selected.
    selected_position_.reset();
    core_.set_cursor(cursor);
    core_.cursor_updated();
    return true;
}

bool ImageCommands::set_selected_image_layout(const QString& mode) {
    if (core_.read_only() || !is_image_layout(mode)) return false;
    const ImageFragment image = selected_image();
    if (!image.valid()) return false;
    const QString current = image_layout_mode(image.format);
    if (current == mode) return true;
    core_.end_typing_undo_group();

    QTextImageFormat format = image.format;
    const bool was_inline = current == QLatin1String(INLINE_LAYOUT);
    if (mode == QLatin1String(INLINE_LAYOUT)) {
        // The size is read before the properties are cleared. For an image floating at 300 by 200
        // the format itself says 0.1 by 0.1, and that is what would be left if the clearing came
        // first.
        const QSizeF size = shown_size(format, 96);
        for (int property : {slot::IMAGE_LAYOUT, slot::IMAGE_FLOAT_X, slot::IMAGE_FLOAT_Y, slot::IMAGE_FLOAT_PAGE,
                             slot::IMAGE_FLOAT_WIDTH, slot::IMAGE_FLOAT_HEIGHT, slot::IMAGE_Z, slot::IMAGE_ANCHOR_DATA})
            format.clearProperty(property);
        format.setWidth(size.width());
        format.setHeight(size.height());
    } else if (!was_inline && model::image_anchor_data(format)) {
        // A Word image keeps following its anchor; only the wrap changes.
        format.setProperty(slot::IMAGE_LAYOUT, mode);
    } else {
        // The picture stays where, and as large as, it showed.
        int page = core_.page_layout().body_to_page(core_.cursor_body_rect().topLeft()).page;
        // Stands when the image has no rectangle: 24 pixels in from the top left of the caret's
        // page. The rectangle is read from the unchanged document, so this has to run before
        // put_format.
        QPointF corner(24, 24);
        if (const std::optional<layout::PageRect> shown = image_page_rect(image)) {
            page = shown->page;
            corner = shown->rect.topLeft();
        }
        page = std::clamp(page, 0, core_.page_layout().pages() - 1);
        const QSizeF size = was_inline ? QSizeF(format_size(format.width()).value_or(96), format_size(format.height()).value_or(96))
                                       : shown_size(format, 96);
        format.setProperty(slot::IMAGE_LAYOUT, mode);
        format.setProperty(slot::IMAGE_FLOAT_X, corner.x());
        format.setProperty(slot::IMAGE_FLOAT_Y, corner.y());
        format.setProperty(slot::IMAGE_FLOAT_PAGE, page);
        format.setProperty(slot::IMAGE_Z, format.intProperty(slot::IMAGE_Z));
        format.clearProperty(slot::IMAGE_ANCHOR_DATA);
        set_floating_size(format, size);
    }

    // Edit blocks belong to the document, not to the cursor, so the cursor put_format creates
    // works inside the one opened here.
    QTextCursor block(core_.document());
    block.beginEditBlock();
    put_format(image.position(), format);
    block.endEditBlock();
    core_.document()->markContentsDirty(image.position(), 1);
    core_.page_layout().refresh();
    apply_image_wrap();
    core_.page_layout().refresh();
    core_.cursor_updated(false);
    return true;
}

bool ImageCommands::change_selected_image_z(int delta) {
    if (core_.read_only()) return false;
    const ImageFragment image = selected_image();
    if (!image.valid() || image_layout_mode(image.format) == QLatin1String(INLINE_LAYOUT)) return false;
    core_.end_typing_undo_group();
    QTextImageFormat format = image.format;
    format.setProperty(slot::IMAGE_Z, format.intProperty(slot::IMAGE_Z) + delta);
    QTextCursor block(core_.document());
    block.beginEditBlock();
    put_format(image.position(), format);
    block.endEditBlock();
    core_.cursor_updated(false);
    return true;
}

// ---- gestures ----

bool ImageCommands::begin_image_move() {
    if (core_.read_only() || move_ || resize_) return false;
    const ImageFragment image = selected_image();
    if (!floating_image_rect(image)) return false;
    core_.end_typing_undo_group();
    move_ = Move{image.position()};
    // The whole drag is one undo step.
    core_.cursor().beginEditBlock();
    return true;
}

void ImageCommands::update_image_move(int page, const QPointF& top_left) {
    if (!move_) return;
    const ImageFragment image = image_at(move_->position);
    if (!image.valid()) return;
    layout::BookLayout& pages = core_.page_layout();
    QTextImageFormat format = image.format;
    const QSizeF size(float_size(format, slot::IMAGE_FLOAT_WIDTH).value_or(96),
                      float_size(format, slot::IMAGE_FLOAT_HEIGHT).value_or(96));
    // The allowed range keeps the entire image on the page: at page width 600 and image width 200,
    // x runs from 0 to 400, so -15 becomes 0 and 450 becomes 400. An image wider than the page is
    // pinned at 0; the inner max also keeps clamp's upper bound from falling below its lower one.
    format.setProperty(slot::IMAGE_FLOAT_X, std::clamp(top_left.x(), 0.0, std::max(0.0, pages.width() - size.width())));
    format.setProperty(slot::IMAGE_FLOAT_Y, std::clamp(top_left.y(), 0.0, std::max(0.0, pages.height() - size.height())));
    format.setProperty(slot::IMAGE_FLOAT_PAGE, std::clamp(page, 0, pages.pages() - 1));
    // A moved Word image stays where it was dropped instead of following its anchor.
    format.clearProperty(slot::IMAGE_ANCHOR_DATA);
    put_format(move_->position, format);
    invalidate_image_geometry(move_->position);
    apply_image_wrap();
    pages.refresh();
}

void ImageCommands::finish_image_move() {
    if (!move_) return;
    core_.cursor().endEditBlock();
    move_.reset();
    core_.cursor_updated(false);
}

bool ImageCommands::begin_image_resize() {
    if (core_.read_only() || move_ || resize_) return false;
    const ImageFragment image = selected_image();
    if (!image.valid()) return false;
    core_.end_typing_undo_group();
    const QSizeF size = shown_size(image.format, 1);
    // The starting size, mode and format are kept, and each update computes from them, so rounding
    // and clamping do not add up over a long drag.
    resize_ = Resize{image.position(), std::max(1.0, size.width()), std::max(1.0, size.height()),
                     image_layout_mode(image.format), image.format};
    core_.cursor().beginEditBlock();
    return true;
}

void ImageCommands::update_image_resize(double dx) {
    if (!resize_) return;
    const ImageFragment image = image_at(resize_->position);
    if (!image.valid()) return;
    constexpr double FLOOR = 24;
    // Starting at 400 by 200 the ratio is 0.5, and a drag of -100 gives 300 by 150. A drag of -390
    // asks for width 10, which is raised to 24; the height of 12 is raised to 24 as well, so the
    // ratio gives way at the floor.
    const double ratio = resize_->height / std::max(1.0, resize_->width);
    const double column = std::max(FLOOR, core_.document()->pageSize().width());
    double width = std::min(std::max(FLOOR, resize_->width + dx), column);
    double height = std::max(FLOOR, width * ratio);
    if (height > model::MAX_IMAGE_PIXELS) {
        // A tall picture stops at the largest size a record holds, its ratio kept.
        height = model::MAX_IMAGE_PIXELS;
        width = std::max(FLOOR, std::min(width, height / ratio));
    }
    QTextImageFormat format = resize_->format;
    if (resize_->mode == QLatin1String(INLINE_LAYOUT)) {
        format.setWidth(width);
        format.setHeight(height);
    } else {
        set_floating_size(format, {width, height});
    }
    put_format(resize_->position, format);
    const QTextBlock block = core_.document()->findBlock(resize_->position);
    // The new height changes the image's line and moves the lines below it, so the whole paragraph
    // is laid out again, not just the character.
    core_.document()->markContentsDirty(block.position(), block.length());
    invalidate_image_geometry(resize_->position);
    // The returned size is dropped. Qt's built-in layout finishes its pending work before it
    // answers, so the page layout refreshes from settled lines.
    core_.document()->documentLayout()->documentSize();
    core_.page_layout().refresh();
    apply_image_wrap();
    core_.page_layout().refresh();
}

void ImageCommands::finish_image_resize() {
    if (!resize_) return;
    core_.cursor().endEditBlock();
    resize_.reset();
    core_.repaginate();
    core_.cursor_updated(false);
}

void ImageCommands::finish_gestures() {
    finish_image_move();
    finish_image_resize();
}

// ---- keeping the pages current ----

void ImageCommands::invalidate_image_geometry(int position) {
    objects_revision_.reset();
    // Inside an open edit block the document holds its change signals back; the page layout is
    // told directly so that its next refresh recomputes.
    core_.page_layout().clear_key();
    core_.page_layout().changed(position, 0, 0);
    core_.document()->markContentsDirty(position, 1);
}

void ImageCommands::apply_image_wrap() { core_.page_layout().refresh(); }

}  // namespace evrelle::editor
