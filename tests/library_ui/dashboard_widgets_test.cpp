// The dashboard's metric cards and icons and the status pill.
#include "library/ui/dashboard_widgets.h"

#include "support/test_support.h"

#include <QImage>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

// A card built without a value starts on the dash, so the first check covers it before set_value
// is called. The last step goes back from 1234 to nullopt, which catches a card that keeps its old
// number, and the caption has to come through both changes.
TEST(DashboardWidgets, MetricCardShowsTheValueOrADash) {
    DashboardMetricCard card(QStringLiteral("Books"), QStringLiteral("book"));
    EXPECT_EQ(card.value->text(), "—");
    card.set_value(1234);
    EXPECT_EQ(card.value->text(), "1234");
    card.set_value(std::nullopt);
    EXPECT_EQ(card.value->text(), "—");
    EXPECT_EQ(card.caption->text(), "Books");
}

TEST(DashboardWidgets, EveryIconKindDrawsAndAnUnknownOneDrawsNothing) {
    for (const char* kind : {"book", "beta", "reader", "other"}) {
        MetricIcon icon(QString::fromLatin1(kind));
        EXPECT_EQ(icon.size(), QSize(28, 28));
        QImage drawn(28, 28, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it has to be cleared before alpha can tell
        // whether anything was drawn.
        drawn.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves the widget's background out; with it,
        // the unknown icon could count as inked too.
        icon.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        bool inked = false;
        for (int y = 0; y < 28 && !inked; ++y)
            for (int x = 0; x < 28 && !inked; ++x) inked = drawn.pixelColor(x, y).alpha() > 0;
        EXPECT_EQ(inked, QLatin1String(kind) != QLatin1String("other")) << kind;
    }
}

TEST(DashboardWidgets, StatusPillPutsPublishingAndInvitationsBeforeTheStatus) {
    using author_hub::AuthorProjectStatus;
    // The last two cases are the exceptions: local_beta set beside invitation_summary brings the
    // status text back, and publishing_setup holding the string "yes" instead of true does not
    // count.
    const struct {
        AuthorProjectStatus status;
        OrderedJson extra;
        const char* text;
    } cases[] = {
        {AuthorProjectStatus::DRAFT, {{"publishing_setup", true}}, "Publishing Setup"},
        {AuthorProjectStatus::ACTIVE_BETA, {{"invitation_summary", true}}, "Beta Invitations"},
        {AuthorProjectStatus::ACTIVE_BETA, {{"invitation_summary", true}, {"local_beta", true}}, "Active Beta"},
        {AuthorProjectStatus::PUBLISHED, {{"publishing_setup", "yes"}}, "Published"},
    };
    for (const auto& c : cases) {
        auto record = author_hub::make_project(QStringLiteral("p"), QStringLiteral("Title"));
        record->status = c.status;
        record->extra = c.extra;
        WorkStatusBadge badge(*record);
        EXPECT_EQ(badge.text(), c.text);
        // The colours stay the status's, whichever text shows.
        EXPECT_TRUE(badge.styleSheet().contains(author_hub::_status_style(c.status).second)) << c.text;
    }
}

}  // namespace
}  // namespace evrelle::library
