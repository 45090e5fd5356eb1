// Text boxes on screen: where they show, which one a point hits, inserting, selecting, dragging
// by the border, stacking, deleting, and editing a box's text in place.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/image_commands.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_edit.h"
#include "layout/book_layout.h"
#include "layout/text_box.h"
#include "model/mapping/style_document.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScroller>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {

constexpr double MIN_SCREEN_SIZE = 24;

constexpr auto number = &TextBoxCommands::text_box_number;

}  // namespace

// ---- finding boxes ----


TextBoxFragment PagedEditor::text_box_fragment_at_position(int position) {
    return core_->text_boxes().text_box_fragment_at_position(position);
}


// Maps the record's page rectangle to the viewport by scaling it and adding the page's origin. The
// result ignores rotation, so callers that test a point must turn the point back first.
QRectF PagedEditor::text_box_rect(const Json& box) {
    const layout::PageRect placed = ImageCommands::text_box_rect(box);
    const int pages = core().page_layout().pages();
    // A stored page beyond the end falls back to the last one: page 7 in a document of 3 pages
    // uses index 2. With no pages at all, index 0 is used.
    const QPointF origin = page_origin(pages > 0 ? std::clamp(placed.page, 0, pages - 1) : 0);
    return {origin + placed.rect.topLeft() * zoom_, QSizeF(std::max(MIN_SCREEN_SIZE, placed.rect.width() * zoom_),
                                                           std::max(MIN_SCREEN_SIZE, placed.rect.height() * zoom_))};
}

// Returns the topmost box under the point, by comparing stacking orders across the boxes that
// contain it.
std::optional<PagedEditor::TextBoxHit> PagedEditor::text_box_at_point(const QPointF& point) {
    std::optional<TextBoxHit> best;
    for (TextBoxFragment& box : core_->text_boxes().all_text_box_fragments()) {
        const QRectF rect = text_box_rect(box.record);
        // Turning the point back by the box's rotation lets an upright rectangle do the test.
        if (!rect.contains(layout::unrotate(point, rect, box.record))) continue;
        // Among equal stacking orders the first in the text stays.
        if (!best || TextBoxCommands::text_box_z(box.record) > TextBoxCommands::text_box_z(best->box.record)) best = TextBoxHit{std::move(box), rect};
    }
    return best;
}

// Looks only at the selected box, so other boxes offer no border to grab.
std::optional<PagedEditor::TextBoxHit> PagedEditor::text_box_move_edge_at_point(const QPointF& point) {
    TextBoxFragment box = core_->text_boxes().selected_text_box();
    if (!box.valid()) return std::nullopt;
    const QRectF rect = text_box_rect(box.record);
    // The band grows with the zoom but stays between 6 and 9 pixels: zoom 0.5 gives 6, 1.25 gives
    // 7.5, and 2 would give 12 and is cut to 9.
    const double band = std::max(5.0, std::min(9.0, 6 * std::max(1.0, zoom_)));
    const QPointF unrotated = layout::unrotate(point, rect, box.record);
    // The hit zone is a frame reaching one band outward and one band inward. Even the smallest
    // box, 24 pixels across with a band of 9, keeps 6 pixels in the middle that do not count as
    // border.
    if (!rect.adjusted(-band, -band, band, band).contains(unrotated) ||
        rect.adjusted(band, band, -band, -band).contains(unrotated))
        return std::nullopt;
    return TextBoxHit{std::move(box), rect};
}

// ---- changing boxes ----

bool PagedEditor::set_text_box_data(int position, const Json& box) {
    return core_->text_boxes().set_text_box_data(position, box);
}

void PagedEditor::select_text_box(const TextBoxFragment& box) {
    if (!box.valid()) return;
    // The open edit is closed before the selection changes, because position_text_box_editor()
    // follows the selected box and would move the old editor onto the new one.
    finish_text_box_edit();
    core_->text_boxes().select(box.position);
    viewport()->update();
    emit positionChanged();
}

bool PagedEditor::insert_text_box() {
    core_->end_typing_undo_group();
    if (core().read_only()) return false;
    finish_text_box_edit();
    const QRectF caret = caret_rect();
    // A caret that lies on no page, such as one in a gap, falls back to the active page.
    const int page = page_at(caret.center()).value_or(active_page());
    const QPointF origin = page_origin(page);
    // The floor keeps the division below from running into a zoom of zero.
    const double zoom = std::max(zoom_, 0.01);
    // The viewport point becomes a page point: a caret 300 pixels right of the page origin at zoom
    // 1.5 gives x = 200.
    if (!core_->text_boxes().insert_text_box(page, (caret.topLeft() - origin) / zoom)) return false;
    viewport()->update();
    // Opens whichever box is selected, so it depends on the insertion having selected the new one.
    start_text_box_edit();
    return true;
}

bool PagedEditor::begin_text_box_move(const QPointF& point) {
    const TextBoxFragment box = core_->text_boxes().selected_text_box();
    if (!box.valid() || !core_->text_boxes().begin_move()) return false;
    // The distance from the box's corner to the pointer, in viewport pixels. Keeping it stops the
    // box from jumping its corner to the pointer: a corner at (100, 50) pressed at (103, 60)
    // stores (3, 10).
    text_box_grab_ = point - text_box_rect(box.record).topLeft();
    return true;
}

void PagedEditor::update_text_box_move(const QPointF& point) {
    TextBoxCommands& boxes = core_->text_boxes();
    if (!boxes.moving()) return;
    const TextBoxFragment box = boxes.text_box_fragment_at_position(*boxes.moving_position());
    if (!box.valid()) return;
    const int pages = core().page_layout().pages();
    // The box's own page, limited to the existing ones, serves while the pointer is between pages.
    // Over another page the box moves to that page.
    const int current = std::clamp(int(number(box.record, "page", 0)), 0, std::max(0, pages - 1));
    const int page = page_at(point).value_or(current);
    // Undoes the grab offset and page origin before the zoom: pointer x 403, grab 3, origin 100
    // and zoom 2 give 150 on the page.
    boxes.update_move(page, (point - text_box_grab_ - page_origin(page)) / std::max(zoom_, 0.01));
    viewport()->update();
}

void PagedEditor::finish_text_box_move() {
    // The grab is released before the check for a running move, so it cannot outlast a move that
    // has already ended.
    if (QWidget::mouseGrabber() == viewport()) viewport()->releaseMouse();
    TextBoxCommands& boxes = core_->text_boxes();
    if (!boxes.moving()) return;
    boxes.finish_move();
    viewport()->setCursor(Qt::SizeAllCursor);
    viewport()->update();
}

bool PagedEditor::change_selected_text_box_z(int delta) {
    if (!core_->text_boxes().change_selected_text_box_z(delta)) return false;
    viewport()->update();
    return true;
}

bool PagedEditor::delete_selected_text_box() {
    // Both refusals come before the pending edit is closed, so a deletion that is not allowed
    // leaves the open editor alone.
    if (core().read_only() || !core_->text_boxes().selected_text_box().valid()) return false;
    // A pending edit is written first, as a step of its own.
    finish_text_box_edit();
    if (!core_->text_boxes().delete_selected_text_box()) return false;
    viewport()->update();
    return true;
}

// ---- painting ----

void PagedEditor::draw_text_box_selection(QPainter& painter) {
    if (!text_box_editor_) draw_box_controls(painter);
}

// ---- editing in place ----

bool PagedEditor::start_text_box_edit(const std::optional<QString>& initial_text) {
    // Opens an editor over the selected box. The order matters throughout: the document is
    // prepared, its baseline recorded, the editor registered and placed, the signals connected,
    // and only then is typed text inserted.
    const TextBoxFragment box = core_->text_boxes().selected_text_box();
    if (!box.valid() || core().read_only()) return false;
    // An editor already open counts as success, and initial_text is then not inserted.
    if (text_box_editor_) return true;

    std::unique_ptr<QTextDocument> document = layout::document_for(box.record, this->core().document()->defaultFont());
    // A box whose record holds no styles of its own gets the project's.
    if (!json_member(box.record, "styles", null_json()).is_object() || box.record["styles"].empty())
        model::styles::install_registry(*document, core().project().settings);
    document->setDocumentMargin(number(box.record, "padding", 8));
    // Taken after styles and margin are set and before any typing, so finish_text_box_edit()
    // compares two states of equally prepared documents.
    text_box_edit_original_ = layout::document_state(*document);
    // Undo inside the box must not reach back into this preparation.
    document->clearUndoRedoStacks();

    auto* editor = new TextBoxEdit(*this, document.release());
    // Set before the placing below, which returns at once while this pointer is null.
    text_box_editor_ = editor;
    core_->text_boxes().set_open_box(editor);
    position_text_box_editor();
    connect(editor, &QTextEdit::cursorPositionChanged, this, &PagedEditor::positionChanged);
    connect(editor, &QTextEdit::selectionChanged, this, &PagedEditor::positionChanged);
    connect(editor, &QTextEdit::textChanged, this, [this] {
        // The session counts the manuscript as changed while the box is still open.
        emit changed();
        viewport()->update();
    });
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->moveCursor(QTextCursor::End);
    emit positionChanged();
    // Inserted last, so the typed character lands at the end of the text and is reported through
    // textChanged like any other edit.
    if (initial_text) editor->insertPlainText(*initial_text);
    return true;
}

void PagedEditor::finish_text_box_edit() {
    if (!text_box_editor_) return;
    // From here on focus, handles and commands treat the box as not being edited.
    TextBoxEdit* editor = text_box_editor_;
    text_box_editor_ = nullptr;
    core_->text_boxes().set_open_box(nullptr);
    // The text is read while the editor still exists. Deletion is deferred, since this can be
    // called from within one of the editor's own events.
    const Json state = layout::document_state(*editor->document());
    editor->hide();
    editor->deleteLater();
    const Json baseline = text_box_edit_original_.value_or(Json{{"text", ""}, {"html", ""}});
    text_box_edit_original_.reset();
    core_->text_boxes().write_text_box_edit(baseline, state);
    viewport()->update();
}

// Tears the editor down as finish_text_box_edit() does, but writes nothing back, so the typed text
// is lost.
void PagedEditor::discard_text_box_edit() {
    if (TextBoxEdit* editor = text_box_editor_) {
        text_box_editor_ = nullptr;
        editor->hide();
        editor->deleteLater();
    }
    core_->text_boxes().set_open_box(nullptr);
    text_box_edit_original_.reset();
}

TextBoxEdit* PagedEditor::text_box_editor() const { return text_box_editor_; }

std::optional<Json> PagedEditor::text_box_edit_state() const {
    if (!text_box_editor_) return std::nullopt;
    return layout::document_state(*text_box_editor_->document());
}

// Sets a fixed geometry, so it has to be called again whenever the box's place or size on screen
// changes.
void PagedEditor::position_text_box_editor() {
    if (!text_box_editor_) return;
    const TextBoxFragment box = core_->text_boxes().selected_text_box();
    if (!box.valid()) return;
    const QRectF rect = text_box_rect(box.record).adjusted(1, 1, -1, -1);
    // Halves round to the even neighbour in the default rounding mode: 10.5 becomes 10 and 11.5
    // becomes 12.
    const auto even = [](double value) { return int(std::nearbyint(value)); };
    text_box_editor_->setGeometry(even(rect.x()), even(rect.y()), std::max(24, even(rect.width())),
                                  std::max(24, even(rect.height())));
}

void PagedEditor::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // While a box is open, focus given to the page view is handed on to its editor, so typing goes
    // into the box.
    if (text_box_editor_) text_box_editor_->setFocus(event->reason());
}

// ---- pointer and keys ----

bool PagedEditor::press_text_box_border(const QPointF& point) {
    const std::optional<TextBoxHit> edge = text_box_move_edge_at_point(point);
    if (!edge) return false;
    setFocus(Qt::MouseFocusReason);
    stop_selection_drag();
    finish_text_box_edit();
    // The press counts as handled even if the move cannot begin, so it never falls through to
    // place the caret.
    if (begin_text_box_move(point)) scroller_->stop();
    viewport()->update();
    emit positionChanged();
    return true;
}

bool PagedEditor::press_floating_text_box(const TextBoxHit& hit, const QPointF& point) {
    // Selecting closes an open edit, so a press in the box already selected skips it and keeps its
    // editor.
    if (core_->text_boxes().selected_position() != hit.box.position) select_text_box(hit.box);
    dragging_ = false;
    // When editing is refused, as in a read-only document, the box is merely selected and the
    // press is still used up.
    if (!start_text_box_edit()) {
        setFocus(Qt::MouseFocusReason);
        return true;
    }
    // The mapping below depends on the editor's geometry, so that is brought up to date first.
    position_text_box_editor();
    TextBoxEdit* editor = text_box_editor_;
    editor->setTextCursor(editor->cursorForPosition(editor->viewport()->mapFrom(viewport(), point.toPoint())));
    return true;
}

bool PagedEditor::handle_text_box_key(QKeyEvent* event) {
    // Keys are taken only for a box that is selected but not open; false leaves the key to the
    // caller.
    if (text_box_editor_ || !core_->text_boxes().selected_text_box().valid()) return false;
    const int key = event->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        // The result is ignored and the key counts as handled, so a refused deletion does not go
        // on to delete manuscript text.
        delete_selected_text_box();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        start_text_box_edit();
    } else if (!event->text().isEmpty() && event->text().at(0).category() != QChar::Other_Control &&
               !(event->modifiers() & Qt::ControlModifier)) {
        // Typing a printable character opens the box and appends that character to its text.
        start_text_box_edit(event->text());
    } else {
        return false;
    }
    return true;
}

}  // namespace evrelle::editor
