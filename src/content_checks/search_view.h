#pragma once

#include "content_checks/notation.h"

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

struct SearchView {
    CodePointText text;                    // the search text; patterns run on it
    std::vector<qsizetype> source_start;   // per search code point: where its manuscript cluster
    std::vector<qsizetype> source_end;     // starts and ends (code points of the manuscript)
    std::unordered_set<QString> words;     // every run of word characters of `text`

    qsizetype size() const { return qsizetype(source_start.size()); }
};

// Clusters (a code point with the combining marks U+0300 to U+036F after it), each NFKC,
// casefolded, curly quotes and en and em dashes made plain; the zero-width space, the soft hyphen,
// the zero-width no-break space and the word joiner are dropped.
SearchView _search_view(const CodePointText& manuscript);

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
