#pragma once
// The interface thread's steps while something runs on the event loop: a timer ticking every 2 ms
// records the thread's CPU time and the wall time between two ticks, so the largest gap bounds the
// longest step of whatever ran between them.

#include "timings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace evrelle::bench {

class StepProbe {
public:
    StepProbe() {
        probe_.setInterval(2);
        QObject::connect(&probe_, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        cpu_.clear();
        wall_.clear();
        cpu_at_ = -1;
        clock_.start();
        probe_.start();
    }
    void stop() { probe_.stop(); }

    const std::vector<double>& cpu_gaps() const { return cpu_; }
    const std::vector<double>& wall_gaps() const { return wall_; }
    double longest_cpu() const { return cpu_.empty() ? 0 : *std::max_element(cpu_.begin(), cpu_.end()); }
    double longest_wall() const { return wall_.empty() ? 0 : *std::max_element(wall_.begin(), wall_.end()); }

    // The longest step, its 99th percentile and the steps over 16 ms (by CPU time), named after
    // `prefix`.
    void report(benchmark::State& state, const std::string& prefix = {}) const {
        state.counters[prefix + "probe_ticks"] = double(cpu_.size());
        state.counters[prefix + "longest_step_cpu_ms"] = longest_cpu();
        state.counters[prefix + "p99_step_cpu_ms"] = percentile(cpu_, 0.99);
        state.counters[prefix + "longest_step_wall_ms"] = longest_wall();
        state.counters[prefix + "steps_over_16ms_cpu"] =
            double(std::count_if(cpu_.begin(), cpu_.end(), [](double ms) { return ms > 16; }));
    }

private:
    void tick() {
        const double cpu = thread_cpu_ms();
        const qint64 wall = clock_.nsecsElapsed();
        if (cpu_at_ >= 0) {
            cpu_.push_back(cpu - cpu_at_);
            wall_.push_back(double(wall - wall_at_) / 1e6);
        }
        cpu_at_ = cpu;
        wall_at_ = wall;
    }

    QTimer probe_;
    QElapsedTimer clock_;
    double cpu_at_ = -1;
    qint64 wall_at_ = 0;
    std::vector<double> cpu_, wall_;
};

}  // namespace evrelle::bench
