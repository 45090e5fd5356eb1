#include "common/words.h"

namespace evrelle {

const QRegularExpression& word_pattern() {
    // Unicode properties make \w and \b cover letters and digits of every script.
    static const QRegularExpression pattern(
        QStringLiteral("\\b[^\\W_]+(?:[\\x{00AD}'\\x{2019}-][^\\W_]+)*\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

qsizetype count_words(const QString& text) {
    qsizetype count = 0;
    auto matches = word_pattern().globalMatch(text);
    while (matches.hasNext()) {
        matches.next();
        ++count;
    }
    return count;
}

}  // namespace evrelle
