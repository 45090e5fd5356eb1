#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace evrelle::shell {

// One message box: icon, title, text, optional informative text and details, its standard buttons
// and the default one. Texts are shown as plain text.
struct Message {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QString informative;
    QString details;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Every question, message, file dialog and modal dialog the window and its sessions put before the
// author goes through one object, so that tests can answer them without a person at the screen.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Shows the message modally; returns the button chosen (Cancel or Escape: the escape button).
    virtual QMessageBox::StandardButton message(QWidget* parent, const Message& message);
    // A message whose buttons carry their own names, shown modally as plain text with the first
    // button as the default; gives the index of the button chosen. Escape or closing the box
    // chooses the last button.
    virtual int choose(QWidget* parent, const Message& message, const QStringList& buttons);
    // A save-file dialog; nullopt when cancelled.
    virtual std::optional<QString> save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                                  const QString& filter);
    // An open-file dialog; nullopt when cancelled.
    virtual std::optional<QString> open_file_name(QWidget* parent, const QString& title, const QString& filter);
    // An open-file dialog choosing several files; empty when cancelled.
    virtual QStringList open_file_names(QWidget* parent, const QString& title, const QString& filter);
    // The platform colour dialog starting at `initial`; nullopt when cancelled.
    virtual std::optional<QColor> color(QWidget* parent, const QString& title, const QColor& initial);
    // A one-line text question with its label; the text exactly as typed, nullopt when cancelled.
    virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label);
    // Runs a dialog modally and returns its result code.
    virtual int run(QDialog& dialog);
};

// Where a save dialog proposing `suggested` starts: a path as it stands (a saved manuscript's
// dialog starts beside its file), a bare name in `dialog_folder` (the folder last used, else the
// documents folder, else home). Open dialogs start in `dialog_folder`; every file dialog remembers
// the folder of the file chosen.
QString save_dialog_start(const QString& suggested);

// The prompts of the main window that holds `widget`, else ones that show real dialogs.
Prompts& prompts_for(QWidget* widget);

}  // namespace evrelle::shell
