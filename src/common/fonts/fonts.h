#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::fonts {

// The one list of typefaces an author can choose. The twenty-one bundled families ship as TrueType
// files under assets/fonts; the two optional system fonts are offered only where installed.
extern const QStringList BUNDLED_TYPESETTING_FONTS;
extern const QStringList BUNDLED_DECORATIVE_FONTS;
// The monospace face of code, whose listings keep their columns: the only family of the "Code" group.
extern const QString CODE_FONT;
extern const QStringList BUNDLED_CODE_FONTS;
extern const QStringList BUNDLED_FONT_FAMILIES;
extern const QStringList& FONT_FAMILIES;
extern const QStringList OPTIONAL_SYSTEM_FONTS;
extern const QString DEFAULT_FONT;

// Each function taking `system_families` uses that list of installed families when given; else
// it asks the platform's font database (an empty list while no GUI application exists).
using SystemFamilies = std::optional<QStringList>;

QStringList available_system_fonts(const SystemFamilies& system_families = std::nullopt);
std::vector<std::pair<QString, QStringList>> font_groups(const SystemFamilies& system_families = std::nullopt);
QStringList available_font_families(const SystemFamilies& system_families = std::nullopt);
// `name` when it is a catalogue family (optional ones only when installed), else DEFAULT_FONT.
// The comparison is exact: case and spaces matter.
QString supported_font(const QString& name, const SystemFamilies& system_families = std::nullopt);

// The family of screen aids drawn in the interface face (formatting marks, rulers, swatches):
// "Segoe UI" where it is installed, else the bundled "Inter", which has the glyphs those aids use
// on every machine. Asked of the platform, it is resolved once, at the first call while a GUI
// application exists; given `system_families`, it is worked out from that list.
QString interface_font_family(const SystemFamilies& system_families = std::nullopt);

// Fixes the glyph choices so that screen and PDF show the same glyphs with readable character
// mappings: no "liga"/"clig"; Pacifico and Caveat also without "calt" and without shaping.
// Qt 6.4 has no per-font feature switch, so the bundled files are prepared without those
// features and this keeps the style strategy part (and sets the features on newer Qt).
QFont& apply_pdf_font_features(QFont& font);

// True for the families whose contextual alternates are switched off.
bool prefers_no_shaping(const QString& family);

// Registers every "*.ttf" under `folder` (all subfolders) with the application font database.
// Throws Error "Unable to load bundled font: NAME" at the first file that does not load, then
// "Bundled fonts missing: A, B. Restore assets/fonts." when a bundled family is still unknown.
void register_bundled_fonts(const QString& folder);

}  // namespace evrelle::fonts
