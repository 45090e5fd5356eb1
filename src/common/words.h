#pragma once

#include <QRegularExpression>
#include <QString>

namespace evrelle {

// The one word of every word count the program shows (the status bar, Author Tools, Format,
// Publish, beta reading and the readers' invitations): runs of letters and digits of any script
// (word characters except the underscore) joined by a soft hyphen, an apostrophe (' or ’) or a
// hyphen, between word boundaries.
const QRegularExpression& word_pattern();

// The number of non-overlapping matches of `word_pattern`, left to right.
qsizetype count_words(const QString& text);

}  // namespace evrelle
