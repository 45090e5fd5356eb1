#pragma once

#include <QTextCursor>

namespace evrelle::editor {

class EditingCore;

// The line spacing of a paragraph as a multiple of a single line: its proportional line height
// ÷ 100, with no line height counting as 1.0.
double line_spacing_multiplier(const QTextCursor& caret);

// Gives every paragraph the selection touches a proportional line height of `multiplier` × 100 %,
// as one undo step.
void merge_line_spacing(const QTextCursor& selection, double multiplier);

// The spacing command of the rows: on the open text box's selection while one is open, else on the
// manuscript's; nothing while the core is read-only. True when something was merged.
bool apply_line_spacing(EditingCore& core, double multiplier);

}  // namespace evrelle::editor
