// The Insights dashboard over twelve months of a 40-chapter book in two editions (365 trend days):
// painting the daily bars, End on the chart to its repaint, the dashboard placed again across a
// width class, and the Insights page showing every page of such a payload (and of a beta read's).
// Each figure is one operation on the interface thread; Time is wall clock, CPU the thread's own
// time.
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_pages.h"
#include "bench_main.h"
#include "insights_year.h"
#include "library/ui/insights_charts.h"
#include "library/ui/insights_dashboard.h"
#include "library/ui/insights_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTabWidget>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

using namespace evrelle;
using namespace evrelle::library;

namespace {

using bench::CHAPTERS;
using bench::DAYS;
using bench::InsightsTabs;
using bench::year_payload;

struct PaintWatch : QObject {
    bool seen = false;
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen = true;
        return false;
    }
};

// The dashboard shown wide, as the Insights page shows it, with the daily pace bars in view.
struct Desk {
    InsightsTabs host;
    InsightsDashboard dashboard{&host, year_payload()};

    Desk() {
        dashboard.resize(1200, 1400);
        dashboard.show();
        QCoreApplication::processEvents();
    }
    AggregateChart* bars() const { return dashboard.pace->chart; }
    bool ready() const {
        return dashboard.pace && dashboard.pace->selector->currentText() == QStringLiteral("Active minutes by day") &&
               bars()->bars() && bars()->points().size() == DAYS;
    }
};

void press(QWidget* widget, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

// The pace card's 365 daily bars painted at once (aim: 8 ms).
static void BM_InsightsPaint365Bars(benchmark::State& state) {
    Desk desk;
    if (!desk.ready()) {
        state.SkipWithError("the pace chart does not show 365 daily bars");
        return;
    }
    for (auto _ : state) desk.bars()->repaint();
    state.counters["bars"] = double(desk.bars()->points().size());
    state.counters["width_px"] = desk.bars()->width();
}
BENCHMARK(BM_InsightsPaint365Bars)->Unit(benchmark::kMillisecond);

// End on the focused chart from its first bar: the key, the selection announced to the card's
// details line, and the repaint the event loop then delivers (aim: 16 ms).
static void BM_InsightsEndToRepaint(benchmark::State& state) {
    Desk desk;
    if (!desk.ready()) {
        state.SkipWithError("the pace chart does not show 365 daily bars");
        return;
    }
    AggregateChart* chart = desk.bars();
    chart->setFocus();
    PaintWatch watch(chart);
    long long missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        press(chart, Qt::Key_Home);
        QCoreApplication::processEvents();
        watch.seen = false;
        state.ResumeTiming();
        press(chart, Qt::Key_End);
        QCoreApplication::processEvents();
        if (!watch.seen) {
            ++missed;
            chart->repaint();
        }
    }
    if (chart->selected_index() != DAYS - 1) state.SkipWithError("End did not select the last day");
    state.counters["repaint_forced"] = double(missed);
}
BENCHMARK(BM_InsightsEndToRepaint)->Unit(benchmark::kMillisecond);

// The dashboard resized between four columns (1200 px) and two (800 px): the cards placed again,
// the layout settled and the result painted (aim: 16 ms).
static void BM_InsightsReflowAcrossWidthClass(benchmark::State& state) {
    Desk desk;
    if (!desk.ready()) {
        state.SkipWithError("the pace chart does not show 365 daily bars");
        return;
    }
    PaintWatch watch(desk.bars());
    bool narrow = false;
    long long missed = 0;
    for (auto _ : state) {
        narrow = !narrow;
        watch.seen = false;
        desk.dashboard.resize(narrow ? 800 : 1200, 1400);
        QCoreApplication::processEvents();
        if (!watch.seen) {
            ++missed;
            desk.dashboard.repaint();
        }
        if (desk.dashboard.columns() != (narrow ? 2 : 4)) {
            state.SkipWithError("the width class did not change");
            break;
        }
    }
    state.counters["repaint_forced"] = double(missed);
}
BENCHMARK(BM_InsightsReflowAcrossWidthClass)->Unit(benchmark::kMillisecond);

namespace {

// The year's payload as the service sends it for the whole page: three trend windows, 200 reviews,
// 60 saved reports and the discovery block; the beta variant adds 25 readers with 40 chapters each.
std::string page_payload(bool beta) {
    InsightsPayload payload = year_payload();
    const OrderedJson& trends = payload["behavior"]["trends"];
    OrderedJson windows = OrderedJson::object();
    for (int days : {7, 30, 90}) {
        OrderedJson window = OrderedJson::array();
        for (int day = DAYS - days; day < DAYS; ++day) window.push_back(trends[size_t(day)]);
        windows[std::to_string(days)] = window;
    }
    payload["history"] = {{"windows", windows}};
    OrderedJson reviews = OrderedJson::array();
    for (int review = 0; review < 200; ++review)
        reviews.push_back({{"date", "2025-12-01"}, {"text", "Review " + std::to_string(review) + " of a long night's reading."}});
    payload["operational"]["reviews"] = reviews;
    payload["operational"]["reviewCount"] = 200;
    OrderedJson snapshots = OrderedJson::array();
    for (int saved = 0; saved < 60; ++saved)
        snapshots.push_back({{"snapshotId", QStringLiteral("s%1").arg(saved).toStdString()}, {"createdAt", "2025-11-01T09:00:00Z"}});
    payload["snapshots"] = snapshots;
    payload["discovery"] = {{"pageViews", 4200}, {"sampleStarts", 900}, {"sampleCompletionRate", 0.41}};
    if (beta) {
        payload["context"] = "beta";
        payload.erase("discovery");
        OrderedJson progress = OrderedJson::array();
        OrderedJson readers = OrderedJson::array();
        for (int reader = 0; reader < 25; ++reader) {
            const std::string name = "Reader " + std::to_string(reader + 1);
            progress.push_back({{"displayName", name}, {"progress", 0.04 * reader}, {"completed", reader % 5 == 0}, {"comments", reader}});
            OrderedJson chapters = OrderedJson::array();
            for (int chapter = 1; chapter <= CHAPTERS; ++chapter) {
                chapters.push_back({{"title", "Chapter " + std::to_string(chapter)},
                                    {"entered", true},
                                    {"completed", chapter % 3 != 0},
                                    {"activeSeconds", 300 + chapter * 7},
                                    {"rereads", chapter % 2},
                                    {"forwardJumps", 0},
                                    {"comments", chapter % 4}});
            }
            readers.push_back({{"displayName", name}, {"sessions", 12}, {"activeSeconds", 14000}, {"chapters", chapters}});
        }
        payload["betaProgress"] = progress;
        payload["betaReaders"] = readers;
    }
    return payload.dump();
}

// A hub whose Insights page reads the payload text, parsed on the page's worker as the client's
// answer is.
struct InsightsDesk {
    author_hub::Projects projects;
    InsightsPage* page = nullptr;
    std::unique_ptr<author_hub::AuthorHub> hub;

    explicit InsightsDesk(bool beta) {
        author_hub::ProjectPtr book = author_hub::make_project(QStringLiteral("book-1"), QStringLiteral("The Long Night"));
        book->remote_id = QStringLiteral("pub-1");
        if (beta) book->kind = author_hub::AuthorProjectKind::BETA;
        projects.push_back(book);
        author_hub::AuthorHubCallbacks callbacks;
        callbacks.load_projects = [this] { return author_hub::ProjectsLoad{projects}; };
        author_hub::AuthorHubPages pages;
        const std::string text = page_payload(beta);
        pages.insights = [this, text](author_hub::AuthorHub& hub) {
            page = new InsightsPage(hub, [text](const author_hub::AuthorProject&, const QString&) {
                return parse_ordered_json(text).value();
            });
            author_hub::HubPage made;
            made.widget = page;
            InsightsPage* shown = page;
            made.rebuild = [shown] { shown->rebuild(); };
            made.clear_test = [shown] { shown->clear_test(); };
            return made;
        };
        hub = std::make_unique<author_hub::AuthorHub>(callbacks, pages);
        hub->resize(1400, 900);
        hub->show();
        hub->show_page(author_hub::AuthorHub::PAGE_INSIGHTS);
        settle();
    }
    // Runs the event loop until the outstanding request is collected.
    void settle() const {
        while (page->request_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

}  // namespace

// Every page of a year's payload built and shown again on the interface thread: `refresh` of a book
// whose results are held applies them at once (aim: 500 ms). The reload it starts is parsed on the
// worker; the longest pass of the event loop while it is awaited (the first one lays out and paints
// the new pages and deletes the old) is reported as "longest_wait_pass_ms".
static void BM_InsightsRenderAllPages(benchmark::State& state) {
    InsightsDesk desk(state.range(0) == 1);
    if (!desk.page->data() || desk.page->tabs()->count() < 5) {
        state.SkipWithError("the payload did not show its pages");
        return;
    }
    double longest_wait = 0;
    for (auto _ : state) {
        desk.page->refresh();
        state.PauseTiming();
        QElapsedTimer tick;
        while (desk.page->request_pending()) {
            tick.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (desk.page->request_pending()) longest_wait = std::max(longest_wait, double(tick.nsecsElapsed()) / 1e6);
        }
        state.ResumeTiming();
    }
    state.counters["pages"] = desk.page->tabs()->count();
    state.counters["longest_wait_pass_ms"] = longest_wait;
}
BENCHMARK(BM_InsightsRenderAllPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
