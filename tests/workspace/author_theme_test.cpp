/*
 * Checks the author theme on real widgets, partly through their layouts and style sheets and
 * partly through the pixels they draw. A test builds a widget, passes it to one of the theme's
 * functions, has it rendered by the fixture and compares chosen points with the theme's colour
 * constants. Where Qt could reject a style sheet, a WarningCatcher is set up before the styling,
 * because a bad sheet shows itself as a warning and not as an error. Styling therefore comes
 * before rendering, and the catcher before both.
 */
#include "theme_fixture.h"
#include "theme/author_theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <stdexcept>

using namespace evrelle;
using namespace evrelle::testing;
using namespace evrelle::workspace::author_theme;

namespace {

TEST(WorkflowTheme, SecondCallChangesNothing) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel("Publish", &dialog);
    heading->setObjectName("publishHeading");
    layout->addWidget(heading);
    dialog.setStyleSheet("QLabel#note { color: red; }");

    apply_workflow_theme(&dialog);
    // The sheet after the first call is kept for comparison: rules appended a second time would
    // make it longer.
    const QString sheet = dialog.styleSheet();
    EXPECT_TRUE(sheet.startsWith("QLabel#note { color: red; }")) << "the dialog's own rules stay first";
    EXPECT_TRUE(dialog.property("authorThemed").toBool());
    // Without this attribute a plain widget may leave the background from its style sheet undrawn.
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(layout->contentsMargins(), QMargins(24, 22, 24, 24));
    EXPECT_EQ(layout->spacing(), 14);
    EXPECT_TRUE(heading->styleSheet().contains("font-size: 24px"));

    // The margins are changed by hand between the calls. If the second call laid out the dialog
    // again, 24, 22, 24, 24 would come back.
    layout->setContentsMargins(2, 2, 2, 2);
    apply_workflow_theme(&dialog);
    EXPECT_EQ(dialog.styleSheet(), sheet);
    EXPECT_EQ(layout->contentsMargins(), QMargins(2, 2, 2, 2));
}

// The object name becomes part of a selector such as "#accountDialog {". Names with a hyphen or a
// space, a leading digit or no characters get no such rule, but the dialog's margins are still
// set.
TEST(WorkflowTheme, OnlyIdentifierObjectNamesGetABackgroundRule) {
    const struct { const char* name; bool rule; } cases[] = {
        {"accountDialog", true}, {"_popup2", true}, {"account-dialog", false},
        {"account dialog", false}, {"2fa", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        dialog.setObjectName(c.name);
        WarningCatcher warnings;
        apply_workflow_theme(&dialog);
        // Polishing applies the sheet without showing the dialog, so a complaint about it arrives
        // while the catcher is listening.
        dialog.ensurePolished();
        EXPECT_EQ(dialog.styleSheet().contains(QStringLiteral("#%1 {").arg(c.name)), c.rule);
        EXPECT_EQ(layout->contentsMargins(), QMargins(24, 22, 24, 24));
        EXPECT_TRUE(WarningCatcher::caught().isEmpty()) << WarningCatcher::caught().join('\n').toStdString();
    }
}

// A main window arranges its own bars and docks, so the margins belong to the layout inside the
// central widget. A form layout has separate spacings for rows and columns, and both have to be
// set.
TEST(WorkflowTheme, MainWindowMarginsGoToItsCentralWidget) {
    QMainWindow window;
    auto* central = new QWidget;
    auto* form = new QFormLayout(central);
    window.setCentralWidget(central);
    apply_workflow_theme(&window);
    EXPECT_EQ(form->contentsMargins(), QMargins(24, 22, 24, 24));
    EXPECT_EQ(form->horizontalSpacing(), 14);
    EXPECT_EQ(form->verticalSpacing(), 14);
}

TEST(WorkflowTheme, BareDeclarationsOfTheWidgetSurviveTheAppendedRules) {
    QDialog dialog;
    new QVBoxLayout(&dialog);
    // This sheet has no selector or braces. Rules with selectors simply added behind it would give
    // text that Qt cannot parse.
    dialog.setStyleSheet("color: red;");
    WarningCatcher warnings;
    apply_workflow_theme(&dialog);
    auto* label = style_help(new QLabel("Saved", &dialog));
    // The label goes through the same case: its sheet is replaced by a bare declaration between
    // two calls of style_help.
    label->setStyleSheet("font-size: 11px;");
    style_help(label, "warning");
    render_widget(&dialog, QSize(300, 120));
    EXPECT_TRUE(WarningCatcher::caught().isEmpty()) << WarningCatcher::caught().join('\n').toStdString();
}

// A themed dialog under a dark interface palette, with one of each control.
struct ThemedDialog {
    // The controls below are created without a parent. Adding them to the dialog's layout in the
    // constructor makes them its children, and the dialog deletes them.
    QDialog dialog;
    QPushButton* plain = new QPushButton("Cancel");
    QPushButton* primary = new QPushButton("Publish");
    QPushButton* disabled = new QPushButton("Upload");
    QPushButton* destructive = new QPushButton("Delete");
    QLineEdit* edit = new QLineEdit("Title");
    QComboBox* combo = new QComboBox;
    ThemedDialog() {
        // The palette is dark where the theme is light, so a control that still took its colours
        // from the palette would stand out in the picture.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor("#1e1e1e"));
        dark.setColor(QPalette::Button, QColor("#333333"));
        dark.setColor(QPalette::Base, QColor("#111111"));
        dark.setColor(QPalette::Text, QColor("#eeeeee"));
        dialog.setPalette(dark);
        auto* layout = new QVBoxLayout(&dialog);
        primary->setProperty("primary", true);
        // This button is both primary and disabled, so the test sees which of the two fills wins.
        disabled->setProperty("primary", true);
        disabled->setEnabled(false);
        destructive->setProperty("destructive", true);
        combo->addItems({"Fiction", "Poetry"});
        for (QWidget* widget : std::initializer_list<QWidget*>{plain, primary, disabled, destructive, edit, combo})
            layout->addWidget(widget);
        // The properties are set before the theme is applied, so rules that select on them match
        // when the controls are first styled.
        apply_workflow_theme(&dialog);
        image = render_widget(&dialog, QSize(360, 420));
    }
    // Rendered once, at the end of the constructor. A change made to a control later does not show
    // in it.
    QImage image;
    QColor at(QWidget* widget, int x, int y) {
        // Negative positions count from the far edge: on a control 200 wide, x = -4 reads column
        // 196.
        return pixel_of(image, &dialog, widget, QPoint(x < 0 ? widget->width() + x : x, y < 0 ? widget->height() + y : y));
    }
};

TEST(WorkflowTheme, ControlsShowTheAuthorColoursWhateverThePalette) {
    ThemedDialog t;
    // Border points sit in column 0 at height 15, clear of the corners. Fill points sit just
    // inside the border, away from the caption or the text.
    const struct {
        const char* what;
        QWidget* widget;
        QPoint at;  // negative: from the right or bottom edge
        const char* colour;
    } cases[] = {
        {"dialog background", &t.dialog, {2, 2}, BACKGROUND},
        {"button surface", t.plain, {6, 4}, SURFACE},
        {"button border", t.plain, {0, 15}, BORDER},
        {"primary fill", t.primary, {6, 4}, ACCENT},
        {"disabled primary fill", t.disabled, {6, 4}, DISABLED},
        {"destructive surface", t.destructive, {6, 4}, SURFACE},
        {"destructive border", t.destructive, {0, 15}, "#c99c96"},
        {"field surface", t.edit, {-4, 6}, SURFACE},
        {"field border", t.edit, {0, 15}, BORDER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(same_colour(t.at(c.widget, c.at.x(), c.at.y()), QColor(c.colour)));
    }
}

TEST(WorkflowTheme, ComboArrowIsTheShippedChevron) {
    ThemedDialog t;
    int ink = 0;
    // Searches the last 24 columns of the box for the arrow's colour. The tolerance of 30 lets in
    // softened edge pixels, and more than four hits are needed, so a stray pixel is not taken for
    // an arrow.
    for (int y = 0; y < t.combo->height(); ++y)
        for (int x = t.combo->width() - 24; x < t.combo->width(); ++x)
            ink += same_colour(t.at(t.combo, x, y), QColor("#285a53"), 30);
    EXPECT_GT(ink, 4);
}

// Column 1 at half height lies in the stripe and away from the corners.
QColor left_stripe(QLabel* label) {
    const QImage image = render_widget(label, QSize(260, 60));
    return image.pixelColor(1, image.height() / 2);
}

TEST(HelpNote, StripeFollowsTheRoleAndSwitchesWithIt) {
    const struct { const char* role; const char* stripe; } roles[] = {
        {"info", ACCENT}, {"warning", WARNING}, {"error", ERROR}, {"note", ACCENT},
    };
    for (const auto& r : roles) {
        SCOPED_TRACE(r.role);
        QLabel label("The cover is small.");
        // The label passed in is returned, so a call can wrap the construction of a label.
        EXPECT_EQ(style_help(&label, r.role), &label);
        EXPECT_TRUE(same_colour(left_stripe(&label), QColor(r.stripe)));
        const QImage image = label.grab().toImage();
        // The right edge has the ordinary border and the area inside it the surface colour, so the
        // role colours the left side and not the whole frame.
        EXPECT_TRUE(same_colour(image.pixelColor(image.width() - 1, image.height() / 2), QColor(BORDER)));
        EXPECT_TRUE(same_colour(image.pixelColor(image.width() - 4, 4), QColor(SURFACE)));
    }
    QLabel label("Upload failed.");
    style_help(&label, "warning");
    // Drawn once as a warning, so the change to "error" has to restyle a label that has already
    // been polished.
    left_stripe(&label);
    style_help(&label, "error");
    EXPECT_TRUE(same_colour(left_stripe(&label), QColor(ERROR)));
    EXPECT_TRUE(label.wordWrap());
    EXPECT_EQ(label.minimumWidth(), 0);
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(Surface, RoleSetsTheFillAndLeavesChildrenAlone) {
    const struct { const char* role; const char* fill; } roles[] = {
        {"form", SURFACE}, {"info", SURFACE}, {"hero", PEACH},
    };
    for (const auto& r : roles) {
        SCOPED_TRACE(r.role);
        QWidget surface;
        auto* child = new QWidget(&surface);
        // The child is made able to draw a styled background. A rule that was not limited to the
        // surface itself would then show on it.
        child->setAttribute(Qt::WA_StyledBackground);
        child->setGeometry(40, 20, 60, 30);
        EXPECT_EQ(style_surface(&surface, r.role), &surface);
        const QImage image = render_widget(&surface, QSize(160, 80));
        EXPECT_TRUE(same_colour(image.pixelColor(0, 40), QColor(BORDER)));
        EXPECT_TRUE(same_colour(image.pixelColor(20, 40), QColor(r.fill)));
        // The child covers x from 40 to 99 and y from 20 to 49, so this point is on its left edge,
        // where a border would be drawn.
        EXPECT_TRUE(same_colour(image.pixelColor(40, 35), QColor(r.fill))) << "the child drew a border of its own";
    }
    QWidget plain;
    // A role with a quote, a bracket and a brace in it could break out of a selector; an unknown
    // role throws instead.
    EXPECT_THROW(style_surface(&plain, "hero\"] * {"), std::invalid_argument);
}

}  // namespace
