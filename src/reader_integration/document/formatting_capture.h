#pragma once

#include "common/json.h"

#include <QString>

class QTextDocument;

namespace evrelle::reader {

// The display runs of the whole document, offsets in its plain text: character styles that
// apply, the font only where it differs from `base_font` (the manuscript's base family), inline
// pictures as Base64 PNG with their alternative text, and the paragraph values on each
// paragraph's first run. Interface thread (it reads the live document). Throws Error "A beta
// manuscript image is unavailable. Reopen it before sending." for a picture the document lacks.
OrderedJson capture_runs(const QTextDocument& document, const QString& base_font);

}  // namespace evrelle::reader
