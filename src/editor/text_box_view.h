#pragma once

#include "editor/paged_editor.h"

namespace evrelle::editor {

// The text-box part of the editor's view: inserting, drawing, selecting, moving and opening the
// manuscript's text boxes on screen, with their dialogs and menu. A light handle on the editor
// (`editor.text_box_view()`); the work is done by the editor's text-box files
// (paged_editor_text_boxes.cpp, paged_editor_box_objects.cpp, paged_editor_box_dialogs.cpp).
class TextBoxView {
public:
    explicit TextBoxView(PagedEditor& editor) : editor_(editor) {}

    // Inserts a box at the caret on the visible page under it, selects it and opens it for editing.
    bool insert_text_box() { return editor_.insert_text_box(); }
    TextBoxFragment text_box_fragment_at_position(int position) { return editor_.text_box_fragment_at_position(position); }
    // A box's unrotated rectangle in viewport pixels, never smaller than 24 × 24.
    QRectF text_box_rect(const Json& box) { return editor_.text_box_rect(box); }
    // The box under a viewport point: the highest stacking order, then the first in the text.
    std::optional<PagedEditor::TextBoxHit> text_box_at_point(const QPointF& point) { return editor_.text_box_at_point(point); }
    bool set_text_box_data(int position, const Json& box) { return editor_.set_text_box_data(position, box); }
    void select_text_box(const TextBoxFragment& box) { editor_.select_text_box(box); }
    bool begin_text_box_move(const QPointF& point) { return editor_.begin_text_box_move(point); }
    void update_text_box_move(const QPointF& point) { editor_.update_text_box_move(point); }
    void finish_text_box_move() { editor_.finish_text_box_move(); }
    bool change_selected_text_box_z(int delta) { return editor_.change_selected_text_box_z(delta); }
    bool delete_selected_text_box() { return editor_.delete_selected_text_box(); }
    // Opens the selected box for editing on the page; true when an edit is open afterwards.
    // `initial_text` is typed after the box's text.
    bool start_text_box_edit(const std::optional<QString>& initial_text = std::nullopt) { return editor_.start_text_box_edit(initial_text); }
    // Closes an open edit and writes a changed box text into the record as one undo step.
    void finish_text_box_edit() { editor_.finish_text_box_edit(); }
    TextBoxEdit* text_box_editor() const { return editor_.text_box_editor(); }
    // What the open edit holds now (`text`, `html`, `paragraphStyles`, `styles`); none when closed.
    std::optional<Json> text_box_edit_state() const { return editor_.text_box_edit_state(); }

    // Draw mode: the next left drag on a page draws a box; `repeat` keeps drawing after each.
    bool begin_draw_text_box(bool repeat = false) { return editor_.begin_draw_text_box(repeat); }
    bool drawing_text_box() const { return editor_.drawing_text_box(); }
    bool create_text_box(const Json& box, bool edit = true) { return editor_.create_text_box(box, edit); }
    bool update_text_box(const Json& changes) { return editor_.update_text_box(changes); }
    bool duplicate_text_box() { return editor_.duplicate_text_box(); }
    bool paste_text_box(const QMimeData* mime) { return editor_.paste_text_box(mime); }
    bool arrange_text_box(bool front) { return editor_.arrange_text_box(front); }
    // The selected box's handles in viewport pixels; empty while it is edited or locked.
    layout::BoxHandles box_handles() { return editor_.box_handles(); }

    void format_box_dialog() { editor_.format_box_dialog(); }
    void box_menu(QMenu& menu) { editor_.box_menu(menu); }
    void box_paragraph_dialog() { editor_.box_paragraph_dialog(); }
    // Space before and after become 0 in the open box's selected paragraphs, or its whole text.
    void remove_box_paragraph_spacing(bool whole) { editor_.remove_box_paragraph_spacing(whole); }

private:
    PagedEditor& editor_;
};

inline TextBoxView PagedEditor::text_box_view() { return TextBoxView(*this); }
// The queries of a const editor; the handle holds the editor itself.

}  // namespace evrelle::editor
