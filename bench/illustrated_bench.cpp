// The whole-book commands on the illustrated manual (about 700 pages, 400 pictures, 500 tables of
// which 300 hold a picture, 200 listings, 4,000 links) in a shown window, one after the other as an
// author meets them: Word import, Save As, an edit and Save, Word export, PDF export, print
// preview, Prepare Manuscript, Revision History's comparison of the oldest stored version with the
// writing, its restore and the recovery copy after it, and reopening the saved book; last, Bulk
// Import & Merge of the manual's Word file into a new manuscript and Add Files of it once more
// (their figures apart from the end and peak memory above them).
//
// For each command a 10 ms clock on the interface thread gives the longest time the window stood
// still (wall and the thread's own CPU time, which a loaded machine does not stretch), with the
// command's time until it finished and the CPU time the whole program spent meanwhile; for the
// import and the reopening also the time until the editor first painted a page. The resident memory at the end and at the peak close the figures.
#include "aids/history_dialog.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/illustrated_manual.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "layout/book_layout.h"
#include "manual_timings.h"
#include "model/record/project.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "publishing/preparation/preparation.h"
#include "resident_memory.h"
#include "shell/document_session.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/print_preview.h"
#include "shell/prompts.h"
#include "timings.h"
#include "word/docx_writer.h"
#include "word/ui/merge_dialog.h"
#include "word/ui/word_plugins.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace evrelle;

namespace {

using bench::elapsed_ms;
using bench::thread_cpu_ms;

// Answers every file dialog with the next name it is given, every question with its default, and
// runs modal dialogs with the event loop turning until they close; a print preview is walked to
// its middle and its end and closed there.
class BenchPrompts : public shell::Prompts {
public:
    QString save_as;
    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        if (message.buttons & QMessageBox::Yes) return QMessageBox::Yes;
        return message.default_button == QMessageBox::NoButton ? QMessageBox::Ok : message.default_button;
    }
    std::optional<QString> save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return save_as;
    }
    int run(QDialog& dialog) override {
        // The preview is left once it has drawn the pages in view at its start, half-way and at the
        // end.
        auto* preview = qobject_cast<shell::PrintPreviewDialog*>(&dialog);
        std::vector<int> visits;
        if (preview) visits = {preview_pages - 1, preview_pages / 2};
        dialog.open();
        QElapsedTimer clock;
        clock.start();
        while (dialog.isVisible() && clock.elapsed() < 600000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (preview && preview->idle()) {
                if (visits.empty()) {
                    // One more turn so that the drawn pages reach the screen.
                    QApplication::processEvents();
                    dialog.accept();
                } else {
                    preview->show_page(visits.back());
                    visits.pop_back();
                }
            }
        }
        return dialog.result();
    }
    int preview_pages = 1;
};

// Notes the first paint of the editor (or any widget inside it) after `arm`.
// The first paint of the editor once the session began to put a new book in place, timed from `arm`.
struct PaintWatch : QObject {
    QWidget* editor = nullptr;
    bool replacing = false;
    std::optional<double> painted;
    QElapsedTimer clock;
    void arm(shell::DocumentSession& session) {
        editor = session.editor();
        replacing = false;
        painted.reset();
        clock.start();
        QObject::disconnect(connection);
        connection = QObject::connect(&session, &shell::DocumentSession::replacing, [this] { replacing = true; });
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || painted || !editor || !replacing) return false;
        for (QObject* o = object; o; o = o->parent())
            if (o == editor) {
                painted = elapsed_ms(clock);
                break;
            }
        return false;
    }
    QMetaObject::Connection connection;
};

// One command run from the event loop as a menu would run it, until `done`: the time, and the
// longest gap between two ticks of a 10 ms clock in wall time and in the interface thread's CPU
// time.
struct Figures {
    double ms = 0;
    double still_ms = 0;
    double still_cpu_ms = 0;
    double ui_cpu_ms = 0;
    double cpu_ms = 0;   // of every thread: the interface and the workers it waited for
    double peak_MB = 0;  // the highest resident size while it ran
};

// The highest resident size of the whole run: each command starts the high-water mark anew.
double run_peak_MB = 0;

Figures run_command(const std::function<void()>& command, const std::function<bool()>& done, double limit_ms = 600000) {
    Figures figures;
    run_peak_MB = std::max(run_peak_MB, bench::resident("VmHWM:") / 1e6);
    bench::reset_peak();
    QElapsedTimer clock;
    clock.start();
    const double cpu = thread_cpu_ms(), process_cpu = bench::process_cpu_ms();
    double last = 0, last_cpu = cpu;
    bool started = false;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = elapsed_ms(clock), now_cpu = thread_cpu_ms();
        figures.still_ms = std::max(figures.still_ms, now - last);
        figures.still_cpu_ms = std::max(figures.still_cpu_ms, now_cpu - last_cpu);
        last = now;
        last_cpu = now_cpu;
        if ((started && done()) || now >= limit_ms) loop.quit();
    });
    tick.start();
    QTimer::singleShot(0, [&] {
        command();
        started = true;
    });
    loop.exec();
    figures.ms = elapsed_ms(clock);
    figures.ui_cpu_ms = thread_cpu_ms() - cpu;
    figures.cpu_ms = bench::process_cpu_ms() - process_cpu;
    figures.peak_MB = bench::resident("VmHWM:") / 1e6;
    run_peak_MB = std::max(run_peak_MB, figures.peak_MB);
    return figures;
}

void report(benchmark::State& state, const std::string& name, const Figures& figures) {
    state.counters[name + "_ms"] = figures.ms;
    state.counters[name + "_still_ms"] = figures.still_ms;
    state.counters[name + "_still_cpu_ms"] = figures.still_cpu_ms;
    state.counters[name + "_ui_cpu_ms"] = figures.ui_cpu_ms;
    state.counters[name + "_cpu_ms"] = figures.cpu_ms;
    state.counters[name + "_peak_MB"] = figures.peak_MB;
}

// Lets the event loop run for `ms`: what a command leaves to later turns happens outside the next
// command's figures.
void settle(double ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool layout_complete(shell::DocumentSession& session) {
    return session.editor()->core().page_layout().complete();
}

// A temporary folder and the main window at the size the figures are taken at, shown, with the
// Word plug-ins, answering through `prompts`; its sessions end with it.
struct ManualWindow {
    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<BenchPrompts> prompts = std::make_shared<BenchPrompts>();
    std::unique_ptr<shell::MainWindow> window;

    ManualWindow() {
        word::install(registry);
        format_workspace::install(registry);
        shell::WindowOptions options{bench::MANUAL_TIMINGS, prompts};
        options.registry = &registry;
        window = std::make_unique<shell::MainWindow>(path("data"), false, options);
        window->resize(1250, 880);
        window->show();
        QApplication::processEvents();
    }
    ~ManualWindow() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    shell::DocumentSession& session() const { return *window->active_session(); }
};

// Shows Revision History once it lists more than one version, and chooses the oldest.
void choose_oldest_version(aids::HistoryDialog& dialog) {
    dialog.show();
    run_command([] {}, [&] { return dialog.timeline()->count() > 1 && dialog.idle(); });
    dialog.timeline()->setCurrentRow(dialog.timeline()->count() - 1);
    run_command([] {}, [&] { return dialog.idle(); });
}

// Whether the recovery copy holds the writing as it is now. The session's own poll of the storage
// worker never fires while measuring, so it is polled here.
bool recovery_copy_taken(shell::DocumentSession& session) {
    session.poll_storage();
    return !session.pending() && session.checkpoint_generation() == session.generation();
}

// Revision History's restore of the oldest stored version, then the recovery copy after it.
void restore_oldest(benchmark::State& state, shell::MainWindow& window, const aids::HistoryDialogOptions& answers) {
    shell::DocumentSession& session = *window.active_session();
    session.history().flush();
    {
        aids::HistoryDialog dialog(window, answers);
        choose_oldest_version(dialog);
        report(state, "history_restore",
               run_command([&] { dialog.restore(); }, [&] { return dialog.idle() && !dialog.isVisible(); }));
    }
    report(state, "history_restore_recovery",
           run_command([] {}, [&] { return recovery_copy_taken(session) && layout_complete(session); }));
}

// Bulk Import & Merge of the manual's Word file into a new manuscript (the files put together on
// the worker, then the merged book opened in place of the one shown), then Add Files of it once
// more at the merged book's end.
void merge_and_add(benchmark::State& state, shell::MainWindow& window, const QString& docx) {
    shell::DocumentSession& session = *window.active_session();
    {
        word::MergeImportDialog merge(window, false);
        merge.add_paths({docx});
        report(state, "bulk_import",
               run_command([&] { merge.merge(); }, [&] { return merge.result_project().has_value(); }));
        bool finished = false;
        report(state, "bulk_import_open", run_command(
                                              [&] {
                                                  merge.merge();
                                                  finished = true;
                                              },
                                              [&] { return finished && layout_complete(session); }));
        settle(300);
    }
    {
        word::MergeImportDialog merge(window, true);
        merge.add_paths({docx});
        report(state, "add_files",
               run_command([&] { merge.merge(); },
                           [&] { return !merge.merging() && merge.start_button().text() == QStringLiteral("Done") &&
                                        layout_complete(session); }));
        state.counters["add_files_pages"] = session.editor()->core().page_layout().pages();
        settle(300);
    }
}

}  // namespace

static void BM_IllustratedManualCommands(benchmark::State& state) {
    ManualWindow manual_window;
    const QTemporaryDir& folder = manual_window.folder;
    const std::shared_ptr<BenchPrompts>& prompts = manual_window.prompts;
    shell::MainWindow* window = manual_window.window.get();
    const QString docx = manual_window.path("manual.docx");
    const QString book = manual_window.path("manual.pmq");
    {
        QElapsedTimer clock;
        clock.start();
        const model::ProjectRecord manual = testing::generate_illustrated_manual();
        state.counters["generate_ms"] = elapsed_ms(clock);
        word::write_docx(manual, docx);
    }
    PaintWatch paints;
    qApp->installEventFilter(&paints);
    aids::HistoryDialogOptions answers;
    answers.confirm = [](QWidget*, const QString&, const QString&) { return true; };
    answers.report = [&state](QWidget*, const QString&, const QString& text) { state.SkipWithError(text.toStdString().c_str()); };

    for (auto _ : state) {
        shell::DocumentSession& session = *window->active_session();
        bool finished = false;
        const auto once = [&](std::function<void()> command) {
            finished = false;
            return [&finished, command = std::move(command)] {
                command();
                finished = true;
            };
        };
        const auto returned = [&finished] { return finished; };

        paints.arm(session);
        report(state, "import", run_command(once([&] {
                                                if (session.open_file(docx) != std::optional<bool>(true))
                                                    state.SkipWithError("not imported");
                                            }),
                                            returned));
        state.counters["import_first_page_ms"] = paints.painted.value_or(-1);
        run_command([] {}, [&] { return layout_complete(session); });
        state.counters["pages"] = session.editor()->core().page_layout().pages();
        settle(300);

        prompts->save_as = book;
        report(state, "save_as", run_command(once([&] { session.save(true); }), returned));
        settle(300);

        // A word typed at the start of a paragraph half-way, then Save.
        {
            editor::EditingCore& core = session.editor()->core();
            QTextCursor cursor(core.document()->findBlockByNumber(core.document()->blockCount() / 2));
            cursor.insertText(QStringLiteral("Revised "));
        }
        settle(100);
        report(state, "save", run_command(once([&] { session.save(); }), returned));
        settle(300);

        prompts->save_as = folder.filePath(QStringLiteral("manual-out.docx"));
        report(state, "word_export", run_command(once([&] { shell::export_docx(*window); }), returned));
        settle(300);

        prompts->save_as = folder.filePath(QStringLiteral("manual.pdf"));
        report(state, "pdf_export", run_command(once([&] { shell::export_pdf(*window); }), returned));
        settle(300);

        prompts->preview_pages = session.editor()->core().page_layout().pages();
        report(state, "print_preview", run_command(once([&] { shell::print_preview(*window); }), returned));
        settle(300);

        report(state, "prepare_manuscript",
               run_command(once([&] { publishing::apply_to_manuscript(session); }), returned));
        settle(300);

        // Revision History: the oldest stored version against the writing, then its restore.
        {
            window->autosave();
            future_result(session.io().submit([] {}));
            session.history().flush();
            auto dialog = std::make_unique<aids::HistoryDialog>(*window, answers);
            report(state, "history_open",
                   run_command([&] { dialog->show(); },
                               [&] { return dialog->timeline()->count() > 2 && dialog->idle(); }));
            dialog->timeline()->setCurrentRow(dialog->timeline()->count() - 1);
            run_command([] {}, [&] { return dialog->idle(); });
            report(state, "history_compare",
                   run_command([&] { dialog->compare_current(); },
                               [&] { return dialog->result().has_value() && dialog->idle(); }));
            state.counters["history_compare_changed_rows"] = dialog->result() ? dialog->result()->changed : -1;
            settle(300);
            report(state, "history_restore",
                   run_command([&] { dialog->restore(); }, [&] { return dialog->idle() && !dialog->isVisible(); }));
            dialog.reset();
            report(state, "history_restore_recovery",
                   run_command([] {}, [&] { return recovery_copy_taken(session) && layout_complete(session); }));
            settle(300);
        }

        // Reopening the saved book: the first page, then the rest laid out after it.
        session.set_dirty(false);
        paints.arm(session);
        report(state, "reopen", run_command(once([&] {
                                                if (session.open_file(book) != std::optional<bool>(true))
                                                    state.SkipWithError("not reopened");
                                            }),
                                            [&] { return finished && layout_complete(session); }));
        state.counters["reopen_first_page_ms"] = paints.painted.value_or(-1);
        settle(300);
        future_result(session.io().submit([] {}));
        bench::wait_until_free_pages_given_back([] { settle(10); });
        state.counters["end_MB"] = bench::resident("VmRSS:") / 1e6;
        state.counters["peak_MB"] = std::max(run_peak_MB, bench::resident("VmHWM:") / 1e6);

        merge_and_add(state, *window, docx);
    }
    state.counters["package_MB"] = double(QFileInfo(book).size()) / 1e6;
    qApp->removeEventFilter(&paints);
}
BENCHMARK(BM_IllustratedManualCommands)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reopening the saved manual alone, for profiling: the first page, the rest laid out after it.
// With the argument 1 the manual is reopened over itself, a long illustrated book to replace.
static void BM_IllustratedManualReopen(benchmark::State& state) {
    ManualWindow manual_window;
    const QString book = manual_window.path("manual.pmq");
    model::safe_save(book, testing::generate_illustrated_manual());
    const bool over_book = state.range(0) == 1;
    PaintWatch paints;
    qApp->installEventFilter(&paints);
    for (auto _ : state) {
        shell::DocumentSession& session = manual_window.session();
        state.PauseTiming();
        if (over_book) {
            if (session.open_file(book) != std::optional<bool>(true)) state.SkipWithError("not opened");
            run_command([] {}, [&] { return layout_complete(session); });
        } else {
            // The opening starts from an empty manuscript.
            session.install_project(model::new_project(), std::nullopt);
        }
        settle(200);
        state.ResumeTiming();
        session.set_dirty(false);
        bool finished = false;
        paints.arm(session);
        report(state, "reopen", run_command([&] {
                                                if (session.open_file(book) != std::optional<bool>(true))
                                                    state.SkipWithError("not reopened");
                                                finished = true;
                                            },
                                            [&] { return finished && layout_complete(session); }));
        state.counters["reopen_first_page_ms"] = paints.painted.value_or(-1);
        state.counters["pages"] = session.editor()->core().page_layout().pages();
    }
    qApp->removeEventFilter(&paints);
}
BENCHMARK(BM_IllustratedManualReopen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// Bulk Import & Merge and Add Files of the manual's Word file alone, then the restore of the merged
// book's first version and the recovery copy after it, for profiling.
static void BM_IllustratedManualMerge(benchmark::State& state) {
    ManualWindow manual_window;
    shell::MainWindow* window = manual_window.window.get();
    const QString docx = manual_window.path("manual.docx");
    word::write_docx(testing::generate_illustrated_manual(), docx);
    aids::HistoryDialogOptions answers;
    answers.confirm = [](QWidget*, const QString&, const QString&) { return true; };
    answers.report = [&state](QWidget*, const QString&, const QString& text) { state.SkipWithError(text.toStdString().c_str()); };
    for (auto _ : state) {
        merge_and_add(state, *window, docx);
        restore_oldest(state, *window, answers);
    }
}
BENCHMARK(BM_IllustratedManualMerge)->Unit(benchmark::kMillisecond)->Iterations(1);

// A saved book (the file EVRELLE_BOOK names, else the generated manual) opened, edited and saved
// twice, its first saved version restored from Revision History, then closed by New Book: how long
// each holds the window. A real book's pictures and tables differ from the generated ones, so this
// is where one is profiled.
static void BM_IllustratedBookRestore(benchmark::State& state) {
    ManualWindow manual_window;
    shell::MainWindow* window = manual_window.window.get();
    const QString book = manual_window.path("book.pmq");
    const QString given = qEnvironmentVariable("EVRELLE_BOOK");
    if (given.isEmpty())
        model::safe_save(book, testing::generate_illustrated_manual());
    else if (!QFile::copy(given, book))
        state.SkipWithError("EVRELLE_BOOK cannot be copied");
    aids::HistoryDialogOptions answers;
    answers.confirm = [](QWidget*, const QString&, const QString&) { return true; };
    answers.report = [&state](QWidget*, const QString&, const QString& text) { state.SkipWithError(text.toStdString().c_str()); };
    for (auto _ : state) {
        shell::DocumentSession& session = manual_window.session();
        if (session.open_file(book) != std::optional<bool>(true)) state.SkipWithError("not opened");
        run_command([] {}, [&] { return layout_complete(session); });
        state.counters["pages"] = session.editor()->core().page_layout().pages();
        for (int round = 0; round < 2; ++round) {
            editor::EditingCore& core = session.editor()->core();
            QTextCursor(core.document()->findBlockByNumber(core.document()->blockCount() / (2 + round)))
                .insertText(QStringLiteral("Revised "));
            settle(100);
            session.save();
            settle(300);
        }
        future_result(session.io().submit([] {}));
        restore_oldest(state, *window, answers);
        settle(300);
        session.set_dirty(false);
        report(state, "new_book", run_command([&] { window->new_book(); }, [&] { return layout_complete(session); }));
    }
}
BENCHMARK(BM_IllustratedBookRestore)->Unit(benchmark::kMillisecond)->Iterations(1);

// The book open and worked on: save after an edit, Word export, PDF export, print preview, Prepare
// Manuscript and History's comparison of the oldest version with the writing, each three times in
// turn. For each command, the resident size after its third run less that after its second (its
// workers done each time), beside the aim of 20 MB; and what the third round added in all.
static void BM_IllustratedManualRepeats(benchmark::State& state) {
    ManualWindow manual_window;
    const QTemporaryDir& folder = manual_window.folder;
    const std::shared_ptr<BenchPrompts>& prompts = manual_window.prompts;
    shell::MainWindow* window = manual_window.window.get();
    const QString book = manual_window.path("manual.pmq");
    model::safe_save(book, testing::generate_illustrated_manual());
    aids::HistoryDialogOptions answers;
    answers.report = [&state](QWidget*, const QString&, const QString& text) { state.SkipWithError(text.toStdString().c_str()); };

    for (auto _ : state) {
        shell::DocumentSession& session = *window->active_session();
        if (session.open_file(book) != std::optional<bool>(true)) state.SkipWithError("not opened");
        run_command([] {}, [&] { return layout_complete(session); });
        prompts->preview_pages = session.editor()->core().page_layout().pages();
        // The resident size and the heap in use once the workers are done and the allocator has
        // given back what fell free: growth of the first alone is free memory the allocator keeps,
        // of both memory still held.
        struct Sizes {
            double resident_MB = 0;
            double heap_MB = 0;
        };
        const auto settled = [&] {
            settle(300);
            future_result(session.io().submit([] {}));
            session.history().flush();
            bench::wait_until_free_pages_given_back([] { settle(10); });
            return Sizes{bench::resident("VmRSS:") / 1e6, bench::heap_in_use() / 1e6};
        };
        const std::vector<std::pair<std::string, std::function<void()>>> commands{
            {"save",
             [&] {
                 editor::EditingCore& core = session.editor()->core();
                 QTextCursor(core.document()->findBlockByNumber(core.document()->blockCount() / 2))
                     .insertText(QStringLiteral("Revised "));
                 session.save();
             }},
            {"word_export",
             [&] {
                 prompts->save_as = folder.filePath(QStringLiteral("manual-out.docx"));
                 shell::export_docx(*window);
             }},
            {"pdf_export",
             [&] {
                 prompts->save_as = folder.filePath(QStringLiteral("manual.pdf"));
                 shell::export_pdf(*window);
             }},
            {"print_preview", [&] { shell::print_preview(*window); }},
            {"prepare_manuscript", [&] { publishing::apply_to_manuscript(session); }},
            {"history_compare",
             [&] {
                 window->autosave();
                 session.history().flush();
                 aids::HistoryDialog dialog(*window, answers);
                 choose_oldest_version(dialog);
                 dialog.compare_current();
                 run_command([] {}, [&] { return dialog.result().has_value() && dialog.idle(); });
                 dialog.reject();
             }},
        };
        // The size after a command's third run against that after its second: memory the steps
        // between give back or take is the same in both rounds.
        std::map<std::string, Sizes> second;
        Sizes second_round, third_round;
        for (int round = 0; round < 3; ++round) {
            for (const auto& [name, command] : commands) {
                command();
                const Sizes after = settled();
                if (round == 1) second[name] = after;
                if (round == 2) {
                    state.counters[name + "_repeat_growth_MB"] = after.resident_MB - second[name].resident_MB;
                    state.counters[name + "_repeat_heap_growth_MB"] = after.heap_MB - second[name].heap_MB;
                }
            }
            (round == 1 ? second_round : third_round) = settled();
        }
        state.counters["third_round_growth_MB"] = third_round.resident_MB - second_round.resident_MB;
        state.counters["third_round_heap_growth_MB"] = third_round.heap_MB - second_round.heap_MB;
        state.counters["end_MB"] = third_round.resident_MB;
        state.counters["end_heap_MB"] = third_round.heap_MB;
        state.counters["repeat_growth_aim_MB"] = 20;
    }
    state.counters["peak_MB"] = bench::resident("VmHWM:") / 1e6;
}
BENCHMARK(BM_IllustratedManualRepeats)->Unit(benchmark::kMillisecond)->Iterations(1);

// Format on the manual alone, for profiling: the Format window opened the first time (its pages
// built and the book reviewed), closed and opened again, then Prepare Manuscript's apply and the
// review it reruns. With
// EVRELLE_BENCH_BOOK the book is that saved manuscript instead.
static void BM_IllustratedManualFormat(benchmark::State& state) {
    ManualWindow manual_window;
    QString book = qEnvironmentVariable("EVRELLE_BENCH_BOOK");
    if (book.isEmpty()) {
        book = manual_window.path("manual.pmq");
        model::safe_save(book, testing::generate_illustrated_manual());
    }
    shell::DocumentSession& session = manual_window.session();
    if (session.open_file(book) != std::optional<bool>(true)) state.SkipWithError("not opened");
    run_command([] {}, [&] { return layout_complete(session); });
    settle(300);
    const auto reviewed = [&] {
        auto* formatter = qobject_cast<format_workspace::FormatterWindow*>(session.formatter_window.data());
        return formatter && formatter->isVisible() && !static_cast<format_workspace::EditionHost*>(formatter)->preflight_pending();
    };
    for (auto _ : state) {
        report(state, "format_open_first",
               run_command([&] { format_workspace::open_formatter(*manual_window.window); }, reviewed));
        settle(300);
        session.formatter_window->hide();
        settle(100);
        report(state, "format_open_again",
               run_command([&] { format_workspace::open_formatter(*manual_window.window); }, reviewed));
        settle(300);
        bool finished = false;
        report(state, "prepare_and_review", run_command(
                                                [&] {
                                                    state.counters["prepared_paragraphs"] =
                                                        publishing::apply_to_manuscript(session);
                                                    static_cast<format_workspace::EditionHost*>(
                                                        qobject_cast<format_workspace::FormatterWindow*>(
                                                            session.formatter_window.data()))
                                                        ->run_preflight();
                                                    finished = true;
                                                },
                                                [&] { return finished && reviewed(); }));
        settle(300);
    }
}
BENCHMARK(BM_IllustratedManualFormat)->Unit(benchmark::kMillisecond)->Iterations(1);

// An author's hour on two Word books of their own (paths in EVRELLE_WALK_DOCX and
// EVRELLE_WALK_ADD_DOCX; skipped without them): the first imported, saved as a book and reopened,
// the second added at its end, History's comparison of the oldest version with the writing and its
// restore, PDF export, then the book closed. The resident size and the heap in use after each step
// (its workers done), and the peak.
static void BM_AuthorsWalkMemory(benchmark::State& state) {
    const QString first = qEnvironmentVariable("EVRELLE_WALK_DOCX");
    const QString added = qEnvironmentVariable("EVRELLE_WALK_ADD_DOCX");
    if (first.isEmpty() || added.isEmpty()) {
        state.SkipWithError("set EVRELLE_WALK_DOCX and EVRELLE_WALK_ADD_DOCX to two Word files");
        return;
    }
    ManualWindow manual_window;
    shell::MainWindow* window = manual_window.window.get();
    const QString book = manual_window.path("walk.pmq");
    aids::HistoryDialogOptions answers;
    answers.confirm = [](QWidget*, const QString&, const QString&) { return true; };
    answers.report = [&state](QWidget*, const QString&, const QString& text) { state.SkipWithError(text.toStdString().c_str()); };
    settle(300);
    const double window_only = bench::resident("VmRSS:") / 1e6;
    const double window_only_heap = bench::heap_in_use() / 1e6;
    for (auto _ : state) {
        shell::DocumentSession& session = manual_window.session();
        const auto step = [&](const std::string& name, const std::function<void()>& command) {
            bool finished = false;
            report(state, name, run_command([&] {
                                               command();
                                               finished = true;
                                           },
                                           [&] { return finished && layout_complete(session); }));
            settle(300);
            future_result(session.io().submit([] {}));
            session.history().flush();
            settle(100);
            state.counters[name + "_MB"] = bench::resident("VmRSS:") / 1e6;
            state.counters[name + "_heap_MB"] = bench::heap_in_use() / 1e6;
        };
        step("import", [&] {
            if (session.open_file(first) != std::optional<bool>(true)) state.SkipWithError("not imported");
        });
        manual_window.prompts->save_as = book;
        step("save_as", [&] { session.save(true); });
        step("reopen", [&] {
            session.set_dirty(false);
            if (session.open_file(book) != std::optional<bool>(true)) state.SkipWithError("not reopened");
        });
        step("add_files", [&] {
            word::MergeImportDialog merge(*window, true);
            merge.add_paths({added});
            merge.merge();
            run_command([] {}, [&] { return !merge.merging() && merge.start_button().text() == QStringLiteral("Done"); });
        });
        state.counters["pages"] = session.editor()->core().page_layout().pages();
        window->autosave();
        future_result(session.io().submit([] {}));
        session.history().flush();
        auto dialog = std::make_unique<aids::HistoryDialog>(*window, answers);
        choose_oldest_version(*dialog);
        step("history_compare", [&] {
            dialog->compare_current();
            run_command([] {}, [&] { return dialog->result().has_value() && dialog->idle(); });
        });
        step("history_restore", [&] {
            dialog->restore();
            run_command([] {}, [&] { return dialog->idle() && !dialog->isVisible(); });
            dialog.reset();
        });
        manual_window.prompts->save_as = manual_window.path("walk.pdf");
        step("pdf_export", [&] { shell::export_pdf(*window); });
        state.counters["end_MB"] = bench::resident("VmRSS:") / 1e6;
        state.counters["peak_MB"] = std::max(run_peak_MB, bench::resident("VmHWM:") / 1e6);
        step("closed", [&] {
            session.set_dirty(false);
            session.install_project(model::new_project(), std::nullopt);
        });
        bench::wait_until_free_pages_given_back([] { settle(10); });
        state.counters["kept_after_closing_MB"] = bench::resident("VmRSS:") / 1e6 - window_only;
        state.counters["heap_kept_after_closing_MB"] = bench::heap_in_use() / 1e6 - window_only_heap;
    }
    state.counters["window_only_MB"] = window_only;
    state.counters["window_only_heap_MB"] = window_only_heap;
}
BENCHMARK(BM_AuthorsWalkMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
