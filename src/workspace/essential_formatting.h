#pragma once
// The everyday formatting, paragraph-style, paste and export commands the base menus lack, and the
// refresh that keeps every formatting control in step with the text under the caret.

#include "common/json.h"

#include <QIcon>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QMenu;

class QToolBar;
class QToolButton;

namespace evrelle::model::styles {
class StyleEditor;
}
namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::workspace {

// What `install` adds to a window; kept on the window as long as it lives.
struct EssentialControls {
    // "Bold", "Italic", "Underline", "Strikethrough", "Subscript", "Superscript".
    std::map<QString, QAction*> character_actions;
    QMenu* styles_menu = nullptr;
    QComboBox* style_picker = nullptr;
    QAction* create_style_action = nullptr;
    QAction* update_style_action = nullptr;
    QAction* rename_style_action = nullptr;
    QAction* delete_style_action = nullptr;
    QAction* manage_styles_action = nullptr;
    QToolButton* export_button = nullptr;
    // The (id, display name) pairs the picker was filled from last.
    std::vector<std::pair<QString, QString>> _style_picker_signature;
    // The picker's entries and every style's display name, with what they were built from: the
    // styled document and its registry revision, the personal library's revision and the default
    // font and size. A caret move that changes none of them rebuilds nothing.
    Json _styles_key;
    std::vector<std::pair<QString, QString>> _style_entries;
    std::map<QString, QString> _display_names;
    // Until the command rows arrange it: a plain tool bar above "Formatting".
    QToolBar* file_toolbar = nullptr;
    // Filled by the command rows: each alignment toggle with its Qt flag value, and the swatch
    // buttons under "color" or "highlight".
    std::vector<std::pair<QAction*, int>> alignment_buttons;
    std::vector<std::pair<QString, QToolButton*>> color_buttons;
    // The swatch icon a colour button shows for a value (#rrggbb, "mixed" or empty), given by the
    // format row with its buttons.
    std::function<QIcon(const QString& key, const QString& value)> swatch;
};

// The window's controls; null until `install` ran.
EssentialControls* essentials(shell::MainWindow& window);

// Once, as the last step of building the menus.
void install(shell::MainWindow& window, QMenu& format_menu, QMenu& edit_menu, QMenu& file_menu);
// Every formatting control from the active editor's state; nothing before `install`.
void sync(shell::MainWindow& window);

// Applies the style `ident` (the manuscript's or text box's, else a personal one embedded first)
// to the selected paragraphs.
void _apply_picker_style(shell::MainWindow& window, const QString& ident);
// Refills the picker when its style list changed and selects `current_style` (an id, "mixed" or
// empty, which leaves the selection).
void _sync_style_picker(shell::MainWindow& window, const QString& current_style);
void _rebuild_styles_menu(shell::MainWindow& window);
// "Rename Custom Style…" and "Delete Custom Style…" on the caret paragraph's style; nothing for a
// built-in style or a read-only editor.
void rename_style(shell::MainWindow& window);
void delete_style(shell::MainWindow& window);

// The settings whose styles the active editor edits: the open text box's own, else the
// manuscript's. Holds the box's stand-in while it lives.
class ActiveSettings {
public:
    explicit ActiveSettings(shell::MainWindow& window);
    ~ActiveSettings();
    // The editor the style operations act on: the box's stand-in, else the manuscript's core.
    model::styles::StyleEditor& editor() const { return *editor_; }
    const Json& settings() const;
    bool text_box() const { return box_ != nullptr; }
    // The style id of the caret's paragraph.
    QString caret_style() const;

private:
    std::unique_ptr<model::styles::StyleEditor> box_;
    model::styles::StyleEditor* editor_ = nullptr;
};

// The personal library's styles by case-folded display name (each with its id); throws Error when
// the library cannot be read.
std::vector<Json> personal_styles(shell::MainWindow& window);

// A style name as menu text: "&" shows as itself, not as a mnemonic.
QString menu_text(const QString& name);

}  // namespace evrelle::workspace
