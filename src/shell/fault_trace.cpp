#include "shell/fault_trace.h"

#include <QFile>
#include <chrono>
#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace evrelle::shell {

namespace {
int trace_fd = -1;

void write_text(const char* text) {
    if (trace_fd >= 0) (void)!::write(trace_fd, text, strlen(text));
}

void write_stack() {
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, trace_fd);
}

void on_fatal(int signal) {
    write_text("Fatal fault, signal ");
    char number[8];
    const int n = std::snprintf(number, sizeof number, "%d\n", signal);
    (void)!::write(trace_fd, number, size_t(n));
    write_stack();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void on_dump(int) {
    write_text("Stack of the main thread 15 seconds after the start:\n");
    write_stack();
}
}  // namespace

void arm_fault_trace(const QString& path, int delay_seconds) {
    trace_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (trace_fd < 0) return;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, on_fatal);
    std::signal(SIGUSR2, on_dump);
    const pthread_t main_thread = pthread_self();
    std::thread([main_thread, delay_seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(delay_seconds));
        pthread_kill(main_thread, SIGUSR2);
    }).detach();
}

}  // namespace evrelle::shell
