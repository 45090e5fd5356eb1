#pragma once
// The figures the timing aims are stated in: the median, a percentile and the worst of a run of
// measured times in milliseconds.

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define EVRELLE_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define EVRELLE_CALLGRIND_TOGGLE() ((void)0)
#endif

namespace evrelle::bench {

// Under `valgrind --tool=callgrind --collect-atstart=no`, instructions are counted only while one
// of these lives: the timed operation, not the set-up or the pauses between operations. Outside
// valgrind it costs nothing.
struct CountedSpan {
    CountedSpan() { EVRELLE_CALLGRIND_TOGGLE(); }
    ~CountedSpan() { EVRELLE_CALLGRIND_TOGGLE(); }
    CountedSpan(const CountedSpan&) = delete;
    CountedSpan& operator=(const CountedSpan&) = delete;
};

// Milliseconds since `clock` started.
inline double elapsed_ms(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// CPU time of the calling thread: on a shared, loaded machine the wall-clock gaps include time the
// thread waited for a core, which this does not.
inline double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CPU time of the whole process: the interface thread and the workers it waits for.
inline double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's CPU time of one run of `step`: one step of the interface thread.
template <class Step>
double measured(Step&& step) {
    const double start = thread_cpu_ms();
    step();
    return thread_cpu_ms() - start;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The nearest-rank percentile: the smallest value at least `share` of the values do not exceed.
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

inline void report(benchmark::State& state, const std::vector<double>& times) {
    if (times.empty()) return;
    state.counters["median_ms"] = median(times);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
}

// Runs `step(i)` `count` times in each benchmark iteration, timing each run in milliseconds;
// reports the median, p99 and worst of the last iteration and returns its times.
template <class Step>
std::vector<double> measure(benchmark::State& state, Step&& step, int count = 200) {
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < count; ++i) {
            QElapsedTimer clock;
            clock.start();
            step(i);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    report(state, times);
    return times;
}

}  // namespace evrelle::bench
