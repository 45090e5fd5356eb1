#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace evrelle::shell {

// The application object. Errors that escape an event handler or command are caught at event
// dispatch and handed to the installed handler, so the program goes on with the next event.
class Application : public QApplication {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const std::exception& error, const QString& trace)>;

    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static void set_error_handler(ErrorHandler handler);
    // Reports an error that a component caught at its own event boundary, exactly like an error
    // that escaped: the handler shows it and the documents are repaired once no command runs.
    static void report(const std::exception& error, const QString& trace);

signals:
    // Emitted after an error escaped a command, once no command is running any more (before the
    // error is shown when it escaped the outermost dispatch, else when that dispatch ends).
    // Owners of documents close what the failed command left half-done.
    void error_unwound();

private:
    void handle(const std::exception& error, QObject* receiver, QEvent* event);

    int depth_ = 0;
    bool unwind_pending_ = false;
};

// The handler for errors that escape any command: logs the record "Unhandled application error"
// to "application-error.log" and, while an application exists, shows "Evrelle encountered an
// error" with the error's text as details. The program keeps running.
void report_exception(const std::exception& error, const QString& trace);

}  // namespace evrelle::shell
