#pragma once
// The user-space instructions a thread retires, from the processor's own counter. Unlike its CPU
// time, the count does not grow when a loaded machine takes the core away or its caches go cold
// meanwhile, so a step that does the same work counts the same.

#include "timings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(__linux__)
#include <cerrno>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace evrelle::bench {

// Counts the calling thread only (not the threads it starts), from the moment it is made.
class ThreadInstructions {
public:
    ThreadInstructions() {
#if defined(__linux__)
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        if (fd_ >= 0) return;
        if (errno == ENOENT || errno == EOPNOTSUPP || errno == ENODEV)
            why_ = "the processor offers no instruction counter here (a virtual machine, say)";
        else if (errno == EACCES || errno == EPERM)
            why_ = "the kernel does not permit counting (see /proc/sys/kernel/perf_event_paranoid)";
        else
            why_ = std::string("the counter could not be opened: ") + std::strerror(errno);
#else
        why_ = "instructions are counted on Linux only";
#endif
    }
    ~ThreadInstructions() {
#if defined(__linux__)
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    ThreadInstructions(const ThreadInstructions&) = delete;
    ThreadInstructions& operator=(const ThreadInstructions&) = delete;

    bool available() const { return fd_ >= 0; }
    // Why `available` is false; empty when it is true.
    const std::string& why_unavailable() const { return why_; }
    // Instructions retired since the counter was made; 0 when it is unavailable.
    std::uint64_t count() const {
        std::uint64_t value = 0;
#if defined(__linux__)
        if (fd_ >= 0 && ::read(fd_, &value, sizeof value) != ssize_t(sizeof value)) value = 0;
#endif
        return value;
    }

private:
    int fd_ = -1;
    std::string why_;
};

// A thread's counter with the counts of the steps measured with it.
struct InstructionSpans {
    ThreadInstructions counter;
    std::vector<double> counts;
};

// Reports the steps' instruction counts (median and p99, in millions) and the p99 as the time it
// takes at the run's median speed: the p99 count times the median CPU nanoseconds per
// instruction of the same steps. Without counts, the label says why they are missing.
inline void report_instructions(benchmark::State& state, const InstructionSpans& spans, const std::vector<double>& cpu_ms) {
    const std::vector<double>& counts = spans.counts;
    if (counts.empty() || counts.size() != cpu_ms.size()) {
        state.SetLabel("instructions not counted: " +
                       (spans.counter.available() ? std::string("no steps measured") : spans.counter.why_unavailable()));
        return;
    }
    std::vector<double> ns_per_instruction;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0) ns_per_instruction.push_back(cpu_ms[i] * 1e6 / counts[i]);
    const double p99 = percentile(counts, 0.99);
    state.counters["instructions_median_M"] = median(counts) / 1e6;
    state.counters["instructions_p99_M"] = p99 / 1e6;
    state.counters["ns_per_instruction"] = median(ns_per_instruction);
    state.counters["instructions_p99_ms"] = p99 * median(ns_per_instruction) / 1e6;
}

}  // namespace evrelle::bench
