// The Publish wizard's steps in a window that has the generated 120,000-word novel (10 pictures,
// a Format record) open and saved: from the command until each step has painted; covers of about
// 8 megapixels checked, one the reading app accepts and one it refuses (the whole check, and the
// interface thread's longest step meanwhile); reopening the Cover step with the accepted cover
// kept; and a keystroke in Work Details' title until its preview has repainted. Wall time and the
// interface thread's CPU time per operation.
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
#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>

using namespace evrelle;
using bench::elapsed_ms;
using bench::report;
using bench::thread_cpu_ms;

namespace {

const Json ACCOUNT = {{"accountId", "bench-account"}, {"emailVerified", true}};

// The longest gap between turns of the interface thread's event loop while it lives, in wall time
// and in the thread's own CPU time (which a loaded machine does not stretch): a 0 ms timer fires
// on every turn, nested loops included.
class StepWatch {
public:
    StepWatch() {
        clock_.start();
        last_cpu_ = thread_cpu_ms();
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
        timer_.start(0);
    }
    // The longest step so far: wall and CPU milliseconds.
    std::pair<double, double> longest() {
        turn();
        return {longest_, longest_cpu_};
    }

private:
    void turn() {
        const double now = elapsed_ms(clock_), cpu = thread_cpu_ms();
        longest_ = std::max(longest_, now - last_);
        longest_cpu_ = std::max(longest_cpu_, cpu - last_cpu_);
        last_ = now;
        last_cpu_ = cpu;
    }

    QElapsedTimer clock_;
    QTimer timer_;
    double last_ = 0, longest_ = 0, last_cpu_ = 0, longest_cpu_ = 0;
};

// CPU time of the whole process.
double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Pictures of about 8 megapixels (2448 × 3264), saved as JPEG; `seed` makes each one a file of its
// own, so no check finds an earlier one's preparation.
enum class Photo {
    // Soft light and colour over the whole picture, as a photograph has: its prepared PNG is within
    // the reading app's 4 MiB, so the cover is accepted.
    smooth,
    // Noise in two channels: no lossless compression brings it under 4 MiB, so it is refused after
    // both compression passes.
    noisy,
};

QString photo_cover(const QString& folder, Photo kind, int seed) {
    QImage image(2448, 3264, QImage::Format_RGB32);
    QRandomGenerator random(quint32(7 + seed));
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (kind == Photo::smooth) {
                const double dx = double(x - w / 3) / w, dy = double(y - h / 4) / h;
                const double light = 1.0 - std::min(1.0, std::sqrt(dx * dx + dy * dy) * 1.3);
                line[x] = qRgb(int(60 + 170 * light + seed % 7), int(40 + 120 * light * y / h + 60 * x / w),
                               int(90 + 100 * (1.0 - light)));
            } else {
                line[x] = qRgb((x * 255 / w + int(random.bounded(24))) & 255, (y * 255 / h) & 255, int(random.bounded(256)));
            }
        }
    }
    const QString path =
        folder + QStringLiteral("/cover-%1-%2.jpg").arg(kind == Photo::smooth ? "smooth" : "noisy").arg(seed);
    image.save(path, "JPEG", 90);
    return path;
}

// One window for every measurement.
bench::PublishDesk& desk() {
    static bench::PublishDesk* kept = new bench::PublishDesk;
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

// "Choose Cover…" with an 8 MP photo of its own each time: the whole check behind its busy dialog
// until the guidance shows (wall time, and the CPU time of the threads other than the interface
// thread: the check's worker), and the interface thread's longest step meanwhile (the busy dialog shows through its own loop). Then,
// for an accepted photo, the step opened again with that cover in the draft.
void BM_CoverCheckAndReopen(benchmark::State& state, Photo kind) {
    bench::PublishDesk& bench_desk = desk();
    std::vector<double> check_wall, check_worker_cpu, longest_wall, longest_cpu, reopen_wall, reopen_cpu;
    int seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString cover = photo_cover(bench_desk.folder(), kind, seed++);
        bench_desk.prompts->open_path = cover;
        state.ResumeTiming();
        QString shown;
        bench_desk.prompts->on_dialog = [&](QDialog& dialog) {
            if (dialog.windowTitle() != QLatin1String("Cover")) return;
            dialog.show();
            QApplication::processEvents();
            QAbstractButton* choose = nullptr;
            for (QAbstractButton* each : dialog.findChildren<QAbstractButton*>())
                if (each->text().startsWith(QLatin1String("Choose")) && each->isVisible()) choose = each;
            if (!choose) return;
            bench_desk.prompts->on_dialog = [](QDialog&) {};
            auto* validation = dialog.findChild<QLabel*>(QStringLiteral("CoverValidation"));
            StepWatch watch;
            QElapsedTimer clock;
            clock.start();
            // The interface thread turns its event loop all the while: the worker's share is the rest.
            const double cpu_start = process_cpu_ms() - thread_cpu_ms();
            choose->click();
            // The guidance painted: the step's repaint after the check is part of it.
            QApplication::processEvents();
            check_wall.push_back(elapsed_ms(clock));
            check_worker_cpu.push_back(process_cpu_ms() - thread_cpu_ms() - cpu_start);
            const auto [wall, cpu] = watch.longest();
            longest_wall.push_back(wall);
            longest_cpu.push_back(cpu);
            shown = validation ? validation->text() : QString();
        };
        publish::show_cover(bench_desk.window(), ACCOUNT);
        const bool accepted = !shown.startsWith(QLatin1String("Error"));
        if (accepted != (kind == Photo::smooth)) state.SkipWithError(qPrintable(QStringLiteral("unexpected check: ") + shown));
        if (!accepted) continue;

        // Keeps the checked cover as a later session would find it.
        publish::WizardState& wizard = publish::wizard_state(bench_desk.window());
        wizard.sections["cover"] = {
            {"filename", "cover.jpg"}, {"format", "JPEG"}, {"rightsConfirmed", true}, {"safetyConfirmed", true}};
        QFile file(cover);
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
    publish::wizard_state(bench_desk.window()).cover_bytes.reset();
    if (check_wall.empty()) return;
    state.counters["check_ms"] = bench::median(check_wall);
    state.counters["check_worker_cpu_ms"] = bench::median(check_worker_cpu);
    state.counters["longest_step_ms"] = *std::max_element(longest_wall.begin(), longest_wall.end());
    state.counters["longest_step_cpu_ms"] = *std::max_element(longest_cpu.begin(), longest_cpu.end());
    if (reopen_wall.empty()) return;
    state.counters["reopen_ms"] = bench::median(reopen_wall);
    state.counters["reopen_cpu_ms"] = bench::median(reopen_cpu);
}
BENCHMARK_CAPTURE(BM_CoverCheckAndReopen, accepted_photo, Photo::smooth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CoverCheckAndReopen, refused_noise, Photo::noisy)->Unit(benchmark::kMillisecond)->Iterations(3);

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
