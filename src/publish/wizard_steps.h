#pragma once
// Running one step screen of the Publish wizard with the step bar, and the screen base the step
// screens share.
#include "common/json.h"

#include <QDialog>
#include <optional>
#include <QString>
#include <QSize>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

class QBoxLayout;
class QHBoxLayout;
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
    // Moves the stretch of the button row before Back, so every button stands at the right.
    void buttons_to_the_right();

protected:
    // Too narrow for the whole row, Continue goes below the other buttons rather than be cut.
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* subtitle_;
    QVBoxLayout* body_;
    QPushButton* back_;
    QPushButton* save_exit_;
    QPushButton* cancel_;
    QPushButton* continue_;
    QHBoxLayout* buttons_;
    QBoxLayout* footer_;
};

// The window dress the step screens share: title, modal, the Inter 10 font, the minimum width and
// the size a step opens at.
void dress_step(StepDialog& dialog, const QString& title, int minimum_width, QSize size);

// One refusal of a step's Continue: whether it applies, the sentence, the control to focus.
struct Refusal {
    bool applies;
    const char* text;
    QWidget* focus;
};
// Shows every refusal that applies, one sentence a line, as one information titled `title` and
// focuses the first one's control; whether one applied.
bool refuse(QWidget* dialog, const QString& title, std::initializer_list<Refusal> refusals);

// Runs a step screen whose Back, "Save && Exit" and Continue all capture its inputs first:
// Continue asks `refused` (true keeps the screen open), then captures and opens `next`; Back
// captures and opens `back`; "Save && Exit" (also before a jump) captures and saves the draft at
// `step`, closing the screen once saved.
void run_capturing_step(StepDialog& dialog, shell::MainWindow& window, const Json& account, const QString& step,
                        const QString& back, const QString& next, const std::function<bool()>& refused,
                        const std::function<void()>& capture);

// The frame's screen for a step whose own screen is not installed.
void show_stand_in_step(shell::MainWindow& window, const Json& account, const QString& step);

}  // namespace evrelle::publish
