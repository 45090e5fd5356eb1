/*
 * Judges the style sheets by what Qt makes of them: whether they parse without warnings, and which
 * colours and controls appear when widgets are rendered to an image. The rendering tests build a
 * small tool bar, draw it off screen and read single pixels, so sizes and probe points are chosen
 * to miss corners and text. The dark tests change the palette of the whole application and put it
 * back afterwards. Where a test expects something to be absent, it also checks a case in which the
 * same probe does find it.
 */
#include "theme_fixture.h"
#include "theme/author_theme.h"
#include "theme/style_tokens.h"

#include <QComboBox>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <memory>

using namespace evrelle;
using namespace evrelle::testing;
using namespace evrelle::workspace;

namespace {

TEST(StyleTokens, EverySheetParses) {
    const struct { const char* name; const QString& sheet; } sheets[] = {
        {"toolbar", TOOLBAR_STYLE},           {"compact", COMPACT_TOOLBAR_STYLE},
        {"side tab", SIDE_PANEL_TAB_STYLE},   {"rail", SIDE_PANEL_RAIL_STYLE},
        {"splitter", WORKSPACE_SPLITTER_STYLE}, {"navigation", NAVIGATION_PANE_STYLE},
        {"notes dock", NOTES_DOCK_STYLE},     {"notes panel", NOTES_PANEL_STYLE},
        {"notes", NOTES_STYLE},               {"note card", NOTE_CARD_STYLE},
        {"destructive", DESTRUCTIVE_BUTTON_STYLE}, {"controls", author_theme::CONTROLS()},
    };
    for (const auto& entry : sheets) {
        SCOPED_TRACE(entry.name);
        // Double braces left in a sheet would mean a placeholder that was never filled in.
        EXPECT_FALSE(entry.sheet.contains("{{"));
        // Qt reports a sheet it cannot parse only as a warning, so the catcher has to exist before
        // the sheet is set.
        WarningCatcher warnings;
        QWidget widget;
        widget.setStyleSheet(entry.sheet);
        // Applies the sheet now; a widget that is never shown would otherwise not be polished.
        widget.ensurePolished();
        EXPECT_TRUE(WarningCatcher::caught().isEmpty()) << WarningCatcher::caught().join('\n').toStdString();
    }
}

// A tool bar holding one tool button, styled by `sheet`.
struct Row {
    // Must stay the first member: the initialisers of the bar and the button build on it, and as
    // their ancestor it deletes them.
    QWidget window;
    QToolBar* bar = new QToolBar(&window);
    QToolButton* button = new QToolButton(bar);
    explicit Row(const QString& sheet) {
        // Paints the window colour beneath the bar, so that half-transparent button colours blend
        // with a known background.
        window.setAutoFillBackground(true);
        bar->setStyleSheet(sheet);
        button->setText("Bold");
        button->setCheckable(true);
        bar->addWidget(button);
        bar->setGeometry(0, 0, 200, 48);
    }
    QImage render() { return render_widget(&window, QSize(200, 48)); }
    // Pixels of the button's top edge in an orange hue (Qt draws thin dashes half strength).
    int orange_edge_pixels(const QImage& image) {
        int count = 0;
        // Leaves out six pixels at either end, where rounded corners would blur the count. Grey
        // has equal red and blue, so a difference above 60 leaves only warm hues.
        for (int x = 6; x < button->width() - 6; ++x) {
            const QColor c = pixel_of(image, &window, button, QPoint(x, 0));
            count += c.red() - c.blue() > 60;
        }
        return count;
    }
};

TEST(StyleTokens, MixedToggleShowsDashedOrangeEdgeInBothRowStyles) {
    for (const QString* sheet : {&TOOLBAR_STYLE, &COMPACT_TOOLBAR_STYLE}) {
        SCOPED_TRACE(sheet == &TOOLBAR_STYLE ? "full" : "compact");
        Row plain(*sheet);
        EXPECT_EQ(plain.orange_edge_pixels(plain.render()), 0);

        Row mixed(*sheet);
        // Set before the first rendering, because Qt does not evaluate property selectors again by
        // itself when a property changes on a polished widget.
        mixed.button->setProperty("mixed", true);
        const int orange = mixed.orange_edge_pixels(mixed.render());
        EXPECT_GT(orange, 3);
        // The scan covers width minus 12 pixels, so a solid edge would reach that number and break
        // the limit of width minus 14. For a button 40 wide that is 28 scanned against a limit of
        // 26.
        EXPECT_LT(orange, mixed.button->width() - 14) << "the edge is dashed, not solid";
    }
}

// Style sheets read palette() references from the application palette, which page appearance sets.
class DarkInterface : public ::testing::Test {
protected:
    // Read when the fixture is constructed, before SetUp() changes the palette, so TearDown() can
    // restore it. Without that, later tests in the same process would run in dark colours.
    QPalette light = QApplication::palette();
    void SetUp() override {
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor("#202020"));
        dark.setColor(QPalette::Button, QColor("#353535"));
        dark.setColor(QPalette::ButtonText, QColor("#f0f0f0"));
        dark.setColor(QPalette::Midlight, QColor("#505050"));
        QApplication::setPalette(dark);
    }
    void TearDown() override { QApplication::setPalette(light); }
};

TEST_F(DarkInterface, RowButtonTakesTheDarkButtonColourAndKeepsTheGoldCheckedState) {
    Row row(TOOLBAR_STYLE);
    QImage image = row.render();
    // Three pixels below the top is inside the button but above its label, so the probe meets the
    // plain fill. The probes at height 0 read the border.
    const QPoint middle(row.button->width() / 2, 3);
    EXPECT_TRUE(same_colour(pixel_of(image, &row.window, row.button, middle), QColor("#353535")));
    EXPECT_TRUE(same_colour(pixel_of(image, &row.window, row.button, QPoint(row.button->width() / 2, 0)),
                            QColor("#505050")));

    row.button->setChecked(true);
    // The earlier image is a snapshot, so the checked state needs a new rendering.
    image = row.render();
    // Worked out from window colour 0x20, which is 32: red is 32 + 212 * 46 / 255 = 70, green 59
    // and blue 38. The tolerance of 4 allows for rounding in the blending.
    const QColor checked = pixel_of(image, &row.window, row.button, middle);
    // Gold at alpha 46 over the dark window.
    EXPECT_TRUE(same_colour(checked, QColor(0x20 + (244 - 0x20) * 46 / 255, 0x20 + (185 - 0x20) * 46 / 255,
                                            0x20 + (66 - 0x20) * 46 / 255), 4));
    EXPECT_TRUE(same_colour(pixel_of(image, &row.window, row.button, QPoint(row.button->width() / 2, 0)),
                            QColor(EVRELLE_ORANGE_DARK)));
}

// Dark pixels in the right-hand `width` columns of `widget`: where arrows would be drawn.
int dark_pixels_at_right(QWidget* widget, int width) {
    const QImage image = render_widget(widget, widget->size());
    int count = 0;
    // Two pixels are left out at the top, bottom and right so that the frame does not count as an
    // arrow. With a width of 14 this scans 12 columns.
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = image.width() - width; x < image.width() - 2; ++x)
            count += qGray(image.pixel(x, y)) < 110;
    return count;
}

// Asks the style where it would put the up button, instead of searching for it in pixels. An empty
// width means that the style gives it no room.
QRect spin_up_button(QSpinBox* spin) {
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_All;
    option.frame = true;
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
}

TEST(StyleTokens, CompactRowsDrawNoComboArrowOrSpinButtons) {
    // Without a sheet the platform style draws both, which shows what the probes see.
    for (const QString& sheet : {QString(), COMPACT_TOOLBAR_STYLE}) {
        const bool compact = !sheet.isEmpty();
        SCOPED_TRACE(compact ? "compact" : "unstyled");
        QToolBar bar;
        bar.setStyleSheet(sheet);
        auto* combo = new QComboBox;
        combo->addItem("12");
        auto* spin = new QSpinBox;
        spin->setValue(12);
        bar.addWidget(combo);
        bar.addWidget(spin);
        render_widget(&bar, QSize(260, 44));
        // Compares two truth values: the compact sheet must give no dark pixels and the unstyled
        // bar at least one. The unstyled pass thus proves that the probe can see an arrow at all.
        EXPECT_EQ(dark_pixels_at_right(combo, 14) == 0, compact);
        EXPECT_EQ(spin_up_button(spin).width() == 0, compact);
    }
}

}  // namespace
