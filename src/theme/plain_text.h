#pragma once
// Text that comes from authors, readers or the service (titles, names, versions) shown as typed.
// Qt guesses whether a tool tip or label is rich text, so a title holding markup would render as
// HTML, and an <img> in it would read a file: these helpers never let it guess.

#include <QString>

class QLabel;
class QWidget;

namespace evrelle::workspace {

// A tool tip that shows `text` literally, markup included.
QString plain_tooltip(const QString& text);
// Gives `widget` the tool tip `text`, shown literally, and the same plain sentence as its accessible
// description, which assistive technology would otherwise take from the tool tip's markup.
void set_plain_tooltip(QWidget* widget, const QString& text);
// A label that shows its text as plain text.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);

}  // namespace evrelle::workspace
