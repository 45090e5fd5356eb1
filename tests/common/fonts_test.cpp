/*
 * Covers the font catalogue, the choice of a fallback family, the preparation of fonts for PDF and
 * the bundled faces themselves. The catalogue and fallback checks pass in the list of installed
 * families, so they don't depend on the machine. Tests that measure or draw with a bundled face
 * call ensure_bundled_fonts first, because Qt would otherwise quietly substitute another family.
 */
#include "common/fonts/fonts.h"
#include "support/test_support.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace evrelle::fonts;

TEST(Fonts, CatalogueAndSupportedFont) {
    const QStringList none;
    const QStringList with_arial = {"Arial", "DejaVu Sans"};
    EXPECT_EQ(BUNDLED_FONT_FAMILIES.size(), 21);
    EXPECT_EQ(available_font_families(none).size(), 21);
    EXPECT_EQ(font_groups(none).at(0).second, BUNDLED_TYPESETTING_FONTS);
    EXPECT_EQ(font_groups(none).at(0).first, "Writing & Typesetting");
    EXPECT_EQ(font_groups(none).at(1).first, "Display & Decorative");
    EXPECT_EQ(font_groups(none).at(2), std::make_pair(QStringLiteral("Code"), QStringList{"DejaVu Sans Mono"}));
    EXPECT_EQ(available_font_families(none).last(), CODE_FONT);
    // An installed system family is slotted in among the bundled ones, not appended: Arial takes
    // index 10 and Cinzel follows at 11.
    EXPECT_EQ(available_font_families(with_arial).at(10), "Arial");
    EXPECT_EQ(available_font_families(with_arial).at(11), "Cinzel");

    EXPECT_EQ(supported_font("Lora", none), "Lora");
    EXPECT_EQ(supported_font("Arial", with_arial), "Arial");
    // The same name is accepted or replaced depending on the installed list alone.
    EXPECT_EQ(supported_font("Arial", none), "EB Garamond");
    EXPECT_EQ(supported_font("Comic Sans MS", none), "EB Garamond");
    // Names match by exact case, so even a bundled family in lower case falls back.
    EXPECT_EQ(supported_font("lora", none), "EB Garamond");
    EXPECT_EQ(supported_font("", none), "EB Garamond");
}

TEST(Fonts, InterfaceFamilyStandsInForSegoeUi) {
    EXPECT_EQ(interface_font_family(QStringList{"Segoe UI", "Arial"}), "Segoe UI");
    // The match is case-sensitive here too.
    EXPECT_EQ(interface_font_family(QStringList{"Arial", "segoe ui"}), "Inter");
    // The bundled stand-in has every glyph the formatting marks draw.
    evrelle::testing::ensure_bundled_fonts();
    const QRawFont inter = QRawFont::fromFont(QFont(QStringLiteral("Inter")));
    // Stops here if Qt resolved another family, whose glyphs would prove nothing about Inter.
    ASSERT_EQ(inter.familyName(), "Inter");
    for (const char16_t mark : {u'\u00B7', u'\u2192', u'\u21B5', u'\u00B6'})
        EXPECT_TRUE(inter.supportsCharacter(QChar(mark))) << int(mark);
}

TEST(Fonts, PdfFeatureStrategy) {
    QFont caveat("Caveat");
    EXPECT_TRUE(apply_pdf_font_features(caveat).styleStrategy() & QFont::PreferNoShaping);
    QFont lora("Lora");
    // Set beforehand, so the check shows that the flag is cleared for Lora and not merely left
    // unset.
    lora.setStyleStrategy(QFont::PreferNoShaping);
    EXPECT_FALSE(apply_pdf_font_features(lora).styleStrategy() & QFont::PreferNoShaping);
}

TEST(Fonts, EveryBundledFamilyRegisters) {
    ASSERT_NO_THROW(evrelle::testing::ensure_bundled_fonts());
    const QStringList known = QFontDatabase::families();
    for (const QString& family : BUNDLED_FONT_FAMILIES) EXPECT_TRUE(known.contains(family)) << family.toStdString();
}

TEST(Fonts, CodeFaceKeepsColumns) {
    evrelle::testing::ensure_bundled_fonts();
    QFont font(CODE_FONT);
    font.setPixelSize(16);
    // Confirms the face was not substituted before its widths are measured.
    EXPECT_EQ(QFontInfo(font).family(), CODE_FONT);
    const QFontMetricsF metrics(font);
    // Both texts have eight characters, narrow letters and spaces against wide ones.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance("iiii  ll"), metrics.horizontalAdvance("MMMMWW@@"));
}

TEST(Fonts, PreparedGaramondDrawsNoLigature) {
    evrelle::testing::ensure_bundled_fonts();
    QFont font("EB Garamond");
    font.setPixelSize(16);
    // The font is changed in place; the layout below uses the same object.
    apply_pdf_font_features(font);
    QTextLayout layout("fi", font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Glyphs are summed over all runs: a ligature would give one for "fi", separate letters give
    // two.
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes().size();
    EXPECT_EQ(glyphs, 2);
}
