/*
 * Checks the search for accidentally doubled words from three sides: the record made for a
 * finding, which texts are reported or passed over, and the pairs a project allows. A finding
 * carries a normalised pair beside the text it matched, and that pair is the key the parts share.
 * normalize_pair builds it from typed text, set_exemptions stores it in the project settings,
 * exemptions reads it back, and find_repetitions leaves out findings whose pair is in the set it
 * is given.
 */
#include "aids/engine/repeated_words.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::aids::repeated_words;

namespace {

// The pairs found, each as "start:matched text".
QStringList repetitions_in(const QString& text, const std::set<QString>& allowed = {}) {
    QStringList found;
    for (const RepetitionFinding& finding : find_repetitions(text, allowed))
        found << QStringLiteral("%1:%2").arg(finding.start).arg(finding.matched_text);
    return found;
}

}  // namespace

TEST(RepeatedWords, FindingRecord) {
    const auto findings = find_repetitions("He went to the the store.");
    ASSERT_EQ(findings.size(), 1u);
    // "He went to " is 11 characters, so the match runs from 11 to 11 + 7 = 18, the end being
    // exclusive. Fewer than 80 characters come before it, so the context starts at 0 and the
    // offset within it is also 11.
    EXPECT_EQ(to_json(findings[0]), Json({{"start", 11}, {"end", 18}, {"matchedText", "the the"}, {"pair", "the the"},
                                          {"contextOffset", 11}, {"context", "He went to the the store."}}));
    // Offsets count code points and the context stops 80 of them either side.
    const QString long_text = QString(100, 'x') + QStringLiteral(u" \U0001F600 is is ") + QString(100, 'y');
    const auto far = find_repetitions(long_text);
    ASSERT_EQ(far.size(), 1u);
    // 100 letters, a space, one emoji and a space put the match at 103. Counting UTF-16 units
    // would give 104, because the emoji takes two.
    EXPECT_EQ(far[0].start, 103);
    EXPECT_EQ(far[0].context_offset, 80);
    // The size is taken after conversion to UTF-32 because QString::size() would count the emoji
    // inside the context twice.
    EXPECT_EQ(far[0].context.toStdU32String().size(), 80u + 5u + 80u);
    // The pair is lower-cased and, as the next check shows, has its curly apostrophes made
    // straight, so one exemption covers each spelling.
    EXPECT_EQ(find_repetitions("The THE")[0].pair, "the the");
    EXPECT_EQ(find_repetitions(QStringLiteral(u"don\u2019t don't"))[0].pair, "don't don't");
    EXPECT_TRUE(find_repetitions("").empty());
}

TEST(RepeatedWords, WhatIsReported) {
    struct Case {
        QString text;
        QStringList found;
    };
    // Pairs may overlap: in "the the the" the middle word ends the match at 0 and starts the one
    // at 4. The word before can decide as well: "had had" passes after "She" or "I" but is
    // reported after "It" or "Then". "well well" passes at the start of a text, yet the second
    // pair of "well well well" is reported at 5.
    const Case cases[] = {
        {"the the the", {"0:the the", "4:the the"}},
        {"the\nthe", {}},
        {QStringLiteral(u"the\u2028the"), {QStringLiteral(u"0:the\u2028the")}},
        {QStringLiteral(u"the\u2029the"), {}},
        {QStringLiteral(u"the\uFFFCthe"), {}},
        {"in  in", {"0:in  in"}},
        {QStringLiteral(u"on\u00A0on"), {QStringLiteral(u"0:on\u00A0on")}},
        {"the, the end", {"0:the, the"}},
        {"the. The end", {}},
        {"I said it, it was fine", {"7:it, it"}},
        {"We went, went home", {}},
        {"very, very good", {}},
        {"is - is", {}},
        {"it - it", {}},
        {"a-a b", {}},
        {"a a-b", {}},
        {"I I think", {"0:I I"}},
        {"She had had enough.", {}},
        {"If I had had time", {}},
        {"It had had been", {"3:had had"}},
        {"Then had had.", {"5:had had"}},
        {"ha ha", {}},
        {"Knock knock", {}},
        {"No no, she said.", {}},
        {"She said no no to him.", {"9:no no"}},
        {"go go", {}},
        {"well well well", {"5:well well"}},
        {"oh oh.", {"0:oh oh"}},
        {QStringLiteral(u"\u201CWell well\u201D he"), {}},
        {"rock'n'roll rock'n'roll", {"0:rock'n'roll rock'n'roll"}},
        {"1 1 x2 x2", {}},
        {"the (the", {}},
        // Names in their own spelling: a lower-case word then the same word capitalised, and a
        // word joined into a name by symbols or digits.
        {"the libdigest-md5-perl Perl module", {}},
        {"C, C++ and Java", {}},
        {"C# C and more", {}},
        {"md5 md5sum", {}},
        {"perl perl", {"0:perl perl"}},
        // A word hyphenated to another belongs to that compound or name.
        {"a Mini-USB USB cable", {}},
        {"the plug-in in the menu", {}},
        {"kept in in-memory tables", {}},
        {"well-known known", {}},
        {"ok -ok ok", {"4:ok ok"}},
        {"The the end", {"0:The the"}},
    };
    for (const Case& c : cases) EXPECT_EQ(repetitions_in(c.text), c.found) << c.text.toStdString();
    EXPECT_EQ(repetitions_in("the the", {"the the"}), QStringList{});
    // The exemption is looked up by the normalised pair, not by the matched text, so a capital or
    // a comma between the words does not get round it.
    EXPECT_EQ(repetitions_in("The, the", {"the the"}), QStringList{});
}

TEST(RepeatedWords, ExemptionsAndSummary) {
    EXPECT_EQ(normalize_pair("Is   IS"), "is is");
    EXPECT_EQ(normalize_pair(QStringLiteral(u"Don\u2019t don't")), "don't don't");
    const QString two_words = QStringLiteral(u"Enter exactly two identical words, such as \u201Cis is\u201D.");
    // Two equal words with a comma between them get a message of their own; a different second
    // word or a missing one gets the general message.
    EXPECT_EQ(evrelle::testing::error_of([] { normalize_pair("is, is"); }), "Separate the two words with spaces only.");
    EXPECT_EQ(evrelle::testing::error_of([] { normalize_pair("is was"); }), two_words);
    EXPECT_EQ(evrelle::testing::error_of([] { normalize_pair("is"); }), two_words);

    model::ProjectRecord project = model::new_project();
    EXPECT_TRUE(exemptions(project).empty());
    // Three entries come down to two, since "The the" and "the THE" normalise alike, and the
    // stored list is in sorted order.
    set_exemptions(project, {"The the", "is IS", "the THE"});
    EXPECT_EQ(project.settings[KEY], Json::array({"is is", "the the"}));
    // One bad entry rejects the whole call. "ok ok" is valid and comes first, yet the stored list
    // must stay as it was.
    EXPECT_EQ(evrelle::testing::error_of([&] { set_exemptions(project, {"ok ok", "bad"}); }), two_words);
    EXPECT_EQ(project.settings[KEY], Json::array({"is is", "the the"}));
    // Reading is more lenient than writing: a number or an unusable string is skipped, "Was was"
    // is normalised, and a value that is no array, as below, counts as no exemptions.
    project.settings[KEY] = Json::array({"is is", 5, "nonsense", "Was was"});
    EXPECT_EQ(exemptions(project), (std::set<QString>{"is is", "was was"}));
    project.settings[KEY] = "is is";
    EXPECT_TRUE(exemptions(project).empty());

    // Allowing a pair written in compatibility characters removes the finding it came from.
    for (const QString& text : {QStringLiteral(u"\uFF54\uFF48\uFF45 \uFF54\uFF48\uFF45"), QStringLiteral(u"\uFB01ne \uFB01ne")}) {
        const auto found = find_repetitions(text);
        ASSERT_EQ(found.size(), 1u) << text.toStdString();
        set_exemptions(project, {found[0].pair});
        EXPECT_TRUE(find_repetitions(text, exemptions(project)).empty()) << text.toStdString();
    }

    EXPECT_EQ(summary({}), QStringLiteral(u"Possible accidental repetition \u2014 0 locations"));
    EXPECT_EQ(summary(find_repetitions("to to")), QStringLiteral(u"Possible accidental repetition \u2014 1 location"));
}
