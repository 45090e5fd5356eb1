// The resident memory of a working session on a long book: the generated 120,000-word novel
// (about 440 pages, with a dozen tables) imported from Word, saved, then three rounds of Revision
// History opened and compared, PDF export and Word export; last, the book closed (an empty
// manuscript in its place).
// Reports the resident size after each stage, what the third round added to the second, and what
// closing gave back; and the heap in use at the start and after closing, which free pages the
// allocator keeps do not blur.
#include "aids/history_dialog.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "model/record/project.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/image_document.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "resident_memory.h"
#include "shell/document_session.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "word/docx_writer.h"
#include "word/ui/word_plugins.h"
#include "common/workers.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDeadlineTimer>
#include <QDialog>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// Answers Save As with a fixed file and runs the import's busy dialog until it closes.
class ScriptedPrompts : public shell::Prompts {
public:
    QString save_as;
    std::optional<QString> save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return save_as;
    }
    int run(QDialog& dialog) override {
        dialog.open();
        while (dialog.isVisible()) {
            QApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(1);
        }
        return dialog.result();
    }
};

double resident_mb() { return bench::resident("VmRSS:") / 1e6; }

double heap_in_use_mb() { return bench::heap_in_use() / 1e6; }

// Lets the event loop run until `done`, at most 60 s.
template <class Done>
void wait_until(Done&& done) {
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
}

// The session's workers done with what they were given: what they hold is counted, not what is
// still on its way.
void settle(shell::DocumentSession& session) {
    future_result(session.io().submit([] {}));
    session.history().flush();
}

// History opened, its newest stored version compared with the current writing, closed.
void history_round(shell::MainWindow& window) {
    window.autosave();
    aids::HistoryDialog dialog(window);
    dialog.show();
    wait_until([&] { return dialog.timeline()->count() > 1 && dialog.idle(); });
    dialog.timeline()->setCurrentRow(1);
    wait_until([&] { return dialog.idle(); });
    dialog.compare_current();
    wait_until([&] { return dialog.result().has_value() && dialog.idle(); });
    dialog.reject();
}

// The main window at a book's size, shown, with what making the book freed given back.
std::unique_ptr<shell::MainWindow> shown_window(const QString& data, const shell::WindowOptions& options) {
    auto window = std::make_unique<shell::MainWindow>(data, false, options);
    window->resize(1250, 880);
    window->show();
    QApplication::processEvents();
    bench::give_back_free_pages();
    return window;
}

// History, PDF export and Word export, three times; the resident size after each round.
std::vector<double> work_rounds(shell::MainWindow& window, shell::DocumentSession& session, const QTemporaryDir& folder) {
    std::vector<double> rounds;
    for (int round = 0; round < 3; ++round) {
        history_round(window);
        shell::write_pdf(window, folder.filePath(QStringLiteral("book.pdf")));
        word::write_docx(window.snapshot().record(), folder.filePath(QStringLiteral("book-out.docx")));
        QApplication::processEvents();
        settle(session);
        rounds.push_back(resident_mb());
    }
    return rounds;
}

// The record with its stored pictures turned into JPEG files at quality 85.
model::ProjectRecord as_jpeg(model::ProjectRecord project) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : project.extra)
        if (name.rfind("images/", 0) == 0) names.push_back(name);
    for (const std::string& name : names) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage::fromData(*project.extra.get(name)).save(&buffer, "JPEG", 85);
        project.extra.set(name, jpeg);
    }
    return project;
}

}  // namespace

static void BM_ResidentOverALongSession(benchmark::State& state) {
    QTemporaryDir folder;
    const QString docx = folder.filePath(QStringLiteral("novel.docx"));
    testing::ManuscriptShape shape;
    shape.tables = true;  // as in a manuscript written in Word, which the import turns into tables
    word::write_docx(testing::generate_manuscript(shape), docx);
    Registry registry;
    word::install(registry);
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->save_as = folder.filePath(QStringLiteral("novel.pmq"));
    shell::WindowOptions options{bench::MANUAL_TIMINGS, prompts};
    options.registry = &registry;
    // Making the novel's file freed as much as the book weighs: given back first, or the empty
    // window's figure would hide that much of what closing keeps.
    auto window = shown_window(folder.filePath(QStringLiteral("data")), options);
    const double start = resident_mb();
    const double start_heap = heap_in_use_mb();

    for (auto _ : state) {
        shell::DocumentSession& session = *window->active_session();
        if (session.open_file(docx) != std::optional<bool>(true)) state.SkipWithError("not imported");
        QApplication::processEvents();
        state.counters["imported_MB"] = resident_mb();
        if (!session.save(true)) state.SkipWithError("not saved");
        QApplication::processEvents();
        state.counters["saved_MB"] = resident_mb();
        const std::vector<double> rounds = work_rounds(*window, session, folder);
        state.counters["round_1_MB"] = rounds[0];
        state.counters["round_2_MB"] = rounds[1];
        state.counters["end_MB"] = rounds[2];
        state.counters["repeat_growth_MB"] = rounds[2] - rounds[1];
        // Closing: an empty manuscript in the book's place, its workers' queues run out.
        session.set_dirty(false);
        session.install_project(model::new_project(), std::nullopt);
        QApplication::processEvents();
        settle(session);
        bench::wait_until_free_pages_given_back([] {
            QApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(10);
        });
        state.counters["closed_MB"] = resident_mb();

        state.counters["given_back_MB"] = rounds[2] - resident_mb();
        state.counters["kept_after_closing_MB"] = resident_mb() - start;
        state.counters["heap_kept_after_closing_MB"] = heap_in_use_mb() - start_heap;
    }
    state.counters["window_only_MB"] = start;
    state.counters["peak_MB"] = bench::resident("VmHWM:") / 1e6;
    for (shell::DocumentSession* session : window->sessions()) session->shutdown();
}
BENCHMARK(BM_ResidentOverALongSession)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same session on the novel with 150 photos of about 1600 px spread through it, JPEG as a
// camera or a Word file gives them (as the generator's PNG they would sum to more than the 256 MB
// a manuscript file may hold, which the program refuses to save): opened from its file, saved,
// then three rounds of History (a stored version previewed, then compared with the current
// writing), PDF and Word export. Reports each figure
// beside its aim: the resident size at the end and at the peak, what the third round added to the
// second, and how often the editor decoded a picture (once per picture and shown size, once more
// at full size for the PDF, while its caches hold them).
static void BM_ResidentWithPictures(benchmark::State& state) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("illustrated.pmq"));
    testing::ManuscriptShape shape;
    shape.images = 150;
    model::safe_save(file, as_jpeg(testing::generate_manuscript(shape)));
    auto prompts = std::make_shared<ScriptedPrompts>();
    shell::WindowOptions options{bench::MANUAL_TIMINGS, prompts};
    auto window = shown_window(folder.filePath(QStringLiteral("data")), options);

    for (auto _ : state) {
        shell::DocumentSession& session = *window->active_session();
        if (session.open_file(file) != std::optional<bool>(true)) state.SkipWithError("not opened");
        QApplication::processEvents();
        state.counters["opened_MB"] = resident_mb();
        session.editor()->core().document()->setModified(true);
        session.set_dirty(true);
        if (!session.save(false)) state.SkipWithError("not saved");
        QApplication::processEvents();
        const std::vector<double> rounds = work_rounds(*window, session, folder);
        state.counters["end_MB"] = rounds[2];
        state.counters["end_aim_MB"] = 700;
        state.counters["repeat_growth_MB"] = rounds[2] - rounds[1];
        state.counters["repeat_growth_aim_MB"] = 20;
        if (auto* pictured = qobject_cast<model::ImageDocument*>(session.editor()->core().document()))
            state.counters["editor_decodes"] = pictured->decodes();
        state.counters["pictures"] = shape.images;
    }
    // The highest resident size of the process so far, the benchmark before this one included.
    state.counters["peak_MB"] = bench::resident("VmHWM:") / 1e6;
    state.counters["peak_aim_MB"] = 1000;
    for (shell::DocumentSession* session : window->sessions()) session->shutdown();
}
BENCHMARK(BM_ResidentWithPictures)->Unit(benchmark::kMillisecond)->Iterations(1);
