#include "editor/core/safe_document.h"

namespace evrelle::editor {

// Installed resources are found before this is asked; anything else would be read from disk or
// the network, so nothing else resolves.
QVariant SafeDocument::loadResource(int, const QUrl&) { return {}; }

}  // namespace evrelle::editor
