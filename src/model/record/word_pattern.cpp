/*
 * Forwards to the shared word pattern and word counter.
 */
#include "model/record/word_pattern.h"

#include "common/words.h"

namespace evrelle::model {

const QRegularExpression& WORD() { return word_pattern(); }

// Without the `evrelle::` qualifier this would call itself forever.
qsizetype count_words(const QString& text) { return evrelle::count_words(text); }

}  // namespace evrelle::model
