// The Publish wizard's steps in a window that has the generated 120,000-word novel (10 pictures,
// a Format record) open and saved: from the command until each step has painted; a cover of about
// 8 megapixels checked (the whole check, and the interface thread's longest step meanwhile);
// reopening the Cover step with that cover kept; and a keystroke in Work Details' title until its
// preview has repainted. Wall time and the interface thread's CPU time per operation.
#include "publish_desk.h"
#include "publish/author_step.h"
#include "publish/check_steps/content_declaration_step.h"
#include "publish/check_steps/quality_check_step.h"
#include "publish/cover_step.h"
#include "publish/draft_store.h"
#include "publish/rights_step.h"
#include "publish/work_details.h"
#include "timings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace evrelle;
using bench::elapsed_ms;
using bench::report;
using bench::thread_cpu_ms;

namespace {

const Json ACCOUNT = {{"accountId", "bench-account"}, {"emailVerified", true}};

// The longest gap between turns of the interface thread's event loop while it lives: a 0 ms timer
// fires on every turn, nested loops included.
class StepWatch {
public:
    StepWatch() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = elapsed_ms(clock_);
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(0);
    }
    double longest() {
        longest_ = std::max(longest_, elapsed_ms(clock_) - last_);
        return longest_;
    }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    double last_ = 0, longest_ = 0;
};

// A photograph-like picture of 3264 × 2448 pixels (about 8 megapixels), saved as JPEG.
QString photo_cover(const QString& folder) {
    QImage image(3264, 2448, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255 / image.width() + int(random.bounded(24))) & 255, (y * 255 / image.height()) & 255,
                           int(random.bounded(256)));
    }
    const QString path = folder + QStringLiteral("/cover.jpg");
    image.save(path, "JPEG", 90);
    return path;
}

// One window for every measurement, its file choices answered with the photo.
bench::PublishDesk& desk() {
    static bench::PublishDesk* kept = [] {
        auto* made = new bench::PublishDesk;
        made->prompts->open_path = photo_cover(made->folder());
        return made;
    }();
    return *kept;
}

using Open = void (*)(shell::MainWindow&, const Json&);

void author(shell::MainWindow& window, const Json& account) { publish::show_author_profile(window, account); }

// From the step's command until its dialog has painted once.
void BM_StepOpens(benchmark::State& state, Open open) {
    bench::PublishDesk& bench_desk = desk();
    bench::time_step_openings(state, bench_desk, [&] { open(bench_desk.window(), ACCOUNT); });
}
BENCHMARK_CAPTURE(BM_StepOpens, author, &author)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_StepOpens, work_details, &publish::show_work_details)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_StepOpens, cover, &publish::show_cover)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_StepOpens, rights, &publish::show_rights)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_StepOpens, content_declaration, &publish::show_content_declaration)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_StepOpens, quality_check, &publish::show_quality_check)->Unit(benchmark::kMillisecond)->Iterations(10);
// The Publish command: the start screen or the step the draft resumes at.
BENCHMARK_CAPTURE(BM_StepOpens, publish_command, &publish::show_publish_start)->Unit(benchmark::kMillisecond)->Iterations(10);

// "Choose Cover…" with the 8 MP photo: the check behind its busy dialog until the guidance shows.
// Then the step opened again with that cover in the draft.
void BM_CoverCheckAndReopen(benchmark::State& state) {
    bench::PublishDesk& bench_desk = desk();
    std::vector<double> check_wall, check_longest, reopen_wall, reopen_cpu;
    for (auto _ : state) {
        bench_desk.prompts->on_dialog = [&](QDialog& dialog) {
            if (dialog.windowTitle() != QLatin1String("Cover")) return;
            dialog.show();
            QApplication::processEvents();
            QAbstractButton* choose = nullptr;
            for (QAbstractButton* each : dialog.findChildren<QAbstractButton*>())
                if (each->text().startsWith(QLatin1String("Choose")) && each->isVisible()) choose = each;
            if (!choose) return;
            bench_desk.prompts->on_dialog = [](QDialog&) {};  // the busy dialog shows through its own loop
            StepWatch watch;
            QElapsedTimer clock;
            clock.start();
            choose->click();
            check_wall.push_back(elapsed_ms(clock));
            check_longest.push_back(watch.longest());
        };
        publish::show_cover(bench_desk.window(), ACCOUNT);

        // Keeps the checked cover as a later session would find it.
        publish::WizardState& wizard = publish::wizard_state(bench_desk.window());
        wizard.sections["cover"] = {
            {"filename", "cover.jpg"}, {"format", "jpeg"}, {"rightsConfirmed", true}, {"safetyConfirmed", true}};
        QFile file(bench_desk.prompts->open_path);
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("the cover file cannot be read");
        wizard.cover_bytes = file.readAll();
        QElapsedTimer clock;
        double cpu_start = 0;
        bench_desk.prompts->on_dialog = [&](QDialog& dialog) {
            dialog.show();
            dialog.repaint();
            reopen_wall.push_back(elapsed_ms(clock));
            reopen_cpu.push_back(thread_cpu_ms() - cpu_start);
            dialog.hide();
        };
        clock.start();
        cpu_start = thread_cpu_ms();
        publish::show_cover(bench_desk.window(), ACCOUNT);
    }
    bench_desk.prompts->on_dialog = nullptr;
    state.counters["check_ms"] = bench::median(check_wall);
    state.counters["check_longest_step_ms"] = *std::max_element(check_longest.begin(), check_longest.end());
    state.counters["reopen_ms"] = bench::median(reopen_wall);
    state.counters["reopen_cpu_ms"] = bench::median(reopen_cpu);
}
BENCHMARK(BM_CoverCheckAndReopen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keystrokes in the title field, each until the dialog (and so the preview) has repainted.
void BM_TitleKeystroke(benchmark::State& state) {
    bench::PublishDesk& bench_desk = desk();
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        bench_desk.prompts->on_dialog = [&](QDialog& dialog) {
            dialog.show();
            QApplication::processEvents();
            QLineEdit* title = nullptr;
            for (QLineEdit* each : dialog.findChildren<QLineEdit*>())
                if (each->placeholderText() == QLatin1String("Title readers will see")) title = each;
            if (!title) return;
            title->setFocus();
            for (int i = 0; i < 100; ++i) {
                QElapsedTimer clock;
                clock.start();
                const double cpu_start = thread_cpu_ms();
                QTest::keyClick(title, Qt::Key_A);
                dialog.repaint();
                wall.push_back(elapsed_ms(clock));
                cpu.push_back(thread_cpu_ms() - cpu_start);
                QTest::qWait(5);
            }
        };
        publish::show_work_details(bench_desk.window(), ACCOUNT);
    }
    bench_desk.prompts->on_dialog = nullptr;
    report(state, wall);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
}
BENCHMARK(BM_TitleKeystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
