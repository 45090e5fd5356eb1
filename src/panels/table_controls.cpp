/*
 * Puts the table commands on top of a paged editor: a floating "Table tools" button, its menu, the
 * insert, shading and properties dialogs, and the mapping from a viewport point to a table cell.
 * Changes go through the editor core's TableEdits, so the code here only gathers input and places
 * widgets. Position and scroll signals from the editor show, move or hide the button, and opening
 * its menu refills it through the same routine that can fill other menus. Dialogs run through one
 * Prompts object, chosen at each call, and their values reach TableEdits only after acceptance.
 */
#include "panels/table_controls.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/tables.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/menu_accessibility.h"
#include "shell/prompts.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTextTable>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace evrelle::panels {
namespace {

const char* const BUTTON_STYLE =
    "QToolButton { background: #fff6eb; color: #793d1c; border: 1px solid #b9501b; border-radius: 5px;"
    " padding: 5px 10px; font-family: \"Inter\"; font-size: 12px; }"
    "QToolButton:hover { background: #f8e3cf; }"
    "QToolButton:focus { border: 2px solid #b9501b; }"
    "QToolButton:disabled { background: #f4efe9; color: #b3a597; border-color: #dccbbb; }"
    "QToolButton::menu-indicator { image: none; width: 0; }";

// The range is set before the value because a spin box clamps to its current range: with Qt's
// default upper limit of 99.99, a width of 100 would be cut. The box has no parent until a form
// layout adopts it.
QDoubleSpinBox* decimal_box(double lo, double hi, double value, const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    box->setDecimals(2);
    box->setRange(lo, hi);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// The Table Properties dialog: OK checks the weights first and keeps the dialog open on a fault.
class PropertiesDialog : public QDialog {
public:
    PropertiesDialog(QWidget* parent, shell::Prompts& prompts, int columns)
        : QDialog(parent), prompts_(prompts), columns_(columns) {}
    // Must be set before the dialog runs, since accept() reads it without a null check. The form
    // layout makes the dialog its owner.
    QLineEdit* weights = nullptr;

    // Overrides the virtual slot, so the OK button reaches it even though it is connected to
    // QDialog::accept. Returning without calling the base leaves the dialog open with the typed
    // text intact.
    void accept() override {
        if (!editor::TableEdits::parse_weights(weights->text(), columns_)) {
            prompts_.message(this, {QMessageBox::Warning, QStringLiteral("Column widths"),
                                    QStringLiteral("Enter one positive number for each column, separated by commas.")});
            return;
        }
        QDialog::accept();
    }

private:
    shell::Prompts& prompts_;
    // Column count when the dialog opened; the weights text is checked against it.
    int columns_;
};

}  // namespace

TableControls::TableControls(editor::PagedEditor& editor, shell::Prompts* prompts)
    : editor_(editor), prompts_(prompts) {
    // A child of the viewport, so update_tools() can move it in the same coordinates that
    // page_origin() is used in. It starts hidden until a signal finds a table to attach to.
    tools_button_ = new QToolButton(editor.viewport());
    tools_button_->setText(QStringLiteral("Table tools"));
    tools_button_->setAccessibleName(QStringLiteral("Table tools"));
    tools_button_->setToolTip(QStringLiteral("Select the table, add or remove rows and columns, or open table properties."));
    tools_button_->setCursor(Qt::PointingHandCursor);
    tools_button_->setPopupMode(QToolButton::InstantPopup);
    tools_button_->setStyleSheet(QString::fromLatin1(BUTTON_STYLE));
    tools_menu_ = new QMenu(tools_button_);
    tools_button_->setMenu(tools_menu_);
    shell::open_menu_on_accessible_press(*tools_button_);
    tools_button_->hide();
    // The menu is refilled just before it shows, so the enabled states match the cursor at that
    // moment.
    connect(tools_menu_, &QMenu::aboutToShow, this,
            shell::guarded(QStringLiteral("Table"), [this] { populate_tools_menu(); }));
    connect(&editor, &editor::PagedEditor::positionChanged, this,
            shell::guarded(QStringLiteral("Table"), [this] { update_tools(); }));
    connect(&editor, &editor::PagedEditor::visibleChanged, this,
            shell::guarded(QStringLiteral("Table"), [this] { update_tools(); }));
}

TableControls::~TableControls() = default;

editor::TableEdits& TableControls::edits() const { return editor_.core().table_edits(); }

// Picks the object passed to the constructor, then the main window's, then a private one made on
// first use. The window is looked up at each call, so an editor placed in a main window later
// still uses that window's prompts. The const_cast is there because this const method stores the
// fallback.
shell::Prompts& TableControls::prompts() const {
    if (prompts_) return *prompts_;
    if (auto* window = qobject_cast<shell::MainWindow*>(editor_.window())) return window->prompts();
    if (!fallback_prompts_) const_cast<TableControls*>(this)->fallback_prompts_ = std::make_unique<shell::Prompts>();
    return *fallback_prompts_;
}

// Pairs of command key and menu title, in menu order. The key is what TableEdits receives in can()
// and command(), so changing a title is harmless but changing a key is not.
const std::vector<std::pair<QString, QString>>& TableControls::commands() {
    static const std::vector<std::pair<QString, QString>> entries = {
        {QStringLiteral("above"), QStringLiteral("Insert Row Above")},
        {QStringLiteral("below"), QStringLiteral("Insert Row Below")},
        {QStringLiteral("left"), QStringLiteral("Insert Column Left")},
        {QStringLiteral("right"), QStringLiteral("Insert Column Right")},
        {QStringLiteral("delete_row"), QStringLiteral("Delete Row")},
        {QStringLiteral("delete_column"), QStringLiteral("Delete Column")},
        {QStringLiteral("delete_table"), QStringLiteral("Delete Table")},
        {QStringLiteral("merge"), QStringLiteral("Merge Cells")},
        {QStringLiteral("split"), QStringLiteral("Split Cells")},
    };
    return entries;
}

void TableControls::update_tools() {
    QTextTable* table = edits().current_table();
    // The geometry below is only read once at least one page is laid out.
    if (!table || editor_.core().read_only() || editor_.core().page_layout().pages() < 1) {
        tools_button_->hide();
        return;
    }
    layout::BookLayout& pages = editor_.core().page_layout();
    const QRectF rect = pages.geometry().frameBoundingRect(table);
    const double zoom = editor_.zoom();
    // The two corners are mapped separately because a table may run over several pages, each with
    // its own origin in the viewport.
    const layout::PagePoint top = pages.body_to_page(rect.topLeft());
    const layout::PagePoint bottom = pages.body_to_page(rect.bottomRight());
    const QPointF origin = editor_.page_origin(top.page) + top.point * zoom;
    const double bottom_y = editor_.page_origin(bottom.page).y() + bottom.point.y() * zoom;
    // The size must be settled before the width is read, as the position depends on it.
    tools_button_->adjustSize();
    const int width = tools_button_->width();
    const int viewport_width = editor_.viewport()->width();
    // Places the button 10 pixels left of the table, kept 4 pixels inside the viewport. With a
    // table at x 100, a button 95 wide and a viewport of 800, min(-5, 701) gives -5, which becomes
    // 4. In a very narrow viewport the left margin wins.
    const int x = std::max(4, std::min(int(std::lround(origin.x())) - width - 10, viewport_width - width - 4));
    const int y = int(std::lround(origin.y()));
    // True while some part of the table's vertical span is in view. If its top is at -200 and its
    // bottom at 300, the button stays pinned at y 4.
    if (origin.y() < editor_.viewport()->height() && bottom_y > 0) {
        tools_button_->move(x, std::max(4, y));
        tools_button_->show();
        tools_button_->raise();
    } else {
        tools_button_->hide();
    }
}

void TableControls::populate_tools_menu() {
    tools_menu_->clear();
    menu(*tools_menu_);
}

// Finds the table cursor for a viewport point, accepting points up to 5 pixels outside the frame.
// Yields none when no table is near.
std::optional<QTextCursor> TableControls::cursor_at(const QPoint& point) {
    const std::optional<QPointF> body = editor_.table_body_point(point);
    if (!body) return std::nullopt;
    layout::BookLayout& pages = editor_.core().page_layout();
    const double zoom = editor_.zoom();
    const layout::PagePoint back = pages.body_to_page(*body);
    // Maps the body point back to the viewport and rejects it if the height moved by more than 5
    // pixels, meaning the point had no true place in the body. For y 300, a return of 304 passes
    // and 308 does not.
    if (std::abs(editor_.page_origin(back.page).y() + back.point.y() * zoom - point.y()) > 5) return std::nullopt;
    // Turns 5 screen pixels into layout units: 2.5 at zoom 2. The floor of 0.01 prevents division
    // by zero.
    const double tolerance = 5 / std::max(0.01, zoom);
    const layout::Geometry& geometry = pages.geometry();
    for (QTextTable* table : model::tables(*editor_.core().document())) {
        const QRectF frame = geometry.frameBoundingRect(table).adjusted(-tolerance, -tolerance, tolerance, tolerance);
        if (!frame.contains(*body)) continue;
        QTextCursor hit(editor_.core().document());
        hit.setPosition(editor_.hit(point));
        // A point on a border or just outside may resolve to text beyond this table; then the
        // nearest cell is used instead.
        if (hit.currentTable() == table) return hit;
        std::optional<QTextTableCell> nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const QTextTableCell& cell : model::cells(*table)) {
            // A cell's area is approximated by joining the rectangles of its first and last
            // blocks.
            const QRectF area = geometry.blockBoundingRect(cell.firstCursorPosition().block())
                                    .united(geometry.blockBoundingRect(cell.lastCursorPosition().block()));
            // Distance outside the area on this axis, zero within it. For an area from 100 to 180,
            // x 90 gives 10 and x 150 gives 0. On equal distances the earlier cell stays.
            const double dx = std::max({area.left() - body->x(), 0.0, body->x() - area.right()});
            const double dy = std::max({area.top() - body->y(), 0.0, body->y() - area.bottom()});
            if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = cell;
        }
        if (nearest) return nearest->firstCursorPosition();
        return std::nullopt;
    }
    return std::nullopt;
}

bool TableControls::navigate(bool backwards) { return edits().navigate(backwards); }

// Appends to the given menu without clearing it, and fixes the enabled states at this moment, so
// callers should fill it just before showing. The actions hold a reference to the core's
// TableEdits, which must outlive them.
void TableControls::menu(QMenu& menu) {
    editor::TableEdits& table = edits();
    menu.setEnabled(table.available());
    menu.addAction(QStringLiteral("Select Table"), this, [&table] { table.select_table(); });
    menu.addSeparator();
    for (const auto& [name, title] : commands()) {
        // The key is copied into the lambda by name, since a structured binding cannot be captured
        // directly in C++17.
        QAction* action = menu.addAction(title, this, [&table, name = name] { table.command(name); });
        action->setEnabled(table.can(name));
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Cell Shading…"), this, &TableControls::shade_dialog);
    menu.addAction(QStringLiteral("Clear Cell Shading"), this, [&table] { table.shade(std::nullopt); });
    menu.addAction(QStringLiteral("Table Properties…"), this, &TableControls::properties);
}

void TableControls::insert_dialog() {
    // A new table is not offered while the cursor is already in one.
    if (editor_.core().read_only() || edits().current_table()) return;
    // Lives on the stack and owns the controls through its layout, so the spin boxes can still be
    // read after the run ends.
    QDialog dialog(&editor_);
    dialog.setWindowTitle(QStringLiteral("Insert Table"));
    auto* form = new QFormLayout(&dialog);
    auto* rows = new QSpinBox;
    rows->setRange(1, editor::TableEdits::MAX_NEW_ROWS);
    rows->setValue(4);
    auto* columns = new QSpinBox;
    columns->setRange(1, editor::TableEdits::MAX_NEW_COLUMNS);
    columns->setValue(3);
    form->addRow(QStringLiteral("Rows"), rows);
    form->addRow(QStringLiteral("Columns"), columns);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Insert Table"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (prompts().run(dialog) != QDialog::Accepted) return;
    edits().insert(rows->value(), columns->value());
}

void TableControls::shade_dialog() {
    if (!edits().available()) return;
    const std::optional<QColor> chosen =
        prompts().color(&editor_, QStringLiteral("Cell Shading"), QColor(QStringLiteral("#e8eef4")));
    if (!chosen || !chosen->isValid()) return;
    // name() gives "#rrggbb", so any alpha is dropped. Clearing the shading passes no colour
    // instead.
    edits().shade(chosen->name());
}

void TableControls::properties() {
    editor::TableEdits& table = edits();
    if (!table.available()) return;
    const std::optional<editor::TableEdits::Properties> initial = table.properties();
    if (!initial) return;
    PropertiesDialog dialog(&editor_, prompts(), table.current_table()->columns());
    dialog.setWindowTitle(QStringLiteral("Table Properties"));
    auto* form = new QFormLayout(&dialog);
    QDoubleSpinBox* width = decimal_box(5, 100, initial->width, QStringLiteral(" % of text area"));
    auto* alignment = new QComboBox;
    for (const auto& [title, value] : {std::pair{"Left", 1}, {"Center", 4}, {"Right", 2}})
        alignment->addItem(QString::fromLatin1(title), value);
    // findData() returns -1 for an alignment not listed; max() turns that into the first entry,
    // Left.
    alignment->setCurrentIndex(std::max(0, alignment->findData(initial->alignment)));
    QDoubleSpinBox* padding = decimal_box(0, 36, initial->padding, QStringLiteral(" pt"));
    // Opens on "Keep current" rather than on the alignment the cells have now.
    auto* vertical = new QComboBox;
    for (const auto& [title, value] : {std::pair{"Keep current", 0}, {"Top", 4}, {"Middle", 3}, {"Bottom", 5}})
        vertical->addItem(QString::fromLatin1(title), value);
    auto* preset = new QComboBox;
    for (const auto& [title, value] : {std::pair{"Keep current", ""}, {"All borders", "all"}, {"Outer borders", "outer"},
                                       {"Inner borders", "inner"}, {"No borders", "none"}})
        preset->addItem(QString::fromLatin1(title), QString::fromLatin1(value));
    QDoubleSpinBox* thickness = decimal_box(0.25, 6, 0.75, QStringLiteral(" pt"));
    dialog.weights = new QLineEdit(initial->weights);
    dialog.weights->setToolTip(
        QStringLiteral("One positive width weight per column, separated by commas. For example: 3, 1, 1."));
    form->addRow(QStringLiteral("Table width"), width);
    form->addRow(QStringLiteral("Table alignment"), alignment);
    form->addRow(QStringLiteral("Cell padding"), padding);
    form->addRow(QStringLiteral("Selected cells: vertical alignment"), vertical);
    form->addRow(QStringLiteral("Table borders"), preset);
    form->addRow(QStringLiteral("Border thickness"), thickness);
    form->addRow(QStringLiteral("Column width weights"), dialog.weights);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // What the controls show at opening is what "unchanged" means (a width under 5 % shows as 5).
    editor::TableEdits::Properties shown = *initial;
    // Must be read before the dialog runs. The box also rounds to two decimals, so 33.333 counts
    // as 33.33 and an untouched width compares equal.
    shown.width = width->value();
    if (prompts().run(dialog) != QDialog::Accepted) return;
    editor::TableEdits::Properties chosen = shown;
    chosen.width = width->value();
    chosen.alignment = alignment->currentData().toInt();
    chosen.padding = padding->value();
    chosen.vertical = vertical->currentData().toInt();
    chosen.borders = preset->currentData().toString();
    chosen.thickness = thickness->value();
    chosen.weights = dialog.weights->text();
    // Both states are passed so that edited fields can be told from untouched ones.
    table.apply_properties(shown, chosen);
}

}  // namespace evrelle::panels

#include "moc_table_controls.cpp"
