/*
 * Finds and replaces text in the core's document, within a scope's selection or the whole text.
 * Search and replacement text both pass through the same typeable-text filter before use.
 * Replacing everything also records where each change lay before and after, so that a later undo
 * or redo of that step can put the caret at the nearest change. This record is tied to one
 * document and to its undo step counts, and a new undo command discards it. The caller asks for
 * the place before the step and reports the step afterwards.
 */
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
    // The character count includes the final paragraph separator, so an empty document gives the
    // bounds 0 and 0.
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

// Starts at the edge of the selection that lies in the search direction, so a match that is
// already selected is not found again.
bool SearchCommands::find(const SearchRequest& request, bool backwards) {
    core_.end_typing_undo_group();
    const QString text = CompositionCommands::typeable_text(request.text);
    if (text.isEmpty()) return false;
    const QTextDocument& document = *core_.document();
    const auto [low, high] = search_bounds(document, request);
    const QTextDocument::FindFlags options = flags(request, backwards);
    const QTextCursor& selection = core_.cursor();
    int start = backwards ? selection.selectionStart() : selection.selectionEnd();
    // A caret outside the bounds starts at the end from which the search runs into them.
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

// Repeats the search from the selection's start and demands exactly the same range. With whole
// words on, a selected "cat" inside "cats" therefore does not count.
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
    // The edit block makes removing the match and inserting the new text one undo step. The core's
    // own cursor does the edit and ends after the insertion, where the next forward search begins.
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
    std::vector<Place> places;
    if (!match.isNull() && match.selectionEnd() <= end) {
        // Taken before the edit opens, so that both the failure path and the remembered places can
        // tell whether a step was added.
        const int steps = document.availableUndoSteps();
        try {
            model::BulkEdit edit(document, model::BulkEdit::ToolkitLayout::paused);
            // How far the replacements so far moved what follows them.
            int shift = 0;
            while (!match.isNull() && match.selectionEnd() <= end) {
                const int start = match.selectionStart();
                const int length = match.selectionEnd() - start;
                match.insertText(inserted);
                // Subtracting the shift gives the place in the old text. Replacing "a" with "bcd"
                // in "x a a" finds the second match at 6 with a shift of 2, so it is recorded as 4
                // before and 6 after.
                places.push_back({start - shift, length, start, int(inserted.size())});
                shift += int(inserted.size()) - length;
                // The bound moves with the text it marks; in that example it goes from 5 to 7 and
                // then to 9.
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
        // Runs once the bulk edit has gone out of scope, so the step count read there is the one
        // after the replacement.
        remember(document, std::move(places), steps);
    }
    core_.cursor_updated();
    return count;
}

// The connection's context is the document, which would keep it alive past this object while its
// lambda still uses this.
SearchCommands::~SearchCommands() { QObject::disconnect(forget_); }

void SearchCommands::remember(QTextDocument& document, std::vector<Place> places, int steps_before) {
    QObject::disconnect(forget_);
    replaced_ = ReplacedPlaces{std::move(places), &document, steps_before, document.availableUndoSteps(), false};
    // Any new step of the document's history makes the remembered one another step.
    forget_ = QObject::connect(&document, &QTextDocument::undoCommandAdded, &document, [this] { replaced_.reset(); });
}

// Must be asked before the step is made: the places are compared with the text as it is now, and
// the result is a position in the text as it will be. For an undo near 9 with a change recorded as
// 4, length 1, before and 6, length 3, after, the answer is 5.
std::optional<int> SearchCommands::step_place(bool redo, int near) const {
    if (!replaced_ || replaced_->document != core_.document()) return std::nullopt;
    const QTextDocument& document = *core_.document();
    // Undo applies to the step only while it is the last one done; redo only while it is the
    // next one to do again.
    if (redo ? !(replaced_->undone && document.availableUndoSteps() == replaced_->steps_before)
             : (replaced_->undone || document.availableUndoSteps() != replaced_->steps_after)) {
        return std::nullopt;
    }
    std::vector<int> starts, lengths;
    starts.reserve(replaced_->places.size());
    lengths.reserve(replaced_->places.size());
    for (const Place& place : replaced_->places) {
        starts.push_back(redo ? place.before : place.after);
        lengths.push_back(redo ? place.before_length : place.after_length);
    }
    const std::optional<std::size_t> index = nearest_change(starts, lengths, near);
    if (!index) return std::nullopt;
    const Place& place = replaced_->places[*index];
    return redo ? place.after + place.after_length : place.before + place.before_length;
}

// Called after an undo or redo. The flag flips only when the step count has arrived at the
// remembered boundary, so steps elsewhere in the history leave it alone.
void SearchCommands::stepped(bool redo) {
    if (!replaced_ || replaced_->document != core_.document()) return;
    const int steps = core_.document()->availableUndoSteps();
    if (!redo && steps == replaced_->steps_before) replaced_->undone = true;
    else if (redo && steps == replaced_->steps_after) replaced_->undone = false;
}

// Expects ascending starts that do not overlap, with one length for each start.
std::optional<std::size_t> nearest_change(const std::vector<int>& starts, const std::vector<int>& lengths, int near) {
    if (starts.empty()) return std::nullopt;
    // The first change that ends at or after `near`; the one before it may be closer.
    const auto after = std::lower_bound(starts.begin(), starts.end(), near);
    // The search compares starts only; when every start lies before the position, the last change
    // is the candidate.
    std::size_t best = std::size_t(std::min<std::ptrdiff_t>(after - starts.begin(), std::ptrdiff_t(starts.size()) - 1));
    const auto distance = [&](std::size_t index) {
        const int start = starts[index];
        const int stop = start + lengths[index];
        return near < start ? start - near : near > stop ? near - stop : 0;
    };
    // A tie goes to the earlier change. With starts 2 and 10 and lengths of 3, position 7 is 3
    // away from the second and 2 from the first, so the first is chosen.
    if (best > 0 && distance(best - 1) <= distance(best)) --best;
    return best;
}

}  // namespace evrelle::editor
