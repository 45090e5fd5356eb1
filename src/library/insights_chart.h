#pragma once
// The Insights charts without widgets: points and measures, the text of a point, and where the
// chart draws everything for a size (the widget paints this; pmqtool prints it).

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace evrelle::library {

// One point of a chart. A missing value stays a gap, never zero.
struct ChartPoint {
    QString label;
    std::optional<QString> short_label;  // the tick; the label when none
    std::optional<double> value;
    QString detail;
    // The mapped section the point stands for: its place in the payload's `behavior.chapters`, so
    // that two equal sections stay two; -1 for none.
    int section = -1;

    QString tick() const { return short_label ? *short_label : label; }
};

// One measure of a chart card: its points, the unit appended to values and whether it is drawn as
// bars (else as a line).
struct ChartMode {
    QString name;
    QList<ChartPoint> points;
    QString unit = QStringLiteral("%");
    bool bars = false;
};
// In the order of the card's selector.
using ChartModes = QList<ChartMode>;

// "Label: 1,234 min. Detail": the value with one decimal and separators, a final ".0" dropped,
// "Private or unavailable" for a gap.
QString point_description(const ChartPoint& point, const QString& unit);

inline constexpr double CHART_LEFT = 44;
inline constexpr double CHART_TOP = 12;
inline constexpr double TICK_BOX_WIDTH = 68;
inline constexpr double TICK_BOX_HEIGHT = 22;
inline constexpr double TICK_TEXT_WIDTH = 64;
inline constexpr double MAX_BAR_WIDTH = 40;

// Where a chart of `width` × `height` draws its points.
struct ChartGeometry {
    QRectF plot;
    double ceiling = 100;
    QStringList axis;            // the five grid labels, from the bottom up
    QList<double> grid;          // the y of each grid line, from the bottom up
    QList<QPointF> positions;    // one per point: the hit points
    std::optional<double> bar_width;  // none for a line
    QList<QList<int>> runs;      // a line's runs of known values, cut at every gap
    int stride = 1;
    QList<int> ticks;            // indices of the points that show their tick
    QList<QRectF> tick_boxes;    // one per entry of `ticks`
};

ChartGeometry chart_geometry(const QList<ChartPoint>& points, const QString& unit, bool bars, double width, double height);

}  // namespace evrelle::library
