#include "common/digest.h"
#include "common/error.h"
#include "publish/checks/content_declaration.h"
#include "publish/checks/quality_check.h"

#include <QStringList>
#include <algorithm>
#include <set>
#include <vector>
#include <gtest/gtest.h>

namespace evrelle::publish {
namespace {

QStringList texts(const Json& list) {
    QStringList out;
    for (const Json& item : list) out << to_qstring(item.get<std::string>());
    return out;
}

// A text of `words` distinct plain words (and two of the heading) with a first chapter heading, so that only the rule a
// case adds to it speaks.
QString words_text(int words) {
    // Distinct words keep the repetition rule quiet, and the heading keeps the chapter suggestion
    // away. There is no newline at the end, so text added by a case has to bring its own.
    QStringList parts;
    for (int i = 0; i < words; ++i) parts << QStringLiteral("w%1").arg(i);
    return QStringLiteral("Chapter 1\n") + parts.join(QLatin1Char(' ')) + QLatin1Char('.');
}

TEST(QualityCheck, EmptyOrBlankTextGivesOnlyTheEmptyError) {
    // Covers a null string as well as one made of blanks, tabs and both kinds of line break.
    for (const QString& text : {QString(), QStringLiteral(" \n\t\r\n  ")}) {
        const Json report = _run_quality_check(text);
        EXPECT_EQ(texts(report["errors"]), QStringList{QStringLiteral("The manuscript is empty.")});
        EXPECT_TRUE(report["warnings"].empty());
        EXPECT_TRUE(report["suggestions"].empty());
        EXPECT_EQ(report["stats"], (Json{{"words", 0}, {"paragraphs", 0}}));
    }
}

TEST(QualityCheck, EachRuleGivesItsMessageWordForWord) {
    const QString base = words_text(120);  // chapter 1, enough words, nothing else to say
    // The base has to be silent first; otherwise a message in the cases below could come from it
    // and not from the added text.
    ASSERT_TRUE(texts(_run_quality_check(base)["warnings"]).isEmpty());
    ASSERT_TRUE(texts(_run_quality_check(base)["suggestions"]).isEmpty());
    struct Case {
        QString added;
        const char* list;
        QString message;
    };
    // At 66 characters this is above the length of 60 from which repeated paragraphs are reported,
    // as the boundary test below shows.
    const QString long_line = QStringLiteral("This paragraph is long enough to count as a duplicate one, surely.");
    // The counts follow from the added text. Three copies of the long line, one of them indented,
    // make 1 repeated paragraph. "((a)" has 2 opening and 1 closing parentheses. "end " and "end"
    // with a tab make 2 lines with trailing space. The chapter case gives 1, 2, 4, because the
    // base already brings Chapter 1 and capitals do not matter.
    const std::vector<Case> cases{
        {QStringLiteral("\nHe went to the the store."), "warnings",
         QStringLiteral(u"Possible accidental repetition \u2014 1 location")},
        {QStringLiteral("\n") + long_line + QStringLiteral("\n") + long_line + QStringLiteral("\n  ") + long_line,
         "warnings",
         QStringLiteral(u"Possible duplicate paragraphs: 1 repeated paragraph(s) \u2014 examples: ") + long_line},
        {QStringLiteral("\nend \nend\t"), "suggestions", QStringLiteral("Trailing spaces appear on 2 line(s).")},
        {QStringLiteral("\nA   B\n   C\n    D"), "suggestions",
         QStringLiteral("Three or more consecutive spaces appear 2 time(s).")},
        {QStringLiteral("\nA\n\n \n\t\nB"), "warnings",
         QStringLiteral("Large blank-line gaps appear in 1 location(s). Review them for accidental empty space.")},
        {QStringLiteral("\n((a)"), "warnings",
         QStringLiteral("Unmatched parentheses may be present: 2 opening and 1 closing.")},
        {QStringLiteral("\n]"), "warnings", QStringLiteral("Unmatched square brackets may be present: 0 opening and 1 closing.")},
        {QStringLiteral("\n{"), "warnings", QStringLiteral("Unmatched braces may be present: 1 opening and 0 closing.")},
        {QStringLiteral("\n\"a\" \""), "warnings",
         QStringLiteral("An odd number of straight double quotation marks was found (3).")},
        {QStringLiteral(u"\n\u201ca"), "warnings",
         QStringLiteral("Curly double quotation marks may be unmatched: 1 opening and 0 closing.")},
        {QStringLiteral("\nWhat?! Wait.....\nHm...?!"), "suggestions",
         QStringLiteral("Unusual repeated punctuation appears 2 time(s). Review intentional uses.")},
        {QStringLiteral("\na,b,c and x:y"), "suggestions",
         QStringLiteral("Possible missing spaces after commas, semicolons, or colons: 2 occurrence(s).")},
        {QStringLiteral("\nChapter 2\nCHAPTER 4"), "warnings",
         QStringLiteral("Numbered chapter headings may be out of sequence: 1, 2, 4")},
    };
    for (const Case& c : cases) {
        const Json report = _run_quality_check(base + c.added);
        // The whole list is compared, so a second message in the same list fails as well as a
        // missing one.
        EXPECT_EQ(texts(report[c.list]), QStringList{c.message}) << c.added.toStdString();
        EXPECT_TRUE(report["errors"].empty());
    }
}

TEST(QualityCheck, BoundariesOfLengthDuplicatesAndChapters) {
    // Sits exactly on the limit: two copies of 60 characters are duplicates, two of 59 are not.
    const QString sixty(60, QLatin1Char('x'));
    struct Case {
        QString text;
        const char* list;
        QString prefix;  // a message starting so is expected (or absent when `present` is false)
        bool present;
    };
    // The heading adds two words, so 97 gives 99 and a warning, while 98 gives 100 and none.
    // mid(10) cuts off "Chapter 1" and its line break, so that a case can bring its own headings;
    // a run starting at Chapter 3 is still in sequence. In the last case 13 numbers are found, but
    // 12 are shown before the ellipsis, so the final 12 is missing.
    const std::vector<Case> cases{
        {words_text(97), "warnings", QStringLiteral("This manuscript currently contains about 99 words."), true},
        {words_text(98), "warnings", QStringLiteral("This manuscript currently contains about"), false},
        {words_text(120) + QStringLiteral("\n") + sixty.left(59) + QStringLiteral("\n") + sixty.left(59), "warnings",
         QStringLiteral("Possible duplicate"), false},
        {words_text(120) + QStringLiteral("\n") + sixty + QStringLiteral("\n  ") + QString(sixty).replace(0, 1, QStringLiteral("X")),
         "warnings", QStringLiteral("Possible duplicate paragraphs: 1 repeated"), true},
        {QStringLiteral("Chapter 3\nChapter 4\n") + words_text(120).mid(10), "warnings",
         QStringLiteral("Numbered chapter"), false},
        {QStringLiteral("Chapter 12a\nChapter\n") + words_text(120).mid(10), "suggestions",
         QStringLiteral(u"No headings beginning with \u201cChapter\u201d plus a number were detected. If this work uses "
                        u"named or styled chapters, this may be intentional."),
         true},
        // Number words and Roman numerals count as the reading edition counts them.
        {QStringLiteral("Chapter One\nChapter Two: The Road\nCHAPTER III\n") + words_text(120).mid(10), "suggestions",
         QStringLiteral(u"No headings beginning with \u201cChapter\u201d"), false},
        {QStringLiteral("Chapter One\nChapter Two: The Road\nCHAPTER III\n") + words_text(120).mid(10), "warnings",
         QStringLiteral("Numbered chapter"), false},
        {QStringLiteral("Chapter One\nChapter Three\n") + words_text(120).mid(10), "warnings",
         QStringLiteral("Numbered chapter headings may be out of sequence: 1, 3"), true},
        {words_text(120) + QStringLiteral("\nChapter 3\nChapter 2\nChapter 3\nChapter 4\nChapter 5\nChapter 6\nChapter "
                                          "7\nChapter 8\nChapter 9\nChapter 10\nChapter 11\nChapter 12"),
         "warnings",
         QStringLiteral(u"Numbered chapter headings may be out of sequence: 1, 3, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\u2026"),
         true},
    };
    for (const Case& c : cases) {
        const QStringList messages = texts(_run_quality_check(c.text)[c.list]);
        // Only the start of a message is compared, since a case may leave out its ending, and
        // other messages in the list are allowed.
        const bool found = std::any_of(messages.begin(), messages.end(),
                                       [&](const QString& message) { return message.startsWith(c.prefix); });
        EXPECT_EQ(found, c.present) << c.text.left(40).toStdString() << " " << messages.join(" / ").toStdString();
    }
}

TEST(QualityCheck, ListsKeepTheRuleOrderAndStatsCountTheNormalisedText) {
    // Each \r\n, and each \r on its own, becomes one line break. That gives one break after "a  "
    // and five after the parenthesis, so there are 7 lines, 4 of them empty. The words are a, the,
    // the, b and c, which makes 5, and three lines with text make 3 paragraphs.
    const Json report = _run_quality_check(QStringLiteral("a  \r\nthe the (\r\r\n\n\n\nb,c ... ?!"));
    EXPECT_EQ(texts(report["warnings"]),
              (QStringList{QStringLiteral(u"Possible accidental repetition \u2014 1 location"),
                           QStringLiteral("Large blank-line gaps appear in 1 location(s). Review them for accidental "
                                          "empty space."),
                           QStringLiteral("Unmatched parentheses may be present: 1 opening and 0 closing."),
                           QStringLiteral("This manuscript currently contains about 5 words. Confirm that the complete "
                                          "work is open before publishing.")}));
    // Only the number of suggestions and the first one are checked here; the wording is covered by
    // the rule cases above.
    EXPECT_EQ(texts(report["suggestions"]).size(), 4);
    EXPECT_TRUE(texts(report["suggestions"])[0].startsWith(QStringLiteral("Trailing spaces appear on 1")));
    EXPECT_EQ(report["stats"], (Json{{"words", 5}, {"paragraphs", 3}, {"lines", 7}}));
}

// Code is read as typed: what would be a finding in prose says nothing inside code (a whole line or
// a run within prose), while its words still count and the prose around it is still checked.
TEST(QualityCheck, CodeIsNoProse) {
    const QString base = words_text(120);
    // One mark replaces each UTF-16 unit, so the masked text keeps its length and offsets found in
    // it fit the original.
    const auto masked = [](const QString& code) { return QString(code.size(), QChar(u'\uFFFC')); };
    // At 64 characters this is long enough for the duplicate rule, so two copies would be reported
    // if read as prose.
    const QString long_code = QStringLiteral("find . -name '*.txt' -exec grep -l pattern {} + | sort | uniq -c");
    const std::vector<QString> cases{
        QStringLiteral("ls   -l   /srv"),        // consecutive spaces
        QStringLiteral("root root 4096"),        // a repeated word
        QStringLiteral("a,b;c:d"),               // no space after punctuation
        QStringLiteral("f((x) ?!"),              // an open bracket, repeated punctuation
        QStringLiteral("echo \"hi"),             // an odd straight quote
        QStringLiteral("x = 1   "),              // trailing spaces
        QStringLiteral("chapter 7"),             // a chapter number out of sequence
        long_code + QStringLiteral("\n") + long_code,  // a duplicate paragraph
    };
    for (const QString& code : cases) {
        SCOPED_TRACE(code.toStdString());
        const QString text = base + QStringLiteral("\n") + code;
        QString prose = base + QStringLiteral("\n") + masked(code);
        // Masking also covers the line break between the two long lines. It is put back so that
        // both texts have the same lines; the loop starts after the base and its line break.
        for (qsizetype i = base.size() + 1; i < text.size(); ++i)
            if (text[i] == u'\n') prose[i] = u'\n';
        const Json as_prose = _run_quality_check(text);
        // The same code must give a finding when read as prose, or its silence under the mask
        // would prove nothing.
        ASSERT_FALSE(as_prose["warnings"].empty() && as_prose["suggestions"].empty()) << "a finding in prose";
        const Json report = _run_quality_check(text, {}, {}, prose);
        EXPECT_TRUE(report["warnings"].empty()) << texts(report["warnings"]).join(" / ").toStdString();
        EXPECT_TRUE(report["suggestions"].empty()) << texts(report["suggestions"]).join(" / ").toStdString();
        // The masked text steers only the findings; the stats come out the same as without it.
        EXPECT_EQ(report["stats"], as_prose["stats"]);
        EXPECT_TRUE(_quality_review_locations(text, {}, prose).empty());
    }
    // A Code run inside a line: the prose on both sides is still read, at its own offsets.
    const QString code = QStringLiteral("--path   PATH PATH");
    const QString line = QStringLiteral("Then the the flag ") + code + QStringLiteral(" works,fine.");
    const QString text = base + QStringLiteral("\n") + line;
    const QString prose = QString(text).replace(text.indexOf(code), code.size(), masked(code));
    const Json found = _quality_review_locations(text, {}, prose);
    QStringList located;
    for (const Json& finding : found)
        located << json_text(finding, "matchedText") + QLatin1Char('@') + QString::number(finding["start"].get<int>());
    // Skips the line break after the base. "Then " takes five units, which puts the first "the" at
    // at + 5.
    const qsizetype at = base.size() + 1;
    const qsizetype comma = text.indexOf(QStringLiteral("s,f"));
    EXPECT_EQ(located, (QStringList{QStringLiteral("the the@%1").arg(at + 5), QStringLiteral("s,f@%1").arg(comma)}));
    // The passage shown around a finding holds the code as written, not the marks it was read as.
    const QString context = json_text(found[0], "context");
    EXPECT_TRUE(context.endsWith(line)) << context.toStdString();
    // contextOffset counts within the context string and not within the manuscript; 7 is the
    // length of "the the".
    EXPECT_EQ(context.mid(found[0]["contextOffset"].get<int>(), 7), QStringLiteral("the the"));
}

TEST(QualityCheck, WordsHoldApostrophesAndHyphensInside) {
    // The seven are don't, well-known, up, down, quoted, café and the Japanese word. A double
    // hyphen splits a word, while quotation marks around one are dropped; "--" and "_x_" count for
    // nothing.
    EXPECT_EQ(quality_word_count(QStringLiteral(u"don\u2019t well-known up--down 'quoted' caf\u00e9 \u65e5\u672c -- _x_")),
              7);
    // The status bar's rule: a name joined by underscores is no word.
    EXPECT_EQ(quality_word_count(QStringLiteral("fact_1 and fact")), 2);
}

TEST(QualityCheck, IgnoredAndAllowedRepetitionsLeaveTheWarning) {
    const QString text = words_text(120) + QStringLiteral("\nthe the end and cat cat on");
    // The ids come from a first pass over the same text. They are hashed from offsets and words,
    // so they fit only while the text before the finding stays unchanged.
    const Json locations = _quality_review_locations(text);
    std::set<QString> ignored;
    for (const Json& finding : locations)
        if (json_text(finding, "rule") == QLatin1String("adjacent_repetition") &&
            json_text(finding, "pair") == QLatin1String("the the"))
            ignored.insert(json_text(finding, "id"));
    // Exactly one id must be picked out, or the change from two locations to one below would not
    // show what the id does.
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(texts(_run_quality_check(text)["warnings"]),
              QStringList{QStringLiteral(u"Possible accidental repetition \u2014 2 locations")});
    EXPECT_EQ(texts(_run_quality_check(text, {}, ignored)["warnings"]),
              QStringList{QStringLiteral(u"Possible accidental repetition \u2014 1 location")});
    // The two ways of silencing work together: the phrase "cat cat" is allowed as a pair, and the
    // other repetition is ignored by its id.
    EXPECT_TRUE(_run_quality_check(text, {QStringLiteral("cat cat")}, ignored)["warnings"].empty());
}

TEST(QualityLocations, OffsetsCountUtf16IdsAreStableAndRepetitionsComeFirst) {
    // The emoji is two UTF-16 units: everything after it sits one unit further than its code point.
    const QString text = QStringLiteral(u"\U0001F600 the the   x\nend  \n");
    // The emoji takes units 0 and 1 and a space unit 2, so "the the" runs from 3 up to 10, with
    // the end not included. The three spaces follow from 10 to 13, and the trailing ones begin at
    // 18, after x, a line break and "end".
    const Json found = _quality_review_locations(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(json_text(found[0], "rule"), QStringLiteral("adjacent_repetition"));
    EXPECT_EQ(found[0]["start"], 3);
    EXPECT_EQ(found[0]["end"], 10);
    // The id uses the first 24 hex digits of a hash over start, end and pair. Other findings hash
    // their label first and then the offsets, and have no "repeat" in the prefix.
    EXPECT_EQ(json_text(found[0], "id"),
              QStringLiteral("quality:repeat:") + QString::fromLatin1(sha256_hex("3:10:the the").left(24)));
    EXPECT_EQ(json_text(found[0], "category"), QStringLiteral("quality"));
    EXPECT_EQ(json_text(found[1], "matchedText"), QStringLiteral("   "));
    EXPECT_EQ(found[1]["start"], 10);
    EXPECT_EQ(json_text(found[1], "id"),
              QStringLiteral("quality:") + QString::fromLatin1(sha256_hex("Consecutive spaces:10:13").left(24)));
    EXPECT_EQ(json_text(found[1], "context"), QStringLiteral("Consecutive spaces\n") + text);
    EXPECT_FALSE(found[1].contains("rule"));
    EXPECT_EQ(json_text(found[2], "context").section(QLatin1Char('\n'), 0, 0), QStringLiteral("Trailing whitespace"));
    EXPECT_EQ(found[2]["start"], 18);
    EXPECT_EQ(found, _quality_review_locations(text));

    // Contexts stop 80 code points either side of the match.
    const QString wide = QString(100, QLatin1Char('a')) + QStringLiteral(" ,, ") + QString(100, QLatin1Char('b'));
    const Json far = _quality_review_locations(wide);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(json_text(far[0], "context"),
              QStringLiteral("Repeated punctuation\n") + QString(79, QLatin1Char('a')) + QStringLiteral(" ,, ") +
                  QString(79, QLatin1Char('b')));
}

TEST(ContentResults, CategoryCountsSumWholeOccurrences) {
    // A count that is missing, zero, negative, a boolean or a fraction is taken as 1.
    const Json findings = Json::parse(R"([
        {"category": " violence ", "occurrenceCount": 3},
        {"category": "violence"},
        {"category": "abuse", "occurrenceCount": 0},
        {"category": "abuse", "occurrenceCount": true},
        {"category": "abuse", "occurrenceCount": 2.5},
        {"category": "  ", "occurrenceCount": 4},
        {"occurrenceCount": 4},
        {"category": "nudity", "occurrenceCount": -2}
    ])");
    // Violence is 3 plus 1 for the entry without a count, with the blanks around its name trimmed.
    // Abuse is 1 for each of its three unusable counts. Entries with a blank or missing category
    // are dropped.
    EXPECT_EQ(category_counts(findings), (Json{{"violence", 4}, {"abuse", 3}, {"nudity", 1}}));
    EXPECT_EQ(CATEGORIES.size(), 10u);
    // The position is checked along with the label, so reordering the categories fails here.
    EXPECT_STREQ(CATEGORIES[3].label, "Strong language / profanity");
}

TEST(ContentResults, InstalledVersionComesFromAnEmptyScanAndErrorsPassThrough) {
    // Starts with a visible value, so that an empty string afterwards shows that the scan really
    // ran and was given empty text.
    QString scanned = QStringLiteral("unset");
    const ContentScan fake = [&](const QString& text) {
        scanned = text;
        return OrderedJson{{"lexiconVersion", "7.1"}, {"findings", OrderedJson::array()}};
    };
    EXPECT_EQ(installed_lexicon_version(fake), QStringLiteral("7.1"));
    EXPECT_EQ(scanned, QString());
    // The return type has to be written out, because a lambda that only throws would be deduced as
    // returning void and would not fit ContentScan.
    const ContentScan failing = [](const QString&) -> OrderedJson { throw Error(QStringLiteral("no lexicon")); };
    EXPECT_THROW(_content_check_result(QStringLiteral("text"), failing), Error);
    EXPECT_FALSE(installed_lexicon_version().isEmpty());  // the installed lexicon
}

}  // namespace
}  // namespace evrelle::publish
