// Words, tokens, sentence spans and dialogue ranges of one paragraph text.
#include "aids/engine/paragraph_text.h"

#include "aids/engine/word_lists.h"
#include "common/text.h"
#include "model/record/word_pattern.h"

#include <QChar>
#include <QRegularExpression>

namespace evrelle::aids {

namespace detail {

namespace {

// Invisible in normal text, so token_of strips it: a word with a soft hyphen inside gets the same
// token as the word without one.
constexpr char32_t SOFT_HYPHEN = 0x00AD;
constexpr char32_t LEFT_DOUBLE = 0x201C;
constexpr char32_t RIGHT_DOUBLE = 0x201D;
constexpr char32_t RIGHT_SINGLE = 0x2019;

bool is_space(char32_t c) { return QChar::isSpace(c); }
bool is_terminator(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
bool is_closer(char32_t c) { return c == U'"' || c == RIGHT_DOUBLE || c == RIGHT_SINGLE || c == U'\'' || c == U')' || c == U']'; }
// The full stop counts as part of the word, so walking back from the last stop of "e.g." gathers
// "e.g" whole, which is how the abbreviation list spells it.
bool is_previous_word_char(char32_t c) { return QChar::isLetterOrNumber(c) || c == U'_' || c == U'.'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// "J", "J.R", "U.S": one ASCII letter, or ASCII letters each followed by a full stop, ending in a letter.
bool initials(const std::vector<char32_t>& word) {
    // Letters sit at even indexes and stops at odd ones, so a match has odd length: "J.R" has
    // three characters.
    if (word.empty() || word.size() % 2 == 0) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (i % 2 == 0 ? !is_ascii_letter(word[i]) : word[i] != U'.') return false;
    return true;
}

QString text_of(const std::vector<char32_t>& points, int from, int to) {
    return QString::fromUcs4(points.data() + from, to - from);
}

// The first character of the next 200 after `at` once white space is set aside, or 0.
char32_t following(const std::vector<char32_t>& points, int at) {
    // The window bounds the look-ahead over long white space. A result of 0 makes each `next &&`
    // test in split fail, so the sentence ends there.
    const int limit = std::min(int(points.size()), at + 200);
    for (int i = at; i < limit; ++i)
        if (!is_space(points[i])) return points[i];
    return 0;
}

// Scans for runs of `.`, `!` and `?` and cuts after each run unless a rule below says the sentence
// goes on. `words` must be in text order, because `next_word` only moves forward.
std::vector<SentenceSpan> split(const std::vector<char32_t>& points, const std::vector<Word>& words) {
    std::vector<SentenceSpan> spans;
    const int n = int(points.size());
    std::size_t next_word = 0;
    // A span from `from` to `to` holds the words that start at or after `from` and end by `to`.
    auto add = [&](int from, int to) {
        while (next_word < words.size() && words[next_word].start < from) ++next_word;
        int count = 0;
        std::size_t w = next_word;
        while (w < words.size() && words[w].end <= to) ++w, ++count;
        next_word = w;
        // A stretch without words, such as a lone "...", gives no span, though the caller still
        // moves `start` past it.
        if (count == 0) return;
        while (from < to && is_space(points[from])) ++from;
        spans.push_back({from, to, count});
    };

    int start = 0;
    int i = 0;
    while (i < n) {
        if (!is_terminator(points[i])) {
            ++i;
            continue;
        }
        const int begin = i;
        while (i < n && is_terminator(points[i])) ++i;
        while (i < n && is_closer(points[i])) ++i;
        // `i` already stands at `end`, so each `continue` below resumes the scan there with
        // `start` unchanged, and the text joins the sentence that follows.
        const int end = i;
        // Decimal points and dotted names never end a sentence.
        if (end < n && !is_space(points[end])) continue;

        int word_start = begin;
        while (word_start > std::max(0, begin - 40) && is_previous_word_char(points[word_start - 1])) --word_start;
        const std::vector<char32_t> previous(points.begin() + word_start, points.begin() + begin);
        const char32_t next = following(points, end);
        if (points[begin] == U'.') {
            // "Mr. Smith" is not cut, whatever follows the stop.
            if (ABBREVIATIONS().contains(text_of(points, word_start, begin).toLower())) continue;
            // "J. Smith" stays whole because a capital follows. With a lower-case letter next,
            // this rule does not apply.
            if (initials(previous) && next && QChar::isUpper(next)) continue;
            // "Wait... what" is one sentence, "Wait... What" is two.
            if (end - begin >= 3 && points[begin + 1] == U'.' && points[begin + 2] == U'.' && next &&
                QChar::isLower(next))
                continue;
        }
        bool quoted = false;
        for (int k = begin; k < end; ++k)
            quoted = quoted || points[k] == U'"' || points[k] == RIGHT_DOUBLE || points[k] == RIGHT_SINGLE;
        // Speech that the sentence goes on after.
        if (quoted && next && QChar::isLower(next)) continue;

        // The white space after the cut falls to the next stretch, where `add` trims it from the
        // front.
        add(start, end);
        start = end;
    }
    // Whatever is left after the last cut, such as a closing line without a full stop or one
    // ending in an abbreviation, becomes the final span, less its trailing white space.
    int last = n;
    while (last > start && is_space(points[last - 1])) --last;
    if (start < last) add(start, last);
    return spans;
}

}  // namespace

// Builds the code-point view first, then the words, then the spans, each step needing the one
// before. For "a", a surrogate pair and "b", `points` has 3 entries, `u16` is 0, 1, 3, 4 and
// `index_of` is 0, 1, 1, 2, 3.
ParagraphText::ParagraphText(const QString& text) {
    points.reserve(std::size_t(text.size()));
    u16.reserve(std::size_t(text.size()) + 1);
    // UTF-16 offset to code-point index, for the pattern's matches.
    std::vector<int> index_of(std::size_t(text.size()) + 1, 0);
    for (int i = 0; i < text.size();) {
        index_of[std::size_t(i)] = int(points.size());
        u16.push_back(i);
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            index_of[std::size_t(i) + 1] = int(points.size()) - 1;
            i += 2;
        } else {
            points.push_back(c.unicode());
            ++i;
        }
    }
    // The end gets an entry in both tables, so a word that closes the paragraph can look up its
    // exclusive end.
    index_of[std::size_t(text.size())] = int(points.size());
    u16.push_back(int(text.size()));

    auto matches = model::WORD().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        Word word;
        // The pattern reports UTF-16 offsets; words are stored in code-point indexes, as split
        // compares them with positions in `points`.
        word.start = index_of[std::size_t(match.capturedStart())];
        word.end = index_of[std::size_t(match.capturedEnd())];
        word.text = match.captured();
        word.token = token_of(word.text);
        words.push_back(std::move(word));
    }
    spans = split(points, words);
}

// Accepts decimal digits of any script. An empty token is no number, and neither is one with a
// point or comma in it.
bool all_digits(const QString& token) {
    if (token.isEmpty()) return false;
    for (const char32_t c : token.toUcs4())
        if (!QChar::isDigit(c)) return false;
    return true;
}

}  // namespace detail

QSet<QString> all_layers() {
    QSet<QString> layers;
    for (const char* name : LAYER_NAMES) layers.insert(QString::fromLatin1(name));
    return layers;
}

QString token_of(const QString& word) {
    QString text = word;
    // Done before the ASCII test, since the soft hyphen itself lies outside ASCII and would send a
    // plain word to the slower folding.
    text.remove(QChar(detail::SOFT_HYPHEN));
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    // Full folding of ASCII is lower-casing; the common case skips the library call.
    return ascii ? text.toLower() : casefold(text);
}

std::vector<SentenceSpan> sentences(const QString& text) { return detail::ParagraphText(text).spans; }

// Ranges are in code points, include both quote marks and have an exclusive end: a paragraph
// starting with "Hi" in straight quotes gives 0 to 4. Straight marks open and close in turn. A
// second left curly mark while one is open is ignored, as is a right one with none open.
std::vector<std::pair<int, int>> dialogue_ranges(const QString& text) {
    std::vector<std::pair<int, int>> ranges;
    std::optional<int> straight, curly;
    int i = 0;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'"') {
            if (straight) ranges.emplace_back(*straight, i + 1), straight.reset();
            else straight = i;
        } else if (c == detail::LEFT_DOUBLE) {
            if (!curly) curly = i;
        } else if (c == detail::RIGHT_DOUBLE && curly) {
            ranges.emplace_back(*curly, i + 1);
            curly.reset();
        }
        ++i;
    }
    // `i` is now the length in code points, so speech left open runs to the end of the paragraph.
    if (straight) ranges.emplace_back(*straight, i);
    if (curly) ranges.emplace_back(*curly, i);
    // Ranges were added in the order they closed, and a straight pair may lie inside a curly one,
    // so they need sorting by start.
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ranges;
}

// Each limit is inclusive and tested in rising order: with a `short_max` of 10, 10 words are Short
// and 11 go on to the next test.
QString sentence_category(int count, const Thresholds& config) {
    if (count <= config.short_max) return QStringLiteral("Short");
    if (count <= config.medium_max) return QStringLiteral("Medium");
    if (count <= config.long_max) return QStringLiteral("Long");
    return QStringLiteral("Very Long");
}

}  // namespace evrelle::aids
