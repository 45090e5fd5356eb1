// The terms review with the shipped article: reading the help folder, laying out the Markdown in
// the reader and showing the dialog, until the author could read it. The dialog is dismissed as
// soon as it runs.
#include "accounts/ui/terms_review.h"
#include "common/paths.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace evrelle;

static void BM_TermsReview(benchmark::State& state) {
    for (auto _ : state) {
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        benchmark::DoNotOptimize(accounts::review_account_terms(nullptr, resource_root()));
    }
}
BENCHMARK(BM_TermsReview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
