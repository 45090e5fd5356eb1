#pragma once

#include "common/json.h"
#include "model/mapping/layout_suspension.h"

#include <QLoggingCategory>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace evrelle::layout {

class BookLayout;

Q_DECLARE_LOGGING_CATEGORY(completeness_log)

// Bulk edits switch the page layout off while they run (model/mapping/layout_suspension.h).
using model::layout_enabled;
using model::set_layout_enabled;

// Start positions of the visible blocks whose layout is missing (no line, or a rectangle whose
// top or height is not finite, or a negative height), in document order.
// With `span`, only the blocks holding a position of [first, last] are looked at. Unless
// `lay_out_all` is false, the document's own layout is completed first; otherwise it is laid out
// only as far as the blocks looked at.
std::vector<int> incomplete_blocks(const QTextDocument& document,
                                   std::optional<std::pair<int, int>> span = std::nullopt, bool lay_out_all = true);

// Lays the whole document out again when `full` is set or some block is incomplete; true when it
// did. Throws Error when blocks are still incomplete afterwards. Changes no content or format.
// `touched` narrows the first check to the positions the edits since the last check touched: the
// toolkit lays out again only the paragraphs an edit reaches, the others keep their lines.
bool ensure_complete_layout(QTextDocument& document, const QString& reason = QStringLiteral("document change"),
                            bool full = false, std::optional<std::pair<int, int>> touched = std::nullopt);

// What a refresh did and what the layout holds, for the pagination debug record.
OrderedJson diagnostic_state(BookLayout& book, const QString& reason, bool full, int earliest,
                             std::optional<int> scroll_maximum = std::nullopt);

}  // namespace evrelle::layout
