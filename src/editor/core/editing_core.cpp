// Installing a project, undo grouping, the end of every caret move, change tracking and the
// repagination cycle.
#include "editor/core/editing_core.h"

#include "common/json.h"
#include "editor/core/clipboard_commands.h"
#include "editor/core/composition_commands.h"
#include "editor/core/context_commands.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/list_commands.h"
#include "editor/core/document_state.h"
#include "editor/core/image_commands.h"
#include "editor/core/master_pages.h"
#include "editor/core/merge_commands.h"
#include "editor/core/drop_cap_keeper.h"
#include "editor/core/move_commands.h"
#include "editor/core/page_setup_commands.h"
#include "editor/core/paragraph_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/safe_document.h"
#include "editor/core/search_commands.h"
#include "editor/core/selection_commands.h"
#include "editor/core/spacing_cleanup.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/style_commands.h"
#include "editor/core/table_columns.h"
#include "editor/core/table_edits.h"
#include "editor/core/table_fit_keeper.h"
#include "editor/core/text_box_commands.h"
#include "editor/core/typing_commands.h"
#include "layout/completeness.h"
#include "layout/edit_layout.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/drop_caps.h"

#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace evrelle::editor {

namespace {
// The rest of a book opened with its first pages is laid out in slices of this many milliseconds,
// so that a keystroke or a scroll meanwhile waits one slice at most.
constexpr double LAYOUT_SLICE_MS = 8;
// A long book is poured into the document in steps of this many milliseconds.
constexpr double POPULATION_STEP_MS = 30;
}  // namespace

EditingCore::EditingCore(const Registry& registry, ErrorReport report_error, QObject* parent)
    : QObject(parent), registry_(registry), report_error_(std::move(report_error)) {
    document_ = own_document_ = new model::SafeDocument(this);
    layout::install_edit_layout(*document_);
    cursor_ = QTextCursor(document_);
    typing_ = std::make_unique<TypingCommands>(*this);
    special_text_ = std::make_unique<SpecialTextCommands>(*this);
    selection_ = std::make_unique<SelectionCommands>(*this);
    clipboard_ = std::make_unique<ClipboardCommands>(*this);
    images_ = std::make_unique<ImageCommands>(*this);
    drop_caps_ = std::make_unique<DropCapKeeper>(*document_);
    table_fits_ = std::make_unique<TableFitKeeper>(*document_);
    styles_ = std::make_unique<StyleCommands>(*this);
    table_columns_ = std::make_unique<TableColumns>(*this);
    move_ = std::make_unique<MoveCommands>(*this);
    composition_ = std::make_unique<CompositionCommands>(*this);
    context_ = std::make_unique<ContextCommands>(*this);
    formatting_ = std::make_unique<FormattingCommands>(*this);
    lists_ = std::make_unique<ListCommands>(*this);
    text_boxes_ = std::make_unique<TextBoxCommands>(*this);
    masters_ = std::make_unique<MasterPages>(*this);
    paragraphs_ = std::make_unique<ParagraphCommands>(*this);
    search_ = std::make_unique<SearchCommands>(*this);
    table_edits_ = std::make_unique<TableEdits>(*this);
    cleanup_ = std::make_unique<CleanupCommands>(*this);
    page_setup_ = std::make_unique<PageSetupCommands>(*this);
    merges_ = std::make_unique<MergeCommands>(*this);

    reflow_timer_.setSingleShot(true);
    reflow_timer_.setTimerType(Qt::PreciseTimer);
    reflow_timer_.setInterval(35);
    connect(&reflow_timer_, &QTimer::timeout, this, [this] { guarded([this] { reflow(); }); });
    layout_continuation_.setInterval(0);
    connect(&layout_continuation_, &QTimer::timeout, this, [this] { guarded([this] { continue_layout(); }); });
    typing_undo_timer_.setSingleShot(true);
    typing_undo_timer_.setInterval(1250);
    connect(&typing_undo_timer_, &QTimer::timeout, this, &EditingCore::end_typing_undo_group);
    connect(document_, &QTextDocument::contentsChanged, this, &EditingCore::contents_changed);

    set_project(model::new_project());
}

EditingCore::~EditingCore() {
    move_.reset();
    // The layout follows the document through signal connections; detach it before either goes.
    if (page_layout_) page_layout_->close();
    own_population_.reset();
    disconnect(own_document_, nullptr, this, nullptr);
}

void EditingCore::guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        if (report_error_)
            report_error_(error);
        else
            qWarning("Unhandled editor error: %s", error.what());
    }
}

void EditingCore::leave_project() {
    table_fits_->forget();
    end_typing_undo_group();
    // Populating blocks the document's signals, so a lifted selection must be put back first.
    move_->cancel();
    // A drag still running on the old manuscript ends its undo step first.
    images_->finish_gestures();
    table_columns_->forget();
    layout_continuation_.stop();
    if (page_layout_) page_layout_->close();
}

void EditingCore::take_back_document() {
    if (own_population_) {
        const QSignalBlocker blocker(own_document_);
        own_population_.reset();
    }
    if (document_ == own_document_) return;
    document_ = own_document_;
    cursor_ = QTextCursor(document_);
}

void EditingCore::set_project(model::ProjectRecord project, model::ProjectRecord* previous) {
    leave_project();
    // A first part shown from its own document gives way to the manuscript's own.
    take_back_document();
    if (previous)
        *previous = std::exchange(project_, std::move(project));
    else
        project_ = std::move(project);
    styles_->forget_registry_key();
    master_state_key_.reset();

    std::exception_ptr failure;
    {
        const QSignalBlocker blocker(document_);
        try {
            model::Population population(*document_, project_);
            if (!population.step(POPULATION_STEP_MS)) {
                const auto step = [&population] { return population.step(POPULATION_STEP_MS); };
                const QScopedValueRollback populating(populating_, true);
                if (run_population_)
                    run_population_(step);
                else
                    while (!step()) {
                    }
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A failed population still leaves a consistent core over whatever the document holds.
    open_pages();
    if (failure) std::rethrow_exception(failure);
    settle_insertion_format();
}

void EditingCore::settle_insertion_format() {
    if (document_->isEmpty() && paragraph_style_of(cursor_.block()).isEmpty())
        cursor_.setCharFormat(manuscript_char_format(project_.settings));
    clear_text_box_insertion_format();
    clear_drop_cap_insertion_format();
}

void EditingCore::open_pages() {
    page_layout_ = std::make_unique<layout::BookLayout>(*document_, project_, registry_, layout::OPENING_PAGES);
    if (!page_layout_->complete()) {
        page_layout_->on_extended([this] { emit layoutExtended(); });
        layout_continuation_.start();
    }
    cursor_ = QTextCursor(document_);
    images_->reset();
    text_boxes_->reset();
    drop_caps_->reset();
    table_fits_->forget();
    // No layout reads a first part's own document any more.
    if (document_ != first_part_document_.get()) first_part_document_.reset();
}

// ---- undo ----

void EditingCore::end_typing_undo_group() {
    // The tables typed into are fitted to their text as part of the typing's undo step.
    table_fits_->settle();
    typing_undo_timer_.stop();
    typing_undo_join_next_ = false;
}

void EditingCore::stop_timers() {
    reflow_timer_.stop();
    layout_continuation_.stop();
    table_fits_->forget();
    end_typing_undo_group();
}

void EditingCore::join_typing_undo_group(const std::function<void()>& edit) {
    if (typing_undo_join_next_)
        cursor_.joinPreviousEditBlock();
    else
        cursor_.beginEditBlock();
    edit();
    cursor_.endEditBlock();
    typing_undo_join_next_ = true;
    typing_undo_timer_.start();
}

void EditingCore::undo(std::optional<int> near) { step(false, near); }

void EditingCore::redo(std::optional<int> near) { step(true, near); }

void EditingCore::step(bool redo, std::optional<int> near) {
    if (read_only_) return;
    end_typing_undo_group();
    // A step of many changes (Replace All) shows the one nearest the author's place.
    const std::optional<int> place = near ? search_->step_place(redo, *near) : std::nullopt;
    drop_caps_->restoring([this, redo] { redo ? document_->redo(&cursor_) : document_->undo(&cursor_); });
    // The step brought back the widths its tables had with the text it brought back.
    table_fits_->forget();
    search_->stepped(redo);
    if (place) cursor_.setPosition(std::clamp(*place, 0, std::max(0, document_->characterCount() - 1)));
    page_setup_->settle();
    text_boxes_->selected_text_box();  // forgets a box the step took away
    cursor_updated();
}

// ---- the caret ----

QRectF EditingCore::cursor_body_rect(const std::optional<QTextCursor>& given) {
    const QTextCursor& cursor = given ? *given : cursor_;
    const QTextBlock block = cursor.block();
    const QRectF rect = page_layout_->geometry().blockBoundingRect(block);
    const QTextLayout* layout = page_layout_->text_layout(block);
    const int offset = cursor.position() - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(offset) : QTextLine();
    if (!line.isValid()) {
        // Not laid out yet: a caret as tall as a line of the default font would be.
        const double height = std::max(12.0, document_->defaultFont().pixelSize() * 1.2);
        return {rect.topLeft(), QSizeF(1.2, height)};
    }
    return {rect.left() + line.cursorToX(offset), rect.top() + line.y(), 1.2, line.height()};
}

void EditingCore::clear_text_box_insertion_format() {
    // Text typed right after a text box's anchor must never become part of the box.
    if (!cursor_.hasSelection() && model::text_box_data(cursor_.charFormat()))
        cursor_.setCharFormat(manuscript_char_format(project_.settings));
}

void EditingCore::clear_drop_cap_insertion_format() {
    if (cursor_.hasSelection()) return;
    const QTextBlock block = cursor_.block();
    if (model::drop_cap_lines(block) < 2) return;
    const QTextCharFormat format = cursor_.charFormat();
    // Before the picture the caret would take the picture's own format.
    const bool after_letters = format.hasProperty(model::slot::DROP_CAP_SOURCE_DATA) &&
                               cursor_.position() >= model::drop_cap_span_end(block);
    if (after_letters || format.boolProperty(model::slot::DROP_CAP_RENDER))
        cursor_.setCharFormat(model::normal_drop_cap_insertion_format(*document_, block));
}

void EditingCore::cursor_updated(bool reveal) {
    drop_caps_->settle();
    // A command's tables (inserted, pasted) are fitted with it; typing's wait for a pause.
    if (!typing_undo_join_next_) table_fits_->settle();
    clear_text_box_insertion_format();
    clear_drop_cap_insertion_format();
    const bool pending = reflow_timer_.isActive();
    if (pending) reveal_after_reflow_ = true;

    // The caret is never on a page that cannot be scrolled to.
    const int caret_page = page_layout_->body_to_page(cursor_body_rect().topLeft()).page + 1;
    if (!pending && caret_page > page_layout_->pages()) {
        page_layout_->raise_pages(caret_page);
        emit pagesRaised();
    }
    emit cursorUpdated(reveal);
}

// ---- change tracking and repagination ----

void EditingCore::contents_changed() {
    if (const std::optional<QString> state = master_state_text(*document_); state != master_state_key_) {
        project_.settings["masterPages"] = model::steps::read_master_state(*document_);
        master_state_key_ = state;
    }
    styles_->sync_registry();
    reveal_after_reflow_ = true;
    // A burst of changes repaginates 35 ms after its first change, not after its last.
    if (!reflow_timer_.isActive()) reflow_timer_.start();
    emit changed();
}

void EditingCore::repaginate() {
    if (populating_) return;
    // Whoever asks for the pages now (a command, a check, a test) gets all of them at once.
    if (page_layout_ && !repaginating_) page_layout_->finish();
    reflow();
}

void EditingCore::reflow() {
    if (repaginating_ || !page_layout_) return;
    // The half-filled document of a book being poured in has no pages yet; they come after it.
    if (populating_) {
        reflow_timer_.start();
        return;
    }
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
    emit repaginated(std::exchange(reveal_after_reflow_, false));
}

void EditingCore::continue_layout() {
    if (!page_layout_ || page_layout_->complete()) {
        layout_continuation_.stop();
        return;
    }
    // A suspended layout (a bulk edit running) cannot go on; the ticks slow down until it can.
    if (!layout::layout_enabled(*document_) || !document_->isLayoutEnabled()) {
        layout_continuation_.setInterval(50);
        return;
    }
    layout_continuation_.setInterval(0);
    if (!page_layout_->extend(LAYOUT_SLICE_MS)) return;
    layout_continuation_.stop();
    // A pending reflow brings the pages up to date itself.
    if (!reflow_timer_.isActive()) emit repaginated(false);
}

void EditingCore::rebuild_document_layout(const QString& reason) {
    page_layout_->invalidate(reason, 0, true);
    repaginate();
}

}  // namespace evrelle::editor

#include "moc_editing_core.cpp"
