// The Format window's Review step on the reference novel with about 600 accidental repetitions:
// "Recheck Manuscript" until the cards show (the interface thread's longest step: the submit, each
// 20 ms poll with the result's cards, then the next turn with its reflow and the paint), and
// Ignore Once on one of the cards until the page is painted again. CPU time of the interface
// thread, which holds under a loaded machine.
#include "fixtures/manuscript.h"
#include "format_workspace/ui/review_cards.h"
#include "review_desk.h"
#include "timings.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

using bench::measured;

struct Fixture : bench::ReviewDesk {
    Fixture() : ReviewDesk({.repetitions = 600}) {
        // As the real window does once it is built: the Review page takes in the shared chrome.
        format->update_workflow();
        format->show();
        QApplication::processEvents();
    }
    // One turn of the event loop (the 0 ms reflow), then a paint.
    void settle_and_paint() {
        QApplication::processEvents();
        format->repaint();
    }
};

}  // namespace

static void BM_RecheckUntilCardsShow(benchmark::State& state) {
    Fixture fixture;
    format_workspace::ReviewStep& review = *fixture.format->review;
    double longest = 0, cards_step = 0, settle = 0, turn = 0, repaint = 0;
    int findings = 0;
    for (auto _ : state) {
        longest = measured([&] { review.run_preflight(); });
        for (;;) {
            QTest::qWait(20);
            bool pending = true;
            const double step = measured([&] { pending = review.poll(); });
            longest = std::max(longest, step);
            if (!pending) {
                cards_step = step;
                break;
            }
        }
        // The next turn (the 0 ms reflow, the page's layout and the paint the event loop does
        // itself), then a forced repaint of the whole window; both count as one step.
        turn = measured([] { QApplication::processEvents(); });
        repaint = measured([&] { fixture.format->repaint(); });
        settle = turn + repaint;
        longest = std::max(longest, settle);
        findings = review.issues->findings().rowCount();
    }
    state.counters["cards"] = findings;
    state.counters["longest_ui_step_cpu_ms"] = longest;
    state.counters["result_to_cards_cpu_ms"] = cards_step;
    state.counters["reflow_and_paint_cpu_ms"] = settle;
    state.counters["next_turn_cpu_ms"] = turn;
    state.counters["full_repaint_cpu_ms"] = repaint;
}
BENCHMARK(BM_RecheckUntilCardsShow)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_IgnoreOnceAmongCards(benchmark::State& state) {
    Fixture fixture;
    format_workspace::ReviewStep& review = *fixture.format->review;
    if (!fixture.format->check()) state.SkipWithError("the check did not finish");
    fixture.settle_and_paint();
    const int cards = review.issues->findings().rowCount();
    double total = 0, longest = 0;
    int rounds = 0;
    for (auto _ : state) {
        review.issues->setCurrentIndex(review.issues->findings().index(review.issues->findings().rowCount() / 2));
        fixture.settle_and_paint();
        const double step = measured([&] {
            review.intentional_button->click();
            fixture.settle_and_paint();
        });
        total += step;
        longest = std::max(longest, step);
        ++rounds;
    }
    state.counters["cards"] = cards;
    state.counters["until_repaint_cpu_ms"] = total / std::max(rounds, 1);
    state.counters["longest_until_repaint_cpu_ms"] = longest;
}
BENCHMARK(BM_IgnoreOnceAmongCards)->Unit(benchmark::kMillisecond)->Iterations(5);
