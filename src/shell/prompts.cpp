#include "shell/prompts.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

namespace evrelle::shell {

QMessageBox::StandardButton Prompts::message(QWidget* parent, const Message& message) {
    QMessageBox box(message.icon, message.title, message.text, message.buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (!message.informative.isEmpty()) box.setInformativeText(message.informative);
    if (!message.details.isEmpty()) box.setDetailedText(message.details);
    if (message.default_button != QMessageBox::NoButton) box.setDefaultButton(message.default_button);
    const int result = box.exec();
    // Closing the box reports the escape button (Cancel, No or the single OK).
    return QMessageBox::StandardButton(result);
}

std::optional<QString> Prompts::save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                               const QString& filter) {
    // The package is put into its native form by the caller, which also asks before replacing a
    // file it renamed; the dialog's own question covers the name the author typed.
    const QString name = QFileDialog::getSaveFileName(parent, title, suggested, filter);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> Prompts::open_file_name(QWidget* parent, const QString& title, const QString& filter) {
    const QString name = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

QStringList Prompts::open_file_names(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

std::optional<QColor> Prompts::color(QWidget* parent, const QString& title, const QColor& initial) {
    const QColor chosen = QColorDialog::getColor(initial, parent, title);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

int Prompts::run(QDialog& dialog) { return dialog.exec(); }

}  // namespace evrelle::shell
