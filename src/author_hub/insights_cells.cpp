/*
 * Turns one JSON figure into display text. Both public overloads go through the same template, so
 * the two JSON types read alike. Numbers pass to the fixed or the grouped formatter, and the
 * grouped one builds on the fixed one. No state is kept between calls.
 */
#include "author_hub/insights_cells.h"

#include <array>
#include <charconv>
#include <cmath>

namespace evrelle::author_hub {

namespace {

template <typename Value>
QString cell(const Value& value, bool percent, bool seconds) {
    if (value.is_null()) return QStringLiteral("—");
    if (value.is_number()) {
        const double number = value.template get<double>();
        // Percent is tested first, so it wins when both flags are set.
        if (percent) return fixed_text(number * 100, 0) + QLatin1Char('%');
        if (seconds) return fixed_text(number / 60, 1) + QStringLiteral(" min");
        if (value.is_number_float()) return grouped_text(number, 1);
        return QString::fromStdString(value.dump());
    }
    if (value.is_string()) return QString::fromStdString(value.template get<std::string>());
    if (value.is_boolean()) return value.template get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(value.dump());
}

}  // namespace

QString fixed_text(double number, int decimals) {
    if (!std::isfinite(number)) return QString::number(number);
    // to_chars writes the exact binary value rounded half to even, whatever the process locale.
    std::array<char, 400> buffer{};
    // The largest double has 309 digits before the point, so 400 characters hold it with its sign
    // and one decimal.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

QString grouped_text(double number, int decimals) {
    QString text = fixed_text(number, decimals);
    if (!std::isfinite(number)) return text;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const qsizetype end = point < 0 ? text.size() : point;
    const qsizetype first = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // For "-1234.5" `end` is 5 and `first` 1: a comma goes in at 2. "-123.4" starts at 1, which is
    // not past `first`, so no comma follows the minus.
    for (qsizetype at = end - 3; at > first; at -= 3) text.insert(at, QLatin1Char(','));
    return text;
}

QString insights_cell(const Json& value, bool percent, bool seconds) { return cell(value, percent, seconds); }
QString insights_cell(const OrderedJson& value, bool percent, bool seconds) { return cell(value, percent, seconds); }

}  // namespace evrelle::author_hub
