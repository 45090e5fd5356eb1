// Construction, project installation, change tracking and the repagination cycle.
#include "editor/paged_editor.h"

#include "common/json_writer.h"
#include "editor/document_state.h"
#include "editor/safe_document.h"
#include "layout/completeness.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"

#include <QAbstractTextDocumentLayout>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QSignalBlocker>
#include <QTextDocument>

namespace evrelle::editor {

PagedEditor::PagedEditor(QWidget* parent, const Registry& registry)
    : QAbstractScrollArea(parent), registry_(registry) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);

    document_ = new SafeDocument(this);
    cursor_ = QTextCursor(document_);
    const Attachments& factories = registry_.get<Attachments>();
    if (factories.tables) tables_.reset(factories.tables(*this));

    if (factories.ruler) ruler_ = factories.ruler(*this);
    if (factories.vertical_ruler) vertical_ruler_ = factories.vertical_ruler(*this);
    // The margins make room for the rulers; an editor without rulers gives the pages the room.
    if (ruler_ || vertical_ruler_) setViewportMargins(vertical_ruler_ ? RULER_SIZE : 0, ruler_ ? RULER_SIZE : 0, 0, 0);

    if (factories.overlays) overlays_.reset(factories.overlays(*this));

    autoscroll_timer_.setInterval(30);
    connect(&autoscroll_timer_, &QTimer::timeout, this, &PagedEditor::autoscroll_tick);

    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    scroller_ = QScroller::scroller(viewport());
    QScrollerProperties properties = scroller_->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller_->setScrollerProperties(properties);

    if (ruler_) ruler_->update();
    blink_timer_.setInterval(500);
    connect(&blink_timer_, &QTimer::timeout, this, &PagedEditor::blink_caret);
    blink_timer_.start();
    reflow_timer_.setSingleShot(true);
    reflow_timer_.setTimerType(Qt::PreciseTimer);
    reflow_timer_.setInterval(35);
    connect(&reflow_timer_, &QTimer::timeout, this, [this] { guarded([this] { repaginate(); }); });
    typing_undo_timer_.setSingleShot(true);
    typing_undo_timer_.setInterval(1250);
    connect(&typing_undo_timer_, &QTimer::timeout, this, &PagedEditor::end_typing_undo_group);

    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &PagedEditor::scrolled);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedEditor::scrolled);
    connect(document_, &QTextDocument::contentsChanged, this, &PagedEditor::contents_changed);
    connect(document_->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { update_scrollbars(); });

    set_project(model::new_project());

    setObjectName(QStringLiteral("manuscriptEditor"));
    setAccessibleName(QStringLiteral("Manuscript"));
    setAccessibleDescription(QStringLiteral(
        "Editable paged manuscript. Arrow keys move the caret; Shift selects text. This custom control does "
        "not expose UI Automation text ranges."));
}

PagedEditor::~PagedEditor() {
    // The layout follows the document through signal connections; detach it before either goes.
    if (page_layout_) page_layout_->close();
    disconnect(document_, nullptr, this, nullptr);
}

void PagedEditor::guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        if (const auto& report = registry_.get<Attachments>().report_exception)
            report(error);
        else
            qWarning("Unhandled editor error: %s", error.what());
    }
}


void PagedEditor::set_project(const model::ProjectRecord& project) {
    stop_selection_drag();
    end_typing_undo_group();
    if (page_layout_) page_layout_->close();
    if (overlays_) overlays_->clear();

    project_ = project;
    style_registry_key_.reset();
    master_state_key_.reset();

    std::exception_ptr failure;
    {
        const QSignalBlocker blocker(document_);
        try {
            model::populate(*document_, project_);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A failed population still leaves a consistent editor over whatever the document holds.
    page_layout_ = std::make_unique<layout::BookLayout>(*document_, project_, registry_);
    cursor_ = QTextCursor(document_);
    if (failure) {
        update_scrollbars();
        viewport()->update();
        std::rethrow_exception(failure);
    }

    if (document_->isEmpty() && paragraph_style_of(cursor_.block()).isEmpty())
        cursor_.setCharFormat(manuscript_char_format(project_.settings));

    clear_text_box_insertion_format();
    night_cache_ = {};
    highlight_cache_ = {};

    verticalScrollBar()->setValue(0);
    update_scrollbars();
    viewport()->update();
}

void PagedEditor::contents_changed() {
    if (const std::optional<QString> state = master_state_text(*document_); state != master_state_key_) {
        project_.settings["masterPages"] = model::steps::read_master_state(*document_);
        master_state_key_ = state;
    }
    if (const QString registry = style_registry_text(*document_);
        !registry.isEmpty() && registry != style_registry_key_) {
        if (std::optional<Json> styles = parse_json(registry.toUtf8()); styles && styles->is_object()) {
            project_.settings["styles"] = std::move(*styles);
            project_.settings["stylesVersion"] = 2;
        }
        style_registry_key_ = registry;
    }
    reveal_after_reflow_ = true;
    // A burst of changes repaginates 35 ms after its first change, not after its last.
    if (!reflow_timer_.isActive()) reflow_timer_.start();
    viewport()->update();
    emit changed();
}

void PagedEditor::repaginate() {
    if (repaginating_ || !page_layout_) return;
    if (!layout::layout_enabled(*document_)) {
        page_layout_->invalidate(QStringLiteral("layout suspended"), 0, true);
        return;
    }
    repaginating_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{repaginating_};
    reflow_timer_.stop();

    page_layout_->refresh();
    // The image wrap is one more refresh; a refresh whose inputs did not change does nothing.
    page_layout_->refresh();
    page_layout_->refresh();
    update_scrollbars();
    if (hasFocus() && reveal_after_reflow_) ensure_cursor_visible();
    reveal_after_reflow_ = false;
    if (layout::completeness_log().isDebugEnabled())
        qCDebug(layout::completeness_log, "Pagination %s",
                write_json(page_layout_->diagnostics(verticalScrollBar()->maximum())).c_str());
    viewport()->update();
    emit positionChanged();
    emit visibleChanged();
}

void PagedEditor::rebuild_document_layout(const QString& reason) {
    page_layout_->invalidate(reason, 0, true);
    repaginate();
}

}  // namespace evrelle::editor
