// The dashboard's look: pill tones, initials, elided labels, button kinds and badges.
#include "beta/ui/beta_dash.h"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::beta::beta_dash {
namespace {

// A styled parent as the dashboard and its sub-pages are.
class BetaDashLookPage : public ::testing::Test {
protected:
    // The sheet is set on the host alone, so a widget added to its layout becomes a child of the
    // host and takes its look by inheritance. The host then also deletes it.
    BetaDashLookPage() {
        host.setStyleSheet(STYLE());
        new QVBoxLayout(&host);
    }
    QWidget host;
};

// The tone depends on the whole status text. "Delivery Issue" and "Manuscript sent" get no alarm
// or success colour but the same "muted" as "Draft", and the pill must carry in its property what
// tone_of returns.
TEST(BetaDashLook, PillsTakeTheirToneFromTheirText) {
    const struct {
        const char* text;
        const char* tone;
    } cases[] = {{"Accepted", "green"}, {"Finished", "green"},  {"Active", "green"},          {"Available", "green"},
                 {"Invited", "blue"},   {"Reading", "gold"},    {"Paused", "muted"},          {"Declined", "muted"},
                 {"Delivery Issue", "muted"}, {"Manuscript sent", "muted"}, {"Assigned", "muted"}, {"Draft", "muted"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tone_of(QLatin1String(c.text)), QLatin1String(c.tone)) << c.text;
        // The pill is built without a parent here, so the pointer has to delete it.
        std::unique_ptr<QLabel> pill(status_pill(QLatin1String(c.text)));
        EXPECT_EQ(pill->property("tone").toString(), QLatin1String(c.tone)) << c.text;
        EXPECT_EQ(pill->textFormat(), Qt::PlainText);
    }
}

TEST_F(BetaDashLookPage, PillsAndAvatarsTakeTheirLookFromThePageSheet) {
    const struct {
        const char* text;
        const char* tone;  // empty: from the text
        const char* pale;
        const char* color;
    } cases[] = {{"Beta Reading", "orange", "#FBE8DC", "#b9501b"}, {"Finished", "", "#E8F5E9", "#258A45"},
                 {"Invited", "", "#E7F0F8", "#3B74A8"},           {"Reading", "", "#FAF0D9", "#B77A19"},
                 {"Draft", "purple", "#F0E9FA", "#8054C7"},       {"Paused", "", "#EEE7DF", "#655C54"}};
    for (const auto& c : cases) {
        // An empty second argument leaves the choice to the text, and a given tone wins over it:
        // "Draft" would be muted but is purple here.
        QLabel* pill = status_pill(QLatin1String(c.text), QLatin1String(c.tone));
        host.layout()->addWidget(pill);
        // Qt applies a style sheet when a widget is polished, normally on its first show. The host
        // is never shown, so without this call the palette and font read below would be the
        // unstyled ones.
        pill->ensurePolished();
        // With no sheet of its own, the pill can only have its colours from the host's sheet.
        EXPECT_TRUE(pill->styleSheet().isEmpty()) << c.text;
        EXPECT_EQ(pill->palette().color(QPalette::Window), QColor(QLatin1String(c.pale))) << c.text;
        EXPECT_EQ(pill->palette().color(QPalette::WindowText), QColor(QLatin1String(c.color))) << c.text;
        EXPECT_EQ(pill->font().pixelSize(), 11) << c.text;
        // Its padding is in its height: the text's line and 3 px above and below.
        EXPECT_EQ(pill->sizeHint().height(), pill->fontMetrics().height() + 6) << c.text;
    }
    QFrame* who = identity(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com")).frame;
    host.layout()->addWidget(who);
    auto* avatar = who->findChild<QLabel*>(QStringLiteral("BetaAvatar"));
    ASSERT_NE(avatar, nullptr);
    avatar->ensurePolished();
    EXPECT_EQ(avatar->text(), QStringLiteral("AL"));
    EXPECT_EQ(avatar->palette().color(QPalette::Window), QColor(QStringLiteral("#F3E5D2")));
    EXPECT_EQ(avatar->palette().color(QPalette::WindowText), QColor(QStringLiteral("#87552F")));
    EXPECT_EQ(avatar->font().pixelSize(), 11);
    EXPECT_EQ(avatar->font().weight(), QFont::DemiBold);
}

TEST(BetaDashLook, InitialsOfTheFirstTwoWords) {
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"ada", "A"}, {"ada lovelace king", "AL"}, {"  bo\tcy ", "BC"}, {"", "?"}, {"   ", "?"}};
    // Any run of white space separates words, so "  bo\tcy " gives "BC". A third word adds
    // nothing, and a name without words gives "?" instead of an empty avatar.
    for (const auto& c : cases) EXPECT_EQ(initials(QString::fromUtf8(c.name)), QLatin1String(c.initials)) << c.name;
}

TEST(BetaDashLook, ElidedLabelShowsTheBeginningAndTheWholeTextAsAnEscapedTip) {
    const QString text = QStringLiteral("<b>Rae</b> and a rather long title that cannot fit");
    ElidedLabel elided(text);
    elided.resize(60, 20);
    // A hidden widget gets its resize event only when it is shown, so the label learns of its 60
    // pixels here.
    elided.show();
    EXPECT_TRUE(elided.text().endsWith(QChar(0x2026)));
    // Without the ellipsis, the rest must be an exact prefix of the text, which proves that the
    // cut is at the end.
    EXPECT_TRUE(text.startsWith(elided.text().chopped(1)));
    EXPECT_EQ(elided.textFormat(), Qt::PlainText);
    // Outside names are shown as typed, never read as markup.
    EXPECT_FALSE(elided.toolTip().contains(QStringLiteral("<b>")));
    EXPECT_TRUE(elided.toolTip().contains(QStringLiteral("&lt;b&gt;")));
    // Screen readers get the whole text as a plain sentence, not the tip's markup.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&elided)->text(QAccessible::Description), text);
    const QString renamed = QStringLiteral("Tide Book");
    elided.set_full_text(renamed);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&elided)->text(QAccessible::Description), renamed);
    // The long text is set while the label is still narrow. Widening it must then bring back the
    // whole text, which works only if the label cuts from the full text and not from what it last
    // showed.
    elided.set_full_text(text);
    elided.resize(2000, 20);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(elided.text(), text);
}

TEST(BetaDashLook, ButtonKindsAndBadges) {
    // The last case sets both flags: primary wins over link.
    const struct {
        bool primary, link;
        const char* object;
    } cases[] = {{true, false, "PrimaryButton"}, {false, true, "BetaLink"}, {false, false, "SecondaryButton"},
                 {true, true, "PrimaryButton"}};
    int clicks = 0;
    for (const auto& c : cases) {
        std::unique_ptr<QPushButton> button(action(QStringLiteral("Go"), [&clicks] { ++clicks; }, QStringLiteral("send"),
                                                   c.primary, c.link));
        EXPECT_EQ(button->objectName(), QLatin1String(c.object));
        EXPECT_FALSE(button->icon().isNull());
        button->click();
    }
    // One click for each of the four cases shows that the handler is connected whatever the
    // button's kind.
    EXPECT_EQ(clicks, 4);
    std::unique_ptr<QFrame> badge(icon_badge(QStringLiteral("mail"), QStringLiteral("blue")));
    // A radius of 19 is half of 38, which makes the square badge a circle.
    EXPECT_EQ(badge->size(), QSize(38, 38));
    EXPECT_TRUE(badge->styleSheet().contains(QStringLiteral("border-radius:19px")));
    const Card made = card(QStringLiteral("Title"), QStringLiteral("users"));
    // The card's frame has no parent yet, so it is owned before the first expectation reads it.
    std::unique_ptr<QFrame> owned(made.frame);
    EXPECT_EQ(made.frame->objectName(), QStringLiteral("BetaDashCard"));
    EXPECT_EQ(made.frame->property("authorSurface").toString(), QStringLiteral("form"));
}

// A disabled primary button ("Send Manuscript" of a completed beta read) looks disabled.
TEST(BetaLook, ADisabledPrimaryButtonIsDrawnDisabled) {
    QWidget host;
    host.setStyleSheet(STYLE());
    auto* button = new QPushButton(QStringLiteral("Send"), &host);
    button->setObjectName(QStringLiteral("PrimaryButton"));
    button->resize(160, 36);
    // grab() renders the button without showing it. The pixel lies 6 in from the left at half
    // height, on the fill and away from the centred text.
    const auto middle_left = [button] {
        const QImage drawn = button->grab().toImage();
        return QColor(drawn.pixel(6, drawn.height() / 2)).name();
    };
    // The same button is drawn before and after it is disabled, so only its state can explain the
    // new colour.
    EXPECT_EQ(middle_left(), QStringLiteral("#c84f16"));
    button->setEnabled(false);
    EXPECT_EQ(middle_left(), QStringLiteral("#eee7df"));
}

}  // namespace
}  // namespace evrelle::beta::beta_dash
