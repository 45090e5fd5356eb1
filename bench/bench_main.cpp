// The shared entry of the benchmark programs: an offscreen application with the bundled fonts,
// so that documents shape and paint as they do in the program.
#include "bench_main.h"

#include "common/fonts/fonts.h"
#include "common/workers.h"
#include "common/paths.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

std::vector<std::function<void()>>& closing_steps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

}  // namespace

void evrelle::bench::before_application_ends(std::function<void()> step) { closing_steps().push_back(std::move(step)); }

int main(int argc, char** argv) {
    evrelle::tune_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    evrelle::fonts::register_bundled_fonts(evrelle::asset_path(QStringLiteral("fonts")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Latest first, as static objects would have gone.
    for (auto step = closing_steps().rbegin(); step != closing_steps().rend(); ++step) (*step)();
    closing_steps().clear();
    return 0;
}
