/*
 * Turns one input-method commit into one undo step: the text is filtered, the range to replace is
 * selected around the caret, and the insertion then overwrites that selection.
 */
#include "editor/core/composition_commands.h"

#include "editor/core/editing_core.h"
#include "editor/core/typing_commands.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::editor {

QString CompositionCommands::typeable_text(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (c.category() == QChar::Other_Control || unit == QChar::ParagraphSeparator ||
            unit == QChar::ObjectReplacementCharacter || unit == 0xFDD0 || unit == 0xFDD1)
            continue;
        kept.append(c);
    }
    return kept;
}

void CompositionCommands::commit(const QString& text, int replacement_start, int replacement_length) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    const QString committed = typeable_text(text);
    if (committed.isEmpty() && replacement_length == 0) return;  // a composition step alone
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    if (replacement_length != 0) {
        // The character count includes the final paragraph mark, so one less is the last position
        // a cursor can take.
        const int last = std::max(0, core_.document()->characterCount() - 1);
        // With the caret at 10, a start of -3 and a length of 3 select 7 to 10; a start of 2 is
        // treated as 0.
        const int from = std::max(0, cursor.position() - std::max(0, -replacement_start));
        cursor.setPosition(from);
        cursor.setPosition(std::clamp(from + std::abs(replacement_length), 0, last), QTextCursor::KeepAnchor);
    }
    if (!committed.isEmpty()) {
        core_.typing().leave_scene_marker();
        cursor.insertText(committed);
    }
    cursor.endEditBlock();
}

}  // namespace evrelle::editor
