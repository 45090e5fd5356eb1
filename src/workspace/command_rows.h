#pragma once
// The command rows between the menu bar and the pages: the file row always, and under it one of
// the format, styles, image or text-box rows, chosen from the active editor's selection and the
// row mode. Built once per window by `install_command_rows`; the window reaches them through the
// chrome hooks.

#include "common/json.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QToolBar;
class QToolButton;
class QWidget;

namespace evrelle::editor {
class PagedEditor;
}
namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::workspace {

class ComboChevronOverlay;
class ToolbarBackdrop;

inline constexpr int ROW_HEIGHT = 30;
// Below this window width the file row's ordinary buttons show their icons only.
inline constexpr int LABEL_RULE_WIDTH = 850;
inline constexpr int STYLE_GALLERY_SLOTS = 10;
inline constexpr int FONT_SIZE_ENTRIES[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 48, 72};
inline constexpr double LINE_SPACINGS[] = {0.5, 1.0, 1.15, 1.5, 2.0, 2.5, 3.0};

// The style dialogs the styles row opens, supplied by the paragraph-style dialogs: the editing
// dialog returns the changed definition, the name dialog the name; either gives none when cancelled.
// Until they are supplied, "Modify Current Style…" and "Duplicate Current Style…" stay disabled.
struct StyleDialogs {
    std::function<std::optional<Json>(QWidget* parent, const Json& spec)> edit_definition;
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& initial)> name_dialog;
};

class CommandRows : public QObject {
public:
    explicit CommandRows(shell::MainWindow& window);

    shell::MainWindow& window;

    ToolbarBackdrop* toolbar_panel = nullptr;
    QToolBar* file_toolbar = nullptr;
    QToolBar* toolbar = nullptr;
    QToolBar* styles_toolbar = nullptr;
    QToolBar* image_toolbar = nullptr;
    QToolBar* box_toolbar = nullptr;
    QScrollArea* file_toolbar_scroll = nullptr;
    QScrollArea* format_toolbar_scroll = nullptr;
    QScrollArea* styles_toolbar_scroll = nullptr;
    QScrollArea* image_toolbar_scroll = nullptr;
    QScrollArea* box_toolbar_scroll = nullptr;
    QToolButton* write_mode_button = nullptr;
    QToolButton* styles_mode_button = nullptr;
    QToolButton* start_new_project_button = nullptr;
    // "write" or "styles"; not kept between runs.
    QString mode = QStringLiteral("write");

    // ---- format row ----
    QComboBox* font_size_combo = nullptr;
    QToolButton* spacing_button = nullptr;
    QMenu* spacing_menu = nullptr;
    std::vector<std::pair<double, QAction*>> spacing_actions;
    // The four alignment commands' buttons with their alignments, read by the formatting sync.
    std::vector<std::pair<Qt::Alignment, QToolButton*>> alignment_buttons;
    // "color" and "highlight"; the formatting sync renews their swatches.
    std::map<QString, QToolButton*> color_buttons;
    std::vector<QPointer<ComboChevronOverlay>> dropdown_chevrons;
    // The text the last refresh put into the size combo: finishing an edit that left it as it was
    // applies nothing.
    QString synced_size_text;

    // ---- styles row ----
    // The paragraph-style picker of the formatting commands, when they placed one on the tool bar.
    QComboBox* style_picker = nullptr;
    std::vector<QToolButton*> style_gallery_buttons;
    QToolButton* style_options_button = nullptr;
    QMenu* style_options_menu = nullptr;
    QMenu* all_styles_menu = nullptr;
    QAction* modify_style_menu_action = nullptr;
    QAction* duplicate_style_menu_action = nullptr;
    QAction* save_my_style_menu_action = nullptr;
    StyleDialogs style_dialogs;
    // "All Styles" waiting to be rebuilt once it closes.
    bool all_styles_stale = false;

    // ---- image and text-box rows ----
    std::map<QString, QToolButton*> image_layout_buttons;
    std::vector<std::pair<Qt::Alignment, QToolButton*>> image_align_buttons;
    QToolButton* image_forward_button = nullptr;
    QToolButton* image_backward_button = nullptr;
    QToolButton* image_properties_button = nullptr;
    QToolButton* image_delete_button = nullptr;

    // ---- building ----
    // Places the registered command `title`; icon-only on every row but the file row unless said.
    QToolButton* add_action(QToolBar* row, const QString& title, const QString& label = {},
                            std::optional<bool> icon_only = std::nullopt, int width = 0);
    QToolButton* add_plain_button(QToolBar* row, const QString& text, std::function<void()> callback,
                                  int width = 78, const QString& tooltip = {}, bool checkable = false,
                                  const QString& accessible_name = {});
    void add_widget(QToolBar* row, QWidget* control);

    // ---- what the window runs ----
    void set_toolbar_mode(const QString& new_mode);
    // Shows the row that fits the selection; true when that refreshed the styles row.
    bool sync_contextual_toolbar();
    // Steps 2 to 4 of the window's sync; the formatting sync before them is the window's own.
    void sync_pipeline();
    void apply_label_rule(int window_width);

    // ---- format row ----
    void sync_font_size_picker();
    void apply_font_size_text(const QString& text_value);
    void step_font_size(int delta);
    void apply_line_spacing(double multiplier);
    void sync_spacing_menu();
    // The size and family of an open text box's caret; the Table menu's enabled state.
    void sync_box_caret_and_table();

    // ---- styles row ----
    void sync_styles_workspace();
    int responsive_style_slot_count() const;
    // `registry`: the manuscript's styles by identity (empty when it cannot be read).
    void rebuild_all_styles_menu(const std::vector<std::pair<QString, QString>>& entries, const QString& current,
                                 const Json& registry);
    void apply_gallery_style(const QString& ident);
    void save_current_to_my_styles();
    void modify_current_style();
    void duplicate_current_style();

    // ---- image row ----
    void refresh_image_row();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void install_command_rows(shell::MainWindow& window);
    void build_file_row(const std::vector<QWidget*>& held);
    void build_format_row(const std::vector<QWidget*>& held);
    void build_styles_row();
    void build_image_row();
    void build_box_row();
    QScrollArea* make_scrollable_toolbar(QToolBar* row);
    bool read_only() const;
    void focus_editor();
    void request_sync();

    std::vector<QAction*> tile_entries_;
    // What the gallery was last fitted from.
    Json gallery_key_;
    std::map<QWidget*, QAction*> held_entries_;
};

// A control's fixed size on a row, kept through the row's style sheet; a label or a button with
// text grows to what its text needs in its font unless it carries ROW_FIXED_WIDTH.
void set_row_size(QWidget* control, int width, int height);
inline constexpr char ROW_FIXED_WIDTH[] = "rowFixedWidth";

// The window's rows, or null before they are installed.
CommandRows* command_rows(const shell::MainWindow& window);
// Builds the panel and every row once; the window calls it after its menus exist.
void install_command_rows(shell::MainWindow& window);
// What the window's toolbar sync runs after the formatting sync.
void sync_command_rows(shell::MainWindow& window);

// "14", " 14 PT ", "13.5pt" → a whole point size in 6..72 (halves to even); none for text that is
// not a finite number.
std::optional<int> parse_font_size(const QString& text_value);
// The colour-button icon: "A" or "ab" over a colour bar, or three stripes for "mixed".
QIcon swatch(const QString& kind, const std::optional<QString>& value);
// The spacing entries (multipliers) that a paragraph line height of `line_height` percent checks.
std::vector<double> checked_spacings(double line_height);
// How many gallery tiles a viewport of `width` pixels shows.
int style_slot_count(int width);
// Gallery order: Normal and the three headings first, No Spacing last, the rest as given.
std::vector<std::pair<QString, QString>> ordered_gallery_entries(const std::vector<std::pair<QString, QString>>& entries);

}  // namespace evrelle::workspace
