/*
 * Pins the arithmetic and the verdicts that compare findings with an author's declaration:
 * density, frequency bands, tolerances, pattern keys and the full analysis. analyze() writes its
 * verdict for each finding back into the array it is given and returns the totals by category,
 * while the statuses are only read. learning_candidates() then builds on the safeExpected mark in
 * those verdicts and on the author's statuses. Expected values are written out as numbers or
 * products, so a changed rule shows up as a changed figure.
 */
#include "content_checks/verification.h"
#include "findings_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

using testing::finding;
using testing::FindingShape;

// Density is counted per 10,000 words: 3 detections in 20,000 words give 3 × 10000 / 20000 = 1.5.
// No words or a negative count gives 0 rather than a division by zero or a negative density.
TEST(Verification, DensityAndBands) {
    EXPECT_EQ(density(5, 0), 0.0);
    EXPECT_EQ(density(-3, 1000), 0.0);
    EXPECT_EQ(density(3, 20000), 1.5);
    // The upper end of a band belongs to it: 1.0 is still Rare and 15.0 still Frequent, while
    // 15.01 is already Heavy.
    for (const auto& [value, band] : std::vector<std::pair<double, const char*>>{
             {0.0, "Rare"}, {1.0, "Rare"}, {1.5, "Occasional"}, {15.0, "Frequent"}, {15.01, "Heavy"}})
        EXPECT_EQ(frequency(value), QString::fromLatin1(band)) << value;
    EXPECT_EQ(round_decimals(0.03125, 4), 0.0312);  // an exact tie goes to even
    EXPECT_EQ(round_decimals(2.675, 2), 2.67);      // below the tie in binary
    // The dash separates words, but the apostrophe and the hyphen do not: Don’t, stop, now and
    // well-known make four.
    EXPECT_EQ(word_count(QStringLiteral("Don’t stop—now, well-known.")), 4);
}

TEST(Verification, PatternKeySortsFoldedTermsByCodePoint) {
    Json f = finding({});
    // Sorting by UTF-16 units would put the emoji first, because its leading surrogate 0xD83D is
    // below 0xFF41, the code of the wide letter. By code point it is 0x1F600 and comes last. The
    // key must not depend on the order or the case of the terms in the finding.
    f["canonicalTerms"] = {"Murder", "kill", "\xF0\x9F\x98\x80", "\xEF\xBD\x81", "STRASSE"};  // 😀 sorts after ａ
    EXPECT_EQ(pattern_key(f), QString::fromUtf8("violence|weapons|kill,murder,strasse,ａ,😀"));
}

TEST(Verification, ToleranceExamples) {
    EXPECT_DOUBLE_EQ(tolerance(QStringLiteral("violence"), QStringLiteral("killing"),
                               Json{{"ageRange", "adult"}, {"genre", "Mystery"}}),
                     120.0);
    // Factors multiply instead of replacing one another: 8 × 0.3 × 0.3 = 0.72. The comparison
    // allows for the last binary digits, since 0.3 has no exact binary form.
    EXPECT_DOUBLE_EQ(tolerance(QStringLiteral("violence"), QStringLiteral("gore"),
                               Json{{"ageRange", "children"}, {"genre", "Fantasy"}}),
                     8 * 0.3 * 0.3);
    // Subgenre by concept, then genre by concept, then genre by category.
    EXPECT_DOUBLE_EQ(tolerance(QStringLiteral("violence"), QStringLiteral("killing"),
                               Json{{"genre", "Mystery"}, {"subgenre", "Cozy Mystery"}}),
                     40 * 3.0);
    EXPECT_DOUBLE_EQ(tolerance(QStringLiteral("violence"), QStringLiteral("death"),
                               Json{{"genre", "Mystery"}, {"subgenre", "Cozy Mystery"}}),
                     15 * 3.0);
    EXPECT_DOUBLE_EQ(tolerance(QStringLiteral("sexual_content"), QStringLiteral("x"),
                               Json{{"ageRange", "young_adult"}, {"genre", "Fantasy"}}),
                     15 * 0.75 * 0.5);
    // A null work, with neither age range nor genre, is accepted and still yields a tolerance.
    EXPECT_DOUBLE_EQ(tolerance(QStringLiteral("strong_language"), QStringLiteral("x"), Json()), 60.0);
}

// One finding, the declaration it is held against and the verdicts expected for it. The finding
// and its category have separate expectations because a dismissed finding keeps its own mismatch
// while the category no longer counts it.
struct AnalysisCase {
    const char* name;
    FindingShape shape;
    const char* declared;
    Json work;
    long long words;
    // The author's decisions, keyed by the id of the finding.
    Json statuses;
    const char* finding_comparison;
    const char* category_comparison;
    std::vector<std::string> reasons;
    // Independent of the comparison: the unusual density row is safe although a look is
    // recommended, and the row with intensity 3 under a strong declaration is consistent but not
    // safe.
    bool safe;
};

// The gap between declaration and intensity sets the verdict: intensity 2 is a possible mismatch
// under none but only a recommended review under mild. The last two rows show that density needs
// enough text. 4 detections in 1,000 words are 40 per 10,000 and raise a concern; the same 4 in 99
// words would be about 404, yet raise none.
TEST(Verification, AnalysisEdgeCases) {
    const AnalysisCase cases[] = {
        {"none, intensity 2", {.severity = 2}, "none", Json::object(), 10000, Json::object(), "POSSIBLE MISMATCH",
         "POSSIBLE MISMATCH", {"stronger_than_declaration"}, false},
        {"mild, intensity 2", {.severity = 2}, "mild", Json::object(), 10000, Json::object(), "REVIEW RECOMMENDED",
         "REVIEW RECOMMENDED", {"stronger_than_declaration"}, false},
        {"moderate, intensity 3", {.severity = 3}, "moderate", Json::object(), 10000, Json::object(),
         "POSSIBLE MISMATCH", "POSSIBLE MISMATCH", {"stronger_than_declaration"}, false},
        {"strong, intensity 3", {.severity = 3}, "strong", Json::object(), 10000, Json::object(), "CONSISTENT",
         "CONSISTENT", {}, false},
        {"mild, intensity 1", {.severity = 1}, "mild", Json::object(), 10000, Json::object(), "CONSISTENT",
         "CONSISTENT", {}, true},
        {"young audience", {.severity = 2}, "strong", Json{{"ageRange", "children"}}, 10000, Json::object(),
         "REVIEW RECOMMENDED", "REVIEW RECOMMENDED", {"audience_sensitivity"}, false},
        {"young audience, sensitive reference", {.severity = 0, .sensitive = true, .meaning = "reference"}, "strong",
         Json{{"ageRange", "middle_grade"}}, 10000, Json::object(), "REVIEW RECOMMENDED", "REVIEW RECOMMENDED",
         {"audience_sensitivity"}, false},
        {"dismissed mismatch", {.severity = 3}, "none", Json::object(), 10000,
         Json{{"publishing_check:000000000000000000000001", "dismissed"}}, "POSSIBLE MISMATCH", "CONSISTENT",
         {"stronger_than_declaration"}, false},
        {"mystery reference", {.term = "murder", .matched = "murder", .severity = 0}, "none",
         Json{{"genre", "Mystery"}}, 10000, Json::object(), "CONSISTENT", "CONSISTENT",
         {"genre_contextual_reference"}, true},
        {"escalation", {.severity = 1, .modifiers = {"direct_bodily_impact"}}, "mild", Json::object(), 10000,
         Json::object(), "CONSISTENT", "CONSISTENT", {"direct_bodily_impact"}, false},
        {"unusual density", {.concept_name = "torture", .severity = 1, .occurrences = 4}, "mild", Json::object(), 1000,
         Json::object(), "REVIEW RECOMMENDED", "REVIEW RECOMMENDED", {"unusual_density"}, true},
        {"short manuscript", {.concept_name = "torture", .severity = 1, .occurrences = 4}, "mild", Json::object(), 99,
         Json::object(), "CONSISTENT", "CONSISTENT", {}, true},
    };
    for (const AnalysisCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json findings = Json::array({finding(c.shape)});
        const OrderedJson diagnostics =
            analyze(findings, Json{{"violence", c.declared}}, c.work, c.words, c.statuses, {});
        // Taken after analyze(), which is what writes this entry into the finding.
        const Json& verification = findings[0]["verification"];
        EXPECT_EQ(verification["comparison"], c.finding_comparison);
        EXPECT_EQ(diagnostics["violence"]["comparison"], c.category_comparison);
        // An empty list becomes an empty array, so the reasons must match exactly, in number and
        // order.
        EXPECT_EQ(verification["reasons"], Json(c.reasons));
        EXPECT_EQ(verification["safeExpected"], c.safe);
    }
}

TEST(Verification, DiagnosticsOfACategory) {
    Json findings = Json::array({finding({.severity = 1, .occurrences = 3}), finding({.id = "b", .severity = 0}),
                                 finding({.id = "c", .category = "abuse", .severity = 2})});
    // Intensities come from the single occurrences, here 1, 2 and 1, and not from the finding's
    // own severity of 1. The finding as a whole takes the highest, 2.
    findings[0]["occurrences"] = {{{"term", "stab"}, {"interpretation", {{"severity", 1}}}},
                                  {{"term", "stab"}, {"interpretation", {{"severity", 2}}}},
                                  {{"term", "stab"}, {"interpretation", {{"severity", 1}}}}};
    const Json statuses = {{"b", "dismissed"}};
    // The last argument gives violence as moderate while the ratings say strong; that difference
    // is what declarationChanged reports below.
    const OrderedJson d = analyze(findings, Json{{"violence", "strong"}, {"nudity", "mild"}},
                                  Json{{"ageRange", "adult"}, {"genre", "Horror"}}, 30000, statuses, {},
                                  Json{{"violence", "moderate"}});
    std::vector<std::string> categories;
    for (const auto& [key, value] : d.items()) categories.push_back(key);
    // Rated categories come first, in the sorted key order of the ratings. Abuse has no rating and
    // is known only from a finding, so it follows at the end despite its name.
    EXPECT_EQ(categories, (std::vector<std::string>{"nudity", "violence", "abuse"}));
    const OrderedJson& v = d["violence"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : v.items()) keys.push_back(key);
    // OrderedJson keeps insertion order, so this fixes the order of the entries as well as their
    // names.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "ruleVersion", "manuscriptWordCount", "ageRange", "genre", "subgenre", "declaration",
                        "totalDetections", "densityPer10k", "frequencyBand", "intensityCounts", "expected",
                        "withinDeclaration", "surfacedForReview", "manuallyExpected", "relevant", "notRelevant",
                        "authorOverrides", "declarationChanged", "cautiousDeclaration", "comparison"}));
    // Three occurrences of the first finding and one of b, although b was dismissed. Over 30,000
    // words that is 4 × 10000 / 30000, rounded to 1.3333.
    EXPECT_EQ(v["totalDetections"], 4);
    EXPECT_EQ(v["densityPer10k"], 1.3333);
    EXPECT_EQ(v["frequencyBand"], "Occasional");
    // An intensity that does not occur is still listed, with 0.
    EXPECT_EQ(v["intensityCounts"], OrderedJson({{"0", 1}, {"1", 2}, {"2", 1}, {"3", 0}}));
    EXPECT_EQ(v["notRelevant"], 1);
    EXPECT_EQ(v["authorOverrides"], 1);  // b's default was expected
    EXPECT_EQ(v["declarationChanged"], true);
    EXPECT_EQ(v["cautiousDeclaration"], true);
    EXPECT_EQ(d["nudity"]["cautiousDeclaration"], true);  // declared mild, nothing found
    EXPECT_EQ(d["nudity"]["comparison"], "CONSISTENT");
    // A category without a rating is treated as declared none.
    EXPECT_EQ(d["abuse"]["declaration"], "none");
    EXPECT_EQ(findings[0]["verification"]["intensity"], 2);
    EXPECT_EQ(findings[1]["interpretation"]["state"], "not_relevant");
}

// Runs three analyses over the same array, which still carries the results of the run before. The
// state has to follow the current ratings and statuses each time: expected, then relevant, then
// need_review.
TEST(Verification, NothingIsRememberedBetweenAnalyses) {
    Json findings = Json::array({finding({.severity = 1})});
    const Json ratings = {{"violence", "mild"}};
    Json statuses = Json::object();
    analyze(findings, ratings, Json::object(), 10000, statuses, {});
    EXPECT_EQ(findings[0]["interpretation"]["state"], "expected");
    statuses["publishing_check:000000000000000000000001"] = "relevant";
    OrderedJson d = analyze(findings, ratings, Json::object(), 10000, statuses, {});
    EXPECT_EQ(findings[0]["interpretation"]["state"], "relevant");
    EXPECT_EQ(d["violence"]["relevant"], 1);
    statuses.erase("publishing_check:000000000000000000000001");
    // With the status gone the state is derived afresh, now against none. If the saved state were
    // read back, the finding would still be relevant here.
    d = analyze(findings, Json{{"violence", "none"}}, Json::object(), 10000, statuses, {});
    EXPECT_EQ(findings[0]["interpretation"]["state"], "need_review");
    EXPECT_EQ(d["violence"]["comparison"], "REVIEW RECOMMENDED");
    EXPECT_EQ(statuses, Json::object());  // never written
}

TEST(Verification, SavedFindingsWithoutInterpretations) {
    // Interpreted from their sentences through the saved-evidence interpretation.
    Json f = finding({.concept_name = "killing", .matched = "kill"});
    // Without an interpretation the intensity has to be worked out from the context, where the
    // sentence with the matched word supplies both the 2 and the escalation.
    f.erase("interpretation");
    f["context"] = "Before it. He kill her now. After.";
    const PassageIntensity passage = passage_intensity(f);
    EXPECT_EQ(passage.intensity, 2);
    EXPECT_EQ(passage.escalation, QStringList{QStringLiteral("direct_bodily_impact")});
    // Malformed entries must not stop the analysis. The string is skipped, and the object counts
    // as one detection because neither a count given as text nor occurrences that are not a list
    // can be used; with f that makes 2.
    Json findings = Json::array({f, "not a finding", Json{{"category", "violence"}, {"occurrenceCount", "3"},
                                                          {"occurrences", 7}}});
    const OrderedJson d = analyze(findings, Json{{"violence", "strong"}}, Json::object(), 0, Json(), {});
    EXPECT_EQ(d["violence"]["totalDetections"], 2);
    EXPECT_EQ(findings[0]["verification"]["graphic"], false);  // no interpretation: intensity 3 would be
    // analyze() does not add an interpretation to a finding that came without one.
    EXPECT_FALSE(findings[0].contains("interpretation"));
}

TEST(Verification, LearningCandidates) {
    Json findings = Json::array();
    for (const char* id : {"a", "b"}) {
        Json f = finding({.id = id, .severity = 1});
        // Set by hand because analyze() is not run here; each finding is to be safe to expect.
        f["verification"] = {{"safeExpected", true}};
        findings.push_back(f);
    }
    const Json two = {{"a", "expected"}, {"b", "expected"}};
    EXPECT_TRUE(learning_candidates(findings, two, {}).empty());
    // The offer depends on the detections added up over the pattern, not on the number of
    // findings: 1 + 1 is not enough, 1 + 2 = 3 is.
    findings[1]["occurrenceCount"] = 2;
    const auto offered = learning_candidates(findings, two, {});
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], std::make_pair(QStringLiteral("violence|weapons|stab"), 3));
    // A pattern that has been learned already is not offered again.
    EXPECT_TRUE(learning_candidates(findings, two, {QStringLiteral("violence|weapons|stab")}).empty());

    // A learned pattern only clears the density concern of a safe finding.
    Json dense = Json::array({finding({.severity = 1, .occurrences = 40}), finding({.id = "x", .severity = 2})});
    // 40 detections in 1,000 words are 400 per 10,000, which the learned pattern excuses. The
    // second finding shares the pattern, but its intensity 2 exceeds mild, so learning does not
    // apply to it.
    analyze(dense, Json{{"violence", "mild"}}, Json::object(), 1000, Json::object(), {QStringLiteral("violence|weapons|stab")});
    EXPECT_EQ(dense[0]["verification"]["learned"], true);
    EXPECT_EQ(dense[0]["verification"]["review"], false);
    EXPECT_EQ(dense[1]["verification"]["learned"], false);
}

}  // namespace
}  // namespace evrelle::content_checks
