#pragma once
// The main window as the benches drive it: their manual timings and registry, shown at a size.

#include "common/registry.h"
#include "manual_timings.h"
#include "shell/main_window.h"

#include <QSize>
#include <memory>

namespace evrelle::bench {

inline std::unique_ptr<shell::MainWindow> shown_window(const QString& data, Registry& registry, QSize size,
                                                       std::shared_ptr<shell::Prompts> prompts = nullptr) {
    shell::WindowOptions options;
    options.timings = MANUAL_TIMINGS;
    if (prompts) options.prompts = std::move(prompts);
    options.registry = &registry;
    auto window = std::make_unique<shell::MainWindow>(data, false, std::move(options));
    window->resize(size);
    window->show();
    return window;
}

}  // namespace evrelle::bench
