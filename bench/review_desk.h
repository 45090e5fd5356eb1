#pragma once
// A main window with the generated novel of a shape installed and the Format window as far as its
// Review step sees it (the test support's stand-in host over the real session).
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/review_host/review_window.h"

#include <QTemporaryDir>
#include <memory>

namespace evrelle::bench {

struct ReviewDesk {
    QTemporaryDir folder;
    std::unique_ptr<shell::MainWindow> window;
    std::unique_ptr<test_support::FakeWindow> format;

    explicit ReviewDesk(const testing::ManuscriptShape& shape) {
        shell::WindowOptions options;
        options.timings = MANUAL_TIMINGS;
        window = std::make_unique<shell::MainWindow>(folder.path(), false, options);
        window->install_project(testing::generate_manuscript(shape), std::nullopt);
        format = std::make_unique<test_support::FakeWindow>(*window->active_session());
    }
    ~ReviewDesk() {
        format.reset();
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
};

}  // namespace evrelle::bench
