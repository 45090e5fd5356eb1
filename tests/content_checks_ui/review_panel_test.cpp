/*
 * Runs the review widget inside a fake publish host and reads back what its panel shows. Each test
 * builds its own Hosted, hands it made-up findings through host->load and then acts as a user
 * would, by clicking, typing or marking. Declared ratings and the described work, where a test
 * needs them, are set before the load. The host owns the map of statuses and the review works on
 * that same map, so a test can look at either side. Message boxes and dialogs go to scripted
 * prompts, which supply the answers and record what was asked.
 */
#include "screens_fixture.h"

#include "content_checks/priorities.h"
#include "content_checks/ui/passage_review_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

using testing::finding;
using testing::Hosted;

// Reads the buttons in their order, so one comparison with a list covers number, order and wording
// together.
QStringList captions(const std::vector<QPushButton*>& buttons) {
    QStringList list;
    for (const QPushButton* button : buttons) list << button->text();
    return list;
}

TEST(ReviewPanel, GroupsAndTitles) {
    Hosted hosted;
    // The first finding carries two concepts and is counted under Killing and under Weapons, yet
    // once in the total: All says 2 although the three groups add up to 3.
    hosted.host->load(Json::array({finding({.id = "1", .concepts = {"killing", "weapons"}}),
                                   finding({.id = "2", .category = "substances", .concepts = {"substances"}})}));
    EXPECT_EQ(captions(hosted.panel().category_buttons),
              (QStringList{"All · 2", "Killing · 1", "Weapons · 1", "Alcohol / drug use · 1"}));
    EXPECT_TRUE(hosted.panel().category_buttons[0]->isChecked());
    EXPECT_EQ(hosted.panel().total->text(), QStringLiteral("2 passages found across 3 categories · 2 detections"));
    hosted.panel().category_buttons[2]->click();
    EXPECT_EQ(hosted.panel().heading->text(), QStringLiteral("Weapons"));
    EXPECT_TRUE(hosted.panel().category_buttons[2]->isChecked());
    EXPECT_EQ(hosted.panel().comparison->text(), QStringLiteral("Current declaration: None"));
}

// Two marks on one finding make two undo steps but count as one reviewed passage, hence "1 of 2
// reviewed" and two calls of undo.
TEST(ReviewPanel, MarksAndUndoKeepTheHostsMap) {
    Hosted hosted;
    hosted.host->load(Json::array({finding({.id = "1"}), finding({.id = "2"})}));
    ContentCheckReview& review = hosted.review();
    // The address is kept as well as the content: undo must restore the values inside the host's
    // own map, not swap in another one.
    Json* const map = &hosted.host->statuses;
    const Json before = *map;
    review.mark(hosted.host->findings[0], "relevant");
    review.mark(hosted.host->findings[0], "dismissed");
    EXPECT_EQ((*map)["publishing_check:1"], "dismissed");
    EXPECT_TRUE(hosted.panel().undo->isEnabled());
    EXPECT_EQ(hosted.panel().progress->text(), QStringLiteral("1 of 2 reviewed"));
    review.undo();
    review.undo();
    EXPECT_EQ(*map, before);
    EXPECT_EQ(&review.statuses(), map);
    EXPECT_FALSE(hosted.panel().undo->isEnabled());

    // A refused mark pushes nothing.
    review.mark(hosted.host->findings[0], "maybe");
    EXPECT_TRUE(review.undo_stack.empty());

    // Bulk acceptance pushes a snapshot even when nothing changes.
    review.mark(hosted.host->findings[0], "relevant");
    // QAbstractButton::click does nothing on a disabled button, so the button is enabled by hand
    // to reach the bulk step whatever state the panel left it in.
    hosted.panel().bulk->setEnabled(true);
    hosted.panel().bulk->click();
    // One entry comes from the mark and one from the bulk click.
    EXPECT_EQ(review.undo_stack.size(), 2u);

    // The same map keeps the history; another map starts it anew.
    hosted.host->load(hosted.host->findings);
    EXPECT_EQ(review.undo_stack.size(), 2u);
    Json other = Json::object();
    review.set_findings(hosted.host->findings, other);
    EXPECT_TRUE(review.undo_stack.empty());
    EXPECT_FALSE(hosted.panel().undo->isEnabled());
}

TEST(ReviewPanel, FiltersCountOnlyWhatNeedsReview) {
    Hosted hosted;
    hosted.host->set_ratings({{"violence", "moderate"}});
    hosted.review().configure_context(testing::ADULT_WORK, 50000);
    // The key has to carry the prefix that finding() puts before the id.
    hosted.host->statuses["publishing_check:1"] = "unreviewed";  // restored to review after a default
    hosted.host->load(Json::array({finding({.id = "1", .severity = 1}), finding({.id = "2", .severity = 3})}));
    ContentCheckReview& review = hosted.review();
    int need = 0;
    // The expected number comes from needs_review itself, and the assertion below pins it to 1, so
    // that panel and rule cannot agree on a wrong count unnoticed. Under the declared "moderate",
    // severity 1 asks for nothing and severity 3 does.
    for (const Json& f : hosted.host->findings) need += needs_review(f, hosted.host->statuses) ? 1 : 0;
    // The first lies within the declaration, unreviewed yet not asking for review.
    ASSERT_EQ(need, 1);
    EXPECT_EQ(status(hosted.host->findings[0], hosted.host->statuses), QStringLiteral("unreviewed"));
    EXPECT_EQ(hosted.panel().status_buttons[1]->text(), QStringLiteral("Need Review · %1").arg(need));
    hosted.panel().status_buttons[1]->click();
    // The filter has the same name as the stored status but is narrower: the first finding is
    // "unreviewed" too and still stays out of the list.
    EXPECT_EQ(review.status, QStringLiteral("unreviewed"));
    EXPECT_EQ(int(review.visible_findings.size()), need);
    // An adult audience never shows the youth notice.
    EXPECT_TRUE(hosted.panel().notice->isHidden());
}

// Thirteen terms with 1 to 13 occurrences exceed the row by one. The chips start with the most
// frequent, so term12 with its 13 matches comes first.
TEST(ReviewPanel, AtMostTwelveTermChips) {
    Hosted hosted;
    Json list = Json::array();
    for (int i = 0; i < 13; ++i)
        list.push_back(finding({.id = std::to_string(i), .matched = "term" + std::to_string(i), .occurrences = i + 1}));
    hosted.host->load(list);
    ReviewPanel& panel = hosted.panel();
    ASSERT_EQ(panel.chip_buttons.size(), 12u);
    EXPECT_EQ(panel.chip_buttons[0]->text(), QStringLiteral("term12 · 13 matches"));
    EXPECT_FALSE(panel.chips_note->isHidden());
    EXPECT_EQ(panel.chips_note->text(),
              QStringLiteral("Showing the 12 most common terms. Search or use View All Matches for the rest."));
    // With no match left the chips go away, and the label that explained the limit now carries the
    // message for an empty result.
    panel.search->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(panel.chip_buttons.empty());
    EXPECT_EQ(panel.chips_note->text(), QStringLiteral("No findings match these filters."));
}

// The query is lower case and the section is not, so case must not matter. The saved context of
// both findings lacks the word, which leaves the section as the place where it is found.
TEST(ReviewPanel, SearchFindsASection) {
    Hosted hosted;
    hosted.host->load(Json::array({finding({.id = "1", .section = "Chapter Nine: The Harbour"}), finding({.id = "2"})}));
    hosted.panel().search->setText(QStringLiteral("the harbour"));
    ASSERT_EQ(hosted.review().visible_findings.size(), 1u);
    EXPECT_EQ(json_text(*hosted.review().visible_findings[0], "id"), QStringLiteral("publishing_check:1"));
}

TEST(ReviewPanel, DecliningTheLearningQuestionChangesNothing) {
    Hosted hosted;
    hosted.host->set_ratings({{"violence", "strong"}});
    hosted.review().configure_context(testing::ADULT_WORK, 50000);
    Json list = Json::array();
    for (int i = 0; i < 3; ++i) list.push_back(finding({.id = std::to_string(i), .severity = 0}));
    hosted.host->load(list);
    ContentCheckReview& review = hosted.review();
    // The statuses are written straight into the host's map, past mark(), so the undo stack stays
    // empty and the panel knows nothing of them until render() runs.
    for (const Json& f : hosted.host->findings) hosted.host->statuses[json_text(f, "id").toStdString()] = "expected";
    review.render();
    if (hosted.panel().learn->isHidden()) GTEST_SKIP() << "these findings offer no learning candidate";
    // The answer must be queued before the call, because the question is asked and answered within
    // learn_expected().
    hosted.prompts.answers = {QMessageBox::No};
    review.learn_expected();
    ASSERT_EQ(hosted.prompts.shown.size(), 1u);
    EXPECT_EQ(hosted.prompts.shown[0].title, QStringLiteral("Manuscript Expected patterns"));
    EXPECT_EQ(hosted.prompts.shown[0].default_button, QMessageBox::No);
    EXPECT_TRUE(review.patterns.isEmpty());
    EXPECT_TRUE(review.undo_stack.empty());
    // The same question answered with Yes stores patterns and pushes one undo step, which shows
    // that the empty results above came from the No.
    hosted.prompts.answers = {QMessageBox::Yes};
    review.learn_expected();
    EXPECT_FALSE(review.patterns.isEmpty());
    EXPECT_EQ(review.undo_stack.size(), 1u);
}

// The one finding belongs to violence, so asking for nudity has nothing to open and the user gets
// a message titled with that category.
TEST(ReviewPanel, EmptyCategoryAnswersWithAnInformationBox) {
    Hosted hosted;
    hosted.host->load(Json::array({finding({.id = "1"})}));
    hosted.review().open_category("nudity", false);
    ASSERT_EQ(hosted.prompts.shown.size(), 1u);
    EXPECT_EQ(hosted.prompts.shown[0].title, QStringLiteral("Nudity"));
}

// The tools dialog borrows the panel widget itself, not a copy. While the dialog runs the panel is
// its descendant; afterwards it must be back under the review, hidden and in the first place of
// the layout.
TEST(ReviewPanel, DetailedToolsGiveThePanelBack) {
    Hosted hosted;
    hosted.review().configure_context(testing::ADULT_WORK, 1000);
    hosted.host->load(Json::array({finding({.id = "1"})}));
    QWidget* panel = hosted.panel().root;
    bool shown_inside = false;
    // The step runs while the dialog is open and its return value becomes the dialog's result. The
    // flag starts as false, so the test also fails if the step is never reached.
    hosted.prompts.steps["Detailed content review tools"] = [&](QDialog& dialog) {
        shown_inside = panel->isVisibleTo(&dialog) && dialog.isAncestorOf(panel);
        EXPECT_EQ(dialog.size(), QSize(900, 760));
        return int(QDialog::Accepted);
    };
    hosted.review().open_advanced();
    EXPECT_TRUE(shown_inside);
    EXPECT_EQ(panel->parentWidget(), &hosted.review());
    EXPECT_TRUE(panel->isHidden());
    // indexOf gives -1 for a widget outside the layout, so 0 proves both that the panel returned
    // and that it returned to the front.
    EXPECT_EQ(hosted.review().layout()->indexOf(panel), 0);
}

// One host goes through a series of searches and may reuse earlier work; the other gets the final
// state at once. Texts and diagnostics of both must be equal.
TEST(ReviewPanel, CachedRenderMatchesAFreshOne) {
    auto texts = [](ReviewPanel& p) {
        QStringList all{p.total->text(), p.heading->text(), p.summary->text(), p.comparison->text(),
                        p.bulk->text(), p.review_passages->text(), p.progress->text()};
        all << captions(p.status_buttons) << captions(p.chip_buttons);
        return all;
    };
    Json list = Json::array();
    // Odd numbers are "stabbed" and even ones "shot", three of each, with severities 0, 1, 2, 3,
    // 0, 1.
    for (int i = 0; i < 6; ++i)
        list.push_back(finding({.id = std::to_string(i), .matched = i % 2 ? "stabbed" : "shot", .severity = i % 4}));
    Hosted cached;
    cached.host->set_ratings({{"violence", "mild"}});
    cached.review().configure_context(testing::ADULT_WORK, 20000);
    cached.host->load(list);
    cached.review().mark(cached.host->findings[1], "relevant");
    // Narrowing, then a query that does not hold the last one.
    for (const char* typed : {"s", "sh", "shot", "stab", "sta"}) cached.panel().search->setText(QString::fromLatin1(typed));

    Hosted fresh;
    fresh.host->set_ratings({{"violence", "mild"}});
    fresh.review().configure_context(testing::ADULT_WORK, 20000);
    // Copying the statuses before the load gives the second host the mark of the first without
    // repeating the action.
    fresh.host->statuses = cached.host->statuses;
    fresh.host->load(list);
    fresh.panel().search->setText(QStringLiteral("sta"));
    EXPECT_EQ(texts(cached.panel()), texts(fresh.panel()));
    EXPECT_EQ(cached.review().diagnostics, fresh.review().diagnostics);

    // A changed declaration is seen by the next render.
    cached.host->boxes["violence"]->setCurrentIndex(3);
    fresh.host->boxes["violence"]->setCurrentIndex(3);
    EXPECT_EQ(cached.review().diagnostics, fresh.review().diagnostics);

    // A new list of the same length is searched afresh, not through the last list's matches.
    Json other = Json::array();
    for (int i = 0; i < 6; ++i) other.push_back(finding({.id = std::to_string(i), .matched = "stabbed"}));
    // The search text survives the load. Three of the old findings match "stab" but all six of the
    // new ones do, under the same ids, so matches kept from the old list would still give 3.
    cached.panel().search->setText(QStringLiteral("stab"));
    ASSERT_EQ(cached.review().visible_findings.size(), 3u);
    cached.host->load(other);
    EXPECT_EQ(cached.review().visible_findings.size(), 6u);
}

}  // namespace
}  // namespace evrelle::content_checks
