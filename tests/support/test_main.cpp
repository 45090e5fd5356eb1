#include "support/test_main.h"

#include "support/test_support.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace evrelle::testing {

namespace {

// Test locations are source paths as the compiler saw them: relative to the source tree where the
// build maps them so, absolute otherwise.
bool lies_under(std::string_view file, const std::string& folder) {
    return file.starts_with(folder) || file.find('/' + folder) != std::string_view::npos;
}

// Once gtest has chosen the tests to run, the filter goes back to what the caller gave, so that the
// note gtest prints about it does not list every test of the other folders.
class CallersFilterInNote : public ::testing::EmptyTestEventListener {
public:
    explicit CallersFilterInNote(std::string filter) : filter_(std::move(filter)) {}
    void OnTestProgramStart(const ::testing::UnitTest&) override { GTEST_FLAG_SET(filter, filter_); }

private:
    std::string filter_;
};

// The test that is running, as the watchdog's thread reads it.
struct Running {
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    std::string test;
};

class NoteRunning : public ::testing::EmptyTestEventListener {
public:
    explicit NoteRunning(std::shared_ptr<Running> running) : running_(std::move(running)) {}
    void OnTestStart(const ::testing::TestInfo& test) override {
        const std::lock_guard lock(running_->mutex);
        running_->test = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::lock_guard lock(running_->mutex);
        running_->test.clear();
    }

private:
    std::shared_ptr<Running> running_;
};

// Under ctest the note is enough: ctest's own limit, a margin later, ends the program together with
// any process it started. Run alone, the program ends itself after that margin.
constexpr std::chrono::seconds MARGIN_BEFORE_EXIT{60};

}  // namespace

std::shared_ptr<void> start_watchdog() {
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("EVRELLE_TEST_TIMEOUT", &ok);
    if (!ok || limit <= 0) return nullptr;
    const std::chrono::duration<double> allowed(limit * time_factor());
    auto running = std::make_shared<Running>();
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoteRunning(running));
    auto watching = std::make_shared<std::thread>([running, allowed, limit] {
        std::unique_lock lock(running->mutex);
        if (running->stop.wait_for(lock, allowed, [&] { return running->stopping; })) return;
        std::fflush(stdout);
        std::fprintf(stderr,
                     "\n[ TIMEOUT  ] %s: still running when the time limit of this run ran out, %.0f s "
                     "(EVRELLE_TEST_TIMEOUT %d s x EVRELLE_TEST_TIME_FACTOR %g)\n",
                     running->test.empty() ? "between tests" : running->test.c_str(), allowed.count(), limit, time_factor());
        std::fflush(stderr);
        if (running->stop.wait_for(lock, MARGIN_BEFORE_EXIT, [&] { return running->stopping; })) return;
        std::_Exit(124);
    });
    return std::shared_ptr<void>(nullptr, [running, watching](void*) {
        {
            const std::lock_guard lock(running->mutex);
            running->stopping = true;
        }
        running->stop.notify_all();
        watching->join();
    });
}

namespace {

QtMessageHandler earlier_handler = nullptr;

void timers_across_threads(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("Possibly trying to stop from a different thread")) ||
        message.contains(QLatin1String("Timers cannot be stopped from another thread")) ||
        message.contains(QLatin1String("Timers cannot be started from another thread")))
        ADD_FAILURE() << "A timer was used across threads: " << message.toStdString();
    if (earlier_handler) earlier_handler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void fail_on_timers_across_threads() { earlier_handler = qInstallMessageHandler(timers_across_threads); }

bool keep_only_tests_in_folder(int& argc, char** argv) {
    constexpr std::string_view option = "--tests-in=";
    std::string folder;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(option)) {
            folder = argument.substr(option.size());
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (folder.empty()) {
        return true;
    }

    // The tests elsewhere join the filter's negative patterns; gtest matches names without
    // wildcards by lookup, so a long list costs nothing per test.
    std::string outside;
    int inside = 0;
    auto* unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* test = suite->GetTestInfo(t);
            if (lies_under(test->file(), folder)) {
                ++inside;
                continue;
            }
            outside.append(":").append(test->test_suite_name()).append(".").append(test->name());
        }
    }
    if (inside == 0) {
        std::fprintf(stderr, "No test of this executable is defined under %s\n", folder.c_str());
        return false;
    }
    if (!outside.empty()) {
        const std::string callers = GTEST_FLAG_GET(filter);
        GTEST_FLAG_SET(filter, callers + (callers.find('-') == std::string::npos ? "-" + outside.substr(1) : outside));
        unit->listeners().Append(new CallersFilterInNote(callers));
    }
    return true;
}

}  // namespace evrelle::testing
