// The Content Declaration and Quality Check steps offscreen in a real window: what opens, what
// Continue refuses, what a capture and a save write, and the fingerprint's indifference to the view.
#include "aids/aids_plugins.h"
#include "aids/publishing_review.h"
#include "aids/repetition_review.h"
#include "publish/checks/manuscript_fingerprint.h"
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/core/text_box_commands.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "publish/step_base.h"
#include "publish/check_steps/check_steps_plugins.h"
#include "publish/check_steps/content_declaration_step.h"
#include "publish/check_steps/quality_check_step.h"
#include "publish/checks/content_declaration.h"
#include "publish/draft_store.h"
#include "publish/manuscript_checks.h"
#include "publish/publish_hooks.h"
#include "publish/publish_plugins.h"
#include "publish/wizard_steps.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace evrelle::publish {
namespace {

const Json CHECK_ACCOUNT{{"id", "acct"}};

// The whole label must match, including the doubled ampersand in "Save && Exit", which is how Qt
// writes a literal ampersand in button text. ADD_FAILURE does not stop the test, so the label is
// reported before the null pointer goes back.
QPushButton* step_button(QDialog& dialog, const QString& text) {
    for (QPushButton* each : dialog.findChildren<QPushButton*>())
        if (each->text() == text) return each;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}
QCheckBox* step_confirmation(QDialog& dialog) { return dialog.findChild<Confirmation*>(); }
// Asks isHidden and not isVisible, because isHidden tells whether the label itself was hidden and
// does not depend on its dialog being on the screen. The complete label text has to match, not a
// part of it.
bool step_shows(QDialog& dialog, const QString& text) {
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == text && !label->isHidden()) return true;
    return false;
}

// A text the preflight has nothing to say about.
QString check_clean_text(int words) {
    // Each word is different, so the repetition check finds nothing. The heading adds two words to
    // the count: check_clean_text(150) has 152.
    QStringList parts;
    for (int i = 0; i < words; ++i) parts << QStringLiteral("w%1").arg(i);
    return QStringLiteral("Chapter 1\n") + parts.join(QLatin1Char(' ')) + QLatin1Char('.');
}

// Each test gets a fresh window with the plugins installed. A test opens a text, runs a step with
// a script that acts as the author, then reads the wizard's sections in memory and the draft file
// on disk. The two are checked separately because some ways out of a step fill the sections
// without writing the file.
class CheckStepsTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        workspace::install(registry);
        aids::install(registry);
        publish::install(registry);
        install_check_steps(registry);
        window = &make_window();
    }
    // Makes one paragraph block per line. An empty text still splits into one empty line, so
    // open(QString()) adds an empty paragraph.
    void open(const QString& text) {
        model::ProjectRecord project = model::new_project();
        for (const QString& line : text.split(QLatin1Char('\n'))) project.blocks.push_back(testing::paragraph_block(line));
        ASSERT_TRUE(window->install_project(project, std::nullopt));
    }
    // Writes through its own cursor at the end of the document, so it neither needs the editor's
    // cursor nor replaces what is selected there. Scripts call it while a dialog is open to make
    // the dialog's results stale.
    void type(const QString& text) {
        QTextCursor end(window->editor()->core().document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
    }
    // Returns the live state, so a test can also plant a saved section here. Indexing a missing
    // key with [] adds it as null, and for that reason tests for absence use contains().
    Json& sections() { return wizard_state(*window).sections; }
    QString draft_path() { return _publish_state_path(*window); }
    // Reads the file anew on each call. A missing or unreadable draft gives null, and a field
    // looked up in it is null too, so the comparison fails in the ordinary way.
    Json draft() {
        QFile file(draft_path());
        if (!file.open(QIODevice::ReadOnly)) return Json();
        return parse_json(file.readAll()).value_or(Json());
    }
    // Runs the step; `script` acts on its dialog and gives its result. The steps it leads to are rejected.
    void run_step(const QString& title, std::function<int(QDialog&)> script) {
        // The script has to be queued before the step opens, because the call that shows the step
        // returns only after its dialog has been dealt with.
        prompts->scripts.push_back([script, title](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), title);
            return script(dialog);
        });
        // Any title other than "Quality Check" opens the declaration step. A mistyped title is
        // then caught by the window title check in the queued script.
        if (title == QLatin1String("Quality Check")) show_quality_check(*window, CHECK_ACCOUNT);
        else show_content_declaration(*window, CHECK_ACCOUNT);
        // Drops a script that no dialog used, so it cannot answer a dialog of the next run.
        prompts->scripts.clear();
    }

    // Points at the window that make_window returned by reference; the fixture does not delete it.
    shell::MainWindow* window = nullptr;
};

// ---- the fingerprint of a window ----

TEST_F(CheckStepsTest, ViewStateNeverMovesTheFingerprint) {
    open(QStringLiteral(u"Chapter 1\nCaf\u00e9 au lait."));
    const QString before = _publish_manuscript_fingerprint(*window);
    // Zoom, night mode and a selection over the whole text change what the window shows but not
    // the manuscript. If one of them moved the fingerprint, a finished check would count as stale
    // without any edit.
    window->editor()->set_zoom(175);
    QAction* night = window->commands().find(QStringLiteral("Night Mode"));
    ASSERT_NE(night, nullptr);
    night->trigger();
    QTextCursor selection(window->editor()->core().document());
    selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    window->editor()->core().set_cursor(selection);
    window->editor()->core().cursor_updated();
    EXPECT_EQ(_publish_manuscript_fingerprint(*window), before);
    // The window's fingerprint must equal the one computed from the document and the project
    // settings alone.
    EXPECT_EQ(_publish_manuscript_fingerprint(*window),
              manuscript_fingerprint(window->editor()->core().document(), window->project().settings));
    type(QStringLiteral("!"));
    EXPECT_NE(_publish_manuscript_fingerprint(*window), before);
    EXPECT_EQ(_publish_manuscript_text(*window), QStringLiteral(u"Chapter 1\nCaf\u00e9 au lait.!"));
}

// ---- Quality Check ----

TEST_F(CheckStepsTest, QualityOnAnEmptyManuscriptBlocksTheWayOn) {
    open(QString());
    run_step("Quality Check", [&](QDialog& dialog) {
        EXPECT_TRUE(step_shows(dialog, QStringLiteral(u"\u2022 The manuscript is empty.")));
        // An error closes the way on completely. The confirmation is disabled as well, so an
        // author can accept warnings but cannot tick an error away.
        EXPECT_FALSE(step_button(dialog, "Continue")->isEnabled());
        EXPECT_FALSE(step_confirmation(dialog)->isEnabled());
        EXPECT_TRUE(step_shows(dialog, QStringLiteral(u"0 words checked \u00b7 1 error(s) \u00b7 0 warning(s) \u00b7 0 suggestion(s)")));
        // The click closes the dialog and sets its result. The script hands that same result back,
        // so the step sees what a real click would have given it.
        step_button(dialog, "Cancel")->click();
        return dialog.result();
    });
    // Cancel leaves no trace, neither a draft file nor a section in memory.
    EXPECT_FALSE(QFile::exists(draft_path()));
    EXPECT_FALSE(sections().contains("qualityCheck"));
}

// What the reading edition cannot carry is an error of the check, named at its paragraph, so the
// way on stays closed before Final Check; a table is carried and says nothing.
TEST_F(CheckStepsTest, QualityNamesWhatTheReadingEditionCannotCarry) {
    model::ProjectRecord project = testing::table_record({{"rows", 1}, {"columns", 2}});
    project.blocks.insert(project.blocks.begin(), testing::paragraph_block("Chapter 1"));
    ASSERT_TRUE(window->install_project(project, std::nullopt));
    run_step("Quality Check", [&](QDialog& dialog) {
        EXPECT_TRUE(step_shows(dialog, QStringLiteral("No blocking technical errors were found.")));
        step_button(dialog, "Cancel")->click();
        return dialog.result();
    });

    // After "Chapter 1" was inserted at the front, index 1 is the table record's first paragraph,
    // which now carries the text box. The record has to be installed again, because the window
    // works on the project it was given earlier.
    project.blocks[1]["runs"].push_back(testing::text_box_run("A note."));
    ASSERT_TRUE(window->install_project(project, std::nullopt));
    // The message quotes the first 60 characters of the paragraph that holds the box and closes
    // them with an ellipsis.
    const QString opening = testing::filler(0, 20).left(60);
    run_step("Quality Check", [&](QDialog& dialog) {
        EXPECT_TRUE(step_shows(dialog, QStringLiteral(u"\u2022 Text boxes are not supported in private Read editions yet. Convert "
                                                      u"them to paragraphs before publishing. It is at \u201C") +
                                           opening + QStringLiteral(u"\u2026\u201D.")));
        EXPECT_FALSE(step_button(dialog, "Continue")->isEnabled());
        step_button(dialog, "Cancel")->click();
        return dialog.result();
    });

    // The one-step fix: the box's text becomes a paragraph where it stood, the check passes, and
    // Undo brings the box back.
    editor::EditingCore& core = window->active_session()->editor()->core();
    run_step("Quality Check", [&](QDialog& dialog) {
        QPushButton* convert = step_button(dialog, "Convert Text Boxes to Paragraphs");
        EXPECT_FALSE(convert->isHidden());
        // The conversion checks the text again by itself: the button disappears and Continue opens
        // without a press of Run Again.
        convert->click();
        EXPECT_TRUE(convert->isHidden());
        EXPECT_TRUE(step_shows(dialog, QStringLiteral("No blocking technical errors were found.")));
        EXPECT_TRUE(step_button(dialog, "Continue")->isEnabled());
        step_button(dialog, "Cancel")->click();
        return dialog.result();
    });
    // The conversion edits the document, so it outlasts the Cancel above. The note becomes block
    // 2, right after the heading and the paragraph that held the box. A single undo brings the box
    // back, so the whole conversion has to be one undo step.
    EXPECT_TRUE(core.text_boxes().all_text_box_fragments().empty());
    EXPECT_EQ(core.document()->findBlockByNumber(2).text(), "A note.");
    core.undo();
    EXPECT_EQ(core.text_boxes().all_text_box_fragments().size(), 1u);
}

TEST_F(CheckStepsTest, QualityContinueRefusesUntilCurrentAndConfirmed) {
    // The counts add up to the figure shown: 12,340 generated words, two in "Chapter 1" and three
    // in the last line make 12,345. "The the" is the one warning, which shows that repetition is
    // found across upper and lower case.
    open(check_clean_text(12340) + QStringLiteral("\nThe the end."));
    run_step("Quality Check", [&](QDialog& dialog) {
        EXPECT_TRUE(step_shows(dialog, QStringLiteral(u"12,345 words checked \u00b7 0 error(s) \u00b7 1 warning(s) \u00b7 0 suggestion(s)")));
        step_button(dialog, "Continue")->click();
        EXPECT_EQ(prompts->texts().back(),
                  "Review the warnings and suggestions, then confirm that you want to continue.");
        step_confirmation(dialog)->setChecked(true);
        // The edit comes after the tick, so the confirmation is in place and the refusal can come
        // only from the changed text.
        type(QStringLiteral(" More."));
        step_button(dialog, "Continue")->click();
        EXPECT_EQ(prompts->texts().back(), "The manuscript has changed. Run Again before continuing.");
        step_button(dialog, "Run Again")->click();
        // Running the check again clears the tick, because it confirmed the earlier findings and
        // not the new ones.
        EXPECT_FALSE(step_confirmation(dialog)->isChecked());
        step_confirmation(dialog)->setChecked(true);
        step_button(dialog, "Continue")->click();
        return dialog.result();
    });
    const Json& section = sections()["qualityCheck"];
    EXPECT_EQ(section["authorReviewed"], true);
    EXPECT_EQ(section["ran"], true);
    EXPECT_EQ(section["method"], "deterministic_local_preflight");
    // The stored fingerprint belongs to the text with " More." added, the one that was checked
    // last, and not to the text the step opened on.
    EXPECT_EQ(section["manuscriptFingerprint"], to_std(_publish_manuscript_fingerprint(*window)));
    EXPECT_EQ(section["warnings"], Json::array({"Possible accidental repetition \u2014 1 location"}));
    EXPECT_FALSE(QFile::exists(draft_path()));  // Continue does not write the draft
}

TEST_F(CheckStepsTest, QualityWithNothingToSayNeedsNoTickAndSaveExitWritesTheDraft) {
    open(check_clean_text(150));
    run_step("Quality Check", [&](QDialog& dialog) {
        EXPECT_TRUE(step_shows(dialog, QStringLiteral("No warnings were found.")));
        step_button(dialog, "Save && Exit")->click();
        return dialog.result();
    });
    EXPECT_EQ(draft()["currentStep"], "quality_check");
    // Save & Exit keeps the results but does not count as a review. Only Continue sets the flag,
    // as the second run shows, and with no findings it does so without a tick.
    EXPECT_EQ(sections()["qualityCheck"]["authorReviewed"], false);
    run_step("Quality Check", [&](QDialog& dialog) {
        step_button(dialog, "Continue")->click();
        return dialog.result();
    });
    EXPECT_EQ(sections()["qualityCheck"]["authorReviewed"], true);
}

TEST_F(CheckStepsTest, IgnoringARepetitionLastsUntilTheManuscriptChanges) {
    // The last line holds two repetitions, "the the" and "cat cat", so one can be ignored while
    // the other remains.
    open(check_clean_text(150) + QStringLiteral("\nthe the end and cat cat on"));
    const auto warnings = [this] { return sections()["qualityCheck"]["warnings"]; };
    run_step("Quality Check", [&](QDialog& dialog) {
        auto* review = dialog.findChild<aids::RepetitionReview*>();
        EXPECT_EQ(review->findings().size(), 2u);
        review->ignore(review->findings()[0]);
        EXPECT_EQ(review->findings().size(), 1u);
        step_button(dialog, "Back")->click();
        return dialog.result();
    });
    // Back stores the section, and the warning counts only the repetition that was not ignored.
    EXPECT_EQ(warnings(), Json::array({"Possible accidental repetition \u2014 1 location"}));
    EXPECT_FALSE(QFile::exists(draft_path()));  // Back does not write the draft
    run_step("Quality Check", [&](QDialog& dialog) {
        // A new dialog on the same text still leaves out the ignored finding, so the choice
        // outlives the dialog it was made in.
        EXPECT_EQ(dialog.findChild<aids::RepetitionReview*>()->findings().size(), 1u);
        type(QStringLiteral(" x"));
        step_button(dialog, "Run Again")->click();
        // The edit does not touch either repetition, yet the ignored one returns: the choice
        // belongs to the text as a whole and not to the passage.
        EXPECT_EQ(dialog.findChild<aids::RepetitionReview*>()->findings().size(), 2u);
        step_button(dialog, "Back")->click();
        return dialog.result();
    });
    EXPECT_EQ(warnings(), Json::array({"Possible accidental repetition \u2014 2 locations"}));
}

TEST_F(CheckStepsTest, ViewInManuscriptChecksAChangedTextAgainThenShowsItsFindings) {
    open(check_clean_text(150) + QStringLiteral("\nthe the end"));
    run_step("Quality Check", [&](QDialog& dialog) {
        // The two trailing spaces are typed after the step has checked the text, and Run Again is
        // not pressed. That the saved section has the new fingerprint and the suggestion about
        // spaces proves that the button ran the check itself.
        type(QStringLiteral(" again  "));
        step_button(dialog, "View in Manuscript")->click();
        return dialog.result();
    });
    EXPECT_EQ(draft()["currentStep"], "quality_check");
    const Json& section = sections()["qualityCheck"];
    EXPECT_EQ(section["manuscriptFingerprint"], to_std(_publish_manuscript_fingerprint(*window)));
    EXPECT_EQ(section["suggestions"][0], "Trailing spaces appear on 1 line(s).");
    const shell::PublishingFindings& shown = window->active_session()->publishing();
    // This must be an ASSERT, because the next line reads through the optional value.
    ASSERT_TRUE(shown.review);
    EXPECT_EQ(shown.review->step, "quality_check");
    QStringList ids;
    for (const Json& note : shown.notes) ids << json_text(note, "id");
    EXPECT_EQ(ids.size(), 2);  // the repetition and the trailing spaces
    EXPECT_TRUE(ids.front().startsWith(QStringLiteral("quality:repeat:")));
}

// ---- Content Declaration ----

OrderedJson check_fake_scan(const QString& text) {
    // Stands in for the real scanner, so the tests do not depend on an installed lexicon. It
    // reports a count of 2 whatever the text holds. "blood on the floor" has the word once, so a
    // stored 2 shows that the count is taken from the finding and not made anew.
    OrderedJson findings = OrderedJson::array();
    if (text.contains(QLatin1String("blood")))
        findings.push_back(OrderedJson{{"id", "f1"}, {"category", "violence"}, {"occurrenceCount", 2}, {"start", 0},
                                       {"end", 5}, {"matchedText", "blood"}});
    return OrderedJson{{"findings", findings},        {"contextualTopics", OrderedJson::array()},
                       {"lexiconVersion", "test-1"},  {"youthReviewRequired", false},
                       {"hardBlockPendingReview", false}};
}

TEST_F(CheckStepsTest, ContentCheckRunsThenContinueNeedsTheConfirmation) {
    // The scanner is exchanged through the registry before the step opens, so the step works with
    // the replacement from its first look at the text.
    registry.edit<ContentCheckSource>().scan = check_fake_scan;
    open(QStringLiteral("blood on the floor"));
    run_step("Content Declaration & Check", [&](QDialog& dialog) {
        // Neither run nor confirmed: one refusal names both.
        step_button(dialog, "Continue")->click();
        EXPECT_EQ(prompts->texts().back(), "Run the Content Check on the current manuscript before continuing.\n"
                                           "Confirm that you have reviewed the content declaration before continuing.");
        step_button(dialog, "Run Content Check")->click();
        step_button(dialog, "Continue")->click();
        EXPECT_EQ(prompts->texts().back(),
                  "Confirm that you have reviewed the content declaration before continuing.");
        step_confirmation(dialog)->setChecked(true);
        step_button(dialog, "Continue")->click();
        return dialog.result();
    });
    // This refers into the live wizard state, so it is read here, before the step runs again and
    // may replace the section.
    const Json& check = sections()["contentDeclaration"]["contentCheck"];
    EXPECT_EQ(sections()["contentDeclaration"]["authorConfirmed"], true);
    EXPECT_EQ(check["ran"], true);
    // The findings are stored as one count per category, while the passages go into "locations":
    // one finding with a count of 2 gives one location.
    EXPECT_EQ(check["findings"], (Json{{"violence", 2}}));
    EXPECT_EQ(check["lexiconVersion"], "test-1");
    EXPECT_EQ(check["manuscriptFingerprint"], to_std(_publish_manuscript_fingerprint(*window)));
    EXPECT_EQ(check["locations"].size(), 1u);
    for (const char* key : {"method", "interpretationVersion", "reviewPriorityVersion", "verificationRuleVersion",
                            "expectedPatterns", "initialRatings", "diagnostics", "reviewStatuses", "contextualTopics",
                            "youthReviewRequired", "hardBlockPendingReview"})
        EXPECT_TRUE(check.contains(key)) << key;
    // All ten ratings are stored although the scan named a single category, so a category without
    // findings has its rating too.
    EXPECT_EQ(sections()["contentDeclaration"]["ratings"].size(), 10u);

    // Reopened on the unchanged manuscript the confirmation holds; after an edit the check is stale.
    run_step("Content Declaration & Check", [&](QDialog& dialog) {
        EXPECT_TRUE(step_confirmation(dialog)->isChecked());
        step_button(dialog, "Cancel")->click();
        return dialog.result();
    });
    type(QStringLiteral(" again"));
    run_step("Content Declaration & Check", [&](QDialog& dialog) {
        EXPECT_FALSE(step_confirmation(dialog)->isChecked());
        EXPECT_TRUE(step_shows(dialog, QStringLiteral("The manuscript has changed. Run Content Check again to review "
                                                 "current passages.")));
        step_button(dialog, "Continue")->click();
        // Only the beginning is compared, because the tick is gone as well and the refusal goes on
        // with a second sentence about it.
        EXPECT_TRUE(prompts->texts().back().startsWith("Run the Content Check on the current manuscript before continuing."));
        // Save & Exit is allowed while the check is stale. Only Continue insists on a current one.
        step_button(dialog, "Save && Exit")->click();
        return dialog.result();
    });
    EXPECT_EQ(draft()["currentStep"], "content_declaration");
}

TEST_F(CheckStepsTest, ContentOnBlankTextCountsAsRunWithoutAVersion) {
    registry.edit<ContentCheckSource>().scan = check_fake_scan;
    open(QStringLiteral("   "));
    run_step("Content Declaration & Check", [&](QDialog& dialog) {
        step_button(dialog, "Run Content Check")->click();
        EXPECT_TRUE(step_shows(dialog, QStringLiteral("Evrelle could not find manuscript text to scan. You can still "
                                                 "continue using your own content declaration.")));
        step_confirmation(dialog)->setChecked(true);
        step_button(dialog, "Continue")->click();
        return dialog.result();
    });
    EXPECT_EQ(sections()["contentDeclaration"]["contentCheck"]["ran"], true);
    // The replacement scanner would have given "test-1". An empty version shows that blank text
    // never takes its result from the scanner, although the check counts as run and Continue lets
    // the author pass.
    EXPECT_EQ(sections()["contentDeclaration"]["contentCheck"]["lexiconVersion"], "");
}

// A saved check that no longer counts opens as not run with the reason; a lexicon that cannot be
// read at all still lets the step open.
TEST_F(CheckStepsTest, ASavedCheckTheCheckerNoLongerVouchesForIsVoid) {
    open(QStringLiteral("blood on the floor"));
    const QString fingerprint = _publish_manuscript_fingerprint(*window);
    // The fingerprint matches the open text, so an edit cannot be the reason for rejecting this
    // check. Its lexicon version "test-0" differs from the "test-1" of the replacement scanner.
    const Json saved_check{{"ran", true},
                           {"lexiconVersion", "test-0"},
                           {"interpretationVersion", "1.2.1"},
                           {"manuscriptFingerprint", to_std(fingerprint)},
                           {"locations", Json::array()},
                           {"verificationRuleVersion", 2}};
    struct Case {
        ContentScan scan;
        QString text;
    };
    // Throws the way a scanner does when its word list is absent. The step must catch it, open all
    // the same, and add the error's own text after its general message and a blank line.
    const ContentScan missing = [](const QString&) -> OrderedJson {
        throw Error(QStringLiteral("Evrelle content safety lexicon was not found at /nowhere."));
    };
    const std::vector<Case> cases{
        {check_fake_scan, QStringLiteral("Run Content Check again to refresh the findings. The checker has changed or the "
                                   "saved passage details are unavailable on this device.")},
        {missing, QStringLiteral("Evrelle could not run the content check. Make sure content_safety_lexicon.json is "
                                 "installed in publishing/resources.\n\nEvrelle content safety lexicon was not found "
                                 "at /nowhere.")},
    };
    for (const Case& c : cases) {
        registry.edit<ContentCheckSource>().scan = c.scan;
        // The section is planted again for each case, because leaving with Back has already
        // overwritten it with "ran" false. It says that the author confirmed, so the clear box
        // below shows that a void check cancels the old confirmation.
        sections()["contentDeclaration"] = Json{{"authorConfirmed", true}, {"contentCheck", saved_check}};
        run_step("Content Declaration & Check", [&](QDialog& dialog) {
            EXPECT_TRUE(step_shows(dialog, c.text));
            EXPECT_FALSE(step_confirmation(dialog)->isChecked());
            // A new tick does not make up for the void check: Continue still asks for a run, and
            // with the tick in place that is the only complaint.
            step_confirmation(dialog)->setChecked(true);
            step_button(dialog, "Continue")->click();
            EXPECT_EQ(prompts->texts().back(), "Run the Content Check on the current manuscript before continuing.");
            step_button(dialog, "Back")->click();
            return dialog.result();
        });
        EXPECT_EQ(sections()["contentDeclaration"]["contentCheck"]["ran"], false);
    }
}

}  // namespace
}  // namespace evrelle::publish
