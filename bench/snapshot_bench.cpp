// Drop caps, snapshots and saving beside them, on the generated 120,000-word novel whose chapters
// open with three-line drop caps.
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/drop_caps.h"
#include "model/storage/package.h"
#include "model/storage/snapshots.h"
#include "fixtures/manuscript.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.drop_cap_lines = 3});
    return project;
}

const model::ProjectRecord& with_two_snapshots() {
    static const model::ProjectRecord project =
        model::snapshots::create(model::snapshots::create(novel(), QStringLiteral("First")), QStringLiteral("Second"));
    return project;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

int drop_caps(const QTextDocument& document) {
    int count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        count += model::drop_cap_lines(block) >= 2;
    return count;
}

}  // namespace

// Opening the saved novel until its pages are counted: load, populate (drop caps rendered), paginate.
static void BM_OpenWithDropCaps(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("novel.pmq"));
    model::safe_save(path, novel());
    int pages = 0;
    for (auto _ : state) {
        const model::ProjectRecord project = model::load(path);
        QTextDocument document;
        model::populate(document, project);
        layout::BookLayout book(document, project);
        pages = book.refresh();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenWithDropCaps)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// What rendering the drop caps adds to populate: the same novel with and without them.
static void BM_Populate(benchmark::State& state) {
    static const model::ProjectRecord plain = testing::generate_manuscript();
    const model::ProjectRecord& project = state.range(0) ? novel() : plain;
    QTextDocument document;
    for (auto _ : state) model::populate(document, project);
    state.counters["drop_caps"] = drop_caps(document);
}
BENCHMARK(BM_Populate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every drop cap of a laid-out document taken away and drawn again.
static void BM_RefreshDropCaps(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, novel());
    for (auto _ : state) model::refresh_drop_caps(document);
    state.counters["drop_caps"] = drop_caps(document);
}
BENCHMARK(BM_RefreshDropCaps)->Unit(benchmark::kMillisecond);

static void BM_SnapshotCreate(benchmark::State& state) {
    const model::ProjectRecord& project = with_two_snapshots();
    for (auto _ : state) benchmark::DoNotOptimize(model::snapshots::create(project, QStringLiteral("Third")));
}
BENCHMARK(BM_SnapshotCreate)->Unit(benchmark::kMillisecond)->MinTime(3.0);

static void BM_SnapshotRestore(benchmark::State& state) {
    const model::ProjectRecord& project = with_two_snapshots();
    const QString id = json_text(model::snapshots::listing(project)[0]["id"]);
    for (auto _ : state) benchmark::DoNotOptimize(model::snapshots::restore(project, id));
}
BENCHMARK(BM_SnapshotRestore)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The interface-thread part of a save with two snapshots in the record: the capture and the copy
// handed to the storage worker (timed), and, as a counter, freeing the record the capture
// replaces, which the program does on the same thread.
static void BM_SaveInterfacePart(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, with_two_snapshots());
    double capture_ms = 0, copy_ms = 0, free_ms = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto captured = std::make_unique<model::ProjectRecord>(model::capture(document, with_two_snapshots()));
        const double capture = clock.nsecsElapsed() / 1e6;
        clock.restart();
        auto copy = std::make_unique<model::ProjectRecord>(*captured);
        const double copied = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime((capture + copied) / 1e3);
        capture_ms += capture;
        copy_ms += copied;
        clock.restart();
        captured.reset();
        free_ms += clock.nsecsElapsed() / 1e6;
        copy.reset();
    }
    const double n = double(state.iterations());
    state.counters["capture_ms"] = capture_ms / n;
    state.counters["copy_ms"] = copy_ms / n;
    state.counters["free_ms"] = free_ms / n;
}
BENCHMARK(BM_SaveInterfacePart)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
