#pragma once
// Running one step screen of the Publish wizard with the step bar, and the screen base the step
// screens share.
#include "common/json.h"

#include <QDialog>
#include <optional>
#include <QString>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The step screens that exist, by step key (`show_<key>` of each step); the frame opens its
// stand-in for a key without one. Installed in the program's registry.
struct PublishStepScreens {
    std::map<std::string, std::function<void(shell::MainWindow& window, const Json& account)>> screens;
};

// Runs a step screen's dialog with the step bar through the workflow host; a jump on the bar runs
// `save`, and once the dialog has ended saves again with the chosen step and opens it. The result
// code (a jump always ends rejected).
int _exec_publish_step(QDialog& dialog, shell::MainWindow& window, const Json& account, const QString& step,
                       const std::function<void()>& save);

// A step screen's dialog in the Publish look: heading, subtitle, the caller's rows, then the
// button row Back, "Save && Exit", Cancel and the primary Continue.
class StepDialog : public QDialog {
public:
    StepDialog(QWidget* parent, const QString& heading, const QString& subtitle);
    QVBoxLayout* body() const { return body_; }
    QLabel* subtitle_label() const { return subtitle_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* save_exit_button() const { return save_exit_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* continue_button() const { return continue_; }

private:
    QLabel* subtitle_;
    QVBoxLayout* body_;
    QPushButton* back_;
    QPushButton* save_exit_;
    QPushButton* cancel_;
    QPushButton* continue_;
};

// The frame's screen for a step whose own screen is not installed.
void show_stand_in_step(shell::MainWindow& window, const Json& account, const QString& step);

}  // namespace evrelle::publish
