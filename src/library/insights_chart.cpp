/*
 * Computes the text and the layout of an Insights chart from its points alone. `chart_geometry`
 * fixes the plot and its ceiling first, because the grid, positions, bars and ticks are all
 * measured against them.
 */
#include "library/insights_chart.h"

#include "author_hub/insights_cells.h"

#include <algorithm>
#include <cmath>

namespace evrelle::library {

QString point_description(const ChartPoint& point, const QString& unit) {
    QString text = point.label + QStringLiteral(": ");
    if (!point.value) {
        text += QStringLiteral("Private or unavailable");
    } else {
        QString number = author_hub::grouped_text(*point.value, 1);
        if (number.endsWith(QStringLiteral(".0"))) number.chop(2);
        text += number + unit;
    }
    if (!point.detail.isEmpty()) text += QStringLiteral(". ") + point.detail;
    return text;
}

ChartGeometry chart_geometry(const QList<ChartPoint>& points, const QString& unit, bool bars, double width, double height) {
    ChartGeometry geometry;
    // The margins leave 12 at the right and 30 below, enough for tick boxes that start 6 under the
    // plot and are 22 high.
    geometry.plot = QRectF(CHART_LEFT, CHART_TOP, std::max(1.0, width - 56), std::max(1.0, height - 42));
    const QRectF& plot = geometry.plot;
    const bool percent = unit == u"%";
    // Percent charts reach at least 100, so 40% does not fill the height; other units reach at
    // least 1, so the division by the ceiling is never by zero.
    double ceiling = percent ? 100 : 1;
    for (const ChartPoint& point : points)
        if (point.value) ceiling = std::max(ceiling, *point.value);
    geometry.ceiling = ceiling;
    for (int step = 0; step <= 4; ++step) {
        const double fraction = step / 4.0;
        geometry.grid.append(plot.bottom() - plot.height() * fraction);
        geometry.axis.append(author_hub::fixed_text(ceiling * fraction, 0) + (percent ? QStringLiteral("%") : QString()));
    }
    const qsizetype count = points.size();
    for (qsizetype index = 0; index < count; ++index) {
        const double x = bars ? plot.left() + plot.width() * (double(index) + 0.5) / double(count)
                         : count > 1 ? plot.left() + plot.width() * double(index) / double(count - 1)
                                     : plot.left();
        // A gap gets a position on the baseline, which keeps positions and points index for index;
        // `runs` leaves it out of the line.
        const double value = points[index].value.value_or(0);
        geometry.positions.append(QPointF(x, plot.bottom() - value / ceiling * plot.height()));
    }
    if (bars && count > 0) {
        geometry.bar_width = std::clamp(0.65 * plot.width() / double(count), 1.0, MAX_BAR_WIDTH);
    } else if (!bars) {
        QList<int> run;
        for (qsizetype index = 0; index < count; ++index) {
            if (points[index].value) {
                run.append(int(index));
            } else if (!run.isEmpty()) {
                geometry.runs.append(run);
                run.clear();
            }
        }
        if (!run.isEmpty()) geometry.runs.append(run);
    }
    const double steps = std::max(2.0, std::floor(plot.width() / 65));
    // A plot 650 wide has room for 10 steps, so 24 points give a stride of 3: ticks at 0, 3, up to
    // 21, and the last point, 23.
    geometry.stride = std::max(1, int(std::ceil(double(count) / steps)));
    for (qsizetype index = 0; index < count; ++index) {
        if (index % geometry.stride != 0 && index != count - 1) continue;
        geometry.ticks.append(int(index));
        // The zero bound is applied last, so a chart narrower than a tick box still starts it at
        // 0.
        const double left = std::max(0.0, std::min(geometry.positions[index].x() - TICK_BOX_WIDTH / 2, width - TICK_BOX_WIDTH));
        geometry.tick_boxes.append(QRectF(left, plot.bottom() + 6, TICK_BOX_WIDTH, TICK_BOX_HEIGHT));
    }
    return geometry;
}

}  // namespace evrelle::library
