/*
 * Checks how findings are identified, ranked, placed in a section and counted for review. Findings
 * are loose JSON, so many cases give a field a wrong type or leave it out and expect a fallback
 * instead of an error. Identity is the key that ties the parts together: status looks up the
 * user's mark under it, and mark_general_expected writes under it. enrich changes the findings in
 * place and stores the priority, section and group that later steps can read.
 */
#include "content_checks/priorities.h"
#include "findings_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

using testing::finding;
using testing::FindingShape;

// The id is used as it stands when there is one; otherwise the identity is built from category,
// start and matched text, joined by colons. A missing part leaves its place blank but keeps the
// colons.
TEST(ReviewPriorities, Identity) {
    Json f = finding({});
    EXPECT_EQ(identity(f), QStringLiteral("publishing_check:000000000000000000000001"));
    f["id"] = "";
    EXPECT_EQ(identity(f), QStringLiteral("violence:14:stabbed"));
    f.erase("id");
    f.erase("start");
    f["matchedText"] = 7;  // a wrong type counts as missing
    EXPECT_EQ(identity(f), QStringLiteral("violence::"));
}

// In the first case the start 109 less contextStart 100 gives place 9, where "stabbed" begins. The
// sentence runs from the mark before it to the mark after it, without either, and the blank after
// the first mark stays. Besides the full stop, "!" and ";" end a sentence. A finding that is not
// an object gives an empty result.
TEST(ReviewPriorities, SentenceOfTheSavedContext) {
    struct Case {
        Json finding;
        const char* sentence;
    } cases[] = {
        {{{"context", "One. Two stabbed here! Three"}, {"contextStart", 100}, {"start", 109}, {"matchedText", "stabbed"}},
         " Two stabbed here"},
        // Without contextStart and without the match in the context: the sentence at the start.
        {{{"context", "First part; second"}, {"matchedText", "absent"}}, "First part"},
        // Folding lengthens "ß": the match is mapped back to the original context.
        {{{"context", "Straße. Then ße STABBED him; after"}, {"matchedText", "stabbed"}}, " Then ße STABBED him"},
        // A UTF-16 distance that cuts a surrogate pair drops its half.
        {{{"context", "a😀.b kill"}, {"contextStart", 0}, {"start", 2}, {"matchedText", "x"}}, "a😀"},
        {{{"context", "😀. x kill y"}, {"contextStart", 0}, {"start", 7}, {"matchedText", "kill"}}, " x kill y"},
        {{{"matchedText", "alone"}}, "alone"},
        {Json::array(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sentence(c.finding), QString::fromUtf8(c.sentence)) << c.finding.dump();
}

// The rows go from the strongest rule to the weakest. A hard block lifts even a reference of
// severity 0 to the top, and so does the graphic flag at severity 1. A direct action comes next,
// and GENERAL is what remains.
TEST(ReviewPriorities, PriorityRules) {
    struct Case {
        FindingShape shape;
        const char* youth;
        const char* priority;
        const char* context_type;
    } cases[] = {
        {{.severity = 0, .meaning = "reference"}, "hard_block_pending_review", "GRAPHIC_OR_HIGH_CONCERN",
         "sensitive_content"},
        {{.severity = 1, .graphic = true}, "review", "GRAPHIC_OR_HIGH_CONCERN", "graphic_description"},
        {{.severity = 3, .meaning = "graphic_injury"}, "review", "GRAPHIC_OR_HIGH_CONCERN", "graphic_injury"},
        {{.severity = 2, .meaning = "direct_action"}, "review", "DIRECT_ACTION", "direct_action"},
        {{.severity = 0, .meaning = "reference"}, "review", "GENERAL", "reference"},
    };
    for (const auto& c : cases) {
        Json f = finding(c.shape);
        f["youthHandling"] = c.youth;
        EXPECT_EQ(priority(f), std::make_pair(QString::fromUtf8(c.priority), QString::fromUtf8(c.context_type)));
    }
    // Without an interpretation the finding is interpreted from its own sentence.
    Json plain = finding({.concept_name = "killing", .matched = "kill"});
    // Removes the stored interpretation, so the result now depends on the context set below.
    plain.erase("interpretation");
    // The "not" in the sentence of the match turns the killing into a negated reference; the same
    // verb without it, further down, is a direct action.
    plain["context"] = "Before it. He did not kill her. After.";
    EXPECT_EQ(priority(plain), std::make_pair(GENERAL, QStringLiteral("negated_reference")));
    plain["context"] = "Before it. He kill her now. After.";
    EXPECT_EQ(priority(plain), std::make_pair(DIRECT, QStringLiteral("direct_action")));
}

TEST(ReviewPriorities, EnrichFindsSections) {
    // The text is plain ASCII, so the UTF-16 positions found by indexOf equal the code point
    // positions that the findings store. The last heading has 98 characters.
    const QString text = QStringLiteral(
        "Intro stabbed\nChapter 12: The Harbour\nHe stabbed him\nPartner stabbed\nChapter %1\nlate stabbed")
                             .arg(QString(90, u'x'));
    // Finds the occurrence with the zero-based number nth, each search starting one past the last
    // hit. The marker must occur often enough: after a miss the position is -1 and the search
    // would begin again at the front.
    auto at = [&](const char* marker, int nth = 0) {
        qsizetype position = -1;
        for (int i = 0; i <= nth; ++i) position = text.indexOf(QString::fromLatin1(marker), position + 1);
        return position;
    };
    Json findings = Json::array();
    for (const qsizetype start : {at("stabbed"), at("stabbed", 1), at("stabbed", 2), at("stabbed", 3),
                                  at("Chapter 12")}) {
        Json f = finding({});
        f["codePointStart"] = start;
        findings.push_back(f);
    }
    // An entry that is no object has to pass through unchanged and keep its place in the list.
    findings.push_back("not a finding");
    enrich(findings, text);
    EXPECT_EQ(findings[0]["section"], "Manuscript");
    EXPECT_EQ(findings[1]["section"], "Chapter 12: The Harbour");
    EXPECT_EQ(findings[2]["section"], "Chapter 12: The Harbour");  // Partner is no heading
    EXPECT_EQ(findings[3]["section"], "Chapter 12: The Harbour");  // a heading too long is none
    EXPECT_EQ(findings[4]["section"], "Chapter 12: The Harbour");  // a heading at the start counts
    EXPECT_EQ(findings[1]["review_priority"], "DIRECT_ACTION");
    EXPECT_EQ(findings[1]["reviewPriorityVersion"], 2);
    EXPECT_EQ(findings[1]["group_key"], "weapons");
    EXPECT_EQ(findings[5], "not a finding");

    // A second enrichment without text keeps the sections.
    enrich(findings);
    EXPECT_EQ(findings[1]["section"], "Chapter 12: The Harbour");
    Json bare = Json::array({Json{{"category", "abuse"}}});
    enrich(bare);
    EXPECT_EQ(bare[0]["section"], "Manuscript");
    // Without a concept the group falls back to the category.
    EXPECT_EQ(bare[0]["group_key"], "abuse");
}

TEST(ReviewPriorities, StatusesAndCounts) {
    Json safe = finding({});
    safe["verification"] = {{"safeExpected", true}, {"autoExpected", true}, {"review", false}};
    Json unsafe = finding({.id = "b"});
    unsafe["verification"] = {{"safeExpected", false}, {"autoExpected", false}, {"review", false}};
    Json flagged = finding({.id = "c"});
    flagged["verification"] = {{"safeExpected", false}, {"autoExpected", false}, {"review", true}};

    // The marks are keyed by identity; the long key is the default id of the fixture and so
    // belongs to the first finding.
    const Json statuses = {{"b", "expected"}, {"c", "expected"}, {"publishing_check:000000000000000000000001", "odd"}};
    EXPECT_EQ(status(safe, Json::object()), QStringLiteral("expected"));  // the default of a safe finding
    EXPECT_EQ(status(safe, statuses), QStringLiteral("unreviewed"));     // other texts read as unreviewed
    EXPECT_EQ(status(unsafe, statuses), QStringLiteral("unreviewed"));   // may not be expected
    // An unreviewed status alone does not call for a review; the verification's own review flag is
    // false here.
    EXPECT_FALSE(needs_review(unsafe, statuses));                         // within the declaration
    // The stored "expected" does not silence a finding whose verification asks for a review.
    EXPECT_TRUE(needs_review(flagged, statuses));

    // Without a verification the priority decides.
    Json general = finding({.id = "d"});
    general["review_priority"] = "GENERAL";
    EXPECT_TRUE(can_expect(general));
    EXPECT_FALSE(needs_review(general, Json::object()));
    general["review_priority"] = "DIRECT_ACTION";
    EXPECT_TRUE(needs_review(general, Json::object()));

    // Bulk acceptance never turns relevant or dismissed into expected.
    Json findings = Json::array({safe, finding({.id = "e"}), finding({.id = "f"}), unsafe, 5});
    // Gives "e" and "f" the same verification as the first finding, so that only their marks
    // differ. The finding "b" remains one that may not be expected, and the number 5 is no
    // finding.
    for (std::size_t i = 1; i <= 2; ++i) findings[i]["verification"] = safe["verification"];
    Json map = {{"e", "relevant"}, {"f", "unreviewed"}};
    mark_general_expected(findings, map);
    // "f" changes, the first finding is added, "e" keeps its mark, and neither "b" nor the number
    // gets an entry.
    EXPECT_EQ(map, (Json{{"e", "relevant"}, {"f", "expected"}, {"publishing_check:000000000000000000000001", "expected"}}));
    // Starts as JSON null, not as an object, and must become a map with the three findings that
    // may be expected.
    Json none;
    mark_general_expected(findings, none);
    EXPECT_EQ(none.size(), 3u);
}

TEST(ReviewPriorities, DetectionsAndTerms) {
    // Only a positive whole number is taken as the count. Zero, negative, fractional, textual and
    // null values count as 1, so a finding never vanishes from the totals.
    for (const auto& [value, count] : std::vector<std::pair<Json, int>>{
             {Json(5), 5}, {Json(0), 1}, {Json(2.5), 1}, {Json("3"), 1}, {Json(-4), 1}, {Json(), 1}}) {
        Json f = finding({});
        f["occurrenceCount"] = value;
        EXPECT_EQ(detection_count(f), count) << value.dump();
    }
    Json two = finding({.occurrences = 5});
    // Two terms share one finding, so its five occurrences are not credited to each: "murder"
    // counts once.
    two["canonicalTerms"] = {"Stab", "murder"};
    Json one = finding({.term = "STAB", .occurrences = 5});
    Json listed = finding({});
    listed["occurrences"] = {{{"term", "Kill"}, {"concept", "killing"}}, {{"term", "stab"}, {"concept", "weapons"}},
                             {{"term", "kill"}}};
    Json odd = finding({});
    odd["occurrences"] = "none";  // not a list: no occurrences
    odd["canonicalTerms"] = Json::array();
    odd["triggers"] = Json::array();
    odd.erase("matchedText");
    const TermCounts all = term_counts(Json::array({two, one, listed, odd, 7}));
    // Terms are compared in lower case. "stab" gets 1 from the first finding, 5 from the second
    // and 1 from the listed occurrences, 7 in all. The finding without a usable term counts as
    // "other", and the number is skipped.
    EXPECT_EQ(all, (TermCounts{{QStringLiteral("stab"), 7}, {QStringLiteral("murder"), 1}, {QStringLiteral("kill"), 2},
                               {QStringLiteral("other"), 1}}));
    // The concept filter drops "stab", which belongs to weapons, but keeps the second "kill",
    // whose occurrence names no concept.
    EXPECT_EQ(term_counts(Json::array({listed}), QStringLiteral("killing")),
              (TermCounts{{QStringLiteral("kill"), 2}}));
    EXPECT_TRUE(has_term(two, QStringLiteral("MURDER")));
    EXPECT_FALSE(has_term(two, QStringLiteral("kill")));

    Json f = finding({});
    f["section"] = "Chapter 1";
    // Pins the order of the parts as well as the lower case; the section is included, so a search
    // for a chapter finds its passages.
    EXPECT_EQ(searchable(f),
              QStringLiteral("stabbed before it. he stabbed the man. after it. violence violence weapons chapter 1 stab stabbed"));
}

}  // namespace
}  // namespace evrelle::content_checks
