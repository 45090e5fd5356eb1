#pragma once

#include "aids/engine/analysis.h"

#include <QString>
#include <vector>

namespace evrelle::aids::detail {

// One word of a paragraph: code-point offsets, the text as written and its token.
struct Word {
    int start = 0;
    int end = 0;
    QString text;
    QString token;
};

// A paragraph text taken apart once: its code points, where each code point starts in UTF-16,
// its words and its sentence spans. Rules work on code-point offsets; positions leave through
// `u16`.
struct ParagraphText {
    explicit ParagraphText(const QString& text);

    std::vector<char32_t> points;
    std::vector<int> u16;  // UTF-16 offset of each code point, and of the end
    std::vector<Word> words;
    std::vector<SentenceSpan> spans;

    int size() const { return int(points.size()); }
};

// Whether every character of a token is a digit.
bool all_digits(const QString& token);

}  // namespace evrelle::aids::detail
