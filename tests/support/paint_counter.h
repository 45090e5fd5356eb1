#pragma once
// Counts the paint events of the widgets it watches: what tests of "repaints only when needed" read.

#include <QEvent>
#include <QObject>

namespace evrelle::testing {

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace evrelle::testing
