#pragma once

// The bundled monospace family in which code is set. Named here, below the fonts and the model, so
// that the style records and the font lists agree on it without either depending on the other.

namespace evrelle {

inline constexpr const char* CODE_FONT_FAMILY = "DejaVu Sans Mono";

}  // namespace evrelle
