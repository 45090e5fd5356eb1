// Input methods: committed text goes into the manuscript as its own undo step, the composition
// in progress only shows at the caret, and the input method's questions about the caret and the
// text around it are answered.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/composition_commands.h"

#include <QInputMethodEvent>
#include <QTextBlock>

namespace evrelle::editor {

void PagedEditor::inputMethodEvent(QInputMethodEvent* event) {
    // A master page takes text only inside its text boxes.
    if (master_edit_mode_) {
        event->accept();
        return;
    }
    core_->end_typing_undo_group();
    if (core().read_only() || moving_selection()) {
        event->accept();
        return;
    }
    core_->composition().commit(event->commitString(), event->replacementStart(), event->replacementLength());
    // The composed text is drawn beside the caret, wider than the caret's own repaint.
    if (!preedit_.isEmpty() || !event->preeditString().isEmpty()) viewport()->update();
    preedit_ = event->preeditString();
    core_->cursor_updated();
    event->accept();
}

QVariant PagedEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QTextCursor& caret = core().cursor();
    const QTextBlock block = caret.block();
    switch (query) {
    case Qt::ImCursorRectangle: {
        // The input method places its window in the editor's own coordinates.
        auto* self = const_cast<PagedEditor*>(this);
        return self->caret_rect().translated(viewport()->pos());
    }
    case Qt::ImSurroundingText: return block.text();
    case Qt::ImCursorPosition: return caret.position() - block.position();
    case Qt::ImAnchorPosition: return caret.anchor() - block.position();
    case Qt::ImCurrentSelection: return caret.selectedText();
    case Qt::ImEnabled: return !core().read_only();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace evrelle::editor
