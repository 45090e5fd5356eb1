#include "editor/core/typing_commands.h"

#include "common/ids.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/style_commands.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/record/style_registry.h"
#include "model/styles/style_operations.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

namespace evrelle::editor {

namespace {

constexpr QChar LINE_BREAK(0x2028);

// The style name a paragraph carries; for one named by id alone, its style's display name.
QString paragraph_style_name(const QTextBlockFormat& format, const Json& settings) {
    const QString name = format.stringProperty(model::slot::PARAGRAPH_STYLE);
    const QString id = format.stringProperty(model::slot::STYLE_ID);
    if (!name.isEmpty() || id.isEmpty()) return name;
    return json_text(model::styles::definition(json_string(id), settings), "displayName");
}

}  // namespace

// The toolkit drops a paragraph's shaped glyphs after laying it out and after drawing it, so a
// keystroke would shape the typed paragraph again for the caret, the formatting marks and the
// paint. The paragraph being typed in keeps them; only that one, as a whole book's glyphs would
// hold megabytes.
void TypingCommands::keep_shaped(const QTextBlock& block) {
    if (!shaped_.isNull() && shaped_.block() == block) return;
    if (!shaped_.isNull())
        if (QTextLayout* layout = shaped_.block().layout()) layout->setCacheEnabled(false);
    shaped_ = QTextCursor(block);
    if (QTextLayout* layout = block.layout()) layout->setCacheEnabled(true);
}

void TypingCommands::insert_typing_text(const QString& text) {
    if (core_.read_only()) return;
    keep_shaped(core_.cursor().block());
    core_.join_typing_undo_group([&] {
        leave_scene_marker();
        core_.cursor().insertText(text);
    });
}

void TypingCommands::insert_line_break() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    // In an edit block, like every command, so repairs made after it join its undo step.
    core_.cursor().beginEditBlock();
    core_.cursor().insertText(QString(LINE_BREAK));
    core_.cursor().endEditBlock();
}

void TypingCommands::insert_tab() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    core_.cursor().beginEditBlock();
    core_.cursor().insertText(QStringLiteral("\t"));
    core_.cursor().endEditBlock();
}

void TypingCommands::erase(Direction direction, bool word) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    const bool back = direction == Direction::backward;
    if (word && !cursor.hasSelection())
        cursor.movePosition(back ? QTextCursor::PreviousWord : QTextCursor::NextWord, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    else if (back)
        cursor.deletePreviousChar();
    else
        cursor.deleteChar();
    cursor.endEditBlock();
}

void TypingCommands::newline() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    const QTextBlock block = cursor.block();
    if (QTextList* list = block.textList(); list && block.text().isEmpty()) {
        // An empty item ends its list.
        list->remove(block);
        QTextBlockFormat format = cursor.blockFormat();
        format.setIndent(0);
        format.setTextIndent(0);
        cursor.setBlockFormat(format);
    } else {
        namespace slot = model::slot;
        const bool in_list = block.textList() != nullptr;
        QTextBlockFormat format;
        if (block_kind(block) == QLatin1String("sceneBreak")) {
            format = fresh_block_format(QStringLiteral("paragraph"));
        } else {
            format = block.blockFormat();
            format.setProperty(slot::BLOCK_ID, uid());
            format.setProperty(slot::BLOCK_KIND, QStringLiteral("paragraph"));
            format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
            format.setProperty(slot::SUPPRESS_HEADER, false);
            format.setProperty(slot::SUPPRESS_FOOTER, false);
            format.clearProperty(slot::DROP_CAP_LINES);
            format.clearProperty(slot::DROP_CAP_POSITION);
            format.clearProperty(slot::DROP_CAP_DISTANCE);
            // Unreadable list data stays with the paragraph it came with.
            format.clearProperty(model::steps::slot::HELD_BLOCK_KEYS);
        }
        const QString style = paragraph_style_name(format, core_.project().settings);
        cursor.insertBlock(format, cursor.charFormat());
        // Enter after a heading continues in Normal.
        if (!in_list && style.startsWith(QLatin1String("Heading ")))
            model::styles::apply(core_.styles().editor(), Json("Normal"));
    }
    cursor.endEditBlock();
}

void TypingCommands::leave_scene_marker() {
    QTextCursor& cursor = core_.cursor();
    if (core_.read_only() || cursor.hasSelection()) return;
    if (block_kind(cursor.block()) != QLatin1String("sceneBreak")) return;
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertBlock(fresh_block_format(QStringLiteral("paragraph")), manuscript_char_format(core_.project().settings));
}

}  // namespace evrelle::editor
