/*
 * Turns a set of optional paragraph values into a partial block format and merges it into the
 * paragraphs a cursor touches, or into the whole document. The core-bound setters share one path
 * that closes the typing group, checks that editing is allowed, changes the document and then
 * reports the cursor. The static functions take the document and cursor as arguments, so they rely
 * on no state of the core.
 */
#include "editor/core/paragraph_commands.h"

#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "model/mapping/document_format.h"
#include "model/mapping/layout_suspension.h"
#include "model/mapping/selected_blocks.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

namespace evrelle::editor {

namespace {

// Only the values that are present become properties of the format, and a merge leaves properties
// it lacks untouched. A present 0.0 is written, which is how removing spacing works.
QTextBlockFormat block_change(const ParagraphChange& change) {
    QTextBlockFormat format;
    if (change.first_line) format.setTextIndent(*change.first_line);
    if (change.left) format.setLeftMargin(*change.left);
    if (change.right) format.setRightMargin(*change.right);
    if (change.before) format.setTopMargin(*change.before);
    if (change.after) format.setBottomMargin(*change.after);
    // The percentage is rounded to a whole number first, so 114.6 is stored as 115.
    if (change.line_height)
        format.setLineHeight(std::nearbyint(*change.line_height), QTextBlockFormat::ProportionalHeight);
    return format;
}

std::vector<QTextBlock> touched(const QTextDocument& document, const QTextCursor& cursor, bool whole) {
    if (!whole) return model::selected_blocks(document, cursor);
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) blocks.push_back(block);
    return blocks;
}

}  // namespace

void ParagraphCommands::apply_to(QTextDocument& document, const QTextCursor& cursor, const ParagraphChange& change,
                                 bool whole) {
    if (change.empty()) return;
    const QTextBlockFormat format = block_change(change);
    const std::vector<QTextBlock> blocks = touched(document, cursor, whole);
    // Every paragraph of a long book: one undo step with the page layout off until the end.
    model::BulkEdit edit(document);
    QTextCursor editing(&document);
    for (const QTextBlock& block : blocks) {
        // Moving without keeping the anchor leaves no selection, so the merge reaches this one
        // block. Merging formats does not alter text, so the blocks collected beforehand stay
        // valid.
        editing.setPosition(block.position());
        editing.mergeBlockFormat(format);
    }
}

void ParagraphCommands::remove_spacing_in(QTextDocument& document, const QTextCursor& cursor, bool whole) {
    apply_to(document, cursor, ParagraphChange{.before = 0.0, .after = 0.0}, whole);
}

bool ParagraphCommands::run(const ParagraphChange& change, bool whole) {
    core_.end_typing_undo_group();
    if (core_.read_only() || change.empty()) return false;
    apply_to(*core_.document(), core_.cursor(), change, whole);
    emit core_.focusRequested();
    core_.cursor_updated(false);
    return true;
}

bool ParagraphCommands::apply(const ParagraphChange& change, bool whole) { return run(change, whole); }

bool ParagraphCommands::remove_spacing(bool whole) { return run(ParagraphChange{.before = 0.0, .after = 0.0}, whole); }

bool ParagraphCommands::set_suppression(bool header, bool footer) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return false;
    QTextBlockFormat format;
    // Both flags are written even when false, because a merge could not clear an earlier true
    // otherwise.
    format.setProperty(model::slot::SUPPRESS_HEADER, header);
    format.setProperty(model::slot::SUPPRESS_FOOTER, footer);
    merge_into_selected_blocks(core_.cursor(), format);
    core_.cursor_updated(false);
    return true;
}

}  // namespace evrelle::editor
