#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QMenu;

namespace evrelle::testing {

// Runs `show`, which opens a modal dialog, and answers that dialog from the event loop. The dialog
// answered is the active modal widget once it is visible and of type D, and never one that was
// already showing before `show` began (a dialog an earlier step left open). `answer` must try to
// close it, and is called again until it has closed, since a dialog may refuse an answer while it
// still loads. When `show` returns before the dialog has shown (a dialog opened by a queued call),
// the event loop turns until it has shown and closed. When that has not happened within
// `milliseconds` (scaled by the time factor), the test fails saying what was showing, and the
// modal dialogs opened meanwhile are rejected so that `show` returns. Whether the dialog was
// answered and closed.
bool answer_modal(const std::function<void()>& show, const std::function<bool(QWidget&)>& answer, int milliseconds);

template <class D>
bool answer_dialog(const std::function<void()>& show, const std::function<void(D&)>& answer, int milliseconds = 10000) {
    return answer_modal(
        show,
        [&answer](QWidget& shown) {
            D* dialog = qobject_cast<D*>(&shown);
            if (dialog) answer(*dialog);
            return dialog != nullptr;
        },
        milliseconds);
}

// Answers each pop-up menu that shows while it lives, from inside the menu's own loop (a menu run
// with exec returns only once it closes): `answer` is called once for every menu that has just
// shown, to read it, press an entry or close it.
class MenuAnswers {
public:
    explicit MenuAnswers(std::function<void(QMenu&)> answer);

private:
    std::function<void(QMenu&)> answer_;
    QPointer<QMenu> answered_;
    QTimer timer_;
};

}  // namespace evrelle::testing
