#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Widgets are tested headless; set before the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pagora"));
    QApplication::setOrganizationName(QStringLiteral("Pagora"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
