#pragma once
// The text of a manuscript as prose checks read it: code (a Code paragraph, a run in the Code
// character style or set in the code face by hand) is read as typed, so spelling, repetition and
// spacing findings never land in it. Each UTF-16 unit of code becomes CODE_MASK, so positions stay
// those of the document.
#include <QString>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;

namespace evrelle::model {

// An object mark: not a word, a space or punctuation to any check.
inline constexpr char16_t CODE_MASK = u'\uFFFC';

bool is_code_paragraph(const QTextBlock& block);
bool is_code_text(const QTextCharFormat& format);

// `block.text()` with its code masked.
QString prose_text(const QTextBlock& block);
// `document.toPlainText()` with its code masked.
QString prose_plain_text(const QTextDocument& document);

}  // namespace evrelle::model
