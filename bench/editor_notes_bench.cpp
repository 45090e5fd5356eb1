// Returned comments on the generated 120,000-word manuscript, 5 % of whose paragraphs the author
// edited after sending: importing 200 comments (a tenth over two paragraphs) from the writer's own
// copy with its bookmarks and identity, and from the same copy stripped of both; the commit into an
// open window; and re-anchoring the 200 notes after a restore. Reading, matching and importing run
// on the storage worker in the program, and so does the commit's recovery checkpoint; what stays on
// the interface thread is the commit's capture, comparison and record swap (`ui_commit_ms`: the
// commit less a checkpoint timed alone).
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/snapshots.h"
#include "shell/main_window.h"
#include "word/copies/editor_notes.h"
#include "word/copies/returned_copy.h"
#include "word/copies/rounds.h"
#include "word/copies/verification.h"
#include "word/ui/editing_copy_ui.h"
#include "word/ui/word_plugins.h"
#include "bench_main.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

using bench::elapsed_ms;

constexpr int COMMENTS = 200;

struct Setup {
    QTemporaryDir folder;
    model::ProjectRecord sent;     // with its round
    model::ProjectRecord revised;  // edited since
    editing_copies::ReturnedCopy returned;

    Setup() {
        const QString copy = folder.filePath(QStringLiteral("copy.docx"));
        sent = editing_copies::create(testing::generate_manuscript(), copy).project;
        revised = testing::revised_manuscript(sent, 5);
        revised.extra = sent.extra;
        revised.settings["editingCopies"] = sent.settings["editingCopies"];
        returned = editing_copies::read_docx(copy);
        // Comments on paragraphs spread over the book; every tenth runs into the next paragraph.
        std::vector<qsizetype> texts;
        for (size_t index = 0; index + 1 < returned.paragraphs.size(); ++index)
            if (returned.paragraphs[index].text.size() > 40 && returned.paragraphs[index + 1].text.size() > 10)
                texts.push_back(qsizetype(index));
        for (int n = 0; n < COMMENTS; ++n) {
            const qsizetype paragraph = texts[size_t(n) * texts.size() / COMMENTS];
            const bool two = n % 10 == 0;
            editing_copies::ReturnedComment comment{QString::number(n), QStringLiteral("Check this."), QStringLiteral("Editor"),
                                                    QStringLiteral("E"), std::nullopt, editing_copies::Position{paragraph, 12},
                                                    editing_copies::Position{two ? paragraph + 1 : paragraph, two ? 8 : 30}};
            returned.comments.push_back(comment);
        }
    }
};

Setup& setup() {
    static Setup made;
    return made;
}

editing_copies::ReturnedCopy without_bookmarks(editing_copies::ReturnedCopy copy) {
    copy.metadata.reset();
    for (editing_copies::ReturnedParagraph& paragraph : copy.paragraphs) paragraph.block_id.reset();
    return copy;
}

// Matching to the round, importing and committing into an open window, each step timed.
void import_into_window(benchmark::State& state, bool bookmarks) {
    Setup& made = setup();
    const editing_copies::ReturnedCopy returned = bookmarks ? made.returned : without_bookmarks(made.returned);
    Registry registry;
    word::install(registry);
    shell::WindowOptions options;
    options.timings = bench::MANUAL_TIMINGS;
    options.registry = &registry;
    QTemporaryDir data;
    auto window = std::make_unique<shell::MainWindow>(data.path(), false, options);
    window->install_project(made.revised, std::nullopt);
    double verify_ms = 0, import_ms = 0, commit_ms = 0, checkpoint_ms = 0, placed = 0;
    for (auto _ : state) {
        window->install_project(made.revised, std::nullopt);
        QElapsedTimer clock;
        clock.start();
        window->snapshot();
        const model::ProjectRecord& now = window->editor()->core().project();
        const editing_copies::VerifiedRound found = editing_copies::verify(now, returned);
        const editing_copies::PreparedImport prepared{returned, found.record, found.snapshot, found.fallback,
                                                      now.manifest["projectId"], editing_copies::fingerprint(now)};
        verify_ms = elapsed_ms(clock);
        clock.restart();
        window->snapshot();
        const editing_copies::ImportedNotes imported = editing_copies::import_notes(window->editor()->core().project(), prepared);
        import_ms = elapsed_ms(clock);
        clock.restart();
        word::commit(*window, imported.project);
        commit_ms = elapsed_ms(clock);
        placed = imported.counts.placed;
        shell::DocumentSession& session = *window->active_session();
        const model::RecordSnapshot frozen = session.snapshot();
        clock.restart();
        session.checkpoint(frozen.record(), std::nullopt);
        checkpoint_ms = elapsed_ms(clock);
    }
    state.counters["verify_ms"] = verify_ms;
    state.counters["import_ms"] = import_ms;
    state.counters["commit_ms"] = commit_ms;
    state.counters["total_ms"] = verify_ms + import_ms + commit_ms;
    state.counters["ui_commit_ms"] = std::max(0.0, commit_ms - checkpoint_ms);
    state.counters["placed"] = placed;
    for (shell::DocumentSession* session : window->sessions()) session->shutdown();
}

void BM_ImportWithBookmarks(benchmark::State& state) { import_into_window(state, true); }
BENCHMARK(BM_ImportWithBookmarks)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportWithoutBookmarks(benchmark::State& state) { import_into_window(state, false); }
BENCHMARK(BM_ImportWithoutBookmarks)->Unit(benchmark::kMillisecond)->Iterations(2);

// The revised manuscript with the 200 notes imported.
model::ProjectRecord with_notes() {
    Setup& made = setup();
    const editing_copies::VerifiedRound found = editing_copies::verify(made.revised, made.returned);
    const editing_copies::PreparedImport prepared{made.returned, found.record, found.snapshot, false,
                                                  made.revised.manifest["projectId"], editing_copies::fingerprint(made.revised)};
    return editing_copies::import_notes(made.revised, prepared).project;
}

// The restore puts the sent text back; every note is placed again from its snapshot span.
void BM_ReanchorAfterRestore(benchmark::State& state) {
    const model::ProjectRecord imported = with_notes();
    Registry registry;
    editing_copies::install_workflow(registry);
    const QString snapshot = json_text(editing_copies::rounds(imported).front(), "snapshotId");
    double placed = 0;
    for (auto _ : state) {
        const model::ProjectRecord restored = model::snapshots::restore(imported, snapshot, registry);
        placed = 0;
        for (const Json& note : restored.notes) placed += note["orphaned"] == false;
    }
    state.counters["placed"] = placed;
}
BENCHMARK(BM_ReanchorAfterRestore)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReanchorOnly(benchmark::State& state) {
    model::ProjectRecord restored = with_notes();
    restored.blocks = setup().sent.blocks;
    for (auto _ : state) editing_copies::reanchor_retained_notes(restored);
}
BENCHMARK(BM_ReanchorOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
