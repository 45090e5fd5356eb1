#pragma once
// The dialog frame the Content Declaration and Quality Check steps share.
#include <QString>

class QWidget;

namespace evrelle::publish {

class StepDialog;

// Titles the step's dialog and gives it the size, font, margins and spacing of the Publish steps,
// with `content` placed as every step places it and Continue carrying the right arrow.
void frame_step_dialog(StepDialog& dialog, const QString& title, QWidget* content);

}  // namespace evrelle::publish
