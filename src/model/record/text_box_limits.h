#pragma once

// The size a text box's record may have: validation refuses anything else, so every dialog and
// gesture that sizes a box keeps within these.
namespace evrelle::model {

inline constexpr double TEXT_BOX_MIN_SIZE = 24;    // page pixels, each side
inline constexpr double TEXT_BOX_MAX_SIZE = 9600;  // page pixels, each side; also the position range

}  // namespace evrelle::model
