/*
 * Holds the fixed ornament lists and answers lookups of an ornament's artwork, and it also finds a
 * paragraph's drop-cap letter and cuts the paragraph's runs around it. Both of those count in code
 * points rather than QString's UTF-16 units, so an offset from opening_span can go straight to
 * split_runs. No function here changes its arguments or keeps state between calls.
 */
#include "publishing/ornaments.h"

#include "common/paths.h"
#include "common/text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace evrelle::publishing {

const std::vector<Ornament> ORNAMENTS{
    {"diamond", "Diamond"},
    {"triple-diamond", "Triple Diamond"},
    {"star", "Star"},
    {"eight-point-star", "Eight Point Star"},
    {"fleuron", "Fleuron"},
    {"flower", "Flower"},
    {"open-diamond", "Open Diamond"},
    {"leaves", "Leaves"},
    {"scroll", "Scroll"},
    {"wave", "Wave"},
    {"knot", "Knot"},
    {"flourish", "Flourish"},
    {"ornate-leaf", "Ornate Leaf"},
    {"ornate-scroll", "Ornate Scroll"},
    {"fleur-de-lis", "Fleur De Lis"},
    {"diamond-scroll", "Diamond Scroll"},
    {"elegant", "Elegant"},
    {"classic", "Classic"},
    {"starburst", "Starburst"},
    {"moon", "Moon"},
    {"sunburst", "Sunburst"},
    {"sprig", "Sprig"},
    {"feather", "Feather"},
};

const QStringList TEXT_ORNAMENTS{
    QStringLiteral("None"),
    QStringLiteral(u"\u25C6"),
    QStringLiteral(u"\u25C7"),
    QStringLiteral(u"\u2766"),
    QStringLiteral(u"\u2767"),
    QStringLiteral(u"\u2619"),
    QStringLiteral(u"\u2726"),
    QStringLiteral(u"\u2727"),
    QStringLiteral(u"\u2724"),
    QStringLiteral(u"\u2725"),
    QStringLiteral(u"\u2736"),
    QStringLiteral(u"\u2042"),
    QStringLiteral(u"\u2022 \u2022 \u2022"),
    QStringLiteral(u"\u25C6 \u25C6 \u25C6"),
    QStringLiteral(u"\u25C7 \u25C7 \u25C7"),
    QStringLiteral(u"\u2726 \u2726 \u2726"),
    QStringLiteral(u"\u2014 \u25C6 \u2014"),
    QStringLiteral(u"\u2014 \u2766 \u2014"),
    QStringLiteral(u"\u2014 \u2726 \u2014"),
    QStringLiteral("* * *"),
    QStringLiteral(u"\u2014"),
};

const QStringList SCENE_STYLES{QStringLiteral("* * *"), QStringLiteral(u"\u25C6"), QStringLiteral(u"\u2022 \u2022 \u2022"),
                               QStringLiteral(u"\u2014"), QStringLiteral("Whitespace")};

const QString OPENING_QUOTES = QStringLiteral(u"\"'\u201C\u2018\u00AB\u2039");

bool is_ornament_id(const QString& id) {
    return std::any_of(ORNAMENTS.begin(), ORNAMENTS.end(),
                       [&](const Ornament& ornament) { return id == QLatin1String(ornament.id); });
}

std::optional<QString> ornament_path(const QString& id) {
    // The id becomes part of a file name below, so only ids from the catalogue may get that far.
    if (!is_ornament_id(id)) return std::nullopt;
    return asset_path(QStringLiteral("read_ornaments/") + id + QStringLiteral(".svg"));
}

std::optional<std::pair<int, int>> opening_span(const QString& text) {
    const QList<uint> points = text.toUcs4();
    qsizetype index = 0;
    // OPENING_QUOTES holds only characters below U+10000. Without the range test the cast to
    // char16_t would cut a higher code point down to its low 16 bits, which could then pass for a
    // quote.
    const auto skipped = [](char32_t c) {
        return QChar::isSpace(c) || (c < 0x10000 && OPENING_QUOTES.contains(QChar(char16_t(c))));
    };
    while (index < points.size() && skipped(char32_t(points[index]))) ++index;
    if (index == points.size()) return std::nullopt;
    const char32_t letter = points[index];
    if (!QChar::isLetter(letter)) return std::nullopt;
    const QChar::Direction direction = QChar::direction(letter);
    // Letters of right-to-left scripts get no initial; the caller sees the same empty result as
    // for text that opens with a digit.
    if (direction == QChar::DirAL || direction == QChar::DirR) return std::nullopt;
    // The grapheme cluster is found on the UTF-16 rest, then counted back in code points.
    const QString rest = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + index),
                                           points.size() - index);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
    const qsizetype boundary = finder.toNextBoundary();
    if (boundary <= 0) return std::nullopt;
    // For a curly quote followed by E, U+0301 and more text, index is 1 and the cluster is two
    // code points, so the span is (1, 3) and the accent stays with its letter.
    const qsizetype cluster = code_point_count(QStringView(rest).left(boundary));
    return std::pair{int(index), int(index + cluster)};
}

std::pair<Json, Json> split_runs(const Json& runs, qint64 end) {
    Json before = Json::array();
    Json after = Json::array();
    if (!runs.is_array()) return {before, after};
    qint64 offset = 0;
    for (const Json& run : runs) {
        if (!run.is_object()) continue;
        const QList<uint> points = json_text(run, "text").toUcs4();
        const qint64 length = points.size();
        if (length == 0) continue;
        // The clamp keeps take between 0 and the run's length, also once offset has passed end.
        // With runs "ab" and "cdef" and end 3, take is 2 and then 1, which puts "ab" and "c"
        // before and "def" after.
        const qint64 take = std::max<qint64>(0, std::min(length, end - offset));
        const auto piece = [&](qint64 from, qint64 count) {
            Json copy = run;
            copy["text"] = to_std(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + from), count));
            return copy;
        };
        if (take > 0) before.push_back(piece(0, take));
        if (take < length) after.push_back(piece(take, length - take));
        offset += length;
    }
    return {before, after};
}

}  // namespace evrelle::publishing
