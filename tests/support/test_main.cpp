#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

// A test executable that needs the program's own application class defines this function;
// every other one gets a plain QApplication.
__attribute__((weak)) std::unique_ptr<QApplication> create_test_application(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

int main(int argc, char** argv) {
    // Widgets are tested headless; set before the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = create_test_application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pagora"));
    QApplication::setOrganizationName(QStringLiteral("Pagora"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
