#pragma once

#include "common/registry.h"
#include "editor/attachments.h"
#include "editor/core/box_style_context.h"
#include "editor/core/formatting_marks.h"
#include "editor/core/image_commands.h"
#include "editor/core/table_columns.h"
#include "editor/core/text_box_commands.h"
#include "editor/editor_host.h"
#include "editor/page_sheets.h"
#include "editor/spellchecker.h"
#include "layout/highlights.h"
#include "layout/text_box_handles.h"
#include "model/record/project.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;
class QPainter;
class QTouchEvent;
class QScroller;
class QTextDocument;

namespace evrelle::editor {

class EditingCore;
class TextBoxEdit;
class TextBoxView;
class MasterView;
class ImageView;
class ContextMenuView;
class OverlayView;
class ViewCommands;

// How the pages look: paper, text and formatting-mark colours, and whether the marks show.
struct PaperLook {
    QColor paper{QStringLiteral("#ffffff")};
    QColor text{QStringLiteral("#20251f")};
    QColor marker{QStringLiteral("#7b827a")};
    bool markers = true;
};

// A zoom anchor: a point on a page that must keep showing at a viewport point.
struct ZoomAnchor {
    int page = 0;
    QPointF local;     // page-local point
    QPointF viewport;  // where it must stay on screen
};

// The widget in which the author writes: a scrolled surface of paper pages at their real trim
// size. The document, its record, the cursor, the page layout and every editing command live in
// the widget-free `EditingCore` the editor owns; the editor paints, scrolls, zooms, hit-tests and
// turns keys, mouse, touch and wheel into calls of its core. Callers reach the editing commands
// through the core's groups (`editor.core().images().align_selected_image(…)`); the view keeps
// only what needs it (focus, dialogs, the open text box, screen geometry).
//
// Coordinate spaces: viewport (mouse and paint positions), content (viewport + scroll values),
// page-local (page pixels at zoom 1 from the sheet's corner) and body (the continuous layout of
// the document). A page-local point q of page n shows at page_origin(n) + q × zoom.
class PagedEditor : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Distance in screen pixels between pages and above the first row: the class value. An
    // editor's own `gap()` is 28 in print layout and Multiple Pages and 6 in writing view.
    static constexpr int GAP = 28;
    static constexpr int WRITING_GAP = 6;
    static constexpr int RULER_SIZE = 44;

    explicit PagedEditor(QWidget* parent = nullptr, const Registry& registry = Registry::empty());
    ~PagedEditor() override;

    // The editing core this view shows and feeds.
    EditingCore& core() { return *core_; }
    const EditingCore& core() const { return *core_; }
    // The text-box and master-page parts of the view (text_box_view.h, master_view.h).
    TextBoxView text_box_view();
    MasterView master_view();
    // The images on screen and the context menu's parts (image_view.h, context_menu_view.h).
    ImageView image_view();
    ContextMenuView context_menu_view();
    // The overlay layers, the spell checker and the crutch-word highlights (overlay_view.h).
    OverlayView overlay_view();
    // The commands that need the view: clipboard, undo, lists, special characters, moving a
    // selection (ViewCommands below).
    ViewCommands commands();

    // The caret is `core().cursor()`; this hides the widget's pointer shape so that a call meant
    // for the caret cannot compile into one for the mouse pointer.
    QCursor cursor() const = delete;

    // ---- installation and state ----
    // Shows a record: populates the document (no `changed`, no undo history), builds a new page
    // layout, puts the caret at the start and scrolls to the top. Errors of populating propagate.
    // With `Part::first`, the record is a long book's first part, shown read-only from a document
    // of its own while the rest is read (`FirstPages`).
    enum class Part { whole, first };
    void set_project(model::ProjectRecord project, model::ProjectRecord* previous = nullptr, Part part = Part::whole);

    double zoom() const { return zoom_; }
    int gap() const { return gap_; }
    bool multiple_pages() const { return multiple_pages_; }
    // The colours the pages are painted in and whether formatting marks show; set by the window's
    // appearance, read by painting.
    PaperLook& look() { return look_; }
    const PaperLook& look() const { return look_; }
    bool ruler_visible() const { return ruler_visible_; }
    bool dragging() const { return dragging_; }
    const QString& preedit() const { return preedit_; }
    std::optional<int> focus_scroll_floor() const { return focus_scroll_floor_; }
    void set_focus_scroll_floor(std::optional<int> floor) { focus_scroll_floor_ = floor; }

    // Attachment points of later subsystems; each may be absent.
    QWidget* ruler() const { return ruler_; }
    QWidget* vertical_ruler() const { return vertical_ruler_; }
    TableCommands* tables() const { return tables_.get(); }
    WorkspaceBackground* workspace_background() const { return workspace_background_; }
    void set_workspace_background(WorkspaceBackground* background) { workspace_background_ = background; }

    // The host window's optional operations, or none.
    EditorHost* host() const { return host_; }
    void set_host(EditorHost* host) { host_ = host; }

    // ---- page grid, zoom and scrolling ----
    int page_columns() const;
    int page_rows() const;
    double grid_width() const;
    QPointF page_origin(int page) const;
    // Ascending [first, last) page indices in the rows the viewport shows.
    std::pair<int, int> visible_pages() const;
    std::optional<int> page_at(const QPointF& point) const;
    int active_page();
    QSizeF layout_size() const;
    void update_scrollbars();
    void set_ruler_visible(bool visible);
    void set_zoom(double percent);
    void set_writing_view(bool writing);
    void set_multiple_pages(bool enabled);
    int fit_print_page();
    std::optional<ZoomAnchor> zoom_anchor_at(const QPointF& point);

    // ---- caret and hit testing ----
    QRectF caret_rect();
    QRectF cursor_view_rect(const QTextCursor& cursor);
    // The document position under a viewport point, always a valid caret position.
    int hit(const QPointF& point);
    void ensure_cursor_visible();
    // Brings the caret into view once the pages are laid out again, also while another window
    // (a dialog whose command moved the caret) has the focus.
    void reveal_caret() { reveal_caret_after_step(); }

    // ---- hits of images and text boxes ----
    // The visually topmost floating image or text box under a point.
    struct FloatingHit {
        FloatingObject::Kind kind = FloatingObject::Kind::image;
        ImageFragment image;
        Json record;
        QRectF rect;
        int position = -1;  // text boxes: the anchor's position
    };

    struct TextBoxHit {
        TextBoxFragment box;
        QRectF rect;
    };

    // Stops following the document and every timer, for an editor about to go.
    void shut_down();

    // ---- context menu ----
    // Asks for a colour (the toolkit's colour dialog unless replaced); an invalid colour cancels.
    using ColorChooser = std::function<QColor(QWidget* parent, const QString& title, const QColor& initial)>;

    // The input method's questions about the caret, its paragraph and the selection.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // ---- mouse and touch ----
    enum class TouchPhase { begin, update, end, cancel };
    void touch_input(TouchPhase phase, const std::optional<QPointF>& point, qint64 timestamp);

    // ---- table column resizing ----
    // A viewport point in the document's body coordinates; none off the pages.
    std::optional<QPointF> table_body_point(const QPointF& point);
    // The column divider or table edge a press at a viewport point would drag; none when read-only,
    // off the pages or out of reach.
    std::optional<TableResizeTarget> table_resize_target(const QPointF& point);


private:
    friend class ViewCommands;
    // ---- commands that need the view, reached through `commands()` ----
    // Inserts at the caret and takes the focus; false when read-only or `text` is empty.
    bool insert_special_character(const QString& text);
    void insert_optional_hyphen();
    // With a box open, its own history first; once that is empty the edit closes and the
    // manuscript steps back. The view then goes to where the step put the caret, also when the
    // command came from a window that holds the focus (Find, a menu of another window).
    void undo();
    void redo();
    void select_all();
    void copy();
    void cut();
    void paste_plain();
    // Pastes `mime`, or the system clipboard's data when null; a refused paste says why in an
    // information box.
    void paste(const QMimeData* mime = nullptr);

    // Turns the touched paragraphs into a list of `style` ("bullet" or "number") or out of it, in
    // the open box when one is being edited, else in the manuscript.
    void toggle_list(const QString& style);

    // ---- moving a selection ----
    // Lifts the selection so that the pointer carries it; `point` (viewport pixels, the
    // viewport's centre when absent) is where the pointer holds it. Nothing when read-only or
    // nothing is selected.
    void start_move_selection(const std::optional<QPointF>& point = std::nullopt);
    // Puts the lifted text down at the target under the pointer as one undo step; beeps and keeps
    // the move without a valid target. True when the text moved.
    bool finish_move_selection();
    // Puts the lifted text back: the document and the earlier selection stay as they were.
    void cancel_move_selection();
    bool moving_selection() const;

    // Reached through `text_box_view()` and `master_view()`.
    friend class TextBoxView;
    friend class MasterView;
    friend class ImageView;
    friend class ContextMenuView;
    friend class OverlayView;
    OverlayLayers* overlays() const { return overlays_.get(); }
    // The spell checker of the writing aids, which registers itself here; none before.
    Spellchecker* spellchecker() const { return spellchecker_; }
    void set_spellchecker(Spellchecker* checker) { spellchecker_ = checker; }
    // The crutch-word highlights last computed (also the "crutch" overlay layer); emptied when a
    // project is loaded.
    Selections& crutch_highlights() { return crutch_highlights_; }
    const Selections& crutch_highlights() const { return crutch_highlights_; }
    // The spell checker's underlines of its last finished pass, painted after the overlay layers;
    // emptied when a project is loaded.
    Selections& spelling() { return spelling_; }
    // Pastes the program's own image data; a refusal says why in an information box.
    bool paste_evrelle_image(const QMimeData* mime);
    // The properties dialog of the selected image; true when it was accepted and applied.
    bool image_properties();
    // Where an image shows, in viewport pixels; none off the pages.
    std::optional<QRectF> image_view_rect(const ImageFragment& image);
    std::optional<QRectF> floating_image_view_rect(const ImageFragment& image);
    // The selected image's resize handle: a 10-pixel square on its bottom-right corner.
    std::optional<QRectF> image_handle_rect();
    // The context menu's "Format" and "Paragraph" submenus, added to `parent`.
    QMenu* build_context_format_menu(QMenu& parent);
    QMenu* build_context_paragraph_menu(QMenu& parent);
    // The colour choosers behind "Text Color…" and "Highlight Color…": the chosen colour as
    // "#rrggbb", or none when cancelled or read-only.
    std::optional<QString> choose_context_text_color();
    std::optional<QString> choose_context_highlight_color();
    void set_color_chooser(ColorChooser chooser) { color_chooser_ = std::move(chooser); }
    // ---- text boxes (paged_editor_text_boxes.cpp) ----
    // Inserts a box at the caret on the visible page under it, selects it and opens it for editing.
    bool insert_text_box();
    TextBoxFragment text_box_fragment_at_position(int position);
    // A box's unrotated rectangle in viewport pixels, never smaller than 24 × 24.
    QRectF text_box_rect(const Json& box);
    // The box under a viewport point: the highest stacking order, then the first in the text.
    std::optional<TextBoxHit> text_box_at_point(const QPointF& point);
    bool set_text_box_data(int position, const Json& box);
    void select_text_box(const TextBoxFragment& box);
    bool begin_text_box_move(const QPointF& point);
    void update_text_box_move(const QPointF& point);
    void finish_text_box_move();
    bool change_selected_text_box_z(int delta);
    bool delete_selected_text_box();
    // Opens the selected box for editing on the page; true when an edit is open afterwards.
    // `initial_text` is typed after the box's text.
    bool start_text_box_edit(const std::optional<QString>& initial_text = std::nullopt);
    // Closes an open edit and writes a changed box text into the record as one undo step, so that
    // saving, export and printing see what was typed in a box.
    void finish_text_box_edit();
    TextBoxEdit* text_box_editor() const;
    // What the open edit holds now (`text`, `html`, `paragraphStyles`, `styles`); none when closed.
    std::optional<Json> text_box_edit_state() const;

    // ---- text-box object commands (paged_editor_box_objects.cpp) ----
    // Draw mode: the next left drag on a page draws a box; `repeat` keeps drawing after each.
    bool begin_draw_text_box(bool repeat = false);
    bool drawing_text_box() const { return box_draw_.has_value(); }
    bool create_text_box(const Json& box, bool edit = true);
    bool update_text_box(const Json& changes);
    bool duplicate_text_box();
    bool paste_text_box(const QMimeData* mime);
    bool arrange_text_box(bool front);
    // The selected box's handles in viewport pixels; empty while it is edited or locked.
    layout::BoxHandles box_handles();


    // ---- text-box dialogs and menu (paged_editor_box_dialogs.cpp) ----
    void format_box_dialog();
    void box_menu(QMenu& menu);
    void box_paragraph_dialog();
    // Space before and after become 0 in the open box's selected paragraphs, or its whole text.
    void remove_box_paragraph_spacing(bool whole);

    // ---- master pages that need the view (dialogs, menus, the following-pages choice) ----
    bool capture_master(int page, const QString& name, const std::optional<Json>& following = std::nullopt);
    // Sets up the following pages in their dialog, then makes page 0 the first-page master; false
    // when cancelled.
    bool set_master_first_page();
    bool apply_master(int page, const std::optional<QString>& name);
    // Edits a master ("first", "following") or, with `name` "detached", the page's own layout in a
    // modal dialog with an editor of its own; nothing changes unless the author saves.
    void edit_master(const QString& name, std::optional<int> page = std::nullopt);
    // Adds the "Master Pages" submenu for `page` to a context menu; nothing off the pages or in
    // master edit mode.
    void master_menu(QMenu& menu, std::optional<int> page);
    // The editor of a master page's objects: it takes no text outside text boxes.
    bool master_edit_mode() const { return master_edit_mode_; }
    void set_master_edit_mode(bool on) { master_edit_mode_ = on; }

    // Used only by the editor itself.
    bool caret_visible() const { return caret_visible_; }
    void set_preedit(const QString& text) { preedit_ = text; }
    // Stores the anchor the next `set_zoom` keeps in place (Ctrl with the wheel, fit page).
    void set_pending_zoom_anchor(const std::optional<ZoomAnchor>& anchor) { pending_anchor_ = anchor; }
    // The first image (document order) whose rectangle, grown by 3 pixels, holds the point.
    ImageFragment image_at_point(const QPointF& point);
    std::optional<FloatingHit> floating_object_at_point(const QPointF& point);
    // Floating images and text boxes of one layer ("behind" or the front one) on one page, or on
    // every page; painted in stacking order.
    void draw_floating_objects(QPainter& painter, bool behind, std::optional<int> page);
    void draw_image_selection(QPainter& painter);
    // The formatting marks of one page, with the painter set to that page's page pixels.
    void draw_markers(QPainter& painter, int page);
    // The selected box when the point lies on its border band.
    std::optional<TextBoxHit> text_box_move_edge_at_point(const QPointF& point);
    static QString text_box_layout_mode(const Json& box) { return TextBoxCommands::text_box_layout_mode(box); }
    void draw_text_box_selection(QPainter& painter);
    // Lays the open edit over its box; every paint, scroll and zoom calls it.
    void position_text_box_editor();
    bool copy_text_box();
    std::optional<QString> box_handle_at(const QPointF& point);
    // The settings and cursor a paragraph-style command would act on: the open box's (its own
    // registry as `styles`) while one is edited, else the manuscript's.
    Json active_settings() { return editor::active_settings(*core_); }
    QTextCursor active_cursor() { return editor::active_cursor(*core_); }
    // Selects `box` and shows its menu without blocking, closing one still open from before.
    void show_box_menu(const TextBoxFragment& box, const QPoint& global);
    // Puts `value` in place of the word `cursor` selects (a spelling suggestion), one undo step.
    void replace_word(const QTextCursor& cursor, const QString& value);
    // Applies a style from the Apply Style submenu to the selected paragraphs; a personal style
    // the manuscript lacks is added to it first.
    void apply_context_style(const Json& definition, bool personal);
    void stop_selection_drag();

signals:
    // The document's content changed.
    void changed();
    // Caret, selection or selected object changed; also after every repagination.
    void positionChanged();
    // The visible part of the pages changed.
    void visibleChanged();
    // More of a book opened with its first pages was laid out: the page count moved.
    void pagesCounted();
    // Another manuscript is about to be installed; gestures on the current one end now.
    void projectAboutToChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // While a box is open for editing, the focus goes to its widget.
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;
    bool show_link_tip(const QPoint& point, const QPoint& global);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The link of the text under a viewport point; none off the text or where no link is.
    std::optional<QString> link_at(const QPointF& point);
    // Follows a link: a place in the book gets the caret, a web address goes to the host, which
    // asks before opening it. False when an internal link's place is gone.
    bool follow_link(const QString& link);
    // The view's part of the core's steps.
    void show_cursor_update(bool reveal);
    void show_repagination(bool reveal);
    void reveal_caret_after_step();
    // The document position the author is looking at, for a step that changes many places.
    std::optional<int> place_in_view();
    // Repaints each ruler unless the caret's page, paragraph and indents are those it last painted.
    void update_rulers_for_caret();
    // Repaints what an edit or a caret move changed: only the edited paragraph, the page bands and
    // the caret while the edit left every line below it in place, otherwise the whole view.
    void note_contents_change(int position, int removed, int added);
    void repaint_edit();
    void repaint_caret();
    void repaint_from_replaced();
    bool edit_kept_lines() const;
    // Whether the document's height and page count are those of the last paint.
    bool lines_as_painted() const;
    void remember_painted(const QRectF& caret);
    // Forgets what the last project left on screen and shows the new one from the top.
    void reset_view();
    // The steps around putting another record in place: what the old one had going ends, nothing
    // half-filled is painted, and the view starts at the top.
    void replace_project(const std::function<void()>& replace);
    void scrolled();
    double grid_left() const;
    bool touch_event(QTouchEvent* event);
    void blink_caret();
    void restore_anchor(const ZoomAnchor& anchor);
    void deferred_zoom_pass(int serial);
    void keep_page_height(int page, double former_top);
    double page_top_in_viewport(int page) const;
    void update_selection_drag(const QPointF& point);
    void begin_table_resize(const TableResizeTarget& target);
    void update_table_resize(const QPointF& point);
    // Ends a running resize; also when its release never arrives (focus lost, hidden, a move
    // without the button, a lost mouse grab).
    void finish_table_resize();
    int edge_amount() const;
    void autoscroll_tick();
    bool handle_standard_key(QKeyEvent* event);
    // Master edit mode's refusal of text outside text boxes; true when the key was refused.
    bool refuse_master_key(QKeyEvent* event);
    void show_layout_tip(const QString& text);
    void draw_master_badge(QPainter& painter, const Json& state, int page, const QRectF& sheet);
    bool handle_caret_key(QKeyEvent* event);
    bool handle_editing_key(QKeyEvent* event);
    // The image part of a left press; true when an image took it.
    bool press_image(const QPointF& point);
    // Pointer moves and releases that belong to a running image gesture; true when one ran.
    bool move_image_gesture(const QPointF& point, Qt::MouseButtons buttons);
    bool release_image_gesture();
    // The pointer shape over images; none where no image claims the point.
    std::optional<Qt::CursorShape> image_pointer_shape(const QPointF& point);
    int page_step_lines() const;
    // The text-box handles and gestures; true when the event is consumed.
    bool box_object_press(QMouseEvent* event);
    bool box_object_move(QMouseEvent* event);
    bool box_object_release(QMouseEvent* event);
    bool box_object_key(QKeyEvent* event);
    void finish_box_transform_drag();
    void draw_box_controls(QPainter& painter);
    // The text-box parts of the pointer and the keys; true when a box took the input.
    bool press_text_box_border(const QPointF& point);
    bool press_floating_text_box(const TextBoxHit& hit, const QPointF& point);
    bool handle_text_box_key(QKeyEvent* event);
    // Drops an open edit without writing it (another project is installed).
    void discard_text_box_edit();
    bool handle_move_key(QKeyEvent* event);
    void update_move_target(const QPointF& point);
    void move_autoscroll_tick();
    void draw_move_overlay(QPainter& painter);
    void show_move_end();
    void fill_text_menu(QMenu& menu, int position, const QPointF& point);
    // The menu of the selected image.
    void fill_image_menu(QMenu& menu, const QPointF& point);
    QMenu* build_apply_style_menu(QMenu& parent);
    std::optional<QString> choose_color(const QString& title, const QColor& initial);
    QColor text_foreground(const QColor& background, bool night) const;
    bool night_mode() const;
    // What a paint hands the page renderer: the toolkit's selections, and the layers' opaque
    // highlights that no selection, coloured run or right-to-left paragraph touches, which it
    // paints itself.
    struct PaintHighlights {
        Selections selections;
        layout::Highlights highlights;
    };
    PaintHighlights paint_selections(int first, int last, bool night, const Selections& own);

    // A child object, so that the window finds the document in its object tree; it goes after
    // the members, the attachments among them.
    EditingCore* core_;
    EditorHost* host_ = nullptr;
    Spellchecker* spellchecker_ = nullptr;
    Selections crutch_highlights_;
    Selections spelling_;
    ColorChooser color_chooser_;

    double zoom_ = 1.0;
    int gap_ = GAP;
    bool multiple_pages_ = false;
    PaperLook look_;
    bool ruler_visible_ = true;
    std::optional<int> focus_scroll_floor_;
    QString preedit_;
    bool caret_visible_ = true;
    // The next reflow shows the caret even without the focus: an undo or redo moved it.
    bool reveal_caret_after_reflow_ = false;
    bool master_edit_mode_ = false;
    bool filling_ = false;  // a book is being poured into the document (set_project)

    QPointer<QWidget> ruler_;
    QPointer<QWidget> vertical_ruler_;
    // What a ruler shows of the caret: its page, its paragraph and that paragraph's format and list.
    // None with a selection or in an open box, whose rulers always repaint.
    struct RulerCaret {
        int page = 0;
        int block = 0;
        QTextBlockFormat format;
        QTextListFormat list;
        bool operator==(const RulerCaret&) const = default;
    };
    std::optional<RulerCaret> ruler_caret();
    // As each ruler last painted it, whatever asked for the paint.
    std::optional<RulerCaret> ruler_painted_;
    std::optional<RulerCaret> vertical_ruler_painted_;
    std::unique_ptr<TableCommands> tables_;
    std::unique_ptr<OverlayLayers> overlays_;
    WorkspaceBackground* workspace_background_ = nullptr;

    QTimer blink_timer_;

    // zoom
    std::optional<ZoomAnchor> pending_anchor_;
    std::optional<ZoomAnchor> zoom_in_progress_;
    int zoom_serial_ = 0;

    // image gestures: the grab offset of a move, the start point and zoom of a resize
    QPointF image_grab_;
    QPointF resize_start_;

    // selection drag and touch
    bool dragging_ = false;
    QPointF drag_point_;
    QTimer autoscroll_timer_;
    QScroller* scroller_ = nullptr;
    enum class TouchOwner { paper, workspace };
    std::optional<TouchOwner> touch_owner_;
    std::optional<int> touch_id_;

    // moving a selection: the pointer, where it holds the lifted text, and edge autoscroll
    QPointF move_mouse_pos_;
    QPointF move_grab_offset_;
    QTimer move_scroll_timer_;

    // text boxes: the open edit, its state at opening, the grab offset of a border drag
    QPointer<TextBoxEdit> text_box_editor_;
    std::optional<Json> text_box_edit_original_;
    QPointF text_box_grab_;
    // draw mode: the press point and page once the rectangle has started
    struct BoxDraw {
        bool repeat = false;
        std::optional<QPointF> start;
        QPointF end;
        int page = 0;
    };
    std::optional<BoxDraw> box_draw_;
    QPointer<QMenu> box_menu_;
    // a handle drag: the anchor, the record at the press, the press point and the handle
    struct BoxTransformDrag {
        int position = 0;
        Json box;
        QPointF start;
        QString handle;
    };
    std::optional<BoxTransformDrag> box_transform_drag_;

    // paint-time caches
    PageSheets sheets_;
    formatting_marks::MarksCache marks_;
    struct HighlightCache {
        // A first part shows from a document of its own, whose revisions are counted apart.
        const QTextDocument* document = nullptr;
        int revision = -1;
        long long placements = -1;
        std::pair<int, int> pages{-1, -1};
        bool night = false;
        QRgb paper = 0;
        Selections selections;
        // The document positions the visible pages show: layers and underlines outside them are
        // not handed to the renderer.
        std::pair<int, int> shown{0, -1};
        // Ranges there whose highlights stay the toolkit's selections, in document order: runs with
        // a colour of their own, pictures, paragraphs with right-to-left text.
        std::vector<std::pair<int, int>> toolkit_only;
    } highlight_cache_;
    // What the last paint showed, against which an edit's damage is judged.
    struct Painted {
        double height = -1;
        int blocks = -1;
        int pages = -1;
        bool selection = true;
        QRectF caret;
        long long placements = -1;  // the page layout's placements
        long long objects = -1;     // and its objects' generation
    } painted_;
    std::optional<std::pair<int, int>> edit_span_;  // positions changed since the last `changed`
    int edit_changes_ = 0;
    struct Change {
        int position = 0;
        int removed = 0;
        int added = 0;
    } last_change_;
    // The lines of one paragraph as they stood at the last paint or edit (the caret's paragraph):
    // an edit that keeps its lines repaints only those of its lines that changed.
    struct ParagraphLines {
        struct Line {
            int start = 0;
            int length = 0;
            QRectF rect;

            bool operator==(const Line&) const = default;
        };
        int position = -1;
        QString text;
        std::vector<Line> lines;
    };
    std::optional<ParagraphLines> lines_before_edit_;
    static ParagraphLines lines_of(const QTextBlock& block);
    // The first and last of the lines of `now` that differ from those of `before`, the same paragraph
    // before its one change; none when the two cannot be matched line by line.
    static std::optional<std::pair<int, int>> changed_lines(const ParagraphLines& before, const ParagraphLines& now,
                                                            int change_position, int removed, int added);
    // Whether a paragraph holds text set right to left, whose pieces a line may show out of order.
    static bool right_to_left(const QString& text);
    bool partial_edit_ = false;  // every edit since the last paint was repainted by its paragraph
    // An edit that moved lines waits for the pages to be cut again; the first position it reached.
    std::optional<int> wide_edit_;
};

// The commands that need the view (focus, dialogs, the open text box, the pointer): a light handle
// on the editor (`editor.commands()`).
class ViewCommands {
public:
    explicit ViewCommands(PagedEditor& editor) : editor_(editor) {}

    // Inserts at the caret and takes the focus; false when read-only or `text` is empty.
    bool insert_special_character(const QString& text) { return editor_.insert_special_character(text); }
    void insert_optional_hyphen() { editor_.insert_optional_hyphen(); }
    // With a box open, its own history first; once that is empty the edit closes and the
    // manuscript steps back.
    void undo() { editor_.undo(); }
    void redo() { editor_.redo(); }
    void select_all() { editor_.select_all(); }
    void copy() { editor_.copy(); }
    void cut() { editor_.cut(); }
    void paste_plain() { editor_.paste_plain(); }
    // Pastes `mime`, or the system clipboard's data when null; a refused paste says why.
    void paste(const QMimeData* mime = nullptr) { editor_.paste(mime); }
    // Lists in the open box when one is being edited, else in the manuscript.
    void toggle_list(const QString& style) { editor_.toggle_list(style); }
    // Moving a selection with the pointer: lift, put down as one undo step, or put back.
    void start_move_selection(const std::optional<QPointF>& point = std::nullopt) { editor_.start_move_selection(point); }
    bool finish_move_selection() { return editor_.finish_move_selection(); }
    void cancel_move_selection() { editor_.cancel_move_selection(); }
    bool moving_selection() const { return editor_.moving_selection(); }

private:
    PagedEditor& editor_;
};

inline ViewCommands PagedEditor::commands() { return ViewCommands(*this); }

}  // namespace evrelle::editor
