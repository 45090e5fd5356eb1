/*
 * Checks the small widgets that author pages are built from, through their public parts: labels,
 * layouts, properties and resolved styling. Some tests read a freshly made widget directly, while
 * those that depend on geometry, visibility or page-wide theme rules put it in a window and call
 * render_widget before measuring.
 */
#include "theme_fixture.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFontInfo>

using namespace evrelle;
using namespace evrelle::testing;
using namespace evrelle::workspace;
using namespace evrelle::workspace::author_theme;

namespace {

// Titles match case-sensitively: "Insights" gets beta-chart, while "insights" falls to book.
TEST(PageHeader, IconFollowsTheTitle) {
    const struct { const char* title; const char* icon; } cases[] = {
        {"Insights", "beta-chart"}, {"Manage Listing", "book"}, {"Account", "author"},
        {"Settings", "beta-settings"}, {"Reader Feedback", "beta-message"}, {"insights", "book"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Made without a parent, the header belongs to the unique_ptr; in the next test the dialog
        // owns it instead.
        std::unique_ptr<AuthorHeroPanel> header(page_header(c.title, "About this page"));
        const QImage shown = header->icon_label->pixmap().toImage();
        // Uses the shown image's pixel ratio, since on a scaled screen a 22 by 22 icon made at
        // ratio 1 would have fewer pixels and never compare equal.
        const QImage expected = icon(c.icon, QLatin1String(ACCENT)).pixmap(QSize(22, 22), shown.devicePixelRatio()).toImage();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(header->heading->text(), c.title);
    }
}

TEST(PageHeader, OwnLookWinsOverThePageWideHeaderRules) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* header = page_header("Insights", "Daily figures", &dialog);
    layout->addWidget(header);
    layout->addStretch(1);
    apply_workflow_theme(&dialog);
    const QImage image = render_widget(&dialog, QSize(600, 300));

    EXPECT_EQ(header->objectName(), "AuthorPageHeader");
    EXPECT_EQ(header->heading->objectName(), "AuthorPageTitle");
    EXPECT_EQ(header->description->objectName(), "AuthorPageDescription");
    EXPECT_TRUE(same_colour(pixel_of(image, &dialog, header, QPoint(header->width() - 6, header->height() / 2)),
                            QColor(PEACH)));
    // QFontInfo gives the font in use after styling, whereas QFont::pixelSize returns -1 when the
    // size was set in points.
    EXPECT_EQ(QFontInfo(header->heading->font()).pixelSize(), 24);
    EXPECT_EQ(QFontInfo(header->description->font()).pixelSize(), 13);
    EXPECT_TRUE(same_colour(header->description->palette().color(QPalette::WindowText), QColor(MUTED)));
}

TEST(FormSection, HoldsOnlyWhatWasGiven) {
    AuthorFormSection empty;
    EXPECT_EQ(empty.body->count(), 0);
    EXPECT_EQ(empty.heading, nullptr);
    EXPECT_EQ(empty.description, nullptr);
    EXPECT_EQ(empty.property("authorSurface").toString(), "form");
    EXPECT_EQ(empty.body->contentsMargins(), QMargins(16, 14, 16, 14));
    EXPECT_EQ(empty.body->spacing(), 8);
    EXPECT_EQ(empty.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);

    // An empty title creates no heading at all, so the description moves up to layout position 0.
    AuthorFormSection described("", "Only a description");
    ASSERT_EQ(described.body->count(), 1);
    EXPECT_EQ(described.heading, nullptr);
    EXPECT_EQ(described.body->itemAt(0)->widget(), described.description);

    AuthorFormSection full("Title", "Description");
    ASSERT_EQ(full.body->count(), 2);
    EXPECT_EQ(full.body->itemAt(0)->widget(), full.heading);
    EXPECT_EQ(full.body->itemAt(1)->widget(), full.description);
}

TEST(InfoCard, EmptyDescriptionShowsOnlyIconAndHeading) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = new AuthorInfoCard("Beta readers", "", &window);
    layout->addWidget(card);
    render_widget(&window, QSize(400, 120));
    EXPECT_EQ(card->property("authorSurface").toString(), "info");
    EXPECT_TRUE(card->heading->isVisible());
    // Unlike the form section, the card keeps its description label and hides it when empty, so
    // the pointer stays usable.
    ASSERT_NE(card->description, nullptr);
    EXPECT_FALSE(card->description->isVisible());
    EXPECT_TRUE(card->icon_label->isVisible());
    EXPECT_EQ(card->icon_label->size(), QSize(24, 24));
    EXPECT_FALSE(card->icon_label->pixmap().isNull());
}

TEST(HelperText, MarkupShowsLiterally) {
    AuthorHelperText literal("<b>bold</b>");
    AuthorHelperText plain("bold");
    // A widget that was never shown has not had its style applied yet; polishing it makes the font
    // and size hint below the styled ones.
    literal.ensurePolished();
    plain.ensurePolished();
    EXPECT_EQ(literal.textFormat(), Qt::PlainText);
    // Shown literally, the seven tag characters widen the label. The 10 pixel margin keeps merely
    // bolder lettering from passing.
    EXPECT_GT(literal.sizeHint().width(), plain.sizeHint().width() + 10);
    EXPECT_EQ(QFontInfo(literal.font()).pixelSize(), 13);

    AuthorFieldLabel field("<i>Title</i>");
    field.ensurePolished();
    EXPECT_EQ(field.textFormat(), Qt::PlainText);
    EXPECT_EQ(field.font().weight(), QFont::DemiBold);
    EXPECT_TRUE(same_colour(field.palette().color(QPalette::WindowText), QColor(TEXT)));
}

}  // namespace
