// The search text and the phrase patterns: what the author wrote matches a phrase despite case,
// quotes, dashes, invisible characters, ligatures and line breaks, and every match maps back to
// exactly the stretch of the manuscript that produced it.
#include "content_checks/search_view.h"

#include <gtest/gtest.h>

using namespace evrelle::content_checks;

namespace {

// The manuscript stretches (code points) where the phrase occurs, as "start-end" texts.
std::vector<std::string> found(const QString& manuscript, const QString& phrase) {
    const SearchView view = _search_view(CodePointText(manuscript));
    std::vector<std::string> spans;
    for (const auto& [start, end] : occurrences(*_cached_pattern(phrase), view))
        spans.push_back(std::to_string(view.source_start[size_t(start)]) + "-" + std::to_string(view.source_end[size_t(end - 1)]));
    // The prefilter never hides a match: searching the whole text without it finds the same.
    EXPECT_EQ(occurrences(*_cached_pattern(phrase), view, 0, view.size()).size(), spans.size()) << phrase.toStdString();
    return spans;
}

}  // namespace

TEST(SearchView, PhrasesMatchWhatTheAuthorWrote) {
    struct Case {
        const char16_t* manuscript;
        const char16_t* phrase;
        std::vector<std::string> spans;
    };
    const Case cases[] = {
        {u"He STABBED it", u"stabbed", {"3-10"}},
        {u"sta\u00ADbbed and sta\u200Bb", u"stabbed", {"0-8"}},
        {u"sta\u00ADbbed and sta\u200Bb", u"stab", {"13-18"}},
        {u"word\u2060joiner", u"wordjoiner", {"0-11"}},
        {u"zero\u200Dwidth joiner stays", u"zerowidth", {}},
        {u"don\u2019t go", u"don't", {"0-5"}},
        {u"\u201Cquoted\u201D", u"\"quoted\"", {"0-8"}},
        {u"well\u2014aimed, well\u2010aimed, well - aimed", u"well-aimed", {"0-10", "12-22"}},
        {u"knife\n  fight", u"knife fight", {"0-13"}},
        {u"knife\u00A0fight", u"KNIFE   fight", {"0-11"}},
        {u"\uFB01zz", u"fizz", {"0-3"}},
        {u"stra\u00DFe", u"STRASSE", {"0-6"}},
        {u"cafe\u0301 au lait", u"caf\u00E9", {"0-5"}},
        {u"\U0001F600 stab", u"stab", {"2-6"}},
        {u"what the -hell", u"what the -", {"0-10"}},
        {u"stabilize, _stab, stab_, 2stab", u"stab", {}},
        {u"axb a.b", u"a.b", {"4-7"}},
        {u"(x) [y]", u"(x)", {"0-3"}},
        {u"ab ab ab", u"ab ab", {"0-5"}},
        {u"   ", u" ", {}},
    };
    for (const Case& c : cases) {
        const QString manuscript = QString::fromUtf16(c.manuscript), phrase = QString::fromUtf16(c.phrase);
        SCOPED_TRACE(manuscript.toStdString() + " / " + phrase.toStdString());
        EXPECT_EQ(found(manuscript, phrase), c.spans);
    }
}

TEST(SearchView, LoneSurrogatesAndMarksKeepTheMapWhole) {
    QString manuscript = QStringLiteral("a");
    manuscript += QChar(0xD800);
    manuscript += QStringLiteral(" stab e\u0301\u0302");
    EXPECT_EQ(CodePointText(manuscript).size(), manuscript.size());
    const SearchView view = _search_view(CodePointText(manuscript));
    EXPECT_EQ(found(manuscript, QStringLiteral("stab")), std::vector<std::string>{"3-7"});
    // The last cluster is one letter with two marks: every character it gives maps to all of it.
    EXPECT_EQ(view.source_start.back(), 8);
    EXPECT_EQ(view.source_end.back(), 11);
}

TEST(SearchView, PhrasePatternsEscapeEveryPiece) {
    EXPECT_EQ(_phrase_pattern(QStringLiteral("  Knife \t Fight ")), QStringLiteral("(?<!\\w)knife\\s+fight(?!\\w)"));
    EXPECT_EQ(_phrase_pattern(QStringLiteral("x-ray")), QStringLiteral("(?<!\\w)x[\\x{2D}\\x{2010}-\\x{2014}]ray(?!\\w)"));
    EXPECT_EQ(_phrase_pattern(QStringLiteral("*(a|b)+")), QStringLiteral("\\*\\(a\\|b\\)\\+"));
    EXPECT_TRUE(_phrase_pattern(QStringLiteral(" \n ")).isEmpty());
    EXPECT_EQ(_cached_pattern(QStringLiteral("stab")), _cached_pattern(QStringLiteral("stab")));
}
