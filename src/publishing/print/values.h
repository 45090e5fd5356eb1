/*
 * Lenient JSON readers that hand back the caller's fallback when a member is missing or of the
 * wrong type, beside text helpers that cut by code point and lay out a single line with Qt.
 */
#pragma once
// Small readers shared by the print layout's files.
#include "common/json.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace evrelle::publishing::print_values {

inline constexpr char16_t SOFT_HYPHEN = 0x00AD;

inline const QStringList& chapter_kinds() {
    static const QStringList kinds{QStringLiteral("Chapter"), QStringLiteral("Prologue"), QStringLiteral("Epilogue")};
    return kinds;
}

// Only a JSON boolean counts: 1, "true" and null all give the fallback.
inline bool truthy(const Json& object, const char* key, bool fallback = false) {
    const Json& value = json_member(object, key, null_json());
    return value.is_boolean() ? value.get<bool>() : fallback;
}

inline double number(const Json& object, const char* key, double fallback = 0) {
    return json_number(json_member(object, key, null_json())).value_or(fallback);
}

// Code points [from, to) of a text already split into code points.
inline QString code_points(const QList<uint>& points, qsizetype from, qsizetype to) {
    // A reversed range gives an empty string, but `from` itself must lie within the list.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + from), std::max<qsizetype>(0, to - from));
}

// One line of text in design metrics, `width` wide.
inline std::unique_ptr<QTextLayout> one_line(const QString& text, const QFont& font, double width, Qt::Alignment alignment) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(alignment);
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    // Only one line is created, so text that does not fit in `width` is left unplaced; the line's
    // text length tells how much was taken.
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

}  // namespace evrelle::publishing::print_values
