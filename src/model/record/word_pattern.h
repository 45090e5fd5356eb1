#pragma once

#include <QRegularExpression>
#include <QString>

namespace evrelle::model {

// The word of every history word count: runs of letters and digits (word characters except the
// underscore) joined by a soft hyphen, an apostrophe (' or ’) or a hyphen, between word boundaries.
const QRegularExpression& WORD();

// The number of non-overlapping matches of WORD, left to right.
qsizetype count_words(const QString& text);

}  // namespace evrelle::model
