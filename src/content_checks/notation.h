#pragma once

#include <QRegularExpression>
#include <QString>
#include <vector>

namespace evrelle::content_checks {

// The word sets of the content checks are written as data in a small notation and compiled
// here, so that each set reads like its description and all follow the same rules.
//
//   entry, entry          alternatives (a comma and a blank separate entries at the top level)
//   a/b/c                 alternatives for one word; every word matches whole at its outer ends
//   word*  *word          the word may continue (begin a longer word) / may end a longer word
//   meatball(s)           letters in parentheses are optional
//   don't                 an apostrophe inside a word is any one character
//   a b                   a blank is exactly one space
//   a + b                 one or more white-space characters, line breaks too
//   a ≤18 b               at most 18 characters of the same line between the two words
//   {a b|c}               a group of alternative phrases
//   [a/an +]  [x +]{3}    an optional phrase (with its own joiner), or up to N of them
//   <+2>                  up to two further words, each after white space
//   <2+>                  up to two words, each followed by white space
//   <except a/b>          any word except these
//   <not + a/b>           not followed by these (after white space)
//   <~>                   one optional white-space character
//   <->  <-?>             a hyphen or one white-space character (or nothing)
//   <'>                   either apostrophe (' or ’)
//   <">                   an optional quotation mark (", “ or ')
//
// Matching ignores case; word characters are letters, digits and the underscore of any script.

// The regular-expression source of a notation.
QString compile_notation(const QString& notation);

// The options every compiled notation uses.
inline constexpr QRegularExpression::PatternOptions NOTATION_OPTIONS =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// A compiled, optimised pattern from regular-expression source, with NOTATION_OPTIONS.
QRegularExpression make_pattern(const QString& source);

// The compiled pattern of a notation (UTF-8), placed into `wrap` at "%1" (for anchors such as
// "^\\s+%1"). Both are constants of the program: the cache is keyed by their addresses.
// Compiled once per process: a least-recently-used cache of at most 256 patterns behind a lock,
// larger than every set the checks use, so none is compiled twice. Safe from any thread.
// A second notation, when given, takes the place of "%2".
QRegularExpression notation_pattern(const char* notation, const char* wrap = "%1", const char* second = nullptr);

// A text with code-point positions over its UTF-16 form: one index per text, so converting a
// position never counts from the start. A character outside the BMP counts one.
class CodePointText {
public:
    explicit CodePointText(QString text);
    const QString& text() const { return text_; }
    qsizetype size() const { return size_; }                // in code points
    qsizetype utf16(qsizetype position) const;              // clamped to the text
    qsizetype code_point(qsizetype utf16_offset) const;     // clamped to the text
    QString mid(qsizetype start, qsizetype end) const;      // code points, clamped

private:
    QString text_;
    qsizetype size_ = 0;
    std::vector<qsizetype> offsets_;  // UTF-16 offset of every code point; empty for BMP-only text
};

}  // namespace evrelle::content_checks
