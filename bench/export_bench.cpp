// Export and printing on the generated 120,000-word manuscript, in a main window: the window's
// PDF export, painting every page onto a high-resolution printer in PDF mode (what printing from
// the preview does), and the saved-manuscript gate's test of the saved package.
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/saved_manuscript_gate.h"
#include "bench_main.h"
#include "manual_timings.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// The novel as the program saves it, installed in a window whose timers never fire.
class Desk {
public:
    Desk() {
        const model::ProjectRecord generated = testing::generate_manuscript();
        QTextDocument doc;
        model::populate(doc, generated);
        project_ = model::capture(doc, generated);
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        window_ = std::make_unique<shell::MainWindow>(folder_.filePath(QStringLiteral("data")), false,
                                                      std::move(options));
        window_->install_project(project_, std::nullopt);
        window_->editor()->core().repaginate();
        package_ = folder_.filePath(QStringLiteral("novel.pmq"));
        model::safe_save(package_, project_);
    }
    ~Desk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
    }

    shell::MainWindow& window() { return *window_; }
    const model::ProjectRecord& project() const { return project_; }
    const QString& package() const { return package_; }
    QString file(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    model::ProjectRecord project_;
    std::unique_ptr<shell::MainWindow> window_;
    QString package_;
};

Desk& desk() {
    // The window must go before the application does (a static would outlive it).
    static Desk* instance = [] {
        auto* made = new Desk;
        bench::before_application_ends([made] { delete made; });
        return made;
    }();
    return *instance;
}

}  // namespace

// Export PDF after the dialog: every page into a new file beside the target, then the rename.
static void BM_WindowWritePdf(benchmark::State& state) {
    Desk& bench = desk();
    const QString target = bench.file(QStringLiteral("novel.pdf"));
    for (auto _ : state) shell::write_pdf(bench.window(), target);
    state.counters["pages"] = bench.window().editor()->page_layout().pages();
}
BENCHMARK(BM_WindowWritePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Printing from the preview: every page, fitted to the paper, onto a 1200 dpi printer.
static void BM_PrintEveryPage(benchmark::State& state) {
    Desk& bench = desk();
    layout::BookLayout& book = bench.window().editor()->page_layout();
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(bench.file(QStringLiteral("printed.pdf")));
        book.configure_device(printer);
        printer.setFullPage(true);
        book.output(printer, 0, 0, true);
    }
    state.counters["pages"] = book.pages();
}
BENCHMARK(BM_PrintEveryPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The gate's test before publishing: the saved package loaded in full and its identity compared.
static void BM_GateTest(benchmark::State& state) {
    Desk& bench = desk();
    for (auto _ : state) {
        const shell::SavedCheck check = shell::check_saved_manuscript(bench.project(), bench.package());
        if (!check.passes) state.SkipWithError("the saved novel did not pass");
    }
}
BENCHMARK(BM_GateTest)->Unit(benchmark::kMillisecond)->Iterations(5);
