#include "shell/busy_work.h"

#include "shell/main_window.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

namespace evrelle::shell {

namespace {

// The line is remembered until the dialog exists, so what a step said before it shows is shown.
class DialogLine final : public BusyLine {
public:
    explicit DialogLine(QString text) : text_(std::move(text)) {}

    void set_text(const QString& text) override {
        text_ = text;
        if (dialog_) dialog_->setLabelText(text);
    }
    void set_progress(int done, int total) override {
        done_ = done;
        total_ = total;
        if (dialog_) apply();
    }
    void attach(QProgressDialog* dialog) {
        dialog_ = dialog;
        if (!dialog) return;
        dialog->setLabelText(text_);
        apply();
    }

private:
    void apply() {
        // A progress dialog that reaches its maximum would close itself and reset.
        dialog_->setRange(0, total_ > 0 ? total_ + 1 : 0);
        dialog_->setValue(total_ > 0 ? std::min(done_, total_) : 0);
    }

    QString text_;
    int done_ = 0;
    int total_ = 0;
    QProgressDialog* dialog_ = nullptr;
};

}  // namespace

void run_busy(MainWindow& window, const QString& title, const QString& text,
              const std::function<bool(BusyLine&)>& step, BusyOptions options) {
    DialogLine line(text);
    bool done = false;
    // A failing step ends the work; its error reaches the caller once the event loops are left.
    std::exception_ptr failure;
    const auto advance = [&] {
        if (done) return true;
        try {
            done = step(line);
        } catch (...) {
            failure = std::current_exception();
            done = true;
        }
        return done;
    };
    const auto finish = [&] {
        if (failure) std::rethrow_exception(failure);
    };
    // Shown at once, the dialog is shown whatever the work's pace, so the author always sees it.
    if (options.show_after_ms > 0 && advance()) return finish();
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setInterval(options.interval_ms);
    if (options.show_after_ms > 0) {
        // A short wait paints the window but shows no dialog; what the author types meanwhile
        // reaches the manuscript once the work is done.
        QEventLoop loop;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (advance() || clock.elapsed() >= options.show_after_ms) loop.quit();
        });
        timer.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        timer.stop();
        timer.disconnect();
    }
    if (!done) {
        auto dialog = std::make_unique<QProgressDialog>(&window);
        dialog->setWindowTitle(title);
        dialog->setCancelButton(nullptr);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        line.attach(dialog.get());
        QObject::connect(&timer, &QTimer::timeout, dialog.get(), [&] {
            if (advance()) dialog->accept();
        });
        timer.start();
        window.prompts().run(*dialog);
        timer.stop();
        line.attach(nullptr);
    }
    // The dialog went before the work ended (the window closing, or prompts that answer at once).
    while (!advance()) QThread::msleep(1);
    finish();
}

WorkerPool& opening_worker() {
    static WorkerPool* pool = new WorkerPool(QStringLiteral("evrelle-opening"), 1);
    return *pool;
}

}  // namespace evrelle::shell
