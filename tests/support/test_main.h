#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

// Runs every test inside one offscreen application made by `make_application`.
template <class MakeApplication>
int run_tests(int& argc, char** argv, MakeApplication make_application) {
    // Tests are headless; set before the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = make_application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pagora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pagora"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace evrelle::testing
