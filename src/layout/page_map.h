#pragma once

#include <QSizeF>
#include <QString>
#include <vector>

class QTextDocument;

namespace evrelle::layout {

// One line of the body placed on a page by a page map that places lines itself.
struct PlacedLine {
    double source = 0;    // y of the line's top in the document's own layout
    double height = 0;    // the line's own height
    double advance = 0;   // distance from this line's top to the next line's top on the page
    int page = 0;
    double top = 0;       // y of the line's top on its page, from the top of the body
    int block_position = 0;
    int line_index = 0;

    bool operator==(const PlacedLine&) const = default;
};

// A band of the document's own layout painted onto a page: body y from `top` to `bottom`,
// moved down by `shift`.
struct Region {
    double top = 0;
    double bottom = 0;
    double shift = 0;
};

// A floating object the body text wraps around, in page pixels.
struct Exclusion {
    QString mode;  // "square" or "topbottom"
    int page = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Exclusion&) const = default;
};

// Positions of the characters that can carry an image (U+FFFC) or a text box (U+2060), in order.
// Kept current from the document's change notifications, so that a refresh after a keystroke
// looks at a handful of characters instead of every fragment of the book.
class ObjectCharacters {
public:
    ObjectCharacters() = default;
    explicit ObjectCharacters(const QTextDocument& document) { rescan(document); }

    void rescan(const QTextDocument& document);
    // Follows one contentsChange of the document.
    void changed(const QTextDocument& document, int position, int removed, int added);
    const std::vector<int>& positions() const { return positions_; }
    // Moves whenever an object may have come, gone or changed its format (a change that covers
    // one, or of unknown extent); edits between objects only move their positions.
    long long generation() const { return generation_; }

private:
    std::vector<int> positions_;
    long long generation_ = 0;
};

// The size a floating picture stored at `size` is shown at on pages whose text area is `body`:
// one taller than the text area is scaled down to fit it, its aspect kept, as a picture in the
// text is; any other as stored (one may stand wide across the margins). An empty body bounds none.
QSizeF shown_floating_size(const QSizeF& size, const QSizeF& body);

// Every floating image and text box whose wrap mode is "square" or "topbottom", in document order,
// each picture at its shown size for a text area of `body`.
std::vector<Exclusion> exclusions(const QTextDocument& document, const ObjectCharacters& objects, const QSizeF& body = {});
std::vector<Exclusion> exclusions(const QTextDocument& document, const QSizeF& body = {});

// True when the root frame holds a table.
bool has_table(const QTextDocument& document);
// True when any character is an image, whatever its layout (inline, floating, spacer).
bool has_image_character(const QTextDocument& document, const ObjectCharacters& objects);
bool has_image_character(const QTextDocument& document);

enum class PageMapKind {
    plain_split,      // the document's own layout cut every body height
    widow_orphan,     // lines placed so that no paragraph leaves a single line behind or ahead
    wrap,             // lines laid out around wrapping objects
};

// The one decision of which page map a recomputing refresh builds.
PageMapKind choose_page_map(const QTextDocument& document, const ObjectCharacters& characters,
                            const std::vector<Exclusion>& objects, bool widow_orphan_control);
PageMapKind choose_page_map(const QTextDocument& document, const std::vector<Exclusion>& objects,
                            bool widow_orphan_control);

}  // namespace evrelle::layout
