#pragma once
// The dialog frame the Content Declaration and Quality Check steps share.
#include <QString>
#include <functional>

class QWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

class StepDialog;

// Titles the step's dialog and gives it the size, font, margins and spacing of the Publish steps,
// with `content` placed as every step places it and Continue carrying the right arrow.
void frame_step_dialog(StepDialog& dialog, const QString& title, QWidget* content);

// Back captures the step, then runs `back` and closes; "Save && Exit" captures it, saves the draft
// with `step` as the current step and closes when the save went through. Returns that save, which
// the step also hands the workflow host for leaving.
std::function<void()> connect_back_and_save(StepDialog& dialog, shell::MainWindow& window, const QString& step,
                                            std::function<void()> capture, std::function<void()> back);

}  // namespace evrelle::publish
