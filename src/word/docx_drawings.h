#pragma once

// Pictures as DrawingML drawings and text boxes as VML shapes, for body paragraphs and for the
// objects of master pages in headers.

#include "common/json.h"
#include "word/xml_tree.h"

#include <QString>

namespace evrelle::word {

// Drawing numbers: unique in the package, one band per kind of drawing.
inline constexpr int BODY_TEXT_BOX_BAND = 10000;
inline constexpr int MASTER_TEXT_BOX_BAND = 20000;
inline constexpr int MASTER_IMAGE_BAND = 30000;

// Appends the `w:r` of a picture: `data` holds `width` and `height` (twips), `layout`, `x` and
// `y` (twips), `z` and `altText`; `image_rel` is the picture's relationship id.
Element& image_run(Element& parent, const Json& data, const QString& image_rel, int drawing_id);

// Appends the `w:r` of a text box (a `TextBoxRecord`, geometry in page pixels) with its story.
Element& text_box_run(Element& parent, const Json& data, int drawing_id);

// The text of header, footer and text-box fields cut into runs and simple fields: "{page}",
// "{pages}" and "{section}" become PAGE, NUMPAGES and STYLEREF fields showing `shown`; the
// other pieces become runs. Every run has the complete properties of `values`.
void field_runs(Element& paragraph, const QString& text, const Json& values, const QString& shown);

}  // namespace evrelle::word
