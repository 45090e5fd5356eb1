// The repetition review panel: its rows and excerpts, and the author's three answers.
#include "aids/repetition_review.h"
#include "exemption_fixture.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QLabel>
#include <QPushButton>

namespace evrelle::aids {
namespace {

// The findings of `text`, each with the id its host gives it, minus the ignored ones.
Json findings_of(const QString& text, const std::set<QString>& allowed, const std::set<QString>& ignored) {
    Json found = Json::array();
    int n = 0;
    for (const auto& finding : repeated_words::find_repetitions(text, allowed)) {
        Json record = repeated_words::to_json(finding);
        record["id"] = "r" + std::to_string(n++);
        if (!ignored.count(json_text(record, "id"))) found.push_back(record);
    }
    return found;
}

QPushButton* button(QWidget& panel, const QString& text) {
    for (QPushButton* candidate : panel.findChildren<QPushButton*>())
        if (candidate->text() == text && candidate->isVisibleTo(&panel)) return candidate;
    return nullptr;
}

TEST(RepetitionExcerpt, MarksCodePointsAsUtf16) {
    const auto marked = [](const RepetitionExcerpt& excerpt) {
        return excerpt.text.mid(excerpt.start, excerpt.end - excerpt.start);
    };
    const RepetitionExcerpt emoji =
        repetition_excerpt(repeated_words::to_json(repeated_words::find_repetitions(QStringLiteral(u"\U0001F600 a < b & the the\nend")).at(0)));
    EXPECT_EQ(emoji.text, QStringLiteral(u"\U0001F600 a < b & the the\nend"));
    EXPECT_EQ(emoji.start, 11);
    EXPECT_EQ(marked(emoji), "the the");
    // Without an offset the first occurrence is marked.
    const RepetitionExcerpt plain = repetition_excerpt(Json{{"context", "x is is"}, {"matchedText", "is is"}});
    EXPECT_EQ(plain.start, 2);
    EXPECT_EQ(marked(plain), "is is");
}

// A review of two repetitions whose navigation records the ids it visits.
class RepetitionReviewTest : public ExemptionsTest {
protected:
    void SetUp() override {
        ExemptionsTest::SetUp();
        panel = std::make_unique<RepetitionReview>(
            *window, [this](const Json& finding) { visited.push_back(json_text(finding, "id")); },
            [this] { recompute(); });
    }
    void recompute() {
        panel->set_findings(findings_of(QStringLiteral("It was the the end. He is is here."),
                                        repeated_words::exemptions(session().project()), *panel->ignored));
    }

    std::vector<QString> visited;
    std::unique_ptr<RepetitionReview> panel;
};

TEST_F(RepetitionReviewTest, TheReviewGoesIgnoresAndAllows) {
    auto shared = std::make_shared<std::set<QString>>();
    panel->ignored = shared;
    recompute();
    ASSERT_EQ(panel->findings().size(), 2u);
    EXPECT_NE(button(*panel, QStringLiteral(u"Repeated-word exemptions\u2026")), nullptr);

    button(*panel, "Go to Text")->click();
    EXPECT_EQ(visited, std::vector<QString>{"r0"});

    // The row clears itself from its own button; the shared set sees the id at once.
    button(*panel, "Ignore Once")->click();
    EXPECT_EQ(*shared, std::set<QString>{"r0"});
    ASSERT_EQ(panel->findings().size(), 1u);
    QApplication::processEvents();

    button(*panel, "Allow \"is is\"")->click();
    EXPECT_EQ(stored(), Json::array({"is is"}));
    EXPECT_TRUE(panel->findings().empty());
    EXPECT_EQ(button(*panel, "Go to Text"), nullptr);

    // A read-only manuscript refuses in the information box and keeps the row.
    shared->clear();
    recompute();
    session().editor()->core().set_read_only(true);
    button(*panel, "Allow \"the the\"")->click();
    EXPECT_EQ(prompts->texts(), QStringList{"This manuscript is read-only."});
    EXPECT_EQ(panel->findings().size(), 1u);
    EXPECT_EQ(stored(), Json::array({"is is"}));
}

// One painted list: each card names itself for assistive technology, the shared answers follow the
// current card, and Enter on a card goes to its text.
TEST_F(RepetitionReviewTest, TheAnswersActOnTheCurrentCard) {
    recompute();
    QListView* list = panel->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              "is is. Possible accidental repetition: " +
                  json_text(panel->findings()[1], "context"));
    EXPECT_EQ(panel->current_row(), 0);

    panel->set_current_row(1);
    EXPECT_NE(button(*panel, "Allow \"is is\""), nullptr);
    button(*panel, "Go to Text")->click();
    button(*panel, "Ignore Once")->click();
    EXPECT_EQ(visited, std::vector<QString>{"r1"});
    EXPECT_EQ(*panel->ignored, std::set<QString>{"r1"});
    ASSERT_EQ(panel->findings().size(), 1u);
    EXPECT_EQ(panel->current_row(), 0);
    EXPECT_NE(button(*panel, "Allow \"the the\""), nullptr);

    panel->show();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(visited, (std::vector<QString>{"r1", "r0"}));
}

}  // namespace
}  // namespace evrelle::aids
