/*
 * Widens one touched range of the document with each content change and restarts a single-shot
 * timer. When the timer fires, or when `settle` is called directly, the tables overlapping that
 * range are measured and those that need new widths get them in the previous undo step. The range
 * and the `settling_` flag are the shared state: the flag keeps the fit's own changes from
 * counting as edits.
 */
#include "editor/core/table_fit_keeper.h"

#include "model/mapping/tables.h"

#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <optional>
#include <vector>

namespace evrelle::editor {

TableFitKeeper::TableFitKeeper(QTextDocument& document) : document_(document) {
    timer_.setSingleShot(true);
    timer_.setInterval(DELAY_MS);
    QObject::connect(&timer_, &QTimer::timeout, &document_, [this] { settle(); });
    connection_ = QObject::connect(&document_, &QTextDocument::contentsChange, &document_,
                                   [this](int position, int removed, int added) { changed(position, removed, added); });
}

// The connection's context is the document, which can outlive the keeper, so the lambda holding
// `this` has to be cut off here.
TableFitKeeper::~TableFitKeeper() { QObject::disconnect(connection_); }

void TableFitKeeper::changed(int position, int removed, int added) {
    // `setFormat` in `settle` emits this signal too; without the guard each fit would mark its
    // table as touched and start the timer again.
    if (settling_) return;
    const int end = position + added;
    if (!touched_) {
        touched_ = {position, end};
    } else {
        // Positions the change moved follow it; the range only ever grows.
        auto follow = [&](int at) {
            if (at >= position + removed) return at + added - removed;
            return at > position ? end : at;
        };
        // With {10, 20} touched, inserting 3 characters at 5 moves the ends to 13 and 23, and
        // taking in the change itself gives {5, 23}.
        touched_ = {std::min(follow(touched_->first), position), std::max(follow(touched_->second), end)};
    }
    // Each change puts the fit off again: a burst of typing is measured once, after it.
    timer_.start();
}

void TableFitKeeper::forget() {
    timer_.stop();
    touched_.reset();
}

void TableFitKeeper::settle() {
    timer_.stop();
    if (!touched_) return;
    const auto [from, to] = *std::exchange(touched_, std::nullopt);
    const QScopedValueRollback settling(settling_, true);
    std::vector<std::pair<QTextTable*, QTextTableFormat>> fits;
    for (QTextTable* table : model::tables(document_)) {
        if (table->lastPosition() < from) continue;
        // Leaving the loop here relies on `model::tables` giving the tables in document order.
        if (table->firstPosition() > to + 1) break;
        if (std::optional<QTextTableFormat> format = model::fitted_format(*table)) fits.emplace_back(table, *format);
    }
    // Tables whose widths stay as they are add nothing to the history.
    if (fits.empty()) return;
    QTextCursor step(&document_);
    // Joining the earlier block lets one undo take back the edit and its fit together.
    step.joinPreviousEditBlock();
    for (const auto& [table, format] : fits) table->setFormat(format);
    step.endEditBlock();
}

}  // namespace evrelle::editor
