/*
 * Folds a manuscript into search text and runs compiled phrase patterns over it. Manuscript
 * clusters and phrases go through the same folding, which is what lets a pattern meet the text, so
 * a change to it affects both sides. _cached_pattern supplies a regex with its word list; the
 * search over the whole view tests the words first, while the windowed searches clamp their range
 * and run the regex directly. Matches arrive as UTF-16 offsets and leave as code points of the
 * search text, from which source_start and source_end lead back to the manuscript.
 */
#include "content_checks/search_view.h"

#include "common/text.h"

#include <QMutex>
#include <QMutexLocker>
#include <list>
#include <unordered_map>

namespace evrelle::content_checks {

namespace {

constexpr size_t PHRASE_CACHE_SIZE = 4096;

// Splits both the search text and the phrases into words. The two must be split alike, or the word
// test in occurrences would turn away phrases that the text contains.
const QRegularExpression& word_runs() {
    static const QRegularExpression pattern(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Characters dropped from the search text, so that a term split by one of them still matches.
bool dropped(char32_t c) { return c == 0x200B || c == 0x00AD || c == 0xFEFF || c == 0x2060; }

char32_t plain(char32_t c) {
    switch (c) {
    case 0x2018:
    case 0x2019: return U'\'';
    case 0x201C:
    case 0x201D: return U'"';
    case 0x2013:
    case 0x2014: return U'-';
    default: return c;
    }
}

// NFKC, full case folding, plain quotes and dashes.
QString fold(const QString& text) {
    // NFKC comes first so that compatibility forms are casefolded too: a full-width capital A
    // becomes "A" and then "a". The result can be longer than the input, as when the "fi" ligature
    // becomes two letters.
    const QString folded = casefold(text.normalized(QString::NormalizationForm_KC));
    QString out;
    out.reserve(folded.size());
    for (char32_t c : folded.toUcs4()) {
        c = plain(c);
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

// The code point at a UTF-16 offset; a lone surrogate is one of its own.
char32_t point_at(const QString& text, qsizetype at, qsizetype* length) {
    // `at` must lie inside the text. The caller advances by *length, which is 2 only for a
    // complete surrogate pair.
    const char16_t unit = text.at(at).unicode();
    if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && QChar::isLowSurrogate(text.at(at + 1).unicode())) {
        *length = 2;
        return QChar::surrogateToUcs4(unit, text.at(at + 1).unicode());
    }
    *length = 1;
    return unit;
}

// The list holds the patterns in order of use and the map finds their nodes. List iterators stay
// valid when nodes are moved, so a hit needs no change to the map.
struct PhraseCache {
    QMutex lock;
    std::list<std::pair<QString, std::shared_ptr<const PhrasePattern>>> used;  // most recent first
    std::unordered_map<QString, decltype(used)::iterator> entries;
};

PhraseCache& phrase_cache() {
    static PhraseCache cache;
    return cache;
}

// Never returns null. A phrase that folds to nothing or does not compile yields a pattern with an
// empty regex, which the searches treat as no match; run as it is, an empty regex would match at
// every position.
std::shared_ptr<const PhrasePattern> build_pattern(const QString& phrase) {
    auto built = std::make_shared<PhrasePattern>();
    const QString source = _phrase_pattern(phrase);
    if (source.isEmpty()) return built;
    built->regex = QRegularExpression(source, QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::UseUnicodePropertiesOption);
    if (!built->regex.isValid()) {
        built->regex = QRegularExpression();
        return built;
    }
    built->regex.optimize();
    QString normalised = fold(phrase);
    // "Well-known" folds to "well-known" and gives the words "well" and "known".
    auto runs = word_runs().globalMatch(normalised);
    while (runs.hasNext()) built->words << runs.next().captured();
    return built;
}

// The range must already be clamped to the view.
Spans spans_in(const PhrasePattern& pattern, const SearchView& view, qsizetype from, qsizetype to) {
    Spans found;
    if (pattern.regex.pattern().isEmpty() || from >= to) return found;
    const qsizetype base = view.text.utf16(from);
    // The window is a view without a copy, and its ends are text ends to the regex. Offsets count
    // from the window, so `base` is added back: with base 100, a match at 7 lies at UTF-16 offset
    // 107.
    const QStringView window = QStringView(view.text.text()).mid(base, view.text.utf16(to) - base);
    auto matches = pattern.regex.globalMatch(window);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        found.emplace_back(view.text.code_point(base + match.capturedStart()), view.text.code_point(base + match.capturedEnd()));
    }
    return found;
}

}  // namespace

SearchView _search_view(const CodePointText& manuscript_text) {
    const QString& manuscript = manuscript_text.text();
    QString text;
    std::vector<qsizetype> source_start, source_end;
    text.reserve(manuscript.size());
    source_start.reserve(size_t(manuscript.size()));
    source_end.reserve(size_t(manuscript.size()));
    // Most clusters of a book repeat; each different one is folded once per scan.
    std::unordered_map<QString, QString> folded;
    const qsizetype points = manuscript_text.size();
    for (qsizetype start = 0; start < points;) {
        qsizetype end = start + 1;
        // Marks are taken in with their base so that NFKC can compose them: "e" followed by U+0301
        // is one cluster of two code points. A mark that opens the text starts a cluster of its
        // own.
        while (end < points) {
            qsizetype length = 1;
            const char32_t mark = point_at(manuscript, manuscript_text.utf16(end), &length);
            if (mark < 0x0300 || mark > 0x036F) break;
            ++end;
        }
        const qsizetype from = manuscript_text.utf16(start), to = manuscript_text.utf16(end);
        // Each code point kept adds one entry to both position lists, and a dropped one adds none,
        // so the lists stay as long as the text. A sharp s folds to "ss": both letters then point
        // to the same manuscript cluster, and a match ending on either covers it whole.
        const auto append = [&](char32_t c) {
            if (dropped(c)) return;
            // A lone surrogate would stop the pattern engine; it stands for nothing a phrase holds.
            if (QChar::isSurrogate(c)) c = 0xFFFD;
            if (QChar::requiresSurrogates(c)) {
                text += QChar(QChar::highSurrogate(c));
                text += QChar(QChar::lowSurrogate(c));
            } else {
                text += QChar(char16_t(c));
            }
            source_start.push_back(start);
            source_end.push_back(end);
        };
        const char16_t first = manuscript.at(from).unicode();
        // A lone ASCII character needs no full fold: adding 32 to a capital gives the same result,
        // and the other characters stay as they are.
        if (to - from == 1 && first < 0x80) {
            append(first >= u'A' && first <= u'Z' ? char32_t(first + 32) : char32_t(first));
        } else {
            const QString cluster = manuscript.mid(from, to - from);
            auto known = folded.find(cluster);
            if (known == folded.end()) known = folded.emplace(cluster, fold(cluster)).first;
            for (qsizetype at = 0; at < known->second.size();) {
                qsizetype length = 1;
                append(point_at(known->second, at, &length));
                at += length;
            }
        }
        start = end;
    }
    // The words are collected only after the move, from the finished text on which the patterns
    // run.
    SearchView view{CodePointText(std::move(text)), std::move(source_start), std::move(source_end), {}};
    auto runs = word_runs().globalMatch(view.text.text());
    while (runs.hasNext()) view.words.insert(runs.next().captured());
    return view;
}

// "Cut-throat Razor" becomes: no word character before, "cut", the dash class, "throat", a
// white-space run, "razor", no word character after. A phrase that begins or ends with a symbol
// gets no boundary test on that side.
QString _phrase_pattern(const QString& phrase) {
    static const QRegularExpression white_space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression word_start(QStringLiteral("^\\w"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression word_end(QStringLiteral("\\w$"), QRegularExpression::UseUnicodePropertiesOption);
    // Folding comes before the collapse because NFKC turns a no-break space into a plain one.
    const QString normalised = fold(phrase).replace(white_space, QStringLiteral(" ")).trimmed();
    if (normalised.isEmpty()) return {};
    QString source;
    if (word_start.match(normalised).hasMatch()) source += QStringLiteral("(?<!\\w)");
    QString piece;
    // The text gathered so far is escaped before any syntax is added, so that the added syntax
    // itself is never escaped.
    const auto flush = [&] {
        source += QRegularExpression::escape(piece);
        piece.clear();
    };
    for (const QChar c : normalised) {
        if (c == u' ') {
            flush();
            source += QStringLiteral("\\s+");
        } else if (c == u'-') {
            flush();
            // Folding has already made en and em dashes plain, but U+2010 and U+2012 survive it in
            // the search text and still have to match here.
            source += QStringLiteral("[\\x{2D}\\x{2010}-\\x{2014}]");
        } else {
            piece += c;
        }
    }
    flush();
    if (word_end.match(normalised).hasMatch()) source += QStringLiteral("(?!\\w)");
    return source;
}

std::shared_ptr<const PhrasePattern> _cached_pattern(const QString& phrase) {
    PhraseCache& cache = phrase_cache();
    {
        QMutexLocker locker(&cache.lock);
        auto found = cache.entries.find(phrase);
        if (found != cache.entries.end()) {
            cache.used.splice(cache.used.begin(), cache.used, found->second);
            return found->second->second;
        }
    }
    // Built outside the lock: another thread may build the same phrase meanwhile, which is harmless.
    std::shared_ptr<const PhrasePattern> built = build_pattern(phrase);
    QMutexLocker locker(&cache.lock);
    // Looked up again because the lock was released while building. Without this a second list
    // node could be added for a phrase the map already holds, and evicting that node would remove
    // the map entry of the other.
    auto found = cache.entries.find(phrase);
    if (found != cache.entries.end()) return found->second->second;
    cache.used.emplace_front(phrase, built);
    cache.entries.emplace(phrase, cache.used.begin());
    if (cache.used.size() > PHRASE_CACHE_SIZE) {
        // The map entry goes first, since its key is read from the node that pop_back destroys.
        // Callers still holding the evicted pattern keep it alive through their shared_ptr.
        cache.entries.erase(cache.used.back().first);
        cache.used.pop_back();
    }
    return built;
}

Spans occurrences(const PhrasePattern& pattern, const SearchView& view) {
    // A cheap test that spares most of the regex work: "knife fight" is searched only if the text
    // has both words. A phrase of symbols alone has no words and goes straight to the regex.
    for (const QString& word : pattern.words)
        if (!view.words.count(word)) return {};
    return spans_in(pattern, view, 0, view.size());
}

Spans occurrences(const PhrasePattern& pattern, const SearchView& view, qsizetype from, qsizetype to) {
    return spans_in(pattern, view, std::max<qsizetype>(from, 0), std::min(to, view.size()));
}

// Clamps like the windowed search but stops at the first match and collects no positions.
bool occurs(const PhrasePattern& pattern, const SearchView& view, qsizetype from, qsizetype to) {
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, view.size());
    if (pattern.regex.pattern().isEmpty() || from >= to) return false;
    const qsizetype base = view.text.utf16(from);
    return pattern.regex.match(QStringView(view.text.text()).mid(base, view.text.utf16(to) - base)).hasMatch();
}

}  // namespace evrelle::content_checks
