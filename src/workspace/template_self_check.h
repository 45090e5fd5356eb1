#pragma once

#include <QString>

namespace evrelle::workspace {

// The self-check's template check in `folder`: a picture of the gallery per category, and per
// built-in template its package and a 612 × 792 px picture of every page, after checking that the
// document takes an edit and its undo and reads back the same; then "templates-result.json".
// Returns 0; a failed verification throws Error.
int template_check(const QString& folder);

}  // namespace evrelle::workspace
