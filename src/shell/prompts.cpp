/*
 * Puts messages, choices, file dialogs and small inputs before the user through Qt's modal
 * dialogs, and turns their answers into plain values. The optional results use `nullopt` for a
 * cancelled dialog, which keeps it apart from a real answer. The file dialogs share one remembered
 * folder: they start from `dialog_folder`, unless a save proposes an absolute path, and record a
 * choice only when one was made.
 */
#include "shell/prompts.h"

#include "common/paths.h"

#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace evrelle::shell {

namespace {

// Informative texts carry sentences from files and errors (paths, names): never read as markup.
void set_informative(QMessageBox& box, const QString& text) {
    // Qt creates the informative label only when it is given text, so there is nothing to look for
    // without it.
    if (text.isEmpty()) return;
    box.setInformativeText(text);
    // The label is reached by Qt's internal object name, after the text was set and the label
    // exists. If the name is not found, the text is still shown, in Qt's default format.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

}  // namespace

QMessageBox::StandardButton Prompts::message(QWidget* parent, const Message& message) {
    QMessageBox box(message.icon, message.title, message.text, message.buttons, parent);
    box.setTextFormat(Qt::PlainText);
    set_informative(box, message.informative);
    if (!message.details.isEmpty()) box.setDetailedText(message.details);
    // With `NoButton` the choice of default is left to Qt.
    if (message.default_button != QMessageBox::NoButton) box.setDefaultButton(message.default_button);
    const int result = box.exec();
    // Closing the box reports the escape button (Cancel, No or the single OK).
    return QMessageBox::StandardButton(result);
}

// Uses the message's icon, title, text and informative text; its details, standard buttons and
// default button play no part here.
int Prompts::choose(QWidget* parent, const Message& message, const QStringList& buttons) {
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    set_informative(box, message.informative);
    std::vector<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i + 1 == buttons.size();
        // For three buttons the roles are accept, accept, reject. Platforms may arrange buttons by
        // role, so `added` keeps the caller's order for the index returned.
        added.push_back(box.addButton(buttons[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    // With no buttons nothing is shown, and -1 is the answer.
    if (added.empty()) return -1;
    if (auto* first = qobject_cast<QPushButton*>(added.front())) box.setDefaultButton(first);
    box.setEscapeButton(added.back());
    box.exec();
    // What `exec` returns for custom buttons is not an index, so the clicked button is searched
    // for by pointer: the second of three gives 1. If none is found, the last button's index
    // stands in.
    const auto chosen = std::find(added.begin(), added.end(), box.clickedButton());
    return chosen == added.end() ? int(added.size()) - 1 : int(chosen - added.begin());
}

QString save_dialog_start(const QString& suggested) {
    const QFileInfo info(suggested);
    // An empty suggestion is passed on as it is and does not become the remembered folder.
    if (suggested.isEmpty() || info.isAbsolute()) return suggested;
    // A bare name would open in the folder the program was started from.
    return QDir(dialog_folder()).filePath(suggested);
}

std::optional<QString> Prompts::save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                               const QString& filter) {
    // The package is put into its native form by the caller, which also asks before replacing a
    // file it renamed; the dialog's own question covers the name the author typed.
    const QString name = QFileDialog::getSaveFileName(parent, title, save_dialog_start(suggested), filter);
    // Qt reports a cancelled file dialog as an empty name. Returning here leaves the remembered
    // folder as it was.
    if (name.isEmpty()) return std::nullopt;
    remember_dialog_choice(name);
    return name;
}

std::optional<QString> Prompts::open_file_name(QWidget* parent, const QString& title, const QString& filter) {
    const QString name = QFileDialog::getOpenFileName(parent, title, dialog_folder(), filter);
    if (name.isEmpty()) return std::nullopt;
    remember_dialog_choice(name);
    return name;
}

QStringList Prompts::open_file_names(QWidget* parent, const QString& title, const QString& filter) {
    const QStringList names = QFileDialog::getOpenFileNames(parent, title, dialog_folder(), filter);
    // One name is enough to remember the folder, as the files picked in one dialog come from the
    // same one.
    if (!names.isEmpty()) remember_dialog_choice(names.first());
    return names;
}

std::optional<QColor> Prompts::color(QWidget* parent, const QString& title, const QColor& initial) {
    const QColor chosen = QColorDialog::getColor(initial, parent, title);
    // A cancelled colour dialog gives an invalid colour.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

std::optional<QString> Prompts::text(QWidget* parent, const QString& title, const QString& label) {
    bool accepted = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &accepted);
    // The flag tells an empty answer that was accepted from a cancelled question, since the string
    // is empty in both cases.
    if (!accepted) return std::nullopt;
    return typed;
}

// Blocks until the dialog closes. The dialog stays the caller's, who can read its state
// afterwards.
int Prompts::run(QDialog& dialog) { return dialog.exec(); }

}  // namespace evrelle::shell
