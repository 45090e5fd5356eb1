// The content scan over the small test lexicon: where findings lie, what they hold, how
// occurrences merge, the evidence it keeps, its stable ids and bytes, and its threads.
#include "common/json_writer.h"
#include "content_checks/content_fixtures.h"
#include "content_checks/scan.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::content_checks;

namespace {

// Loaded on the first call and then shared by the tests that use it. Initialisation of a local
// static is thread-safe, and the const reference lets two threads scan with the same checker.
const ContentChecker& checker() {
    static const ContentChecker loaded(evrelle::testing::test_lexicon_path());
    return loaded;
}

// Keeps the order of the scan's findings, so the first element is the first finding of that
// category in the result.
std::vector<OrderedJson> findings_of(const OrderedJson& result, const char* category) {
    std::vector<OrderedJson> found;
    for (const auto& finding : result["findings"])
        if (finding["category"] == category) found.push_back(finding);
    return found;
}

// Turns a whole result into one string, so that runs can be compared in a single check and a
// failing report can be printed.
std::string bytes(const OrderedJson& value) { return write_json(value, JsonStyle::canonical_in_order()); }

}  // namespace

// Each row of the table is a separate scan that looks at one category only. Rows that expect no
// findings leave the position fields at zero, and those are not checked.
TEST(ContentScan, FindingsLieWhereTheAuthorWroteThem) {
    struct Case {
        const char* name;
        QString text;
        const char* category;
        int findings;          // of the category
        QString matched;       // of the first
        // The end is one past the last unit. In the row outside the BMP, two emoji take four units
        // and the space one, so "stab" starts at 5 here but at code point 3.
        int start, end;        // UTF-16, of the first
        int code_point_start;  // of the first
        // Hits merged into the finding, which can be more than one even when the finding count is
        // 1.
        int occurrences;       // of the first
    };
    // The gap rows fix the merging limit: 4 + 150 + 4 gives one finding from 0 to 158, while one
    // more space leaves two, the first ending at 4. An exclusion works per category, so "a stab in
    // the dark" is dropped for violence and kept for abuse. A contextual term needs its cue in the
    // same sentence, and support groups must all be present.
    const Case cases[] = {
        {"soft hyphen kept in the passage", QStringLiteral("He sta\u00ADbbed it"), "violence", 1, QStringLiteral("sta\u00ADbbed"), 3, 11, 3, 1},
        {"zero-width space", QStringLiteral("A sta\u200Bb."), "abuse", 1, QStringLiteral("sta\u200Bb"), 2, 7, 2, 1},
        {"em dash for a hyphen, letter after a final mark", QStringLiteral("What the \u2014hell"), "strong_language", 1, QStringLiteral("What the \u2014"), 0, 10, 0, 1},
        {"phrase across a line break", QStringLiteral("a knife\nfight"), "violence", 1, QStringLiteral("knife\nfight"), 2, 13, 2, 2},
        {"ligature covered whole", QStringLiteral("The \uFB01zz went flat"), "substances", 1, QStringLiteral("\uFB01zz"), 4, 7, 4, 1},
        {"outside the BMP", QStringLiteral("\U0001F600\U0001F600 stab"), "abuse", 1, QStringLiteral("stab"), 5, 9, 3, 1},
        {"term and its duplicate variant once", QStringLiteral("stab"), "violence", 1, QStringLiteral("stab"), 0, 4, 0, 1},
        {"gap of 150 merges", QStringLiteral("stab") + QString(150, u' ') + QStringLiteral("stab"), "abuse", 1,
         QStringLiteral("stab") + QString(150, u' ') + QStringLiteral("stab"), 0, 158, 0, 2},
        {"gap of 151 parts", QStringLiteral("stab") + QString(151, u' ') + QStringLiteral("stab"), "abuse", 2, QStringLiteral("stab"), 0, 4, 0, 1},
        {"two concepts of one category merge", QStringLiteral("Damn it."), "strong_language", 1, QStringLiteral("Damn it"), 0, 7, 0, 2},
        {"a word inside a phrase of its concept", QStringLiteral("a well\u2010aimed blow"), "violence", 1, QStringLiteral("well\u2010aimed blow"), 2, 17, 2, 1},
        {"global exclusion", QStringLiteral("a stab in the dark"), "violence", 0, {}, 0, 0, 0, 0},
        {"the other category still counts", QStringLiteral("a stab in the dark"), "abuse", 1, QStringLiteral("stab"), 2, 6, 2, 1},
        {"contextual with its cue in the sentence", QStringLiteral("The captive was tortured."), "violence", 1, QStringLiteral("tortured"), 16, 24, 16, 1},
        {"contextual with its cue in another sentence", QStringLiteral("The captive slept. He was tortured."), "violence", 0, {}, 0, 0, 0, 0},
        {"support groups all present", QStringLiteral("He was drunk on gin from the bottle."), "substances", 1, QStringLiteral("drunk"), 7, 12, 7, 1},
        {"a support group missing", QStringLiteral("He was drunk on gin."), "substances", 0, {}, 0, 0, 0, 0},
        {"reproductive context is no evidence", QStringLiteral("She bought a pregnancy test."), "sexual_content", 0, {}, 0, 0, 0, 0},
        {"white space alone", QStringLiteral(" \n\t "), "violence", 0, {}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderedJson result = checker().scan(c.text);
        const auto found = findings_of(result, c.category);
        // An assertion, because the code below reads the first finding. A failure here ends the
        // test, so the later rows don't run.
        ASSERT_EQ(int(found.size()), c.findings);
        // This also skips the count check. The counts need not hold a category without findings,
        // and reading an absent key from a const JSON object is undefined.
        if (found.empty()) continue;
        const OrderedJson& first = found.front();
        EXPECT_EQ(to_qstring(first["matchedText"].get<std::string>()), c.matched);
        EXPECT_EQ(first["start"], c.start);
        EXPECT_EQ(first["end"], c.end);
        EXPECT_EQ(first["codePointStart"], c.code_point_start);
        EXPECT_EQ(first["occurrenceCount"], c.occurrences);
        // Cuts the manuscript with the reported offsets, proving that they refer to the author's
        // own text, soft hyphens and line breaks included, and not to the normalised search text.
        EXPECT_EQ(c.text.mid(first["start"].get<int>(), first["end"].get<int>() - first["start"].get<int>()), c.matched);
        // Counts are of findings, not occurrences: the row with a gap of 150 has two occurrences
        // and a count of 1.
        EXPECT_EQ(result["counts"][c.category], c.findings);
    }
}

TEST(ContentScan, AFindingCarriesItsPassage) {
    // The inflected form keeps this to one finding; plain "stab" would be found under both
    // violence and abuse.
    const OrderedJson result = checker().scan(QStringLiteral("Yesterday Stabbed"));
    ASSERT_EQ(result["totalFindings"], 1);
    const OrderedJson& finding = result["findings"][0];
    // The literal pins the id, so any change to what it is derived from, or how, fails here.
    EXPECT_EQ(finding["id"], "publishing_check:ac7302fb6fb61c0614d91f49");
    // OrderedJson iterates in insertion order, so this compares the order of the keys as well as
    // their names.
    std::vector<std::string> keys;
    for (auto it = finding.begin(); it != finding.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected = {
        "id", "category", "categoryLabel", "concept", "concepts", "matchedText", "start", "end", "codePointStart",
        "codePointEnd", "context", "contextStart", "contextEnd", "triggers", "canonicalTerms", "confidence",
        "intensityHint", "youthHandling", "tags", "sourceIds", "supportEvidence", "interpretation", "occurrenceCount",
        "occurrences", "reviewOnly", "review_priority", "context_type", "reviewPriorityVersion", "group_key", "section"};
    EXPECT_EQ(keys, expected);
    // The term as the lexicon has it, not the word in the text, which was "Stabbed".
    EXPECT_EQ(finding["canonicalTerms"], OrderedJson::array({"stab"}));
    EXPECT_EQ(finding["sourceIds"], OrderedJson::array({"test-guidance"}));
    EXPECT_EQ(finding["youthHandling"], "strong_review");
    // The section name used when no heading comes before the finding.
    EXPECT_EQ(finding["section"], "Manuscript");
    EXPECT_EQ(finding["reviewOnly"], true);
    // The rule's own confidence and intensity never reach the finding: the interpretation's do.
    EXPECT_EQ(finding["confidence"], finding["interpretation"]["confidence"]);

    // "Damn" and "Damn it" belong to different concepts of one category and overlap, so they
    // merge. The single concept field then reads "multiple", while the lists keep both concepts
    // and both triggers.
    const OrderedJson multiple = checker().scan(QStringLiteral("Damn it."))["findings"][0];
    EXPECT_EQ(multiple["concept"], "multiple");
    EXPECT_EQ(multiple["concepts"], OrderedJson::array({"strong", "phrases"}));
    EXPECT_EQ(multiple["triggers"], OrderedJson::array({"Damn", "Damn it"}));
}

TEST(ContentScan, ReferencesHintsAndSupportShapeTheCandidate) {
    // Talk about wounds as a subject lowers the handling from the strong_review of a plain
    // stabbing to informational. The added tag follows the rule's own.
    const OrderedJson reference = findings_of(checker().scan(QStringLiteral("The stab wound statistics rose.")), "violence").at(0);
    EXPECT_EQ(reference["youthHandling"], "informational");
    EXPECT_EQ(reference["tags"], OrderedJson::array({"weapon_use", "violence_reference"}));
    // The supportive setting lowers the handling only as far as review, and leaves its own tag.
    const OrderedJson hinted = findings_of(checker().scan(QStringLiteral("At the self-defence class we learned to stab.")), "violence").at(0);
    EXPECT_EQ(hinted["youthHandling"], "review");
    EXPECT_EQ(hinted["tags"], OrderedJson::array({"weapon_use", "supportive_reference"}));
    const OrderedJson result = checker().scan(QStringLiteral("He was drunk on gin from the bottle."));
    // The evidence is not in text order: "gin" comes first in the sentence but second in the list.
    EXPECT_EQ(findings_of(result, "substances").at(0)["supportEvidence"], OrderedJson::array({"bottle", "gin"}));
    EXPECT_EQ(result["hardBlockPendingReview"], true);
    // Compared with the finding's own priority instead of a fixed value, so the check states the
    // rule: a priority other than GENERAL requires the youth review.
    EXPECT_EQ(result["youthReviewRequired"], findings_of(result, "substances").at(0)["review_priority"] != "GENERAL");
}

TEST(ContentScan, EvidenceAndTopicsRecordWhatWasExamined) {
    // One sentence for each outcome: a phrase excluded for one category, a topic that is noted but
    // is no finding, and a contextual word without its cue.
    const QString text = QStringLiteral("A stab in the dark. She bought a pregnancy test. He was tortured.");
    const OrderedJson plain = checker().scan(text);
    // The examined candidates are returned only when the second argument of scan is true, as in
    // the diagnostic call below.
    EXPECT_FALSE(plain.contains("interpretations"));
    ASSERT_EQ(plain["contextualTopics"].size(), 1u);
    const OrderedJson& topic = plain["contextualTopics"][0];
    EXPECT_EQ(topic["category"], "reproductive_context");
    EXPECT_EQ(topic["concept"], "contraception_reproduction_context");
    // "pregnancy test" begins at 33, and its 14 characters end at 47.
    EXPECT_EQ(topic["start"], 33);
    EXPECT_EQ(topic["end"], 47);
    EXPECT_EQ(topic["reason"], "Pregnancy or reproductive context, not evidence of sexual activity");

    const OrderedJson diagnostic = checker().scan(text, true);
    // The key needs the category as well as the trigger, because "stab" is examined for both
    // violence and abuse with different results. If a pair came up twice, the later record would
    // replace the earlier one.
    std::map<std::string, OrderedJson> by_trigger;
    for (const auto& record : diagnostic["interpretations"]) by_trigger[record["category"].get<std::string>() + "/" + record["trigger"].get<std::string>()] = record;
    // Suppressed candidates stay in the diagnostic records with the cause, even though they
    // produce no finding.
    EXPECT_EQ(by_trigger["violence/stab"]["suppressors"], OrderedJson::array({"lexicon_exclusion"}));
    EXPECT_EQ(by_trigger["violence/stab"]["reason"], "Known benign phrase, not evidence for this category");
    // No cue stands in the same sentence, so the word is recorded as ambiguous instead of being
    // dropped silently.
    EXPECT_EQ(by_trigger["violence/tortured"]["suppressors"], OrderedJson::array({"insufficient_support"}));
    EXPECT_EQ(by_trigger["violence/tortured"]["meaning"], "ambiguous");
    EXPECT_EQ(by_trigger["abuse/stab"]["relevant"], true);
    // Evidence positions are those of the search text.
    EXPECT_EQ(by_trigger["abuse/stab"]["start"], 2);
}

TEST(ContentScan, TheEmptyTextAndTheResultShape) {
    // Diagnostic mode is on, so the interpretations key must be there, last and as an empty list.
    // Callers can rely on the full set of keys even when there is nothing to scan.
    const OrderedJson empty = checker().scan(QString(), true);
    std::vector<std::string> keys;
    for (auto it = empty.begin(); it != empty.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"lexiconVersion", "fingerprint", "counts", "findings", "totalFindings",
                                              "youthReviewRequired", "hardBlockPendingReview", "safetyNotice",
                                              "interpretationVersion", "contextualTopics", "interpretations"}));
    EXPECT_EQ(empty["lexiconVersion"], "engine-test-1");
    EXPECT_EQ(empty["fingerprint"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // An empty object: categories without findings are not listed with zeros.
    EXPECT_EQ(empty["counts"], OrderedJson::object());
    EXPECT_EQ(empty["totalFindings"], 0);
    EXPECT_EQ(empty["youthReviewRequired"], false);
    EXPECT_EQ(empty["safetyNotice"], "Findings are review indicators, not conclusions or an automatic content rating. A clean "
                                     "scan does not certify a manuscript as safe for children.");
    EXPECT_EQ(empty["interpretationVersion"], "1.2.1");
    EXPECT_EQ(empty["interpretations"], OrderedJson::array());
}

TEST(ContentScan, SameBytesTwiceAndOnTwoThreads) {
    // Forty chapters repeat the same sentences, so the result is long and any unstable order or
    // state left over from an earlier scan has many places to show.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Chapter %1\nHe stabbed the guard. Damn it, she said; a knife fight began. The captive was tortured.\n").arg(i);
    const std::string once = bytes(checker().scan(text, true));
    EXPECT_EQ(bytes(checker().scan(text, true)), once);
    // Each thread writes a string of its own, and both are read only after the waits below, so the
    // strings need no lock.
    std::string first, second;
    // QThread::create only prepares the thread; nothing runs until start(). The lambda holds
    // references to locals of this test.
    QThread* a = QThread::create([&] { first = bytes(checker().scan(text, true)); });
    QThread* b = QThread::create([&] { second = bytes(checker().scan(text, true)); });
    a->start();
    b->start();
    // wait() returns false when its 60 seconds run out, so a hanging scan fails the test instead
    // of blocking it.
    ASSERT_TRUE(a->wait(60'000) && b->wait(60'000));
    // The caller owns a thread made by QThread::create, and a QThread must not be destroyed while
    // it runs, so this comes after the waits.
    delete a;
    delete b;
    EXPECT_EQ(first, once);
    EXPECT_EQ(second, once);
    // The section is the heading line before each finding.
    const QString chapters = QStringLiteral("A stab.\n") + QString(200, u'.') + QStringLiteral("\nChapter 3: The fall\nHe stabbed the guard.");
    // The 200 dots push the two hits beyond the merging limit of 150. Closer together they would
    // become one finding with one section.
    const auto sections = findings_of(checker().scan(chapters), "violence");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections.front()["section"], "Manuscript");
    EXPECT_EQ(sections.back()["section"], "Chapter 3: The fall");
}

TEST(ContentScan, RegressionReports) {
    // Removes its folder when the test ends, so it has to outlive the checker that reads the
    // lexicon from it.
    QTemporaryDir folder;
    OrderedJson lexicon = evrelle::testing::test_lexicon();
    // Five cases in all, one of them not even an object. The 7 is treated as a case with empty
    // category and text, so it is reported as a failure and does not stop the run.
    lexicon["regressionTests"] = OrderedJson::parse(R"({
        "mustFlag": [{"category": "violence", "text": "He stabbed him."}, {"text": "stab"}, 7],
        "mustNotFlag": [{"category": "violence", "text": "a stab"}, {"text": "stab"}]})");
    // Two cases pass: "He stabbed him." is flagged as it must be, and the mustNotFlag case without
    // a category finds nothing. The other three fail and are listed with mustFlag first.
    const OrderedJson report = ContentChecker(evrelle::testing::write_lexicon(folder, lexicon)).run_regression_tests();
    // A case without a category fails as mustFlag and passes as mustNotFlag.
    EXPECT_EQ(report, OrderedJson::parse(R"({"lexiconVersion": "engine-test-1", "total": 5, "passed": 2, "failed": 3, "ok": false,
        "failures": [{"type": "mustFlag", "category": "", "text": "stab", "reason": "Expected category was not detected."},
                     {"type": "mustFlag", "category": "", "text": "", "reason": "Expected category was not detected."},
                     {"type": "mustNotFlag", "category": "violence", "text": "a stab",
                      "reason": "Category was detected but should not have been."}]})"));
}

TEST(ContentScan, TheShippedLexiconPassesItsOwnCases) {
    // The free function takes no lexicon path, unlike the checkers above that are built from the
    // test lexicon.
    const OrderedJson report = run_regression_tests();
    // The report is printed on failure, because it lists the text and category of each case that
    // went wrong.
    EXPECT_EQ(report["ok"], true) << bytes(report);
    // Guards against a lexicon whose cases have gone missing, which would have nothing left to
    // fail.
    EXPECT_GE(report["total"].get<int>(), 20);
}

TEST(ContentScan, ALazyCheckerRetriesAfterAFailedBuild) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("content_safety_lexicon.json"));
    // The lambda holds a reference to path, so path must be declared before the checker and
    // outlive it. Its file doesn't exist yet, which makes the first get() throw.
    LazyChecker lazy([&] { return path; });
    EXPECT_THROW(lazy.get(), ContentLexiconError);
    ASSERT_TRUE(QFile::copy(evrelle::testing::test_lexicon_path(), path));
    // The same object is asked again, so this passes only if the earlier failure was not
    // remembered.
    const auto built = lazy.get();
    EXPECT_EQ(built->version(), QLatin1String("engine-test-1"));
    // Once built it stays, whatever happens to the file.
    ASSERT_TRUE(QFile::remove(path));
    // Compares the handles, not the contents: the second call must return the very same checker,
    // since its file is gone and could not be loaded again.
    EXPECT_EQ(lazy.get(), built);
}
