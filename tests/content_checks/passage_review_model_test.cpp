/*
 * Follows a saved finding on its way to the reader: excerpt picks the sentences around a hit and
 * the ranges to highlight, rich_text turns them into HTML, and present adds the labels for
 * severity, state and reasons. The findings come from hit_in, which records offsets the way a scan
 * of the given text would, and single cases then bend those offsets, the context or the source to
 * make them disagree. Findings store UTF-16 offsets, but the ranges of an excerpt count code
 * points from the start of the excerpt's own text. Most checks are rows of a table run through one
 * loop, so a new edge case usually needs only a new row.
 */
#include "content_checks/passage_review_model.h"
#include "findings_fixture.h"

#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

using Ranges = std::vector<std::pair<qsizetype, qsizetype>>;

// A finding whose hit is the first `matched` of `text` (UTF-16 offsets), saved with `text` as
// its context starting at `context_start`.
Json hit_in(const QString& text, const QString& matched, qsizetype context_start = 0) {
    // The matched text must occur in the text: indexOf gives -1 otherwise, and the saved start
    // would lie before the context. In "He stabbed the man." the word is found at 3, so the
    // finding runs from 3 to 10, end excluded, plus context_start.
    const qsizetype at = text.indexOf(matched);
    return Json{{"id", "publishing_check:1"},
                {"category", "violence"},
                {"matchedText", matched.toStdString()},
                {"start", context_start + at},
                {"end", context_start + at + matched.size()},
                {"context", text.toStdString()},
                {"contextStart", context_start},
                {"triggers", {matched.toStdString()}}};
}

// Builds one sentence of exactly the given length: a capital, filler, the middle, more filler and
// a single full stop. For length 300 and " stabbed " the padding is (300 - 9 - 1) / 2 = 145 on
// each side, and 145 + 9 + 145 + 1 = 300. An odd remainder goes to the second filler. The length
// must exceed the middle by at least three, or there is no first letter to make a capital.
QString sentence_of(int length, const QString& middle) {
    const qsizetype pad = (length - middle.size() - 1) / 2;
    return QString(pad, u'a').replace(0, 1, u'A') + middle + QString(length - pad - middle.size() - 1, u'b') + u'.';
}

struct ExcerptCase {
    const char* name;
    QString source;
    Json finding;
    QString text;  // expected excerpt text (or, when `contains`, a part of it)
    Ranges ranges;
    bool limited = false;
};

TEST(PassageExcerpt, EdgeCases) {
    // The emoji takes two UTF-16 units, so the finding says 6 to 13 while the expected range is 5
    // to 12.
    const QString emoji = QStringLiteral("\U0001F600 He stabbed the man.");

    const QString edited = QStringLiteral("Cut off. He stabbed the man. Later he stabbed again.");
    // The context starts at 500, so 512 and 538 are places 12 and 38 in it. The excerpt leaves out
    // "Cut off. ", nine characters, which gives the ranges 3 to 10 and 29 to 36. The source no
    // longer holds the passage, and this is the one case that expects limited.
    Json moved = hit_in(edited, "stabbed", 500);
    moved["occurrences"] = Json::array({{{"start", 512}, {"end", 519}, {"matchedText", "stabbed"}},
                                        {{"start", 538}, {"end", 545}, {"matchedText", "stabbed"}}});

    Json drifted = hit_in(QStringLiteral("Stab, stab! Restab the stab."), "stab");
    // The context has only 28 characters, so 40 to 44 points outside it and the hits must be
    // searched anew. The search ignores case and takes whole words, which is why "Restab" gets no
    // range.
    drifted["start"] = 40;
    drifted["end"] = 44;
    drifted["context"] = "Stab, stab! Restab the STAB.";

    const QString long_sentence = sentence_of(300, QStringLiteral(" stabbed "));
    const QString s2 = sentence_of(100, " ");
    const QString s3 = sentence_of(100, " ");
    const QString s4 = sentence_of(100, " ");
    // The sentence with the hit is followed by three of 100 characters; the excerpt takes two of
    // them, 502 characters with the blanks, and leaves out the last.
    const QString long_text = long_sentence + u' ' + s2 + u' ' + s3 + u' ' + s4;

    // The hit is in the last sentence, so context can only come from before it. That moves the hit
    // from 26 to 120 + 1 + 26 = 147. When the sentence before has 1000 characters it is left out,
    // and the range stays at 26.
    const QString before = sentence_of(120, " ");
    const QString short_end = sentence_of(60, QStringLiteral(" stabbed "));
    const QString far_before = sentence_of(1000, " ");

    const QString heading = QStringLiteral("Chapter 3\nHe stabbed the man.");
    // Here the match is in the heading line itself, so dropping that line would lose the hit.
    const QString heading_hit = QStringLiteral("Chapter of stabbed hearts\nThen quiet.");

    Json touching = hit_in(QStringLiteral("He stabbed the man."), "stab");
    // 3 to 7 and 7 to 10 only touch, and 5 to 9 overlaps both; they become one range from 3 to 10.
    // The last entry starts before the second, so the list need not be sorted.
    touching["occurrences"] = Json::array({{{"start", 3}, {"end", 7}, {"matchedText", "stab"}},
                                           {{"start", 7}, {"end", 10}, {"matchedText", "bed"}},
                                           {{"start", 5}, {"end", 9}, {"matchedText", "abbe"}}});

    const std::vector<ExcerptCase> cases = {
        {"outside the basic plane", emoji, hit_in(emoji, "stabbed"), emoji, {{5, 12}}},
        {"edited after the scan", QStringLiteral("Something else entirely."), moved,
         QStringLiteral("He stabbed the man. Later he stabbed again."), {{3, 10}, {29, 36}}, true},
        {"offsets no longer agree", QString(), drifted, QStringLiteral("Stab, stab! Restab the STAB."),
         {{0, 4}, {6, 10}, {23, 27}}},
        {"long sentence and two more", long_text, hit_in(long_text, "stabbed"),
         long_sentence + u' ' + s2 + u' ' + s3, {{long_sentence.indexOf("stabbed"), long_sentence.indexOf("stabbed") + 7}}},
        {"short last sentence takes the one before", before + u' ' + short_end,
         hit_in(before + u' ' + short_end, "stabbed"), before + u' ' + short_end,
         {{before.size() + 1 + short_end.indexOf("stabbed"), before.size() + 1 + short_end.indexOf("stabbed") + 7}}},
        {"not when that one starts too far back", far_before + u' ' + short_end,
         hit_in(far_before + u' ' + short_end, "stabbed"), short_end,
         {{short_end.indexOf("stabbed"), short_end.indexOf("stabbed") + 7}}},
        {"heading line left out", heading, hit_in(heading, "stabbed"), QStringLiteral("He stabbed the man."),
         {{3, 10}}},
        {"heading holding the match stays", heading_hit, hit_in(heading_hit, "stabbed"), heading_hit, {{11, 18}}},
        {"nothing at all", QString(), Json{{"category", "violence"}}, QString(), {}},
        {"touching and overlapping hits", QStringLiteral("He stabbed the man."), touching,
         QStringLiteral("He stabbed the man."), {{3, 10}}},
    };
    for (const ExcerptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Excerpt result = excerpt(c.finding, c.source);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.ranges, c.ranges);
        EXPECT_EQ(result.limited, c.limited);
    }
}

TEST(PassageExcerpt, CodePointOffsets) {
    const QString text = QStringLiteral("a\U0001F600b");
    // The emoji fills units 1 and 2. Offset 2 falls between its halves and counts as 1, the start
    // of the character. Offsets outside the text are pulled to 0 or to the length, 3.
    const std::vector<std::pair<qsizetype, qsizetype>> cases = {{-4, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {99, 3}};
    for (const auto& [utf16, expected] : cases) EXPECT_EQ(code_point_offset(text, utf16), expected) << utf16;
}

TEST(PassageExcerpt, RichTextShowsMarkupLiterally) {
    // The range 16 to 20 counts characters of the raw text, where "stab" follows the line break at
    // 15. Escaping lengthens the text, so the pieces have to be cut out before they are escaped.
    Excerpt shown{QStringLiteral("a <b> & \"q\" 'x'\nstab <img src=\"/etc/passwd\">"), {{16, 20}}, false};
    EXPECT_EQ(shown.rich_text(),
              QStringLiteral("a &lt;b&gt; &amp; &quot;q&quot; &#x27;x&#x27;<br>"
                             "<span style=\"background:#f7d99f;color:#302820;\">stab</span> "
                             "&lt;img src=&quot;/etc/passwd&quot;&gt;"));
    // A range that overlaps the one before is skipped.
    Excerpt overlapping{QStringLiteral("abcdef"), {{0, 3}, {2, 4}}, false};
    // The second range is dropped whole, not shortened to start at 3, so the "d" stays unmarked.
    EXPECT_EQ(overlapping.rich_text(),
              QStringLiteral("<span style=\"background:#f7d99f;color:#302820;\">abc</span>def"));
}

struct PresentCase {
    const char* name;
    Json verification;
    Json interpretation;
    Json statuses;
    QString severity;
    QString state;
    QStringList reasons;
    bool mismatch = false;
};

TEST(PassagePresentation, Fields) {
    // The reason ends in three dots and is expected as "Because." with a single one.
    const Json base_interpretation = {{"meaning", "direct_action"}, {"severity", 2}, {"reason", "Because..."}};
    // With nothing to review, the explanation replaces the reason of the interpretation. Of the
    // four reason codes in the third row, two come out as sentences. The diagnostics report a
    // possible mismatch for the category in all rows, yet only the third expects mismatch, so the
    // flag is not simply copied from there.
    const std::vector<PresentCase> cases = {
        {"within declaration", {{"intensity", 1}, {"review", false}, {"explanation", "Fits."}}, base_interpretation,
         Json::object(), "Mild", "Within declaration", {"Fits."}},
        {"marked relevant", {{"intensity", 2}, {"review", true}}, base_interpretation,
         {{"publishing_check:1", "relevant"}}, "Moderate", "Marked relevant", {"Because."}},
        {"strong and graphic", {{"intensity", 3}, {"graphic", true}, {"review", true},
                                {"reasons", {"stronger_than_declaration", "audience_sensitivity", "unusual_density", "other"}}},
         base_interpretation, Json::object(), "Strong / Graphic", "Needs review",
         {"Because.", "May be stronger than your \u201CMild\u201D declaration.",
          "Deserves a closer look for your intended audience."},
         true},
        {"not assessed", Json(), {{"meaning", "nothing"}}, Json::object(), "Not assessed", "Needs review",
         {"A lexicon phrase prompted a context check. Review the passage alongside your declaration."}},
    };
    const Json ratings = {{"violence", "mild"}};
    const Json diagnostics = {{"violence", {{"comparison", "POSSIBLE MISMATCH"}}}};
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json finding = hit_in(QStringLiteral("He stabbed the man."), "stabbed");
        finding["interpretation"] = c.interpretation;
        // Left out altogether when null, so the last row shows a finding that never got a
        // verification.
        if (!c.verification.is_null()) finding["verification"] = c.verification;
        const PassagePresentation shown = present(finding, {ratings, c.statuses, diagnostics}, QString());
        EXPECT_EQ(shown.severity, c.severity);
        EXPECT_EQ(shown.state, c.state);
        EXPECT_EQ(shown.reasons, c.reasons);
        EXPECT_EQ(shown.mismatch, c.mismatch);
        EXPECT_EQ(shown.declared, QStringLiteral("Mild"));
        EXPECT_EQ(shown.category_name, QStringLiteral("Violence"));
        EXPECT_EQ(shown.category_status, QStringLiteral("Possible mismatch"));
        EXPECT_EQ(shown.location, QStringLiteral("Manuscript"));
    }
    Json other = hit_in(QStringLiteral("x"), "x");
    // A category without a known name falls back to general labels, and the absent rating reads as
    // "None".
    other["category"] = "weather";
    const PassagePresentation shown = present(other, {Json::object(), Json::object(), Json::object()}, QString());
    EXPECT_EQ(shown.category_name, QStringLiteral("Content Review"));
    EXPECT_EQ(shown.icon, QStringLiteral("book"));
    EXPECT_EQ(shown.declared, QStringLiteral("None"));
    EXPECT_EQ(shown.category_status, QStringLiteral("Review recommended"));
    EXPECT_EQ(shown.meaning, QStringLiteral("Context review"));
}

}  // namespace
}  // namespace evrelle::content_checks
