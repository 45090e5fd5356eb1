// Keyboard and typing: caret keys, editing keys, undo grouping of typed text, and the small text
// commands of the host's menus (breaks, special characters, optional hyphens).
#include "editor/paged_editor.h"

#include "common/ids.h"
#include "editor/document_state.h"
#include "editor/styles.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <cmath>

namespace evrelle::editor {

namespace slot = model::slot;

namespace {

// U+2028 breaks the line inside a QTextBlock, so Shift+Enter keeps the same paragraph, with its
// id, style and list membership.
constexpr QChar LINE_BREAK(0x2028);
// U+00AD shows only where a line breaks at it. insert_optional_hyphen puts it in and
// remove_optional_hyphens searches for it.
constexpr QChar SOFT_HYPHEN(0x00AD);

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter; both have to behave
// the same.
bool is_return(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Control characters (Escape carries U+001B) never reach the page as typed text.
bool typeable(const QString& text) {
    // Keys such as the arrows or a lone modifier carry no text.
    if (text.isEmpty()) return false;
    // One character outside the control category is enough: "a" passes, while the "\r" that Return
    // carries does not.
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control) return true;
    return false;
}

// The text a key types. Ctrl without Alt is a command; Alt without Ctrl is a menu mnemonic or a
// shortcut (on Linux it still carries its letter), never typing; Ctrl+Alt types, as AltGr does
// where it arrives that way.
bool types_text(const QKeyEvent* event) {
    // Comparing the two flags accepts neither or both. Ctrl+B gives true against false and is
    // refused; Ctrl+Alt gives true against true and types.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return typeable(event->text()) && bool(modifiers & Qt::ControlModifier) == bool(modifiers & Qt::AltModifier);
}

// The name stored on the block wins; without one the name is derived from the style id. newline()
// tests the result for the "Heading " prefix.
QString paragraph_style_name(const QTextBlockFormat& format) {
    const QString name = format.stringProperty(slot::PARAGRAPH_STYLE);
    if (!name.isEmpty()) return name;
    return builtin_display_name(format.stringProperty(slot::STYLE_ID));
}

}  // namespace

// Makes the next insert_typing_text() open a new edit block instead of joining the last one.
// Commands and caret moves call it first, so that typing before and after them undoes separately.
void PagedEditor::end_typing_undo_group() {
    typing_undo_timer_.stop();
    typing_undo_join_next_ = false;
}

// Adds typed text to the current undo step or opens a new one. The join flag may be set only while
// the last edit block is typing; otherwise the text would merge into some other command's undo
// step.
void PagedEditor::insert_typing_text(const QString& text) {
    // One burst of typing without a 1250 ms pause is one undo step, however long.
    if (typing_undo_join_next_)
        cursor_.joinPreviousEditBlock();
    else
        cursor_.beginEditBlock();
    // Runs inside the edit block, so a paragraph opened after a scene break is undone together
    // with the text typed into it.
    leave_scene_marker();
    cursor_.insertText(text);
    cursor_.endEditBlock();
    // Set after the block is closed, for the next key to join. The timer starts again with each
    // insertion, so the pause counts from the last one.
    typing_undo_join_next_ = true;
    typing_undo_timer_.start();
}

// Lines that Page Up and Page Down move. A viewport 660 high gives 30 at zoom 1 and 15 at zoom 2;
// the minimum of 1 keeps the keys working in a very low window.
int PagedEditor::page_step_lines() const {
    return std::max(1, int(viewport()->height() / (22 * zoom_)));
}

// Matches the platform's own shortcuts through QKeySequence. Returns false when none fits, and
// keyPressEvent() then tries the caret keys.
bool PagedEditor::handle_standard_key(QKeyEvent* event) {
    using Action = void (PagedEditor::*)();
    const std::pair<QKeySequence::StandardKey, Action> actions[] = {
        {QKeySequence::Copy, &PagedEditor::copy},         {QKeySequence::Cut, &PagedEditor::cut},
        {QKeySequence::SelectAll, &PagedEditor::select_all}, {QKeySequence::Undo, &PagedEditor::undo},
        {QKeySequence::Redo, &PagedEditor::redo},
    };
    for (const auto& [key, action] : actions) {
        if (!event->matches(key)) continue;
        // Before the action, so that undo, cut and the others start from a closed typing group.
        end_typing_undo_group();
        (this->*action)();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        end_typing_undo_group();
        paste();
        return true;
    }
    return false;
}

// Moves the caret or, with Shift, extends the selection. It runs before the read-only test in
// keyPressEvent(), so a read-only document can still be navigated and selected.
bool PagedEditor::handle_caret_key(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Has no value until a case sets it; the default branch returns before it is read.
    QTextCursor::MoveOperation operation;
    int count = 1;
    switch (event->key()) {
    case Qt::Key_Left: operation = control ? QTextCursor::PreviousWord : QTextCursor::Left; break;
    case Qt::Key_Right: operation = control ? QTextCursor::NextWord : QTextCursor::Right; break;
    case Qt::Key_Up: operation = QTextCursor::Up; break;
    case Qt::Key_Down: operation = QTextCursor::Down; break;
    case Qt::Key_Home: operation = control ? QTextCursor::Start : QTextCursor::StartOfLine; break;
    case Qt::Key_End: operation = control ? QTextCursor::End : QTextCursor::EndOfLine; break;
    // A page is a number of line moves, so the caret goes through the text by lines and not by a
    // scroll distance.
    case Qt::Key_PageUp: operation = QTextCursor::Up, count = page_step_lines(); break;
    case Qt::Key_PageDown: operation = QTextCursor::Down, count = page_step_lines(); break;
    default: return false;
    }
    end_typing_undo_group();
    // Keeping the anchor extends the selection; moving it along drops the selection.
    const auto mode = event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    cursor_.movePosition(operation, mode, count);
    return true;
}

// Applies one editing key and returns false if it is not one. The caller has already ruled out
// read-only mode, since most branches here change the text without asking.
bool PagedEditor::handle_editing_key(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    // Tested before plain Return, which would otherwise take Shift+Return as well.
    if (is_return(key) && (modifiers & Qt::ShiftModifier)) {
        end_typing_undo_group();
        cursor_.insertText(QString(LINE_BREAK));
    } else if (is_return(key)) {
        newline();
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        end_typing_undo_group();
        const bool back = key == Qt::Key_Backspace;
        // Ctrl first selects up to the word boundary, and the removal below deletes that. An
        // existing selection is deleted as it is, without growing by a word.
        if (control && !cursor_.hasSelection())
            cursor_.movePosition(back ? QTextCursor::PreviousWord : QTextCursor::NextWord, QTextCursor::KeepAnchor);
        if (cursor_.hasSelection())
            cursor_.removeSelectedText();
        else if (back)
            cursor_.deletePreviousChar();
        else
            cursor_.deleteChar();
    } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        end_typing_undo_group();
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift, so both count as
        // backwards.
        const bool backwards = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        // The table navigation gets the key first; a tab character goes in when there is none or
        // it declines.
        if (!(tables_ && tables_->navigate(backwards))) cursor_.insertText(QStringLiteral("\t"));
    } else if (types_text(event)) {
        insert_typing_text(event->text());
    } else {
        return false;
    }
    return true;
}

// Offers the key to standard commands, caret keys and editing keys in that order. The first
// handler that takes it ends the search.
void PagedEditor::keyPressEvent(QKeyEvent* event) {
    if (handle_standard_key(event)) {
        event->accept();
        return;
    }
    if (handle_caret_key(event)) {
        event->accept();
        cursor_updated();
        return;
    }
    const int key = event->key();
    // Must name the same keys as the branches of handle_editing_key(); a key missing here would
    // slip past the read-only block below.
    const bool editing = is_return(key) || key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab ||
                         key == Qt::Key_Backtab || types_text(event);
    // Accepted without effect, so the base class and parent widgets do not act on a key meant for
    // the text.
    if (read_only_ && editing) {
        end_typing_undo_group();
        event->accept();
        return;
    }
    if (!read_only_ && handle_editing_key(event)) {
        event->accept();
        cursor_updated();
        return;
    }
    end_typing_undo_group();
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- paragraph commands ----

void PagedEditor::newline() {
    // Enter closes the typing group, so each paragraph typed is an undo step of its own.
    end_typing_undo_group();
    if (read_only_) return;
    // Inserting the block and switching its style to Normal become one undo step.
    cursor_.beginEditBlock();
    const QTextBlock block = cursor_.block();
    if (QTextList* list = block.textList(); list && block.text().isEmpty()) {
        // An empty item ends its list.
        list->remove(block);
        // Read after the removal, because QTextList::remove() moves the list's indent onto the
        // block; the zeros below clear it.
        QTextBlockFormat format = cursor_.blockFormat();
        format.setIndent(0);
        format.setTextIndent(0);
        cursor_.setBlockFormat(format);
    } else {
        // Noted before the insertion; a heading inside a list keeps its style for the next item.
        const bool in_list = block.textList() != nullptr;
        QTextBlockFormat format;
        // A scene break's own format must not carry on, so the next paragraph starts from a fresh
        // one.
        if (block_kind(block) == QLatin1String("sceneBreak")) {
            format = fresh_block_format(QStringLiteral("paragraph"));
        } else {
            format = block.blockFormat();
            // The copied format still holds the old block's id; two blocks must not share one.
            format.setProperty(slot::BLOCK_ID, uid());
            format.setProperty(slot::BLOCK_KIND, QStringLiteral("paragraph"));
            // Without this, Enter in a paragraph that starts a page would push the new one to yet
            // another page. The settings cleared below likewise belong to the first paragraph
            // alone.
            format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
            format.setProperty(slot::SUPPRESS_HEADER, false);
            format.setProperty(slot::SUPPRESS_FOOTER, false);
            format.clearProperty(slot::DROP_CAP_LINES);
            format.clearProperty(slot::DROP_CAP_POSITION);
            format.clearProperty(slot::DROP_CAP_DISTANCE);
        }
        const QString style = paragraph_style_name(format);
        cursor_.insertBlock(format, cursor_.charFormat());
        // Enter after a heading continues in Normal.
        if (!in_list && style.startsWith(QLatin1String("Heading ")))
            apply_style(*document_, project_.settings, cursor_, QStringLiteral("Normal"));
    }
    cursor_.endEditBlock();
}

// Moves the caret from a scene break into a new paragraph after it, so that typing does not alter
// the marker. With a selection it does nothing, as the typed text replaces that.
void PagedEditor::leave_scene_marker() {
    if (read_only_ || cursor_.hasSelection()) return;
    if (block_kind(cursor_.block()) != QLatin1String("sceneBreak")) return;
    cursor_.movePosition(QTextCursor::EndOfBlock);
    cursor_.insertBlock(fresh_block_format(QStringLiteral("paragraph")), manuscript_char_format(project_.settings));
}

// Inserts a page break for "pageBreak" and a scene break for any other kind, as one undo step.
void PagedEditor::insert_break(const QString& kind) {
    end_typing_undo_group();
    if (read_only_) return;
    cursor_.beginEditBlock();
    if (kind == QLatin1String("pageBreak")) {
        // The text after the caret moves into the new paragraph, which starts a new page.
        cursor_.insertBlock(fresh_block_format(QStringLiteral("pageBreak")), cursor_.charFormat());
    } else {
        // A scene break never splits a paragraph; an empty one outside a list becomes the break.
        if (!cursor_.block().text().isEmpty() || cursor_.block().textList()) {
            // With the caret after "abc" in "abcdef", the marker goes below the whole "abcdef".
            cursor_.movePosition(QTextCursor::EndOfBlock);
            cursor_.insertBlock(fresh_block_format(QStringLiteral("sceneBreak")), cursor_.charFormat());
        } else {
            cursor_.setBlockFormat(fresh_block_format(QStringLiteral("sceneBreak")));
        }
        cursor_.insertText(QString::fromUtf8(model::SCENE_BREAK_TEXT), model::char_format(Json{{"size", 12}}));
        // The caret ends in an ordinary paragraph, ready for text, not in the marker.
        cursor_.insertBlock(fresh_block_format(QStringLiteral("paragraph")), manuscript_char_format(project_.settings));
    }
    cursor_.endEditBlock();
    cursor_updated();
}

// Replaces the selection, if there is one, and returns whether anything was inserted. Focus goes
// back to the page, since the command can come from a menu.
bool PagedEditor::insert_special_character(const QString& text) {
    end_typing_undo_group();
    if (read_only_ || text.isEmpty()) return false;
    cursor_.insertText(text);
    cursor_updated();
    setFocus();
    return true;
}

void PagedEditor::insert_optional_hyphen() {
    end_typing_undo_group();
    if (read_only_) return;
    // Collapses the selection to its end, so the hyphen follows the selected text instead of
    // replacing it.
    cursor_.setPosition(cursor_.selectionEnd());
    cursor_.insertText(QString(SOFT_HYPHEN));
    cursor_updated();
    setFocus();
}

// Works on the selection or, without one, on the caret's paragraph.
void PagedEditor::remove_optional_hyphens() {
    end_typing_undo_group();
    if (read_only_) return;
    int start = cursor_.selectionStart();
    int end = cursor_.selectionEnd();
    if (!cursor_.hasSelection()) {
        const QTextBlock block = cursor_.block();
        start = block.position();
        // A block's length counts its paragraph separator. Five characters at position 10 have
        // length 6, so the end is 15, just past the last character.
        end = block.position() + block.length() - 1;
    }
    std::vector<int> found;
    for (int position = start; position + 1 <= end; ++position)
        if (document_->characterAt(position) == SOFT_HYPHEN) found.push_back(position);
    if (!found.empty()) {
        // Last first, so earlier positions stay valid.
        QTextCursor editing(document_);
        // A cursor of its own leaves the user's caret and selection to be adjusted by Qt; the edit
        // block makes all removals one undo step.
        editing.beginEditBlock();
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            editing.setPosition(*it);
            editing.setPosition(*it + 1, QTextCursor::KeepAnchor);
            editing.removeSelectedText();
        }
        editing.endEditBlock();
    }
    cursor_updated();
}

}  // namespace evrelle::editor
