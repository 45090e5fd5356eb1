// The reader controller's 1.5-second refresh over a journal of 1,000 reader comments on five books
// when nothing changed (target 10 ms); typing at page 200 of the generated novel while a cloud
// pass on the reader worker uploads a snapshot of about 8 MiB to a real evrelle-service on
// loopback (keystroke until painted, p99 target 16 ms; argument 0 types without an upload, for
// comparison); and the capture of the generated novel as a beta payload (chapter markers, plain
// text and formatting runs) on the interface thread.
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "feedback_journal.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "local_service.h"
#include "manual_timings.h"
#include "page_200.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/document/beta_payload.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "timings.h"
#include "typing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

void BM_RefreshOfAThousandCommentsUnchanged(benchmark::State& state) {
    bench::FeedbackJournal journal(true);
    reader::ReaderController& controller = journal.controller();
    controller.refresh();
    for (auto _ : state) {
        const bench::CountedSpan counted;
        controller.refresh();
    }
    state.counters["comments"] = double(controller.owned_comments().size());
}
BENCHMARK(BM_RefreshOfAThousandCommentsUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A snapshot of `document` for `reader` about as large as a snapshot's text can be: 1,984,000 code
// points (the limit is 2,000,000), nearly all of four bytes, so about 7.5 MiB stored.
QString large_snapshot(const reader::ReaderService& service, const QString& reader, const QString& document) {
    QString line;
    for (int n = 0; n < 79; ++n) line += QString::fromUcs4(U"\U0001F4D6", 1);
    line += u'\n';
    QString text;
    text.reserve(line.size() * 24800);
    for (int n = 0; n < 24800; ++n) text += line;
    reader::PushPayload payload;
    payload.document_id = document;
    payload.title = QStringLiteral("Novel");
    payload.content = text;
    payload.push_type = QStringLiteral("whole");
    payload.source_version = uid();
    return service.prepare(payload, {reader}).front().snapshot_id;
}

void BM_KeystrokeWhileAPassUploadsEightMebibytes(benchmark::State& state) {
    const bool upload = state.range(0) != 0;
    const bench::LocalService& local = bench::LocalService::instance();
    const QString author = json_text(local.profile()["account"], "accountId");
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    shell::MainWindow window(data, false, shell::WindowOptions{bench::MANUAL_TIMINGS, nullptr});
    window.resize(1400, 900);
    window.show();
    window.install_project(testing::generate_manuscript(), std::nullopt);
    QApplication::processEvents();
    // The program's own controller: its pass signs in with the stored login, its timer polls.
    auto made = std::make_unique<reader::ReaderController>(
        window, std::make_unique<reader::ReaderStore>(QDir(data).filePath(QStringLiteral("reader"))));
    reader::ReaderController& controller = *made;
    window.set_reader_controller(std::move(made));
    editor::PagedEditor& editor = *window.active_session()->editor();
    editor.core().repaginate();
    bench::caret_on_page_200(editor);
    QApplication::processEvents();

    const QString email = QStringLiteral("upload-reader@example.com");
    const QString reader_id = controller.store().add_reader(email, QStringLiteral("Upload Reader"));
    const QString document = json_text(window.project().manifest, "projectId");
    std::vector<double> keys, cpu, passes;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            if (upload) {
                const QString snapshot = large_snapshot(controller.service(), reader_id, document);
                reader::AccountBetaClient client(accounts::account_client());
                reader::CloudBetaTransport(controller.service(), client, author).queue_snapshot(snapshot, email);
                controller.transport().start();
            }
            // Typing goes on, six keys at a time, until the pass has finished and been collected.
            QElapsedTimer pass;
            pass.start();
            do {
                std::vector<double> round_cpu;
                const std::vector<double> times =
                    bench::keystrokes_until_paint(editor, 6, [] { QTest::qWait(100); }, &round_cpu);
                keys.insert(keys.end(), times.begin(), times.end());
                cpu.insert(cpu.end(), round_cpu.begin(), round_cpu.end());
            } while (controller.transport().requested() || controller.transport().running());
            passes.push_back(bench::elapsed_ms(pass));
        }
    }
    bench::report(state, keys);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
    state.counters["keys"] = double(keys.size());
    state.counters["typing_span_median_ms"] = bench::median(passes);
    controller.close();
    for (shell::DocumentSession* session : window.sessions()) session->shutdown();
}
BENCHMARK(BM_KeystrokeWhileAPassUploadsEightMebibytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BetaPayloadOfTheNovel(benchmark::State& state) {
    const model::ProjectRecord project = testing::generate_manuscript();
    editor::PagedEditor editor;
    editor.set_project(project);
    const QTextDocument& document = *editor.core().document();
    size_t markers = 0;
    for (auto _ : state) {
        const reader::PushPayload payload =
            reader::beta_payload(document, project.manifest, project.settings, QStringLiteral("Novel"), std::nullopt);
        markers = payload.chapter_markers.size();
        benchmark::DoNotOptimize(payload.rich_text);
    }
    state.counters["markers"] = double(markers);
}
BENCHMARK(BM_BetaPayloadOfTheNovel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
