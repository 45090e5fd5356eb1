// The shared entry of the benchmark programs: an offscreen application with the bundled fonts,
// so that documents shape and paint as they do in the program.
#include "common/fonts/fonts.h"
#include "common/paths.h"

#include <QApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    evrelle::fonts::register_bundled_fonts(evrelle::asset_path(QStringLiteral("fonts")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
