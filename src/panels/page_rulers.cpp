/*
 * Draws the horizontal and vertical rulers of a paged editor and turns drags on their handles into
 * page margins, kept in twips in the project settings, or paragraph indents, kept in pixels in the
 * block formats. A press picks the nearest handle in reach and records the starting values; moves
 * recompute from those values and write at once, so the page follows the pointer. Repagination
 * waits until the drag ends. Release, hiding, a lost mouse grab, lost focus and a change of
 * project all lead to end_drag, which empties the drag state before acting on it, so a repeated
 * call only repaints.
 */
#include "panels/page_rulers.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "editor/text_box_edit.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "model/mapping/selected_blocks.h"
#include "editor/text_box_view.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygonF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextList>
#include <algorithm>
#include <cmath>

namespace evrelle::panels {
namespace {

constexpr double SCREEN_DPI = 96;
// 15 twips to a pixel at zoom 1, so a margin of 1440 twips spans 96 px.
constexpr double TWIPS_PER_PIXEL = TWIPS_PER_INCH / SCREEN_DPI;
// Indent drags move by 6 px (90 twips) unless Shift is held.
constexpr double INDENT_STEP = SNAP_TWIPS / TWIPS_PER_PIXEL;
// The narrowest text an indent drag leaves a paragraph.
constexpr double MIN_INDENT_ROOM = 24;
// The order is shared with the array found in marker_values, which is paired with these keys by
// index. It also settles ties in mousePressEvent: a press at equal distance from two markers takes
// the earlier key.
const QString KEYS[] = {QStringLiteral("first"), QStringLiteral("hanging"), QStringLiteral("left"),
                        QStringLiteral("right")};

// A missing key and a value that is not a number both give the fallback.
double setting(const Json& settings, const char* key, double fallback = 0) {
    const Json& value = json_member(settings, key, null_json());
    return value.is_number() ? value.get<double>() : fallback;
}

bool is_mirrored(const Json& settings) {
    const Json& value = json_member(settings, "mirrored", null_json());
    return value.is_boolean() && value.get<bool>();
}

// A whole number of twips as the integer the records keep.
Json twips_value(double value) { return Json(static_cast<std::int64_t>(std::llround(value))); }

QPolygonF triangle(const QPointF& p, bool down) {
    if (down) return QPolygonF{{p.x() - 5.5, p.y() - 3.5}, {p.x() + 5.5, p.y() - 3.5}, {p.x(), p.y() + 4.5}};
    return QPolygonF{{p.x() - 5.5, p.y() + 3.5}, {p.x() + 5.5, p.y() + 3.5}, {p.x(), p.y() - 4.5}};
}

// The margin write shared by both rulers: limited to 0..maximum, written when it differs.
bool write_margin(editor::PagedEditor& editor, const QString& key, double target, double maximum) {
    // The upper limit is applied first, so a negative maximum still ends at 0: target 300 with
    // maximum -200 becomes -200, then 0.
    target = std::max(0.0, std::min(target, maximum));
    Json& settings = editor.core().project().settings;
    const std::string name = key.toStdString();
    // The fallback of -1 can never equal a target, which is at least 0 here, so a margin missing
    // from the settings is written even when the target is 0.
    if (setting(settings, name.c_str(), -1) == target) return false;
    settings[name] = twips_value(target);
    refresh_page_geometry(editor);
    return true;
}

// Whether an event of the editor ends a ruler drag: the editor hides, or the focus leaves it (the
// editor handing the focus to its own open text box keeps the drag going).
bool ends_drag(const editor::PagedEditor& editor, const QEvent& event) {
    if (event.type() == QEvent::Hide) return true;
    if (event.type() != QEvent::FocusOut) return false;
    const QWidget* now = QApplication::focusWidget();
    return !now || !editor.isAncestorOf(now);
}

}  // namespace

// A weight of 1 gives the first colour, 0 the second. The alpha of both inputs is ignored and
// replaced by the argument. With weight 0.82, channels 0 and 255 mix to 45.9, rounded to 46.
QColor blend_color(const QColor& first, const QColor& second, double first_weight, int alpha) {
    const double w = std::clamp(first_weight, 0.0, 1.0);
    const auto mix = [w](int a, int b) { return int(std::lround(a * w + b * (1 - w))); };
    QColor result(mix(first.red(), second.red()), mix(first.green(), second.green()), mix(first.blue(), second.blue()));
    result.setAlpha(alpha);
    return result;
}

// Returns the outline first, then the fill. The outline keeps more of the accent and is more
// opaque, so a handle's edge stands out from its body.
std::pair<QColor, QColor> marker_colors(const editor::PagedEditor& editor, const QPalette& palette) {
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor paper = editor.look().paper;
    return {blend_color(accent, paper, 0.82, 220), blend_color(accent, paper, 0.66, 188)};
}

// Returns the width and height in twips as the page is shown. The settings keep the portrait sizes
// and the orientation apart, so a landscape page of 12240 by 15840 comes back as 15840 by 12240.
std::pair<double, double> physical_dimensions(const Json& settings) {
    const double width = setting(settings, "width", 12240);
    const double height = setting(settings, "height", 15840);
    if (json_member(settings, "orientation", null_json()) == "landscape") return {height, width};
    return {width, height};
}

// Undoes the zoom before converting: 10 px at zoom 2 are 5 page pixels, or 75 twips. A zoom of 0
// gives no movement instead of a division by zero.
int screen_delta_to_twips(double zoom, double delta) {
    if (zoom == 0) return 0;
    return int(std::nearbyint(delta / zoom * TWIPS_PER_PIXEL));
}

// Rounds to the nearest multiple of 90 twips, or to a whole twip when precise: 1400 / 90 is 15.6,
// so it snaps to 16 * 90 = 1440.
double snap_twips(double value, bool precise) {
    if (precise) return std::nearbyint(value);
    return std::nearbyint(value / SNAP_TWIPS) * SNAP_TWIPS;
}

// The first key belongs to the margin on the left of the page, the second to the one on the right.
// They swap on odd page indexes of a mirrored book only.
std::pair<QString, QString> margin_keys(const Json& settings, int page) {
    if (is_mirrored(settings) && page % 2 != 0) return {QStringLiteral("outside"), QStringLiteral("inside")};
    return {QStringLiteral("inside"), QStringLiteral("outside")};
}

// Unlike std::clamp, this is defined when hi is below lo, and lo wins. Indent limits can cross in
// that way when a paragraph is narrower than its margins plus the minimum room.
double clamp_low(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

// The light step, run on every margin change during a drag. It applies the settings to the
// document and refreshes the layout, but neither repaginates nor emits changed;
// commit_page_geometry does both once at the end.
void refresh_page_geometry(editor::PagedEditor& editor) {
    model::configure(*editor.core().document(), editor.core().project().settings);
    editor.core().page_layout().refresh();
    editor.update_scrollbars();
    editor.viewport()->update();
    if (editor.ruler()) editor.ruler()->update();
    if (editor.vertical_ruler()) editor.vertical_ruler()->update();
}

void commit_page_geometry(editor::PagedEditor& editor) {
    // The reflow carries the caret's text to other pages; the view stays on the pages the author
    // was looking at (their size never changes with the margins).
    QScrollBar* vertical = editor.verticalScrollBar();
    const int shown = vertical->value();
    editor.core().repaginate();
    editor.core().cursor_updated();
    vertical->setValue(shown);
    if (editor.vertical_ruler()) editor.vertical_ruler()->update();
    emit editor.changed();
}

// ---- horizontal ruler ----

PageRuler::PageRuler(editor::PagedEditor& editor) : QWidget(&editor), editor_(editor) {
    setAccessibleName(QStringLiteral("Horizontal page ruler in inches"));
    setToolTip(QStringLiteral(
        "Drag the page-edge handles for left/right (or inside/outside) margins. Drag the upper triangle for "
        "first-line indent, lower triangle for hanging indent, rectangle for left indent, or right triangle for "
        "right indent. Hold Shift for precise movement. Hollow paragraph markers indicate mixed paragraphs."));
    // Taking the focus on a click would take it from the editor, and the editor's loss of focus
    // ends a drag.
    setFocusPolicy(Qt::NoFocus);
    // Moves must arrive with no button held, too, or update_pointer could not change the cursor
    // over a handle.
    setMouseTracking(true);
    editor.installEventFilter(this);
    // Another manuscript ends a drag on the one it replaces.
    connect(&editor, &editor::PagedEditor::projectAboutToChange, this, &PageRuler::end_drag);
}

int PageRuler::visible_page() const { return editor_.active_page(); }

// Gives the left edge and width of the page, then both edges of its text area, in zoomed pixels.
// While a text box is being edited the box stands in for the page: a box at x 50, 200 wide, with a
// document margin of 4 at zoom 1.5 has its text area from 56 to 244. Without pages there is no
// result, and the callers then draw and offer no handles.
std::optional<PageRuler::Extent> PageRuler::geometry_values() const {
    if (editor_.core().page_layout().pages() < 1) return std::nullopt;
    const double zoom = editor_.zoom();
    if (editor::TextBoxEdit* box = editor_.text_box_view().text_box_editor()) {
        const QRectF rect = box->geometry();
        const double padding = box->document()->documentMargin() * zoom;
        return Extent{rect.left(), rect.width(), rect.left() + padding, rect.right() - padding};
    }
    const int page = visible_page();
    layout::BookLayout& pages = editor_.core().page_layout();
    const double left = editor_.page_origin(page).x();
    const double body_left = left + pages.left(page) * zoom;
    // The document's page size is the text area, not the paper, so the right edge is the left
    // margin plus that width.
    return Extent{left, pages.width() * zoom, body_left, left + (pages.left(page) + editor_.core().document()->pageSize().width()) * zoom};
}

std::pair<QString, QString> PageRuler::margin_keys(int page) const {
    return panels::margin_keys(editor_.core().project().settings, page);
}

// Each handle carries the settings key it edits, because the left handle may stand for the inside
// or the outside margin depending on the page. There are no page handles while a text box is open,
// since the extent then describes the box.
std::map<QString, std::pair<QPointF, QString>> PageRuler::margin_markers() const {
    const std::optional<Extent> extent = geometry_values();
    if (!extent || editor_.text_box_view().text_box_editor()) return {};
    const auto [left, right] = margin_keys(visible_page());
    return {{QStringLiteral("page_left"), {QPointF(extent->body_left, MARGIN_Y), left}},
            {QStringLiteral("page_right"), {QPointF(extent->body_right, MARGIN_Y), right}}};
}

QTextDocument* PageRuler::measured_document() const {
    if (editor::TextBoxEdit* box = editor_.text_box_view().text_box_editor()) return box->document();
    return editor_.core().document();
}

// An open text box is measured by its own selection. In the main text, a selection still being
// dragged is measured by its anchor's block alone; otherwise all selected blocks count.
std::vector<QTextBlock> PageRuler::measured_blocks(bool dragging) const {
    if (editor::TextBoxEdit* box = editor_.text_box_view().text_box_editor())
        return model::selected_blocks(*box->document(), box->textCursor());
    if (dragging) return {editor_.core().document()->findBlock(editor_.core().cursor().anchor())};
    return model::selected_blocks(*editor_.core().document(), editor_.core().cursor());
}

// The dragging asked about here is the editor's, not the ruler's. While it lasts, the values
// remembered from before are returned as long as the document and its revision are the same, so a
// growing selection is not measured again at each repaint. Values found during such a drag are not
// remembered.
std::map<QString, PageRuler::Marker> PageRuler::marker_values() {
    QTextDocument* document = measured_document();
    const bool dragging = editor_.dragging();
    if (dragging && remembered_.document == document && remembered_.revision == document->revision())
        return remembered_.values;
    std::map<QString, Marker> values;
    bool first = true;
    for (const QTextBlock& block : measured_blocks(dragging)) {
        if (!block.isValid()) continue;
        const QTextBlockFormat format = block.blockFormat();
        // The indent of a list is added to the block's own margin, so the markers stand where the
        // text does: level 2 at an indent width of 40 adds 80 px.
        const double offset = block.textList() ? block.textList()->format().indent() * document->indentWidth() : 0;
        const double left = format.leftMargin() + offset;
        // Must keep the order of KEYS. A left margin of 48 with a text indent of -24 puts the
        // first-line marker at 24 and the hanging and left markers at 48.
        const double found[] = {left + format.textIndent(), left, left, format.rightMargin()};
        for (int i = 0; i < 4; ++i) {
            if (first) {
                values[KEYS[i]] = {found[i], false};
            } else if (std::abs(found[i] - values[KEYS[i]].value) > 0.05) {
                // The marker stays at the first valid block's value; later blocks can only mark it
                // as mixed. Differences up to 0.05 px are taken as rounding.
                values[KEYS[i]].mixed = true;
            }
        }
        first = false;
    }
    if (!dragging) remembered_ = {document, document->revision(), values};
    return values;
}

std::map<QString, PageRuler::MarkerPoint> PageRuler::markers() {
    const std::optional<Extent> extent = geometry_values();
    if (!extent) return {};
    const double zoom = editor_.zoom();
    std::map<QString, MarkerPoint> points;
    for (const auto& [key, marker] : marker_values()) {
        const bool right = key == QLatin1String("right");
        // The right indent is measured inwards from the right edge of the text area, the others
        // from the left edge.
        const double x = right ? extent->body_right - marker.value * zoom : extent->body_left + marker.value * zoom;
        // The hanging and left markers share the same x, so only their rows, 10 px apart, let a
        // press tell them from each other.
        const double y = key == QLatin1String("first") ? 6 : key == QLatin1String("left") ? 39 : 29;
        points[key] = {QPointF(x, y), marker.mixed};
    }
    return points;
}

void PageRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const std::optional<Extent> extent = geometry_values();
    if (!extent) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor mid = palette().color(QPalette::Mid);
    const QRectF page(extent->page_left, 2, extent->page_width, 40);
    painter.fillRect(page, palette().color(QPalette::AlternateBase));
    painter.fillRect(QRectF(extent->body_left, 2, extent->body_right - extent->body_left, 40), editor_.look().paper);
    painter.setPen(mid);
    painter.drawRect(page);
    painter.drawLine(QPointF(extent->body_left, 2), QPointF(extent->body_left, 42));
    painter.drawLine(QPointF(extent->body_right, 2), QPointF(extent->body_right, 42));

    // Ticks every eighth inch, numbers at whole inches.
    const double zoom = editor_.zoom();
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(editor_.look().marker);
    // 180 twips are an eighth of an inch. A page 12240 wide has 68 such steps, and one more tick
    // closes the far edge, making 69. The count follows the page width even when the scale starts
    // at a text box.
    const int ticks = int(std::floor(physical_dimensions(editor_.core().project().settings).first / 180)) + 1;
    for (int n = 0; n < ticks; ++n) {
        const double x = extent->page_left + n * (SCREEN_DPI * zoom) / 8;
        const int length = n % 8 == 0 ? 9 : n % 4 == 0 ? 6 : 3;
        painter.drawLine(QPointF(x, 41), QPointF(x, 41 - length));
        // The zero gets no number; the unit label is drawn there instead.
        if (n % 8 == 0 && n > 0)
            painter.drawText(QRectF(x - 12, 3, 24, 16), Qt::AlignCenter, QString::number(n / 8));
    }
    painter.drawText(QRectF(extent->page_left + 4, 3, 23, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("in"));

    const auto [outline, fill] = marker_colors(editor_, palette());
    painter.setPen(outline);
    painter.setBrush(fill);
    for (const auto& [side, handle] : margin_markers())
        painter.drawRoundedRect(QRectF(handle.first.x() - 4.5, handle.first.y() - 3.5, 9, 7), 2, 2);
    for (const auto& [key, marker] : markers()) {
        painter.setBrush(marker.mixed ? editor_.look().paper : fill);
        const QPointF p = marker.point;
        if (key == QLatin1String("left"))
            painter.drawRoundedRect(QRectF(p.x() - 5.5, p.y() - 2.5, 11, 5), 1, 1);
        else
            painter.drawPolygon(triangle(p, key == QLatin1String("first")));
    }
}

// Margin handles are tried before indent markers, and a hit on one ends the search. Ending the
// typing group first keeps a drag from being undone together with the words typed before it.
void PageRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || editor_.core().read_only()) return;
    editor_.core().end_typing_undo_group();
    const QPointF point = event->position();
    std::optional<std::pair<QString, QString>> margin;  // side, key
    double best = 0;
    for (const QString& side : {QStringLiteral("page_left"), QStringLiteral("page_right")}) {
        const auto markers = margin_markers();
        const auto found = markers.find(side);
        if (found == markers.end()) continue;
        const double dx = std::abs(point.x() - found->second.first.x()), dy = std::abs(point.y() - found->second.first.y());
        if (dx > 12 || dy > 4) continue;
        // Of the handles in reach, the smallest sum of both distances wins, and a tie keeps the
        // one tested first.
        if (!margin || dx + dy < best) margin = {side, found->second.second}, best = dx + dy;
    }
    if (margin) {
        editor_.setFocus();
        const double original = setting(editor_.core().project().settings, margin->second.toStdString().c_str());
        // The pointer position and margin at the press are kept because move_margin works from
        // them each time; adding up single moves would also add up their rounding.
        margin_drag_ = MarginDrag{margin->first, margin->second, point.x(), original, false};
        event->accept();
        return;
    }
    std::optional<QString> indent;
    const std::map<QString, MarkerPoint> points = markers();
    for (const QString& key : KEYS) {
        const auto found = points.find(key);
        if (found == points.end()) continue;
        const double dx = std::abs(point.x() - found->second.point.x()), dy = std::abs(point.y() - found->second.point.y());
        if (dx > 11 || dy > 8) continue;
        // The value of best is read only once indent is set, so nothing left from the margin
        // search can affect this one.
        if (!indent || dx + dy < best) indent = key, best = dx + dy;
    }
    if (!indent) return;
    editor_.setFocus();
    IndentDrag drag{*indent, point.x(), {}, measured_document(), std::nullopt};
    // The blocks and their formats are fixed at the press. Later moves change these blocks from
    // these formats, whatever the selection does meanwhile.
    for (const QTextBlock& block : measured_blocks(false)) drag.blocks.emplace_back(QTextCursor(block), block.blockFormat());
    indent_drag_ = std::move(drag);
    event->accept();
}

void PageRuler::mouseMoveEvent(QMouseEvent* event) {
    // With the drag ended, this same event goes on to update_pointer below.
    if (dragging() && !(event->buttons() & Qt::LeftButton)) {
        end_drag();  // the release went elsewhere
    }
    const bool precise = event->modifiers() & Qt::ShiftModifier;
    if (margin_drag_)
        move_margin(event->position().x(), precise);
    else if (indent_drag_)
        move_indent(event->position().x(), precise);
    else
        update_pointer(event->position());
}

// Looks at the horizontal distance alone, so the resize cursor can appear above or below a handle
// where a press, which also checks the height, would miss it.
void PageRuler::update_pointer(const QPointF& point) {
    bool near = false;
    for (const auto& [side, handle] : margin_markers()) near |= std::abs(point.x() - handle.first.x()) <= 10;
    for (const auto& [key, marker] : markers()) near |= std::abs(point.x() - marker.point.x()) <= 11;
    setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

// Moving inwards enlarges a margin, so the right handle reverses the sign. From 1440, pulling the
// right handle 20 px to the left at zoom 1 gives 1440 + 300 = 1740, which snaps to 1710.
void PageRuler::move_margin(double x, bool precise) {
    MarginDrag& drag = *margin_drag_;
    const Json& settings = editor_.core().project().settings;
    const int distance = screen_delta_to_twips(editor_.zoom(), x - drag.origin);
    const int sign = drag.side == QLatin1String("page_left") ? 1 : -1;
    const double target = snap_twips(drag.original + sign * distance, precise);
    const char* other = drag.key == QLatin1String("inside") ? "outside" : "inside";
    // The opposite margin and the gutter are counted as taken when the limit for this margin is
    // worked out.
    const double maximum = model::largest_margin_twips(physical_dimensions(settings).first,
                                                       setting(settings, other) + setting(settings, "gutter"));
    if (write_margin(editor_, drag.key, target, maximum)) drag.changed = true;
}

// Recomputes the recorded blocks from their formats at the press, so paragraphs with different
// indents keep their differences until a limit stops one of them.
void PageRuler::move_indent(double x, bool precise) {
    IndentDrag& drag = *indent_drag_;
    if (!drag.document) return;
    const double zoom = editor_.zoom();
    if (zoom <= 0) return;
    double distance = (x - drag.origin) / zoom;
    // The distance is snapped, not the resulting indent as with margins: 20 px become 18, and an
    // indent of 10 goes to 28.
    if (!precise) distance = std::nearbyint(distance / INDENT_STEP) * INDENT_STEP;
    const editor::TextBoxEdit* box = editor_.text_box_view().text_box_editor();
    const double width = box ? box->viewport()->width() : drag.document->pageSize().width();

    // Each move joins the drag's one undo step and is laid out at once, so the text follows.
    QTextDocument& document = *drag.document;
    const int before = document.availableUndoSteps();
    // Joining is right only while the newest undo step is the one this drag made. If the count has
    // changed since the last move, a new step is begun, so the drag does not merge into another
    // edit.
    const bool join = drag.undo_steps && *drag.undo_steps == before;
    QTextCursor block(&document);
    if (join)
        block.joinPreviousEditBlock();
    else
        block.beginEditBlock();
    for (auto& [cursor, recorded] : drag.blocks) {
        const double L = recorded.leftMargin(), F = recorded.textIndent(), R = recorded.rightMargin();
        QTextBlockFormat format = cursor.blockFormat();
        if (drag.key == QLatin1String("first")) {
            // The first line may go back as far as the edge of the text area, hence -L. With a
            // width of 624, L of 48 and R of 0 the indent ranges from -48 to 552.
            format.setTextIndent(clamp_low(F + distance, -L, width - L - R - MIN_INDENT_ROOM));
        } else if (drag.key == QLatin1String("left") || drag.key == QLatin1String("hanging")) {
            const double left = clamp_low(L + distance, 0, width - R - MIN_INDENT_ROOM);
            format.setLeftMargin(left);
            // The left marker takes the first line along; the hanging marker holds it still by
            // offsetting the change. With L 48 and F -24, 18 px to the right gives a margin of 66
            // and an indent of -42, so the first line stays at 24.
            format.setTextIndent(drag.key == QLatin1String("left") ? F : F + L - left);
        } else {
            // Moving right brings the marker closer to the edge, so the distance is subtracted.
            format.setRightMargin(clamp_low(R - distance, 0, width - L - MIN_INDENT_ROOM));
        }
        // Writing an equal format is skipped, so a move that changes nothing leaves no undo step.
        if (format != cursor.blockFormat()) cursor.setBlockFormat(format);
    }
    block.endEditBlock();
    const int after = document.availableUndoSteps();
    // Stays unset while no move has changed anything. The next move then begins its own block
    // instead of joining an older step, and end_drag knows there is nothing to repaginate.
    if (join || after > before) drag.undo_steps = after;
    editor_.viewport()->update();
    update();
}

void PageRuler::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) end_drag();
}

void PageRuler::end_drag() {
    // The state is cleared before the commit, so an event raised by the commit that leads back
    // here finds no drag. Only a margin drag goes through commit_page_geometry.
    if (std::optional<MarginDrag> drag = std::exchange(margin_drag_, std::nullopt)) {
        if (drag->changed) commit_page_geometry(editor_);
    } else if (std::optional<IndentDrag> indent = std::exchange(indent_drag_, std::nullopt)) {
        if (indent->undo_steps) {
            editor_.core().repaginate();
            editor_.core().cursor_updated();
        }
    }
    update();
}

void PageRuler::hideEvent(QHideEvent* event) {
    // A hidden ruler would not see the release, so the drag is finished here with what it has
    // reached.
    end_drag();
    QWidget::hideEvent(event);
}

bool PageRuler::event(QEvent* event) {
    // Covers a grab taken away in mid-drag, after which no release may arrive.
    if (event->type() == QEvent::UngrabMouse) end_drag();
    return QWidget::event(event);
}

bool PageRuler::eventFilter(QObject* watched, QEvent* event) {
    // The event is only watched: the base class's result is returned, so the editor still handles
    // it.
    if (watched == &editor_ && ends_drag(editor_, *event) && dragging()) end_drag();
    return QWidget::eventFilter(watched, event);
}

// ---- vertical ruler ----

VerticalPageRuler::VerticalPageRuler(editor::PagedEditor& editor) : QWidget(&editor), editor_(editor) {
    setAccessibleName(QStringLiteral("Vertical page ruler in inches"));
    setToolTip(QStringLiteral("Drag the top or bottom page-margin handle. Hold Shift for precise movement."));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    editor.installEventFilter(this);
    connect(&editor, &editor::PagedEditor::projectAboutToChange, this, &VerticalPageRuler::end_drag);
}

int VerticalPageRuler::visible_page() const { return editor_.active_page(); }

// The text area is worked out from the margin settings, with one inch as the default: 1440 twips
// are 96 px, or 144 at zoom 1.5. An open text box makes no difference here, unlike on the
// horizontal ruler.
std::optional<VerticalPageRuler::Extent> VerticalPageRuler::geometry_values() const {
    if (editor_.core().page_layout().pages() < 1) return std::nullopt;
    const double zoom = editor_.zoom();
    const Json& settings = editor_.core().project().settings;
    const double top = editor_.page_origin(visible_page()).y();
    const double height = editor_.core().page_layout().height() * zoom;
    return Extent{top, height, top + setting(settings, "top", 1440) / TWIPS_PER_PIXEL * zoom,
                  top + height - setting(settings, "bottom", 1440) / TWIPS_PER_PIXEL * zoom};
}

std::map<QString, QPointF> VerticalPageRuler::margin_markers() const {
    const std::optional<Extent> extent = geometry_values();
    if (!extent) return {};
    return {{QStringLiteral("top"), QPointF(22, extent->body_top)},
            {QStringLiteral("bottom"), QPointF(22, extent->body_bottom)}};
}

void VerticalPageRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const std::optional<Extent> extent = geometry_values();
    if (!extent) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF page(2, extent->page_top, 40, extent->page_height);
    painter.fillRect(page, palette().color(QPalette::AlternateBase));
    // Margins that together exceed the page height would give a negative height, so the paper
    // strip shrinks to nothing instead.
    painter.fillRect(QRectF(2, extent->body_top, 40, std::max(0.0, extent->body_bottom - extent->body_top)),
                     editor_.look().paper);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(page);
    painter.drawLine(QPointF(2, extent->body_top), QPointF(42, extent->body_top));
    painter.drawLine(QPointF(2, extent->body_bottom), QPointF(42, extent->body_bottom));

    const double zoom = editor_.zoom();
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(editor_.look().marker);
    const int ticks = int(std::floor(physical_dimensions(editor_.core().project().settings).second / 180)) + 1;
    for (int n = 0; n < ticks; ++n) {
        const double y = extent->page_top + n * (SCREEN_DPI * zoom) / 8;
        const int length = n % 8 == 0 ? 9 : n % 4 == 0 ? 6 : 3;
        painter.drawLine(QPointF(41, y), QPointF(41 - length, y));
        if (n % 8 == 0 && n > 0) {
            painter.save();
            // After the turn the text runs up the screen. Starting 12 px below the tick with a box
            // 24 long centres the number on it, and restore undoes the turn for the next tick.
            painter.translate(4, y + 12);
            painter.rotate(-90);
            painter.drawText(QRectF(0, 0, 24, 14), Qt::AlignCenter, QString::number(n / 8));
            painter.restore();
        }
    }
    const auto [outline, fill] = marker_colors(editor_, palette());
    painter.setPen(outline);
    painter.setBrush(fill);
    for (const auto& [key, point] : margin_markers())
        painter.drawRoundedRect(QRectF(point.x() - 8, point.y() - 3.5, 16, 7), 2, 2);
}

// The typing group is ended only after a handle is hit, so a press elsewhere on this ruler leaves
// typing undo as it was.
void VerticalPageRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || editor_.core().read_only()) return;
    const QPointF point = event->position();
    std::optional<QString> hit;
    double best = 0;
    // The bottom handle is tested first and wins a tie, which decides the case of both handles
    // lying on the same spot.
    for (const QString& key : {QStringLiteral("bottom"), QStringLiteral("top")}) {
        const auto markers = margin_markers();
        const auto found = markers.find(key);
        if (found == markers.end()) continue;
        const double dx = std::abs(point.x() - found->second.x()), dy = std::abs(point.y() - found->second.y());
        if (dx > 14 || dy > 10) continue;
        if (!hit || dx + dy < best) hit = key, best = dx + dy;
    }
    if (!hit) return;
    editor_.core().end_typing_undo_group();
    editor_.setFocus();
    drag_ = Drag{*hit, point.y(), setting(editor_.core().project().settings, hit->toStdString().c_str()), false};
    event->accept();
}

void VerticalPageRuler::mouseMoveEvent(QMouseEvent* event) {
    // A move without the left button means the release was missed; the drag is finished and the
    // event then only sets the cursor.
    if (drag_ && !(event->buttons() & Qt::LeftButton)) end_drag();
    if (drag_) {
        move(event->position().y(), event->modifiers() & Qt::ShiftModifier);
        return;
    }
    bool near = false;
    for (const auto& [key, point] : margin_markers()) near |= std::abs(event->position().y() - point.y()) <= 10;
    setCursor(near ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

// The bottom margin grows as the pointer goes up: from 1440, 10 px up at zoom 1 gives 1590, which
// snaps to 1620. The limit allows for the opposite margin but not the gutter, which is counted in
// the width.
void VerticalPageRuler::move(double y, bool precise) {
    Drag& drag = *drag_;
    const Json& settings = editor_.core().project().settings;
    const int distance = screen_delta_to_twips(editor_.zoom(), y - drag.origin);
    const int sign = drag.key == QLatin1String("top") ? 1 : -1;
    const double target = snap_twips(drag.original + sign * distance, precise);
    const char* other = drag.key == QLatin1String("top") ? "bottom" : "top";
    const double maximum = model::largest_margin_twips(physical_dimensions(settings).second, setting(settings, other));
    if (write_margin(editor_, drag.key, target, maximum)) drag.changed = true;
}

void VerticalPageRuler::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) end_drag();
}

void VerticalPageRuler::end_drag() {
    // The commit runs only if some move wrote a margin, so a plain click on a handle neither
    // repaginates nor emits changed.
    if (std::optional<Drag> drag = std::exchange(drag_, std::nullopt); drag && drag->changed)
        commit_page_geometry(editor_);
    update();
}

void VerticalPageRuler::hideEvent(QHideEvent* event) {
    end_drag();
    QWidget::hideEvent(event);
}

bool VerticalPageRuler::event(QEvent* event) {
    if (event->type() == QEvent::UngrabMouse) end_drag();
    return QWidget::event(event);
}

bool VerticalPageRuler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &editor_ && ends_drag(editor_, *event) && dragging()) end_drag();
    return QWidget::eventFilter(watched, event);
}

}  // namespace evrelle::panels

#include "moc_page_rulers.cpp"
