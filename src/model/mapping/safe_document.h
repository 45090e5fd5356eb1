#pragma once

#include "model/mapping/image_document.h"

#include <QString>
#include <functional>

namespace evrelle::model {

// A rich-text document that never loads a resource from a path or URL: only the manuscript's own
// "evrelle-image://" pictures resolve, decoded when first drawn. Used for the manuscript, for every
// scratch document a paste or copy builds and for every text box's own document.
class SafeDocument : public ImageDocument {
    Q_OBJECT
public:
    using ImageDocument::ImageDocument;
};

// HTML from outside (a paste, a text box's record) made harmless before any document reads it:
// every image other than the manuscript's own "evrelle-image://" pictures, `background`
// attributes, CSS `url(...)`, `@import` rules and `<link>` elements are removed, so reading it can
// never fetch a file or URL. The toolkit's image handler reads a plain file path from disk by
// itself when no resource answers, so refusing in `loadResource` alone would not be enough.
QString strip_external_images(const QString& html);
// The same, keeping the images whose source `keep` accepts instead of the manuscript's own.
QString strip_external_images(const QString& html, const std::function<bool(const QString& source)>& keep);

}  // namespace evrelle::model
