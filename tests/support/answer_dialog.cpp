/*
 * Lets a test answer dialogs and menus that block their caller, by polling from a 10 ms timer that
 * keeps firing inside their own event loops. For a dialog, the timer finds the active modal
 * widget, posts the answer as a queued call and watches for the widget to close; the same timer
 * enforces the time limit and then rejects what is open. The timer, the posted call and the
 * waiting loop share the local state of answer_modal. Menus are handled likewise for as long as
 * their MenuAnswers object lives.
 */
#include "support/answer_dialog.h"

#include "support/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace evrelle::testing {

namespace {

QString shown_text(const QWidget* widget) {
    if (!widget) return QStringLiteral("no dialog");
    QString text = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
    if (const auto* box = qobject_cast<const QMessageBox*>(widget)) text += QStringLiteral(" saying \"%1\"").arg(box->text());
    return text;
}

}  // namespace

bool answer_modal(const std::function<void()>& show, const std::function<bool(QWidget&)>& answer, int milliseconds) {
    // QPointer turns null when its widget is deleted, so a new dialog that happens to get the same
    // address is not mistaken for an old one.
    std::vector<QPointer<QWidget>> showing_before;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) showing_before.emplace_back(widget);
    const auto opened_since = [&](const QWidget* widget) {
        return widget && widget->isVisible() &&
               std::none_of(showing_before.begin(), showing_before.end(), [widget](const QPointer<QWidget>& before) { return before == widget; });
    };
    QPointer<QWidget> answered;
    bool answered_once = false, answering = false;
    // A dialog deleted after its answer counts as closed too, since the pointer is then null.
    const auto closed = [&] { return answered_once && (!answered || !answered->isVisible()); };
    // Once set, the dialogs opened meanwhile are rejected: the bound ran out (`failure` says what
    // showed) or an answer failed the test, which is not worth repeating.
    bool giving_up = false;
    QString failure;
    const int bound = scaled(milliseconds);
    QElapsedTimer clock;
    clock.start();
    const ::testing::TestResult* result = nullptr;
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) result = test->result();

    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!giving_up && !closed() && clock.elapsed() > bound) {
            giving_up = true;
            failure = answered_once && answered
                          ? QStringLiteral("%1 was answered but did not close; showing: %2").arg(shown_text(answered), shown_text(modal))
                          : QStringLiteral("no dialog of the expected kind showed; showing: %1").arg(shown_text(modal));
        }
        if (giving_up) {
            // Each tick rejects at most the topmost new dialog; those beneath it follow on later
            // ticks. Dialogs from before the call are left alone.
            if (!opened_since(modal)) return;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            else modal->close();
            return;
        }
        // While an answer is pending or still running, no second one may be posted.
        if (closed() || answering || !opened_since(modal)) return;
        // The answer runs from a posted call, not from this timer: a message box it opens runs a
        // loop of its own, in which this timer must keep firing to bound it.
        answering = true;
        QMetaObject::invokeMethod(
            &tick,
            [&, target = QPointer<QWidget>(modal)] {
                // The dialog may have closed, or another may have come on top, between posting and
                // running, so everything is checked again.
                if (!giving_up && target && target == QApplication::activeModalWidget() && opened_since(target)) {
                    const int parts = result ? result->total_part_count() : 0;
                    if (answer(*target)) {
                        answered = target;
                        answered_once = true;
                        // An answer that added a test result and left the dialog open, say from 2
                        // parts to 3, would add the same failure again on every retry.
                        if (result && result->total_part_count() > parts && !closed()) giving_up = true;
                    }
                }
                answering = false;
            },
            Qt::QueuedConnection);
    });
    tick.start();
    show();
    while (!closed() && !giving_up) QTest::qWait(10);
    // Nothing opened here is left showing.
    for (int turn = 0; turn < 100 && giving_up && opened_since(QApplication::activeModalWidget()); ++turn) QTest::qWait(10);
    tick.stop();
    // After a failed answer the text is empty, so no second failure is reported, but the result is
    // still false.
    if (!failure.isEmpty()) ADD_FAILURE() << "No dialog was answered and closed within " << bound << " ms: " << failure.toStdString();
    return !giving_up;
}

MenuAnswers::MenuAnswers(std::function<void(QMenu&)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || menu == answered_) return;
        // Set before the answer runs: the answer may turn the event loop, and the next tick must
        // not answer the same menu again.
        answered_ = menu;
        // The same menu shown again is answered again.
        QObject::connect(menu, &QMenu::aboutToHide, &timer_, [this] { answered_ = nullptr; }, Qt::SingleShotConnection);
        answer_(*menu);
    });
    timer_.start();
}

}  // namespace evrelle::testing
