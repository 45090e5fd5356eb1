/*
 * Lets the author edit a text box's rich text in a widget laid over the page: it takes over a
 * ready-made document, filters what is inserted from a clipboard or a drop, and turns Escape or a
 * press near the frame into the end of the edit. Both of those paths call finish_text_box_edit,
 * after which this widget must not be touched, so they go on through a local reference to the
 * owner. Other keys and presses fall through to QTextEdit.
 */
#include "editor/text_box_edit.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/safe_document.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextDocumentFragment>

namespace evrelle::editor {

TextBoxEdit::TextBoxEdit(PagedEditor& owner, QTextDocument* document)
    : QTextEdit(owner.viewport()), owner_(owner) {
    setObjectName(QStringLiteral("textBoxEditor"));
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QTextEdit { background: palette(base); color: palette(text); "
                                 "border: 1px solid #247a68; padding: 0px; }"));
    // Handed over without loading the content a second time.
    document->setParent(this);
    setDocument(document);
}

void TextBoxEdit::set_box_cursor(const QTextCursor& cursor) {
    setTextCursor(cursor);
    setFocus();
    emit owner_.positionChanged();
    owner_.viewport()->update();
}

void TextBoxEdit::paste_mime(const QMimeData* source) {
    if (source) insertFromMimeData(source);
}

// QTextEdit calls this for its own pastes and drops, and paste_mime calls it too, so the picture
// filter applies to them all. Data with neither HTML nor text inserts nothing.
void TextBoxEdit::insertFromMimeData(const QMimeData* source) {
    if (source->hasHtml()) {
        // HTML from the clipboard could name pictures and style sheets anywhere on disk.
        textCursor().insertFragment(
            QTextDocumentFragment::fromHtml(model::strip_external_images(source->html()), document()));
    } else if (source->hasText()) {
        textCursor().insertText(source->text());
    }
    ensureCursorVisible();
}

void TextBoxEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The box stays selected, so a second Escape reaches the editor's box keys.
        PagedEditor& owner = owner_;
        event->accept();
        owner.text_box_view().finish_text_box_edit();
        owner.setFocus(Qt::OtherFocusReason);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TextBoxEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Converted because the box rectangle and the move both work in the owner's viewport
        // coordinates.
        const QPointF point = mapTo(owner_.viewport(), event->position().toPoint());
        const TextBoxFragment box = owner_.core().text_boxes().selected_text_box();
        if (box.valid()) {
            // For a box 100 pixels wide, presses from 7 to 93 across go to the text, and one at 4
            // starts a drag.
            const QRectF inner = owner_.text_box_view().text_box_rect(box.record).adjusted(EDGE, EDGE, -EDGE, -EDGE);
            if (!inner.contains(point)) {
                PagedEditor& owner = owner_;
                event->accept();
                // This widget is gone once the edit has finished.
                owner.text_box_view().finish_text_box_edit();
                owner.setFocus(Qt::MouseFocusReason);
                // The press landed on this widget, so the viewport must grab the mouse to receive
                // the rest of the drag.
                if (owner.text_box_view().begin_text_box_move(point)) owner.viewport()->grabMouse();
                return;
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

}  // namespace evrelle::editor

#include "moc_text_box_edit.cpp"
