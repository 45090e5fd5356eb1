#pragma once

#include "editor/paged_editor.h"

namespace evrelle::editor {

// The on-screen part of the manuscript's images: pasting the program's own image data, the
// properties dialog and where an image and its resize handle show. A light handle on the editor
// (`editor.image_view()`); the work is in paged_editor_images.cpp.
class ImageView {
public:
    explicit ImageView(PagedEditor& editor) : editor_(editor) {}

    // Pastes the program's own image data; a refusal says why in an information box.
    bool paste_evrelle_image(const QMimeData* mime) { return editor_.paste_evrelle_image(mime); }
    // The properties dialog of the selected image; true when it was accepted and applied.
    bool image_properties() { return editor_.image_properties(); }
    // Where an image shows, in viewport pixels; none off the pages.
    std::optional<QRectF> image_view_rect(const ImageFragment& image) { return editor_.image_view_rect(image); }
    std::optional<QRectF> floating_image_view_rect(const ImageFragment& image) { return editor_.floating_image_view_rect(image); }
    // The selected image's resize handle: a 10-pixel square on its bottom-right corner.
    std::optional<QRectF> image_handle_rect() { return editor_.image_handle_rect(); }

private:
    PagedEditor& editor_;
};

inline ImageView PagedEditor::image_view() { return ImageView(*this); }

}  // namespace evrelle::editor
