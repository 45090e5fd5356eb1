#include "publishing/print/stepper.h"

#include "common/error.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace evrelle::publishing {

Stepper::Stepper(Step step, QObject* parent, Clock clock) : QObject(parent), step_(std::move(step)), clock_(std::move(clock)) {
    if (!clock_) {
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        clock_ = [elapsed] { return elapsed->elapsed(); };
    }
    timer_.setInterval(STEP_INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void Stepper::start() {
    if (!finished_) timer_.start();
}

bool Stepper::tick(int budget_ms) {
    if (finished_) return true;
    const qint64 started = clock_();
    bool more = true;
    // Nothing may escape into the event loop: the job's failure becomes the result.
    try {
        // Another step starts only if one as long as the longest so far still fits: a slice that
        // ends past its budget is a pause the author feels in the next keystroke.
        qint64 before = started, longest = 0;
        do {
            more = step_();
            const qint64 now = clock_();
            longest = std::max(longest, now - before);
            before = now;
        } while (more && before - started + longest <= budget_ms);
    } catch (const std::exception& error) {
        failure_ = error_text(error);
        more = false;
        if (failure_.isEmpty()) failure_ = QStringLiteral("The layout failed.");
    } catch (...) {
        failure_ = QStringLiteral("The layout failed.");
        more = false;
    }
    if (more) return false;
    finished_ = true;
    timer_.stop();
    emit done(failure_);
    return true;
}

}  // namespace evrelle::publishing

#include "moc_stepper.cpp"
