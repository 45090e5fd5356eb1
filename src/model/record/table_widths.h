#pragma once

// How a table's columns follow their content where the author set no widths of their own: one rule
// for the editor's pages and the print edition.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace evrelle::model {

// What one column's cells ask for, padding included: `least`, the widest piece no line may break
// (a word or a picture); `most`, the longest paragraph set on one line.
struct ColumnNeed {
    double least = 0;
    double most = 0;
};

// True when the widths give the author's choice no say: more than one column, and all of them
// unset or all the same (a table from a web page or a plain-text table comes so). Widths set
// apart are the author's and stay.
bool widths_alike(const std::vector<std::optional<double>>& widths, double tolerance);

// Column widths by content that add up to `width`: each column at least its least and at most its
// most, the room between shared in proportion to what each would still take. When even the leasts
// do not fit, each column gets its share of `width` in proportion to its least; when the mosts
// leave room over, in proportion to its most.
std::vector<double> content_widths(const std::vector<ColumnNeed>& needs, double width);

// The pieces of a text a line never breaks inside: its words between white space.
QStringList unbreakable_pieces(const QString& text);

}  // namespace evrelle::model
