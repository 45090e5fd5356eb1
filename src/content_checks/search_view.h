#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

// The normalised form of a manuscript on which every lexicon phrase is matched, and the phrase
// patterns themselves. Positions are code points; a search character remembers the stretch of
// the manuscript that produced it, so that a match maps back to exactly what the author wrote.
namespace evrelle::content_checks {

// A text read as code points with both directions to UTF-16 at hand. A lone surrogate counts as
// one code point.
class CodePointIndex {
public:
    explicit CodePointIndex(const QString& text);
    qsizetype size() const { return qsizetype(starts_.size()) - 1; }  // in code points
    qsizetype utf16(qsizetype position) const { return starts_[size_t(std::clamp<qsizetype>(position, 0, size()))]; }
    qsizetype code_point(qsizetype utf16_offset) const;  // the code point that holds the unit
    QString mid(const QString& text, qsizetype start, qsizetype end) const {
        return text.mid(utf16(start), utf16(end) - utf16(start));
    }

private:
    std::vector<qsizetype> starts_;  // UTF-16 offset of every code point, and of the end
    std::vector<qsizetype> points_;  // code point of every UTF-16 unit, and of the end
};

struct SearchView {
    QString text;                          // the search text; patterns run on it
    std::vector<qsizetype> source_start;   // per search code point: where its manuscript cluster
    std::vector<qsizetype> source_end;     // starts and ends (code points of the manuscript)
    std::unique_ptr<CodePointIndex> index;  // of `text`
    std::unordered_set<QString> words;     // every run of word characters of `text`

    qsizetype size() const { return qsizetype(source_start.size()); }
};

// Clusters (a code point with the combining marks U+0300 to U+036F after it), each NFKC,
// casefolded, curly quotes and en and em dashes made plain; the zero-width space, the soft hyphen,
// the zero-width no-break space and the word joiner are dropped.
SearchView _search_view(const QString& manuscript, const CodePointIndex& manuscript_index);

// A lexicon phrase as one pattern: its pieces escaped (a phrase never becomes pattern syntax), any
// white-space run for a space, any of six dashes for a hyphen, whole words at a letter, digit or
// underscore end. Empty when the phrase normalises to nothing.
QString _phrase_pattern(const QString& phrase);

struct PhrasePattern {
    QRegularExpression regex;  // invalid: the phrase matches nothing
    QStringList words;         // its runs of word characters: each must be a word of the text
};

// The pattern of a phrase as written in the lexicon, compiled once: a process-wide cache of the
// 4096 phrases used last, behind its own lock.
std::shared_ptr<const PhrasePattern> _cached_pattern(const QString& phrase);

// Leftmost non-overlapping occurrences of a phrase, left to right, in search-text code points.
using Spans = std::vector<std::pair<qsizetype, qsizetype>>;
// Over the whole search text; a phrase with a word the text lacks is not searched at all.
Spans occurrences(const PhrasePattern& pattern, const SearchView& view);
// Inside [from, to) alone: the two ends count as word boundaries.
Spans occurrences(const PhrasePattern& pattern, const SearchView& view, qsizetype from, qsizetype to);
bool occurs(const PhrasePattern& pattern, const SearchView& view, qsizetype from, qsizetype to);

}  // namespace evrelle::content_checks
