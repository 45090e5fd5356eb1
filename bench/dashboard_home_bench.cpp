// The author workspace's home page over 50 published books with covers, ten of them in a beta read:
// the page opened (built, refreshed and painted once), a refresh with nothing new (what every
// interim library update costs), and one frame of the strip's arrow animation.
#include "author_hub/hub/author_hub.h"
#include "bench_main.h"
#include "common/reading_edition.h"
#include "common/registry.h"
#include "library/ui/carousel.h"
#include "library/ui/dashboard_home.h"
#include "library/ui/library_plugins.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::library;

namespace {

constexpr int BOOKS = 50;
// Must not exceed the number of books, because each beta record points to the book with the same
// index.
constexpr int BETAS = 10;

std::string cover_base64(int index) {
    QImage image(600, 900, QImage::Format_RGB32);
    // Hues advance by 37 degrees and wrap at 360, so index 10 gets hue 10. As 37 and 360 share no
    // factor, the 50 covers all have different colours.
    image.fill(QColor::fromHsv((index * 37) % 360, 120, 200));
    QByteArray bytes;
    // The image is written through the buffer into the byte array. Base64 then turns the PNG into
    // text that a JSON string can hold.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

author_hub::Projects shelf() {
    author_hub::Projects records;
    for (int index = 0; index < BOOKS; ++index) {
        const QString id = QStringLiteral("manuscript-%1").arg(index);
        author_hub::ProjectPtr record = author_hub::make_project(id, QStringLiteral("Book number %1 of the shelf").arg(index));
        record->status = author_hub::AuthorProjectStatus::PUBLISHED;
        record->remote_id = reading_edition::publication_id(id);
        record->extra = OrderedJson{{"projectId", id.toStdString()},
                                    {"cover_bytes", cover_base64(index)},
                                    {"performance", {{"readers", index}}}};
        records.push_back(record);
    }
    for (int index = 0; index < BETAS; ++index) {
        // This is the id of the book, not of the beta: the record "beta-3" names "manuscript-3" as
        // its project, which ties the two together.
        const QString id = QStringLiteral("manuscript-%1").arg(index);
        author_hub::ProjectPtr beta = author_hub::make_project(QStringLiteral("beta-%1").arg(index), QStringLiteral("Beta"));
        beta->kind = author_hub::AuthorProjectKind::BETA;
        beta->status = author_hub::AuthorProjectStatus::ACTIVE_BETA;
        beta->extra = OrderedJson{{"projectId", id.toStdString()}, {"unread_comments", index + 1}};
        records.push_back(beta);
    }
    return records;
}

// The library is installed in the registry before the hub is made, because the hub takes its pages
// from there. The callback keeps a pointer to this object, so it must not be moved or copied while
// the hub is in use.
struct Home {
    Home() : records(shelf()) {
        library::install(registry);
        author_hub::AuthorHubCallbacks callbacks;
        callbacks.load_projects = [this] { return author_hub::ProjectsLoad{records}; };
        hub = std::make_unique<author_hub::AuthorHub>(callbacks, registry.get<author_hub::AuthorHubPages>());
        hub->resize(1400, 900);
        hub->show();
        QApplication::processEvents();
    }
    Registry registry;
    author_hub::Projects records;
    std::unique_ptr<author_hub::AuthorHub> hub;
};

// One hub serves all the benchmarks here. It is deleted through the hook, while the application
// its widgets depend on still exists.
Home& home() {
    static Home* made = [] {
        auto* built = new Home;
        bench::before_application_ends([built] { delete built; });
        return built;
    }();
    return *made;
}

const Json ACCOUNT{{"accountId", "bench"}, {"signedIn", true}, {"authorName", "Ann Lee"}};

void BM_DashboardOpen(benchmark::State& state) {
    Home& shared = home();
    for (auto _ : state) {
        // Each round builds a new page and destroys it at the end, so both are part of the time.
        auto page = std::make_unique<DashboardPage>(*shared.hub);
        page->resize(1180, 1400);
        page->refresh_content(shared.records, ACCOUNT);
        // grab() renders the page into a pixmap, which paints it once without having to show it.
        benchmark::DoNotOptimize(page->grab());
    }
}
BENCHMARK(BM_DashboardOpen)->Unit(benchmark::kMillisecond);

void BM_DashboardRefreshNothingNew(benchmark::State& state) {
    Home& shared = home();
    auto page = std::make_unique<DashboardPage>(*shared.hub);
    page->resize(1180, 1400);
    // The first refresh, which has everything to fill in, is done before the loop. The timed ones
    // then bring the same records and account again.
    page->refresh_content(shared.records, ACCOUNT);
    for (auto _ : state) {
        page->refresh_content(shared.records, ACCOUNT);
        // Objects handed to deleteLater wait for the event loop, which this loop does not return
        // to. Sending their events here counts the deletion in the round and keeps them from
        // piling up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_DashboardRefreshNothingNew)->Unit(benchmark::kMillisecond);

void BM_CarouselAnimationFrame(benchmark::State& state) {
    Home& shared = home();
    auto* page = qobject_cast<DashboardPage*>(shared.hub->page(author_hub::AuthorHub::PAGE_HOME).widget);
    BookCarousel* strip = page->carousel;
    QApplication::processEvents();
    int frame = 0;
    for (auto _ : state) {
        // Each round stops the animation and goes back to the left end, so that scroll_by sets out
        // from the same place every time.
        strip->animation->stop();
        strip->horizontalScrollBar()->setValue(0);
        strip->scroll_by(DashboardPage::ARROW_STEP);
        // Jumps to a chosen moment and does not wait for the timer. The times run 16, 32 and so on
        // to 144 ms, then start again at 16, so the frames cover nine stages of the movement.
        strip->animation->setCurrentTime(16 * (1 + frame++ % 9));
        strip->viewport()->repaint();
    }
    // The strip belongs to the shared hub, so the animation is not left running after the
    // benchmark.
    strip->animation->stop();
}
BENCHMARK(BM_CarouselAnimationFrame)->Unit(benchmark::kMillisecond);

}  // namespace
