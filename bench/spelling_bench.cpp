// Spelling and crutch words on the generated 120,000-word novel at page 300, both on (the
// novel's invented names are its misspellings): a keystroke until its paint; one slice of 60
// words with a cold cache; one crutch-word refresh; and the time from the last keystroke until the
// new underlines are shown (350 ms of quiet by design, then 10 ms between slices of 60 words).
#include "aids/aids_plugins.h"
#include "aids/crutch_assistant.h"
#include "aids/spellchecker.h"
#include "editor/overlay_view.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "timings.h"
#include "typing.h"
#include "page_200.h"
#include "speech_novel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace evrelle;

namespace {

using bench::elapsed_ms;

// An editor at page 300 of the novel with a crutch-word highlighter and a spell checker whose
// first pass has been painted.
struct Shown {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<editor::PagedEditor> editor;
    std::unique_ptr<aids::CrutchAssistant> crutch;
    aids::Spellchecker* checker = nullptr;

    Shown() {
        aids::install(registry);
        editor = std::make_unique<editor::PagedEditor>(nullptr, registry);
        bench::show_at_page(*editor, bench::speech_novel(), 300);
        crutch = std::make_unique<aids::CrutchAssistant>(*editor);
        checker = new aids::Spellchecker(*editor, folder.path());
        settle();
    }
    ~Shown() { crutch.reset(); }
    // Until the running pass has shown its underlines.
    void settle() {
        QElapsedTimer clock;
        clock.start();
        while ((checker->schedule_timer().isActive() || checker->slice_timer().isActive()) && clock.elapsed() < 10000)
            QTest::qWait(2);
    }
};

void BM_KeystrokeToPaintWithSpellingAndCrutchWords(benchmark::State& state) {
    Shown shown;
    std::vector<double> times;
    for (auto _ : state) times = bench::keystrokes_until_paint(*shown.editor, 120, [&] { shown.settle(); });
    bench::report(state, times);
    state.counters["underlines"] = double(shown.editor->overlay_view().spelling().size());
}
BENCHMARK(BM_KeystrokeToPaintWithSpellingAndCrutchWords)->Unit(benchmark::kMillisecond)->Iterations(1);

// A fresh checker each time, so every verdict of the slices is asked of the dictionary.
void BM_SliceOf60WordsWithColdCache(benchmark::State& state) {
    Shown shown;
    std::vector<double> starts, slices;
    std::size_t words = 0;
    for (auto _ : state) {
        aids::Spellchecker checker(*shown.editor, shown.folder.path());
        QElapsedTimer clock;
        clock.start();
        checker.start();  // queues the visible paragraphs and judges the first slice
        starts.push_back(elapsed_ms(clock));
        words = checker.queued() + aids::Spellchecker::SLICE_WORDS;
        while (checker.slice_timer().isActive()) {
            clock.restart();
            checker.batch();
            slices.push_back(elapsed_ms(clock));
        }
    }
    bench::report(state, slices);
    state.counters["start_ms"] = bench::median(starts);
    state.counters["words"] = double(words);
}
BENCHMARK(BM_SliceOf60WordsWithColdCache)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CrutchRefresh(benchmark::State& state) {
    Shown shown;
    bench::measure(state, [&](int) { shown.crutch->refresh(); }, 100);
    state.counters["highlights"] = double(shown.editor->overlay_view().crutch_highlights().size());
}
BENCHMARK(BM_CrutchRefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

// Typing a misspelled word and waiting for its underline.
void BM_LastKeystrokeToNewUnderlines(benchmark::State& state) {
    Shown shown;
    std::vector<double> times;
    const auto underlined = [&] {
        int count = 0;
        for (const auto& selection : shown.editor->overlay_view().spelling())
            count += selection.cursor.selectedText() == QLatin1String("qzxwv");
        return count;
    };
    for (auto _ : state) {
        const int before = underlined();
        // The space that ends the word is the last keystroke: the caret may stand inside a word,
        // whose rest would otherwise join the typed letters.
        QTest::keyClicks(shown.editor.get(), QStringLiteral(" qzxwv"));
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(shown.editor.get(), Qt::Key_Space);
        while (underlined() <= before && clock.elapsed() < 10000) QTest::qWait(1);
        times.push_back(elapsed_ms(clock));
        shown.settle();
    }
    bench::report(state, times);
}
BENCHMARK(BM_LastKeystrokeToNewUnderlines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
