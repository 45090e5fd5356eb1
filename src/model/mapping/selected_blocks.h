#pragma once

#include <QTextBlock>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace evrelle::model {

// The paragraphs a cursor touches, in document order: from the paragraph holding the selection
// start, every paragraph that starts before the selection end (a selection ending exactly at a
// paragraph's start does not touch it); the caret's paragraph alone without a selection. Works on
// any rich-text document: the manuscript, a text box's document, a scratch copy.
std::vector<QTextBlock> selected_blocks(const QTextDocument& document, const QTextCursor& cursor);

}  // namespace evrelle::model
