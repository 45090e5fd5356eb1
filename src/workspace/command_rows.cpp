// The panel of command rows, the building operations every row uses, the file row, the choice of
// the visible row and the label rule.
#include "workspace/command_rows.h"

#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "editor/text_box_edit.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/notes_panel.h"
#include "shell/reader_controller.h"
#include "shell/window_hooks.h"
#include "workspace/format_row.h"
#include "theme/icons.h"
#include "theme/style_tokens.h"
#include "workspace/toolbar_backdrop.h"
#include "editor/core/image_commands.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace evrelle::workspace {

namespace {

const char ROWS_NAME[] = "commandRows";
// What a row button shows and says instead of its command's own text, put back after every change
// of the command (the button copies the command's texts then).
const char ROW_LABEL[] = "rowLabel";
const char ROW_TOOLTIP[] = "rowTooltip";
const char ROW_SIZE[] = "rowSize";

const QString SCROLL_STYLE = QStringLiteral(
    "QScrollArea{background:transparent;border:none;}"
    "QScrollBar:horizontal{height:8px;margin:0px;border:none;background:rgba(255,255,255,70);}"
    "QScrollBar::handle:horizontal{background:rgba(70,70,70,125);border-radius:4px;min-width:40px;}"
    "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0px;border:none;background:none;}"
    "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:none;}");

// The format row's combos are narrow: their text may run up to the chevron drawn over them.
const QString FORMAT_ROW_COMBOS = QStringLiteral(
    "QToolBar QComboBox{padding-left:4px;padding-right:10px;}"
    "QToolBar QComboBox::drop-down{width:0px;border:none;}");

// The row's figure for a control's width, or what its label needs in the font it has, whichever
// is more: an interface font wider than the designed one never clips a label.
QSize fitted_size(const QWidget* control, QSize size) {
    if (control->property(ROW_FIXED_WIDTH).toBool()) return size;
    if (const auto* button = qobject_cast<const QToolButton*>(control)) {
        if (button->toolButtonStyle() != Qt::ToolButtonIconOnly && !button->text().isEmpty())
            size.setWidth(std::max(size.width(), button->sizeHint().width()));
    } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (!label->wordWrap() && !label->text().isEmpty())
            size.setWidth(std::max(size.width(), label->sizeHint().width()));
    }
    return size;
}

void fit_row_control(QWidget* control) {
    const QVariant designed = control->property(ROW_SIZE);
    if (!designed.isValid()) return;
    const QSize size = fitted_size(control, designed.toSize());
    if (control->minimumSize() != size || control->maximumSize() != size) control->setFixedSize(size);
}

void refresh_row_button(QToolButton* button) {
    const QVariant label = button->property(ROW_LABEL);
    if (label.isValid()) button->setText(label.toString());
    const QVariant tooltip = button->property(ROW_TOOLTIP);
    if (tooltip.isValid()) button->setToolTip(tooltip.toString());
    fit_row_control(button);
}

void give_row_properties(QToolBar* row) {
    row->setIconSize(QSize(16, 16));
    row->setMinimumWidth(0);
    row->setMovable(false);
    row->setFloatable(false);
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

}  // namespace

namespace {

// A style sheet's size rules replace a control's fixed size whenever it is polished again (the row's
// own sheet, or one set on any parent later); the size the row gave it goes back on afterwards.
class RowSizeKeeper : public QObject {
public:
    explicit RowSizeKeeper(QWidget* control) : QObject(control) { control->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish ||
            event->type() == QEvent::FontChange)
            fit_row_control(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void set_row_size(QWidget* control, int width, int height) {
    if (!control->property(ROW_SIZE).isValid()) new RowSizeKeeper(control);
    control->setProperty(ROW_SIZE, QSize(width, height));
    control->setFixedSize(fitted_size(control, QSize(width, height)));
}

CommandRows::CommandRows(shell::MainWindow& owner) : QObject(&owner), window(owner) {
    setObjectName(QString::fromLatin1(ROWS_NAME));
}

CommandRows* command_rows(const shell::MainWindow& window) {
    return window.findChild<CommandRows*>(QString::fromLatin1(ROWS_NAME), Qt::FindDirectChildrenOnly);
}

bool CommandRows::read_only() const { return window.active_session()->read_only(); }

void CommandRows::focus_editor() {
    // While a box's text is edited the keyboard goes back to the box, which stays open.
    editor::PagedEditor* editor = window.editor();
    if (!editor) return;
    if (QWidget* box = editor->text_box_view().text_box_editor()) box->setFocus();
    else editor->setFocus();
}

void CommandRows::request_sync() { window.refresh().mark(shell::Change::format); }

// ---- building ----

QToolButton* CommandRows::add_action(QToolBar* row, const QString& title, const QString& label,
                                     std::optional<bool> icon_only, int width) {
    QAction* action = window.commands().find(title);
    // A command whose part of the program is not there yet has no place on the row.
    if (!action) return nullptr;
    if (action->icon().isNull()) {
        const QString name = command_icon(title);
        if (!name.isEmpty()) action->setIcon(icon(name));
    }
    row->addAction(action);
    auto* button = qobject_cast<QToolButton*>(row->widgetForAction(action));
    if (!button) return nullptr;
    button->setFocusPolicy(Qt::NoFocus);
    QString name = title;
    name.remove(u'&').remove(u'…');
    button->setAccessibleName(name);
    QString tooltip = QString(title).remove(u'&');
    if (!action->shortcut().isEmpty())
        tooltip += QStringLiteral(" · ") + action->shortcut().toString(QKeySequence::PortableText);
    button->setProperty(ROW_TOOLTIP, tooltip);
    if (!label.isEmpty()) button->setProperty(ROW_LABEL, label);
    refresh_row_button(button);
    connect(action, &QAction::changed, button, [button] { refresh_row_button(button); });
    // A click on a row never keeps the keyboard: it goes back to the editor or the open box.
    connect(button, &QToolButton::clicked, this, &CommandRows::focus_editor);

    const bool only_icon = icon_only.value_or(row != file_toolbar);
    button->setProperty(only_icon ? "forceIconOnly" : "keepLabel", true);
    button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly
                               : only_icon             ? Qt::ToolButtonIconOnly
                                                       : Qt::ToolButtonTextBesideIcon);
    set_row_size(button, width > 0 ? width : only_icon ? 36 : 82, ROW_HEIGHT);
    return button;
}

QToolButton* CommandRows::add_plain_button(QToolBar* row, const QString& text, std::function<void()> callback,
                                           int width, const QString& tooltip, bool checkable,
                                           const QString& accessible_name) {
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(checkable);
    set_row_size(button, width, ROW_HEIGHT);
    button->setToolTip(tooltip.isEmpty() ? text : tooltip);
    button->setAccessibleName(accessible_name.isEmpty() ? text : accessible_name);
    connect(button, &QToolButton::clicked, this, shell::guarded(button->accessibleName(), std::move(callback)));
    connect(button, &QToolButton::clicked, this, &CommandRows::focus_editor);
    row->addWidget(button);
    return button;
}

void CommandRows::add_widget(QToolBar* row, QWidget* control) {
    // The same entry moves the same control, with its connections.
    if (const auto it = held_entries_.find(control); it != held_entries_.end()) row->addAction(it->second);
    else row->addWidget(control);
    control->setVisible(true);
}

QScrollArea* CommandRows::make_scrollable_toolbar(QToolBar* row) {
    auto* area = new QScrollArea(toolbar_panel);
    // A click on a row's button would otherwise hand the keyboard to the area around it.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignHCenter);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setStyleSheet(SCROLL_STYLE);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
    area->setWidget(row);
    QScrollBar* bar = area->horizontalScrollBar();
    const auto fit = [area, row, bar] {
        row->adjustSize();
        area->setFixedHeight(row->sizeHint().height() + (bar->maximum() > 0 ? bar->sizeHint().height() : 0));
    };
    fit();
    connect(bar, &QScrollBar::rangeChanged, area, fit);
    return area;
}

// ---- the file row ----

void CommandRows::build_file_row(const std::vector<QWidget*>& held) {
    QToolBar* row = file_toolbar;
    start_new_project_button = add_action(row, QStringLiteral("New &Document"), QStringLiteral("Start New Project"),
                                          false, 158);
    if (start_new_project_button) {
        start_new_project_button->setProperty(ROW_TOOLTIP, QStringLiteral("Start New Project · Choose a template · Ctrl+N"));
        start_new_project_button->setAccessibleName(QStringLiteral("Start New Project"));
        refresh_row_button(start_new_project_button);
    }
    add_action(row, QStringLiteral("&Open…"), QStringLiteral("Open"), true);
    add_action(row, QStringLiteral("&Save"), QStringLiteral("Save"), true);
    add_action(row, QStringLiteral("&Print…"), QStringLiteral("Print"), true);
    row->addSeparator();
    add_action(row, QStringLiteral("Undo"), {}, true);
    add_action(row, QStringLiteral("Redo"), {}, true);
    row->addSeparator();
    add_action(row, QStringLiteral("Find…"), QStringLiteral("Find"), true);
    add_action(row, QStringLiteral("Find and Replace…"), QStringLiteral("Replace"), false);
    // The Export drop-down button, when the formatting commands put one on the file tool bar.
    if (!held.empty()) {
        row->addSeparator();
        for (QWidget* control : held) add_widget(row, control);
    }
    // The crutch-words button, which the window made on its formatting tool bar: in the row that
    // always shows, so the panel is one click (or one Tab stop) away.
    if (QToolButton* crutch = window.menus().crutch_button) {
        row->addSeparator();
        add_widget(row, crutch);
        crutch->setProperty("keepLabel", true);
        crutch->setFocusPolicy(Qt::NoFocus);
        set_row_size(crutch, 96, ROW_HEIGHT);
    }
    row->addSeparator();
    write_mode_button = add_plain_button(row, QStringLiteral("Rudiz"), [this] { set_toolbar_mode(QStringLiteral("write")); },
                                         62, QStringLiteral("Show writing and paragraph formatting tools"), true,
                                         QStringLiteral("Rudiz tools"));
    styles_mode_button = add_plain_button(row, QStringLiteral("Styles"), [this] { set_toolbar_mode(QStringLiteral("styles")); },
                                          66, QStringLiteral("Show the dedicated style workspace"), true,
                                          QStringLiteral("Styles tools"));
    write_mode_button->setChecked(true);
    // The reader feedback bell closes the row, when the reader controller has one.
    if (shell::ReaderController* reader = window.reader_integration()) reader->install_notifications(*row);
}

// ---- installation ----

void install_command_rows(shell::MainWindow& window) {
    if (command_rows(window)) return;
    auto* rows = new CommandRows(window);
    shell::FormattingToolbar& bar = window.formatting();
    // Modify and Duplicate use the paragraph-style dialogs when they are installed.
    const shell::StyleDialogHooks& dialogs = window.registry().get<shell::StyleDialogHooks>();
    if (dialogs.edit_definition) rows->style_dialogs.edit_definition = dialogs.edit_definition;
    if (dialogs.ask_name)
        rows->style_dialogs.name_dialog = [&window, ask = dialogs.ask_name](QWidget*, const QString& title,
                                                                          const QString& initial) {
            return ask(window, title, initial);
        };

    // 1. The tool bars as the menus left them; the widgets they hold are remembered with their entries.
    rows->toolbar = bar.toolbar;
    for (QToolBar* candidate : window.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (candidate->windowTitle() == QLatin1String("File and editing")) rows->file_toolbar = candidate;
    if (!rows->file_toolbar) rows->file_toolbar = new QToolBar(QStringLiteral("File and editing"), &window);
    std::vector<QWidget*> held_file;
    std::vector<QWidget*> held_format;
    for (auto [row, held] : {std::pair{rows->file_toolbar, &held_file}, std::pair{rows->toolbar, &held_format}}) {
        for (QAction* entry : row->actions()) {
            if (!qobject_cast<QWidgetAction*>(entry)) continue;
            if (QWidget* widget = row->widgetForAction(entry)) {
                rows->held_entries_[widget] = entry;
                held->push_back(widget);
            }
        }
        window.removeToolBar(row);
        row->clear();
    }
    // The paragraph-style picker that the formatting commands put on the file tool bar is the
    // format row's first control; the file row has none.
    for (auto it = held_file.begin(); it != held_file.end();) {
        if (qobject_cast<QComboBox*>(*it)) {
            held_format.insert(held_format.begin(), *it);
            it = held_file.erase(it);
        } else {
            ++it;
        }
    }
    rows->file_toolbar->setObjectName(QStringLiteral("fileToolbarRow"));
    rows->toolbar->setObjectName(QStringLiteral("formatToolbarRow"));

    // 4. (made first: the scroll areas are its children) The painted panel.
    rows->toolbar_panel = new ToolbarBackdrop(asset_path(QStringLiteral("toolbar_etched.png")));
    rows->toolbar_panel->setMinimumWidth(0);
    rows->toolbar_panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* panel_layout = new QVBoxLayout(rows->toolbar_panel);
    panel_layout->setContentsMargins(0, 2, 0, 5);
    panel_layout->setSpacing(2);

    // 2. The rows.
    rows->build_file_row(held_file);
    rows->build_format_row(held_format);
    rows->styles_toolbar = new QToolBar(QStringLiteral("Styles"));
    rows->build_styles_row();
    rows->image_toolbar = new QToolBar(QStringLiteral("Image formatting"));
    rows->build_image_row();

    // 3. The workspace: the panel above the page stack.
    QWidget* stack = window.takeCentralWidget();
    stack->setMinimumWidth(0);
    auto* workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("writingWorkspace"));
    auto* layout = new QVBoxLayout(workspace);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rows->toolbar_panel);
    layout->addWidget(stack, 1);
    window.setCentralWidget(workspace);

    // 5, 6. Compact rows, each in its scroll area.
    for (QToolBar* row : {rows->file_toolbar, rows->toolbar, rows->styles_toolbar, rows->image_toolbar}) {
        give_row_properties(row);
        row->setStyleSheet(row == rows->toolbar ? COMPACT_TOOLBAR_STYLE + FORMAT_ROW_COMBOS : COMPACT_TOOLBAR_STYLE);
        row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->adjustSize();
        row->show();
    }
    for (const QPointer<ComboChevronOverlay>& chevron : rows->dropdown_chevrons)
        if (chevron) chevron->place();
    rows->file_toolbar_scroll = rows->make_scrollable_toolbar(rows->file_toolbar);
    rows->format_toolbar_scroll = rows->make_scrollable_toolbar(rows->toolbar);
    rows->styles_toolbar_scroll = rows->make_scrollable_toolbar(rows->styles_toolbar);
    rows->image_toolbar_scroll = rows->make_scrollable_toolbar(rows->image_toolbar);
    for (QScrollArea* area : {rows->file_toolbar_scroll, rows->format_toolbar_scroll, rows->styles_toolbar_scroll,
                              rows->image_toolbar_scroll})
        panel_layout->addWidget(area);
    rows->styles_toolbar_scroll->hide();
    rows->image_toolbar_scroll->hide();
    QObject::connect(rows->styles_toolbar_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, rows,
                     shell::guarded(QStringLiteral("Styles"), [rows] { rows->sync_styles_workspace(); }));

    // 7. The text-box row, last.
    rows->box_toolbar = new QToolBar(QStringLiteral("Text Box Format"));
    rows->build_box_row();
    rows->box_toolbar->show();
    rows->box_toolbar_scroll = rows->make_scrollable_toolbar(rows->box_toolbar);
    panel_layout->addWidget(rows->box_toolbar_scroll);
    rows->box_toolbar_scroll->hide();

    // 8. From now on the window's sync runs the rows; the label rule follows the window's width.
    window.installEventFilter(rows);
    rows->apply_label_rule(window.width());
    rows->sync_contextual_toolbar();
    // 9. The notes panel, built before the rows, takes its title here.
    if (QDockWidget* dock = window.notes().notes_dock) dock->setWindowTitle(QStringLiteral("Manuscript Notes"));
    // 10.
    rows->request_sync();
}

void sync_command_rows(shell::MainWindow& window) {
    if (CommandRows* rows = command_rows(window)) rows->sync_pipeline();
}

// ---- what the window runs ----

void CommandRows::sync_pipeline() {
    sync_box_caret_and_table();
    sync_font_size_picker();
    // The contextual step refreshes the styles row while it shows; a hidden one is kept in step here.
    if (!sync_contextual_toolbar()) sync_styles_workspace();
}

void CommandRows::set_toolbar_mode(const QString& new_mode) {
    if (new_mode != QLatin1String("write") && new_mode != QLatin1String("styles")) return;
    mode = new_mode;
    write_mode_button->setChecked(mode == QLatin1String("write"));
    styles_mode_button->setChecked(mode == QLatin1String("styles"));
    sync_contextual_toolbar();
}

bool CommandRows::sync_contextual_toolbar() {
    editor::PagedEditor* editor = window.editor();
    const std::optional<editor::ImageState> image = editor->core().images().selected_image_state();
    const bool box = !editor->text_box_view().text_box_editor() && editor->core().text_boxes().selected_text_box().valid();
    const bool styles = mode == QLatin1String("styles");
    box_toolbar_scroll->setVisible(box);
    format_toolbar_scroll->setVisible(!box && !image && !styles);
    styles_toolbar_scroll->setVisible(!box && !image && styles);
    image_toolbar_scroll->setVisible(bool(image));
    box_toolbar->setEnabled(!read_only());
    if (image) {
        refresh_image_row();
        return false;
    }
    if (styles) sync_styles_workspace();
    return styles;
}

void CommandRows::apply_label_rule(int window_width) {
    for (QToolButton* button : file_toolbar->findChildren<QToolButton*>()) {
        if (button->property("forceIconOnly").toBool()) button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        else if (button->property("keepLabel").toBool()) button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        else if (window_width >= LABEL_RULE_WIDTH) button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        else button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        fit_row_control(button);
    }
}

bool CommandRows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window && event->type() == QEvent::Resize)
        apply_label_rule(static_cast<QResizeEvent*>(event)->size().width());
    return false;
}

}  // namespace evrelle::workspace
