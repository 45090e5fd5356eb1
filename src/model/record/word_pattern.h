#pragma once

#include <QRegularExpression>
#include <QString>

namespace evrelle::model {

// The word of every word count (common/words.h), under the name the history and the checks use.
const QRegularExpression& WORD();

// The number of non-overlapping matches of WORD, left to right.
qsizetype count_words(const QString& text);

}  // namespace evrelle::model
