#pragma once
// The look of the help and support windows: a style sheet made from the live palette, so that it
// follows the light, dark and night appearance.

#include <QString>

class QPalette;
class QWidget;

namespace evrelle::help {

// The help style sheet for `palette`: fields, lists and text views on the base colour, buttons on
// the button colour, the highlight for focus, the pointer and the selection.
QString STYLE(const QPalette& palette);
// The help style sheet for the application's palette as it is now.
QString STYLE();

// Gives `widget` the help style sheet and gives it again whenever the application's palette
// changes (night mode), for as long as the widget lives.
void use_help_style(QWidget& widget);

}  // namespace evrelle::help
