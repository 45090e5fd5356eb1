/*
 * Shares out the width of a table among its columns by what their content needs, and supplies the
 * two tests around that: whether given widths differ at all, and which pieces of a text must stay
 * whole.
 */
#include "model/record/table_widths.h"

#include <algorithm>
#include <cmath>

namespace evrelle::model {

bool widths_alike(const std::vector<std::optional<double>>& widths, double tolerance) {
    if (widths.size() < 2) return false;
    const std::optional<double>& first = widths.front();
    return std::all_of(widths.begin(), widths.end(), [&](const std::optional<double>& width) {
        // Each width is compared with the first, not its neighbour: 100, 100.4 and 100.8 with
        // tolerance 0.5 are not alike. A mix of set and unset widths fails too.
        return !width == !first && (!width || std::abs(*width - *first) < tolerance);
    });
}

std::vector<double> content_widths(const std::vector<ColumnNeed>& needs, double width) {
    double least_sum = 0, most_sum = 0;
    for (const ColumnNeed& need : needs) {
        least_sum += need.least;
        most_sum += std::max(need.most, need.least);
    }
    std::vector<double> result;
    result.reserve(needs.size());
    for (const ColumnNeed& need : needs) {
        const double low = need.least, high = std::max(need.most, need.least);
        // Needs of 50 to 100 and 50 to 300 give 200 and 600 in a width of 800, 40 and 40 in 80,
        // and 75 and 175 in 250. The last case divides by a positive number, as width lies
        // strictly between the sums.
        result.push_back(most_sum <= width    ? (most_sum > 0 ? high * width / most_sum : width / double(needs.size()))
                         : least_sum >= width ? low * width / least_sum
                                              : low + (high - low) * (width - least_sum) / (most_sum - least_sum));
    }
    return result;
}

QStringList unbreakable_pieces(const QString& text) {
    // White space breaks a line, except the no-break spaces, which join what they stand between.
    const auto breaks = [](QChar c) { return c.isSpace() && c != u'\u00A0' && c != u'\u2007' && c != u'\u202F'; };
    QStringList pieces;
    qsizetype start = 0;
    // The extra step at the end of the text closes the last word.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !breaks(text[i])) continue;
        if (i > start) pieces << text.mid(start, i - start);
        start = i + 1;
    }
    return pieces;
}

}  // namespace evrelle::model
