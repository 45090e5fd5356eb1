#pragma once

#include "common/registry.h"
#include "common/slot_call.h"
#include "model/record/project.h"

#include <QObject>
#include <QRectF>
#include <QTextCursor>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTextDocument;

namespace evrelle::layout {
class BookLayout;
}

namespace evrelle::model {
class Population;
}

namespace evrelle::editor {

class CleanupCommands;
class ClipboardCommands;
class ImageCommands;
class ListCommands;
class MasterPages;
class MergeCommands;
class DropCapKeeper;
class FormattingCommands;
class CompositionCommands;
class ContextCommands;
class MoveCommands;
class PageSetupCommands;
class ParagraphCommands;
class SearchCommands;
class SelectionCommands;
class SpecialTextCommands;
class StyleCommands;
class TableColumns;
class TableEdits;
class TableFitKeeper;
class TextBoxCommands;
class TypingCommands;

// The manuscript being edited, without a widget: one live document, its record, one cursor, the
// page layout built for each project, undo grouping of typing, change tracking and the
// repagination cycle. The editing commands come in groups (typing, special text, selection,
// clipboard, images, paragraph styles, direct formatting, paragraph settings, lists, table columns
// and table edits, text boxes, master pages, search, moving a selection, input-method composition,
// the context menu's own, spacing clean-up, page setup, merged files), each a class of its own that works on this core's
// document and cursor; a new group is one more such class in this folder, made and owned here
// like the others. A view shows the pages and turns input into calls of the core.
//
// Commands that the key map and the pointer call (typing, deleting, caret moves) leave
// `cursor_updated` to their caller, which calls it once per event; every other command ends
// with it itself. Every command but typing ends the typing undo group first, and every command
// that changes the document refuses while the core is read-only.
class EditingCore : public QObject {
    Q_OBJECT

public:
    // The program's handler of errors that escape a timer or an event handler.
    using ErrorReport = std::function<void(const std::exception&)>;

    // Starts with a fresh untitled project. The registry is handed to every page layout.
    explicit EditingCore(const Registry& registry = Registry::empty(), ErrorReport report_error = {},
                         QObject* parent = nullptr);
    ~EditingCore() override;

    // ---- the manuscript ----
    // Populates the document from a record (no `changed`, no undo history), builds a new page
    // layout and puts the caret at the start. Errors of populating propagate; the core then still
    // holds a page layout and a cursor over whatever the document holds.
    // When `previous` is given, the replaced record is moved there, also when populating fails.
    void set_project(model::ProjectRecord project, model::ProjectRecord* previous = nullptr);
    // How a long book is poured into the document: `run` calls `step` until it returns true, each
    // call short. Without one the steps run back to back. The host spreads them between events
    // with input held and the editor not painting, for the document is half-filled meanwhile.
    using StepRunner = std::function<void(const std::function<bool()>& step)>;
    void set_population_runner(StepRunner run) { run_population_ = std::move(run); }
    QTextDocument* document() const { return document_; }
    // Commands may replace the cursor; read it again each time.
    QTextCursor& cursor() { return cursor_; }
    const QTextCursor& cursor() const { return cursor_; }
    void set_cursor(const QTextCursor& cursor) { cursor_ = cursor; }
    model::ProjectRecord& project() { return project_; }
    // What later subsystems installed (a view paints text boxes with the layout's painter).
    const Registry& registry() const { return registry_; }
    const model::ProjectRecord& project() const { return project_; }
    layout::BookLayout& page_layout() { return *page_layout_; }
    bool read_only() const { return read_only_; }
    void set_read_only(bool read_only) { read_only_ = read_only; }

    // ---- command groups ----
    TypingCommands& typing() { return *typing_; }
    SpecialTextCommands& special_text() { return *special_text_; }
    SelectionCommands& selection() { return *selection_; }
    ClipboardCommands& clipboard() { return *clipboard_; }
    ImageCommands& images() { return *images_; }
    StyleCommands& styles() { return *styles_; }
    TableColumns& table_columns() { return *table_columns_; }
    MoveCommands& move() { return *move_; }
    const MoveCommands& move() const { return *move_; }
    CompositionCommands& composition() { return *composition_; }
    ContextCommands& context() { return *context_; }
    FormattingCommands& formatting() { return *formatting_; }
    ListCommands& lists() { return *lists_; }
    TextBoxCommands& text_boxes() { return *text_boxes_; }
    MasterPages& masters() { return *masters_; }
    ParagraphCommands& paragraphs() { return *paragraphs_; }
    SearchCommands& search() { return *search_; }
    TableEdits& table_edits() { return *table_edits_; }
    const TableEdits& table_edits() const { return *table_edits_; }
    CleanupCommands& cleanup() { return *cleanup_; }
    PageSetupCommands& page_setup() { return *page_setup_; }
    MergeCommands& merges() { return *merges_; }

    // ---- undo ----
    // Ends the current typing undo group; every other editing operation calls it first.
    void end_typing_undo_group();
    // Runs `edit` inside the current typing undo group: typing without a 1250 ms pause is one
    // undo step, however long.
    void join_typing_undo_group(const std::function<void()>& edit);
    // `near`, a position in view before the step, places the caret at the change of a many-change
    // step (Replace All) nearest it, where the toolkit would put it at the first one.
    void undo(std::optional<int> near = std::nullopt);
    void redo(std::optional<int> near = std::nullopt);

    // ---- the caret ----
    // The body rectangle of a cursor's position (the core's own cursor when none is given).
    QRectF cursor_body_rect(const std::optional<QTextCursor>& cursor = std::nullopt);
    // The step with which every caret move ends; `reveal` asks the view to bring the caret into view.
    void cursor_updated(bool reveal = true);

    // ---- change tracking and repagination ----
    void contents_changed();
    // Brings the pages up to date now, the whole book laid out. Errors of the page layout propagate.
    void repaginate();
    // Brings the pages up to date with the edits now; the rest of a book opened with its first
    // pages is still left to the slices that follow the opening (typing meanwhile stays light).
    void reflow();
    void rebuild_document_layout(const QString& reason = QStringLiteral("explicit geometry rebuild"));
    bool reflow_pending() const { return reflow_timer_.isActive(); }
    // Stops the pending repagination, the layout of the rest of the book and the typing group's
    // timer, for a core about to go.
    void stop_timers();
    // The author scrolled away: the next repagination leaves the view where it is.
    void cancel_reveal_after_reflow() { reveal_after_reflow_ = false; }
    // Runs a step that may throw from an event handler or timer: no exception crosses the event
    // loop, the program's handler gets it.
    void guarded(const std::function<void()>& step);
    // A slot for a button, menu entry, field or timer that runs `step` inside `guarded`, handed
    // the signal's arguments when it takes them.
    template <class F>
    auto guarded_slot(F step) {
        return [this, step = std::move(step)]<class... Args>(Args&&... args) mutable {
            guarded([&] { call_with_signal_arguments(step, std::forward<Args>(args)...); });
        };
    }

signals:
    // The document's content changed.
    void changed();
    // A caret move ended (`cursor_updated`).
    void cursorUpdated(bool reveal);
    // The caret went past the counted pages and the page count was raised to reach it.
    void pagesRaised();
    // The pages are up to date; `reveal` when a change since the last one asks to show the caret.
    void repaginated(bool reveal);
    // More of a book opened with its first pages was laid out (by the slices that follow the
    // opening, or because something asked beyond what was laid out): the page count moved.
    void layoutExtended();
    // A command asks for the keyboard focus to go to the view.
    void focusRequested();
    // A selection move ended: dropped, cancelled, or given up because the document changed.
    void moveEnded();

private:
    // Show a long book's first part from a document of its own, then the whole book in the core's.
    friend class FirstPages;
    friend class RestOfBook;
    // A new page layout over the document as it stands, its first pages laid out now and the rest
    // in slices; the caret at the start.
    void open_pages();
    // What every manuscript replaced ends first: gestures, the typing group, the layout's work.
    void leave_project();
    // Shows the core's own document again after a first part had one of its own.
    void take_back_document();
    void settle_insertion_format();
    void step(bool redo, std::optional<int> near);
    // What the caret would type with after a text box's anchor or a drop cap is the plain text's.
    void clear_text_box_insertion_format();
    void clear_drop_cap_insertion_format();
    const Registry& registry_;
    const ErrorReport report_error_;
    // The document shown and edited: the core's own, or a first part's while the rest is read.
    QTextDocument* document_ = nullptr;
    // The core's own document, the one the view and the capture follow.
    QTextDocument* own_document_ = nullptr;
    // A long book's first part shown meanwhile; it goes with the first page layout after it.
    std::unique_ptr<QTextDocument> first_part_document_;
    // The own document emptied of the replaced book while a first part shows, filled later.
    std::unique_ptr<model::Population> own_population_;
    QTextCursor cursor_;
    model::ProjectRecord project_;
    std::unique_ptr<layout::BookLayout> page_layout_;
    bool read_only_ = false;
    StepRunner run_population_;
    bool populating_ = false;

    std::unique_ptr<TypingCommands> typing_;
    std::unique_ptr<SpecialTextCommands> special_text_;
    std::unique_ptr<SelectionCommands> selection_;
    std::unique_ptr<ClipboardCommands> clipboard_;
    std::unique_ptr<ImageCommands> images_;
    std::unique_ptr<DropCapKeeper> drop_caps_;
    std::unique_ptr<TableFitKeeper> table_fits_;
    std::unique_ptr<StyleCommands> styles_;
    std::unique_ptr<TableColumns> table_columns_;
    std::unique_ptr<MoveCommands> move_;
    std::unique_ptr<CompositionCommands> composition_;
    std::unique_ptr<ContextCommands> context_;
    std::unique_ptr<FormattingCommands> formatting_;
    std::unique_ptr<ListCommands> lists_;
    std::unique_ptr<TextBoxCommands> text_boxes_;
    std::unique_ptr<MasterPages> masters_;
    std::unique_ptr<ParagraphCommands> paragraphs_;
    std::unique_ptr<SearchCommands> search_;
    std::unique_ptr<TableEdits> table_edits_;
    std::unique_ptr<CleanupCommands> cleanup_;
    std::unique_ptr<PageSetupCommands> page_setup_;
    std::unique_ptr<MergeCommands> merges_;

    bool typing_undo_join_next_ = false;
    QTimer typing_undo_timer_;

    bool reveal_after_reflow_ = false;
    bool repaginating_ = false;
    std::optional<QString> master_state_key_;    // the master-state text copied last
    QTimer reflow_timer_;
    // Lays out the rest of a book opened with its first pages, a slice per tick.
    QTimer layout_continuation_;
    void continue_layout();
};

}  // namespace evrelle::editor
