#pragma once

#include <QString>
#include <map>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace evrelle::shell {

class MainWindow;

// The window's own menus and the commands other parts of the program reach through them.
struct Menus {
    QMenu* file = nullptr;
    QMenu* import = nullptr;
    QMenu* edit = nullptr;
    QMenu* format = nullptr;
    QMenu* page = nullptr;
    QMenu* insert = nullptr;
    QMenu* text_box = nullptr;
    // Cleared and refilled by the table commands each time it opens; disabled while the caret is
    // outside a table.
    QMenu* table = nullptr;
    QMenu* view = nullptr;
    QMenu* notes_review = nullptr;
    QMenu* appearance = nullptr;
    // "&Publish": not on the menu bar; the Author Tools take it in as a submenu.
    QMenu* publish = nullptr;
    QAction* publish_action = nullptr;
    QAction* page_numbers_action = nullptr;
    QAction* night_action = nullptr;
    QAction* focus_action = nullptr;
    // The exclusive group of the view modes and each mode's command ("print", "multiple", "writing").
    QActionGroup* view_group = nullptr;
    std::map<QString, QAction*> view_mode_actions;
    QAction* ruler_action = nullptr;
    QAction* notes_action = nullptr;
    QAction* navigation_action = nullptr;
    QAction* markers_action = nullptr;
    // The crutch-words panel's menu and the tool-bar button that opens it.
    QMenu* crutch = nullptr;
    QToolButton* crutch_button = nullptr;
};

// The "Formatting" tool bar as the menus build it, before the command rows rearrange it. The rows
// may replace `zoom_box`; the zoom commands always use the current one.
struct FormattingToolbar {
    QToolBar* toolbar = nullptr;
    QLabel* mode_label = nullptr;
    QComboBox* font_picker = nullptr;
    // Whole points 5 to 72; 5 reads "Mixed" and stands for a mixed selection.
    QSpinBox* size = nullptr;
    QComboBox* alignment = nullptr;
    QComboBox* zoom_box = nullptr;
    // "Page view": one entry per view mode, carrying the mode's name; made by the format row.
    QComboBox* page_view_box = nullptr;
};

// The zoom list's entries, in percent.
inline constexpr int ZOOM_STEPS[] = {50, 75, 90, 100, 110, 125, 150, 200};

// Builds the menus File, Edit, Format, Page, Insert, Table and View (in this order), the free
// "&Publish" menu and the "Formatting" tool bar, registering every command; then lets the command
// rows and the essential formatting commands rework them. Called once while the window is built.
void build_menus(MainWindow& window);

// Selects the zoom list's next entry (direction > 0) or previous one, never past either end. The
// start is the selected entry, else the one carrying `percent`, else the 100 % entry, else the first.
void step_zoom_list(QComboBox& zoom_box, int direction, int percent);

}  // namespace evrelle::shell
