#pragma once
// Typing into an editor as an author does, each keystroke timed until the viewport has painted.

#include "instructions.h"
#include "timings.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <vector>

namespace evrelle::bench {

// Types `count` letters into `editor`, timing each until its viewport has painted what the keystroke
// changed: the paint the editor asked for is delivered at once, as the event loop would deliver it
// next, so a keystroke that repaints one paragraph is timed with that paint and not the whole
// view's (a viewport that asked for none is painted whole: no keystroke is timed without its paint).
// After every sixth keystroke `pause()` runs (long enough for background results to arrive and be painted);
// otherwise 30 ms pass, about the gap between an author's keystrokes. With `cpu`, the interface
// thread's CPU time of each keystroke goes there too (the wall time includes waits for a core);
// with `instructions` made on this thread, the user-space instructions of each, where counted.
template <class Pause>
std::vector<double> keystrokes_until_paint(QAbstractScrollArea& editor, int count, Pause&& pause,
                                           std::vector<double>* cpu = nullptr,
                                           InstructionSpans* instructions = nullptr) {
    const bool counting = instructions && instructions->counter.available();
    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) seen = true;
            return false;
        }
    } painted;
    editor.viewport()->installEventFilter(&painted);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpu_start = thread_cpu_ms();
        const std::uint64_t counted_start = counting ? instructions->counter.count() : 0;
        {
            const CountedSpan counted;
            painted.seen = false;
            QTest::keyClick(&editor, Qt::Key_A);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            if (!painted.seen) editor.viewport()->repaint();
        }
        times.push_back(elapsed_ms(clock));
        if (cpu) cpu->push_back(thread_cpu_ms() - cpu_start);
        if (counting) instructions->counts.push_back(double(instructions->counter.count() - counted_start));
        if (i % 6 == 5) pause();
        else QTest::qWait(30);
    }
    editor.viewport()->removeEventFilter(&painted);
    return times;
}

}  // namespace evrelle::bench
