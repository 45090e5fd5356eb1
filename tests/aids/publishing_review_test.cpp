// Pausing a Publish step over its findings in the manuscript, resuming it, and the note cards'
// actions on repeated words, against a stand-in for the wizard.
#include "aids/publishing_review.h"
#include "aids/repetition_exemptions.h"
#include "editor/overlay_view.h"
#include "exemption_fixture.h"
#include "fake_publish_host.h"
#include "fixtures/paragraph_records.h"
#include "shell/author_hub_hooks.h"
#include "shell/notes_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QDockWidget>
#include <QPushButton>

namespace evrelle::aids {
namespace {

// Drives a Publish step through its pause: enter_review parks the account, sections and step in
// the session and places the findings as notes, the cards' actions edit those notes and the parked
// sections, and return_to_content hands the parked state back to the host and reopens the step.
// FakePublishHost records what it is given and FakeNotesColumn which note was selected. The text
// holds four repetitions, at 7-14, 23-28, 40-47 and 56-61, the last in fullwidth letters.
const QString TEXT = QStringLiteral(u"He saw the the dog. It is is late. Then the the cat. Ｉｔ ｉｓ ｉｓ odd.");

// The quality check's located repetitions of TEXT, ids "q0", "q1", ….
Json located_findings() {
    Json found = Json::array();
    int n = 0;
    for (const auto& finding : repeated_words::find_repetitions(TEXT)) {
        Json record = repeated_words::to_json(finding);
        // Ids follow text order, which the tests rely on: q0 and q2 are "the the", q1 is "is is"
        // and q3 is the fullwidth pair.
        record["id"] = "q" + std::to_string(n++);
        record["category"] = "quality";
        record["rule"] = "adjacent_repetition";
        found.push_back(record);
    }
    return found;
}

class PublishingReviewTest : public ExemptionsTest {
protected:
    void SetUp() override {
        // The hooks go into the registry before the base SetUp, and the window is used only after
        // it. The maker keeps a plain pointer to the column so that tests can read its selection;
        // nothing in this class deletes it.
        registry.edit<shell::NotesHooks>().make_notes_list = [this](shell::MainWindow&) {
            column = new FakeNotesColumn;
            return column;
        };
        install_publishing_review(registry);
        host.install(registry.edit<publish::PublishHooks>());
        host.text = TEXT;
        ExemptionsTest::SetUp();
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(evrelle::testing::paragraph_block(TEXT));
        ASSERT_TRUE(window->install_project(project, std::nullopt));
        // The tests name q0 to q3 directly, so a change in what counts as a repetition stops here
        // instead of failing in each of them.
        ASSERT_EQ(located_findings().size(), 4u);
    }
    QStringList placed_ids() {
        QStringList ids;
        for (const Json& note : session().publishing().notes) ids << json_text(note, "id");
        return ids;
    }
    QString selection() { return session().editor()->core().cursor().selectedText(); }
    const shell::NotesHooks& notes_hooks() { return registry.get<shell::NotesHooks>(); }

    FakePublishHost host;
    FakeNotesColumn* column = nullptr;
};

TEST_F(PublishingReviewTest, EnteringParksTheStepListsTheFindingsAndSelectsOne) {
    shell::NotesPanel& panel = window->notes();
    // Starts from a narrowed list, so that the later checks for index 0 and a ticked box prove
    // that entering the review resets both.
    panel.notes_filter->setCurrentIndex(3);
    panel.all_notes->setChecked(false);
    Json findings = located_findings();
    // Positions 3 to 10 hold "saw the", so this finding cannot be placed. It stands in for one
    // whose passage was edited after the check ran.
    findings.push_back(Json{{"id", "stale"}, {"start", 3}, {"end", 10}, {"matchedText", "the  the"}, {"category", "quality"}});

    enter_review(*window, Json{{"id", "acct"}}, findings, "quality_check", QStringLiteral("q2"));
    const auto& paused = session().publishing().review;
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->account, (Json{{"id", "acct"}}));
    // The wizard's sections are parked with the step, so returning does not depend on what the
    // host holds by then.
    EXPECT_EQ(paused->sections, host.sections);
    EXPECT_FALSE(paused->hub);
    EXPECT_EQ(paused->step, "quality_check");
    EXPECT_EQ(placed_ids(), QStringList({"q0", "q1", "q2", "q3"}));
    EXPECT_FALSE(session().publishing().deferred);
    EXPECT_EQ(panel.notes_filter->currentIndex(), 0);
    EXPECT_TRUE(panel.all_notes->isChecked());
    EXPECT_TRUE(panel.notes_dock->isVisibleTo(window.get()));
    EXPECT_EQ(panel.return_to_content->text(), "Return to Quality Check");
    EXPECT_TRUE(panel.return_to_content->isVisibleTo(window.get()));
    EXPECT_EQ(column->selected, QStringLiteral("q2"));
    // q0 and q2 have the same words, so this proves only that a repetition is selected; the
    // column's id above tells which one.
    EXPECT_EQ(selection(), "the the");

    // An id that was not placed selects the first note; the content declaration labels the button.
    enter_review(*window, Json::object(), findings, "content_declaration", QStringLiteral("stale"));
    EXPECT_EQ(column->selected, QStringLiteral("q0"));
    EXPECT_EQ(panel.return_to_content->text(), "Return to Content Declaration");

    // Nothing placed: nothing chosen, the panel still open.
    column->selected.reset();
    // Only the stale finding is passed. The selection was reset first, or the q0 left from the
    // previous entry would hide whether this call chose a note.
    enter_review(*window, Json::object(), Json::array({findings.back()}));
    EXPECT_FALSE(column->selected.has_value());
    EXPECT_TRUE(panel.notes_dock->isVisibleTo(window.get()));
}

TEST_F(PublishingReviewTest, ReturningRestoresTheParkedStateAndReopensTheStep) {
    enter_review(*window, Json{{"id", "acct"}}, located_findings(), "quality_check");
    host.sections = Json::object();  // what the wizard holds meanwhile does not matter
    notes_hooks().return_to_content(*window);
    ASSERT_EQ(host.applied.size(), 1u);
    // The host's own sections were emptied above, so this key can only have come from the parked
    // copy.
    EXPECT_TRUE(host.applied[0].contains("qualityCheck"));
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0].first, "quality_check");
    EXPECT_EQ(host.opened[0].second, (Json{{"id", "acct"}}));
    EXPECT_FALSE(session().publishing().review.has_value());
    EXPECT_FALSE(window->notes().return_to_content->isVisibleTo(window.get()));
    EXPECT_EQ(placed_ids().size(), 4);  // the findings stay until the text changes

    // Nothing paused: nothing happens.
    return_to_content(*window);
    // The count is still the one from the first return: with no parked review there is no step to
    // reopen.
    EXPECT_EQ(host.opened.size(), 1u);
}

TEST_F(PublishingReviewTest, ReturningShowsTheHubOnlyWhenItShowedAtThePause) {
    int shown = 0;
    registry.edit<shell::AuthorHubHooks>().show_author_workspace = [&shown](shell::MainWindow&) { ++shown; };
    enter_review(*window, Json::object(), located_findings(), "quality_check");
    return_to_content(*window);
    EXPECT_EQ(shown, 0) << "the writing workspace showed at the pause and shows now";

    enter_review(*window, Json::object(), located_findings(), "quality_check");
    // Sets the parked flag by hand instead of showing the hub first; the return acts on this flag
    // and not on what is visible at that moment.
    session().publishing().review->hub = true;
    return_to_content(*window);
    EXPECT_EQ(shown, 1);
    // The host's list grows over both returns, one entry each, so the step reopens whether or not
    // the hub is shown.
    EXPECT_EQ(host.opened.size(), 2u) << "the step reopens after the hub";
}

TEST_F(PublishingReviewTest, CardActionsGoIgnoreAndAllow) {
    enter_review(*window, Json::object(), located_findings(), "quality_check", QStringLiteral("q3"));
    // Hides part of the list, so that "go" has to tick the box again for the card it selects to be
    // listed.
    window->notes().all_notes->setChecked(false);
    notes_hooks().review_repetition(*window, "q1", "go");
    EXPECT_TRUE(window->notes().all_notes->isChecked());
    EXPECT_EQ(column->selected, QStringLiteral("q1"));
    EXPECT_EQ(selection(), "is is");

    // Unknown ids and non-repetition notes are left alone.
    notes_hooks().review_repetition(*window, "nope", "ignore");
    EXPECT_EQ(placed_ids().size(), 4);

    // Ignoring drops that note only and remembers it for this manuscript at this fingerprint; the
    // parked quality check gets fresh warnings.
    notes_hooks().review_repetition(*window, "q0", "anything");
    // Ignoring works by id and not by pair: q2 has the same words as q0 and stays. The action
    // string here is neither "go" nor "allow" and is still handled as an ignore.
    EXPECT_EQ(placed_ids(), QStringList({"q1", "q2", "q3"}));
    const QString project = json_text(session().project().manifest, "projectId");
    EXPECT_EQ(*_repetition_ignored(*window, project, "f1"), std::set<QString>{"q0"});
    EXPECT_TRUE(_repetition_ignored(*window, project, "f2")->empty());
    // Read from the parked sections, not from the host, because these are what the wizard gets
    // back on return.
    EXPECT_EQ(session().publishing().review->sections["qualityCheck"]["warnings"], Json::array({"4 found, 1 ignored"}));

    // Allowing stores the pair and drops every note of it; settings only, so the rest stay.
    notes_hooks().review_repetition(*window, "q2", "allow");
    EXPECT_EQ(placed_ids(), QStringList({"q1", "q3"}));
    EXPECT_EQ(stored(), Json::array({"the the"}));
    EXPECT_TRUE(session().dirty());
    // Allowing "the the" takes both of its occurrences out of the count, 4 - 2 = 2, while the
    // ignored q0 is still counted as one.
    EXPECT_EQ(session().publishing().review->sections["qualityCheck"]["warnings"], Json::array({"2 found, 1 ignored"}));

    // A fullwidth pair is stored normalised and still removes the finding it came from.
    notes_hooks().review_repetition(*window, "q3", "allow");
    // Two notes go at once: the fullwidth q3 and the plain q1 both normalise to "is is".
    EXPECT_TRUE(placed_ids().isEmpty());
    EXPECT_EQ(stored(), Json::array({"is is", "the the"}));
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(PublishingReviewTest, AllowOnAReadOnlyPaneShowsTheSentenceAndKeepsEverything) {
    enter_review(*window, Json::object(), located_findings());
    // Locked only after the findings are placed, so the refusal concerns the exemption alone and
    // there are notes and highlights to lose.
    session().editor()->core().set_read_only(true);
    notes_hooks().review_repetition(*window, "q0", "allow");
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Repeated-word exemptions");
    EXPECT_EQ(prompts->shown[0].text, "This manuscript is read-only.");
    EXPECT_EQ(placed_ids().size(), 4);
    EXPECT_EQ(session().editor()->overlay_view().overlays()->selections().size(), 4);
    // Null, not an empty array: the refused call did not even create the setting.
    EXPECT_TRUE(stored().is_null());
    // Searches the whole test folder, since a refusal meant for the author must not be logged as
    // an application error anywhere.
    QDirIterator files(folder.path(), QDirIterator::Subdirectories);
    while (files.hasNext()) EXPECT_NE(QFileInfo(files.next()).fileName(), "application-error.log");
}

}  // namespace
}  // namespace evrelle::aids
