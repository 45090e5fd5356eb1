#pragma once
// How the Insights figures read as text, shared by the Insights page, its dashboard, pmqtool and
// the window's chapter panel: one rule, so that a figure reads the same wherever it is shown.

#include "common/json.h"

#include <QString>

namespace evrelle::author_hub {

inline constexpr const char* PACE_EXPLANATION =
    "Slower reading may indicate complexity, reflection, emotion, distraction, or other factors. Evrelle reports "
    "behavior without interpreting the cause.";

// "—" for no value; with `percent` a number times 100 as a whole percentage ("42%"); with `seconds`
// a number as minutes with one decimal ("2.5 min"); a number sent with a fraction or an exponent
// with one decimal and "," thousands separators in every locale ("1,234.5"); a whole number, a
// text or a boolean ("True") as it is. Numbers round the exact binary value half to even, as
// printf's "%.1f" does in the C locale, so 0.125 as a percentage reads "12%".
QString insights_cell(const Json& value, bool percent = false, bool seconds = false);
QString insights_cell(const OrderedJson& value, bool percent = false, bool seconds = false);

// `number` with `decimals` decimals, rounded as above, without separators ("-1234.5").
QString fixed_text(double number, int decimals);
// The same with "," between groups of three digits before the decimal point ("-1,234.5").
QString grouped_text(double number, int decimals);

}  // namespace evrelle::author_hub
