/*
 * Turns strings and numbers into forms for comparing, measuring and display. The functions share
 * no state and work from their arguments alone. Those that count treat a surrogate pair as one
 * code point and a lone surrogate as one too.
 */
#include "common/text.h"

#include <QList>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace evrelle {

QString casefold(const QString& text) {
    icu::UnicodeString u(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

bool code_point_less(const QString& a, const QString& b) {
    // UTF-16 order would differ: U+1F600 starts with unit D83D, below U+FF5E, yet is the higher
    // code point.
    return a.toUcs4() < b.toUcs4();
}

qsizetype code_point_count(QStringView text) {
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) --count;
    return count;
}

QString first_code_points(const QString& text, qsizetype count) {
    qsizetype units = 0;
    // A pair is taken whole, so the cut never splits one.
    for (qsizetype taken = 0; units < text.size() && taken < count; ++taken)
        units += text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate() ? 2 : 1;
    return text.left(units);
}

QString counted(long long n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
}

QString grouped(long long number) {
    const bool negative = number < 0;
    // Negating as unsigned keeps the lowest long long from overflowing.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(number)
                                                  : static_cast<unsigned long long>(number);
    QString digits = QString::number(magnitude);
    // Right to left, so earlier positions stay valid: 1234567 becomes 1234,567, then 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString html_escape(const QString& text) {
    QString out;
    out.reserve(text.size());
    // A single pass, so the ampersands it inserts are not escaped again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace evrelle
