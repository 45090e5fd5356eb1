/*
 * Keeps exceptions thrown during event delivery from passing into Qt's event loop. notify()
 * catches them and handle() passes them to a replaceable handler, while report() lets other code
 * enter the same way. Both use depth_, the number of dispatches in progress, to decide whether
 * error_unwound goes out now or waits in unwind_pending_.
 */
#include "shell/application.h"

#include "common/error.h"
#include "shell/error_log.h"

#include <QMessageBox>

namespace evrelle::shell {

namespace {
// Created on first use, so a handler can be set before the application object exists.
Application::ErrorHandler& handler() {
    static Application::ErrorHandler instance = report_exception;
    return instance;
}

// Event type 2 sent to a QPushButton named "ok" ends in: event 2 to QPushButton "ok".
QString dispatch_trace(QObject* receiver, QEvent* event) {
    return QStringLiteral("  while delivering event %1 to %2 \"%3\"")
        .arg(int(event->type()))
        .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName());
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::set_error_handler(ErrorHandler h) { handler() = std::move(h); }

bool Application::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    ++depth_;
    try {
        result = QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        handle(error, receiver, event);
    } catch (...) {
        handle(std::runtime_error("unknown error"), receiver, event);
    }
    --depth_;
    // After an error at depth 2, the inner return leaves 1 and the outer one 0, which emits once.
    // The flag is cleared first, because a slot that sends events re-enters notify() and would
    // emit again.
    if (depth_ == 0 && unwind_pending_) {
        unwind_pending_ = false;
        emit error_unwound();
    }
    return result;
}

void Application::report(const std::exception& error, const QString& trace) {
    if (auto* application = qobject_cast<Application*>(QCoreApplication::instance())) {
        if (application->depth_ == 0) emit application->error_unwound();
        else application->unwind_pending_ = true;
    }
    handler()(error, trace);
}

// depth_ still counts the failed dispatch, so 1 means the outermost here, where report() tests for
// 0.
void Application::handle(const std::exception& error, QObject* receiver, QEvent* event) {
    // Inside a nested event loop an outer command may still hold an edit block legitimately, so
    // the clean-up waits until the outermost dispatch has returned.
    if (depth_ == 1) emit error_unwound();
    else unwind_pending_ = true;
    handler()(error, dispatch_trace(receiver, event));
}

void report_exception(const std::exception& error, const QString& trace) {
    const QString text = error_text(error);
    // Logging comes first, so the record exists even when no box can be shown.
    append_log_record(QStringLiteral("application-error.log"),
                      log_record(QStringLiteral("Unhandled application error"), trace, error_kind(error), text));
    if (!QApplication::instance()) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Evrelle encountered an error"),
                    QStringLiteral("Evrelle couldn't complete the action. Your open writing remains in memory."),
                    QMessageBox::Ok);
    box.setInformativeText(QStringLiteral(
        "Use Save As to save a copy of your writing. If the problem continues, include the details below in a bug report."));
    box.setDetailedText(text);
    box.setTextFormat(Qt::PlainText);
    // This runs a nested event loop, whose events pass through notify() again.
    box.exec();
}

}  // namespace evrelle::shell

#include "moc_application.cpp"
