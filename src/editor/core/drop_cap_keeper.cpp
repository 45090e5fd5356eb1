/*
 * Gathers the document's change signals into one touched range and, when settled, checks the
 * paragraphs in it. Ordinary edits get their drop caps refreshed inside the edit's undo step,
 * while undo and redo get a redraw outside any edit block. The range and the restored flag build
 * up between calls, and settling consumes both.
 */
#include "editor/core/drop_cap_keeper.h"

#include "model/mapping/drop_caps.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace evrelle::editor {

DropCapKeeper::DropCapKeeper(QTextDocument& document) : document_(document) {
    connection_ = QObject::connect(&document_, &QTextDocument::contentsChange, &document_,
                                   [this](int position, int removed, int added) { changed(position, removed, added); });
}

// The connected lambda holds this object, and the document may outlive it.
DropCapKeeper::~DropCapKeeper() { QObject::disconnect(connection_); }

void DropCapKeeper::changed(int position, int removed, int added) {
    // Changes made by the refreshes themselves are not noted, or they would mark the same
    // paragraphs again for the next call.
    if (settling_) return;
    if (restoring_) restored_ = true;
    const int end = position + added;
    if (!touched_) {
        touched_ = {position, end};
        return;
    }
    // Positions the change moved follow it; the range only ever grows.
    auto follow = [&](int at) {
        // With 10 to 15 touched, inserting 3 characters at 4 shifts the range to 13 to 18, and the
        // minimum below widens it to 4 to 18.
        if (at >= position + removed) return at + added - removed;
        // A position inside the removed text no longer exists and falls to the end of the added
        // text.
        return at > position ? end : at;
    };
    touched_ = {std::min(follow(touched_->first), position), std::max(follow(touched_->second), end)};
}

void DropCapKeeper::restoring(const std::function<void()>& step) {
    restoring_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{restoring_};
    step();
}

void DropCapKeeper::reset() {
    touched_.reset();
    restored_ = false;
}

void DropCapKeeper::settle() {
    if (!touched_) return;
    const auto [from, to] = *std::exchange(touched_, std::nullopt);
    const bool restored = std::exchange(restored_, false);
    const int limit = std::max(0, document_.characterCount() - 1);
    const int first = std::clamp(from, 0, limit);
    const int last = std::clamp(to, first, limit);

    // Collected first, so that no refresh edits the document while the loop is still walking it.
    std::vector<QTextBlock> stale;
    for (QTextBlock block = document_.findBlock(first); block.isValid() && block.position() <= last; block = block.next()) {
        if (model::drop_cap_lines(block) >= 2) {
            // Only the picture, the letters and the first body character shape a drop cap.
            if (restored || first <= model::drop_cap_span_end(block)) stale.push_back(block);
        } else if (!restored && model::has_drop_cap_parts(block)) {
            stale.push_back(block);
        }
    }
    if (stale.empty()) return;

    if (restored) {
        for (const QTextBlock& block : stale) model::redraw_drop_cap(document_, block);
        return;
    }
    settling_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{settling_};
    QTextCursor cursor(&document_);
    cursor.joinPreviousEditBlock();
    for (const QTextBlock& block : stale) model::refresh_drop_cap(document_, block);
    cursor.endEditBlock();
}

}  // namespace evrelle::editor
