#include "editor/core/merge_commands.h"

#include "editor/core/editing_core.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/safe_document.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace evrelle::editor {

namespace {
// A step of preparing merged files stays well inside the time the window may stand still.
constexpr double PREPARATION_STEP_MS = 30;
}  // namespace

bool MergeCommands::insertable(int position) const {
    const QTextDocument& document = *core_.document();
    const int end = document.characterCount() - 1;
    if (position < 0 || position > end) return false;
    const QTextBlock block = document.findBlock(position);
    if (position != end && block.position() != position) return false;
    // Paragraphs put into a table cell would make a nested table, which no save accepts.
    return QTextCursor(block).currentTable() == nullptr;
}

bool MergeCommands::insert_project(const model::ProjectRecord& incoming, int position, const StepRunner& run_steps) {
    core_.end_typing_undo_group();
    if (core_.read_only() || !insertable(position)) return false;

    model::SafeDocument scratch;
    {
        // Poured in steps: a whole book poured at once held the window.
        model::Population population(scratch, incoming);
        const auto step = [&population] { return population.step(PREPARATION_STEP_MS); };
        if (!step()) {
            if (run_steps)
                run_steps(step);
            else
                while (!step()) {
                }
        }
    }
    // Nothing edits the manuscript while input is held, but the place is checked again all the same.
    if (core_.read_only() || !insertable(position)) return false;
    QTextCursor whole(&scratch);
    whole.select(QTextCursor::Document);
    const QTextDocumentFragment fragment(whole);
    const QTextBlockFormat first_format = scratch.begin().blockFormat();

    for (const auto& [name, bytes] : incoming.extra)
        if (name.rfind(model::IMAGE_EXTRA_PREFIX, 0) == 0) core_.project().extra.set(name, bytes);
    QTextDocument& document = *core_.document();
    model::steps::install_image_resources(document, core_.project());

    const int end = document.characterCount() - 1;
    const bool suffix = position < end;
    QTextCursor editing(&document);
    editing.setPosition(position);
    const QTextBlockFormat follower_format = editing.blockFormat();
    const QTextCharFormat follower_char_format = editing.blockCharFormat();

    editing.beginEditBlock();
    if (position == end && position != 0) editing.insertBlock();
    const int start = editing.position();
    editing.insertFragment(fragment);
    const int after = editing.position();
    editing.setPosition(start);
    editing.setBlockFormat(first_format);
    if (suffix) {
        editing.setPosition(after);
        editing.insertBlock(follower_format, follower_char_format);
    }
    editing.endEditBlock();

    QTextCursor caret(&document);
    caret.setPosition(position);
    core_.set_cursor(caret);
    core_.cursor_updated();
    return true;
}

}  // namespace evrelle::editor
