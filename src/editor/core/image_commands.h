#pragma once

#include "common/json.h"
#include "layout/page_place.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextFragment>
#include <QTextImageFormat>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace evrelle::layout {
class ObjectCharacters;
}

namespace evrelle::editor {

class EditingCore;

// Clipboard formats of a copied image: its record, and the exact bytes of its package entry.
inline constexpr const char* IMAGE_MIME = "application/x-evrelle-image";
inline constexpr const char* IMAGE_BYTES_MIME = "application/x-evrelle-image-bytes";

// The five wrap modes of an image.
inline constexpr const char* INLINE_LAYOUT = "inline";
bool is_image_layout(const QString& mode);
// The wrap mode of an image format: its layout property when it is a floating mode, else "inline".
QString image_layout_mode(const QTextFormat& format);

// An image character of the document with its format; invalid when none was found. Equal
// neighbouring images share one fragment, so the character's own position is kept beside it.
struct ImageFragment {
    QTextFragment fragment;
    QTextImageFormat format;
    int at = -1;
    bool valid() const { return at >= 0; }
    int position() const { return at; }
};

// An object that floats on a page, from the object fragment cache.
struct FloatingObject {
    enum class Kind { image, text_box };
    Kind kind = Kind::image;
    int position = 0;
    QTextImageFormat image;  // images
    Json record;             // text boxes
};

// Ranks the floating objects under a point: in front of the text beats behind it, then the
// higher stacking order, then a text box over an image; the first of equals wins.
struct FloatingCandidate {
    FloatingObject::Kind kind = FloatingObject::Kind::image;
    bool behind = false;
    int z = 0;
};
std::optional<size_t> topmost_candidate(const std::vector<FloatingCandidate>& candidates);

// What the image row of the command rows shows for the selected image.
struct ImageState {
    int position = 0;
    QString layout;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// The displayed size and alternative text the properties dialog starts from.
struct ImageProperties {
    double width = 96;   // pixels
    double height = 96;
    QString alt_text;
};

// The images of the manuscript: inserting a picture file, finding and selecting image
// characters, where they show on the pages, aligning, deleting, moving and resizing them,
// switching their wrap mode and stacking order, copying and pasting them and editing their
// properties. Every change is one undo step; every command refuses in a read-only core.
// Geometry here is in page coordinates; the view maps it to the screen.
class ImageCommands {
public:
    explicit ImageCommands(EditingCore& core);
    ~ImageCommands();

    // ---- finding images ----
    // The image character at a document position, drop-cap pictures left out.
    ImageFragment image_fragment_at_position(std::optional<int> position) const;
    // Every image character (drop-cap pictures and master spacers left out) and every text box,
    // in document order; computed once per document revision.
    const std::vector<FloatingObject>& object_fragments();
    std::vector<ImageFragment> all_image_fragments();
    // Marks the object lists stale: a rewrite inside an open edit block keeps the revision.
    void invalidate_objects() {
        objects_revision_.reset();
        objects_generation_.reset();
    }

    // ---- selection ----
    std::optional<int> selected_position() const { return selected_position_; }
    // The selected image; forgets the selection when no image is at its position any more.
    ImageFragment selected_image();
    // Selects an image (none: drops the selection). An image also gets the caret, with no text
    // selected; the caret is brought into view only for an inline image.
    void select_image(const ImageFragment& image);
    void clear_selection() { selected_position_.reset(); }
    std::optional<ImageState> selected_image_state();

    // ---- geometry, in page pixels ----
    std::optional<layout::PageRect> floating_image_rect(const ImageFragment& image);
    // An inline image's rectangle in body coordinates, at the top of its line.
    std::optional<QRectF> image_body_rect(const ImageFragment& image);
    // Where the image shows: its floating rectangle, or its body rectangle on its page.
    std::optional<layout::PageRect> image_page_rect(const ImageFragment& image);
    // A text box's rectangle on its page, before its rotation.
    static layout::PageRect text_box_rect(const Json& record);
    // The picture of an image format, decoded once and cached; scaled to a device size on request.
    QImage image_picture(const QTextImageFormat& format, const QSize& device_size = {});

    // ---- commands ----
    // Embeds a picture file as PNG in a paragraph of its own at the caret. Throws Error with the
    // sentence for the author when the file cannot be used; nothing changes then.
    bool insert_image(const QString& path);
    bool align_selected_image(Qt::Alignment alignment);
    bool delete_selected_image();
    bool set_selected_image_layout(const QString& mode);
    bool change_selected_image_z(int delta);

    // ---- gestures (one undo step each, from press to release) ----
    bool begin_image_move();
    // Moves the dragged image's top-left corner to a point of a page (kept inside the page).
    void update_image_move(int page, const QPointF& top_left);
    void finish_image_move();
    bool begin_image_resize();
    // Resizes by a horizontal distance in page pixels from where the drag began.
    void update_image_resize(double dx);
    void finish_image_resize();
    bool moving() const { return move_.has_value(); }
    bool resizing() const { return resize_.has_value(); }
    // Ends any running gesture, closing its undo step (a release that never came).
    void finish_gestures();

    // ---- clipboard and properties ----
    std::unique_ptr<QMimeData> image_mime();
    bool copy_selected_image();
    bool cut_selected_image();
    // Pastes a copied image as an inline picture in a paragraph of its own; false when the data
    // holds none that can be read. Throws Error when the manuscript cannot take the picture.
    bool paste_evrelle_image(const QMimeData* mime);
    std::optional<ImageProperties> selected_image_properties();
    // Writes what the author changed: the size when given, the alternative text when not blank.
    bool apply_image_properties(std::optional<QSizeF> size, const QString& alt_text);

    // ---- keeping the pages current ----
    void invalidate_image_geometry(int position);
    void apply_image_wrap();

    // Called when a project is installed.
    void reset();

private:
    struct Move {
        int position = 0;
    };
    struct Resize {
        int position = 0;
        double width = 0, height = 0;
        QString mode;
        QTextImageFormat format;
    };

    ImageFragment image_at(int position) const { return image_fragment_at_position(position); }
    void put_format(int position, const QTextImageFormat& format);
    // Stores picture bytes under a new id, or the id of an entry holding the same bytes.
    QString store_picture(const QByteArray& bytes, const QImage& decoded);

    EditingCore& core_;
    std::optional<int> selected_position_;
    std::optional<Move> move_;
    std::optional<Resize> resize_;
    std::unique_ptr<layout::ObjectCharacters> characters_;
    std::vector<FloatingObject> objects_;
    std::optional<int> objects_revision_;
    // The object characters' generation the records were read at, and each object's index among
    // the characters: an edit that touches no object only moves them.
    std::optional<long long> objects_generation_;
    std::vector<size_t> object_slots_;
};

// The package size a manuscript would reach with `added` more bytes of pictures, estimated
// generously from its entries and text; commands refuse pictures that would cross the limit.
bool fits_in_package(const EditingCore& core, qint64 added);
// The sentence with which they refuse.
QString package_limit_message();

// A displayed picture size the records accept: scaled down (ratio kept) to at most the largest
// image side, and no side below one pixel.
QSizeF allowed_image_size(QSizeF size);

}  // namespace evrelle::editor
