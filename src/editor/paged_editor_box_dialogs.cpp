// The forms of a text box: "Format Text Box", the box's context menu and "Text Box Paragraph
// Settings".
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/paragraph_commands.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_dialogs.h"
#include "editor/text_box_edit.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

namespace evrelle::editor {

namespace {

// Shows the forms and the context menu of a text box and passes what the user chooses to the
// editor's commands. Changes to the box as an object go through update_text_box and the other
// object commands, which act on the selected box. Paragraph changes go into the document of the
// open inline edit and need text_box_editor_ to be set. Menu entries get their enabled state while
// the menu is built, but run later.
const char* const RESERVED_TIP = "Reserved for a future multi-object / linked-flow update";

}  // namespace

// The open edit is finished before the selection is read, so the form starts from a record that
// already holds the typed text.
void PagedEditor::format_box_dialog() {
    finish_text_box_edit();
    const TextBoxFragment box = core_->text_boxes().selected_text_box();
    if (!box.valid() || core().read_only()) return;
    FormatTextBoxDialog dialog(box.record, color_chooser_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    update_text_box(dialog.changes());
}

// Expects the box to be selected already. Lock state and editability are read once here and stay
// fixed while the menu is open.
void PagedEditor::box_menu(QMenu& menu) {
    const bool editable = !core().read_only();
    const TextBoxFragment box = core_->text_boxes().selected_text_box();
    const bool locked = TextBoxCommands::text_box_locked(box.record);
    // The menu disposes of itself once hidden, so an entry runs after it closed (queued): a dialog
    // opened from inside the menu's own handler would outlive the menu that called it.
    const auto entry = [this, &menu](const QString& text, bool enabled, auto action) {
        // The action is copied into the connection, because this lambda and the menu may be gone
        // when the queued call arrives.
        QAction* added = menu.addAction(text);
        added->setEnabled(enabled);
        connect(added, &QAction::triggered, this, [this, action] { core_->guarded(action); }, Qt::QueuedConnection);
        return added;
    };
    entry(QStringLiteral("Edit Text"), editable, [this] { start_text_box_edit(); });
    entry(QStringLiteral("Format Text Box…"), editable, [this] { format_box_dialog(); });
    entry(QStringLiteral("Copy"), true, [this] { copy_text_box(); });
    entry(QStringLiteral("Cut"), editable, [this] {
        // The box is deleted only after the copy succeeded, so a failed copy loses nothing.
        if (copy_text_box()) delete_selected_text_box();
    });
    entry(QStringLiteral("Duplicate"), editable, [this] { duplicate_text_box(); });
    entry(QStringLiteral("Delete"), editable, [this] { delete_selected_text_box(); });
    // The clipboard may hand out no data at all, hence the null test before its formats are asked
    // for.
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    entry(QStringLiteral("Paste"), editable && clipboard && !clipboard->formats().isEmpty(), [this] { paste(); });
    menu.addSeparator();
    entry(QStringLiteral("Bring Forward"), editable, [this] { change_selected_text_box_z(1); });
    entry(QStringLiteral("Send Backward"), editable, [this] { change_selected_text_box_z(-1); });
    entry(QStringLiteral("Bring to Front"), editable, [this] { arrange_text_box(true); });
    entry(QStringLiteral("Send to Back"), editable, [this] { arrange_text_box(false); });
    // The label names the state the entry leads to: a locked box offers "Unlock Position" and
    // writes locked as false.
    entry(locked ? QStringLiteral("Unlock Position") : QStringLiteral("Lock Position"), editable,
          [this, locked] { update_text_box(Json{{"locked", !locked}}); });
    menu.addSeparator();
    for (const char* reserved : {"Group", "Ungroup", "Link Text Boxes"}) {
        QAction* action = menu.addAction(QString::fromLatin1(reserved));
        action->setEnabled(false);
        action->setToolTip(QString::fromLatin1(RESERVED_TIP));
    }
}

void PagedEditor::box_paragraph_dialog() {
    TextBoxEdit* editor = text_box_editor_;
    if (!editor || core().read_only()) return;
    QTextCursor cursor = editor->textCursor();
    TextBoxParagraphDialog dialog(cursor.blockFormat(), editor->document()->defaultTextOption().tabStopDistance(), this);
    // The form runs its own event loop, so the inline edit may have ended meanwhile; it is tested
    // again before the cursor is used.
    if (dialog.exec() != QDialog::Accepted || !text_box_editor_) return;
    // Into the box document's own history; the record takes it when the edit finishes.
    cursor.beginEditBlock();
    // Merging sets only the properties the form returns and keeps the others of each selected
    // paragraph.
    cursor.mergeBlockFormat(dialog.block_format());
    cursor.endEditBlock();
    editor->set_box_cursor(cursor);
}

void PagedEditor::remove_box_paragraph_spacing(bool whole) {
    TextBoxEdit* editor = text_box_editor_;
    if (!editor || core().read_only()) return;
    QTextCursor cursor = editor->textCursor();
    ParagraphCommands::remove_spacing_in(*editor->document(), cursor, whole);
    editor->set_box_cursor(cursor);
}

void PagedEditor::show_box_menu(const TextBoxFragment& box, const QPoint& global) {
    if (box_menu_) box_menu_->close();
    // Must come before box_menu, which builds its entries from the selected box.
    select_text_box(box);
    auto* menu = new QMenu(this);
    // Disposed of once hidden, however it goes; the pointer to it then forgets it.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->setToolTipsVisible(true);
    box_menu(*menu);
    box_menu_ = menu;
    menu->popup(global);
}

}  // namespace evrelle::editor
