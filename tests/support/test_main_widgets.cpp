#include "support/test_main.h"

#include <QApplication>

// A test executable that needs the program's own application class defines this function;
// every other one gets a plain QApplication.
__attribute__((weak)) std::unique_ptr<QApplication> create_test_application(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

int main(int argc, char** argv) {
    return evrelle::testing::run_tests(argc, argv, [](int& count, char** values) {
        return create_test_application(count, values);
    });
}
