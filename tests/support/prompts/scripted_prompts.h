#pragma once
// One scripted stand-in for the author at the screen: every message is recorded, questions take
// their answers from a queue, file and colour choosers from theirs, and modal dialogs are run by
// the test's own scripts.

#include "shell/prompts.h"

#include <QColor>
#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <vector>

namespace evrelle::test_support {

class ScriptedPrompts : public shell::Prompts {
public:
    std::vector<shell::Message> shown;
    // One answer per question (a message with more than an OK button), in order.
    std::deque<QMessageBox::StandardButton> answers;
    // The answer to a question the queue has none for; without one the question fails the test
    // and is answered Cancel.
    std::optional<QMessageBox::StandardButton> unanswered;
    // The answer to a plain message (OK only).
    QMessageBox::StandardButton acknowledged = QMessageBox::Ok;
    bool refuse_messages = false;  // any message at all fails the test
    int questions = 0;

    // The button chosen in each message with named buttons, by name; without one the message
    // fails the test and its last button is chosen.
    std::deque<QString> choices;
    std::vector<QStringList> choice_buttons;  // what each such message offered

    std::deque<std::optional<QString>> save_names;
    QStringList suggested;  // what each save dialog proposed
    std::deque<std::optional<QString>> open_names;
    std::deque<QStringList> open_lists;  // what each several-file chooser returns; cancelled when empty
    QStringList open_titles, open_filters;  // what each open dialog showed, either kind
    std::deque<std::optional<QColor>> colors;  // cancelled when empty
    QStringList color_titles;
    std::vector<QColor> color_starts;
    std::deque<std::optional<QString>> typed;  // text questions' answers; cancelled when empty
    QStringList text_titles, text_labels;

    // A modal dialog is run by the step named by its window title, else by the next script in
    // line, else by `dialog`; without any it is rejected.
    std::map<QString, std::function<int(QDialog&)>> steps;
    std::deque<std::function<int(QDialog&)>> scripts;
    std::function<int(QDialog&)> dialog;

    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        if (refuse_messages) ADD_FAILURE() << "unexpected message: " << message.title.toStdString();
        shown.push_back(message);
        if (message.buttons == QMessageBox::Ok) return acknowledged;
        ++questions;
        if (!answers.empty()) {
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        }
        if (unanswered) return *unanswered;
        ADD_FAILURE() << "unexpected question: " << message.title.toStdString();
        return QMessageBox::Cancel;
    }
    int choose(QWidget*, const shell::Message& message, const QStringList& buttons) override {
        if (refuse_messages) ADD_FAILURE() << "unexpected message: " << message.title.toStdString();
        shown.push_back(message);
        choice_buttons.push_back(buttons);
        if (choices.empty()) {
            ADD_FAILURE() << "unexpected choice: " << message.title.toStdString();
            return int(buttons.size()) - 1;
        }
        const QString answer = choices.front();
        choices.pop_front();
        const qsizetype index = buttons.indexOf(answer);
        if (index < 0) ADD_FAILURE() << "no button " << answer.toStdString() << " in " << message.title.toStdString();
        return index < 0 ? int(buttons.size()) - 1 : int(index);
    }
    std::optional<QString> save_file_name(QWidget*, const QString&, const QString& proposed, const QString&) override {
        suggested.push_back(proposed);
        return next(save_names);
    }
    std::optional<QString> open_file_name(QWidget*, const QString& title, const QString& filter) override {
        open_titles << title;
        open_filters << filter;
        return next(open_names);
    }
    QStringList open_file_names(QWidget*, const QString& title, const QString& filter) override {
        open_titles << title;
        open_filters << filter;
        if (open_lists.empty()) return {};
        QStringList names = open_lists.front();
        open_lists.pop_front();
        return names;
    }
    std::optional<QColor> color(QWidget*, const QString& title, const QColor& initial) override {
        color_titles << title;
        color_starts.push_back(initial);
        return next(colors);
    }
    std::optional<QString> text(QWidget*, const QString& title, const QString& label) override {
        text_titles << title;
        text_labels << label;
        return next(typed);
    }
    int run(QDialog& shown_dialog) override {
        const auto step = steps.find(shown_dialog.windowTitle());
        if (step != steps.end()) return step->second(shown_dialog);
        if (!scripts.empty()) {
            auto script = std::move(scripts.front());
            scripts.pop_front();
            return script(shown_dialog);
        }
        return dialog ? dialog(shown_dialog) : int(QDialog::Rejected);
    }

    QStringList titles() const {
        QStringList list;
        for (const shell::Message& each : shown) list << each.title;
        return list;
    }
    QStringList texts() const {
        QStringList list;
        for (const shell::Message& each : shown) list << each.text;
        return list;
    }

private:
    template <class T>
    static std::optional<T> next(std::deque<std::optional<T>>& queue) {
        if (queue.empty()) return std::nullopt;
        std::optional<T> answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

}  // namespace evrelle::test_support
