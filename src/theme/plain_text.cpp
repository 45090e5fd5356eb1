/*
 * Shows text as typed, by escaping it for tool tips and by fixing the format on labels.
 */
#include "theme/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace evrelle::workspace {

QString plain_tooltip(const QString& text) {
    // Converted, an empty text would become a non-empty paragraph, and the widget would count as
    // having a tool tip.
    if (text.isEmpty()) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void set_plain_tooltip(QWidget* widget, const QString& text) {
    widget->setToolTip(plain_tooltip(text));
    widget->setAccessibleDescription(text);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace evrelle::workspace
