// "Open Applications" in "Open Beta Applications" with the generated 120,000-word novel open and
// its beta read holding a full-size cover, against a real evrelle-service on loopback: the
// interface thread's steps from the press (the opportunity gathered, the cover preview made, the
// request handed to the reader worker) through each poll until the list shows (target: no step
// over 50 ms). Each step is reported as the interface thread's CPU time.
#include "accounts/account_client.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/cover_images.h"
#include "beta/ui/dashboard_page.h"
#include "beta/ui/open_beta.h"
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "workspace/workspace_plugins.h"

#include "local_service.h"
#include "timings.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// A cover as the setup page stores it: a busy picture fitted into 600 × 900.
QByteArray stored_cover() {
    QImage picture(1800, 2700, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int band = 0; band < 270; ++band)
        painter.fillRect(0, band * 10, 1800, 10, QColor::fromHsv((band * 37) % 360, 180, 90 + band % 150));
    painter.end();
    return beta::image_bytes(picture);
}

void BM_OpenApplicationsInterfaceSteps(benchmark::State& state) {
    bench::LocalService::instance();
    accounts::account_client().accept_terms();
    QTemporaryDir folder;
    Registry registry;
    workspace::install(registry);
    author_hub::install(registry);
    beta::install(registry);
    auto window = bench::shown_window(folder.filePath(QStringLiteral("data")), registry, {1400, 900});
    window->install_project(novel(), std::nullopt);
    auto made = std::make_unique<reader::ReaderController>(
        *window, std::make_unique<reader::ReaderStore>(QDir(folder.filePath(QStringLiteral("data"))).filePath(QStringLiteral("reader"))));
    made->timer().stop();
    reader::ReaderController& controller = *made;
    window->set_reader_controller(std::move(made));

    const QString document = QStringLiteral("3f5a7b9c-1d2e-4f60-8a7b-9c0d1e2f3a4b");
    const OrderedJson setup{{"title", "The Long Book"},
                            {"author", "Ann Writer"},
                            {"genre", "Literary Fiction"},
                            {"welcome_message", std::string(2000, 'w')},
                            {"specific_request", std::string(2000, 'r')}};
    controller.store().save_beta_setup(document, QStringLiteral("The Long Book"), setup, stored_cover(),
                                       {false, {}, QStringLiteral("2027-01-31")});
    controller.store().set_beta_state(document, QStringLiteral("active"));
    author_hub::ProjectPtr record = author_hub::make_project(document, QStringLiteral("The Long Book"));
    record->kind = author_hub::AuthorProjectKind::BETA;
    QApplication::processEvents();

    std::vector<double> steps;
    for (auto _ : state) {
        beta::OpenBetaDialog dialog(controller, record, window.get());
        dialog.poll->stop();
        dialog.show();
        QApplication::processEvents();
        steps.push_back(bench::measured([&] { dialog.post_opportunity(true); }));
        while (dialog.pending) {
            QThread::msleep(10);
            QApplication::processEvents();
            steps.push_back(bench::measured([&] { dialog.collect(); }));
        }
        if (dialog.status->text() != QLatin1String("No pending applications.")) state.SkipWithError("the list did not load");
    }
    bench::report(state, steps);
    for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    window->close();
}
BENCHMARK(BM_OpenApplicationsInterfaceSteps)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
