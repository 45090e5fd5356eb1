#pragma once
// How the Insights figures read as text, shared by the Insights page and the window's chapter panel.

#include "common/json.h"

#include <QString>

namespace evrelle::author_hub {

inline constexpr const char* PACE_EXPLANATION =
    "Slower reading may indicate complexity, reflection, emotion, distraction, or other factors. Evrelle reports "
    "behavior without interpreting the cause.";

// "—" for no value; with `percent` a fraction as a whole percentage ("42%"); with `seconds` minutes
// with one decimal ("2.5 min"); another fractional number with thousands separators and one
// decimal; a whole number or a text as it is.
QString insights_cell(const Json& value, bool percent = false, bool seconds = false);

}  // namespace evrelle::author_hub
