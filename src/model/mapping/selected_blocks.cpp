/*
 * Collects blocks by walking forward from the one at the selection start.
 */
#include "model/mapping/selected_blocks.h"

#include <QTextCursor>
#include <QTextDocument>

namespace evrelle::model {

std::vector<QTextBlock> selected_blocks(const QTextDocument& document, const QTextCursor& cursor) {
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document.findBlock(start); block.isValid(); block = block.next()) {
        if (!cursor.hasSelection()) {
            blocks.push_back(block);
            break;
        }
        // For a selection from 5 to 10, a block at 9 is taken and one at 10 ends the walk.
        if (block.position() >= end && block.position() != start) break;
        blocks.push_back(block);
    }
    return blocks;
}

}  // namespace evrelle::model
