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
#include <algorithm>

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

// A paragraph that holds only pictures: its object marks and nothing else.
bool picture_paragraph(const QTextBlock& block) {
    const QString text = block.text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar::ObjectReplacementCharacter; });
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
        start_paragraph(cursor.charFormat());
    }
    cursor.endEditBlock();
}

QTextBlockFormat TypingCommands::return_format(const QTextBlock& block) const {
    namespace slot = model::slot;
    // Breaks and pictures have a look of their own; the text that follows them continues the text before them.
    QTextBlock like = block;
    while (like.isValid() && (block_kind(like) == QLatin1String("sceneBreak") || picture_paragraph(like)))
        like = like.previous();
    if (!like.isValid() || (like != block && (like.textList() || QTextCursor(like).currentTable())))
        return fresh_block_format(QStringLiteral("paragraph"));
    QTextBlockFormat format = like.blockFormat();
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
    return format;
}

void TypingCommands::start_paragraph(const QTextCharFormat& characters, const QTextBlock& like) {
    QTextCursor& cursor = core_.cursor();
    const QTextBlock block = like.isValid() ? like : cursor.block();
    const QTextBlockFormat format = return_format(block);
    const bool after_heading = heading_outside_list(block, format);
    cursor.insertBlock(format, characters);
    if (after_heading) model::styles::apply(core_.styles().editor(), Json("Normal"));
}

bool TypingCommands::heading_outside_list(const QTextBlock& block, const QTextBlockFormat& format) const {
    // Enter after a heading continues in Normal.
    return !block.textList() &&
           paragraph_style_name(format, core_.project().settings).startsWith(QLatin1String("Heading "));
}

void TypingCommands::continue_after(const QTextBlock& like) {
    const QTextBlockFormat format = return_format(like);
    QTextCursor paragraph = core_.cursor();
    paragraph.setBlockFormat(format);
    if (heading_outside_list(like, format)) model::styles::apply(core_.styles().editor(), Json("Normal"));
}

void TypingCommands::leave_scene_marker() {
    QTextCursor& cursor = core_.cursor();
    if (core_.read_only() || cursor.hasSelection()) return;
    if (block_kind(cursor.block()) != QLatin1String("sceneBreak")) return;
    cursor.movePosition(QTextCursor::EndOfBlock);
    start_paragraph(manuscript_char_format(core_.project().settings));
}

}  // namespace evrelle::editor
