// The Author step offscreen: the capture's limits, the saved profile it starts from, the
// profile-only mode, the live preview and its two arrangements.
#include "author_hub/preferences.h"
#include "common/text.h"
#include "publish/author_step.h"
#include "publish/step_base.h"
#include "shell/author_hub_hooks.h"
#include "step_screen_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QBoxLayout>
#include <QTabBar>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// It carries no displayName, so the name field starts empty with this account unless a test adds
// one to a copy.
const Json AUTHOR_ACCOUNT = {{"accountId", "author-1"}, {"email", "a@example.com"}, {"emailVerified", false}};

// The tests queue a script for the dialog with expect, then call show_author_profile, which opens
// it and runs the script. Results are read back from the stored preferences, the wizard state and
// the messages shown, so a test covers the whole way from a typed field to what is kept.
class AuthorStepTest : public evrelle::testing::StepScreenTest {
protected:
    static QLineEdit* name(QDialog& dialog) { return field(dialog, "Name readers will see"); }
    static QLineEdit* website(QDialog& dialog) { return field(dialog, "https://www.example.com"); }
    // Takes the first plain text editor found, so it relies on the bio being the one the dialog
    // yields first.
    static QPlainTextEdit* bio(QDialog& dialog) { return dialog.findChild<QPlainTextEdit*>(); }
    // Reads from the preferences and not from the dialog, so it proves what was stored. Without a
    // stored profile it gives a null Json.
    static Json saved_profile() {
        const OrderedJson stored = author_hub::preferences::load(AUTHOR_ACCOUNT);
        return stored.contains("authorProfile") ? Json(stored["authorProfile"]) : Json();
    }
    // A missing key counts as not pending, the same as a stored false.
    static bool pending() {
        const OrderedJson stored = author_hub::preferences::load(AUTHOR_ACCOUNT);
        return stored.contains("profilePending") && stored["profilePending"] == true;
    }
};

TEST_F(AuthorStepTest, CaptureKeepsTheLimitsInCodePoints) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x96");  // one code point, two UTF-16 units
    const QString long_bio = QStringLiteral("Enter a bio of up to 10,000 characters.");
    const QString bad_site = QStringLiteral("Enter a complete website address beginning with https:// or http://.");
    // An empty refusal means the input must be saved. The bio limit is tested on both sides,
    // 10,000 and 10,001 letters. The 10,000 emoji take 20,000 UTF-16 units and still pass, which a
    // limit based on QString::size() would refuse.
    const struct {
        QString name, bio, website, refusal;
    } cases[] = {
        {"Ada", QString(10000, 'b'), "", ""},
        {"Ada", QString(10001, 'b'), "", long_bio},
        {"Ada", emoji.repeated(10000), "HTTPS://Example.com/me", ""},
        {"Ada", "", "ftp://example.com", bad_site},
        {"Ada", "", "https://", bad_site},
        {"Ada", "", "example.com", bad_site},
        {"Ada", "", "http://example.com", ""},
    };
    for (const auto& c : cases) {
        expect("Author Profile", [&](QDialog& dialog) {
            name(dialog)->setText(c.name);
            bio(dialog)->setPlainText(c.bio);
            website(dialog)->setText(c.website);
            click(dialog, "Save Profile");
        });
        show_author_profile(window(), AUTHOR_ACCOUNT, true);
        // Read once into a local, because messages() hands back only what was shown since it was
        // last called.
        const QStringList shown = messages();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << c.website.toStdString() << " " << shown.join("|").toStdString();
            EXPECT_EQ(json_text(saved_profile(), "website"), c.website);
            EXPECT_EQ(json_text(saved_profile(), "bio"), c.bio);
        } else {
            EXPECT_EQ(shown, QStringList{c.refusal}) << c.website.toStdString();
        }
    }
    EXPECT_FALSE(state().sections.contains("authorProfile"));  // profile-only never touches the wizard

    // A name field holds 120 code points however many units they take.
    expect("Author Profile", [&](QDialog& dialog) {
        // 130 emoji are 260 UTF-16 units. The field keeps 120 of them, or 240 units, so the cut
        // falls between characters and never splits a surrogate pair.
        name(dialog)->setText(emoji.repeated(130));
        EXPECT_EQ(code_point_count(name(dialog)->text()), 120);
        EXPECT_EQ(name(dialog)->text(), emoji.repeated(120));
    });
    show_author_profile(window(), AUTHOR_ACCOUNT, true);
}

// A blank name is named as blank, by Continue and by the capture alike, and every other wrong
// field is named in the same message.
TEST_F(AuthorStepTest, BlankNamesAreRefusedByContinueAndByTheCaptureWithEveryOtherFault) {
    const QString blank = QStringLiteral("Enter the author or pen name readers should see.");
    expect("Author Profile", [&](QDialog& dialog) {
        // Spaces alone count as blank, since the name is judged after trimming.
        name(dialog)->setText("   ");
        click(dialog, "Continue");
        EXPECT_EQ(messages(), QStringList{blank});
        // In Qt button text "&&" stands for one literal ampersand, so the button reads "Save &
        // Exit".
        click(dialog, "Save && Exit");
        // The list again holds a single message, so this click produced its own refusal and not a
        // second copy on top of the first.
        EXPECT_EQ(messages(), QStringList{blank});
        bio(dialog)->setPlainText(QString(10001, 'b'));
        website(dialog)->setText("example.com");
        click(dialog, "Continue");
        // The faults are joined by line breaks in the order name, bio, website, whatever order the
        // fields were filled in.
        EXPECT_EQ(messages(), QStringList{blank + "\nEnter a bio of up to 10,000 characters.\n"
                                                  "Enter a complete website address beginning with https:// or http://."});
        EXPECT_TRUE(dialog.isVisible());
    });
    show_author_profile(window(), AUTHOR_ACCOUNT);
    // The rule is called directly because the dialog's field stops at 120 code points, so a name
    // of 201 could never be typed there.
    EXPECT_TRUE(author_profile_refusals(QString(201, 'n'), "", "").contains("Enter an author name of up to 200 characters."));

    // Save & Exit of a new draft keeps the profile in the preferences and writes no draft.
    expect("Author Profile", [&](QDialog& dialog) {
        // The outer spaces are dropped before storing, so both the preferences and the wizard
        // section hold "Ada Lovelace".
        name(dialog)->setText("  Ada Lovelace ");
        click(dialog, "Save && Exit");
        EXPECT_FALSE(dialog.isVisible());
    });
    show_author_profile(window(), AUTHOR_ACCOUNT);
    EXPECT_EQ(json_text(saved_profile(), "name"), "Ada Lovelace");
    // Outside profile-only mode the capture also fills the wizard's section, with empty strings
    // for the fields left blank.
    EXPECT_EQ(state().sections["authorProfile"], (Json{{"name", "Ada Lovelace"}, {"bio", ""}, {"website", ""}}));
    EXPECT_FALSE(QFile::exists(_publish_state_path(window())));
}

// Without a saved profile the Pen Name starts from the manuscript's author, else the account's name.
TEST_F(AuthorStepTest, ThePenNameStartsFromTheManuscriptsAuthorElseTheAccountsName) {
    const Json designed{{"publishing", {{"setup", {{"author", " Mary Ann Evans "}}}}}};
    const Json imported{{"author", "George Eliot"}};
    const Json named_account{{"displayName", "Mary Evans"}};
    // Each row removes the source that won in the row before, so the order of preference shows:
    // design settings, manifest, account. The third row's author is only spaces and must count as
    // missing, or the account's name would not be reached. The first row also shows that the
    // chosen name is trimmed.
    const struct {
        const char* name;
        Json settings, manifest, account;
        QString expected;
    } cases[] = {
        {"the Format design first", designed, imported, named_account, "Mary Ann Evans"},
        {"the manuscript's own author", Json::object(), imported, named_account, "George Eliot"},
        {"the account's name", Json::object(), Json{{"author", "  "}}, named_account, "Mary Evans"},
        {"nothing known", Json::object(), Json::object(), Json::object(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(default_pen_name(c.settings, c.manifest, c.account), c.expected) << c.name;

    // A copy is changed, so the shared account stays without a display name for the other tests.
    Json account = AUTHOR_ACCOUNT;
    account["displayName"] = "Mary Evans";
    expect("Author Profile", [&](QDialog& dialog) {
        EXPECT_EQ(name(dialog)->text(), "Mary Evans");
        EXPECT_TRUE(name(dialog)->isEnabled());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>());  // nothing saved yet: no "Update my author name or bio"
    });
    show_author_profile(window(), account);
    // With the same named account, profile-only mode leaves the field empty: the starting name is
    // offered only on the wizard's way in.
    expect("Author Profile", [&](QDialog& dialog) { EXPECT_EQ(name(dialog)->text(), ""); });
    show_author_profile(window(), account, true);  // the account's own profile starts as saved
}

TEST_F(AuthorStepTest, ASavedProfileOpensLockedAndContinueSavesItAgain) {
    // The stored name of 150 letters is longer than the field's 120, so opening the step shortens
    // it and Continue writes the short form back. The avatar is there to show that saving keeps
    // stored keys which this test never edits.
    author_hub::preferences::save(AUTHOR_ACCOUNT, OrderedJson{{"authorProfile", {{"name", std::string(150, 'n')},
                                                                           {"avatarData", "data:image/png;base64,AAAA"}}},
                                                       {"profilePending", false}});
    // Without this starting point the later check that the profile is pending would prove nothing.
    ASSERT_FALSE(pending());
    expect("Author Profile", [&](QDialog& dialog) {
        auto* update = dialog.findChild<QCheckBox*>();
        // A failed ASSERT returns from the lambda only, which is enough to keep the lines below
        // from using a null checkbox.
        ASSERT_TRUE(update);
        EXPECT_EQ(update->text(), "Update my author name or bio");
        EXPECT_FALSE(update->isChecked());
        EXPECT_FALSE(name(dialog)->isEnabled());
        EXPECT_EQ(name(dialog)->text(), QString(120, 'n'));
        click(dialog, "Continue");
    });
    // Continue goes straight on to the next step within the same show_author_profile call, so that
    // dialog needs its own expectation queued beforehand. Its empty script just lets it open.
    expect("Tell Us About Your Work", [](QDialog&) {});
    int hub_refreshes = 0;
    // The hook captures a local counter by reference, which holds because the refresh happens
    // while show_author_profile is still running.
    registry.edit<shell::AuthorHubHooks>().refresh_hub = [&](shell::MainWindow&) { ++hub_refreshes; };
    show_author_profile(window(), AUTHOR_ACCOUNT);
    EXPECT_EQ(hub_refreshes, 1) << "the hub shows the saved name before Work Details opens";
    // Saving marks the profile as pending, even though the box to update it was left unticked.
    EXPECT_TRUE(pending());
    EXPECT_EQ(json_text(saved_profile(), "name"), QString(120, 'n'));
    EXPECT_EQ(json_text(saved_profile(), "avatarData"), "data:image/png;base64,AAAA");
    const Json draft = _publication_draft(window());
    // The draft names the step that Continue leads to, not the one just completed.
    EXPECT_EQ(draft["currentStep"], "work_details");
    EXPECT_EQ(draft["authorProfile"]["name"], std::string(120, 'n'));

    // Profile-only mode opens the same profile editable at once.
    expect("Author Profile", [&](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isChecked());
        EXPECT_TRUE(name(dialog)->isEnabled());
        EXPECT_FALSE(dialog.findChild<QTabBar*>("PublishStepTabs"));
    });
    show_author_profile(window(), AUTHOR_ACCOUNT, true);
}

TEST_F(AuthorStepTest, ProfileOnlyStartsEmptyWithoutASavedProfile) {
    // The wizard holds a different name on purpose: profile-only mode must neither start from it
    // nor overwrite it.
    state().sections["authorProfile"] = {{"name", "Wizard Name"}, {"bio", ""}, {"website", ""}};
    expect("Author Profile", [&](QDialog& dialog) {
        EXPECT_TRUE(name(dialog)->text().isEmpty());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>());
        name(dialog)->setText("Other Name");
        click(dialog, "Save Profile");
    });
    show_author_profile(window(), AUTHOR_ACCOUNT, true);
    EXPECT_EQ(state().sections["authorProfile"]["name"], "Wizard Name");
    EXPECT_EQ(json_text(saved_profile(), "name"), "Other Name");
}

TEST_F(AuthorStepTest, PreviewFollowsTheFieldsAndTheColumnsStackBelow920) {
    expect("Author Profile", [&](QDialog& dialog) {
        auto* shown_name = dialog.findChild<QLabel*>("AuthorPreviewName");
        auto* shown_site = dialog.findChild<QLabel*>("AuthorPreviewWebsite");
        // With empty fields the preview shows placeholder words, while the website line is hidden
        // altogether.
        EXPECT_EQ(shown_name->text(), "Author Name");
        EXPECT_EQ(dialog.findChild<QLabel*>("AuthorPreviewBio")->text(), "Your author bio will appear here.");
        // isHidden() reports the label's own flag, whereas isVisible() would also depend on
        // whether its parents are shown.
        EXPECT_TRUE(shown_site->isHidden());
        name(dialog)->setText("A <b>bold</b> name");
        // A QLabel guesses the format by default and would render the tags as bold. Plain text
        // shows them exactly as typed.
        EXPECT_EQ(shown_name->textFormat(), Qt::PlainText);
        EXPECT_EQ(shown_name->text(), "A <b>bold</b> name");
        website(dialog)->setText("HTTP://example.com/?a=1&b=<2>");
        EXPECT_FALSE(shown_site->isHidden());
        // A web address becomes a link, so it is escaped in both the href and the visible text:
        // "&" turns into "&amp;" and "<2>" into "&lt;2&gt;". Unescaped, the typed characters could
        // end the attribute or start a tag.
        EXPECT_EQ(shown_site->text(), "<a href=\"HTTP://example.com/?a=1&amp;b=&lt;2&gt;\">HTTP://example.com/?a=1&amp;b=&lt;2&gt;</a>");
        website(dialog)->setText("mailto:<me>");
        // Any other scheme gives no link, but the text is still escaped.
        EXPECT_EQ(shown_site->text(), "mailto:&lt;me&gt;");

        // The two arrangements swap at a width of 920, and the check after it looks for clipped
        // text.
        expect_columns_switch_at(dialog, "AuthorColumns", 920);
        expect_no_text_cut_off(dialog);
    });
    show_author_profile(window(), AUTHOR_ACCOUNT, true);
}

}  // namespace
