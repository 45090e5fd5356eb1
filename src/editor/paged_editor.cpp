// Construction, project installation, the view's part of the core's steps, and the editing
// members that forward to the core.
#include "editor/paged_editor.h"

#include "common/json_writer.h"
#include "editor/core/clipboard_commands.h"
#include "editor/core/editing_core.h"
#include "editor/core/rest_of_book.h"
#include "editor/core/selection_commands.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/typing_commands.h"
#include "editor/text_box_edit.h"
#include "layout/book_layout.h"
#include "layout/completeness.h"
#include "model/mapping/image_document.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QTextDocument>
#include <functional>
#include <utility>

namespace evrelle::editor {

// An empty factory leaves its pointer null, and later code has to test for that. Each factory
// receives this editor while it is still being built: core_ exists, but scroller_ is null and the
// core's signals are not connected, so a factory may keep the reference but cannot yet count on
// hearing of changes.
PagedEditor::PagedEditor(QWidget* parent, const Registry& registry)
    : QAbstractScrollArea(parent),
      core_(new EditingCore(registry, registry.get<Attachments>().report_exception, this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);

    const Attachments& factories = registry.get<Attachments>();
    if (factories.tables) tables_.reset(factories.tables(*this));

    if (factories.ruler) ruler_ = factories.ruler(*this);
    if (factories.vertical_ruler) vertical_ruler_ = factories.vertical_ruler(*this);
    // The rulers' paints record what of the caret they show.
    for (QWidget* ruler : {ruler_.data(), vertical_ruler_.data()})
        if (ruler) ruler->installEventFilter(this);
    // The margins make room for the rulers; an editor without rulers gives the pages the room.
    if (ruler_ || vertical_ruler_) setViewportMargins(vertical_ruler_ ? RULER_SIZE : 0, ruler_ ? RULER_SIZE : 0, 0, 0);

    if (factories.overlays) overlays_.reset(factories.overlays(*this));

    autoscroll_timer_.setInterval(30);
    connect(&autoscroll_timer_, &QTimer::timeout, this, [this] { core_->guarded([this] { autoscroll_tick(); }); });
    move_scroll_timer_.setInterval(40);
    connect(&move_scroll_timer_, &QTimer::timeout, this,
            [this] { core_->guarded([this] { move_autoscroll_tick(); }); });

    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    scroller_ = QScroller::scroller(viewport());
    QScrollerProperties properties = scroller_->scrollerProperties();
    // With overshoot off, a flick stops at the first or last page instead of dragging the pages
    // past the end and springing back.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller_->setScrollerProperties(properties);

    if (ruler_) ruler_->update();
    blink_timer_.setInterval(500);
    connect(&blink_timer_, &QTimer::timeout, this, &PagedEditor::blink_caret);
    blink_timer_.start();

    connect(core().document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { note_contents_change(position, removed, added); });
    // A picture a paint showed as a placeholder while the worker decoded it is shown once ready.
    if (auto* pictures = qobject_cast<model::ImageDocument*>(core().document()))
        connect(pictures, &model::ImageDocument::picture_ready, viewport(), [this] { viewport()->update(); });
    connect(core_, &EditingCore::changed, this, [this] {
        repaint_edit();
        emit changed();
    });
    connect(core_, &EditingCore::cursorUpdated, this, &PagedEditor::show_cursor_update);
    connect(core_, &EditingCore::pagesRaised, this, &PagedEditor::update_scrollbars);
    connect(core_, &EditingCore::repaginated, this, &PagedEditor::show_repagination);
    connect(core_, &EditingCore::layoutExtended, this, [this] {
        update_scrollbars();
        emit pagesCounted();
    });
    connect(core_, &EditingCore::focusRequested, this, [this] { setFocus(); });
    connect(core_, &EditingCore::moveEnded, this, &PagedEditor::show_move_end);
    // Scrolling is the author's own gesture; what follows it (overlays, rulers) runs guarded.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, core_->guarded_slot([this] { scrolled(); }));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, core_->guarded_slot([this] { scrolled(); }));
    connect(core().document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            core_->guarded_slot([this] { update_scrollbars(); }));

    reset_view();

    setObjectName(QStringLiteral("manuscriptEditor"));
    setAccessibleName(QStringLiteral("Manuscript"));
    setAccessibleDescription(QStringLiteral(
        "Editable paged manuscript. Arrow keys move the caret; Shift selects text. This custom control does "
        "not expose UI Automation text ranges."));
}

PagedEditor::~PagedEditor() {
    // A checker that is our child unregisters itself when deleted; it goes while the view is whole.
    if (auto* checker = dynamic_cast<QObject*>(spellchecker_); checker && checker->parent() == this) delete checker;
    // The core goes with the widget's children: nothing it still signals may reach a half-destroyed view.
    disconnect(core_, nullptr, this, nullptr);
    // The document lives in the core, which is deleted with the widget's children, after the
    // members of this class are gone. A size announced by its layout during that time would make
    // update_scrollbars read destroyed members.
    disconnect(core().document()->documentLayout(), nullptr, this, nullptr);
}

// Both branches move from the parameter, so the lambda may run at most once and must finish before
// this call returns, which is how replace_project uses it.
void PagedEditor::set_project(model::ProjectRecord project, model::ProjectRecord* previous, Part part) {
    replace_project([&] {
        if (part == Part::first) FirstPages::show(*core_, std::move(project), previous);
        else core_->set_project(std::move(project), previous);
    });
}

// Listeners are told and gestures ended while the old document is still in place, since their
// positions mean nothing in the next one. Overlays, crutch highlights and spelling also refer to
// the old text and are emptied before the new one arrives.
void PagedEditor::replace_project(const std::function<void()>& replace) {
    emit projectAboutToChange();
    stop_selection_drag();
    finish_text_box_move();
    finish_box_transform_drag();
    box_draw_.reset();
    // The other manuscript replaces whatever was typed into an open box.
    discard_text_box_edit();
    if (overlays_) overlays_->clear();
    crutch_highlights_.clear();
    spelling_.clear();
    // A long book is poured in between events: its half-filled document is never painted.
    struct Unpainted {
        QWidget& view;
        bool& filling;
        // Read before the constructor body turns updates off, so a widget whose updates were
        // already disabled stays disabled afterwards.
        const bool updates = view.updatesEnabled();
        Unpainted(QWidget& v, bool& f) : view(v), filling(f) {
            view.setUpdatesEnabled(false);
            filling = true;
        }
        ~Unpainted() {
            filling = false;
            view.setUpdatesEnabled(updates);
        }
    };
    // The guard lives inside the try, so when replace() throws, updates are restored before the
    // handler asks for a repaint. The handler refits the scroll bars to what the document now
    // holds and passes the error on; reset_view is skipped, so the view is not sent to the top.
    try {
        const Unpainted unpainted(*this, filling_);
        replace();
    } catch (...) {
        update_scrollbars();
        viewport()->update();
        throw;
    }
    reset_view();
}

void PagedEditor::reset_view() {
    // The empty cache carries revision -1 and pages -1 to -1, which no real document has, so
    // highlights of the former text cannot pass for current ones.
    highlight_cache_ = {};
    lines_before_edit_.reset();
    verticalScrollBar()->setValue(0);
    update_scrollbars();
    viewport()->update();
}

// Setting caret_visible_ shows the caret at once in its new place, even if the move falls in the
// dark half of a blink. Scrolling comes before repaint_caret because it changes where in the
// viewport the caret lies.
void PagedEditor::show_cursor_update(bool reveal) {
    caret_visible_ = true;
    update_rulers_for_caret();
    if (reveal) ensure_cursor_visible();
    repaint_caret();
    emit positionChanged();
    if (QInputMethod* input = QGuiApplication::inputMethod(); input && hasFocus())
        input->update(dragging_ ? Qt::ImCursorRectangle : Qt::ImQueryAll);
}

void PagedEditor::show_repagination(bool reveal) {
    // The scroll range is renewed first: a caret on a page that was just added can only be
    // scrolled to once the range reaches it.
    update_scrollbars();
    // Reading and clearing the request together makes it serve a single reflow. After an undo from
    // another window the caret is revealed without the focus, but the next reflow leaves the
    // scroll position alone. With reveal false the request is used up without scrolling.
    const bool asked = std::exchange(reveal_caret_after_reflow_, false);
    if ((hasFocus() || asked) && reveal) ensure_cursor_visible();
    if (layout::completeness_log().isDebugEnabled())
        qCDebug(layout::completeness_log, "Pagination %s",
                write_json(core().page_layout().diagnostics(verticalScrollBar()->maximum())).c_str());
    // Pages cut again after an edit that kept every line in place are the pages on screen.
    if (wide_edit_) repaint_from_replaced();
    else if (!partial_edit_ || !lines_as_painted()) viewport()->update();
    emit positionChanged();
    emit visibleChanged();
}

// ---- editing commands of the core ----

bool PagedEditor::insert_special_character(const QString& text) {
    if (text_box_editor_) {
        core_->end_typing_undo_group();
        if (core().read_only() || text.isEmpty()) return false;
        text_box_editor_->insertPlainText(text);
        text_box_editor_->setFocus();
        emit positionChanged();
        return true;
    }
    if (!core_->special_text().insert_special_character(text)) return false;
    setFocus();
    return true;
}

void PagedEditor::insert_optional_hyphen() {
    if (core_->special_text().insert_optional_hyphen()) setFocus();
}

// As in copy and cut below, an open box takes the command alone and the core is not called.
void PagedEditor::select_all() {
    if (text_box_editor_)
        text_box_editor_->selectAll();
    else
        core_->selection().select_all();
}
void PagedEditor::copy() {
    if (text_box_editor_)
        text_box_editor_->copy();
    else
        core_->clipboard().copy();
}

void PagedEditor::cut() {
    if (text_box_editor_)
        text_box_editor_->cut();
    else
        core_->clipboard().cut();
}

void PagedEditor::paste_plain() {
    if (!text_box_editor_) return core_->clipboard().paste_plain();
    core_->end_typing_undo_group();
    const QString text = QGuiApplication::clipboard()->text();
    if (core().read_only() || text.isEmpty()) return;
    text_box_editor_->insertPlainText(text);
}

void PagedEditor::undo() {
    if (text_box_editor_ && text_box_editor_->document()->isUndoAvailable()) return text_box_editor_->undo();
    // Nothing left in the box: the edit closes (a changed text is one step) and the manuscript steps back.
    finish_text_box_edit();
    // place_in_view() is evaluated before the core changes the document, so it names the spot the
    // author was looking at before the step.
    core_->undo(place_in_view());
    reveal_caret_after_step();
}

void PagedEditor::redo() {
    if (text_box_editor_ && text_box_editor_->document()->isRedoAvailable()) return text_box_editor_->redo();
    finish_text_box_edit();
    core_->redo(place_in_view());
    reveal_caret_after_step();
}

// While the widget is hidden or a reflow is pending, there is no current geometry to go by, so the
// caret's position is the answer. Otherwise, in a viewport of 800 by 600, a caret lying wholly
// above the top edge leads to hit(400, 300).
std::optional<int> PagedEditor::place_in_view() {
    // The author's place: the text at the middle of the view, or the caret while it is in view.
    if (!isVisible() || core_->reflow_pending()) return core_->cursor().position();
    const QRectF caret = caret_rect();
    if (viewport()->rect().intersects(caret.toAlignedRect())) return core_->cursor().position();
    return hit(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

// With a reflow pending the caret has no settled place on a page, so the request is stored and
// show_repagination carries it out. Otherwise the layout is current and the view can scroll now.
void PagedEditor::reveal_caret_after_step() {
    if (core_->reflow_pending())
        reveal_caret_after_reflow_ = true;
    else
        ensure_cursor_visible();
}

// An open box is tested first, so text can be pasted on a master page while one of its boxes is
// being edited. Without an open box, master edit mode lets only data in the IMAGE_MIME format
// through to the core and answers anything else with a tip.
void PagedEditor::paste(const QMimeData* mime) {
    if (text_box_editor_) {
        core_->end_typing_undo_group();
        if (!core().read_only()) text_box_editor_->paste_mime(mime ? mime : QGuiApplication::clipboard()->mimeData());
        return;
    }
    if (master_edit_mode_ && !core().read_only()) {
        core_->end_typing_undo_group();
        const QMimeData* data = mime ? mime : QGuiApplication::clipboard()->mimeData();
        if (!data) return;
        if (!data->hasFormat(QString::fromLatin1(IMAGE_MIME))) {
            show_layout_tip(QStringLiteral("Paste text inside a text box in this layout."));
            return;
        }
    }
    // The core gets the caller's mime unchanged, null included; an empty optional means there is
    // nothing to tell the author.
    if (const std::optional<Notice> notice = core_->clipboard().paste(mime))
        QMessageBox::information(this, notice->title, notice->text);
}

}  // namespace evrelle::editor

#include "moc_paged_editor.cpp"
