#pragma once

#include "common/fonts/fonts.h"

#include <QString>
#include <optional>

class QComboBox;

namespace evrelle::shell {

// The smallest width of a font list's popup, in pixels.
inline constexpr int FONT_POPUP_WIDTH = 240;

// Shows each selectable entry of a drop-down list of font families in its own typeface at 12 pt
// (its tool tip the family name), shows at most 12 rows at a time and widens the popup to the
// widest preview, at least 240 px. Headings and entries without a family keep their look; no
// entry's value changes.
void preview_font_choices(QComboBox& picker);

// Fills a font list with the catalogue's groups: each group's heading (bold, not selectable),
// then its families, with their previews; the default font is current.
void fill_font_picker(QComboBox& picker, const fonts::SystemFamilies& system_families = std::nullopt);

// The family of entry `index` when it can be chosen; headings and separators give none.
std::optional<QString> selectable_family(const QComboBox& picker, int index);

}  // namespace evrelle::shell
