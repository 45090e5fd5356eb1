// The reader controller's 1.5-second refresh over a journal of 1,000 reader comments on five books
// when nothing changed, and the capture of the generated novel as a beta payload (chapter markers,
// plain text and formatting runs) on the interface thread.
#include "author_hub/catalog.h"
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/document/beta_payload.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "support/reader/reader_comment.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

constexpr int BOOKS = 5;
constexpr int COMMENTS_PER_BOOK = 200;

// Comments of one reader on one delivered text of `document`, each on its own word.
void comment_book(const reader::ReaderService& service, const QString& reader, const QString& document) {
    QString text;
    for (int n = 0; n < COMMENTS_PER_BOOK; ++n) text += QStringLiteral("Passage%1 lies here. ").arg(n, 4, 10, QLatin1Char('0'));
    reader::PushPayload payload;
    payload.document_id = document;
    payload.title = QStringLiteral("Book");
    payload.content = text;
    payload.push_type = QStringLiteral("whole");
    payload.source_version = uid();
    const reader::Snapshot snapshot = service.prepare(payload, {reader}).front();
    for (int n = 0; n < COMMENTS_PER_BOOK; ++n) {
        const QString passage = QStringLiteral("Passage%1").arg(n, 4, 10, QLatin1Char('0'));
        const Json comment = reader::testing::reader_comment(snapshot, passage, "A reader's thought");
        service.receive_comment(reader, to_ordered(comment));
    }
}

void BM_RefreshOfAThousandCommentsUnchanged(benchmark::State& state) {
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    shell::MainWindow window(data, false, shell::WindowOptions{bench::MANUAL_TIMINGS, nullptr});
    reader::ReaderControllerOptions options;
    options.pass = [] {};
    options.current_owner = [] { return QStringLiteral("author-1"); };
    options.current_cache = [](const reader::ReaderStore&) -> std::optional<reader::NotificationCache> {
        return std::nullopt;
    };
    auto made = std::make_unique<reader::ReaderController>(
        window, std::make_unique<reader::ReaderStore>(QDir(data).filePath(QStringLiteral("reader"))), options);
    reader::ReaderController& controller = *made;
    window.set_reader_controller(std::move(made));
    controller.timer().stop();

    const QString reader_id = controller.store().add_reader(QStringLiteral("rae@example.com"), QStringLiteral("Rae"));
    for (int book = 0; book < BOOKS; ++book) {
        const QString document = book == 0 ? json_text(window.project().manifest, "projectId") : uid();
        comment_book(controller.service(), reader_id, document);
        author_hub::catalog::register_project_as(QStringLiteral("author-1"), data, document, QStringLiteral("Book"), {},
                                                 QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS), false);
    }
    controller.refresh();
    for (auto _ : state) controller.refresh();
    state.counters["comments"] = double(controller.owned_comments().size());
    for (shell::DocumentSession* session : window.sessions()) session->shutdown();
}
BENCHMARK(BM_RefreshOfAThousandCommentsUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
