#pragma once
// The reading HTML: a reading-block stream rendered as one self-contained document under the Read
// edition's presentation choices (heading alignment, font and size, the space around openings,
// ornaments, indents). Body size, line spacing and light or dark mode are the reading app's.
#include "common/json.h"

#include <QString>
#include <optional>
#include <utility>

namespace evrelle::publish {

// `ornament_path` is the archive entry of the rendered heading ornament, or nothing.
QString reading_html(const Json& blocks, const Json& edition, const std::optional<QString>& ornament_path = std::nullopt);

// A heading's inner HTML: the escaped text when the runs no longer spell it (a restyled number),
// else the runs with their emphasis and their font and size.
QString read_heading_html(const QString& text, const Json& runs);

// The CSS text indent of a paragraph: "22.95px" or "0".
QString read_indent_css(bool indented);

// (gap, following) in pixels: between a heading and its ornament, and after the opening.
std::pair<int, int> _read_opening_gaps(const Json& settings);

// A heading ornament: a drawn one fitted into 168 × 56 pixels, or a text one; empty for nothing,
// "None" or a drawing whose size cannot be read.
QString _read_ornament_html(const QString& ornament, const Json& settings);

}  // namespace evrelle::publish
