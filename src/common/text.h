#pragma once

#include <QString>

namespace evrelle {

// Full Unicode case folding ("ß" folds to "ss"); QString::toCaseFolded folds simply only.
QString casefold(const QString& text);

// Orders texts by Unicode code point (QString compares UTF-16 units, which differs above U+FFFF).
bool code_point_less(const QString& a, const QString& b);

// A text's length in code points: a surrogate pair counts once, as does any unit outside a pair.
qsizetype code_point_count(QStringView text);
// The first `count` code points of a text, never half a surrogate pair.
QString first_code_points(const QString& text, qsizetype count);

// A text's length in UTF-16 code units, the unit of reader positions and of run lengths.
inline qsizetype utf16_length(const QString& text) { return text.size(); }

// A count and its noun, singular for exactly one: "1 match", "0 matches", "2 matches". The nouns
// are UTF-8.
QString counted(long long n, const char* one, const char* many);

// A whole number with its thousands grouped by commas: "-1,234,567". Every value, the smallest
// included (it has no positive counterpart, so its magnitude is taken unsigned).
QString grouped(long long number);

// Text for HTML: the ampersand, both angle brackets and both quote characters as entities.
QString html_escape(const QString& text);

}  // namespace evrelle
