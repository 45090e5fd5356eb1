/*
 * Drives the Account page inside a FakeHub by setting its fields directly and reading back labels,
 * stored preferences and recorded prompts. Accounts arrive through the settings page, which hands
 * them on to this page, so tests switch accounts there. The cases cover what happens to unsaved
 * typing, the live preview beside the form, the checks made by save_changes(), and the column
 * layout at exact widths.
 */
#include "author_hub/pages/hub_account.h"

#include "author_hub/pages/fake_hub.h"
#include "author_hub/pages/profile_widgets.h"
#include "author_hub/preferences.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace evrelle::author_hub {
namespace {

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives the page an account id, without which its fields are disabled.
        hub.settings->set_account(SIGNED_IN);
        hub.window.show();
        hub.account->resize(1200, 900);
    }
    HubAccount& page() { return *hub.account; }
    // Sorted JSON, so that comparisons do not depend on the order in which keys were written.
    Json stored() { return to_sorted(preferences::load(SIGNED_IN)); }
    // Sizes the page so that the scroll area's viewport is `available` + 48 px wide.
    void leave(int available) {
        // One resize may not be enough, because a new width can change the layout or the scroll
        // bar and with it the viewport. Each pass adds what is still lacking: for 1020 the target
        // is 1068, so a viewport of 1100 narrows the page by 32.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int gap = available + 48 - page().scroll->viewport()->width();
            if (gap == 0) break;
            page().resize(page().width() + gap, 900);
            QApplication::processEvents();
        }
        // A fatal assertion in a helper ends the helper alone; the calling test goes on with its
        // next line.
        ASSERT_EQ(page().scroll->viewport()->width(), available + 48);
    }

    FakeHub hub;
};

TEST_F(AccountTest, TypedTextStaysForTheSameAccountOnly) {
    EXPECT_EQ(page().account_button->text(), "Manage Account  ›");
    // Without Publish's profile editor the button waits, saying why.
    EXPECT_FALSE(page().edit_button->isEnabled());
    EXPECT_FALSE(page().edit_button->toolTip().isEmpty());
    page().name_field->setText("Ann Typing");
    EXPECT_TRUE(page().dirty);
    // The fake hub hands the same account over again here, which must not overwrite the typed
    // name.
    hub.refresh_profile(false);
    EXPECT_EQ(page().name_field->text(), "Ann Typing");
    // A different account id discards the typing and the dirty mark, so that one author's text
    // cannot be saved for another.
    hub.settings->set_account(Json{{"accountId", "acct-2"}});
    EXPECT_EQ(page().name_field->text(), "");
    EXPECT_FALSE(page().dirty);
    hub.settings->set_account(Json::object());
    EXPECT_FALSE(page().name_field->isEnabled());
    EXPECT_FALSE(page().save_button->isEnabled());
    EXPECT_EQ(page().account_button->text(), "Account / Sign In  ›");
}

TEST_F(AccountTest, InitialsFollowTheTypedNameWithoutAvatar) {
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"mary ann evans", "MA"}, {"", "A"}, {"  Zoë  ", "Z"}};
    // Initials come from the first two words, not the first and last: "mary ann evans" gives MA,
    // not ME. Spaces around a name are ignored, and an empty name falls back to the account's "A".
    for (const auto& c : cases) {
        page().name_field->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(page().avatar->text(), QString::fromUtf8(c.initials)) << c.name;
        EXPECT_EQ(page().preview_avatar->accessibleName(), QStringLiteral("Author initials: ") + QString::fromUtf8(c.initials));
    }
}

TEST_F(AccountTest, SaveChecksTheFormBeforeStoring) {
    const struct {
        QString name, bio, website;
        QString warning;  // empty: stored
    } cases[] = {
        {"", "Bio", "", "Enter an author name of up to 200 characters and a bio of up to 10,000 characters."},
        {QString(201, QChar('n')), "", "", "Enter an author name of up to 200 characters and a bio of up to 10,000 characters."},
        {"Ann", QString(10001, QChar('b')), "", "Enter an author name of up to 200 characters and a bio of up to 10,000 characters."},
        {"Ann", "", "x.example", "Enter a complete website address beginning with https:// or http://."},
        {"Ann", "", "ftp://x.example", "Enter a complete website address beginning with https:// or http://."},
        // Lengths count code points, not UTF-16 units.
        {QString::fromUtf8("𝒜").repeated(200), "", "", ""},
        {" Ann Lee ", " A bio. ", " https://ann.example/books ", ""},
    };
    for (const auto& c : cases) {
        // Warnings would otherwise pile up from case to case and spoil the count of one below.
        hub.prompts_.shown.clear();
        // Lifts the field's own limit so that overlong text reaches save_changes(). The 200 script
        // letters also need it, since each takes two UTF-16 units, 400 in all.
        page().name_field->setMaxLength(1000);
        page().name_field->setText(c.name);
        page().bio_field->setPlainText(c.bio);
        page().website_field->setText(c.website);
        const bool saved = page().save_changes();
        EXPECT_EQ(saved, c.warning.isEmpty()) << c.name.left(10).toStdString();
        if (!c.warning.isEmpty()) {
            ASSERT_EQ(hub.prompts_.shown.size(), 1U);
            EXPECT_EQ(hub.prompts_.shown[0].title, "Author Profile");
            EXPECT_EQ(hub.prompts_.shown[0].text, c.warning);
            // A refused save leaves the typed text in place for correction.
            EXPECT_EQ(page().name_field->text(), c.name);
        }
    }
    // The last case is the one left in storage, so its order in the table matters. It also shows
    // that spaces around all three texts are trimmed.
    const Json profile = stored()["authorProfile"];
    EXPECT_EQ(profile, (Json{{"name", "Ann Lee"}, {"bio", "A bio."}, {"website", "https://ann.example/books"}, {"avatarData", ""}}));
    EXPECT_FALSE(page().dirty);
    // Saving asks the hub for a refresh with sync, which is what starts the upload.
    EXPECT_EQ(hub.profile_refreshes.back(), true);
    // The profile waits for the sync: the note says so while signed in.
    EXPECT_FALSE(page().sync_note->isHidden());
    EXPECT_EQ(page().sync_note->text(), "Profile saved on this device. Sync is pending; refresh when online to retry.");
    // The same account, now signed out: the stored profile is still pending, but the note about
    // syncing is hidden.
    hub.settings->set_account(Json{{"accountId", "acct-1"}, {"signedIn", false}});
    EXPECT_TRUE(page().sync_note->isHidden());
}

TEST_F(AccountTest, WebsiteLineLinksOnlyCompleteWebAddresses) {
    const struct {
        const char* typed;
        bool linked;
        bool shown;
    } cases[] = {{"x.example", false, true},
                 {"https://ann.example", true, true},
                 {"http://ann.example/<b>", true, true},
                 {"javascript:alert(1)", false, true},
                 {"https://", false, true},
                 {"   ", false, false}};
    for (const auto& c : cases) {
        page().website_field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(page().website_line->linked(), c.linked) << c.typed;
        EXPECT_EQ(!page().website_line->isHidden(), c.shown) << c.typed;
        EXPECT_EQ(page().website_line->textFormat(), c.linked ? Qt::RichText : Qt::PlainText) << c.typed;
    }
    page().website_field->setText("http://ann.example/<b>");
    // Linked addresses are rendered as rich text, so the typed markup has to be escaped before it
    // goes into the label.
    EXPECT_FALSE(page().website_line->text().contains("<b>"));
}

TEST_F(AccountTest, CardsTakeThreeTwoOrOneColumns) {
    // Each pair sits on both sides of a limit: three columns from 1020 px, two from 650 px, one
    // below that.
    const struct {
        int available;
        int mode;
    } cases[] = {{1020, 3}, {1019, 2}, {650, 2}, {649, 1}};
    for (const auto& c : cases) {
        leave(c.available);
        page().reflow();
        EXPECT_EQ(page()._layout_mode, c.mode) << c.available;
    }
}

TEST_F(AccountTest, LongBioIsCutToSevenLinesInThePreview) {
    // 66 characters repeated 40 times make 2,640, far more than seven lines of 300 px can hold.
    const QString bio = QStringLiteral("Stories of the northern coast and the people who keep its lights. ").repeated(40);
    page().bio_field->setPlainText(bio);
    page().bio_excerpt->setFixedWidth(300);
    // Setting the same source again makes the excerpt wrap its text for the new width.
    page().bio_excerpt->set_source(page().bio_excerpt->source());
    // The excerpt puts its line breaks into the text itself, so splitting at them counts the
    // visible lines.
    const QStringList lines = page().bio_excerpt->text().split('\n');
    EXPECT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
    EXPECT_EQ(page().bio_field->toPlainText(), bio);
}

}  // namespace
}  // namespace evrelle::author_hub
