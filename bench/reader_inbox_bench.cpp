// The Reader Feedback page over 1,000 reader comments on five books: its first build (made, filled
// and painted, as the bell opens it; target 250 ms), a refresh whose rows did not change (target
// 2 ms, run every 1.5 s while it exists), a keystroke in its search until it has repainted (p99
// target 50 ms); and Reader Sync's refresh over 500 deliveries (target 30 ms, run every 2 s while
// it is open). CPU time of the interface thread and wall time.
#include "common/ids.h"
#include "feedback_journal.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/inbox.h"
#include "reader_integration/ui/reader_sync.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

bench::FeedbackJournal& journal() {
    static bench::FeedbackJournal* kept = new bench::FeedbackJournal(true);
    return *kept;
}

reader::FeedbackInbox* inbox_of(reader::ReaderController& controller) {
    return qobject_cast<reader::FeedbackInbox*>(controller.notifications_dialog.data());
}

// The inbox as the bell shows it, every event of that handled and painted.
reader::FeedbackInbox& shown_inbox(reader::ReaderController& controller) {
    controller.show_notifications();
    QApplication::processEvents();
    reader::FeedbackInbox& inbox = *inbox_of(controller);
    inbox.repaint();
    return inbox;
}

void BM_InboxFirstBuild(benchmark::State& state) {
    reader::ReaderController& controller = journal().controller();
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        delete inbox_of(controller);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        cpu.push_back(bench::measured([&] {
            const bench::CountedSpan counted;
            shown_inbox(controller);
        }));
        wall.push_back(bench::elapsed_ms(clock));
    }
    state.counters["wall_median_ms"] = bench::median(wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["rows"] = double(inbox_of(controller)->listing()->count());
}
BENCHMARK(BM_InboxFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_InboxRefreshUnchanged(benchmark::State& state) {
    reader::ReaderController& controller = journal().controller();
    reader::FeedbackInbox& inbox = inbox_of(controller) ? *inbox_of(controller) : shown_inbox(controller);
    const std::vector<reader::Notification> owned = controller.owned_comments();
    inbox.refresh(owned);
    for (auto _ : state) {
        const bench::CountedSpan counted;
        inbox.refresh(owned);
    }
    state.counters["rows"] = double(inbox.rows().size());
}
BENCHMARK(BM_InboxRefreshUnchanged)->Unit(benchmark::kMillisecond);

// The controller's whole pass while the inbox is open, nothing changed.
void BM_ControllerRefreshWithTheInboxOpen(benchmark::State& state) {
    reader::ReaderController& controller = journal().controller();
    if (!inbox_of(controller)) shown_inbox(controller);
    controller.refresh();
    for (auto _ : state) {
        const bench::CountedSpan counted;
        controller.refresh();
    }
}
BENCHMARK(BM_ControllerRefreshWithTheInboxOpen)->Unit(benchmark::kMillisecond);

// Typing "passage01" into the search and deleting it again, each keystroke timed until the inbox
// has repainted; deleting the last letter lists all 1,000 rows again.
void BM_InboxSearchKeystroke(benchmark::State& state) {
    reader::ReaderController& controller = journal().controller();
    reader::FeedbackInbox& inbox = shown_inbox(controller);
    QLineEdit& search = *inbox.search();
    search.setFocus();
    const QString word = QStringLiteral("passage01");
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (int n = 0; n < 2 * int(word.size()); ++n) {
                const bool typing = n < word.size();
                QElapsedTimer clock;
                clock.start();
                cpu.push_back(bench::measured([&] {
                    const bench::CountedSpan counted;
                    if (typing)
                        QTest::keyClick(&search, word[n].toLatin1());
                    else
                        QTest::keyClick(&search, Qt::Key_Backspace);
                    QApplication::processEvents();
                    inbox.repaint();
                }));
                wall.push_back(bench::elapsed_ms(clock));
                QTest::qWait(30);
            }
        }
    }
    bench::report(state, wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
}
BENCHMARK(BM_InboxSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

// 500 manuscript deliveries to 50 readers (each snapshot a 16 KiB text) and 100 author actions.
void BM_ReaderSyncRefreshOf500Deliveries(benchmark::State& state) {
    QTemporaryDir folder;
    const reader::ReaderStore store(folder.filePath(QStringLiteral("reader")));
    const reader::ReaderService service(store);
    QStringList readers;
    for (int n = 0; n < 50; ++n)
        readers << store.add_reader(QStringLiteral("sync%1@example.com").arg(n), QStringLiteral("Sync Reader %1").arg(n));
    QString text;
    while (text.size() < 16 * 1024) text += QStringLiteral("The harbour lay quiet under a late moon. ");
    std::vector<reader::Snapshot> first;
    for (int book = 0; book < 10; ++book) {
        reader::PushPayload payload;
        payload.document_id = uid();
        payload.title = QStringLiteral("Book %1").arg(book + 1);
        payload.content = text;
        payload.push_type = QStringLiteral("whole");
        payload.source_version = uid();
        const std::vector<reader::Snapshot> made = service.prepare(payload, readers);
        if (first.empty()) first = made;
    }
    for (int n = 0; n < 100; ++n) {
        const reader::Snapshot& snapshot = first[size_t(n % first.size())];
        const Json comment = reader::testing::reader_comment(snapshot, QStringLiteral("harbour"));
        service.receive_comment(snapshot.reader_id, to_ordered(comment));
        service.prepare_comment_action(json_text(comment, "comment_id"), QStringLiteral("resolve"));
    }
    reader::CloudDelivery delivery(service, [] {});
    reader::ReaderSyncDialog dialog(service, delivery, [] { return std::unique_ptr<reader::BetaClient>(); });
    dialog.timer()->stop();
    dialog.show();
    dialog.refresh();
    QApplication::processEvents();
    for (auto _ : state) {
        const bench::CountedSpan counted;
        dialog.refresh();
    }
    state.counters["items"] = double(dialog.listing()->count());
}
BENCHMARK(BM_ReaderSyncRefreshOf500Deliveries)->Unit(benchmark::kMillisecond);

}  // namespace
