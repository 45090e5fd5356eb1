// The key map: standard sequences, caret keys and editing keys, each turned into a command of
// the core; every key that moved or edited ends with `cursor_updated`.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/image_commands.h"
#include "editor/core/list_commands.h"
#include "editor/core/selection_commands.h"
#include "editor/core/typing_commands.h"

#include <QKeyEvent>
#include <algorithm>

namespace evrelle::editor {

namespace {

bool is_return(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Control characters (Escape carries U+001B) never reach the page as typed text.
bool typeable(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control) return true;
    return false;
}

// The text a key types. Ctrl without Alt is a command; Alt without Ctrl is a menu mnemonic or a
// shortcut (on Linux it still carries its letter), never typing; Ctrl+Alt types, as AltGr does
// where it arrives that way.
bool types_text(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return typeable(event->text()) && bool(modifiers & Qt::ControlModifier) == bool(modifiers & Qt::AltModifier);
}

}  // namespace

int PagedEditor::page_step_lines() const {
    return std::max(1, int(viewport()->height() / (22 * zoom_)));
}

bool PagedEditor::handle_standard_key(QKeyEvent* event) {
    using Action = void (PagedEditor::*)();
    const std::pair<QKeySequence::StandardKey, Action> actions[] = {
        {QKeySequence::Copy, &PagedEditor::copy},         {QKeySequence::Cut, &PagedEditor::cut},
        {QKeySequence::SelectAll, &PagedEditor::select_all}, {QKeySequence::Undo, &PagedEditor::undo},
        {QKeySequence::Redo, &PagedEditor::redo},
    };
    for (const auto& [key, action] : actions) {
        if (!event->matches(key)) continue;
        core_->end_typing_undo_group();
        (this->*action)();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        core_->end_typing_undo_group();
        paste();
        return true;
    }
    return false;
}

bool PagedEditor::handle_caret_key(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    QTextCursor::MoveOperation operation;
    int count = 1;
    switch (event->key()) {
    case Qt::Key_Left: operation = control ? QTextCursor::PreviousWord : QTextCursor::Left; break;
    case Qt::Key_Right: operation = control ? QTextCursor::NextWord : QTextCursor::Right; break;
    case Qt::Key_Up: operation = QTextCursor::Up; break;
    case Qt::Key_Down: operation = QTextCursor::Down; break;
    case Qt::Key_Home: operation = control ? QTextCursor::Start : QTextCursor::StartOfLine; break;
    case Qt::Key_End: operation = control ? QTextCursor::End : QTextCursor::EndOfLine; break;
    case Qt::Key_PageUp: operation = QTextCursor::Up, count = page_step_lines(); break;
    case Qt::Key_PageDown: operation = QTextCursor::Down, count = page_step_lines(); break;
    default: return false;
    }
    const auto mode = event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    // The caret leaves a selected picture: it is no longer selected, so its row goes and Delete
    // acts on the text at the caret, not on the picture left behind.
    if (core_->images().selected_position()) {
        core_->images().clear_selection();
        viewport()->update();
    }
    core_->selection().move(operation, mode, count);
    return true;
}

bool PagedEditor::handle_editing_key(QKeyEvent* event) {
    TypingCommands& typing = core_->typing();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    if (is_return(key) && (modifiers & Qt::ShiftModifier)) {
        typing.insert_line_break();
    } else if (is_return(key)) {
        typing.newline();
    } else if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && core_->images().selected_image().valid()) {
        core_->images().delete_selected_image();
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        typing.erase(key == Qt::Key_Backspace ? TypingCommands::Direction::backward : TypingCommands::Direction::forward,
                     control);
    } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        core_->end_typing_undo_group();
        const bool backwards = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        if (tables_ && tables_->navigate(backwards)) return true;
        if (core_->lists().in_list()) core_->lists().indent_list(backwards ? -1 : 1);
        else typing.insert_tab();
    } else if (types_text(event)) {
        typing.insert_typing_text(event->text());
    } else {
        return false;
    }
    return true;
}

void PagedEditor::keyPressEvent(QKeyEvent* event) {
    if (refuse_master_key(event)) {
        event->accept();
        return;
    }
    if (handle_move_key(event)) return;
    // A key during a drag means its release was lost: the drag ends first.
    release_image_gesture();
    finish_text_box_move();
    if (box_object_key(event)) return;
    if (handle_text_box_key(event)) {
        core_->end_typing_undo_group();
        event->accept();
        return;
    }
    if (handle_standard_key(event)) {
        event->accept();
        return;
    }
    if (handle_caret_key(event)) {
        event->accept();
        core_->cursor_updated();
        return;
    }
    const int key = event->key();
    const bool editing = is_return(key) || key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab ||
                         key == Qt::Key_Backtab || types_text(event);
    if (core().read_only() && editing) {
        core_->end_typing_undo_group();
        event->accept();
        return;
    }
    if (!core().read_only() && handle_editing_key(event)) {
        event->accept();
        core_->cursor_updated();
        return;
    }
    core_->end_typing_undo_group();
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace evrelle::editor
