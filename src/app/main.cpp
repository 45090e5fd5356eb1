#include "common/error.h"
#include "common/fonts.h"
#include "common/paths.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QStyleFactory>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pagora"));
    QApplication::setOrganizationName(QStringLiteral("Pagora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Evrelle"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    try {
        evrelle::fonts::register_bundled_fonts(evrelle::asset_path(QStringLiteral("fonts")));
    } catch (const evrelle::Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        QMessageBox::critical(nullptr, QStringLiteral("Evrelle could not start"), error.message());
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Evrelle"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
