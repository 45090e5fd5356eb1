/*
 * Turns the phrase notation into regular-expression source and keeps finished patterns in a shared
 * cache. On a cache miss, Parser reads the text from left to right into tokens, then emits source
 * from them, and make_pattern compiles the result. Parsing and emitting are separate passes
 * because a word's whole-word bounds depend on its neighbours, which are known only once its
 * sequence is complete. The last part maps code-point positions to UTF-16 offsets and back, so
 * callers can count characters while Qt counts units.
 */
#include "content_checks/notation.h"

#include "content_checks/lru_cache.h"

#include <QStringList>
#include <algorithm>
#include <tuple>
#include <vector>

namespace evrelle::content_checks {
namespace {

const QString WORD_START = QStringLiteral("(?<!\\w)");
const QString WORD_END = QStringLiteral("(?!\\w)");

bool word_char(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// One piece of a phrase: a word slot, a joiner, a group or an extension.
struct Token {
    enum Kind { Slot, Joiner, Group, Optional, Raw } kind = Raw;
    QString text;                      // Slot: the slot as written; Joiner/Raw: regex source
    bool bounded = false;              // Joiner: a `≤N` joiner, whose neighbours are whole words
    std::vector<std::vector<Token>> alternatives;  // Group, Optional
    int repeat = 1;                    // Optional: up to this many
};

// Recursive descent with one shared cursor, i_: each parse method starts on the mark it handles
// and leaves the cursor behind what it read. The cursor is not reset, so an instance serves one
// compile() call, and the text is held by reference and must outlive it.
class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    // The top level: entries separated by ", ".
    QString compile() {
        QStringList entries;
        while (true) {
            std::vector<Token> sequence = parse_sequence(true);
            entries << emit_sequence(sequence, true, true);
            if (at_end()) break;
            i_ += 2;  // ", "
        }
        // The group keeps the | from reaching into a wrapper: "^%1" around "cat, dog" must anchor
        // both words, not just the first.
        return entries.size() == 1 ? entries.first() : QStringLiteral("(?:%1)").arg(entries.join(u'|'));
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    // Past the end this gives a null QChar, so look-ahead comparisons fail without a bounds check
    // of their own.
    QChar peek(qsizetype ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : QChar(); }

    bool at_sequence_end(bool top) const {
        if (at_end()) return true;
        const QChar c = peek();
        // At the top level |, } and ] do not end a sequence; inside a group they do, and ", " does
        // not.
        if (top) return c == u',' && peek(1) == u' ';
        return c == u'|' || c == u'}' || c == u']';
    }

    std::vector<Token> parse_sequence(bool top) {
        std::vector<Token> tokens;
        while (!at_sequence_end(top)) {
            const QChar c = peek();
            if (c == u' ') {
                tokens.push_back(parse_joiner());
            } else if (c == u'{' || c == u'[') {
                tokens.push_back(parse_group());
            } else if (c == u'<') {
                tokens.push_back(parse_extension());
            } else {
                Token slot{Token::Slot, {}};
                while (!at_end()) {
                    const QChar d = peek();
                    if (d == u' ' || d == u'|' || d == u'}' || d == u']' || d == u'{' || d == u'['
                        || d == u'<' || (d == u',' && peek(1) == u' '))
                        break;
                    slot.text += d;
                    ++i_;
                }
                // Consuming the mark here also keeps the outer loop moving, which would otherwise
                // stay on it forever. A comma with a blank inside a group arrives here too: {a, b}
                // becomes a, a literal comma, a blank and b.
                if (slot.text.isEmpty()) {  // a stray closing mark at the top level: taken literally
                    tokens.push_back({Token::Raw, QRegularExpression::escape(QString(s_[i_++]))});
                    continue;
                }
                tokens.push_back(slot);
            }
        }
        return tokens;
    }

    Token parse_joiner() {
        // " + " and a "+" that closes a group are white space; " ≤N " a bounded gap; else a blank.
        if (peek(1) == u'+') {
            i_ += 2;
            if (peek() == u' ') ++i_;
            return {Token::Joiner, QStringLiteral("\\s+")};
        }
        if (peek(1) == QChar(0x2264)) {
            i_ += 2;
            QString digits;
            while (peek().isDigit()) digits += s_[i_++];
            if (peek() == u' ') ++i_;
            Token joiner{Token::Joiner, QStringLiteral("[^\\n\\r]{0,%1}").arg(digits)};
            joiner.bounded = true;
            return joiner;
        }
        ++i_;
        return {Token::Joiner, QStringLiteral(" ")};
    }

    Token parse_group() {
        const bool optional = peek() == u'[';
        const QChar close = optional ? u']' : u'}';
        ++i_;
        Token group{optional ? Token::Optional : Token::Group, {}};
        while (true) {
            // Reads one alternative up to its end mark. The matching close ends the group, another
            // mark starts the next alternative, and running out of text ends the group with what
            // was read.
            group.alternatives.push_back(parse_sequence(false));
            if (at_end()) break;
            const QChar c = s_[i_++];
            if (c == close) break;
        }
        if (optional && peek() == u'{') {
            // "{3}" repeats; any other brace opens the next group.
            const qsizetype close_brace = s_.indexOf(u'}', i_);
            bool number = false;
            const int repeat = s_.mid(i_ + 1, close_brace - i_ - 1).toInt(&number);
            // For [x +]{3} the count is taken and the cursor moves past the brace. For [x +]{a|b}
            // the conversion fails, the cursor stays on { and a separate group follows.
            if (number) {
                group.repeat = repeat;
                i_ = close_brace + 1;
            }
        }
        return group;
    }

    Token parse_extension() {
        const qsizetype close = s_.indexOf(u'>', i_ + 1);
        if (close < 0) {  // an unclosed form stands for nothing
            i_ = s_.size();
            return {Token::Raw, {}};
        }
        const QString body = s_.mid(i_ + 1, close - i_ - 1);
        i_ = close + 1;
        QString source;
        if (body == u"~") {
            source = QStringLiteral("\\s?");
        } else if (body == u"-") {
            source = QStringLiteral("(?:-|\\s)");
        } else if (body == u"-?") {
            source = QStringLiteral("(?:-|\\s)?");
        } else if (body == u"'") {
            source = QStringLiteral("['\u2019]");
        } else if (body == u"\"") {
            source = QStringLiteral("[\"\u201c']?");
        } else if (body.startsWith(u'+')) {
            source = QStringLiteral("(?:\\s+\\S+){0,%1}").arg(body.mid(1).toInt());
        } else if (body.endsWith(u'+')) {
            source = QStringLiteral("(?:\\S+\\s+){0,%1}").arg(body.chopped(1).toInt());
        } else if (body.startsWith(QStringLiteral("except "))) {
            // The word end inside the look-ahead limits the ban to whole words: <except a/b>
            // refuses "a" but accepts "ab", where a word character follows the a.
            source = QStringLiteral("(?!%1%2)\\w+").arg(slot_source(body.mid(7), false, false), WORD_END);
        } else if (body.startsWith(QStringLiteral("not + "))) {
            source = QStringLiteral("(?!\\s+%1)").arg(slot_source(body.mid(6), false, true));
        }
        return {Token::Raw, source};
    }

public:
    // One word slot: alternatives separated by "/".
    static QString slot_source(const QString& slot, bool start, bool end) {
        // Each alternative gets its own bounds, since they depend on the word: in *berry/plum only
        // plum is held at its start.
        QStringList alternatives;
        for (const QString& word : slot.split(u'/')) alternatives << word_source(word, start, end);
        return alternatives.size() == 1 ? alternatives.first()
                                        : QStringLiteral("(?:%1)").arg(alternatives.join(u'|'));
    }

    static QString word_source(const QString& word, bool start, bool end) {
        QString source;
        qsizetype i = 0;
        bool open_start = false;
        if (word.startsWith(u'*')) {
            source += QStringLiteral("\\w*");
            open_start = true;
            i = 1;
        }
        for (; i < word.size(); ++i) {
            const QChar c = word[i];
            if (c == u'*') {
                source += QStringLiteral("\\w*");
            } else if (c == u'(') {
                qsizetype close = word.indexOf(u')', i);
                if (close < 0) close = word.size();
                source += QStringLiteral("(?:%1)?").arg(QRegularExpression::escape(word.mid(i + 1, close - i - 1)));
                i = close;
            } else if (c == u'\'') {
                source += u'.';
            } else {
                source += QRegularExpression::escape(QString(c));
            }
        }
        // Bounds are set beside word characters, so a word that begins with punctuation gets no
        // start bound. An opening parenthesis is looked through: (un)happy is judged by its u.
        const QChar first = word.isEmpty() ? QChar() : (word[0] == u'(' && word.size() > 1 ? word[1] : word[0]);
        const QChar last = word.isEmpty() ? QChar() : word.back();
        if (start && !open_start && word_char(first)) source.prepend(WORD_START);
        // An ending ) or * needs the bound as well; without it meatball(s) would also match the
        // front of "meatballed".
        if (end && (word_char(last) || last == u')' || last == u'*')) source += WORD_END;
        return source;
    }

private:
    // Whole words at the outer ends of a phrase and on both sides of a bounded gap.
    static QString emit_sequence(const std::vector<Token>& tokens, bool start, bool end) {
        QString source;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const Token& token = tokens[k];
            const bool after_gap = k > 0 && tokens[k - 1].kind == Token::Joiner && tokens[k - 1].bounded;
            const bool before_gap = k + 1 < tokens.size() && tokens[k + 1].kind == Token::Joiner && tokens[k + 1].bounded;
            // In [a/an +]knife the optional piece may be absent, so knife at k == 1 can be the
            // first word and takes the start bound too. With the piece present the bound still
            // holds, as white space comes before knife.
            const bool bound_start = after_gap || (start && (k == 0 || (k == 1 && tokens[0].kind == Token::Optional)));
            const bool bound_end = before_gap || (end && k + 1 == tokens.size());
            switch (token.kind) {
            case Token::Slot:
                source += slot_source(token.text, bound_start, bound_end);
                break;
            case Token::Joiner:
            case Token::Raw:
                source += token.text;
                break;
            case Token::Group:
            case Token::Optional: {
                QStringList alternatives;
                // Alternatives inherit the bounds of the group's position, so the outer words of a
                // nested phrase are bounded just as plain slots would be.
                for (const auto& alternative : token.alternatives)
                    alternatives << emit_sequence(alternative, bound_start, bound_end);
                source += QStringLiteral("(?:%1)").arg(alternatives.join(u'|'));
                if (token.kind == Token::Optional)
                    source += token.repeat > 1 ? QStringLiteral("{0,%1}").arg(token.repeat) : QStringLiteral("?");
                break;
            }
            }
        }
        return source;
    }

    const QString& s_;
    qsizetype i_ = 0;
};

}  // namespace

QString compile_notation(const QString& notation) { return Parser(notation).compile(); }

QRegularExpression make_pattern(const QString& source) {
    QRegularExpression pattern(source, NOTATION_OPTIONS);
    // Compiling here, under the caller's lock, leaves later matching on shared copies read-only.
    pattern.optimize();
    return pattern;
}

namespace {

using PatternKey = std::tuple<const char*, const char*, const char*>;

struct PatternKeyHash {
    std::size_t operator()(const PatternKey& key) const {
        const std::hash<const void*> hash;
        return (hash(std::get<0>(key)) * 31 + hash(std::get<1>(key))) * 31 + hash(std::get<2>(key));
    }
};

LruCache<PatternKey, QRegularExpression, PatternKeyHash>& pattern_cache() {
    static LruCache<PatternKey, QRegularExpression, PatternKeyHash> cache(256);
    return cache;
}

}  // namespace

QRegularExpression notation_pattern(const char* notation, const char* wrap, const char* second) {
    const PatternKey key{notation, wrap, second};
    // The cache takes its lock separately for find and insert, and nothing is held in between. Two
    // threads that miss together each build an equal pattern, and insert keeps whichever was
    // stored first.
    if (auto found = pattern_cache().find(key)) return *found;
    QString source = QString::fromUtf8(wrap).arg(compile_notation(QString::fromUtf8(notation)));
    // The first arg() call used up %1, so %2 is now the lowest marker and is the one replaced.
    if (second) source = source.arg(compile_notation(QString::fromUtf8(second)));
    const QRegularExpression pattern = make_pattern(source);
    pattern_cache().insert(key, pattern);
    return pattern;
}

CodePointText::CodePointText(QString text) : text_(std::move(text)) {
    bool surrogates = false;
    for (const QChar c : text_) {
        if (c.isHighSurrogate()) {
            surrogates = true;
            break;
        }
    }
    // Without a high surrogate each UTF-16 unit counts as one position, so offsets_ stays empty
    // and both conversions return their clamped input.
    if (!surrogates) {
        size_ = text_.size();
        return;
    }
    offsets_.reserve(std::size_t(text_.size()) + 1);
    for (qsizetype i = 0; i < text_.size(); ++i) {
        offsets_.push_back(i);
        if (text_[i].isHighSurrogate() && i + 1 < text_.size() && text_[i + 1].isLowSurrogate()) ++i;
    }
    // The size is taken before the closing entry is added, which lets utf16(size_) give the end of
    // the text. For "a😀b" offsets_ is 0, 1, 3, 4 and size_ is 3.
    size_ = qsizetype(offsets_.size());
    offsets_.push_back(text_.size());
}

qsizetype CodePointText::utf16(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, size_);
    return offsets_.empty() ? position : offsets_[std::size_t(position)];
}

qsizetype CodePointText::code_point(qsizetype utf16_offset) const {
    utf16_offset = std::clamp<qsizetype>(utf16_offset, 0, text_.size());
    if (offsets_.empty()) return utf16_offset;
    // An offset between the halves of a pair rounds up: in "a😀b" offset 2 gives position 2, the b.
    // code_point_offset relies on this.
    return qsizetype(std::lower_bound(offsets_.begin(), offsets_.end(), utf16_offset) - offsets_.begin());
}

QString CodePointText::mid(qsizetype start, qsizetype end) const {
    const qsizetype from = utf16(start);
    return text_.mid(from, std::max<qsizetype>(0, utf16(end) - from));
}

}  // namespace evrelle::content_checks
