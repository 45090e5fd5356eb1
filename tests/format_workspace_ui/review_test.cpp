/*
 * Drives the Review step from a manuscript to what the author sees and what is stored. Most tests
 * go the same way: manuscript() makes a project from lines, open() installs it and wraps its
 * session in a FakeWindow, check() fills window.book(), select() picks a card by rule, and an
 * action on ReviewStep changes window.data() or the manuscript. check() has to come before
 * select(), which reads the book's issues. Some actions start another check in the background, so
 * those tests wait until poll() returns false. The ReviewCards and ReviewWidgets tests need no
 * manuscript and try the widgets alone.
 */
#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/table_edits.h"
#include "fixtures/manuscript.h"
#include "fixtures/paragraph_records.h"
#include "fixtures/pictures.h"
#include "format_workspace/ui/format_chrome.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_cards.h"
#include "format_workspace/ui/review_host.h"
#include "format_workspace/ui/review_status_label.h"
#include "format_workspace/ui/review_step.h"
#include "format_workspace/ui/review_widgets.h"
#include "model/mapping/document_format.h"
#include "publishing/edition_record.h"
#include "publishing/print/generator.h"
#include "publishing/print/print_layout.h"
#include "format_workspace/ui/live_preview.h"
#include "support/review_host/review_window.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>
#include <future>
#include <memory>

namespace evrelle::format_workspace {
namespace {

using publishing::Issue;
using test_support::FakeWindow;

using testing::line_manuscript;

model::ProjectRecord manuscript(const std::vector<std::string>& lines) { return line_manuscript(lines); }
// Gives the id of the block made from line n, counted from 0: in {"# One", "a"} the paragraph "a"
// has block_id(1).
QString block_id(int n) { return testing::line_block_id(n); }

// A chapter, then a standalone line set apart by three blank lines on each side.
std::vector<std::string> spaced_line(const std::string& line = "The Turning") {
    return {"# One", "a", "", "", "", line, "", "", "", "b"};
}
// Index in spaced_line(): the heading is 0, "a" is 1, the three blanks are 2 to 4, so the line
// itself is 5. It has to follow if that list changes.
constexpr int SPACED = 5;  // the standalone line's block

// Keeps the windows of a test alive until TearDown(), so one test can open several, for example a
// second one over a manuscript saved with its decisions.
class ReviewTest : public test_support::WindowTest<> {
protected:
    // The project is installed before the FakeWindow is made over the session. The vector holds
    // pointers, so a returned reference stays valid when later calls make it grow.
    FakeWindow& open(const model::ProjectRecord& project) {
        shell::MainWindow& main = make_window();
        main.active_session()->install_project(project, std::nullopt);
        formats.push_back(std::make_unique<FakeWindow>(*main.active_session()));
        return *formats.back();
    }
    // The FakeWindows refer to sessions of the main windows, so they are destroyed before the base
    // class cleans up.
    void TearDown() override {
        formats.clear();
        WindowTest::TearDown();
    }

    // Finds a rule's row by title: a row matches when some issue of that rule has the same title.
    // Returns -1 if there is none, which tests also use to show that a finding is gone. It needs a
    // checked book, since it reads the issues through the optional without testing it.
    static int row_of(const FakeWindow& window, const QString& rule) {
        const std::optional<publishing::Book>& book = const_cast<FakeWindow&>(window).book();
        const IssueModel& rows = window.review->issues->findings();
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QString title = rows.row(row).title;
            for (const Issue& issue : book->issues)
                if (issue.rule == rule && issue.title == title) return row;
        }
        return -1;
    }
    static void select(FakeWindow& window, const QString& rule) {
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with the old selection; the printed rule tells which call it was.
        const int row = row_of(window, rule);
        ASSERT_GE(row, 0) << rule.toStdString();
        window.review->issues->setCurrentIndex(window.review->issues->findings().index(row));
    }
    // The actions widget's place in the list's viewport, where the cards are painted.
    static QRect actions_in_list(const ReviewStep& review) {
        const QWidget* actions = review.issue_actions;
        // geometry() is in the parent's coordinates, so the point is mapped from the parent and
        // not from the widget itself.
        const QPoint at = review.issues->viewport()->mapFrom(actions->parentWidget(), actions->geometry().topLeft());
        return {at, actions->size()};
    }
    // Returns a reference into the book's issue list. A new check can replace that list, so tests
    // that need the finding afterwards take a copy.
    static const Issue& finding(FakeWindow& window, const QString& rule) {
        for (const Issue& issue : window.book()->issues)
            if (issue.rule == rule) return issue;
        throw std::runtime_error("no finding " + rule.toStdString());
    }

    std::vector<std::unique_ptr<FakeWindow>> formats;
};

// Readiness over small books: which steps open, what the page and the status say.
TEST_F(ReviewTest, ReadinessOverSmallBooks) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool ready;
        bool listed;
        QString last_badge;  // of the last card
    };
    const Case cases[] = {
        {"clean chapter", {"# One", "a"}, true, false, {}},
        {"scene break before any chapter", {"---", "# One", "a"}, false, true, "Could not resolve"},
        {"standalone line", spaced_line(), false, true, "Needs your review"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow& window = open(manuscript(c.lines));
        ASSERT_TRUE(window.check());
        ReviewStep& review = *window.review;
        EXPECT_TRUE(window.errors.isEmpty());
        EXPECT_EQ(review.review_ready(), c.ready);
        EXPECT_EQ(window.tabs()->isTabEnabled(2), c.ready);
        EXPECT_EQ(window.tabs()->isTabEnabled(4), c.ready);
        EXPECT_EQ(window.tabs()->isTabEnabled(6), c.ready);
        // Tab 3 is open whatever the result, while 2, 4 and 6 follow readiness.
        EXPECT_TRUE(window.tabs()->isTabEnabled(3));
        // Step 1 is the Review step itself; it counts as completed exactly when the book is ready.
        EXPECT_EQ(window.completed_steps().count(1), c.ready ? 1u : 0u);
        EXPECT_EQ(review.continue_button->isEnabled(), c.ready);
        EXPECT_EQ(window.status()->text(),
                  c.ready ? "Manuscript reviewed. Your source remains unchanged."
                          : "Complete review decisions and resolve attention items before designing.");
        // The routine text is hidden on the Review page; a failure-like text is not.
        EXPECT_EQ(window.status()->isHidden(), c.ready);
        // The list with its actions and the card for an empty review exclude each other: one is
        // shown and the other hidden.
        EXPECT_EQ(review.issues->isHidden(), !c.listed);
        EXPECT_EQ(review.issue_actions->isHidden(), !c.listed);
        EXPECT_EQ(review.review_empty_card->isHidden(), c.listed);
        EXPECT_EQ(review.review_empty->text(), "No decisions remaining");
        if (c.listed) {
            // The last row is the one to look at, because blocking findings are placed last: the
            // misplaced scene break comes after a milder finding from the same manuscript.
            const IssueModel& rows = review.issues->findings();
            EXPECT_EQ(card_look(rows.row(rows.rowCount() - 1)).badge, c.last_badge);
        }
    }
}

TEST_F(ReviewTest, BlockingFindingsComeLastUnderOneTitle) {
    // The scene break before the first chapter gives two findings: an unclassified section, which
    // can be reviewed, and the break itself, which is unresolved.
    FakeWindow& window = open(manuscript({"---", "# One", "a"}));
    ASSERT_TRUE(window.check());
    IssueRows& issues = *window.review->issues;
    ASSERT_EQ(issues.findings().rowCount(), 2);
    EXPECT_EQ(issues.findings().row(0).category, "needs_review");
    EXPECT_EQ(issues.findings().row(1).category, "unresolved");
    // "Needs Attention" heads the first card that could not be resolved, and only that one.
    EXPECT_TRUE(issues.card(0).header.isEmpty());
    EXPECT_FALSE(issues.card(1).header.isEmpty());
    // The header lies inside the row of its card, above the card's own rectangle.
    EXPECT_LT(issues.card(1).header.bottom(), issues.card(1).card.top());
    // The category bar counts the blocking finding as needing review, and a decision as handled.
    const auto captions = [&] {
        // Reads the labels afresh at each call, so the same lambda serves before and after the
        // decision.
        return QStringList{window.review->category_labels.at("review")->text(),
                           window.review->category_labels.at("handled")->text(),
                           window.review->overview_values.at("review")->text()};
    };
    EXPECT_EQ(captions(), (QStringList{"Needs review (2)", "Handled (0)", "2"}));
    // Leaving the warning as is does not outweigh the blocking finding.
    select(window, "unclassified");
    window.review->mark_intentional();
    EXPECT_FALSE(window.review->review_ready());
    EXPECT_FALSE(window.tabs()->isTabEnabled(2));
    // The settled warning moves from one count to the other: 2 and 0 become 1 and 1. The blocking
    // finding is the one left.
    EXPECT_EQ(captions(), (QStringList{"Needs review (1)", "Handled (1)", "1"}));
}

// Each card's main action fits its finding: a section's identity is set in the section editor,
// everything else (a repeated word, a misplaced scene break) is mended in the manuscript.
TEST_F(ReviewTest, CardsOfferTheActionThatFitsTheirFinding) {
    FakeWindow& window = open(manuscript({"---", "# One", "It is is fine."}));
    window.show();
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    // "unclassified" comes a second time at the end, so the change back from a manuscript card to
    // a section card is tried too. The cards share one set of buttons, and what one card set must
    // not stay behind for the next.
    const std::pair<const char*, bool> cases[] = {
        {"unclassified", true}, {"adjacent_repetition", false}, {"scene-no-chapter", false}, {"unclassified", true}};
    for (const auto& [rule, section] : cases) {
        SCOPED_TRACE(rule);
        select(window, rule);
        EXPECT_EQ(review.section_button->isVisible(), section);
        // The section button is marked primary even while it is hidden; the go button is the one
        // whose mark changes from card to card.
        EXPECT_EQ(review.section_button->property("primary").toBool(), true);
        EXPECT_EQ(review.go_button->property("primary").toBool(), !section);
        EXPECT_TRUE(review.go_button->isVisible());
    }
}

// A book with only automatic corrections: ready, nothing listed, the corrections grouped.
TEST_F(ReviewTest, AutomaticCorrectionsAreCountedAndGrouped) {
    // Each of the two scene breaks has three blank lines before it. That makes two corrections of
    // one kind, both in chapter One, hence "2 instances" and "One, One" below.
    FakeWindow& window = open(manuscript({"# One", "a", "", "", "", "---", "b", "", "", "", "---", "c", "# Two", "d"}));
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    EXPECT_TRUE(review.review_ready());
    EXPECT_EQ(review.issues->findings().rowCount(), 0);
    EXPECT_FALSE(review.handled_card->isHidden());
    EXPECT_EQ(review.handled_summary->text(), "✓ 2 formatting issues corrected");
    EXPECT_EQ(review.handled_details->text(), "Scene-break spacing — 2 instances\nOne, One");
    EXPECT_TRUE(review.review_title->isHidden());
    QStringList captions, metrics;
    for (const char* key : {"review", "chapters", "scenes", "handled"}) captions << review.category_labels.at(key)->text();
    EXPECT_EQ(captions, (QStringList{"Needs review (0)", "Chapters (2)", "Scene Breaks (2)", "Handled (2)"}));
    // The findings metric says 2 although the list has no row, so it includes the automatic
    // corrections.
    for (const char* key : {"chapters", "scenes", "findings"}) metrics << review.metric_values.at(key)->text();
    EXPECT_EQ(metrics, (QStringList{"2", "2", "2"}));
    EXPECT_EQ(review.overview_values.at("corrected")->text(), "2");
    EXPECT_EQ(review.overview_values.at("review")->text(), "0");
}

// Leave As Is, then the reviewed decisions, then Reopen: the stored list and the audit trail.
TEST_F(ReviewTest, LeaveAsIsAndReopenWriteTheirRecords) {
    FakeWindow& window = open(manuscript(spaced_line()));
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    // A copy, because the finding's id is still compared after the decisions have been made.
    const Issue heading = finding(window, "possible-heading");
    const std::string revision = to_std(window.book()->source_revision);
    select(window, "possible-heading");
    EXPECT_EQ(review.intentional_button->text(), "Leave As Is");
    review.mark_intentional();
    EXPECT_EQ(window.data()["intentional"], Json::array({to_std(heading.id)}));
    // The decision is persisted in the same step, not left for a later save.
    EXPECT_EQ(window.persisted, window.data());
    EXPECT_TRUE(review.review_ready());
    EXPECT_TRUE(review.issues->isHidden());
    EXPECT_FALSE(review.show_ignored->isHidden());

    // A finding left as is drops out of the list, so ignored ones have to be shown before it can
    // be selected and reopened.
    review.show_ignored->setChecked(true);
    select(window, "possible-heading");
    EXPECT_EQ(card_look(review.issues->findings().row(0)).badge, "Ignored");
    EXPECT_EQ(review.intentional_button->text(), "Reopen for review");
    review.mark_intentional();
    // Reopening takes the id out of this list, whereas the audit trail below keeps both entries.
    EXPECT_EQ(window.data()["intentional"], Json::array());
    EXPECT_FALSE(review.review_ready());
    // The trail is appended to, in the order of the decisions. Leaving as is has "overridden"
    // false, reopening has it true.
    const Json expected = Json::array({
        {{"findingId", to_std(heading.id)}, {"findingType", "possible-heading"}, {"blockId", to_std(block_id(SPACED))},
         {"sourceRevision", revision}, {"action", "author-selected"}, {"decision", "leave-as-is"}, {"overridden", false}},
        {{"findingId", to_std(heading.id)}, {"findingType", "possible-heading"}, {"blockId", to_std(block_id(SPACED))},
         {"sourceRevision", revision}, {"action", "author-selected"}, {"decision", "reopen"}, {"overridden", true}},
    });
    EXPECT_EQ(window.data()["reviewActions"], expected);
}

// Choosing a role stores a decision under the block's id, adds an audit entry, persists both and
// starts a new check. pending() right after the call shows that the check runs in the background;
// the wait at the end lets it finish before the window goes away.
TEST_F(ReviewTest, HeadingRoleStoresADecisionAndChecksAgain) {
    FakeWindow& window = open(manuscript(spaced_line()));
    ASSERT_TRUE(window.check());
    const Issue heading = finding(window, "possible-heading");
    select(window, "possible-heading");
    EXPECT_FALSE(window.review->heading_decisions->isHidden());
    window.review->choose_heading_role("chapter");
    EXPECT_TRUE(window.review->pending());
    const Json decision = window.data()["reviewDecisions"][to_std(block_id(SPACED))];
    // The fingerprint is the one the paragraph had when it was checked, so the decision is tied to
    // that text and not to the block id alone.
    EXPECT_EQ(decision, (Json{{"fingerprint", to_std(heading.source->fingerprint)}, {"role", "chapter"}}));
    const Json action = window.data()["reviewActions"].back();
    // "original" records what the check had detected and "corrected" what the author chose.
    // "overridden" is true here even though both name a chapter.
    EXPECT_EQ(action, (Json{{"findingId", to_std(heading.id)},
                            {"findingType", "possible-heading"},
                            {"blockId", to_std(block_id(SPACED))},
                            {"sourceRevision", to_std(window.book()->source_revision)},
                            {"original", "detected chapter"},
                            {"corrected", "chapter"},
                            {"action", "author-selected"},
                            {"overridden", true}}));
    EXPECT_EQ(window.persisted, window.data());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.review->poll(); }, evrelle::testing::scaled(20000)));
}

// The paragraph is edited in the editor between the check and the choice. The choice was made
// about text that has changed since, so nothing is stored or persisted, and a new check starts
// instead.
TEST_F(ReviewTest, HeadingRoleOnAnEditedParagraphStoresNothing) {
    FakeWindow& window = open(manuscript(spaced_line()));
    ASSERT_TRUE(window.check());
    select(window, "possible-heading");
    editor::EditingCore& core = window.session().editor()->core();
    for (QTextBlock block = core.document()->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().property(model::slot::BLOCK_ID).toString() == block_id(SPACED)) {
            // A cursor made from a block stands at its start, so the paragraph now reads "Then The
            // Turning". The loop ends right after the edit.
            QTextCursor(block).insertText(QStringLiteral("Then "));
            break;
        }
    window.review->choose_heading_role("section");
    // Accepts both an absent key and an empty object as nothing stored.
    EXPECT_FALSE(window.data().contains("reviewDecisions") && !window.data()["reviewDecisions"].empty());
    EXPECT_EQ(window.persists, 0);
    EXPECT_TRUE(window.review->pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.review->poll(); }, evrelle::testing::scaled(20000)));
}

// "Combine as Chapter Heading" only when the next block is a paragraph of text.
TEST_F(ReviewTest, CombineShowsOnlyBeforeAParagraphOfText) {
    FakeWindow& window = open(manuscript(spaced_line()));
    ASSERT_TRUE(window.check());
    // A copy of the record as checked; each case starts from it, so no case sees the block of
    // another.
    const model::ProjectRecord checked = window.review->checked_snapshot->record();
    struct Case {
        const char* name;
        Json next;
        bool shown;
    };
    // Being a paragraph is not enough. Its text must be more than white space, and an image in any
    // run rules it out, even beside the text "x".
    const Case cases[] = {
        {"text", {{"type", "paragraph"}, {"runs", Json::array({{{"text", "Then"}}})}}, true},
        {"scene break", {{"type", "sceneBreak"}, {"runs", Json::array({{{"text", ""}}})}}, false},
        {"blank", {{"type", "paragraph"}, {"runs", Json::array({{{"text", "  "}}})}}, false},
        {"image", {{"type", "paragraph"}, {"runs", Json::array({{{"text", "x"}}, {{"image", {{"id", "i"}}}}})}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord changed = checked;
        Json next = c.next;
        next["id"] = to_std(block_id(SPACED + 1));
        // Index 6, the first blank line after the heading, becomes the block that the heading
        // would be combined with.
        changed.blocks[SPACED + 1] = next;
        // Replaces the snapshot without a new check: the findings stay as they were, while the
        // following block is read from the changed record.
        window.review->checked_snapshot = model::RecordSnapshot(changed);
        select(window, "possible-heading");
        // Selecting a row that is already current sends no change signal, so from the second case
        // on the buttons are updated by this direct call.
        window.review->show_issue(window.review->issues->currentIndex());
        EXPECT_EQ(!window.review->heading_choice_buttons.at("combined")->isHidden(), c.shown);
    }
}

// Findings of one rule share one card with their count: Next walks through them, Leave All As Is
// (Ignore All for repetitions) settles the whole card, and a heading role can go to all of them.
TEST_F(ReviewTest, FindingsOfOneRuleShareACard) {
    // Five findings under two rules: "The Turning" and "Later On" stand apart as possible
    // headings, and the last three lines each repeat a word or pair.
    const std::vector<std::string> lines{"# One", "a.", "", "", "", "The Turning", "", "", "", "b.", "", "", "",
                                         "Later On", "", "", "", "It is is fine.", "Was is is too.", "We ran and and ran."};
    FakeWindow& window = open(manuscript(lines));
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    ASSERT_EQ(review.issues->findings().rowCount(), 2) << "two possible headings, three repetitions";

    select(window, "possible-heading");
    // The row is remembered because walking through the group changes what the card shows, not
    // where it stands.
    const int row = review.issues->current_row();
    EXPECT_EQ(review.group_size(), 2);
    EXPECT_FALSE(review.group_actions->isHidden());
    EXPECT_EQ(review.next_button->text(), "Next (1 of 2)");
    EXPECT_TRUE(review.issues->findings().row(row).location.startsWith("1 of 2 · "));
    EXPECT_FALSE(review.apply_to_all->isHidden());
    review.next_in_group();
    EXPECT_EQ(review.issues->current_row(), row) << "the card keeps its place";
    EXPECT_TRUE(review.issues->findings().row(row).location.startsWith("2 of 2 · "));
    EXPECT_EQ(review.next_button->text(), "Next (2 of 2)");
    // From the last finding Next goes round to the first, so 2 of 2 is followed by 1 of 2.
    review.next_in_group();
    EXPECT_TRUE(review.issues->findings().row(row).location.startsWith("1 of 2 · "));

    select(window, "adjacent_repetition");
    EXPECT_EQ(review.group_button->text(), "Ignore All 3");
    review.leave_group_as_is();
    // Ignored repetitions are kept in the step itself. The stored "intentional" list gets just the
    // two headings further down, which is why its size is 2 and not 5.
    EXPECT_EQ(review.ignored_repetitions.size(), 3);
    EXPECT_EQ(review.issues->findings().rowCount(), 1);

    select(window, "possible-heading");
    EXPECT_EQ(review.group_button->text(), "Leave All 2 As Is");
    review.leave_group_as_is();
    EXPECT_EQ(window.data()["intentional"].size(), 2u);
    // Settling a whole card still writes one audit entry for each of its findings.
    EXPECT_EQ(window.data()["reviewActions"].size(), 2u);
    EXPECT_TRUE(review.review_ready());
    ASSERT_TRUE(window.check());
    EXPECT_EQ(row_of(window, "adjacent_repetition"), -1) << "Ignore All holds over a new check";
    EXPECT_TRUE(review.review_ready());

    // A role chosen with "Apply to all" is stored for every finding of the card.
    FakeWindow& roles = open(manuscript(lines));
    ASSERT_TRUE(roles.check());
    select(roles, "possible-heading");
    roles.review->apply_to_all->setChecked(true);
    roles.review->choose_heading_role("body");
    // Decisions are stored by block id, so the two headings give two entries with the same role.
    const Json& decisions = roles.data()["reviewDecisions"];
    ASSERT_EQ(decisions.size(), 2u);
    for (const auto& [id, decision] : decisions.items()) EXPECT_EQ(decision["role"], "body");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !roles.review->poll(); }, evrelle::testing::scaled(20000)));
}

// A repetition can be settled in two ways. Ignore Once covers a single occurrence and stores
// nothing; Allow writes the pair into the project's settings, which changes the document and
// clears each occurrence of it.
TEST_F(ReviewTest, RepetitionsIgnoredOnceOrAllowed) {
    FakeWindow& window = open(manuscript({"# One", "It is is fine.", "Was is is too."}));
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    select(window, "adjacent_repetition");
    EXPECT_EQ(review.intentional_button->text(), "Ignore Once");
    EXPECT_EQ(review.allow_repetition_button->text(), "Allow “is is”");
    EXPECT_TRUE(review.heading_decisions->isHidden());
    review.mark_intentional();
    EXPECT_EQ(row_of(window, "adjacent_repetition"), 0);  // the second one remains
    EXPECT_EQ(review.issues->findings().rowCount(), 1);
    // The key may be absent, so the default makes "not there" and "empty" count the same.
    EXPECT_EQ(window.data().value("intentional", Json::array()), Json::array());
    EXPECT_EQ(window.persists, 0);

    // Cleared first, so that the dirty flag seen below can be put down to allow_repetition().
    window.session().set_dirty(false);
    select(window, "adjacent_repetition");
    review.allow_repetition();
    EXPECT_EQ(window.session().project().settings["repeated_word_exemptions"], Json::array({"is is"}));
    EXPECT_TRUE(window.session().dirty());
    EXPECT_EQ(row_of(window, "adjacent_repetition"), -1);
    EXPECT_TRUE(review.review_ready());

    // A new check brings nothing back: the pair is allowed now.
    ASSERT_TRUE(window.check());
    EXPECT_EQ(row_of(window, "adjacent_repetition"), -1);
}

// Going to a repetition selects it in the editor; one whose end lies past its paragraph only
// places the cursor; an edited paragraph stops with a sentence.
TEST_F(ReviewTest, GoingToARepetition) {
    struct Case {
        const char* name;
        int end;  // past the finding's own end when positive
        bool edit;
        QString selected;
        QString status;
    };
    const Case cases[] = {
        {"in the paragraph", 0, false, "is is", {}},
        {"end past the paragraph", 100, false, "", {}},
        {"paragraph edited", 0, true, "", "This passage changed. Recheck Manuscript before navigating."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow& window = open(manuscript({"# One", "It is is fine."}));
        ASSERT_TRUE(window.check());
        // Pushes the end of the stored finding 100 characters on, past its paragraph.
        // show_results() then builds the cards from the altered book, without a check that would
        // put the end right again.
        if (c.end) {
            for (Issue& issue : window.book()->issues)
                if (issue.rule == "adjacent_repetition") issue.end += c.end;
            window.review->show_results();
        }
        editor::EditingCore& core = window.session().editor()->core();
        QTextBlock paragraph = core.document()->findBlockByNumber(1);
        if (c.edit) {
            // No new check follows this edit, so the finding still describes the paragraph as it
            // was before "So " was added.
            QTextCursor(paragraph).insertText(QStringLiteral("So "));
            window.session().snapshot();
        }
        select(window, "adjacent_repetition");
        window.review->go_issue();
        EXPECT_EQ(core.cursor().selectedText(), c.selected);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(window.status()->text(), c.status);
        } else {
            // Block 1 is the paragraph after the heading. In the case with nothing selected, this
            // is what shows that the cursor went there at all.
            EXPECT_EQ(core.cursor().block().blockNumber(), 1);
        }
    }
}

// A table is part of the book, no finding, and so is one with a picture in a cell; one whose
// picture cannot be read is one finding, and going to it selects the whole table.
TEST_F(ReviewTest, ATableIsOneFindingAndGoingToItSelectsIt) {
    model::ProjectRecord project = manuscript({"# One", "a"});
    project.manifest["schemaVersion"] = 2;
    // The table goes in after "# One" and "a", so its first cell block is blocks[2], which the
    // picture is added to later.
    for (const Json& block : testing::table_blocks({{"rows", 5}, {"columns", 3}})) project.blocks.push_back(block);
    project.blocks.push_back(testing::paragraph_block(QStringLiteral("After the table.")));
    {
        FakeWindow& plain = open(project);
        ASSERT_TRUE(plain.check());
        EXPECT_FALSE(publishing::blocked(*plain.book()));
        // The cells of the table come out as one element, placed after the paragraph "a", which is
        // element 0.
        EXPECT_EQ(plain.book()->sections[0].elements[1].kind, "Table");
    }
    const std::string picture = "11111111-0000-4000-8000-000000000001";
    project.extra.set("images/" + picture, testing::picture_bytes({20, 20}));
    project.blocks[2]["runs"].push_back({{"image", {{"id", picture}, {"width", 20}, {"height", 20}}}});
    {
        FakeWindow& pictured = open(project);
        ASSERT_TRUE(pictured.check());
        EXPECT_FALSE(publishing::blocked(*pictured.book()));
    }
    // The run in the cell still names the same picture; just the bytes behind the name change, so
    // the finding is due to the content and not to a broken reference.
    project.extra.set("images/" + picture, QByteArray("not a picture"));
    FakeWindow& window = open(project);
    ASSERT_TRUE(window.check());
    // Counted by title, to show that the table gives one finding and not one for each of its 15
    // cells.
    int tables = 0;
    for (const Issue& issue : window.book()->issues)
        tables += issue.title == QLatin1String("Table cannot be included in this book layout") ? 1 : 0;
    EXPECT_EQ(tables, 1);
    select(window, "unsupported");
    window.review->go_issue();
    const QTextCursor cursor = window.session().editor()->core().cursor();
    ASSERT_NE(cursor.currentTable(), nullptr);
    int first_row = 0, rows = 0, first_column = 0, columns = 0;
    // Fills in the first row and column and the extent of the selection. 5 rows by 3 columns is
    // the full size of the table made above.
    cursor.selectedTableCells(&first_row, &rows, &first_column, &columns);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(columns, 3);

    // The finding asks the author to remove the table; Table › Delete Table from there takes the
    // table alone and keeps the paragraphs on either side apart.
    editor::EditingCore& core = window.session().editor()->core();
    ASSERT_TRUE(core.table_edits().command(QStringLiteral("delete_table")));
    QStringList paragraphs;
    for (QTextBlock block = core.document()->begin(); block.isValid(); block = block.next()) paragraphs << block.text();
    EXPECT_EQ(paragraphs, (QStringList{QStringLiteral("One"), QStringLiteral("a"), QStringLiteral("After the table.")}));
    // The paragraph before the table still has its own block id, so deleting the table has neither
    // replaced it nor joined it with the next one.
    EXPECT_EQ(core.document()->findBlockByNumber(1).blockFormat().property(model::slot::BLOCK_ID).toString(), block_id(1));
}

// Text an older save left inside a page break is no dead end: its finding moves the text after
// the break in one step, and the check then finds that chapter and no such finding.
TEST_F(ReviewTest, TextInAPageBreakMovesAfterTheBreakInOneStep) {
    model::ProjectRecord project = manuscript({"# One", "a"});
    Json held = testing::heading_block(QStringLiteral("Chapter Two"), 1);
    // Changes the type alone, so the break keeps the text and level of a first-level heading. That
    // is why the moved text counts as a second chapter.
    held["type"] = "pageBreak";
    project.blocks.push_back(held);
    project.blocks.push_back(testing::paragraph_block(QStringLiteral("b")));
    FakeWindow& window = open(project);
    ASSERT_TRUE(window.check());
    // Reads the window's current book at each call, so it can be used before and after the text is
    // moved. Each comparison adds 0 or 1.
    const auto chapters = [&] {
        int count = 0;
        for (const publishing::Section& section : window.book()->sections) count += section.kind == QLatin1String("Chapter");
        return count;
    };
    EXPECT_EQ(chapters(), 1);
    select(window, "page-break-text");
    // This finding cannot be left as is; moving the text is the way out that the card offers.
    EXPECT_FALSE(window.review->intentional_button->isEnabled());
    ASSERT_FALSE(window.review->move_break_text_button->isHidden());
    window.review->move_break_text_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.review->poll(); }, evrelle::testing::scaled(20000)));
    EXPECT_EQ(row_of(window, "page-break-text"), -1);
    EXPECT_EQ(chapters(), 2);
    // The break keeps its place: "One" is block 0, "a" is 1, the emptied break is 2 and the moved
    // heading is 3.
    const QTextBlock moved = window.session().editor()->core().document()->findBlockByNumber(3);
    EXPECT_EQ(moved.text(), "Chapter Two");
    EXPECT_TRUE(window.review->move_break_text_button->isHidden());
}

// A check submitted before an edit whose result arrives after it is dropped.
TEST_F(ReviewTest, StaleResultIsDropped) {
    FakeWindow& window = open(manuscript({"# One", "a"}));
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    // Keeps the session's io worker busy until release is set, so the check submitted next cannot
    // deliver before the manuscript has changed. If an ASSERT ends the test early, destroying the
    // promise also ends the wait, so the worker is not stuck.
    window.session().io().submit([held] { held.wait(); });
    window.review->run_preflight();
    ASSERT_TRUE(window.review->pending());
    EXPECT_FALSE(window.review->rerun_button->isEnabled());
    // The change comes after the check was submitted and before its result, which is what makes
    // that result out of date.
    window.source_changed();
    window.review->run_preflight();  // refused while the first is pending
    // poll() returns true as long as a result is still awaited, which is why the waits in these
    // tests run until it is false.
    EXPECT_TRUE(window.review->poll());
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.review->poll(); }, evrelle::testing::scaled(20000)));
    EXPECT_EQ(window.status()->text(), "Manuscript changed during analysis. Rerun preflight.");
    // The late result is dropped whole: no book is shown from it, and the next check starts from a
    // clean state and succeeds.
    EXPECT_FALSE(window.book().has_value());
    EXPECT_TRUE(window.review->rerun_button->isEnabled());
    ASSERT_TRUE(window.check());
    EXPECT_TRUE(window.book().has_value());
}

// After a recheck every card is new, yet the one actions widget lies in the selected card and works.
TEST_F(ReviewTest, ActionsSurviveARecheck) {
    FakeWindow& window = open(manuscript(spaced_line()));
    window.show();
    ASSERT_TRUE(window.check());
    // The second check rebuilds the cards that the actions widget may have been placed in, so the
    // widget has to outlive them.
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    select(window, "possible-heading");
    const int row = review.issues->current_row();
    EXPECT_TRUE(review.issues->actions_in_card());
    EXPECT_FALSE(review.issue_actions->isHidden());
    // Compared by geometry and not by parent: the cards are painted, and the widget is laid over
    // the place kept for it.
    EXPECT_TRUE(review.issues->card(row).card.contains(actions_in_list(review)));
    EXPECT_EQ(review.issues->passage(row), "Passage: “The Turning”");
    review.intentional_button->click();
    // The click goes through the real button, showing that its connection still works after the
    // rebuild.
    EXPECT_EQ(window.data()["intentional"].size(), 1u);
    // With nothing left to list the actions go home, hidden, and stay alive.
    EXPECT_FALSE(review.issues->actions_in_card());
    EXPECT_TRUE(review.issue_actions->isHidden());
    EXPECT_TRUE(review.review_title->isHidden());
}

// Hundreds of findings of one rule are one card: the result shows in the step that delivers it,
// with the count, and settling one finding changes that one row in place.
TEST_F(ReviewTest, ManyFindingsShowInOneStep) {
    std::vector<std::string> lines{"# One"};
    // Each line has its own number, so the 600 paragraphs differ while the repeated "is is" is the
    // same in all of them.
    for (int n = 0; n < 600; ++n) lines.push_back("It is is line " + std::to_string(n) + ".");
    FakeWindow& window = open(manuscript(lines));
    window.show();
    QApplication::processEvents();
    ReviewStep& review = *window.review;
    IssueRows& issues = *review.issues;
    review.run_preflight();
    ASSERT_TRUE(QTest::qWaitFor([&] { return review.poll() == false; }, evrelle::testing::scaled(60000)));
    // No turn of the event loop since the result: the card is measured and the list is whole.
    ASSERT_EQ(issues.findings().rowCount(), 1);
    EXPECT_TRUE(issues.findings().row(0).location.startsWith("1 of 600 · "));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&issues)->childCount(), 1);
    // The list is exactly as tall as its single card plus the frame above and below, so the card
    // was measured before the result was shown.
    EXPECT_EQ(issues.height(), issues.card(0).height + 2 * issues.frameWidth());
    EXPECT_TRUE(issues.card(0).card.contains(actions_in_list(review)));

    int changed = 0, other = 0;
    // Connected after the result has arrived, so the counters cover just the walk and the click.
    // Updates in place go to "changed", anything that adds, removes or resets rows goes to
    // "other".
    IssueModel& rows = issues.findings();
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&] { ++other; });
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&] { ++other; });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++other; });
    // Starting at finding 1, 299 steps lead to number 300.
    for (int n = 0; n < 299; ++n) review.next_in_group();
    EXPECT_TRUE(rows.row(0).location.startsWith("300 of 600 · "));
    // Copied before the click, to show afterwards that the card kept its id although the finding
    // it showed was settled.
    const QString card = rows.row(0).id;
    review.intentional_button->click();
    EXPECT_EQ(other, 0);
    EXPECT_GE(changed, 1);
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.row(0).id, card);
    // Settling number 300 leaves 599, and the card goes back to the first of them.
    EXPECT_TRUE(rows.row(0).location.startsWith("1 of 599 · "));
    EXPECT_EQ(issues.current_row(), 0);
}

TEST_F(ReviewTest, ManuscriptTextShowsLiterally) {
    // An empty first chapter: its blocking finding quotes the heading.
    model::ProjectRecord project =
        manuscript({"# <b>One</b>", "# Two", "a", "", "", "", "<b>Bold</b> &amp;", "", "", "", "b"});
    // Puts markup into the book title as well, which reaches the overview by another way than the
    // text of the manuscript.
    project.settings["publishing"] = {{"version", 1}, {"setup", {{"title", "<i>Title</i>"}}}};
    FakeWindow& window = open(project);
    ASSERT_TRUE(window.check());
    select(window, "possible-heading");
    ReviewStep& review = *window.review;
    EXPECT_EQ(review.overview_title->text(), "<i>Title</i>");
    EXPECT_EQ(review.issues->passage(review.issues->current_row()), "Passage: “<b>Bold</b> &amp;”");
    // The tool tip of a card quoting the manuscript renders it as written.
    int quoting = 0;
    const IssueModel& rows = review.issues->findings();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QString message = rows.row(row).message;
        quoting += message.contains("<b>One</b>");
        // Renders the tool tip as HTML and reads the plain text back. It equals the message just
        // when the markup in it was escaped: an unescaped "<b>One</b>" would come back as "One".
        QTextDocument shown;
        shown.setHtml(rows.data(rows.index(row), Qt::ToolTipRole).toString());
        EXPECT_EQ(shown.toPlainText(), message);
    }
    EXPECT_EQ(quoting, 1);
    // A QLabel guesses the format by default and would render text that looks like HTML, so each
    // label with text must be set to plain text. This loop also catches labels added later.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

TEST_F(ReviewTest, CardsAreInTheAccessibilityTree) {
    FakeWindow& window = open(manuscript({"# One", "It is is fine.", "Was is is too."}));
    window.show();
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(review.issues);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1) << "the two repetitions share one card";
    QAccessibleInterface* card = list->child(0);
    EXPECT_EQ(card->text(QAccessible::Name), "Possible accidental repetition");
    // The name is the card's title and the description its message, so a screen reader gets both
    // parts of the painted card.
    EXPECT_EQ(card->text(QAccessible::Description), "Review “is is”. This may be intentional.");
    EXPECT_EQ(list->indexOfChild(card), 0);
    // The actions lie over the selected card and follow the list in the tree and in the tab order.
    QAccessibleInterface* column = list->parent();
    QAccessibleInterface* actions = QAccessible::queryAccessibleInterface(review.issue_actions);
    EXPECT_GT(column->indexOfChild(actions), column->indexOfChild(list));
    // Focus and the Tab key need an active window, so the test waits for that first.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    review.issues->setFocus();
    QTest::keyClick(review.issues, Qt::Key_Tab);
    // The go button is the first stop after the list, so the keyboard goes from the chosen card
    // straight to its actions.
    EXPECT_EQ(QApplication::focusWidget(), review.go_button);
    QStringList names;
    for (QFrame* frame : window.findChildren<QFrame*>(QStringLiteral("ReviewCategory"))) names << frame->accessibleName();
    EXPECT_EQ(names, (QStringList{"Needs review summary", "Chapters summary", "Scene Breaks summary", "Handled summary"}));
}

// On the Review page the chrome scrolls with the page and the routine status is hidden; on Design
// it stands in the window's frame. After Review -> Design -> Review everything is where it was, and
// what was said meanwhile shows in both places.
TEST_F(ReviewTest, ReviewPageTakesInTheChrome) {
    FakeWindow& window = open(manuscript({"# One", "a"}));
    window.show();
    window.update_workflow();
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    const FormatChrome::Set& frame = window.chrome().frame();
    // Run on both visits to the Review page; SCOPED_TRACE tells which one failed.
    const auto on_review_page = [&](const char* when) {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        EXPECT_TRUE(review.page->isAncestorOf(window.header()));
        EXPECT_TRUE(window.header()->isVisibleTo(&window));
        EXPECT_TRUE(review.hero->isAncestorOf(window.status()));
        EXPECT_TRUE(review.continue_card->isAncestorOf(window.footer()));
        EXPECT_TRUE(window.footer()->isVisibleTo(&window));
        // The frame has its own header, steps, status and footer. They must be hidden while the
        // page shows its set, or the chrome would appear twice.
        for (QWidget* framed : {frame.header, static_cast<QWidget*>(frame.steps), static_cast<QWidget*>(frame.status),
                                static_cast<QWidget*>(frame.footer)})
            EXPECT_FALSE(framed->isVisibleTo(&window));
        EXPECT_TRUE(window.tabs()->property("reviewPage").toBool());
    };
    on_review_page("first");
    EXPECT_TRUE(window.status()->isHidden());
    // Kept to compare with the second visit: a round trip through Design must not shift the chrome
    // by a pixel.
    const QRect header_at = window.header()->geometry();
    const QRect footer_at = window.footer()->geometry();

    window.tabs()->setTabEnabled(2, true);
    window.navigate_step(2);
    window.update_workflow();
    // header() now answers with the frame's widget, so code that asks the window for its chrome
    // gets the set in use.
    EXPECT_EQ(window.header(), frame.header);
    EXPECT_TRUE(frame.header->isVisibleTo(&window));
    EXPECT_TRUE(frame.footer->isVisibleTo(&window));
    // The same routine text that was hidden on Review is shown here, because hiding it depends on
    // the page.
    EXPECT_FALSE(window.status()->isHidden());
    EXPECT_EQ(window.status()->text(), "Manuscript reviewed. Your source remains unchanged.");
    EXPECT_FALSE(window.tabs()->property("reviewPage").toBool());
    // Set while the frame's status is in use, to see whether the page's status has it after going
    // back. It is no routine text, so it stays visible there.
    window.set_status(QStringLiteral("Preview needs valid choices."));

    window.navigate_step(1);
    window.update_workflow();
    on_review_page("again");
    EXPECT_EQ(window.header()->geometry(), header_at);
    EXPECT_EQ(window.footer()->geometry(), footer_at);
    EXPECT_FALSE(window.status()->isHidden());
    EXPECT_EQ(window.status()->text(), "Preview needs valid choices.");
}

TEST_F(ReviewTest, CardsSetTheListHeight) {
    FakeWindow& window = open(manuscript({"# One", "It is is fine.", "Was is is too.", "Then to to the end."}));
    window.show();
    ASSERT_TRUE(window.check());
    IssueRows& issues = *window.review->issues;
    // Measuring the cards is put off by a timer, so heights read before it has run could be out of
    // date.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !issues.reflow_timer.isActive(); }));
    int total = 0;
    for (int row = 0; row < issues.findings().rowCount(); ++row) {
        const int height = issues.visualRect(issues.findings().index(row)).height();
        EXPECT_GE(height, 120);
        total += height;
    }
    // The height is the sum of all rows plus the frame at top and bottom. That leaves nothing to
    // scroll inside the list; the page around it scrolls instead.
    EXPECT_EQ(issues.height(), total + 2 * issues.frameWidth());
    EXPECT_FALSE(issues.verticalScrollBar()->isVisible());
}

TEST_F(ReviewTest, WordCountWhilePendingAndAfter) {
    FakeWindow& window = open(manuscript({"# One", "three short words"}));
    shell::DocumentSession& session = window.session();
    ReviewStep& review = *window.review;
    // The running timer is what marks a count as still to come. It is started by hand and stopped
    // again before it matters.
    session.timers().count.start();
    review.refresh_overview();
    EXPECT_EQ(review.hero_words->text(), "Word count updating…");
    EXPECT_TRUE(review.overview_words->isHidden());
    session.timers().count.stop();
    session.count_words();
    review.refresh_overview();
    // Built from the session's own count, so the test does not fix how words are counted, just
    // that both labels show that number.
    const QString words = QStringLiteral("%1 words").arg(session.word_count());
    EXPECT_EQ(review.hero_words->text(), words);
    EXPECT_EQ(review.overview_words->text(), words);
    EXPECT_FALSE(review.overview_words->isHidden());
}

// The list keeps its current finding while rows around it change, paints it as selected, and
// starts afresh only when nothing of the old rows is left.
TEST(ReviewCards, SelectionKeepsAcrossARebuild) {
    // Makes a row whose title follows from its id, with a message and category that can be varied
    // to change one thing at a time.
    const auto row = [](const char* id, const char* message = "m", const char* category = "needs_review") {
        return IssueCardRow{QLatin1String(id), QStringLiteral("Title ") + QLatin1String(id), {}, QLatin1String(message),
                            QLatin1String(category)};
    };
    IssueRows issues;
    issues.resize(600, 400);
    issues.show();
    IssueModel& rows = issues.findings();
    rows.set_rows({row("a"), row("b"), row("c"), row("d")});
    issues.setCurrentIndex(rows.index(2));
    // The passage is stored under the finding's id and not its row, which is why it is found again
    // at row 1 after "b" is gone.
    issues.set_passage(QStringLiteral("c"), QStringLiteral("Passage: “c”"));
    issues.reflow();
    const int selected_height = issues.card(2).height;

    int resets = 0, changed = 0;
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
        // Adds up the rows in each range, since a single signal may cover several rows.
        changed += last.row() - first.row() + 1;
    });
    // Taking out "b" moves "c" from row 2 to row 1, and the selection has to move along with it.
    rows.set_rows({row("a"), row("c"), row("d")});
    EXPECT_EQ(issues.current_row(), 1);
    EXPECT_EQ(issues.passage(1), "Passage: “c”");
    rows.set_rows({row("a"), row("c", "a longer message"), row("d", "m", "unresolved")});
    EXPECT_EQ(issues.current_row(), 1);
    EXPECT_EQ(changed, 2);  // the changed message, and the card now under "Needs Attention"
    EXPECT_EQ(rows.attention_row(), 2);
    // Both updates shared ids with the rows before them, so the model was changed step by step. A
    // reset would have cleared the selection.
    EXPECT_EQ(resets, 0);

    issues.reflow();
    EXPECT_EQ(issues.card(1).height, selected_height);
    const QImage painted = issues.viewport()->grab().toImage();
    const auto fill = [&](int index) {
        const QRect card = issues.card(index).card;
        // Samples a point 6 pixels in from the card's left edge at half its height, where the
        // card's fill is expected and not its border.
        return painted.pixelColor(card.left() + 6, card.center().y()).name();
    };
    EXPECT_EQ(fill(1), "#fffaf5");
    EXPECT_EQ(fill(0), "#fffdfa");

    // None of the ids a, c and d is left, so nothing can be carried over: the model resets once
    // and no row is current.
    rows.set_rows({row("x"), row("y")});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(issues.current_row(), -1);
}

// A click anywhere on a card, its badge included, selects it; pointing at a card marks it until
// the pointer leaves the list.
TEST(ReviewCards, ClicksAndPointerFollowTheCards) {
    IssueRows issues;
    issues.resize(600, 400);
    issues.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&issues));
    issues.findings().set_rows({{QStringLiteral("a"), QStringLiteral("A"), {}, QStringLiteral("m"), QStringLiteral("needs_review")},
                                {QStringLiteral("b"), QStringLiteral("B"), {}, QStringLiteral("m"), QStringLiteral("unresolved")}});
    // Lays the cards out now, so the rectangles used as targets for the mouse below are valid.
    issues.reflow();
    QTest::mouseClick(issues.viewport(), Qt::LeftButton, {}, issues.card(1).badge.center());
    EXPECT_EQ(issues.current_row(), 1);
    QTest::mouseMove(issues.viewport(), issues.card(0).title.center());
    EXPECT_EQ(issues.hovered_row(), 0);
    // The pointer does not really leave in a test, so the event is sent to the viewport by hand.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(issues.viewport(), &leave);
    EXPECT_EQ(issues.hovered_row(), -1);
}

TEST(ReviewWidgets, RowsStackBelowTheirThreshold) {
    struct Case {
        int threshold, width;
        bool stacked;
    };
    // A width equal to the threshold still puts both sides next to each other; one pixel less
    // stacks them.
    for (const Case& c : {Case{760, 759, true}, Case{760, 760, false}, Case{540, 539, true}, Case{540, 540, false}}) {
        ResponsiveRow row(new QLabel("left"), new QLabel("right"), c.threshold);
        row.resize(c.width, 200);
        row.show();
        EXPECT_EQ(row.stacked(), c.stacked) << c.threshold << " at " << c.width;
    }
}

TEST(ReviewWidgets, ActionsTakeThreeTwoOrOneColumns) {
    // Inside a parent without a layout, so nothing holds the grid to its minimum width.
    QWidget parent;
    parent.resize(1000, 400);
    auto* made = new CompactActions(&parent);
    CompactActions& actions = *made;
    for (const char* caption : {"Go to Manuscript", "Set Section Type…", "Leave As Is"})
        actions.add(new QPushButton(QLatin1String(caption)));
    auto* below = new QLabel("below");
    actions.add_below(below);
    parent.show();
    std::vector<int> widths;
    // The larger of the two hints counts as the width a button needs, since either may be the
    // greater one.
    for (QPushButton* button : actions.buttons)
        widths.push_back(std::max(button->minimumSizeHint().width(), button->sizeHint().width()));
    // Three columns need three buttons and two gaps of 8 pixels, so 16; two columns need one gap
    // of 8.
    const int all = widths[0] + widths[1] + widths[2] + 16;
    const int two = widths[0] + widths[1] + 8;
    struct Case {
        int width, columns;
    };
    // Each limit is tried exactly and one pixel below it, where the layout must fall back by one
    // column.
    for (const Case& c : {Case{all, 3}, Case{all - 1, 2}, Case{two, 2}, Case{two - 1, 1}}) {
        actions.resize(c.width, 200);
        QApplication::processEvents();
        EXPECT_EQ(actions.columns(), c.columns) << c.width;
        int row = 0, column = 0, rows = 0, columns = 0;
        actions.grid->getItemPosition(actions.grid->indexOf(below), &row, &column, &rows, &columns);
        int last_button_row = 0;
        // column, rows and columns are overwritten here; only the row of each item matters to the
        // check.
        actions.grid->getItemPosition(actions.grid->indexOf(actions.buttons.back()), &last_button_row, &column, &rows,
                                      &columns);
        // The added label moves down as the buttons wrap: with one column they fill three rows,
        // and it has to stand in the fourth.
        EXPECT_EQ(row, last_button_row + 1);
    }
}

TEST(ReviewWidgets, StatusHidesRoutineTextsOnlyOnTheReviewPage) {
    QWidget parent;
    auto* status = new ReviewStatusLabel(QStringLiteral("Reviewing the full manuscript…"), &parent);
    struct Case {
        bool review;
        const char* text;
        bool hidden;
    };
    // One label goes through all the cases, so a text hidden in one case must also come back in
    // the next. The first two differ in the page alone, the last two show that other texts stay
    // visible even on Review.
    for (const Case& c : {Case{true, "Manuscript reviewed. Your source remains unchanged.", true},
                          Case{false, "Manuscript reviewed. Your source remains unchanged.", false},
                          Case{true, "Resolve blocking items before designing.", true},
                          Case{true, "Your manuscript stays unchanged. Formatted books are derived from it.", false},
                          Case{true, "Manuscript changed during analysis. Rerun preflight.", false}}) {
        status->set_review_mode(c.review);
        status->setText(QLatin1String(c.text));
        EXPECT_EQ(status->isHidden(), c.hidden) << c.text;
    }
}

// A heading too tall for the opening page would stop Design; Review asks about it first as a
// finding that blocks the way on, and choosing Regular Text for it clears it.
TEST_F(ReviewTest, AHeadingTooTallForItsOpeningIsAskedFirst) {
    std::string tall = "# Chapter 1 focuses on";
    // 40 repeats of the phrase make the title far longer than an opening page can hold.
    for (int n = 0; n < 40; ++n) tall += " a non-technical presentation";
    FakeWindow& window = open(manuscript({"# One", "a", tall, "b"}));
    ASSERT_TRUE(window.check());
    ReviewStep& review = *window.review;
    // A reference into the book's issues, read before the new role starts another check.
    const Issue& found = finding(window, "opening-too-tall");
    EXPECT_EQ(found.severity, "BLOCKING");
    EXPECT_EQ(found.source->block_id, block_id(2));
    EXPECT_TRUE(found.message.startsWith(QStringLiteral(u"Chapter title \u201CChapter 1 focuses on"))) << found.message.toStdString();
    EXPECT_FALSE(review.review_ready());
    select(window, "opening-too-tall");
    EXPECT_FALSE(review.heading_decisions->isHidden());
    review.choose_heading_role("body");
    EXPECT_EQ(window.data()["reviewDecisions"][to_std(block_id(2))]["role"], "body");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review.poll(); }, evrelle::testing::scaled(20000)));

    // Once saved with the manuscript, the decision holds and nothing blocks.
    model::ProjectRecord decided = manuscript({"# One", "a", tall, "b"});
    // The manuscript is built again from the same lines, so the paragraph matches the fingerprint
    // stored with its decision.
    decided.settings["publishing"] = {{"version", 1}, {"reviewDecisions", window.data()["reviewDecisions"]}};
    FakeWindow& again = open(decided);
    ASSERT_TRUE(again.check());
    EXPECT_EQ(row_of(again, "opening-too-tall"), -1);
    EXPECT_TRUE(again.review->review_ready());
}

// A text box the book cannot carry is turned into paragraphs from its finding in one step; the
// check then finds no text box and the paragraph holds the box's text after it.
TEST_F(ReviewTest, ATextBoxBecomesParagraphsFromItsFinding) {
    model::ProjectRecord project = manuscript({"# One", "a", "b"});
    // The box is put into the paragraph "a", so that paragraph has text of its own besides the
    // box.
    project.blocks[1]["runs"].push_back(testing::text_box_run(QStringLiteral("A note.")));
    FakeWindow& window = open(project);
    ASSERT_TRUE(window.check());
    const auto boxes = [&] {
        return std::count_if(window.book()->issues.begin(), window.book()->issues.end(), [](const Issue& issue) {
            return issue.title == QLatin1String("Text box cannot be included in this book layout");
        });
    };
    ASSERT_EQ(boxes(), 1);
    // Chosen by position and not by rule: the text box finding is expected in the first row.
    window.review->issues->setCurrentIndex(window.review->issues->findings().index(0));
    ASSERT_FALSE(window.review->convert_box_button->isHidden());
    window.review->convert_box_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.review->poll(); }, evrelle::testing::scaled(20000)));
    EXPECT_EQ(boxes(), 0);
    // "One" is block 0 and "a" is 1, so the box's text has become a paragraph of its own between
    // "a" and "b".
    EXPECT_EQ(window.session().editor()->core().document()->findBlockByNumber(2).text(), "A note.");
    EXPECT_TRUE(window.review->convert_box_button->isHidden());
}

// Design's check of the working design over the window's book (its findings set aside): the
// sentence it stops with, or nothing.
QString design_refusal(FakeWindow& window) {
    // Works on a copy, so clearing the findings here leaves the window's book and its cards as
    // they were.
    publishing::Book book = *window.book();
    book.issues.clear();
    Json data = window.data();
    Json setup = publishing::default_setup(window.session().project().manifest);
    // The stored choices are laid over the defaults from the manifest: a key the author has set
    // wins, the others keep their default.
    if (const Json& chosen = json_member(data, "setup", null_json()); chosen.is_object()) setup.update(chosen);
    data["setup"] = std::move(setup);
    try {
        publishing::PrintLayout layout(book, live_edition(data, book.source_revision), window.resources());
        publishing::Generator<QString> pages = layout.build();
        // The generator lays out step by step, and a refusal can come at any step, so it is run to
        // its end.
        while (pages.next()) {
        }
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// count is the number of added phrases, not of words: with 4 words at the start and 4 in each
// phrase, words_of(60) has 244.
std::string words_of(int count) {
    std::string text = "Where the river bends";
    for (int n = 0; n < count; ++n) text += " and the lanterns sway";
    return text;
}

// Each manuscript below stops Design's check of the working design. Review lists the refusal
// first, as a finding that blocks the way on and carries Design's sentence; the action its card
// offers clears it, after which Design's check goes through.
TEST_F(ReviewTest, EveryRefusalOfTheDesignIsAskedFirst) {
    std::vector<std::string> stacked{"# One", "a"};
    // Thirty headings in a row with no text between them; as each is kept with what follows, they
    // cannot be split over pages.
    for (int n = 0; n < 30; ++n) stacked.push_back("## Step " + std::to_string(n));
    stacked.insert(stacked.end(), {"b", "# Two", "c"});
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* rule;
        bool by_role;  // cleared by choosing Regular Text; else by Set Section Type
    };
    const Case cases[] = {
        {"second heading filling the opening", {"# One", "## " + words_of(60), "b"}, "opening-too-tall", true},
        {"heading taller than a page", {"# One", "a", "## " + words_of(160), "b"}, "heading-too-long", true},
        {"headings kept with each other", stacked, "heading-too-long", true},
        {"two dedications", {"# Dedication", "For A.", "# Dedication", "For B.", "# One", "b"}, "dedication-layout", false},
        {"long dedication", {"# Dedication", words_of(120), words_of(120), words_of(120), "# One", "b"}, "dedication-layout", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow& window = open(manuscript(c.lines));
        ASSERT_TRUE(window.check());
        ReviewStep& review = *window.review;
        // Taken from Design itself, so the test compares the two checks and does not repeat the
        // wording of the refusal.
        const QString refused = design_refusal(window);
        ASSERT_FALSE(refused.isEmpty());
        const Issue& found = finding(window, QString::fromLatin1(c.rule));
        EXPECT_EQ(found.severity, "BLOCKING");
        // The message may go on after Design's sentence, so just its beginning is compared.
        EXPECT_TRUE(found.message.startsWith(refused)) << found.message.toStdString();
        EXPECT_FALSE(review.review_ready());
        select(window, QString::fromLatin1(c.rule));
        EXPECT_EQ(review.heading_decisions->isHidden(), !c.by_role);
        if (!c.by_role) { EXPECT_FALSE(review.section_button->isHidden()); }
        // For the dedications the test ends with the section button being offered; the steps below
        // apply to heading roles.
        if (!c.by_role) continue;
        // Needed for the stacked headings, where one finding stands for several paragraphs and a
        // role for a single one would not be enough.
        review.apply_to_all->setChecked(true);
        review.choose_heading_role("body");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !review.poll(); }, evrelle::testing::scaled(20000)));
        // Once saved with the manuscript, the decisions hold and Design goes through.
        model::ProjectRecord decided = manuscript(c.lines);
        decided.settings["publishing"] = {{"version", 1}, {"reviewDecisions", window.data()["reviewDecisions"]}};
        FakeWindow& again = open(decided);
        ASSERT_TRUE(again.check());
        EXPECT_EQ(row_of(again, QString::fromLatin1(c.rule)), -1);
        EXPECT_TRUE(again.review->review_ready());
        // Design is asked again about the decided manuscript: an empty result means that the
        // layout ran to its end.
        EXPECT_EQ(design_refusal(again), "");
    }
}

}  // namespace
}  // namespace evrelle::format_workspace
