/*
 * Holds the catalogue of typefaces and answers which of them can be offered, which name to fall
 * back on and how a font is set up for PDF. The group lists, the flat list and supported_font draw
 * on the same constants, so a family added there reaches them all. At startup
 * register_bundled_fonts loads the files and checks the result against that catalogue.
 */
#include "common/fonts/fonts.h"

#include "common/code_font.h"
#include "common/error.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>

namespace evrelle::fonts {

const QStringList BUNDLED_TYPESETTING_FONTS = {
    "EB Garamond", "Lora",       "Libre Baskerville", "Crimson Text", "Merriweather",
    "Source Serif 4", "Noto Serif", "Inter",          "Roboto",       "Open Sans"};
const QStringList BUNDLED_DECORATIVE_FONTS = {
    "Cinzel",  "Playfair Display", "Bebas Neue",       "Abril Fatface",        "Great Vibes",
    "Pacifico", "Caveat",          "Permanent Marker", "Fredericka the Great", "Bungee"};
const QString CODE_FONT = QString::fromLatin1(CODE_FONT_FAMILY);
const QStringList BUNDLED_CODE_FONTS = {CODE_FONT};
// Built from the lists above, which must stay defined before it: constants in one source file are
// initialized from top to bottom.
const QStringList BUNDLED_FONT_FAMILIES = BUNDLED_TYPESETTING_FONTS + BUNDLED_DECORATIVE_FONTS + BUNDLED_CODE_FONTS;
// A second name for the same list, not a copy.
const QStringList& FONT_FAMILIES = BUNDLED_FONT_FAMILIES;
const QStringList OPTIONAL_SYSTEM_FONTS = {"Times New Roman", "Arial"};
const QString DEFAULT_FONT = QStringLiteral("EB Garamond");

namespace {
QStringList installed_families(const SystemFamilies& system_families) {
    // A list that is given but empty still counts as given, and the platform is not asked.
    if (system_families) return *system_families;
    // QFontDatabase needs a QGuiApplication; with none, or only a QCoreApplication, no system
    // family is reported.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return QFontDatabase::families();
}
}  // namespace

QStringList available_system_fonts(const SystemFamilies& system_families) {
    const QStringList installed = installed_families(system_families);
    QStringList result;
    // Walking the optional list keeps the catalogue's order and lets no other installed family
    // through.
    for (const QString& family : OPTIONAL_SYSTEM_FONTS)
        if (installed.contains(family)) result << family;
    return result;
}

std::vector<std::pair<QString, QStringList>> font_groups(const SystemFamilies& system_families) {
    return {{QStringLiteral("Writing & Typesetting"),
             BUNDLED_TYPESETTING_FONTS + available_system_fonts(system_families)},
            {QStringLiteral("Display & Decorative"), BUNDLED_DECORATIVE_FONTS},
            {QStringLiteral("Code"), BUNDLED_CODE_FONTS}};
}

QStringList available_font_families(const SystemFamilies& system_families) {
    // The same families in the same order as in font_groups, so a change to one belongs in the
    // other.
    return BUNDLED_TYPESETTING_FONTS + available_system_fonts(system_families) + BUNDLED_DECORATIVE_FONTS +
           BUNDLED_CODE_FONTS;
}

QString supported_font(const QString& name, const SystemFamilies& system_families) {
    // Bundled names pass without a look at the font database, so the answer does not depend on
    // registration.
    if (BUNDLED_FONT_FAMILIES.contains(name)) return name;
    if (OPTIONAL_SYSTEM_FONTS.contains(name) && available_system_fonts(system_families).contains(name))
        return name;
    return DEFAULT_FONT;
}

QString interface_font_family(const SystemFamilies& system_families) {
    static const QString SEGOE_UI = QStringLiteral("Segoe UI");
    static const QString INTER = QStringLiteral("Inter");
    if (system_families) return system_families->contains(SEGOE_UI) ? SEGOE_UI : INTER;
    // Returns before the static below is initialized, so a call made too early does not fix Inter
    // for the rest of the run.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return INTER;
    static const QString resolved = QFontDatabase::families().contains(SEGOE_UI) ? SEGOE_UI : INTER;
    return resolved;
}

bool prefers_no_shaping(const QString& family) {
    return family == QLatin1String("Pacifico") || family == QLatin1String("Caveat");
}

QFont& apply_pdf_font_features(QFont& font) {
    const bool no_shaping = prefers_no_shaping(font.family());
    // The strategy is a set of flags: only PreferNoShaping is changed, and it is also cleared, so
    // a font switched from Pacifico to another family gets its shaping back.
    auto strategy = font.styleStrategy();
    if (no_shaping)
        strategy = QFont::StyleStrategy(strategy | QFont::PreferNoShaping);
    else
        strategy = QFont::StyleStrategy(strategy & ~QFont::PreferNoShaping);
    font.setStyleStrategy(strategy);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    font.setFeature(QFont::Tag("liga"), 0);
    font.setFeature(QFont::Tag("clig"), 0);
    if (no_shaping)
        font.setFeature(QFont::Tag("calt"), 0);
    else
        font.unsetFeature(QFont::Tag("calt"));
#endif
    return font;
}

void register_bundled_fonts(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    // Folder iteration has no promised order; sorted, the files load alike on each run and the
    // same bad file is reported first.
    files.sort();
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(file) < 0)
            throw Error(QStringLiteral("Unable to load bundled font: ") + QFileInfo(file).fileName());
    }
    // Files that load do not prove the catalogue complete, as one may be absent or carry another
    // family name. The missing families are gathered first, so one message names them all.
    const QStringList known = QFontDatabase::families();
    QStringList missing;
    for (const QString& family : BUNDLED_FONT_FAMILIES)
        if (!known.contains(family)) missing << family;
    if (!missing.isEmpty()) {
        std::sort(missing.begin(), missing.end());
        throw Error(QStringLiteral("Bundled fonts missing: ") + missing.join(QStringLiteral(", ")) +
                    QStringLiteral(". Restore assets/fonts."));
    }
}

}  // namespace evrelle::fonts
