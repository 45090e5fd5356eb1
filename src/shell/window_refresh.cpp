#include "shell/window_refresh.h"

#include "shell/command_registry.h"

#include <algorithm>

namespace evrelle::shell {

WindowRefresh::WindowRefresh() {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &WindowRefresh::run);
}

void WindowRefresh::subscribe(Changes on, Part part, QObject* owner) {
    parts_.push_back({on, std::move(part), owner, owner != nullptr});
}

void WindowRefresh::mark(Changes what) {
    if (what == Changes()) return;
    pending_ |= what;
    if (enabled_ && !timer_.isActive()) timer_.start();
}

void WindowRefresh::set_enabled(bool enabled) {
    enabled_ = enabled;
    if (enabled_ && pending() && !timer_.isActive()) timer_.start();
}

void WindowRefresh::run() {
    timer_.stop();
    // A part that reports a change while the pass runs gets it in the next pass, not in this one.
    if (!enabled_ || running_ || !pending()) return;
    const Changes what = pending_;
    pending_ = {};
    running_ = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};
    ++passes_;
    // Parts may subscribe further parts while running; those join from the next pass.
    const std::size_t count = parts_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (parts_[i].owned && !parts_[i].owner) continue;
        if (!(parts_[i].on & what)) continue;
        const Part part = parts_[i].part;
        const Changes seen = what & parts_[i].on;
        // One part's failure is reported and leaves the others to run.
        run_guarded(QStringLiteral("Refresh"), [&] { part(seen); });
    }
    parts_.erase(std::remove_if(parts_.begin(), parts_.end(),
                                [](const Subscriber& subscriber) { return subscriber.owned && !subscriber.owner; }),
                 parts_.end());
    if (pending()) timer_.start();
}

}  // namespace evrelle::shell

#include "moc_window_refresh.cpp"
