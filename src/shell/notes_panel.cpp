// The notes panel: its widgets, the refresh that gathers every note-shaped row of the active
// manuscript, and the window's operations on notes and on reader comments.
#include "shell/notes_panel.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "model/mapping/record_snapshot.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/form_dialog.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"
#include "shell/reader_review.h"
#include "shell/side_panels.h"
#include "theme/style_tokens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

namespace evrelle::shell {

namespace {

// The notes column is fed from three sources: the project's own notes, the publishing findings and
// the reader comments. each_row() visits them in that order, and refresh_notes() measures where
// each anchor stands, filters and sorts the rows and hands them to the list. What it read stays in
// seen_, so follow() can ask placement_current() whether the cards still stand right and refresh
// only when they do not. The operations further down change the notes record or a comment's review
// entry, then call on_change() and refresh_notes(). build_notes() has to run first, because the
// widgets come from there.
QString row_status(const Json& row) { return json_text(row, "status", QStringLiteral("open")); }
bool is_reader_comment(const Json& row) { return json_text(row, "type") == QLatin1String("reader_comment"); }
bool is_finding(const Json& row) { return json_text(row, "type") == QLatin1String("publishing_check"); }
bool is_editor_note(const Json& row) { return json_text(row, "source") == QLatin1String("editor_import"); }
// Infinity compares greater than every real text position, so rows without an anchor sort behind
// the anchored ones. Two of them compare equal, and the stable sorts then keep them in the order
// they were gathered.
constexpr double UNPLACED_NOTE = std::numeric_limits<double>::infinity();

// A row without the member yields null here, which does not equal true, so rows count as placed
// unless they are explicitly marked.
bool is_orphaned(const Json& row) { return json_member(row, "orphaned", null_json()) == Json(true); }

// Goes through row_status(), so a row with no status is treated as "open": a reader comment
// without one passes the "needs_response" filter.
bool status_in(const Json& row, std::initializer_list<const char*> statuses) {
    const QString status = row_status(row);
    return std::any_of(statuses.begin(), statuses.end(), [&](const char* s) { return status == QLatin1String(s); });
}

// A point note is shown by the word it stands in or right after, so that going to it shows where.
QTextCursor point_note_display_cursor(const QTextCursor& caret) {
    QTextCursor word(caret);
    word.select(QTextCursor::WordUnderCursor);
    if (!word.selectedText().trimmed().isEmpty()) return word;
    // The step back stays inside the paragraph. With the caret at its start, position - 1 would
    // lie in the paragraph before, and the note would be shown at a word it does not belong to.
    if (caret.positionInBlock() > 0) {
        QTextCursor left(caret);
        left.setPosition(caret.position() - 1);
        left.select(QTextCursor::WordUnderCursor);
        if (!left.selectedText().trimmed().isEmpty()) return left;
    }
    // No word on either side, as in an empty paragraph: the bare caret is returned, without a
    // selection.
    return caret;
}

}  // namespace

// Decides whether a row is listed under the chosen filter. Only whether `y` is present matters,
// not its value, since the list of all notes passes 0.0 for every anchored row. An empty key and a
// key not handled below both admit the row.
bool notes_filter_admits(const QString& key, const Json& row, const std::optional<double>& y) {
    if (key.isEmpty() || key == QLatin1String("all")) return true;
    const bool reader = is_reader_comment(row);
    const QString type = json_text(row, "type");
    if (key == QLatin1String("mine"))
        return !reader && type != QLatin1String("publishing_check") && type != QLatin1String("editor_note");
    if (key == QLatin1String("editor")) return is_editor_note(row);
    // Defined by exclusion, so a status not named here counts as open. A reader comment with
    // "awaiting_reader" therefore appears under "open" as well as under "awaiting_reader", but not
    // under "needs_response".
    if (key == QLatin1String("open")) return !status_in(row, {"resolved", "accepted", "dismissed", "rejected"});
    if (key == QLatin1String("unplaced_editor")) return is_editor_note(row) && is_orphaned(row);
    if (key == QLatin1String("reader")) return reader;
    if (key == QLatin1String("needs_response")) return reader && status_in(row, {"open", "needs_response", "reader_replied"});
    if (key == QLatin1String("awaiting_reader")) return reader && status_in(row, {"awaiting_reader", "clarification_requested"});
    if (key == QLatin1String("resolved")) return status_in(row, {"resolved", "accepted"});
    if (key == QLatin1String("dismissed")) return reader && status_in(row, {"dismissed", "rejected"});
    // For an editor note the orphaned mark alone decides. each_row() withholds the anchor of a
    // resolved editor note, so a missing `y` would wrongly list such a note as unattached. Other
    // rows count as unattached when either sign is present.
    if (key == QLatin1String("unattached")) return is_editor_note(row) ? is_orphaned(row) : !y || is_orphaned(row);
    return true;
}

NotesPanel::NotesPanel(MainWindow& window) : window_(window) {}

// ---- building ----

void NotesPanel::build_notes() {
    const NotesHooks& hooks = window_.registry().get<NotesHooks>();
    // A second call finds the list already made and changes nothing. Without the hook that makes
    // the list no widget is created at all, and refresh_notes() and follow() then return at once
    // because notes_list is missing.
    if (notes_list || !hooks.make_notes_list) return;

    notes_shell = new QWidget;
    notes_shell->setObjectName(QStringLiteral("notesShell"));
    auto* shell_layout = new QHBoxLayout(notes_shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);

    notes_edge_tab = new SidePanelTab(QStringLiteral("right"), QStringLiteral("Notes"));
    notes_tab_rail = side_panel_rail(QStringLiteral("notesTabRail"), notes_edge_tab);
    shell_layout->addWidget(notes_tab_rail, 0);

    notes_dock = new QDockWidget(QStringLiteral("Notes"));
    notes_dock->setObjectName(QStringLiteral("notesDock"));
    notes_dock->setMinimumWidth(NOTES_MINIMUM_WIDTH);
    notes_dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    notes_dock->setStyleSheet(workspace::NOTES_DOCK_STYLE);
    shell_layout->addWidget(notes_dock, 1);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("notesPanel"));
    panel->setStyleSheet(workspace::NOTES_PANEL_STYLE);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(14, 12, 14, 10);
    layout->setSpacing(9);

    notes_options_toggle = new QToolButton;
    notes_options_toggle->setObjectName(QStringLiteral("notesOptionsToggle"));
    notes_options_toggle->setCheckable(true);
    notes_options_toggle->setChecked(true);
    notes_options_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    notes_options_toggle->setCursor(Qt::PointingHandCursor);
    layout->addWidget(notes_options_toggle);

    notes_options = new QWidget;
    auto* options = new QVBoxLayout(notes_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(9);
    auto* hint = new QLabel(QStringLiteral("Notes and beta feedback — never included in print or export"));
    hint->setObjectName(QStringLiteral("notesHint"));
    hint->setWordWrap(true);
    options->addWidget(hint);
    import_button = new QPushButton(QStringLiteral("Import Editor Notes…"));
    // Tested once, while the panel is built. import_editor_notes() looks the hook up again on each
    // click.
    import_button->setEnabled(bool(hooks.import_copy));
    options->addWidget(import_button);
    all_notes = new QCheckBox(QStringLiteral("Show all notes"));
    options->addWidget(all_notes);
    notes_filter = new QComboBox;
    notes_filter->setAccessibleName(QStringLiteral("Notes filter"));
    notes_filter->setToolTip(QStringLiteral("Choose which manuscript notes and beta-reader comments to show"));
    // The title is what the author reads; the key travels as item data, where filter_key() and
    // select_filter() find it. The wording of a title can change without touching the filter
    // logic, a key cannot.
    for (const NotesFilter& filter : NOTES_FILTERS)
        notes_filter->addItem(QString::fromUtf8(filter.title), QString::fromLatin1(filter.key));
    options->addWidget(notes_filter);
    return_to_content = new QPushButton(QStringLiteral("Return to Content Declaration"));
    // Hidden until refresh_notes() finds a publishing review on the active session; the beta
    // button below follows the session's beta review in the same way.
    return_to_content->hide();
    options->addWidget(return_to_content);
    return_to_beta = new QPushButton(QStringLiteral("Return to Beta Project"));
    return_to_beta->hide();
    options->addWidget(return_to_beta);
    auto* navigation = new QHBoxLayout;
    previous_note = new QPushButton(QStringLiteral("← Previous"));
    next_note = new QPushButton(QStringLiteral("Next →"));
    navigation->addWidget(previous_note);
    navigation->addWidget(next_note);
    options->addLayout(navigation);
    layout->addWidget(notes_options);

    notes_list = hooks.make_notes_list(window_);
    layout->addWidget(notes_list, 1);
    layout->addSpacing(3);
    add_button = new QPushButton(QStringLiteral("+ Note at cursor"));
    layout->addWidget(add_button);
    notes_dock->setWidget(panel);
    // Gives the toggle its text, tooltip and arrow. It was checked above and its signal is not
    // connected yet, so this call does not come back through the connection made below.
    _set_notes_options_expanded(true);

    window_.workspace_splitter()->addWidget(notes_shell);
    // addWidget() appends, so index 2 names the notes column only while the splitter already holds
    // exactly two widgets. Adding or removing a pane before this point means changing the index.
    // With factor 0 the column leaves extra width to panes with a positive factor.
    window_.workspace_splitter()->setStretchFactor(2, 0);
    window_.view().set_notes_shell(notes_shell, notes_edge_tab);

    const QString title = QStringLiteral("Notes");
    // `toggled`, not `clicked`: assistive technology's Toggle flips the state without a click.
    connect(notes_edge_tab, &QToolButton::toggled, this,
            guarded(title, [this] { window_.view().toggle_notes(notes_dock->isHidden()); }));
    connect(notes_dock, &QDockWidget::visibilityChanged, this,
            guarded(title, [this](bool visible) { window_.view().notes_visibility_changed(visible); }));
    connect(notes_options_toggle, &QToolButton::toggled, this,
            guarded(title, [this](bool expanded) { _set_notes_options_expanded(expanded); }));
    connect(all_notes, &QCheckBox::toggled, this, guarded(title, [this] { refresh_notes(); }));
    connect(notes_filter, &QComboBox::currentIndexChanged, this, guarded(title, [this] { refresh_notes(); }));
    connect(previous_note, &QPushButton::clicked, this, guarded(title, [this] { notes_list->navigate(-1); }));
    connect(next_note, &QPushButton::clicked, this, guarded(title, [this] { notes_list->navigate(1); }));
    // The hook is fetched at the click and not captured here, so whatever is registered at that
    // moment is used, and a missing hook makes the button do nothing.
    connect(return_to_content, &QPushButton::clicked, this, guarded(title, [this] {
                if (const auto& back = window_.registry().get<NotesHooks>().return_to_content) back(window_);
            }));
    connect(return_to_beta, &QPushButton::clicked, this, guarded(title, [this] {
                if (const auto& back = window_.registry().get<NotesHooks>().return_to_beta_review) back(window_);
            }));
    connect(import_button, &QPushButton::clicked, this, guarded(title, [this] { import_editor_notes(); }));
    connect(add_button, &QPushButton::clicked, this, guarded(title, [this] { add_note(); }));
    connect(notes_list, &NotesView::itemClicked, this,
            guarded(title, [this](QListWidgetItem* item) { navigate_note(item); }));
    connect(notes_list, &NotesView::itemDoubleClicked, this,
            guarded(title, [this](QListWidgetItem* item) { edit_note(item); }));
    // Each request names its note; the panel's handler runs inside the error guard like a command.
    const auto by_id = [this, title](void (NotesPanel::*handler)(const QString&)) {
        return guarded(title, [this, handler](const QString& id) { (this->*handler)(id); });
    };
    // Written out instead of using by_id because delete_note() takes an optional id, so its member
    // pointer does not match the handler type. The reply request below differs too: it carries a
    // text beside the id.
    connect(notes_list, &NotesView::ownNoteDeleteRequested, this,
            guarded(title, [this](const QString& id) { delete_note(id); }));
    connect(notes_list, &NotesView::readerReplyRequested, this,
            guarded(title, [this](const QString& id, const QString& text) { reply_reader_comment(id, text); }));
    connect(notes_list, &NotesView::readerResolveRequested, this, by_id(&NotesPanel::resolve_reader_comment));
    connect(notes_list, &NotesView::readerDismissRequested, this, by_id(&NotesPanel::dismiss_reader_comment));
    connect(notes_list, &NotesView::readerReopenRequested, this, by_id(&NotesPanel::reopen_reader_comment));
    connect(notes_list, &NotesView::readerRetryRequested, this, by_id(&NotesPanel::retry_reader_comment));
    connect(notes_list, &NotesView::editorPlaceRequested, this, by_id(&NotesPanel::place_editor_note));
}

void NotesPanel::_set_notes_options_expanded(bool expanded) {
    if (!notes_options) return;
    notes_options->setVisible(expanded);
    const QString text = expanded ? QStringLiteral("Hide note controls") : QStringLiteral("Show note controls");
    notes_options_toggle->setText(text);
    notes_options_toggle->setAccessibleName(text);
    notes_options_toggle->setToolTip(expanded ? QStringLiteral("Hide filters and navigation to make more room for notes")
                                              : QStringLiteral("Show note filters, import, and navigation"));
    notes_options_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // When the author clicks the toggle, its state already matches and this is skipped. When code
    // calls the method, the blocker keeps setChecked() from emitting `toggled` and running this
    // method a second time.
    if (notes_options_toggle->isChecked() != expanded) {
        const QSignalBlocker blocker(notes_options_toggle);
        notes_options_toggle->setChecked(expanded);
    }
}

QString NotesPanel::filter_key() const {
    return notes_filter ? notes_filter->currentData().toString() : QStringLiteral("all");
}

void NotesPanel::select_filter(const QString& key) {
    if (!notes_filter) return;
    const int index = notes_filter->findData(key);
    // findData() gives -1 for a key that is not in the list, and the current filter then stays.
    // Selecting a different entry refreshes the list through currentIndexChanged; selecting the
    // current one sends no signal.
    if (index >= 0) notes_filter->setCurrentIndex(index);
}

// ---- refreshing ----

NotesPanel::Place NotesPanel::place(const QTextCursor& cursor) {
    // Counts how often a place is really measured. Measuring lays out the anchor's line, which is
    // the cost that placement_current() and refresh_notes() try to avoid.
    ++measurements_;
    editor::PagedEditor& editor = *window_.editor();
    const QRectF rect = editor.core().cursor_body_rect(cursor);
    // The rectangle is in body coordinates, which know nothing of pages. It is turned into a page
    // and a point on that page, and only then scaled: with a page origin of 1200, a point at 100
    // and a zoom of 1.5, the y is 1200 + 150 = 1350.
    const layout::PagePoint point = editor.core().page_layout().body_to_page(rect.topLeft());
    return {double(cursor.selectionStart()), editor.page_origin(point.page).y() + point.point.y() * editor.zoom(),
            point.page};
}

NotesPanel::PageView NotesPanel::page_view() const {
    // Gathers what shifts places without any change to the text: the top of the first page, the
    // layout's height, the zoom and the number of page columns. replaced_since_seen() trusts old
    // places only while all four are unchanged.
    const editor::PagedEditor& editor = *window_.editor();
    return {editor.page_origin(0).y(), editor.layout_size().height(), editor.zoom(), editor.page_columns()};
}

// Visits rows in a fixed order, which the comparison by index in placement_current() depends on.
// `anchor` is null for a row without a live place. Decorated reader rows are temporaries: without
// `made` they end with the visit, so a visitor may not keep their address. With `made` they are
// stored in a deque, whose push_back leaves references to earlier elements valid, and
// refresh_notes() can point at them until it has built its list.
void NotesPanel::each_row(const std::function<void(const Json& row, const QTextCursor* anchor)>& visit,
                          std::deque<Json>* made) {
    // Read-only: a write access would count as a change of the notes.
    const DocumentSession& session = *window_.active_session();
    const auto& cursors = session.note_cursors();
    for (const Json& note : window_.project().notes) {
        if (!note.is_object()) continue;
        const auto found = cursors.find(json_text(note, "id"));
        // A cursor may still exist for a note that should not be shown beside the text. Orphaned
        // notes and resolved editor notes are visited without their anchor, so they get no place
        // in the column.
        const bool live = found != cursors.end() && !is_orphaned(note) &&
                          !(is_editor_note(note) && json_text(note, "status") == QLatin1String("resolved"));
        visit(note, live ? &found->second : nullptr);
    }
    const PublishingFindings& findings = session.publishing();
    // Findings marked as deferred are left out entirely, not merely shown without a place.
    if (!findings.deferred && findings.notes.is_array()) {
        for (const Json& finding : findings.notes) {
            if (!finding.is_object()) continue;
            const auto found = findings.cursors.find(json_text(finding, "id"));
            visit(finding, found != findings.cursors.end() && !is_orphaned(finding) ? &found->second : nullptr);
        }
    }
    if (ReaderController* reader = window_.reader_integration()) {
        const Json rows = reader->rows();
        const Json& settings = window_.project().settings;
        for (const Json& row : rows.is_array() ? rows : Json::array()) {
            if (!row.is_object()) continue;
            // The cursor lives in this loop step only, so a visitor that needs it later has to
            // copy it, as both visitors in this file do.
            const std::optional<QTextCursor> anchor = reader->anchor(row);
            if (!made) {
                visit(decorate_reader_note(settings, row), anchor ? &*anchor : nullptr);
                continue;
            }
            made->push_back(decorate_reader_note(settings, row));
            visit(made->back(), anchor ? &*anchor : nullptr);
        }
    }
}

NotesPanel::RowsStamp NotesPanel::rows_stamp() const {
    // Two equal stamps mean the same session and the same reader controller, neither with a new
    // revision since. The pointers are part of it because another manuscript could happen to carry
    // the same revision number. Without a session or a reader the revision is 0.
    const DocumentSession* session = window_.active_session();
    const ReaderController* reader = window_.reader_integration();
    return {session, session ? session->notes_revision() : 0, reader, reader ? reader->revision() : 0};
}

std::size_t NotesPanel::digest(const Json& row) {
    // The hash is kept in place of a copy of the row. Reader rows arrive here already decorated
    // from the project's settings, so a change that shows only in the decoration alters the digest
    // too.
    ++digests_;
    return std::hash<Json>{}(row);
}

double NotesPanel::column_origin() const {
    const editor::PagedEditor* editor = window_.editor();
    // Gives the top of the editor's viewport in the list's own coordinates. A place's y plus this
    // origin is the height at which its card belongs in the list, so when either widget moves
    // against the other, the cards have to be set out again.
    return editor ? notes_list->mapFromGlobal(editor->viewport()->mapToGlobal(QPoint(0, 0))).y() : 0.0;
}

std::pair<int, int> NotesPanel::replaced_since_seen(bool rows_as_seen) {
    // Returns the first and last page whose anchors must be measured again. Where old places
    // cannot be relied on, the range runs from 0 to the largest int: placement_current() then
    // measures every page it meets, and refresh_notes(), which reuses only pages below the first
    // number, reuses none.
    editor::PagedEditor* editor = window_.editor();
    if (!editor || !rows_as_seen || seen_listing_ || page_view() != seen_view_)
        return {0, std::numeric_limits<int>::max()};
    return editor->core().page_layout().replaced_pages_since(seen_placements_);
}

// Tells whether the list as last filled is still right, and brings seen_ up to date on the way:
// pages, anchors, the stamp and the layout's placements. After a false result seen_ may be partly
// updated, so a refresh has to follow, as it does in follow().
bool NotesPanel::placement_current() {
    if (column_origin() != seen_origin_ || seen_listing_ != all_notes->isChecked()) return false;
    // Unless something wrote to them since, the rows and their anchors are those of the last
    // refresh, and only the anchors need reading: the cursors it kept have followed the text.
    const RowsStamp stamp = rows_stamp();
    const bool rows_as_seen = stamp == seen_stamp_;
    // Anchors on the pages outside those the layout placed anew stand where they stood (a written
    // anchor may stand anywhere).
    editor::PagedEditor* editor = window_.editor();
    const std::pair<int, int> replaced = replaced_since_seen(rows_as_seen);
    std::vector<double> positions;
    const auto stands = [&](Seen& seen, const QTextCursor* anchor) {
        // A row that gained or lost its anchor moves between the placed and the unplaced ones,
        // which always needs a refresh.
        if (seen.y.has_value() != (anchor != nullptr)) return false;
        if (seen_listing_) {
            // In the list of all notes a changed position alone does no harm. It is collected
            // here, one entry per row in the order of seen_, and the order is judged once at the
            // end.
            positions.push_back(anchor ? double(anchor->selectionStart()) : UNPLACED_NOTE);
        } else if (anchor && seen.page >= replaced.first && seen.page <= replaced.second) {
            const Place now = place(*anchor);
            // Beside each other in the page grid, pages share their y.
            seen.page = now.page;
            // Compared exactly: the slightest shift of an anchor on a newly placed page makes the
            // cards stale.
            return now.y == seen.y;
        }
        return true;
    };
    if (rows_as_seen) {
        // In one column of pages a passage further on in the text stands no higher: past the first
        // anchor that stands below the column, as it stood, no card comes into sight.
        const bool one_column = !seen_listing_ && editor && editor->page_columns() == 1;
        // The y at which a card would start below the list's lower edge. With a height of 600 and
        // an origin of -20 the limit is 620: an anchor at y 700 belongs at 680 in the list, out of
        // sight.
        const double below = notes_list->height() - seen_origin_;
        for (std::size_t each = 0; each < seen_.size(); ++each) {
            // Places are walked in text order, which the early stop below depends on. The list of
            // all notes walks seen_ itself, so that `positions` lines up with its indexes.
            Seen& seen = seen_[seen_listing_ ? each : seen_order_[each]];
            if (!stands(seen, seen.anchor ? &*seen.anchor : nullptr)) return false;
            if (one_column && seen.y && *seen.y > below) {
                // These rows were skipped, so their stored page and y may be out of date. Clearing
                // `read` makes the next refresh measure them instead of carrying the old values
                // over.
                for (std::size_t rest = each + 1; rest < seen_.size(); ++rest) seen_[seen_order_[rest]].read = false;
                break;
            }
        }
    } else {
        size_t index = 0;
        bool same = true;
        // Something was written, so rows are compared one by one with the last refresh. each_row()
        // cannot be stopped, hence the flag that turns the remaining visits into no-ops. The index
        // is tested before seen_ is read, which covers rows added at the end, and a matching row
        // takes over its new cursor.
        each_row([&](const Json& row, const QTextCursor* anchor) {
            if (!same) return;
            same = index < seen_.size() && seen_[index].row == digest(row) && stands(seen_[index], anchor);
            if (same) seen_[index++].anchor = anchor ? std::optional<QTextCursor>(*anchor) : std::nullopt;
        });
        // Catches rows that went missing at the end: with five rows seen and the last one deleted,
        // the four others match, but index 4 is not 5.
        if (!same || index != seen_.size()) return false;
        // A write that left every row as it was.
        seen_stamp_ = stamp;
    }
    if (!seen_listing_) {
        // The next check asks for the pages replaced since now, not since the last refresh.
        // Without this the same pages would be measured again each time.
        if (editor) seen_placements_ = editor->core().page_layout().placements();
        return true;
    }
    // The list shows no places, only the document order, which holds while the rows the last
    // refresh put in order are still in order.
    std::vector<size_t> order(seen_.size());
    for (size_t each = 0; each < order.size(); ++each) order[each] = each;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return seen_[a].position < seen_[b].position; });
    // `order` is the sequence on show, judged here by the new positions. Old positions 10 and 30
    // that became 15 and 28 still hold; 40 and 35 do not. Equal positions count as well: if row 1
    // was shown before row 0 and both now stand at 10, a refresh would put row 0 first, so the
    // list is stale.
    for (size_t each = 1; each < order.size(); ++each) {
        const size_t a = order[each - 1], b = order[each];
        if (positions[b] < positions[a] || (positions[b] == positions[a] && b < a)) return false;
    }
    return true;
}

// Returns true when the list was filled again. A change of the pane skips the comparison
// altogether.
bool NotesPanel::follow(Changes what) {
    if (!notes_list || !all_notes) return false;
    // A write to the notes (marked by the session) changes what is shown only when a row or an
    // anchor differs, which the comparison finds; another manuscript is collected afresh.
    if (!(what & Change::pane) && placement_current()) return false;
    refresh_notes();
    return true;
}

void NotesPanel::refresh_notes() {
    if (!notes_list || !all_notes) return;
    // An active session is required from here on; the check above covers only widgets that are not
    // built yet.
    DocumentSession& session = *window_.active_session();
    return_to_content->setVisible(std::as_const(session).publishing().review.has_value());
    return_to_beta->setVisible(session.beta_review().has_value());

    const QString key = filter_key();
    struct Collected {
        double position;
        const Json* row;
        std::optional<double> y;
    };
    std::vector<Collected> kept;
    // `kept` points into this deque for the reader rows, so it has to live until the rows are
    // handed over below.
    std::deque<Json> made;
    // The same rows' anchors on pages before the first one placed anew keep the places last read.
    const bool listing = all_notes->isChecked();
    // Has to come before seen_listing_, seen_view_ and seen_placements_ are set anew, because
    // replaced_since_seen() compares the present state with those of the last refresh.
    const int placed_before = listing ? 0 : replaced_since_seen(rows_stamp() == seen_stamp_).first;
    std::vector<Seen> previous = std::exchange(seen_, {});
    seen_origin_ = column_origin();
    // Reading an anchor's place lays out its line: the list of all notes does without.
    seen_listing_ = listing;
    each_row([&](const Json& row, const QTextCursor* cursor) {
        Place where{UNPLACED_NOTE, std::nullopt, 0};
        const std::size_t row_digest = digest(row);
        // Each visit adds one entry to seen_, so its size is the index of the row being visited,
        // and the entry at that index in `previous` is the same row if nothing was inserted or
        // removed. The digest test below confirms it.
        const Seen* before = seen_.size() < previous.size() ? &previous[seen_.size()] : nullptr;
        // The y of 0.0 only says that the row has an anchor, which is what the "unattached" filter
        // asks. If the layout replaced pages 4 to 9, the next branch keeps the y of a row on page
        // 3, while one on page 4 is measured again. The text position is read afresh in every
        // case.
        if (cursor && seen_listing_)
            where = Place{double(cursor->selectionStart()), 0.0, 0};
        else if (cursor && before && before->row == row_digest && before->read && before->y &&
                 before->page < placed_before)
            where = Place{double(cursor->selectionStart()), before->y, before->page};
        else if (cursor)
            where = place(*cursor);
        // Rows the filter hides are remembered too, so a later change to one of them is noticed.
        seen_.push_back({row_digest, cursor ? std::optional<QTextCursor>(*cursor) : std::nullopt, where.position,
                         where.y, where.page});
        if (notes_filter_admits(key, row, where.y)) kept.push_back({where.position, &row, where.y});
    }, &made);
    if (editor::PagedEditor* editor = window_.editor()) {
        seen_view_ = page_view();
        seen_placements_ = editor->core().page_layout().placements();
    }
    seen_stamp_ = rows_stamp();
    seen_order_.resize(seen_.size());
    for (std::size_t each = 0; each < seen_.size(); ++each) seen_order_[each] = each;
    std::stable_sort(seen_order_.begin(), seen_order_.end(),
                     [this](std::size_t a, std::size_t b) { return seen_[a].position < seen_[b].position; });
    // Stable, so rows at the same position keep the gathered order: the project's notes, then
    // findings, then reader comments.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Collected& a, const Collected& b) { return a.position < b.position; });
    std::vector<NoteRow> rows;
    rows.reserve(kept.size());
    for (const Collected& collected : kept) rows.push_back({*collected.row, collected.y});
    ++refreshes_;
    notes_list->update_notes(rows, seen_listing_);
}

// ---- note operations ----

bool NotesPanel::editing_allowed() const { return !window_.editor()->core().read_only(); }

// Returns the stored note itself, for changing in place, or null. The pointer goes stale once the
// array of notes grows or shrinks. Findings and reader comments are not in this record, so their
// ids give null unless a note shares them.
Json* NotesPanel::project_note(const QString& note_id) {
    for (Json& note : window_.active_session()->notes_record().notes)
        if (note.is_object() && json_text(note, "id") == note_id) return &note;
    return nullptr;
}

std::optional<QString> NotesPanel::_note_text_dialog(const QString& title, const QString& prompt, const QString& text) {
    QDialog dialog(&window_);
    dialog.setWindowTitle(title);
    dialog.setMinimumWidth(460);
    dialog.resize(480, 280);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto* label = new QLabel(prompt);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* editor = new QPlainTextEdit;
    editor->setPlainText(text);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(editor, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons->buttons()) button->setMinimumSize(110, 32);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    editor->setFocus();
    // No value means the author cancelled. An emptied text that was confirmed comes back as an
    // empty string, which the caller can tell apart.
    if (window_.prompts().run(dialog) != QDialog::Accepted) return std::nullopt;
    return editor->toPlainText();
}

void NotesPanel::add_note(const std::optional<QTextCursor>& selection_cursor) {
    editor::PagedEditor& editor = *window_.editor();
    if (editor.core().read_only()) return;
    const bool on_selection = selection_cursor && selection_cursor->hasSelection();
    QTextCursor source = on_selection ? *selection_cursor : editor.core().cursor();
    const std::optional<QString> entered = _note_text_dialog(
        on_selection ? QStringLiteral("Note on selected text") : QStringLiteral("Note at cursor"),
        QStringLiteral("Note (never printed)"), QString());
    if (!entered) return;
    const QString text = entered->trimmed();
    if (text.isEmpty()) return;

    // The fresh record writes every note's anchor back and gives new paragraphs their ids.
    window_.snapshot();
    QTextDocument& document = *editor.core().document();
    Json anchor;
    QTextCursor live(&document);
    if (on_selection) {
        const int start = source.selectionStart();
        const int end = source.selectionEnd();
        const QTextBlock start_block = document.findBlock(start);
        const QTextBlock end_block = document.findBlock(end);
        if (!start_block.isValid() || !end_block.isValid() || end <= start) return;
        // Offsets count from the start of their own paragraph, so they survive edits in other
        // paragraphs. A selection from 105 to 140, with paragraphs beginning at 100 and 130, is
        // stored as offset 5 in the first and endOffset 10 in the second.
        anchor = {{"blockId", to_std(block_id(start_block))},
                  {"offset", std::max(0, start - start_block.position())},
                  {"endBlockId", to_std(block_id(end_block))},
                  {"endOffset", std::max(0, end - end_block.position())},
                  {"affinity", "selection"}};
        // The anchor is set to the end and the position to the start, so the cursor's own position
        // is where the passage begins.
        live.setPosition(end);
        live.setPosition(start, QTextCursor::KeepAnchor);
    } else {
        source.clearSelection();
        anchor = {{"blockId", to_std(block_id(source.block()))},
                  {"offset", source.positionInBlock()},
                  {"affinity", "after"}};
        live = source;
    }
    const QString id = uid();
    const std::string stamp = to_std(now());
    window_.active_session()->notes_record().notes.push_back(
        {{"id", to_std(id)}, {"text", to_std(text)}, {"created", stamp}, {"modified", stamp}, {"anchor", anchor}});
    // The live cursor is what each_row() looks up. With the stored anchor alone, the refresh below
    // would list the new note as unplaced.
    window_.active_session()->note_cursors()[id] = live;
    window_.view().toggle_notes(true);
    window_.on_change();
    refresh_notes();
}

// Without an item the list's current one is taken. The result is a copy, so it stays usable while
// a dialog is open or the record changes, but editing it does not change the stored note.
std::optional<Json> NotesPanel::selected_note(QListWidgetItem* item) {
    if (!item && notes_list) item = notes_list->currentItem();
    if (!item) return std::nullopt;
    const QString id = item->data(NOTE_ID_ROLE).toString();
    for (const Json& note : window_.project().notes)
        if (note.is_object() && json_text(note, "id") == id) return note;
    const Json& findings = std::as_const(*window_.active_session()).publishing().notes;
    for (const Json& finding : findings.is_array() ? findings : Json::array())
        if (json_text(finding, "id") == id) return finding;
    if (ReaderController* reader = window_.reader_integration()) {
        const Json rows = reader->rows();
        for (const Json& row : rows.is_array() ? rows : Json::array())
            if (row.is_object() && json_text(row, "id") == id)
                return decorate_reader_note(window_.project().settings, row);
    }
    return std::nullopt;
}

void NotesPanel::navigate_note(QListWidgetItem* item) {
    const std::optional<Json> row = selected_note(item);
    if (!row) return;
    if (is_reader_comment(*row)) {
        // A comment the controller cannot go to in the text is opened in its own window instead.
        if (ReaderController* reader = window_.reader_integration(); reader && !reader->navigate(*row))
            reader->comment_window(*row);
        return;
    }
    editor::PagedEditor& editor = *window_.editor();
    DocumentSession& session = *window_.active_session();
    const QString id = json_text(*row, "id");
    const DocumentSession& reading = session;
    // Findings keep their cursors apart from those of the notes. The const reference is used so
    // that looking something up is not taken for a write to the session.
    const auto& cursors = is_finding(*row) ? reading.publishing().cursors : reading.note_cursors();
    const auto show = [&editor](const QTextCursor& cursor) {
        editor.core().set_cursor(cursor.hasSelection() ? cursor : point_note_display_cursor(cursor));
        editor.core().cursor_updated();
        editor.setFocus();
    };
    if (const auto found = cursors.find(id); found != cursors.end() && !is_orphaned(*row)) {
        show(found->second);
        return;
    }
    // The stored anchor is tried for notes only; a finding without a live cursor leads nowhere.
    if (is_finding(*row)) return;

    // No live cursor: the stored anchor, resolved against the live document.
    QTextDocument& document = *editor.core().document();
    const std::optional<QTextCursor> cursor =
        anchor_cursor(document, blocks_by_id(document), json_member(*row, "anchor", null_json()));
    if (!cursor) return;
    // Kept as the note's live cursor, so the next visit finds it directly.
    session.note_cursors()[id] = *cursor;
    show(*cursor);
}

void NotesPanel::edit_note(QListWidgetItem* item) {
    if (!editing_allowed()) return;
    const std::optional<Json> row = selected_note(item);
    if (!row) return;
    const NotesHooks& hooks = window_.registry().get<NotesHooks>();
    if (is_editor_note(*row)) {
        // A placed note is reviewed beside its passage; an orphaned one waits for the author to find it.
        if (!is_orphaned(*row)) navigate_note(item);
        if (hooks.review_note) hooks.review_note(window_, *row);
        return;
    }
    if (is_finding(*row)) return;
    if (is_reader_comment(*row)) {
        if (ReaderController* reader = window_.reader_integration()) reader->comment_window(*row);
        return;
    }
    const QString id = json_text(*row, "id");
    const std::optional<QString> text =
        _note_text_dialog(QStringLiteral("Edit note"), QStringLiteral("Note"), json_text(*row, "text"));
    // Looked up again by id because `row` is only a copy. After a cancelled dialog, or if the note
    // is no longer in the record, there is nothing to change.
    Json* note = text ? project_note(id) : nullptr;
    if (!note) return;
    (*note)["text"] = to_std(*text);
    (*note)["modified"] = to_std(now());
    window_.on_change();
    refresh_notes();
}

void NotesPanel::delete_note(const std::optional<QString>& note_id) {
    if (!editing_allowed()) return;
    std::optional<Json> row;
    if (note_id) {
        // An id given by the list is searched among the project's notes alone, so the branches for
        // findings and reader comments below concern a call without an id, which takes the
        // selected row.
        if (const Json* note = project_note(*note_id)) row = *note;
    } else {
        row = selected_note();
    }
    if (!row || is_finding(*row)) return;
    if (is_reader_comment(*row)) {
        window_.prompts().message(&window_, {QMessageBox::Information, QStringLiteral("Reader Comment"),
                                             QStringLiteral("Submitted reader feedback is retained separately "
                                                            "from author notes.")});
        return;
    }
    const QString id = json_text(*row, "id");
    const NotesHooks& hooks = window_.registry().get<NotesHooks>();
    if (is_editor_note(*row)) {
        // An editor note is not removed from here. A placed one is marked as resolved, while an
        // orphaned one is opened for review.
        if (is_orphaned(*row)) {
            if (hooks.review_note) hooks.review_note(window_, *row);
        } else if (hooks.editor_status) {
            hooks.editor_status(window_, id, QStringLiteral("resolved"));
        }
        return;
    }
    Message question{QMessageBox::Question, QStringLiteral("Delete note"), QStringLiteral("Delete this note?")};
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.default_button = QMessageBox::No;
    if (window_.prompts().message(&window_, question) != QMessageBox::Yes) return;
    model::ProjectRecord& project = window_.active_session()->notes_record();
    Json& notes = project.notes;
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        if (it->is_object() && json_text(*it, "id") == id) {
            notes.erase(it);
            // erase() invalidates the iterator, so the loop has to end here.
            break;
        }
    }
    window_.active_session()->note_cursors().erase(id);
    if (!project.tombstones.is_array()) project.tombstones = Json::array();
    // The deletion itself is recorded, with the note's id and the time, so the record still tells
    // that the note existed once it has left the array.
    project.tombstones.push_back({{"id", to_std(id)}, {"kind", "note"}, {"modified", to_std(now())}});
    // The list would otherwise go on holding the id of a note that is gone.
    if (notes_list && notes_list->selected == id) notes_list->selected.reset();
    window_.on_change();
    refresh_notes();
}

void NotesPanel::place_editor_note(const QString& note_id) {
    const Json* note = project_note(note_id);
    const NotesHooks& hooks = window_.registry().get<NotesHooks>();
    if (note && is_editor_note(*note) && hooks.review_note) hooks.review_note(window_, *note);
}

void NotesPanel::import_editor_notes() {
    if (const auto& import = window_.registry().get<NotesHooks>().import_copy) import(window_);
}

void NotesPanel::show_editing_copies() {
    if (const auto& history = window_.registry().get<NotesHooks>().show_history) history(window_);
}

// ---- reader comments ----

void NotesPanel::reply_reader_comment(const QString& note_id, const QString& text) {
    _reader_comment_action(note_id, QStringLiteral("reply"), json_string(text));
}

void NotesPanel::resolve_reader_comment(const QString& note_id) {
    // The list sends the same request for editor notes and reader comments. An id that belongs to
    // an editor note goes to the status hook; any other is treated as a reader comment.
    // reopen_reader_comment() divides them the same way.
    if (const Json* note = project_note(note_id); note && is_editor_note(*note)) {
        if (const auto& status = window_.registry().get<NotesHooks>().editor_status)
            status(window_, note_id, QStringLiteral("resolved"));
        return;
    }
    _reader_comment_action(note_id, QStringLiteral("resolve"), null_json());
}

void NotesPanel::dismiss_reader_comment(const QString& note_id) {
    _reader_comment_action(note_id, QStringLiteral("dismiss"), null_json());
}

void NotesPanel::reopen_reader_comment(const QString& note_id) {
    if (const Json* note = project_note(note_id); note && is_editor_note(*note)) {
        if (const auto& status = window_.registry().get<NotesHooks>().editor_status)
            status(window_, note_id, QStringLiteral("open"));
        return;
    }
    _reader_comment_action(note_id, QStringLiteral("reopen"), null_json());
}

void NotesPanel::_reader_comment_action(const QString& note_id, const QString& action, const Json& payload) {
    ReaderController* reader = window_.reader_integration();
    if (!editing_allowed() || !reader) return;
    // `row` points into this local array, which therefore has to stay alive to the end of the
    // method.
    const Json rows = reader->rows();
    const Json* row = nullptr;
    if (rows.is_array())
        for (const Json& candidate : rows)
            if (candidate.is_object() && json_text(candidate, "id") == note_id) row = &candidate;
    if (!row) return;
    Json& entry = reader_review_entry(window_.active_session()->notes_record().settings, note_id);
    // Notes which reader reply was the latest when the author acted, so a later reply can be told
    // from one already dealt with.
    entry["reviewedReaderReply"] = json_member(*row, "latestReaderReply", null_json());
    if (action == QLatin1String("reply")) {
        const QString text = (payload.is_string() ? json_text(payload) : QString()).trimmed();
        if (text.isEmpty()) return;
        entry["replies"].push_back({{"id", to_std(uid())}, {"role", "author"}, {"text", to_std(text)}, {"created", to_std(now())}});
        entry["status"] = "awaiting_reader";
    } else if (action == QLatin1String("resolve")) {
        entry["status"] = "resolved";
    } else if (action == QLatin1String("dismiss")) {
        entry["status"] = "dismissed";
    } else if (action == QLatin1String("reopen")) {
        entry["status"] = "open";
    } else {
        return;
    }
    entry["modified"] = to_std(now());
    // The reply is stored first: the controller finds its id in this entry.
    hand_over(entry, note_id, action, payload);
    // Called after hand_over(), so the change covers the delivery state as well: a cleared queue
    // or the actions still waiting.
    window_.on_change();
    refresh_notes();
}

void NotesPanel::retry_reader_comment(const QString& note_id) {
    ReaderController* reader = window_.reader_integration();
    if (!editing_allowed() || !reader) return;
    Json* store = reader_review_store(window_.active_session()->notes_record().settings, false);
    if (!store) return;
    const auto found = store->find(to_std(note_id));
    // Only an entry marked as waiting is sent again; one that was delivered has had the mark
    // erased by hand_over().
    if (found == store->end() || !found->is_object() || json_member(*found, "syncPending", null_json()) != Json(true))
        return;
    // The empty action adds nothing to the queue, so only what already waits goes out.
    hand_over(*found, note_id, {}, null_json());
    window_.on_change();
    refresh_notes();
}

// Actions that could not be delivered wait in the entry, oldest first, and go out before any
// later one, so the reader hears them in the order the author took them.
void NotesPanel::hand_over(Json& entry, const QString& note_id, const QString& action, const Json& payload) {
    Json queue = json_member(entry, "syncQueue", null_json());
    if (!queue.is_array()) queue = Json::array();
    // The new action joins at the end, behind those that failed earlier, and takes its turn like
    // them.
    if (!action.isEmpty()) queue.push_back({{"action", to_std(action)}, {"payload", payload}});
    CommentActions* actions = window_.reader_integration()->comment_actions();
    size_t sent = 0;
    QString failure;
    if (actions) {
        // `sent` counts deliveries and stops at the first failure. If the second of three actions
        // throws, it stays at 1, and the second and third remain for the next attempt; going on
        // would deliver the third ahead of the second.
        for (; sent < queue.size(); ++sent) {
            const Json& waiting = queue[sent];
            try {
                actions->comment_action(note_id, json_text(waiting, "action"), json_member(waiting, "payload", null_json()));
            } catch (const std::exception& error) {
                failure = error_text(error);
                break;
            }
        }
    }
    // Without a receiver nothing was sent, so the entry must not be cleared even though no error
    // occurred. An empty queue with a receiver present counts as delivered and removes the marks.
    if (actions && sent == queue.size()) {
        entry.erase("syncPending");
        entry.erase("syncError");
        entry.erase("syncQueue");
        return;
    }
    entry["syncPending"] = true;
    // With no receiver there is no new message, and an error stored by an earlier attempt stays.
    if (!failure.isEmpty()) entry["syncError"] = to_std(failure);
    entry["syncQueue"] = Json(queue.begin() + std::ptrdiff_t(sent), queue.end());
}

}  // namespace evrelle::shell

#include "moc_notes_panel.cpp"
