// Typing at page 200 of the generated novel while the document holds the 200 cursors of anchored
// reader comments (kept, as the reader controller keeps them, and moved by the document with each
// edit): each keystroke timed until the page has painted; and the same without them.
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "page_200.h"
#include "timings.h"
#include "reader_integration/document/comment_anchor.h"
#include "typing.h"

#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <vector>

using namespace evrelle;

namespace {

void BM_TypingWithTwoHundredAnchoredComments(benchmark::State& state) {
    const model::ProjectRecord project = testing::generate_manuscript();
    std::vector<double> keys, cpu;
    int anchored = 0;
    for (auto _ : state) {
        editor::PagedEditor editor;
        bench::show_at_page(editor, project, 200);
        QTextDocument& document = *editor.core().document();
        const QString text = document.toPlainText();
        std::vector<QTextCursor> cursors;
        for (int n = 0; n < 200 * state.range(0); ++n) {
            const qint64 start = qint64(text.size()) * n / 201 + 17;
            const OrderedJson comment = {{"selected_text", text.mid(start, 40).toStdString()},
                                         {"start_offset", start},
                                         {"end_offset", start + 40},
                                         {"text_before", text.mid(start - 32, 32).toStdString()},
                                         {"text_after", text.mid(start + 40, 32).toStdString()}};
            if (auto cursor = reader::resolve(document, comment, OrderedJson::object(), text, &text)) {
                cursors.push_back(*cursor);
                ++anchored;
            }
        }
        bench::caret_on_page_200(editor);
        QApplication::processEvents();
        keys = bench::keystrokes_until_paint(editor, 120, [] { QTest::qWait(100); }, &cpu);
    }
    bench::report(state, keys);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
    state.counters["anchored"] = anchored;
}
// Argument 0 types without the cursors, for comparison.
BENCHMARK(BM_TypingWithTwoHundredAnchoredComments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
