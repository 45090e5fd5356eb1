// The Final Check step: readiness and the integrity sentence from the sections, the summary lines,
// the arrangement at its widths, and what Publish does with the upload's answer.
#include "publish/draft_store.h"
#include "common/error.h"
#include "publish/final_check_step.h"
#include "publish/publication_upload.h"
#include "publish/publish_hooks.h"
#include "step_screen_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// The fingerprint that stands for the manuscript as it is now. Checks recorded at another value,
// such as "old", count as out of date.
const char* const PRINT = "f1";

// Everything the upload's readiness check asks for, with checks run at the two fingerprints.
Json checked_sections(const char* content_print, const char* quality_print) {
    // A complete draft with nothing left to refuse. Tests take a fresh one and spoil a single
    // field, so a failure points at that field. The cover section holds only the author's
    // statements; whether there is a cover image is told to the readiness functions separately.
    return Json{{"contentDeclaration",
                 {{"contentCheck", {{"ran", true}, {"manuscriptFingerprint", content_print}}}, {"authorConfirmed", true}}},
                {"qualityCheck",
                 {{"ran", true}, {"manuscriptFingerprint", quality_print}, {"errors", Json::array()}, {"authorReviewed", true}}},
                {"rights", {{"authorityConfirmed", true}, {"licenseConfirmed", true}, {"accuracyConfirmed", true}}},
                {"cover", {{"rightsConfirmed", true}, {"safetyConfirmed", true}, {"aiDeclaration", "none"}}},
                {"workDetails", {{"title", "Salt"}, {"blurb", "A story."}}},
                {"authorProfile", {{"name", "Ann"}}}};
}

// The sentence puts the Content Check before the Quality Check and joins them with "and". Each row
// gives only the middle part, and the fixed prefix and suffix are added when comparing.
TEST(FinalReadiness, TheIntegritySentenceNamesItsReasonsInOrder) {
    const QString prefix = "The manuscript is not ready for publication because ";
    const QString suffix = ". Re-run the checks before publishing.";
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        QString fingerprint;
        QString reasons;  // empty: the checks are current and clear
    };
    // The "f2" row differs from both stored "f1" prints, so both checks are stale. In the row
    // without a fingerprint, the stored Quality Check print and the current one are both empty and
    // so equal, yet the check still counts as out of date: an empty print matches nothing.
    const std::vector<Case> cases = {
        {"current and clear", [](Json&) {}, PRINT, ""},
        {"edited after the checks", [](Json&) {}, "f2",
         "the Content Check is missing or out of date and the Quality Check is missing or out of date"},
        {"no fingerprint anywhere", [](Json& s) { s["qualityCheck"]["manuscriptFingerprint"] = ""; }, "",
         "the Content Check is missing or out of date and the Quality Check is missing or out of date"},
        {"content never ran", [](Json& s) { s.erase("contentDeclaration"); }, PRINT,
         "the Content Check is missing or out of date"},
        {"a blocking error", [](Json& s) { s["qualityCheck"]["errors"] = {{{"message", "x"}}}; }, PRINT,
         "the Quality Check contains a blocking error"},
        {"not reviewed", [](Json& s) { s["qualityCheck"]["authorReviewed"] = false; }, PRINT,
         "the Quality Check has not been confirmed"},
    };
    for (const Case& c : cases) {
        // Built anew for each row because the change edits it in place; a shared copy would carry
        // one row's damage into the next.
        Json sections = checked_sections(PRINT, PRINT);
        c.change(sections);
        const Readiness readiness = final_readiness(sections, true, c.fingerprint);
        // An empty reasons cell demands two things at once: no integrity sentence here, and a
        // publication that is ready on the next line.
        EXPECT_EQ(integrity_text(sections, readiness), c.reasons.isEmpty() ? QString() : prefix + c.reasons + suffix) << c.name;
        EXPECT_EQ(readiness.publish_ready(), c.reasons.isEmpty()) << c.name;
    }
    // The checks are current and clear here, but the false says there is no cover, and that alone
    // keeps the publication from being ready.
    EXPECT_FALSE(final_readiness(checked_sections(PRINT, PRINT), false, PRINT).publish_ready());
}

// Whatever the upload's readiness check would refuse keeps the step from calling the publication
// ready, and the banner names it.
TEST(FinalReadiness, NothingTheUploadRefusesCountsAsReady) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        QString reason;
    };
    // These rows leave both check results intact and spoil only the author's statements or texts.
    // Several faults share one reason: a null artwork declaration and an unticked safety box both
    // give "the cover statements are incomplete", and a blurb of two spaces counts as missing.
    const std::vector<Case> cases = {
        {"content declaration unconfirmed", [](Json& s) { s["contentDeclaration"]["authorConfirmed"] = false; },
         "the content declaration is not confirmed"},
        {"no cover artwork declaration", [](Json& s) { s["cover"]["aiDeclaration"] = nullptr; },
         "the cover statements are incomplete"},
        {"cover safety unticked", [](Json& s) { s["cover"]["safetyConfirmed"] = false; }, "the cover statements are incomplete"},
        {"blank blurb", [](Json& s) { s["workDetails"]["blurb"] = "  "; }, "the title, description or author name is missing"},
        {"no author name", [](Json& s) { s.erase("authorProfile"); }, "the title, description or author name is missing"},
    };
    for (const Case& c : cases) {
        Json sections = checked_sections(PRINT, PRINT);
        c.change(sections);
        const Readiness readiness = final_readiness(sections, true, PRINT);
        EXPECT_FALSE(readiness.publish_ready()) << c.name;
        // Comparing the whole list proves that the spoiled field gives this one reason and no
        // second one.
        EXPECT_EQ(readiness.locked_reasons(), QStringList{c.reason}) << c.name;
        // The same sections go to the upload's own check, so a rule loosened on one side but not
        // on the other shows up here.
        EXPECT_THROW(check_ready(sections, QByteArray("cover"), PRINT), Error) << c.name;
    }
    // The counterpart to the throws above: the unspoiled draft with the same cover bytes passes
    // and returns its fingerprint, so each refusal came from the changed field.
    EXPECT_EQ(check_ready(checked_sections(PRINT, PRINT), QByteArray("cover"), PRINT), PRINT);
}

// Finds a card by its title. An unknown title gives an empty list, and the callers' value(0) then
// yields an empty string instead of reading out of range, so a missing card shows as a failed
// comparison.
QStringList card(const Json& sections, const QString& title, const Readiness& readiness = {}) {
    for (const Summary& summary : final_summaries(sections, readiness)) {
        if (summary.title == title) return summary.lines;
    }
    return {};
}

TEST(FinalSummaries, LinesFollowTheirRules) {
    struct PriceCase {
        Json pricing;
        const char* line;
    };
    // The sale type outranks the price: "free" hides a leftover "9.99". Prices may be text or
    // numbers and are shown with two decimals, so "4.5" becomes $4.50 and 3 becomes $3.00. Text
    // that is no number is shown as it stands, while null and an absent price both read "Not set".
    const PriceCase prices[] = {
        {{{"saleType", "free"}, {"price", "9.99"}}, "Price: Free"},
        {{{"saleType", "paid"}, {"price", "4.5"}}, "Price: $4.50"},
        {{{"saleType", "paid"}, {"price", 3}}, "Price: $3.00"},
        {{{"saleType", "paid"}, {"price", "about five"}}, "Price: about five"},
        {{{"saleType", "paid"}, {"price", nullptr}}, "Price: Not set"},
        {Json::object(), "Price: Not set"},
    };
    for (const PriceCase& c : prices) {
        EXPECT_EQ(card(Json{{"pricing", c.pricing}}, "Pricing & Availability").value(0), c.line) << c.pricing.dump();
    }

    // A draft without check statistics still gets a word count line, with zero, and larger counts
    // are grouped in thousands.
    const QStringList empty_manuscript = card(Json::object(), "Manuscript");
    EXPECT_EQ(empty_manuscript.value(0), "0 words");
    EXPECT_EQ(card(Json{{"qualityCheck", {{"stats", {{"words", 120345}}}}}}, "Manuscript").value(0), "120,345 words");

    // The top-level author profile is present but empty, so "Ann" can only come from the one
    // nested in the work details. The odd case of "young_ADULT" and the underscores test the
    // tidying of stored values into labels.
    const Json sections = {
        {"authorProfile", Json::object()},
        {"workDetails",
         {{"title", "Salt"}, {"authorProfile", {{"name", "Ann"}}}, {"genre", "Fantasy"}, {"ageRange", "young_ADULT"},
          {"editingStatus", "self_edited"}}},
        {"contentDeclaration",
         {{"authorConfirmed", true}, {"ratings", {{"violence", "strong"}, {"sexual_content", "mild"}}}, {"additionalNotes", ""}}},
        {"rights", {{"territories", {"united_states", "Canada"}}}},
        {"cover", {{"aiDeclaration", "ai_assisted"}, {"valid", false}}},
    };
    EXPECT_EQ(card(sections, "Listing"), (QStringList{"Title: Salt", "Author: Ann", "Genre: Fantasy", "Age range: Young Adult"}));
    // Nothing was recorded about AI use in the manuscript, and the card says so instead of leaving
    // the line out. Sexual Content is expected before Violence although the draft above writes
    // them the other way round, and empty notes read "None declared".
    EXPECT_EQ(card(sections, "Declarations"),
              (QStringList{"Manuscript AI use: Not Recorded", "Editing status: Self Edited", "Content declaration: Confirmed",
                           "Sexual Content: Mild", "Violence: Strong", "Additional themes: None declared"}));
    // Territories lose their underscores but keep their letter case, so "united_states" is not
    // capitalised the way the age range is.
    EXPECT_EQ(card(sections, "Rights").value(1), "Territory: united states, Canada");
    Readiness with_cover;
    // Having a cover is not enough for the card: the section's "valid" is false, and the line
    // still reads "Missing". The rights line asks for review because the section holds no
    // confirmation.
    with_cover.has_cover = true;
    EXPECT_EQ(card(sections, "Cover", with_cover),
              (QStringList{"Cover: Missing", "Cover rights: review required", "Cover AI declaration: ai assisted"}));
    EXPECT_EQ(card(Json::object(), "Read Edition").value(4), "Scene break: * * *");
}

TEST(FinalSummaries, ValueStatesByFoldedText) {
    // The whole text is compared after trimming and case folding, not searched for words. "
    // MISSING " is therefore a warning, while "Missing cover" further down stays neutral.
    for (const char* warning : {"Re-run required", " MISSING ", "not set", "Not recorded", "review required"}) {
        EXPECT_EQ(value_state(warning), "warning") << warning;
    }
    for (const char* success : {"current", "Confirmed", "complete", "Ready"}) EXPECT_EQ(value_state(success), "success") << success;
    for (const char* neutral : {"Free", "$4.50", "Missing cover"}) EXPECT_EQ(value_state(neutral), "") << neutral;
}

TEST(FinalLayout, ColumnsAndRowsSwitchAtTheirWidths) {
    auto* integrity = new QLabel;
    FinalCheckContent content(integrity);
    for (const Summary& summary : final_summaries(Json::object(), {})) content.add_summary(summary.title, summary.lines);
    // Each pair is a window width with the expected columns of cards and of declarations. The
    // widths sit on both sides of each switch: the cards go to two columns at 900, the
    // declarations only at 1100.
    const std::pair<int, std::pair<int, int>> widths[] = {{899, {1, 1}}, {900, {2, 1}}, {1099, {2, 1}}, {1100, {2, 2}}};
    for (const auto& [width, columns] : widths) {
        // The width is passed in directly, so the arrangement is tested without showing a window
        // or waiting for a resize.
        content.arrange(width);
        EXPECT_EQ(content.card_columns(), columns.first) << width;
        EXPECT_EQ(content.declaration_columns(), columns.second) << width;
    }
    std::vector<QPushButton*> buttons;
    // The doubled ampersand is Qt's way of showing a single one; a lone "&" would mark a keyboard
    // shortcut.
    for (const char* text : {"Back", "Save && Exit", "Cancel", "Publish"}) buttons.push_back(new QPushButton(text));
    FinalActions actions(buttons);
    // The row is the starting state, before any width is known. The same object then goes to 599
    // and back to 600, which shows that the change works in both directions.
    EXPECT_TRUE(actions.one_row());
    actions.arrange(599);
    EXPECT_FALSE(actions.one_row());
    actions.arrange(600);
    EXPECT_TRUE(actions.one_row());
}

// Runs the real step in scripted dialogs. SetUp replaces the fingerprint hook, so the open
// manuscript counts as "f1" whatever it contains, and a test makes its checks current or stale
// just by the prints it puts in the sections.
class FinalCheckStepTest : public evrelle::testing::StepScreenTest {
protected:
    void SetUp() override {
        StepScreenTest::SetUp();
        registry.edit<PublishHooks>()._publish_manuscript_fingerprint = [](shell::MainWindow&) { return QString(PRINT); };
    }
    // Looks the button up by its caption and gives null if there is none. The tests use the result
    // at once, so changing the caption means changing it here too.
    static QPushButton* publish_button(QDialog& dialog) {
        for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
            if (each->text() == QLatin1String("Publish to Evrelle Read")) return each;
        }
        return nullptr;
    }
    static QStringList values(QDialog& dialog) {
        QStringList texts;
        for (QLabel* each : dialog.findChildren<QLabel*>("FinalValue")) texts << each->text();
        return texts;
    }
    // The same alert box carries the text whether publishing is locked or ready. Both lookups go
    // by object name and are used directly, so the dialog must contain both widgets.
    static QString banner(QDialog& dialog) { return dialog.findChild<QWidget*>("FinalAlert")->findChild<QLabel*>("FinalField")->text(); }
};

TEST_F(FinalCheckStepTest, AnEditedManuscriptLocksPublishingAndOffersTheChecks) {
    // Both prints differ from the hook's "f1", which makes both checks stale.
    state().sections = checked_sections("old", "old");
    // The script is set up before show_final_check, because the dialog opens and is worked through
    // inside that call.
    expect("Final Check", [&](QDialog& dialog) {
        EXPECT_TRUE(banner(dialog).contains("out of date and the Quality Check is missing"));
        // One value for the Content Check and one for the Quality Check.
        EXPECT_EQ(values(dialog).count("re-run required"), 2);
        EXPECT_FALSE(publish_button(dialog)->isEnabled());
        EXPECT_TRUE(dialog.findChild<QWidget*>("FinalInfo"));
        click(dialog, "Re-run Checks");
    });
    expect("", [](QDialog&) {});  // the Content step
    show_final_check(window(), ACCOUNT);

    // Current, clear checks without a cover: the cover reason first, no Re-run Checks.
    state().sections = checked_sections(PRINT, PRINT);
    // A single unticked confirmation is enough for the rights reason. No cover was set either, so
    // the banner has to join two reasons, the cover first.
    state().sections["rights"]["licenseConfirmed"] = false;
    expect("Final Check", [&](QDialog& dialog) {
        EXPECT_EQ(banner(dialog), "Publishing is locked because the cover is missing and the rights confirmations are incomplete.");
        for (QPushButton* each : dialog.findChildren<QPushButton*>()) EXPECT_NE(each->text(), "Re-run Checks");
        click(dialog, "Back");
    });
    expect("Preview", [](QDialog&) {});  // the Preview step
    show_final_check(window(), ACCOUNT);
}

TEST_F(FinalCheckStepTest, PublishEndsTheWizardOnlyWhenTheUploadConfirms) {
    state().sections = checked_sections(PRINT, PRINT);
    state().cover_bytes = QByteArray("cover");
    // Files are put where the draft and its cover are stored. Without them, the checks at the end
    // that both are gone would pass even if nothing had been deleted.
    for (const QString& path : {_publish_state_path(window()), _publish_cover_path(window())}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    int calls = 0;
    bool answer = false;
    // Stands in for the upload. It holds the answer by reference, so the script can turn a refusal
    // into a confirmation between two clicks. It also checks that the upload gets the account and
    // the step's dialog as its parent.
    const PublishFunction fake = [&](shell::MainWindow&, const Json& account, QWidget* parent) {
        ++calls;
        EXPECT_EQ(account, ACCOUNT);
        EXPECT_EQ(parent->windowTitle(), "Final Check");
        return answer;
    };
    int result = -1;
    prompts->scripts.push_back([&](QDialog& dialog) {
        // Queued, so the clicks run once exec() below has started the event loop and the dialog is
        // really open. The references captured here stay valid because exec() does not return
        // until the dialog closes.
        QMetaObject::invokeMethod(&dialog, [&] {
            EXPECT_EQ(banner(dialog), "This publication is ready.\nEverything required by the publication readiness check "
                                      "is current and confirmed.");
            publish_button(dialog)->click();
            EXPECT_TRUE(dialog.isVisible());  // refused: the step stays as it was
            answer = true;
            // The upload now confirms, so this click closes the dialog and exec() returns
            // Accepted.
            publish_button(dialog)->click();
        }, Qt::QueuedConnection);
        result = dialog.exec();
        return result;
    });
    show_final_check(window(), ACCOUNT, fake);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(result, QDialog::Accepted);
    // Only the success is announced. The first click, which was refused, must not have added a
    // prompt from the step itself.
    EXPECT_EQ(prompts->titles(), QStringList{"Published successfully"});
    // It names the page the author can open, in the author's words.
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].contains(QStringLiteral("Open My Books")));
    EXPECT_FALSE(prompts->texts()[0].contains(QStringLiteral("backend")));
    // Success clears the draft in memory as well as both files on disk; a draft left in either
    // place could be offered again for a book already published.
    EXPECT_TRUE(state().sections.empty());
    EXPECT_FALSE(QFile::exists(_publish_state_path(window())));
    EXPECT_FALSE(QFile::exists(_publish_cover_path(window())));
}

}  // namespace
