#include "editor/core/special_text_commands.h"

#include "common/json.h"
#include "editor/core/composition_commands.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace evrelle::editor {

namespace {
constexpr QChar SOFT_HYPHEN(0x00AD);
}  // namespace

void SpecialTextCommands::insert_break(const QString& kind) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    const Json& settings = core_.project().settings;
    cursor.beginEditBlock();
    if (kind == QLatin1String("pageBreak")) {
        // The break is an empty paragraph of its own and the caret goes on in a paragraph after
        // it, so typed text never lands in the break. At a paragraph's start the break goes
        // before it and the paragraph keeps its text, look and identity.
        if (cursor.hasSelection()) cursor.removeSelectedText();
        const QTextCharFormat characters = cursor.charFormat();
        // The empty break is as tall as a line of the manuscript's text, whatever it stands before.
        const QTextCharFormat plain = manuscript_char_format(settings);
        if (cursor.positionInBlock() == 0 && block_kind(cursor.block()) != QLatin1String("pageBreak")) {
            const QTextBlock paragraph = cursor.block();
            cursor.insertBlock(paragraph.blockFormat(), paragraph.charFormat());
            QTextCursor before(cursor.block().previous());
            before.setBlockFormat(fresh_block_format(QStringLiteral("pageBreak")));
            before.setBlockCharFormat(plain);
        } else {
            const QTextBlock paragraph = cursor.block();
            cursor.insertBlock(fresh_block_format(QStringLiteral("pageBreak")), plain);
            core_.typing().start_paragraph(characters, paragraph);
        }
    } else {
        // A scene break never splits a paragraph; an empty one outside a list becomes the break.
        if (!cursor.block().text().isEmpty() || cursor.block().textList()) {
            cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.insertBlock(fresh_block_format(QStringLiteral("sceneBreak")), cursor.charFormat());
        } else {
            cursor.setBlockFormat(fresh_block_format(QStringLiteral("sceneBreak")));
        }
        cursor.insertText(QString::fromUtf8(model::SCENE_BREAK_TEXT), model::char_format(Json{{"size", 12}}));
        core_.typing().start_paragraph(manuscript_char_format(settings));
    }
    cursor.endEditBlock();
    core_.cursor_updated();
}

bool SpecialTextCommands::move_text_after_break(const QString& block_id) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return false;
    QTextDocument& document = *core_.document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().stringProperty(model::slot::BLOCK_ID) != block_id) continue;
        if (block_kind(block) != QLatin1String("pageBreak") || block.text().trimmed().isEmpty()) return false;
        // The break keeps its identity and stays empty; its text keeps its own look in a
        // paragraph after it.
        QTextCursor& cursor = core_.cursor();
        cursor.setPosition(block.position());
        cursor.beginEditBlock();
        cursor.insertBlock(core_.typing().return_format(block), block.charFormat());
        cursor.endEditBlock();
        core_.cursor_updated();
        return true;
    }
    return false;
}

QString SpecialTextCommands::insertable_text(const QString& text) {
    // Pasted text may carry object marks, controls and breaks; a line or paragraph separator
    // would split a paragraph without giving the new one a format and id of its own.
    QString kept = CompositionCommands::typeable_text(text);
    kept.remove(QChar(QChar::LineSeparator));
    return kept;
}

bool SpecialTextCommands::insert_special_character(const QString& text) {
    core_.end_typing_undo_group();
    const QString kept = insertable_text(text);
    if (core_.read_only() || kept.isEmpty()) return false;
    core_.cursor().insertText(kept);
    core_.cursor_updated();
    return true;
}

bool SpecialTextCommands::insert_optional_hyphen() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return false;
    QTextCursor& cursor = core_.cursor();
    cursor.setPosition(cursor.selectionEnd());
    cursor.insertText(QString(SOFT_HYPHEN));
    core_.cursor_updated();
    return true;
}

void SpecialTextCommands::remove_optional_hyphens() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    const QTextCursor& cursor = core_.cursor();
    QTextDocument& document = *core_.document();
    int start = cursor.selectionStart();
    int end = cursor.selectionEnd();
    if (!cursor.hasSelection()) {
        const QTextBlock block = cursor.block();
        start = block.position();
        end = block.position() + block.length() - 1;
    }
    std::vector<int> found;
    for (int position = start; position + 1 <= end; ++position)
        if (document.characterAt(position) == SOFT_HYPHEN) found.push_back(position);
    if (!found.empty()) {
        // Last first, so earlier positions stay valid.
        QTextCursor editing(&document);
        editing.beginEditBlock();
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            editing.setPosition(*it);
            editing.setPosition(*it + 1, QTextCursor::KeepAnchor);
            editing.removeSelectedText();
        }
        editing.endEditBlock();
    }
    core_.cursor_updated();
}

}  // namespace evrelle::editor
