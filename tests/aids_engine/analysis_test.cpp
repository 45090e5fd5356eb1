/*
 * Checks text analysis on short samples whose words and positions can be counted by hand. Small
 * builders turn strings into samples, analyze runs the requested layers over them, and other
 * helpers pick hits by rule and cut the covered passage back out of the text, so most expectations
 * read as plain words. Further cases call the sentence, dialogue, word and statistics functions
 * directly. The cases sit in one table and share no changing state, so their order does not
 * matter. A last test pins the sizes of the word lists.
 */
#include "aids/engine/analysis.h"
#include "aids/engine/word_lists.h"
#include "model/record/word_pattern.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace evrelle::aids {
namespace {

// Builds a sample with the given text and offset; the other fields keep their defaults. Hits are
// reported in the coordinates of start, so a non-zero start shifts every expected position by that
// amount.
ParagraphSample paragraph(const QString& text, int start = 0) {
    ParagraphSample sample;
    sample.start = start;
    sample.text = text;
    return sample;
}

// Differs from a paragraph only in the body flag, which is what makes it interrupt the counting of
// repeated words.
ParagraphSample heading(const QString& text) {
    ParagraphSample sample = paragraph(text);
    sample.body = false;
    return sample;
}

QSet<QString> layers(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names) set.insert(QString::fromLatin1(name));
    return set;
}

// Returns each match as it stands in the text, with case and soft hyphens kept. Compare token_of,
// which gives the folded form used for counting.
QStringList words_of(const QString& text) {
    QStringList words;
    auto matches = model::WORD().globalMatch(text);
    while (matches.hasNext()) words << matches.next().captured();
    return words;
}

// Keeps the order analyze returned, so callers may index the result and take its front or back as
// the first or last hit in the text.
std::vector<AnalysisHit> of_rule(const std::vector<AnalysisHit>& hits, const char* rule) {
    std::vector<AnalysisHit> found;
    for (const AnalysisHit& hit : hits)
        if (hit.rule == QLatin1String(rule)) found.push_back(hit);
    return found;
}

// The passage a hit covers in a one-sample text that starts at 0.
QString covered(const QString& text, const AnalysisHit& hit) { return text.mid(hit.start, hit.end - hit.start); }

// Needs a single sample starting at 0, as it cuts the passages with covered. Duplicates stay in
// the list, so the number of hits is compared as well as their text.
QStringList covered_by(const QString& text, const std::vector<AnalysisHit>& hits, const char* rule) {
    QStringList passages;
    for (const AnalysisHit& hit : of_rule(hits, rule)) passages << covered(text, hit);
    return passages;
}

// Drops the third value of each span, for cases where only the boundaries matter.
std::vector<std::pair<int, int>> spans_of(const QString& text) {
    std::vector<std::pair<int, int>> spans;
    for (const SentenceSpan& span : sentences(text)) spans.emplace_back(span.start, span.end);
    return spans;
}

// One row of the table: a name for the failure trace and the check itself. The check returns
// nothing because the ASSERT macros leave their function with a bare return.
struct Case {
    const char* name;
    std::function<void()> check;
};

// Five sentences of three words each, with "looked" three times and one adverb, so that a single
// text sets off rhythm, repetition and adverbs. Changing a word here changes the exact counts and
// labels expected below.
const QString PROBE = QStringLiteral("He looked quietly. She looked away. They looked back. We stayed home. Nobody came near.");

// Makes text of known size in which no word occurs twice, so no repetition disturbs the result:
// (2, 3) gives "Alpha0 w0x1 w0x2. Alpha1 w1x1 w1x2." At least one word per sentence is required,
// since the first is replaced by index.
QString sentences_of_words(int sentences, int words_each) {
    QStringList parts;
    for (int s = 0; s < sentences; ++s) {
        QStringList words;
        for (int w = 0; w < words_each; ++w) words << QStringLiteral("w%1x%2").arg(s).arg(w);
        // The capital lets the splitter see a new sentence after the full stop, and the number
        // tells a test which sentence a hit covers.
        words[0] = QStringLiteral("Alpha%1").arg(s);
        parts << words.join(' ') + '.';
    }
    return parts.join(' ');
}

TEST(Analysis, EdgeCases) {
    const std::vector<Case> cases{
        {"the probe yields its three layers",
         [] {
             const std::vector<AnalysisHit> hits =
                 analyze({paragraph(PROBE)}, layers({"rhythm", "adverbs", "repetition"}));
             // A set, because a layer appears once for each of its hits; only the presence of the
             // layers is compared here.
             QSet<QString> seen;
             for (const AnalysisHit& hit : hits) seen.insert(hit.layer);
             EXPECT_EQ(seen, layers({"rhythm", "adverbs", "repetition"}));
             const auto adverbs = of_rule(hits, "manner_adverb");
             // ASSERT rather than EXPECT guards the indexing that follows: with no hit, adverbs[0]
             // would read past the end.
             ASSERT_EQ(adverbs.size(), 1u);
             EXPECT_EQ(covered(PROBE, adverbs[0]), "quietly");
             EXPECT_EQ(adverbs[0].confidence, "strong");
             EXPECT_EQ(adverbs[0].label, QStringLiteral("Manner/style adverb \u00b7 quietly"));
             EXPECT_EQ(covered_by(PROBE, hits, "repeated_word"), QStringList({"looked", "looked", "looked"}));
             EXPECT_EQ(of_rule(hits, "repeated_word")[0].label,
                       QStringLiteral("Repetition Radar \u00b7 \u201clooked\u201d occurs at least 3 times within 80 words"));
             const auto rhythm = of_rule(hits, "sentence_rhythm");
             // The cluster is reported as one hit per sentence, not one for the whole run. Fifteen
             // words over five sentences give the 3.0 in each label.
             ASSERT_EQ(rhythm.size(), 5u);
             for (const AnalysisHit& hit : rhythm)
                 EXPECT_EQ(hit.label, QStringLiteral("Short-sentence cluster \u00b7 5 consecutive sentences average 3.0 words"));
             EXPECT_EQ(covered(PROBE, rhythm[4]), "Nobody came near.");
             // Word hits come first, then repetition, then rhythm.
             EXPECT_EQ(hits.front().rule, "manner_adverb");
             EXPECT_EQ(hits.back().rule, "sentence_rhythm");
         }},
        {"words follow the one pattern of every count",
         [] {
             // An underscore joined to letters spoils the whole word: neither "abc" nor "def" is
             // matched alone. Inner hyphens and both kinds of apostrophe belong to the word, while
             // the closing apostrophe of "dogs'" does not.
             EXPECT_TRUE(words_of("abc_def").isEmpty());
             EXPECT_EQ(words_of("well-known rock'n'roll don\u2019t"), QStringList({"well-known", "rock'n'roll", "don\u2019t"}));
             EXPECT_EQ(words_of("ex\u00adample"), QStringList({"ex\u00adample"}));
             // The soft hyphen stays in the match, so positions still fit the text, but is dropped
             // from the token, so both spellings count as one word.
             EXPECT_EQ(token_of("ex\u00adample"), "example");
             EXPECT_EQ(words_of("dogs' bowls").value(0), "dogs");
             EXPECT_EQ(token_of(QStringLiteral("Stra\u00dfe")), token_of("STRASSE"));
         }},
        {"positions are UTF-16 after a character outside the plane",
         [] {
             const auto hits = analyze({paragraph(QStringLiteral("\U0001F600 quietly"), 10)}, layers({"adverbs"}));
             ASSERT_EQ(hits.size(), 1u);
             // The emoji takes two UTF-16 units and the space one, so "quietly" begins at 10 + 3 =
             // 13 and ends, exclusively, at 20.
             EXPECT_EQ(hits[0].start, 13);
             EXPECT_EQ(hits[0].end, 20);
         }},
        {"sentence splitting keeps abbreviations, initials, ellipses and continued speech",
         [] {
             EXPECT_EQ(sentences("Mr. Smith left.").size(), 1u);
             EXPECT_EQ(sentences("I met J. R. Smith.").size(), 1u);
             EXPECT_EQ(sentences("She waited... then left.").size(), 1u);
             EXPECT_EQ(sentences(QStringLiteral("\u201cStop!\u201d she said.")).size(), 1u);
             const auto spans = sentences("It cost 3.50 dollars. Then");
             ASSERT_EQ(spans.size(), 2u);
             // The point in 3.50 ends no sentence, yet it parts two words: It, cost, 3, 50 and
             // dollars make the 5. The end, 21, lies just past the full stop.
             EXPECT_EQ(spans[0], (SentenceSpan{0, 21, 5}));
             EXPECT_EQ(spans[1], (SentenceSpan{22, 26, 1}));
             // Surrounding blanks belong to no span, and the gap between the two sentences, 10 to
             // 12, is left uncovered.
             EXPECT_EQ(spans_of("  One two.  Three!  "), (std::vector<std::pair<int, int>>{{2, 10}, {12, 18}}));
         }},
        {"dialogue ranges",
         [] {
             // An opening quote without a partner runs to the end of the text, here 18. A closing
             // quote without an opener starts nothing.
             EXPECT_EQ(dialogue_ranges(QStringLiteral("He said \u201cwait here")),
                       (std::vector<std::pair<int, int>>{{8, 18}}));
             EXPECT_TRUE(dialogue_ranges(QStringLiteral("He waited\u201d here")).empty());
             // Curly quotes do not nest: the range opened at 4 ends at the first closing quote, at
             // 9, and the last closing quote is ignored.
             EXPECT_EQ(dialogue_ranges(QStringLiteral("\"a\" \u201cb \u201cc\u201d \u201d")),
                       (std::vector<std::pair<int, int>>{{0, 3}, {4, 10}}));
             const auto hits = analyze({paragraph(QStringLiteral("It is. \u201cIt is."))}, layers({"beverbs"}));
             ASSERT_EQ(hits.size(), 2u);
             EXPECT_FALSE(hits[0].in_dialogue);
             EXPECT_TRUE(hits[1].in_dialogue);
         }},
        {"past progressive",
         [] {
             // "Boring" before a noun is an adjective and gives no hit, but with the object "them"
             // after it the same word counts as a verb.
             const QString text = "He was quickly running. It was a boring day. It was boring them.";
             EXPECT_EQ(covered_by(text, analyze({paragraph(text)}, layers({"progressive"})), "past_progressive"),
                       QStringList({"was quickly running", "was boring"}));
         }},
        {"passive voice",
         [] {
             // The phrase "was tired" occurs twice and must be reported once; the two sentences
             // differ only in "by noon".
             const QString text = "She had been taken. She was tired by noon. She was tired.";
             EXPECT_EQ(covered_by(text, analyze({paragraph(text)}, layers({"passive"})), "passive_voice"),
                       QStringList({"had been taken", "was tired"}));
         }},
        {"filter words",
         [] {
             // Each sentence but the fourth holds a filter word in a use that must not count:
             // after "to", before a complement such as "cold", with a place after "appeared", and
             // inside dialogue.
             const QString text = "I want to see it. She felt cold. He appeared at the door. She felt the wind. "
                                  "\"I knew,\" he said.";
             const auto hits = analyze({paragraph(text)}, layers({"filters"}));
             EXPECT_EQ(covered_by(text, hits, "narrative_filter"), QStringList({"felt"}));
             // The text has "felt" twice, so the passage alone would not show which one was hit;
             // the position does.
             EXPECT_EQ(hits[0].start, text.indexOf("felt the"));
         }},
        {"repetition window and breaks",
         [] {
             const QString text = "She looked once. Then looked twice. Then looked again and looked away.";
             EXPECT_EQ(covered_by(text, analyze({paragraph(text)}, layers({"repetition"})), "repeated_word").size(), 4);
             QStringList filler;
             // With 79 fillers the three occurrences are words 1, 81 and 82, so no stretch of 80
             // words holds them all.
             for (int i = 0; i < 79; ++i) filler << QStringLiteral("w%1").arg(i);
             const QString far = "looked " + filler.join(' ') + " looked looked";
             EXPECT_EQ(covered_by(far, analyze({paragraph(far)}, layers({"repetition"})), "repeated_word").size(), 0);
             // Three occurrences stand close together, but the heading splits them into two and
             // one, and neither side reaches three.
             const auto broken = analyze({paragraph("He looked. He looked."), heading("Chapter"), paragraph("He looked.")},
                                         layers({"repetition"}));
             EXPECT_TRUE(broken.empty());
             const QString folded = QStringLiteral("Stra\u00dfe STRASSE strasse");
             const auto hits = analyze({paragraph(folded)}, layers({"repetition"}));
             ASSERT_EQ(hits.size(), 3u);
             EXPECT_EQ(hits[0].word, "strasse");
         }},
        {"openings count stop words",
         [] {
             const QString text = "He ran. He hid. He wept. She slept.";
             const auto hits = analyze({paragraph(text)}, layers({"openings"}));
             EXPECT_EQ(covered_by(text, hits, "repeated_opening"), QStringList({"He", "He", "He"}));
             // The 5 is the width of the window, not the number of sentences present, which is
             // four. The label quotes the folded word while the hit covers "He" as written.
             EXPECT_EQ(hits[0].label, QStringLiteral("Repeated sentence opening \u00b7 \u201che\u201d begins at least 3 of 5 "
                                                     "nearby sentences"));
         }},
        {"a truncated long sample",
         [] {
             ParagraphSample sample = paragraph(sentences_of_words(16, 10));
             // Marks the text as part of a longer paragraph, so the label may only say "at least"
             // 160 words, from 16 sentences of 10.
             sample.truncated = true;
             const auto hits = analyze({sample}, layers({"paragraphs", "rhythm", "openings"}));
             const auto long_hits = of_rule(hits, "long_paragraph");
             ASSERT_EQ(long_hits.size(), 1u);
             EXPECT_EQ(long_hits[0].label,
                       QStringLiteral("Long paragraph \u00b7 at least 160 words; 16 sentences in this sample"));
             const auto rhythm = of_rule(hits, "sentence_rhythm");
             // The first and last sentences of a truncated sample may be cut short, so they get no
             // rhythm hit. Of Alpha0 to Alpha15, the fourteen from Alpha1 to Alpha14 remain.
             ASSERT_EQ(rhythm.size(), 14u);
             EXPECT_EQ(covered(sample.text, rhythm.front()).left(6), "Alpha1");
             EXPECT_EQ(covered(sample.text, rhythm.back()).left(7), "Alpha14");
         }},
        {"statistics",
         [] {
             ParagraphSample scene = paragraph("* * *");
             scene.kind = "sceneBreak";
             const Statistics empty = statistics({scene});
             EXPECT_EQ(empty.words, 0);
             EXPECT_EQ(empty.sentences, 0);
             EXPECT_TRUE(empty.frequency.empty());
             const Statistics numbers = statistics({paragraph("1984 1984")});
             // Numbers count as words and make a sentence even without an end mark, but they stay
             // out of the frequency table.
             EXPECT_EQ(numbers.words, 2);
             EXPECT_EQ(numbers.sentences, 1);
             EXPECT_TRUE(numbers.frequency.empty());
             const Statistics text = statistics({paragraph(QStringLiteral("\U0001F600 Rain said rain. Sun said."), 5)});
             // Characters are counted as code points, so the emoji is one and the sum is 27, while
             // positions below stay in UTF-16 units.
             EXPECT_EQ(text.characters, 27);
             EXPECT_EQ(text.frequency, (std::vector<std::pair<QString, long long>>{{"rain", 2}, {"sun", 1}}));
             ASSERT_EQ(text.occurrences.size(), 2u);
             // These pairs are start and length, not start and end: "Rain" begins at 5 + 3 = 8 and
             // "rain" at 18, each four long. "Said" is kept apart in the dialogue count.
             EXPECT_EQ(text.occurrences[0].second, (std::vector<std::pair<int, int>>{{8, 4}, {18, 4}}));
             EXPECT_EQ(text.dialogue, (std::vector<std::pair<QString, long long>>{{"said", 2}}));
             EXPECT_EQ(text.average_sentence, 2.5);
             EXPECT_EQ(text.shortest, 2);
         }},
    };
    for (const Case& test : cases) {
        // Adds the case name to any failure inside the check. A failed ASSERT leaves only that
        // check, and the loop goes on to the next.
        SCOPED_TRACE(test.name);
        test.check();
    }
}

// Compares sizes, not contents, so an entry lost or added by accident shows up. Whoever changes a
// list on purpose must change its number here too.
TEST(Analysis, WordListsHoldEveryEntry) {
    const std::vector<std::pair<const WordList*, int>> lists{
        {&STOP(), 103 + 108},        {&ABBREVIATIONS(), 57},         {&NON_ADVERBS(), 27},
        {&ADVERB_FINDER_EXCLUSIONS(), 39}, {&ING_NON_VERBS(), 16},   {&COMMON_ING_ADJECTIVES(), 22},
        {&OBJECT_PRONOUNS(), 7},     {&OBJECT_DETERMINERS(), 19},    {&TAGS(), 16},
        {&BE_FORMS(), 8},            {&MODAL_AUXILIARIES(), 9},      {&VERB_MODIFIERS(), 33},
        {&IRREGULAR_PARTICIPLES(), 103}, {&COMMON_PARTICIPLE_ADJECTIVES(), 21}, {&FILTER_WORDS(), 30},
        {&FILTER_COPULAR_COMPLEMENTS(), 42}, {&APPEAR_LOCATION_WORDS(), 14}};
    for (const auto& [list, size] : lists) EXPECT_EQ(list->size(), size);
    EXPECT_EQ(NEGATED_BE_FORMS().size(), 8);
}

}  // namespace
}  // namespace evrelle::aids
