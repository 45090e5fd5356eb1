#pragma once
// The figures the timing aims are stated in: the median, a percentile and the worst of a run of
// measured times in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace evrelle::bench {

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

}  // namespace evrelle::bench
