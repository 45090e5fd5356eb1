// My Books and the book workspace on the interface thread: one book's workspace page built, laid
// out and painted for the first time (aim: 100 ms), and the all-books grid of 60 books resized
// across a column boundary, which rebuilds the grid (aim: 100 ms).
#include "author_hub/hub/author_hub.h"
#include "bench_main.h"
#include "common/registry.h"
#include "library/ui/book_workspace_view.h"
#include "library/ui/library_page.h"
#include "library/ui/library_plugins.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::library;
using author_hub::AuthorHub;
using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;

namespace {

constexpr int BOOKS = 60;

// A published book of this device with its figures, and its beta read.
Projects published_work(int index) {
    ProjectPtr book = author_hub::make_project(QStringLiteral("book-%1").arg(index), QStringLiteral("The Long Road %1").arg(index));
    book->status = AuthorProjectStatus::PUBLISHED;
    book->remote_id = QStringLiteral("pub-%1").arg(index);
    book->manuscript_path = QStringLiteral("/books/%1.pmq").arg(index);
    book->updated_text = QStringLiteral("2026-03-04T10:00:00+00:00");
    book->extra = {{"genre", "Fantasy"},
                   {"audience", "Adult"},
                   {"performance", {{"readers", 1200}, {"copies", 340}, {"revenue", 1523.5}, {"rating", 4.6}}}};
    ProjectPtr beta = author_hub::make_project(QStringLiteral("beta-%1").arg(index), book->title);
    beta->kind = AuthorProjectKind::BETA;
    beta->status = AuthorProjectStatus::COMPLETED_BETA;
    beta->readers_text = QStringLiteral("10 readers");
    // The beta carries its book's project id in "projectId", so for index 3 "beta-3" points at
    // "book-3"; the shared index keeps each pair distinct from the other pairs.
    beta->extra = {{"projectId", book->project_id.toStdString()}, {"comments", 200}, {"unread_comments", 12}};
    return {book, beta};
}

// Members are destroyed in reverse order, so the hub goes before the registry its pages came from.
struct Shelf {
    Registry registry;
    std::unique_ptr<AuthorHub> hub;

    Shelf() {
        install(registry);
        Projects records;
        for (int index = 0; index < BOOKS; ++index)
            for (const ProjectPtr& record : published_work(index)) records.push_back(record);
        author_hub::AuthorHubCallbacks callbacks;
        // Captured by value because the callback outlives this constructor's local list, which
        // holds 120 records, two for each of the 60 books.
        callbacks.load_projects = [records] { return author_hub::ProjectsLoad{records}; };
        const auto any = [](const ProjectPtr&) {};
        callbacks.open_in_write = any;
        callbacks.manage_beta = any;
        callbacks.open_feedback = any;
        callbacks.open_formatter = any;
        callbacks.manage_publication = any;
        callbacks.view_as_reader = any;
        hub = std::make_unique<AuthorHub>(callbacks, registry.get<author_hub::AuthorHubPages>());
        hub->resize(1500, 1000);
        hub->show();
        // Handles the events queued by showing the hub here, so they do not fall into a caller's
        // first timed iteration.
        QCoreApplication::processEvents();
    }
};

}  // namespace

static void BM_WorkspacePageOpens(benchmark::State& state) {
    Shelf shelf;
    const Projects work = published_work(0);
    for (auto _ : state) {
        shelf.hub->manage_work(work);
        QWidget* page = shelf.hub->transient_page(author_hub::TransientSlot::WORK);
        QCoreApplication::processEvents();
        // Paints at once instead of waiting for a scheduled update, so the painting falls inside
        // the timed part.
        page->repaint();
        state.PauseTiming();
        // A plain processEvents() leaves deferred deletions queued here, since no event loop is
        // running. Sending them explicitly keeps discarded widgets from piling up across
        // iterations, and the pause keeps their teardown out of the time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (!qobject_cast<WorkManagementView*>(shelf.hub->transient_page(author_hub::TransientSlot::WORK)))
        state.SkipWithError("the hub did not show the book workspace");
}
BENCHMARK(BM_WorkspacePageOpens)->Unit(benchmark::kMillisecond);

static void BM_AllBooksResizeAcrossAColumn(benchmark::State& state) {
    Shelf shelf;
    auto* page = qobject_cast<LibraryPage*>(shelf.hub->page(AuthorHub::PAGE_BOOKS).widget);
    page->include_workflows = true;
    shelf.hub->show_page(AuthorHub::PAGE_BOOKS);
    // A scroll bar that came and went would change the viewport's width and make the chrome
    // measured below wrong.
    page->scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QCoreApplication::processEvents();
    // Both differences are taken after the events above, once the layout has settled. They turn a
    // wanted viewport width into a hub width: with 20 and 200 pixels, a viewport of 856 needs a
    // hub of 1076.
    const int chrome = page->width() - page->scroll->viewport()->width();
    const int hub_chrome = shelf.hub->width() - page->width();
    bool wide = false;
    for (auto _ : state) {
        // Alternating makes every iteration a real change of width; resizing to the current size
        // would do no work.
        wide = !wide;
        shelf.hub->resize((wide ? 856 : 855) + chrome + hub_chrome, 1000);
        QCoreApplication::processEvents();
        page->repaint();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    // Read after the loop, so it shows the last width only: 856 after an odd number of iterations,
    // 855 after an even one.
    state.counters["columns"] = page->shown_grid_columns();
}
BENCHMARK(BM_AllBooksResizeAcrossAColumn)->Unit(benchmark::kMillisecond);
