#pragma once

#include "editor/core/text_box_commands.h"

#include <QTextEdit>

class QMimeData;

namespace evrelle::editor {

class PagedEditor;

// The rich-text widget laid over the selected text box while its text is edited on the page. It
// edits an independent document built from the box's record, owns that document, and keeps its
// own undo history; the editor writes the result back when the edit finishes.
class TextBoxEdit : public QTextEdit, public OpenTextBox {
    Q_OBJECT

public:
    // Within this many pixels of the frame's edge a press ends the edit and drags the box.
    static constexpr double EDGE = 7;

    // Takes `document` over; a child of the owner's viewport.
    TextBoxEdit(PagedEditor& owner, QTextDocument* document);

    PagedEditor& owner() const { return owner_; }

    // Inserts clipboard data at the caret: HTML made harmless first, else its plain text.
    void paste_mime(const QMimeData* source);

    // ---- the open box, for the core's commands ----
    QTextDocument& box_document() override { return *document(); }
    QTextCursor box_cursor() const override { return textCursor(); }
    void set_box_cursor(const QTextCursor& cursor) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    PagedEditor& owner_;
};

}  // namespace evrelle::editor
