// Export and printing on the generated 120,000-word manuscript, in a main window: the window's
// PDF export, painting every page onto a high-resolution printer in PDF mode (what printing from
// the preview does), the saved-manuscript gate's test of the saved package, and the Word export
// as the window makes it (snapshot and package), with its XML, zipping and writing apart.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/saved_manuscript_gate.h"
#include "common/atomic_file.h"
#include "word/docx_drawings.h"
#include "word/docx_writer.h"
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
    state.counters["pages"] = bench.window().editor()->core().page_layout().pages();
}
BENCHMARK(BM_WindowWritePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Printing from the preview: every page, fitted to the paper, onto a 1200 dpi printer.
static void BM_PrintEveryPage(benchmark::State& state) {
    Desk& bench = desk();
    layout::BookLayout& book = bench.window().editor()->core().page_layout();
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

// File › Export › Microsoft Word after the dialog: a snapshot of the window's manuscript, then the
// whole package built and written on the interface thread.
static void BM_WindowWriteDocx(benchmark::State& state) {
    Desk& bench = desk();
    const QString target = bench.file(QStringLiteral("novel.docx"));
    for (auto _ : state) word::write_docx(bench.window().snapshot().record(), target);
}
BENCHMARK(BM_WindowWriteDocx)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// The novel with the generator's pictures, tables, text boxes and master pages.
const model::ProjectRecord& rich_novel() {
    static const model::ProjectRecord project = [] {
        testing::ManuscriptShape shape;
        shape.images = 12;
        shape.tables = true;
        shape.text_boxes = true;
        shape.masters = true;
        return testing::generate_manuscript(shape);
    }();
    return project;
}

const model::ProjectRecord& plain_novel() { return desk().project(); }

}  // namespace

// The Word export's three steps apart: the XML parts, the ZIP, the file.
static void BM_DocxXml(benchmark::State& state) {
    const model::ProjectRecord& project = state.range(0) ? rich_novel() : plain_novel();
    for (auto _ : state) benchmark::DoNotOptimize(word::docx_entries(project));
}
BENCHMARK(BM_DocxXml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_DocxZip(benchmark::State& state) {
    const auto entries = word::docx_entries(state.range(0) ? rich_novel() : plain_novel());
    qint64 size = 0;
    for (auto _ : state) size = word::docx_bytes(entries).size();
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_DocxZip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_DocxFile(benchmark::State& state) {
    const QByteArray bytes = word::docx_bytes(word::docx_entries(state.range(0) ? rich_novel() : plain_novel()));
    const QString target = desk().file(QStringLiteral("written.docx"));
    for (auto _ : state) replace_with_new_file(target, bytes, QStringLiteral(".docx"));
}
BENCHMARK(BM_DocxFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The text-box stories alone: every body text box of the rich novel laid out and written.
static void BM_DocxTextBoxStories(benchmark::State& state) {
    std::vector<const Json*> boxes;
    for (const Json& block : rich_novel().blocks)
        for (const Json& run : block["runs"])
            if (run.contains("textBox")) boxes.push_back(&run["textBox"]);
    for (auto _ : state) {
        word::Element paragraph(word::Ns::w, "p");
        int number = word::BODY_TEXT_BOX_BAND;
        for (const Json* box : boxes) word::text_box_run(paragraph, *box, ++number);
    }
    state.counters["boxes"] = double(boxes.size());
}
BENCHMARK(BM_DocxTextBoxStories)->Unit(benchmark::kMillisecond)->Iterations(3);
