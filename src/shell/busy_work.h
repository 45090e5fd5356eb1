#pragma once

// A whole-book command whose work takes longer than a moment keeps the window alive: the work runs
// on a worker, or in short steps from the event loop, while the window paints and says what is
// being done. Input is held back meanwhile (after a moment by an application-modal progress
// dialog), so no edit and no second command starts before the first has finished.

#include "common/workers.h"

#include <QString>
#include <functional>
#include <type_traits>

namespace evrelle::shell {

class MainWindow;

// The progress line of a running command: its text, and how far it is when that is known.
class BusyLine {
public:
    virtual ~BusyLine() = default;
    virtual void set_text(const QString& text) = 0;
    virtual void set_progress(int done, int total) = 0;
};

struct BusyOptions {
    // Until then the window paints and input waits; then the progress dialog shows. With 0 it
    // shows at once.
    int show_after_ms = 300;
    // Between two steps.
    int interval_ms = 10;
};

// Calls `step` from the event loop until it returns true; each call must stay short. The dialog
// (titled `title`, its line `text` until a step changes it) is shown through the window's prompts;
// if it closes before the work is done, the rest of the steps run at once.
void run_busy(MainWindow& window, const QString& title, const QString& text,
              const std::function<bool(BusyLine&)>& step, BusyOptions options = {});

// The result of `future` once its worker is done, waited for as `run_busy` waits; its error is
// thrown again here.
template <class T>
T wait_busy(MainWindow& window, const QString& title, const QString& text, QFuture<T> future,
            BusyOptions options = {}) {
    run_busy(window, title, text, [&future](BusyLine&) { return future.isFinished(); }, options);
    future.waitForFinished();
    // Taken, not copied: the result may be a whole book.
    if constexpr (std::is_void_v<T>)
        return future_result(future);
    else
        return future.takeResult();
}

// Where files are read beside the storage worker, which may still be writing the replaced book's
// checkpoint: what is read waits for none of it. Made once for the life of the process.
WorkerPool& opening_worker();

}  // namespace evrelle::shell
