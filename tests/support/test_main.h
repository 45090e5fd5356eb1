#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

// One executable may hold the tests of several folders, each registered with ctest on its own:
// `--tests-in=FOLDER` (a path from the source tree, such as "tests/model/") runs only the tests
// defined under it, within whatever --gtest_filter also asks. It is taken out of the arguments.
// False, with a message, when no test of the executable lies under the folder.
bool keep_only_tests_in_folder(int& argc, char** argv);

// Runs every test inside one offscreen application made by `make_application`.
template <class MakeApplication>
int run_tests(int& argc, char** argv, MakeApplication make_application) {
    // Tests are headless; set before the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = make_application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pagora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pagora"));
    ::testing::InitGoogleTest(&argc, argv);
    if (!keep_only_tests_in_folder(argc, argv)) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

}  // namespace evrelle::testing
