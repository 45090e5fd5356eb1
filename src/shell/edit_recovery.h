#pragma once

class QObject;
class QTextDocument;

namespace evrelle::shell {

// Ends every edit block left open in the document by a command that failed part-way, so the
// partial change becomes one ordinary undo step and later edits reach the layout again. Returns
// how many blocks were open. Only call it when no command is running (no block can be in use).
int end_open_edit_blocks(QTextDocument& document);

// The same for every document in the object tree below `root` (manuscript, text-box editors,
// previews).
int end_open_edit_blocks_below(QObject& root);

}  // namespace evrelle::shell
