/*
 * Reads an outline level, slimmed-down text runs and a chapter number out of loosely typed
 * manuscript data. The functions do not depend on each other and share no state, apart from the
 * number reader that `heading_level` uses twice. Malformed input gives 0, an empty array or
 * nothing instead of an error.
 */
#include "publishing/block_values.h"

#include "common/text.h"
#include "model/record/style_registry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace evrelle::publishing {

namespace {

// The number 2.9 gives 2 and -2.9 gives -2, but the text "2.5" gives 0, because text must be a
// whole integer.
qint64 whole_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // A larger value would not fit the signed result.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return 0;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound of 1e18 lies below the 64-bit limit of about 9.22e18, so the cast cannot
        // overflow.
        return std::isfinite(number) && std::abs(number) < 1e18 ? qint64(std::trunc(number)) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = json_text(value).trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

}  // namespace

int heading_level(const Json& block, const Json& settings) {
    qint64 level = whole_number(model::styles::outline_level(Json(to_std(model::styles::block_identity(block))), settings));
    // A style level of 0 or less counts as none and lets the paragraph decide.
    if (level <= 0)
        level = whole_number(json_member(json_member(block, "paragraph", null_json()), "outlineLevel", null_json()));
    // Clamped before narrowing to `int`: 12 becomes 9, -1 becomes 0.
    return int(std::clamp<qint64>(level, 0, 9));
}

Json semantic_runs(const Json& block, const std::optional<QString>& base_font) {
    Json kept = Json::array();
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return kept;
    for (const Json& run : runs) {
        // A run without `text` is dropped, one with empty text stays.
        if (!run.is_object() || !run.contains("text")) continue;
        Json item = Json::object();
        for (const char* key : {"text", "bold", "italic", "underline", "strike", "vertical", "characterStyle", "link"})
            if (run.contains(key)) item[key] = run[key];
        // Without `base_font` no run keeps its font.
        if (base_font && run.contains("font") && run["font"] != Json(to_std(*base_font))) item["font"] = run["font"];
        kept.push_back(std::move(item));
    }
    return kept;
}

std::optional<qint64> chapter_number(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^chapter\\s+(?:([0-9]+)|([\\p{L} \\-]+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // Case folding lets the lower-case pattern match any spelling. It is anchored, so leading
    // space prevents a match.
    const QRegularExpressionMatch match = pattern.match(casefold(text));
    if (!match.hasMatch()) return std::nullopt;
    if (match.capturedLength(1) > 0) {
        bool fits = false;
        const qint64 number = match.captured(1).toLongLong(&fits);
        return fits ? std::optional<qint64>(number) : std::nullopt;
    }
    static const QStringList units{"one",    "two",     "three",    "four",     "five",    "six",     "seven",
                                   "eight",  "nine",    "ten",      "eleven",   "twelve",  "thirteen", "fourteen",
                                   "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const QStringList tens{"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    const QStringList words = match.captured(2).replace(QLatin1Char('-'), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return std::nullopt;
    // Tested before the units, where "one" alone would give 1.
    if (words.size() >= 2 && words[0] == QLatin1String("one") && words[1] == QLatin1String("hundred")) return 100;
    if (const qsizetype unit = units.indexOf(words[0]); unit >= 0) return unit + 1;
    const qsizetype ten = tens.indexOf(words[0]);
    if (ten < 0) return std::nullopt;
    // "twenty-one": index 0 gives 20, then unit index 0 adds 1. Only "one" to "nine" may be added.
    qint64 value = (ten + 2) * 10;
    if (words.size() >= 2)
        if (const qsizetype unit = units.indexOf(words[1]); unit >= 0 && unit < 9) value += unit + 1;
    return value;
}

}  // namespace evrelle::publishing
