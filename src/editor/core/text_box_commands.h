#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QTextCursor>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// The clipboard format of a copied text box: its whole record as JSON.
inline constexpr const char* TEXT_BOX_MIME = "application/x-evrelle-text-box";
// Box data from the clipboard is read only up to this size and nesting.
inline constexpr qsizetype TEXT_BOX_MIME_MAX_BYTES = 16 * 1024 * 1024;
inline constexpr int TEXT_BOX_MIME_MAX_DEPTH = 64;

// Reads box data from the clipboard of any program: the record as a new box (new id, 12 pixels
// down and right, no links) when the data is a valid box; none when it is too big, too deep, no
// JSON object or no valid box.
std::optional<Json> pasted_text_box(const QByteArray& bytes);

// What a paste of box data came to.
enum class BoxPaste {
    none,     // no box data, or a read-only core
    pasted,   // a new box is at the caret
    refused,  // the data is no valid box; nothing changed
};

// A text box's anchor character and the record it carries; invalid when none was found.
struct TextBoxFragment {
    int position = -1;
    Json record;
    bool valid() const { return position >= 0; }
};

// The box being edited on the page, as the core's text commands see it: while one is open, the
// formatting and paragraph-style commands act on its document and cursor instead of the
// manuscript's.
class OpenTextBox {
public:
    virtual ~OpenTextBox() = default;
    virtual QTextDocument& box_document() = 0;
    virtual QTextCursor box_cursor() const = 0;
    // Hands a command's cursor back to the box, which keeps the keyboard and tells the listeners
    // that the caret or its formatting changed.
    virtual void set_box_cursor(const QTextCursor& cursor) = 0;
};

// The text boxes of the manuscript: their anchor characters, the one selected box, rewriting a
// box's record, inserting a box at the caret, moving one by its border, stacking and deleting, and
// writing an on-page edit back. Each change is one undo step; every command refuses in a
// read-only core. Geometry here is in page pixels; the view maps it to the screen and ends any
// on-page edit before it calls a command.
class TextBoxCommands {
public:
    // The size of a box made by inserting.
    static constexpr double NEW_WIDTH = 288;
    static constexpr double NEW_HEIGHT = 144;

    explicit TextBoxCommands(EditingCore& core) : core_(core) {}

    // ---- finding boxes (from the object fragment cache, built once per revision) ----
    std::vector<TextBoxFragment> all_text_box_fragments();
    TextBoxFragment text_box_fragment_at_position(int position);

    // ---- selection ----
    std::optional<int> selected_position() const { return selected_position_; }
    // The selected box; forgets the selection when no box is at its position any more.
    TextBoxFragment selected_text_box();
    // Selects the box at `position`: the image selection and the text selection go.
    void select(int position);
    void clear_selection() { selected_position_.reset(); }

    // Gives the anchor at `position` the record `box`; false without a box there. Opens no edit
    // block: each caller groups its rewrites into one undo step.
    bool set_text_box_data(int position, const Json& box);
    // "front", "behind", "square" or "topbottom"; "front" for any other value.
    static QString text_box_layout_mode(const Json& box);
    // The box's number field `key`; `fallback` when absent, no number or not finite.
    static double text_box_number(const Json& box, const char* key, double fallback);
    // Whether the box's position is locked against moving and resizing.
    static bool text_box_locked(const Json& box);
    // The box's stacking order as a whole number; anything unreadable counts as 0.
    static int text_box_z(const Json& box);

    // ---- commands ----
    // Inserts a new box on `page` at a page point (kept on the page where it fits) at the caret,
    // replacing a text selection, and selects it.
    bool insert_text_box(int page, const QPointF& point);
    bool change_selected_text_box_z(int delta);

    // ---- object commands (text_box_object_commands.cpp) ----
    // Inserts `box` (absent defaults filled in, geometry as given) at the caret as one undo step
    // and selects it; the anchor goes to the caret whatever page the record names.
    bool create_text_box(const Json& box);
    // Lays `changes` over the selected box's record (a null is stored as null) in one undo step.
    bool update_text_box(const Json& changes);
    // A copy of the selected box 12 pixels down and right, inserted at the caret and selected.
    bool duplicate_text_box();
    // The clipboard entry of the selected box; null without one. Works read-only too.
    std::unique_ptr<QMimeData> text_box_mime();
    // Pastes box data as a new box on the caret's page, at the caret, when it is a valid box.
    BoxPaste paste_text_box(const QMimeData& data);
    // Above (or below) every other box and embedded image.
    bool arrange_text_box(bool front);
    // Moves the selected box by a page-pixel step; a locked box stays. True when the key is the
    // box's (a box is selected), moved or not.
    bool nudge_text_box(double dx, double dy);
    bool delete_selected_text_box();
    // Turns every text box (of the paragraph with `block_id` when one is given) into ordinary
    // paragraphs of its text at its place: the box's anchor goes, and its paragraphs follow the
    // paragraph that held it (or take that paragraph's place when the box was all it held). One
    // undo step; the number of boxes converted.
    int convert_text_boxes_to_paragraphs(const std::optional<QString>& block_id = std::nullopt);
    // Writes the state of a finished on-page edit (`text`, `html`, `paragraphStyles`, `styles`)
    // into the selected box as one undo step when it differs from `baseline`; true when written.
    bool write_text_box_edit(const Json& baseline, const Json& state);
    // True when a box document's state differs from the baseline in any of the four keys (a
    // key missing from the baseline counts as empty).
    static bool edit_changed(const Json& baseline, const Json& state);

    // ---- border drag (one undo step from press to release) ----
    bool begin_move();
    // Puts the dragged box's top-left corner at a page point of `page`, kept on the page.
    void update_move(int page, const QPointF& top_left);
    void finish_move();
    bool moving() const { return moving_.has_value(); }
    std::optional<int> moving_position() const { return moving_; }

    // ---- the open on-page edit ----
    OpenTextBox* open_box() const { return open_box_; }
    void set_open_box(OpenTextBox* box) { open_box_ = box; }

    // Called when a project is installed.
    void reset();

private:
    void stale(int position, const Json& before, const Json& after);
    // Rewrites the box at `position` as one undo step of its own.
    void rewrite(int position, const Json& record);

    EditingCore& core_;
    std::optional<int> selected_position_;
    std::optional<int> moving_;
    OpenTextBox* open_box_ = nullptr;
};

}  // namespace evrelle::editor
