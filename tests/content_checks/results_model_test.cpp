/*
 * Pins the wording and counts that the declaration results show to an author. The helpers build
 * one finding with its verification record, feed it through result_rows under a single category
 * and hand back that category's row, whose texts are compared literally. The second test skips
 * findings: it builds rows directly and passes them to result_summary, then checks the audience
 * names read from the work's details. The expected strings are the contract here, so a change of
 * wording, plural or order in the model must be matched in these checks.
 */
#include "content_checks/results_model.h"
#include "content_checks/verification.h"
#include "findings_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

using testing::finding;
using testing::FindingShape;

// A verified finding: its verification record as the rows read it.
Json verified(const char* id, const char* category, int intensity, bool review, std::vector<std::string> reasons) {
    // Only the id and category are set here; whatever else a finding holds comes from the
    // fixture's defaults.
    Json f = finding({.id = id, .category = category});
    // safeExpected is the opposite of review, so a test can't build a finding that has both set.
    f["verification"] = {{"intensity", intensity}, {"review", review}, {"safeExpected", !review},
                          {"autoExpected", false}, {"reasons", reasons}};
    return f;
}

// Runs one category through result_rows. The key is fixed to "violence" whatever the caption says,
// so findings passed in must carry that category. Statuses are keyed by finding id.
DeclarationResultRow row_of(const char* caption, const char* rating, const Json& findings, const Json& statuses,
                            const Json& diagnostic = Json(), const Json& work = Json::object()) {
    // With no diagnostic given, the category's entry is present but null, so these calls also
    // cover a row without any comparison.
    const auto rows = result_rows({{QStringLiteral("violence"), QString::fromUtf8(caption)}},
                                  Json{{"violence", rating}}, Json{{"violence", diagnostic}}, findings, statuses, work);
    // at() throws if no row came back, which fails the test instead of reading past the end.
    return rows.at(0);
}

TEST(ResultsModel, RowsForEachExplanation) {
    // An empty rating reads as a declaration of None, and a null diagnostic as CONSISTENT. The
    // caption is lowercased inside the sentence.
    const DeclarationResultRow empty = row_of("Strong language / profanity", "", Json::array(), Json::object());
    EXPECT_EQ(empty.outcome, QStringLiteral("CONSISTENT"));
    EXPECT_EQ(empty.verdict, QStringLiteral("Evrelle agrees"));
    EXPECT_EQ(empty.declaration, QStringLiteral("None"));
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.explanation, QStringLiteral("We found no strong language / profanity indicators in this manuscript. "
                                                "No action is needed for this category."));
    EXPECT_EQ(empty.reasons, QStringList{QStringLiteral("No passages require review")});
    EXPECT_EQ(empty.action, QStringLiteral("View details"));

    // The finding asks for review, but its status is looked up by id "a" and a dismissal overrides
    // that request, so the action only offers a view.
    const Json dismissed = Json::array({verified("a", "violence", 2, true, {})});
    const DeclarationResultRow marked = row_of("Violence", "mild", dismissed, Json{{"a", "dismissed"}});
    EXPECT_EQ(marked.explanation,
              QStringLiteral("You marked the matches in this category as not relevant. No further passage review is needed."));
    EXPECT_EQ(marked.reasons, QStringList{QStringLiteral("1 passage marked not relevant")});
    EXPECT_EQ(marked.action, QStringLiteral("View matches"));

    // One passage with two reasons is counted once under each of them, and the declaration line
    // comes last. The count of 1 also selects the singular forms.
    const DeclarationResultRow one =
        row_of("Violence", "mild", Json::array({verified("a", "violence", 2, true, {"unusual_density", "audience_sensitivity"})}),
               Json::object(), Json{{"comparison", "REVIEW RECOMMENDED"}});
    EXPECT_EQ(one.explanation,
              QStringLiteral("1 passage deserves a closer look alongside your Mild declaration and intended audience."));
    EXPECT_EQ(one.reasons, (QStringList{QStringLiteral("1 passage occurs more often than expected for this book"),
                                        QStringLiteral("1 passage deserves attention for your intended audience"),
                                        QStringLiteral("Your current declaration is Mild")}));
    EXPECT_EQ(one.action, QStringLiteral("Review 1 passage"));
    EXPECT_EQ(one.verdict, QStringLiteral("Evrelle recommends a review"));

    // Holds two findings, despite its name. Both carry stronger_than_declaration, giving "2
    // passages"; only "a" has graphic_bodily_detail and high_sensitivity, giving "1 passage" for
    // sensitive detail.
    const Json three = Json::array(
        {verified("a", "violence", 3, true, {"graphic_bodily_detail", "stronger_than_declaration", "high_sensitivity"}),
         verified("b", "violence", 3, true, {"stronger_than_declaration", "direct_bodily_impact"})});
    const DeclarationResultRow mismatch = row_of("Violence", "none", three, Json::object(),
                                                 Json{{"comparison", "POSSIBLE MISMATCH"}});
    EXPECT_EQ(mismatch.explanation,
              QStringLiteral("2 passages may be stronger than your current None declaration. Take a closer look, then "
                             "decide whether to keep or adjust your declaration."));
    EXPECT_EQ(mismatch.reasons, (QStringList{QStringLiteral("2 passages may be stronger than your declaration"),
                                             QStringLiteral("1 passage contains sensitive detail worth checking"),
                                             QStringLiteral("Your current declaration is None")}));
    EXPECT_EQ(mismatch.review_count, 2);

    // Same findings and comparison as before, now with both marked relevant. Marking every passage
    // replaces the per-reason lines and turns the review action into a plain view, while the
    // declaration line stays.
    const DeclarationResultRow reviewed = row_of("Violence", "none", three, Json{{"a", "relevant"}, {"b", "relevant"}},
                                                 Json{{"comparison", "POSSIBLE MISMATCH"}});
    EXPECT_EQ(reviewed.reasons, (QStringList{QStringLiteral("Flagged passages have been reviewed"),
                                             QStringLiteral("Your current declaration is None")}));
    EXPECT_EQ(reviewed.action, QStringLiteral("View matches"));

    // Neither finding needs review. The reference reason puts "a" among general references, and
    // intensity 1 puts "b" among mild passages.
    const Json calm = Json::array({verified("a", "violence", 0, false, {"genre_contextual_reference"}),
                                   verified("b", "violence", 1, false, {})});
    // The work's details supply the audience and genre named in the text, and the subgenre is used
    // in place of the genre. The cautiousDeclaration flag adds the closing sentence.
    const DeclarationResultRow consistent =
        row_of("Violence", "moderate", calm, Json::object(), Json{{"comparison", "CONSISTENT"}, {"cautiousDeclaration", true}},
               Json{{"ageRange", "young_adult"}, {"genre", "Mystery"}, {"subgenre", "Cozy Mystery"}});
    EXPECT_EQ(consistent.explanation,
              QStringLiteral("The content we found appears consistent with your Moderate declaration and selected "
                             "audience. 1 passage fits the ordinary reference context for Young Adult Cozy Mystery. Your "
                             "declaration is more cautious than the scan suggests, and you may keep it."));
    EXPECT_EQ(consistent.reasons, (QStringList{QStringLiteral("1 passage is a general reference"),
                                               QStringLiteral("1 passage appears mild"),
                                               QStringLiteral("No strong or graphic passages")}));
    // Without work details the text falls back to "this genre", and without the cautious flag
    // nothing follows it. An intensity of 3 rules out the "No strong or graphic passages" line, so
    // the last reason compares with the declaration instead.
    const DeclarationResultRow plain = row_of("Violence", "strong", Json::array({verified("a", "violence", 0, false, {"genre_contextual_reference"}),
                                                                                 verified("b", "violence", 3, false, {})}),
                                              Json::object());
    EXPECT_TRUE(plain.explanation.endsWith(QStringLiteral("1 passage fits the ordinary reference context for this genre.")));
    EXPECT_EQ(plain.reasons.last(), QStringLiteral("Detected intensity is within your declaration"));
}

TEST(ResultsModel, SummaryAndAudience) {
    // Builds rows by position, so the order of the fields in DeclarationResultRow matters. Both
    // limits count from the front: with (10, 5, 2) the two rows still to review are among the five
    // consistent ones.
    auto rows_with = [](int total, int consistent, int remaining) {
        std::vector<DeclarationResultRow> rows;
        for (int i = 0; i < total; ++i)
            rows.push_back(DeclarationResultRow{QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("None"),
                                                i < consistent ? QStringLiteral("CONSISTENT")
                                                               : QStringLiteral("REVIEW RECOMMENDED"),
                                                {}, {}, {}, 0, i < remaining ? 1 : 0, {}});
        return rows;
    };
    // Five of ten consistent rows do not count as most. The action says 2 because it follows the
    // rows with passages left, not the five rows with another outcome.
    const ResultSummary five = result_summary(rows_with(10, 5, 2));
    EXPECT_TRUE(five.message.startsWith(QStringLiteral("A few declarations deserve a closer look. Start with")));
    EXPECT_EQ(five.action, QStringLiteral("Review 2 Categories"));
    // Six of ten is enough for "Most", and a single remaining row gives the singular "Category".
    EXPECT_TRUE(result_summary(rows_with(10, 6, 1)).message.startsWith(QStringLiteral("Most declarations appear consistent.")));
    EXPECT_EQ(result_summary(rows_with(10, 6, 1)).action, QStringLiteral("Review 1 Category"));
    // An empty list must still give a full summary, with the same wording as when nothing needs
    // attention.
    const ResultSummary none = result_summary({});
    EXPECT_EQ(none.checked, 0);
    EXPECT_EQ(none.message,
              QStringLiteral("Your declarations appear consistent with the manuscript. No passage review is needed."));
    EXPECT_EQ(none.action, QStringLiteral("Continue Publishing"));
    // One of the three rows is not consistent but nothing is left to review, so the message speaks
    // of a finished review.
    EXPECT_TRUE(result_summary(rows_with(3, 2, 0)).message.startsWith(QStringLiteral("You have reviewed")));

    // A missing age range has its own text. Otherwise underscores become spaces and each word gets
    // a capital, but the letter after an apostrophe stays small.
    EXPECT_EQ(audience_name(Json::object()), QStringLiteral("Not Selected"));
    EXPECT_EQ(audience_name(Json{{"ageRange", "young_adult"}}), QStringLiteral("Young Adult"));
    EXPECT_EQ(audience_name(Json{{"ageRange", "reader's_choice"}}), QStringLiteral("Reader's Choice"));
}

}  // namespace
}  // namespace evrelle::content_checks
