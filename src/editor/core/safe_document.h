#pragma once

#include "model/mapping/image_document.h"

namespace evrelle::editor {

// A rich-text document that never loads a resource from a path or URL: only the manuscript's own
// "evrelle-image://" pictures resolve, decoded when first drawn. Used for the manuscript and for
// every scratch document a paste or copy builds.
class SafeDocument : public model::ImageDocument {
    Q_OBJECT
public:
    using model::ImageDocument::ImageDocument;
};

}  // namespace evrelle::editor
