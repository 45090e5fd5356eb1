/*
 * Writes stack traces to one file descriptor, both from signal handlers when the process faults
 * and from a detached timer thread at set times. For a full dump the timer thread signals the
 * other threads one at a time, and each writes its own stack from its handler. Two atomics carry
 * the handshake: one names the thread whose turn it is, the other reports that it has finished.
 * The trace file must be open before the handlers are installed, because they write straight to
 * it.
 */
#include "shell/fault_trace.h"

#include <QByteArray>
#include <QFile>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace evrelle::shell {

namespace {
int trace_fd = -1;
// The signal that asks one thread to write its own stack.
const int STACK_SIGNAL = SIGUSR2;
std::atomic<pid_t> dumping{0};
std::atomic<bool> dumped{false};

// Uses the raw write call, not buffered output, because signal handlers call this too.
void write_text(const char* text) {
    if (trace_fd >= 0) (void)!::write(trace_fd, text, strlen(text));
}

void write_number(long value) {
    char number[24];
    const int n = std::snprintf(number, sizeof number, "%ld", value);
    if (trace_fd >= 0 && n > 0) (void)!::write(trace_fd, number, size_t(n));
}

void write_stack() {
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, trace_fd);
}

pid_t thread_id() { return pid_t(::syscall(SYS_gettid)); }

void on_fatal(int signal) {
    write_text("Fatal fault, signal ");
    write_number(signal);
    write_text("\n");
    write_stack();
    // With the default action back in place, the raised signal ends the process with its usual
    // status instead of running this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void on_stack_request(int) {
    // A thread that gets the signal after its turn has passed finds another id or 0 here and
    // writes nothing, so it cannot break into a later thread's trace.
    if (dumping.load() != thread_id()) return;
    write_stack();
    dumped.store(true);
}

// Asks every thread of the process in turn to write its stack, one after the other so that the
// traces do not interleave; a thread that does not answer within a second is named and skipped.
void dump_all_threads(const char* heading) {
    write_text(heading);
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    const pid_t self = thread_id();
    while (const dirent* entry = ::readdir(tasks)) {
        const pid_t tid = pid_t(std::atol(entry->d_name));
        // The entries "." and ".." convert to 0 and are dropped here; the dumping thread skips
        // itself.
        if (tid <= 0 || tid == self) continue;
        write_text("\nThread ");
        write_number(tid);
        write_text(":\n");
        // Cleared before the next thread is named, so the previous thread's answer is not taken
        // for this one's.
        dumped.store(false);
        dumping.store(tid);
        if (::syscall(SYS_tgkill, ::getpid(), tid, STACK_SIGNAL) != 0) continue;
        // 100 waits of 10 ms give each thread about one second.
        for (int waited = 0; !dumped.load() && waited < 100; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!dumped.load()) write_text("(no answer)\n");
        dumping.store(0);
    }
    ::closedir(tasks);
}
}  // namespace

void arm_fault_trace(const QString& path, int delay_seconds, int limit_seconds, const QString& error_path) {
    trace_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (trace_fd < 0) return;
    // backtrace loads its unwinder on first use; do that now, not inside a signal handler.
    void* warm[1];
    ::backtrace(warm, 1);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, on_fatal);
    std::signal(STACK_SIGNAL, on_stack_request);
    // Encoded here and copied into the thread, which is detached and may outlive this call's
    // arguments.
    const QByteArray error_file = QFile::encodeName(error_path);
    std::thread([delay_seconds, limit_seconds, error_file] {
        const auto start = std::chrono::steady_clock::now();
        // The early dump is left out when the limit comes first: a delay of 30 with a limit of 20
        // gives only the dump at 20 seconds.
        if (limit_seconds <= 0 || delay_seconds < limit_seconds) {
            std::this_thread::sleep_until(start + std::chrono::seconds(delay_seconds));
            char heading[96];
            std::snprintf(heading, sizeof heading, "Stacks of all threads %d seconds after the start:\n", delay_seconds);
            dump_all_threads(heading);
        }
        if (limit_seconds <= 0) return;
        std::this_thread::sleep_until(start + std::chrono::seconds(limit_seconds));
        dump_all_threads("\nStacks of all threads when the time limit ended the run:\n");
        const int fd = ::open(error_file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char text[128];
            const int n = std::snprintf(text, sizeof text,
                                        "The self-check did not finish within %d seconds and was ended.\n",
                                        limit_seconds);
            if (n > 0) (void)!::write(fd, text, size_t(n));
            ::fsync(fd);
            ::close(fd);
        }
        ::fsync(trace_fd);
        ::_exit(1);
    }).detach();
}

}  // namespace evrelle::shell
