#pragma once

// One convention for bulleted and numbered lists, shared by populate, capture, the list commands
// and the page drawing: a list paragraph is an item of a toolkit list whose format carries the
// list's id, its level (the indent) and a style chosen by kind and level.

#include "common/json.h"

#include <QString>
#include <QTextListFormat>
#include <optional>

class QTextBlock;
class QTextList;

namespace evrelle::model::lists {

inline constexpr int MIN_LEVEL = 1;
inline constexpr int MAX_LEVEL = 8;

// The list format for a kind ("bullet", any other kind is numbered), a level (clamped to 1..8),
// a list id, a first number (at least 1) and a number format ("decimal", "lowerLetter",
// "upperLetter", "lowerRoman", "upperRoman"; honoured only for numbered lists).
QTextListFormat format_for(const QString& kind_name, int level, const QString& ident, double start = 1,
                           const QString& number_format = {});

// "bullet" for disc, circle and square lists, else "number".
QString kind(const QTextListFormat& format);

// The record name of a numbered style among the five, "decimal" for any other.
QString number_format_name(QTextListFormat::Style style);

// The first number of a list format: its stored start, at least 1.
int first_number(const QTextListFormat& format);

// The label a list item shows before its first line: its number with the list's style and start
// ("1.", "b.", "iv.", "IV."), or "•", "◦", "▪" for bullets.
QString label(const QTextList& list, const QTextBlock& block);

// The validated parts of a record's `list` key: none when it is not an object, or its `id`,
// `level` or `style` is missing or of the wrong type.
struct ListKey {
    QString id;
    int level = MIN_LEVEL;  // clamped
    QString kind;           // "bullet" or "number"
    double start = 1;
    QString number_format;
};
std::optional<ListKey> read_list_key(const Json& list);

// The `list` record of a toolkit list; the list must carry an id.
Json list_record(const QTextListFormat& format);

}  // namespace evrelle::model::lists
