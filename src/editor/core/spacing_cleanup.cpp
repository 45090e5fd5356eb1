/*
 * Finds surplus spaces and blank paragraphs inside a selection, then shows or applies their
 * removal. `cleanup_changes` only builds a list in ascending order; the preview and
 * `apply_changes` both walk it from the back, so a shortened passage never shifts the positions
 * still to be handled. The list holds positions of the live document, so an edit made between
 * building and using it makes it stale.
 */
#include "editor/core/spacing_cleanup.h"

#include "editor/core/editing_core.h"
#include "model/mapping/document_format.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <optional>
#include <utility>

namespace evrelle::editor {

namespace {

constexpr QChar SPACE = QLatin1Char(' ');

// For "a  b " in a block at position 10 this adds {11, 13, one space} for the inner pair and {14,
// 15, empty} for the space at the end.
void space_runs(const QTextBlock& block, int low, int high, std::vector<SpacingChange>& changes) {
    const QString text = block.text();
    const int length = int(text.size());
    int i = 0;
    while (i < length) {
        if (text[i] != SPACE) {
            ++i;
            continue;
        }
        int j = i;
        while (j < length && text[j] == SPACE) ++j;
        const bool ends_paragraph = j == length;
        // A single space counts only when it ends the paragraph.
        if (j - i >= 2 || ends_paragraph) {
            const int start = block.position() + i;
            const int end = block.position() + j;
            // A run that crosses an edge of the scope is skipped whole, not trimmed to the part
            // inside.
            if (start >= low && end <= high)
                changes.push_back({start, end, ends_paragraph ? QString() : QString(SPACE)});
        }
        i = j;
    }
}

bool in_table(const QTextBlock& block) { return QTextCursor(block).currentTable() != nullptr; }

bool removable_blank(const QTextBlock& block, int low, int high) {
    const QTextBlock next = block.next();
    if (!next.isValid()) return false;  // the last paragraph
    if (!block.text().trimmed().isEmpty()) return false;
    // `length()` counts the paragraph separator, so the separator has to lie inside the scope too.
    if (block.position() < low || block.position() + block.length() > high) return false;
    if (in_table(block) || in_table(next)) return false;
    const QTextBlockFormat format = block.blockFormat();
    // Either mark of a list is enough to keep the paragraph: a live text list or the stored list
    // id.
    if (block.textList() || format.hasProperty(model::slot::LIST_ID)) return false;
    return format.pageBreakPolicy() == QTextFormat::PageBreak_Auto;
}

// Positions counted from the scope's start; paragraph separators read as line breaks.
QString selected_lines(const QTextCursor& scope) {
    QString text = scope.selectedText();
    // One character replaces one character, so offsets in the text still match document positions.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

std::vector<SpacingChange> cleanup_changes(const QTextDocument& document, const QTextCursor& scope, bool spaces,
                                           bool blanks) {
    const int low = scope.selectionStart();
    const int high = scope.selectionEnd();
    std::vector<SpacingChange> changes;
    // The first block may begin before the scope; the bounds checks below drop what lies outside.
    // An empty selection yields no changes.
    for (QTextBlock block = document.findBlock(low); block.isValid() && block.position() < high;
         block = block.next()) {
        if (spaces) space_runs(block, low, high, changes);
        if (blanks && removable_blank(block, low, high)) {
            // Space changes already found in this paragraph give way to its removal, which keeps
            // the list free of overlaps. Three spaces at position 20 first give {20, 23}, which is
            // dropped for {20, 24}.
            const int position = block.position();
            while (!changes.empty() && changes.back().start >= position) changes.pop_back();
            changes.push_back({position, position + block.length(), QString()});
        }
    }
    return changes;
}

QString cleanup_preview(const QTextCursor& scope, const std::vector<SpacingChange>& changes) {
    QString text = selected_lines(scope);
    const int origin = scope.selectionStart();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        text.replace(it->start - origin, it->end - it->start, it->replacement);
    return text;
}

bool CleanupCommands::apply_changes(const std::vector<SpacingChange>& changes) {
    core_.end_typing_undo_group();
    if (core_.read_only() || changes.empty()) return false;
    QTextDocument& document = *core_.document();
    QTextCursor editing(&document);
    editing.beginEditBlock();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        // Looked up afresh on each pass, because the passes before it have edited the text further
        // on.
        const QTextBlock block = document.findBlock(it->start);
        // Only a removal that includes the paragraph separator matches; trimming spaces at a
        // paragraph's end stops short of it.
        const bool whole_paragraph = it->replacement.isEmpty() && it->start == block.position() &&
                                     it->end == block.position() + block.length();
        // The paragraph that moves up into the removed one's place keeps its own style and id.
        std::optional<std::pair<QTextBlockFormat, QTextCharFormat>> follower;
        // Copied before the removal, which merges the two paragraphs into one block.
        if (whole_paragraph && block.next().isValid())
            follower.emplace(block.next().blockFormat(), block.next().charFormat());
        editing.setPosition(it->start);
        editing.setPosition(it->end, QTextCursor::KeepAnchor);
        if (it->replacement.isEmpty())
            editing.removeSelectedText();
        else
            editing.insertText(it->replacement);
        if (follower) {
            editing.setBlockFormat(follower->first);
            editing.setBlockCharFormat(follower->second);
        }
    }
    editing.endEditBlock();
    core_.cursor_updated(false);
    return true;
}

}  // namespace evrelle::editor
