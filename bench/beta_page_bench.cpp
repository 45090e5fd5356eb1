// The Beta Reading page redrawn for one library result, as the hub does for each interim and the
// final result of a load: 50 books and 10 beta reads, each beta with its own 600 by 900 cover
// in the journal's bytes and 20 invitations, and a journal of 200 reader contacts filling the
// reader choice and the roster. The first rebuild decodes the covers; every later one finds them
// decoded. Each reports the interface thread's CPU time and the wall time per rebuild.
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/cover_images.h"
#include "beta/ui/beta_page_card.h"
#include "beta/ui/beta_reading_page.h"
#include "beta/ui/dashboard_page.h"
#include "beta/ui/roster.h"
#include "common/registry.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "workspace/workspace_plugins.h"
#include "author_library.h"
#include "bench_main.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

using namespace evrelle;

namespace {

constexpr int CONTACTS = 200;
constexpr int INVITATIONS = 20;

Json ready_profile() {
    return Json{{"account",
                 {{"accountId", "bench-account"},
                  {"emailVerified", true},
                  {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
}

// A cover photo as an author would choose it, in the bytes the journal keeps (600 by 900, grainy
// enough that it is stored as JPEG); `seed` makes each one different, so each is decoded anew.
std::string cover_text(unsigned seed) {
    QImage photo(600, 900, QImage::Format_RGB32);
    std::mt19937 noise(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(std::clamp(70 + x / 5 + grain(noise), 0, 255), std::clamp(90 + y / 8 + grain(noise), 0, 255),
                           std::clamp(int(120 + seed % 60) + grain(noise), 0, 255));
    }
    return beta::image_bytes(photo).toBase64().toStdString();
}

// The window with the hub and its pages, signed in, its reader controller over a journal of 200
// contacts, the hub holding the library.
class Desk {
public:
    Desk() {
        workspace::install(registry_);
        author_hub::install(registry_);
        beta::install(registry_);
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        options.registry = &registry_;
        window_ = std::make_unique<shell::MainWindow>(folder_.filePath(QStringLiteral("data")), false, std::move(options));
        window_->resize(1400, 900);
        author_hub::refresh_author_access(*window_, ready_profile());
        auto controller = std::make_unique<reader::ReaderController>(
            *window_, std::make_unique<reader::ReaderStore>(folder_.filePath(QStringLiteral("reader"))));
        controller->timer().stop();
        for (int n = 0; n < CONTACTS; ++n)
            controller->store().add_reader(QStringLiteral("reader%1@example.com").arg(n), QStringLiteral("Reader %1").arg(n));
        window_->set_reader_controller(std::move(controller));
        hub_ = author_hub::bridge(*window_)->hub;
        hub_->projects() = bench::library_records();
        for (const author_hub::ProjectPtr& record : hub_->projects()) {
            if (record->kind != author_hub::AuthorProjectKind::BETA) continue;
            betas_.push_back(record);
            OrderedJson invitations = OrderedJson::array();
            for (int n = 0; n < INVITATIONS; ++n)
                invitations.push_back({{"invitationId", "inv-" + std::to_string(betas_.size()) + "-" + std::to_string(n)},
                                       {"state", n % 4 == 0 ? "pending" : n % 4 == 1 ? "declined" : "claimed"},
                                       {"email", "reader" + std::to_string(n * 7) + "@example.com"}});
            record->extra["invitations"] = invitations;
            record->extra["invited_count"] = INVITATIONS;
            record->extra["accepted_count"] = INVITATIONS / 2;
        }
        page_ = new beta::BetaReadingPage(*hub_);
        page_->invite_poll->stop();
        page_->resize(1200, 1400);
        page_->show();
    }
    ~Desk() { window_->close(); }

    // New cover bytes for every beta, none decoded yet.
    void new_covers(unsigned seed) {
        for (const author_hub::ProjectPtr& beta : betas_) beta->extra["cover_bytes"] = cover_text(seed++);
    }

    // One rebuild as the hub runs it for a library result, with the cards it replaced deleted.
    void rebuild() {
        page_->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The first active book chosen, so the roster shows its assigned readers.
    void choose_book() { page_->book_choice->setCurrentIndex(1); }

    // The decoded image behind each beta's cover; the same keys before and after a rebuild mean
    // that rebuild decoded none.
    std::vector<qint64> cover_keys() const {
        std::vector<qint64> keys;
        for (const author_hub::ProjectPtr& beta : betas_) keys.push_back(beta::card_cover(*beta, nullptr).cacheKey());
        return keys;
    }

    beta::BetaReadingPage& page() { return *page_; }

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
    author_hub::AuthorHub* hub_ = nullptr;
    author_hub::Projects betas_;
    beta::BetaReadingPage* page_ = nullptr;
};

struct Timed {
    std::vector<double> wall, cpu;

    template <class Step>
    void run(Step&& step) {
        QElapsedTimer clock;
        clock.start();
        const double start = bench::thread_cpu_ms();
        {
            const bench::CountedSpan counted;
            step();
        }
        cpu.push_back(bench::thread_cpu_ms() - start);
        wall.push_back(bench::elapsed_ms(clock));
    }

    void report(benchmark::State& state) const {
        state.counters["cpu_median_ms"] = bench::median(cpu);
        state.counters["cpu_worst_ms"] = *std::max_element(cpu.begin(), cpu.end());
        state.counters["wall_median_ms"] = bench::median(wall);
        state.counters["wall_worst_ms"] = *std::max_element(wall.begin(), wall.end());
    }
};

// The first rebuild over covers never seen: each of the ten is decoded and fitted.
void BM_RebuildFirst(benchmark::State& state) {
    Desk desk;
    desk.rebuild();
    desk.choose_book();
    Timed timed;
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        desk.new_covers(seed);
        seed += 100;
        state.ResumeTiming();
        timed.run([&] { desk.rebuild(); });
    }
    timed.report(state);
}
BENCHMARK(BM_RebuildFirst)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every later rebuild: the aim is 16 ms, and no cover is decoded again.
void BM_RebuildAgain(benchmark::State& state) {
    Desk desk;
    desk.new_covers(9001);
    desk.rebuild();
    desk.choose_book();
    desk.rebuild();
    const std::vector<qint64> decoded = desk.cover_keys();
    if (desk.page().reader_roster->assigned()->count() < INVITATIONS) state.SkipWithError("the roster shows no readers");
    Timed timed;
    for (auto _ : state) timed.run([&] { desk.rebuild(); });
    if (desk.cover_keys() != decoded) state.SkipWithError("a rebuild decoded a cover again");
    timed.report(state);
}
BENCHMARK(BM_RebuildAgain)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
