#pragma once
// Counts (or collects the regions of) the paint events of the widgets it watches: what tests of
// "repaints only when needed" read.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRect>
#include <vector>

namespace evrelle::testing {

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// The regions the watched widgets were asked to paint.
struct PaintRegions : QObject {
    std::vector<QRect> seen;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
        return false;
    }
};

}  // namespace evrelle::testing
