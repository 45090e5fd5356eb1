#pragma once
// Runs a long job on the interface thread in slices: a 20 ms timer whose every tick advances the
// job for at most 12 ms, so the window keeps answering while pages are laid out or written.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace evrelle::publishing {

inline constexpr int STEP_INTERVAL_MS = 20;
inline constexpr int STEP_BUDGET_MS = 12;

class Stepper : public QObject {
    Q_OBJECT
public:
    // One advance of the job: false once it has ended. What it throws ends the job as a failure.
    using Step = std::function<bool()>;
    // Milliseconds from any fixed start; the default is a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit Stepper(Step step, QObject* parent = nullptr, Clock clock = {});

    void start();
    // One tick of at most `budget_ms` (only a single step longer than that overruns); true once the job
    // has ended (done or failed). Public for callers without a loop, and for a caller that shares
    // one tick's budget among several jobs.
    bool tick(int budget_ms = STEP_BUDGET_MS);
    bool finished() const { return finished_; }
    // The failure sentence, empty while running or after success.
    const QString& failure() const { return failure_; }

signals:
    // Once, at the end: an empty text for success, else the failure sentence.
    void done(const QString& failure);

private:
    Step step_;
    Clock clock_;
    QTimer timer_;
    bool finished_ = false;
    QString failure_;
};

}  // namespace evrelle::publishing
