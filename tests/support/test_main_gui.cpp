#include "support/test_main.h"

#include <QGuiApplication>

// Tests of code that needs no widget run without QApplication, so a widget dependency that
// creeps in fails at once.
int main(int argc, char** argv) {
    return evrelle::testing::run_tests(argc, argv, [](int& count, char** values) {
        return std::make_unique<QGuiApplication>(count, values);
    });
}
