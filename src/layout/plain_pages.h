#pragma once

#include "layout/placed_pages.h"

#include <optional>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTextFrame;

namespace evrelle::layout {

// The plain split, cut from the document's own unpaginated layout with the rules of the toolkit's
// own pagination, so that a keystroke never makes the toolkit lay the rest of the book out again:
// - a line whose break height does not fit below the page's bottom goes to the next page (a line
//   taller than the body stays and overhangs); an inline image is part of its line and moves with it;
// - a table row moves whole to the next page unless it is taller than the body; such a row is
//   cut between lines;
// - the page-break flags before and after a paragraph start a new page, except before the first
//   line of the book, so that no empty first page precedes it.
// Pieces are lines of the root frame's paragraphs (with their line index) and bands of table rows
// (line index -1, the position of the row's first cell). Immutable once built.
class PlainPages final : public PlacedPages {
public:
    // The placement state at the start of one item of the root frame (a paragraph or a table).
    struct State {
        int position = 0;          // the item's first position
        int page = 0;
        double shift = 0;          // paginated y minus the unpaginated y at this point
        double previous_bottom = -1;  // the previous paragraph's space after; -1 after a table
        bool break_owed = false;   // the previous paragraph asked for a page break after it
        int lines_before = 0;

        bool operator==(const State&) const = default;
    };

    // Builds the split, taking over from `previous` every item before the one preceding the item
    // that holds `dirty` (when `previous` is given and `dirty` is above 0). With `edited_until`, the
    // last position the edits since `previous` reached, the items after it are taken over too from
    // the first one that starts on the same page at the same height as before (after a keystroke
    // that moves no line at once; after one that adds a line, from the next page the shift is
    // taken up). With `until_page`, placing stops before the first item that starts on that page or
    // later, and the document's own layout is completed only as far as the items placed.
    PlainPages(const QTextDocument& document, double height, const PlainPages* previous = nullptr, int dirty = 0,
               std::optional<int> edited_until = std::nullopt, std::optional<int> until_page = std::nullopt);

    double height() const { return height_; }
    const std::vector<State>& states() const { return states_; }

    // As for every placed map, except that below the last piece the body keeps flowing onto pages
    // of their own, one body height each, without an upper bound: the editor's caret may stand
    // there before the next refresh counts the text it typed.
    std::pair<int, QPointF> to_page(const QPointF& point) const override;

private:
    void place_from(const QTextDocument& document, int first_position, const PlainPages* previous,
                    std::optional<int> edited_until, std::optional<int> until_page);
    // Takes over the rest of `previous` when the item at `position` starts as it did there.
    bool take_rest(const QTextBlock& block, double source, const PlainPages& previous);
    void new_page();
    // Owed page breaks, taken at the unpaginated y where the toolkit takes them.
    void take_breaks(int count, double at);
    void place_piece(double top, double bottom, double pen, double break_height, int position, int line_index);
    void place_frame(const QTextDocument& document, const QTextFrame& frame);

    double height_ = 0;
    double page_height_ = 0;  // the body height as the toolkit holds it, in 1/64 pixel
    std::vector<State> states_;
    State at_;
    int characters_ = 0;  // the document's length when built
};

}  // namespace evrelle::layout
