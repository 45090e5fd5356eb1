#include "editor/core/search_commands.h"

#include "editor/core/composition_commands.h"
#include "editor/core/editing_core.h"
#include "model/mapping/layout_suspension.h"

#include <algorithm>
#include <utility>

namespace evrelle::editor {

namespace {

// The bounds of the work: the scope's selection, else the whole document.
std::pair<int, int> search_bounds(const QTextDocument& document, const SearchRequest& request) {
    if (request.scope) return {request.scope->selectionStart(), request.scope->selectionEnd()};
    return {0, std::max(0, document.characterCount() - 1)};
}

}  // namespace

QTextDocument::FindFlags SearchCommands::flags(const SearchRequest& request, bool backwards) const {
    QTextDocument::FindFlags result;
    if (request.match_case) result |= QTextDocument::FindCaseSensitively;
    if (request.whole_words) result |= QTextDocument::FindWholeWords;
    if (backwards) result |= QTextDocument::FindBackward;
    return result;
}

bool SearchCommands::find(const SearchRequest& request, bool backwards) {
    core_.end_typing_undo_group();
    const QString text = CompositionCommands::typeable_text(request.text);
    if (text.isEmpty()) return false;
    const QTextDocument& document = *core_.document();
    const auto [low, high] = search_bounds(document, request);
    const QTextDocument::FindFlags options = flags(request, backwards);
    const QTextCursor& selection = core_.cursor();
    int start = backwards ? selection.selectionStart() : selection.selectionEnd();
    if (start < low || start > high) start = backwards ? high : low;

    auto inside = [low = low, high = high](const QTextCursor& match) {
        return !match.isNull() && match.selectionStart() >= low && match.selectionEnd() <= high;
    };
    QTextCursor match = document.find(text, start, options);
    // One silent wrap to the other end of the bounds.
    if (!inside(match)) match = document.find(text, backwards ? high : low, options);
    if (!inside(match)) return false;
    core_.set_cursor(match);
    core_.cursor_updated();
    return true;
}

bool SearchCommands::selection_matches(const SearchRequest& request) const {
    const QString text = CompositionCommands::typeable_text(request.text);
    const QTextCursor& selection = core_.cursor();
    if (text.isEmpty() || !selection.hasSelection()) return false;
    if (request.scope && (selection.selectionStart() < request.scope->selectionStart() ||
                          selection.selectionEnd() > request.scope->selectionEnd()))
        return false;
    const QTextCursor match = core_.document()->find(text, selection.selectionStart(), flags(request, false));
    return !match.isNull() && match.selectionStart() == selection.selectionStart() &&
           match.selectionEnd() == selection.selectionEnd();
}

bool SearchCommands::replace(const SearchRequest& request, const QString& replacement) {
    core_.end_typing_undo_group();
    if (core_.read_only() || !selection_matches(request)) return false;
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    cursor.insertText(CompositionCommands::typeable_text(replacement));
    cursor.endEditBlock();
    return true;
}

int SearchCommands::replace_all(const SearchRequest& request, const QString& replacement) {
    core_.end_typing_undo_group();
    const QString text = CompositionCommands::typeable_text(request.text);
    if (text.isEmpty() || core_.read_only()) return 0;
    const QString inserted = CompositionCommands::typeable_text(replacement);
    QTextDocument& document = *core_.document();
    const QTextDocument::FindFlags options = flags(request, false);
    auto [position, end] = search_bounds(document, request);

    // Nothing to replace leaves the layout alone.
    QTextCursor match = document.find(text, position, options);
    int count = 0;
    if (!match.isNull() && match.selectionEnd() <= end) {
        const int steps = document.availableUndoSteps();
        try {
            model::BulkEdit edit(document, model::BulkEdit::ToolkitLayout::paused);
            while (!match.isNull() && match.selectionEnd() <= end) {
                const int length = match.selectionEnd() - match.selectionStart();
                match.insertText(inserted);
                end += int(inserted.size()) - length;
                ++count;
                // Directly after the inserted text, so a replacement is never matched again.
                match = document.find(text, match.position(), options);
            }
        } catch (...) {
            // A run that fails half-way leaves no half-replaced manuscript behind.
            if (document.availableUndoSteps() > steps) document.undo();
            throw;
        }
    }
    core_.cursor_updated();
    return count;
}

}  // namespace evrelle::editor
