#pragma once

#include "common/workers.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

// One executable may hold the tests of several folders, each registered with ctest on its own:
// `--tests-in=FOLDER` (a path from the source tree, such as "tests/model/") runs only the tests
// defined under it, within whatever --gtest_filter also asks. It is taken out of the arguments.
// False, with a message, when no test of the executable lies under the folder.
bool keep_only_tests_in_folder(int& argc, char** argv);

// Ends the program when the run outlasts its time limit, EVRELLE_TEST_TIMEOUT seconds (set by ctest
// from the test's limit) stretched by the time factor, first naming the test that was running: a
// hang then fails with that name. No limit when the variable is unset, as under a debugger.
// Stops watching when the returned guard ends.
std::shared_ptr<void> start_watchdog();

// Fails the running test when Qt reports a timer stopped or started from a thread other than its
// object's: such an object was made or destroyed on the wrong thread, and its timer can later fire
// on freed memory. Other messages go on as before.
void fail_on_timers_across_threads();

// Runs every test inside one offscreen application made by `make_application`.
template <class MakeApplication>
int run_tests(int& argc, char** argv, MakeApplication make_application) {
    // The allocator as the program sets it up, before any thread exists.
    tune_allocator();
    // Tests are headless; set before the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = make_application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pagora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pagora"));
    ::testing::InitGoogleTest(&argc, argv);
    if (!keep_only_tests_in_folder(argc, argv)) {
        return 2;
    }
    const std::shared_ptr<void> watchdog = start_watchdog();
    fail_on_timers_across_threads();
    return RUN_ALL_TESTS();
}

}  // namespace evrelle::testing
