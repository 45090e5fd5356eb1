/*
 * Changes which QTextList the selected paragraphs belong to. A manuscript list carries its
 * identity, kind and level in its list format, and each level of an identity is a QTextList of its
 * own. toggle_list gives the selection a new identity, while indent_list keeps the identity and
 * moves items between its levels. Both edit through a second cursor inside one edit block, then
 * restore the caret's typing format and report the update. The text box variant uses only Qt's own
 * list styles, on the cursor it is given.
 */
#include "editor/core/list_commands.h"

#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/list_model.h"
#include "model/mapping/selected_blocks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace evrelle::editor {

namespace {

using model::lists::kind;
namespace slot = model::slot;

QString list_id(const QTextList& list) { return list.format().stringProperty(slot::LIST_ID); }

}  // namespace

bool ListCommands::in_list() const { return core_.cursor().block().textList() != nullptr; }

void ListCommands::toggle_list(const QString& style) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    QTextDocument& document = *core_.document();
    // Saved before the edits, which can make the caret lose the format set for the next typed
    // text.
    const QTextCharFormat insertion = cursor.charFormat();
    const std::vector<QTextBlock> blocks = model::selected_blocks(document, cursor);
    const QString wanted = style == QLatin1String("bullet") ? QStringLiteral("bullet") : QStringLiteral("number");
    // One plain paragraph, or one item of the other kind, is enough to convert the whole selection
    // instead of clearing it.
    const bool all_listed = std::all_of(blocks.begin(), blocks.end(), [&](const QTextBlock& block) {
        return block.textList() && kind(block.textList()->format()) == wanted;
    });

    QTextCursor editing(&document);
    editing.beginEditBlock();
    if (all_listed) {
        for (const QTextBlock& block : blocks) {
            // The format must be read after the removal: one read earlier would still name the
            // list and put the block back. Removal also moves the list's indent onto the block,
            // hence the reset to 0.
            block.textList()->remove(block);
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(0);
            editing.setPosition(block.position());
            editing.setBlockFormat(format);
        }
    } else {
        // One new identity for the whole selection; each level is its own list of it.
        const QString ident = uid();
        // Items at levels 1, 2 and 1 give two lists, with the first and third sharing one.
        std::map<int, QTextList*> by_level;
        for (const QTextBlock& block : blocks) {
            const QTextList* current = block.textList();
            // A plain paragraph starts at level 1, and an existing item keeps its own level.
            const int level = std::clamp(current ? current->format().indent() : 1, model::lists::MIN_LEVEL,
                                         model::lists::MAX_LEVEL);
            editing.setPosition(block.position());
            if (block.blockFormat().hasProperty(model::steps::slot::HELD_BLOCK_KEYS)) {
                // Unreadable list data the paragraph came with gives way to its new list.
                QTextBlockFormat format = block.blockFormat();
                format.clearProperty(model::steps::slot::HELD_BLOCK_KEYS);
                editing.setBlockFormat(format);
            }
            if (auto found = by_level.find(level); found != by_level.end())
                found->second->add(block);
            else
                by_level[level] = editing.createList(model::lists::format_for(wanted, level, ident));
            // The marker of an empty item shows in the format the author is typing in.
            if (block.text().isEmpty()) {
                const QTextTable* table = editing.currentTable();
                model::set_block_char_format(editing, insertion,
                                             table ? std::optional(table->cellAt(block.position())) : std::nullopt);
            }
        }
    }
    editing.endEditBlock();
    // With a selection this call would reformat the selected text, so it runs for a bare caret
    // only.
    if (!cursor.hasSelection()) cursor.setCharFormat(insertion);
    core_.cursor_updated();
}

void ListCommands::indent_list(int delta) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    QTextDocument& document = *core_.document();
    const QTextCharFormat insertion = cursor.charFormat();
    const std::vector<QTextBlock> blocks = model::selected_blocks(document, cursor);
    // Holds the destination for each identity, kind and new level, so that items of this selection
    // moving to the same place end up in one list.
    std::map<std::tuple<QString, QString, int>, QTextList*> targets;

    QTextCursor editing(&document);
    editing.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextList* list = block.textList();
        if (!list) continue;
        const QTextListFormat format = list->format();
        const int level = std::clamp(format.indent() + delta, model::lists::MIN_LEVEL, model::lists::MAX_LEVEL);
        // An item already at the limit stays in its list: level 1 moved by -1 is clamped back to
        // 1.
        if (level == format.indent()) continue;
        QString ident = list_id(*list);
        if (ident.isEmpty()) {
            // Written into the list itself, so that its other items keep sharing the identity.
            ident = uid();
            QTextListFormat named = format;
            named.setProperty(slot::LIST_ID, ident);
            list->setFormat(named);
        }
        const QString list_kind = kind(format);
        // The backward search runs once for each destination, and later items reuse the list that
        // was found or created.
        auto [target, added] = targets.try_emplace({ident, list_kind, level}, nullptr);
        if (added) {
            // An earlier list of this identity at the new level takes the item back, so its
            // numbering continues; the walk ends at the first paragraph outside lists.
            for (QTextBlock before = block.previous(); before.isValid() && before.textList(); before = before.previous()) {
                QTextList* earlier = before.textList();
                // All three must match. With items at levels 1, 2 and 1 of one identity and kind,
                // indenting the third joins it to the second's list.
                if (earlier->format().indent() == level && kind(earlier->format()) == list_kind && list_id(*earlier) == ident) {
                    target->second = earlier;
                    break;
                }
            }
        }
        if (target->second) {
            target->second->add(block);
        } else {
            editing.setPosition(block.position());
            // With no earlier list to join, a new one starts here under the same identity, so a
            // later move can still find it.
            target->second = editing.createList(model::lists::format_for(list_kind, level, ident));
        }
    }
    editing.endEditBlock();
    if (!cursor.hasSelection()) cursor.setCharFormat(insertion);
    core_.cursor_updated();
}

void ListCommands::toggle_box_list(QTextCursor& cursor, const QString& style) {
    const QTextListFormat::Style wanted = style == QLatin1String("bullet") ? QTextListFormat::ListDisc
                                                                            : QTextListFormat::ListDecimal;
    cursor.beginEditBlock();
    // Only the cursor's own paragraph decides the direction, unlike toggle_list, which looks at
    // every selected one.
    if (const QTextList* list = cursor.block().textList(); list && list->format().style() == wanted) {
        for (const QTextBlock& block : model::selected_blocks(*cursor.document(), cursor)) {
            QTextBlockFormat format = block.blockFormat();
            // An object index of -1 means no list. Setting it directly leaves the block's indent
            // as it is, whereas QTextList::remove would add the list's indent to it.
            format.setObjectIndex(-1);
            QTextCursor leaving(block);
            leaving.setBlockFormat(format);
        }
    } else {
        QTextListFormat format;
        format.setStyle(wanted);
        format.setIndent(1);
        cursor.createList(format);
    }
    cursor.endEditBlock();
}

}  // namespace evrelle::editor
