/*
 * Translates between the JSON record of a list, the toolkit's QTextListFormat and the label text
 * of an item. The parts that read_list_key extracts fit the arguments of format_for, and
 * list_record reads back the properties format_for stored. NUMBER_FORMATS ties record names to
 * toolkit styles in both directions. label and list_record both take the start from first_number,
 * so they agree on it.
 */
#include "model/mapping/list_model.h"
#include "model/mapping/document_format.h"

#include <QTextBlock>
#include <QTextList>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace evrelle::model::lists {

namespace {

constexpr std::array<std::pair<const char*, QTextListFormat::Style>, 5> NUMBER_FORMATS{{
    {"decimal", QTextListFormat::ListDecimal},
    {"lowerLetter", QTextListFormat::ListLowerAlpha},
    {"upperLetter", QTextListFormat::ListUpperAlpha},
    {"lowerRoman", QTextListFormat::ListLowerRoman},
    {"upperRoman", QTextListFormat::ListUpperRoman},
}};

// Counts in base 26 without a zero digit, hence the n - 1 in both places: 26 gives z, 27 gives aa,
// 28 gives ab. Zero or less gives an empty text.
QString letters(int number) {
    QString text;
    for (int n = number; n > 0; n = (n - 1) / 26) text.prepend(QChar(u'a' + (n - 1) % 26));
    return text;
}

QString roman(int number) {
    // Beyond what roman numerals write comfortably the number stays decimal.
    if (number >= 4000) return QString::number(number);
    // Largest first, with the subtractive pairs in their places, so taking the biggest part that
    // still fits is enough: 1994 becomes m, cm, xc, iv. With v ahead of ix, 9 would come out as
    // viv.
    static const std::array<std::pair<int, const char*>, 13> parts{{{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                                    {100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"},
                                                                    {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}}};
    QString text;
    for (auto [value, digits] : parts)
        for (; number >= value; number -= value) text += QLatin1String(digits);
    return text;
}

}  // namespace

QTextListFormat format_for(const QString& kind_name, int level, const QString& ident, double start,
                           const QString& number_format) {
    level = std::clamp(level, MIN_LEVEL, MAX_LEVEL);
    // Styles repeat every three levels: level 4 has index 0 again, a disc or decimal numbers.
    const int index = (level - 1) % 3;
    constexpr QTextListFormat::Style BULLETS[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                  QTextListFormat::ListSquare};
    constexpr QTextListFormat::Style NUMBERS[] = {QTextListFormat::ListDecimal, QTextListFormat::ListLowerAlpha,
                                                  QTextListFormat::ListLowerRoman};
    const bool bullet = kind_name == QLatin1String("bullet");
    QTextListFormat format;
    format.setStyle(bullet ? BULLETS[index] : NUMBERS[index]);
    if (!bullet)
        for (const auto& [name, style] : NUMBER_FORMATS)
            if (number_format == QLatin1String(name)) format.setStyle(style);
    // Clamping would pass NaN through, so NaN and the infinities count as 1.
    const double whole = std::isfinite(start) ? std::trunc(start) : 1;
    // Clamped while still a double, since converting an out-of-range double to int is undefined.
    // 2.9 is stored as 2 and 0 as 1; the cap at half the int range leaves room for label to add an
    // item's index without overflow.
    format.setProperty(slot::LIST_START, int(std::clamp(whole, 1.0, double(std::numeric_limits<int>::max() / 2))));
    format.setIndent(level);
    format.setProperty(slot::LIST_ID, ident);
    return format;
}

QString kind(const QTextListFormat& format) {
    switch (format.style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare: return QStringLiteral("bullet");
    default: return QStringLiteral("number");
    }
}

QString number_format_name(QTextListFormat::Style style) {
    for (const auto& [name, known] : NUMBER_FORMATS)
        if (style == known) return QLatin1String(name);
    return QStringLiteral("decimal");
}

// intProperty gives 0 when no start was stored, which max turns into 1.
int first_number(const QTextListFormat& format) { return std::max(1, format.intProperty(slot::LIST_START)); }

QString label(const QTextList& list, const QTextBlock& block) {
    const QTextListFormat format = list.format();
    // itemNumber counts from 0: with a start of 3 the third item has index 2 and shows 5, or e in
    // a lower letter list.
    const int number = list.itemNumber(block) + first_number(format);
    QString text;
    switch (format.style()) {
    case QTextListFormat::ListDisc: return QStringLiteral("\u2022");
    case QTextListFormat::ListCircle: return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare: return QStringLiteral("\u25AA");
    case QTextListFormat::ListLowerAlpha: text = letters(number); break;
    case QTextListFormat::ListUpperAlpha: text = letters(number).toUpper(); break;
    case QTextListFormat::ListLowerRoman: text = roman(number); break;
    case QTextListFormat::ListUpperRoman: text = roman(number).toUpper(); break;
    default: text = QString::number(number); break;
    }
    // Asking hasProperty keeps a suffix set to nothing apart from one never set; only the latter
    // gets the dot.
    return format.numberPrefix() + text + (format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix()
                                                                                             : QStringLiteral("."));
}

std::optional<ListKey> read_list_key(const Json& list) {
    if (!list.is_object()) return std::nullopt;
    const Json& id = json_member(list, "id", null_json());
    const std::optional<double> level = json_number(json_member(list, "level", null_json()));
    const Json& style = json_member(list, "style", null_json());
    if (!id.is_string() || !level || !std::isfinite(*level) || !style.is_string()) return std::nullopt;
    ListKey key;
    key.id = json_text(id);
    key.level = int(std::clamp(std::trunc(*level), double(MIN_LEVEL), double(MAX_LEVEL)));
    key.kind = json_text(style) == QLatin1String("bullet") ? QStringLiteral("bullet") : QStringLiteral("number");
    // May still be negative, fractional or not finite here; format_for brings it into range.
    key.start = json_number(json_member(list, "start", null_json())).value_or(1);
    key.number_format = json_text(list, "numberFormat");
    return key;
}

Json list_record(const QTextListFormat& format) {
    const QString style = kind(format);
    Json record = {{"id", to_std(format.stringProperty(slot::LIST_ID))},
                   {"level", std::clamp(format.indent(), MIN_LEVEL, MAX_LEVEL)},
                   {"style", to_std(style)}};
    // A start of 1 is left out, as read_list_key puts 1 in its place when the key is missing.
    if (const int start = first_number(format); start != 1) record["start"] = start;
    if (style == QLatin1String("number")) record["numberFormat"] = to_std(number_format_name(format.style()));
    return record;
}

}  // namespace evrelle::model::lists
