#pragma once
// The compact dialogs through which the author names, creates, edits and manages paragraph styles.
// They hold no style logic: every change goes to the document model's style operations (on the
// open text box's styles while one is edited) or to the personal library.

#include "common/json.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>

class QDialog;
class QDialogButtonBox;
class QVBoxLayout;
class QWidget;

namespace evrelle::model {
class StyleLibrary;
}
namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::panels {

// The window's personal style library, made on first use.
model::StyleLibrary& library(shell::MainWindow& window);

struct Popup {
    std::unique_ptr<QDialog> dialog;
    QVBoxLayout* layout = nullptr;
};

// A styled modal dialog and its layout. With the main window as parent it closes as cancelled when
// the session active at its opening ends or is replaced.
Popup popup(QWidget* parent, const QString& title);
// Save (reading `title`) and Cancel at the end of the layout.
QDialogButtonBox* buttons(QDialog& dialog, QVBoxLayout& layout, const QString& title = QStringLiteral("Save"));

// Asks for a style name; with `scope` also where to save it. The trimmed name and whether
// "My Evrelle Styles" was chosen, or none.
std::optional<std::pair<QString, bool>> name_dialog(QWidget* parent, const QString& title, const QString& initial = {},
                                                    bool scope = true);

// Create Style from Selection on the active editor.
void create(shell::MainWindow& window);
// Modify Style for `spec`: the new definition, or none. Changes nothing itself.
std::optional<Json> edit_definition(QWidget* parent, const Json& spec);
// Manage Styles over the active settings' styles or the personal library.
void manage(shell::MainWindow& window);

// The main window a dialog's parent belongs to.
shell::MainWindow& window_of(QWidget* parent);

}  // namespace evrelle::panels
