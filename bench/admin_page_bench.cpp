// The administrators' page rendering a page of 100 accounts whose portraits are JPEG data URLs at
// the 180,000-character limit (meant to stay under 150 ms a page of the interface thread's time).
// Every page brings 100 sources the portrait cache has not seen, so each portrait is decoded: on
// the page's portrait pool, and drawn on the interface thread as each arrives. The CPU column is
// the interface thread's; Time is the wall time until the last portrait is drawn.
#include "accounts/admin/admin_page.h"
#include "accounts/admin/admin_widgets.h"
#include "accounts/admin/portraits.h"
#include "bench_main.h"
#include "common/json.h"
#include "shell/prompts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTableWidget>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// A photograph-like JPEG (gradients and noise) just under the data URL limit once encoded.
QByteArray large_jpeg() {
    QImage image(900, 900, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(48));
            line[x] = qRgb((x / 4 + noise) % 256, (y / 4 + noise) % 256, ((x + y) / 8 + noise) % 256);
        }
    }
    const qsizetype limit = (accounts::admin::MAX_PORTRAIT_DATA_URL - 64) / 4 * 3;
    QByteArray best;
    for (int quality = 95; quality > 5; quality -= 5) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        if (bytes.size() <= limit) return bytes;
    }
    return best;
}

// The same picture made a distinct source by a comment segment naming it.
QString data_url(const QByteArray& jpeg, int number) {
    const QByteArray mark = QByteArray::number(number).rightJustified(8, '0');
    const QByteArray comment = QByteArray("\xFF\xFE", 2) + char(0) + char(mark.size() + 2) + mark;
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1((jpeg.left(2) + comment + jpeg.mid(2)).toBase64());
}

Json page_of(const QByteArray& jpeg, int first, bool portraits = true) {
    Json rows = Json::array();
    for (int index = 0; index < 100; ++index) {
        const int number = first + index;
        rows.push_back(Json{{"accountId", "account-" + std::to_string(number)},
                            {"email", "reader" + std::to_string(number) + "@example.com"},
                            {"displayName", "Reader " + std::to_string(number)},
                            {"roles", Json::array({"USER", "READER"})},
                            {"status", "active"},
                            {"avatarData", portraits ? data_url(jpeg, number).toStdString() : std::string()}});
    }
    return Json{{"accounts", rows}, {"nextCursor", "more"}};
}

// One page for every benchmark, shown, deleted before the application ends.
accounts::admin::AdminPage* shown_page() {
    static shell::Prompts prompts;
    static accounts::admin::AdminPage* page = [] {
        auto* made = new accounts::admin::AdminPage(prompts, [] { return true; });
        made->resize(1200, 900);
        made->show();
        bench::before_application_ends([made] { delete made; });
        return made;
    }();
    return page;
}

void BM_AdminPageOfPortraits(benchmark::State& state) {
    accounts::admin::AdminPage* page = shown_page();
    const QByteArray jpeg = large_jpeg();
    if (data_url(jpeg, 0).size() > accounts::admin::MAX_PORTRAIT_DATA_URL) state.SkipWithError("portrait over the limit");
    int first = 0;
    qint64 drawn = 0;
    int ended = 0;
    QEventLoop loop;
    QObject::connect(page->portraits, &accounts::admin::PortraitLoader::finished, &loop, [&] {
        if (++ended == 100) loop.quit();
    });
    for (auto _ : state) {
        state.PauseTiming();
        const Json reply = page_of(jpeg, first);
        first += 100;
        ended = 0;
        state.ResumeTiming();
        page->show_results(reply);
        if (ended < 100) loop.exec();
        // The rows of the page before are deleted later; that is the interface thread's work too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.PauseTiming();
        for (int row = 0; row < page->results->rowCount(); ++row) {
            const auto* cell = static_cast<accounts::admin::AccountNameCell*>(page->results->cellWidget(row, 0));
            drawn += cell && !cell->portrait()->pixmap().isNull() ? 1 : 0;
        }
        state.ResumeTiming();
    }
    state.counters["drawn_per_page"] = double(drawn) / double(state.iterations());
    state.counters["portrait_chars"] = double(data_url(jpeg, 0).size());
}
BENCHMARK(BM_AdminPageOfPortraits)->Unit(benchmark::kMillisecond)->Iterations(8);

// The same page without portraits: what the rows themselves cost.
void BM_AdminPageWithoutPortraits(benchmark::State& state) {
    accounts::admin::AdminPage* page = shown_page();
    int first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Json reply = page_of(QByteArray(), first, false);
        first += 100;
        state.ResumeTiming();
        page->show_results(reply);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_AdminPageWithoutPortraits)->Unit(benchmark::kMillisecond)->Iterations(5);

// One portrait at the limit decoded, without the page.
void BM_PortraitAtTheLimit(benchmark::State& state) {
    const QByteArray jpeg = large_jpeg();
    int number = 0;
    for (auto _ : state) benchmark::DoNotOptimize(accounts::admin::decode_portrait_data(data_url(jpeg, number++)));
}
BENCHMARK(BM_PortraitAtTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
