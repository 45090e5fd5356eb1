#pragma once
// The Insights chart: one series of aggregate points as a line with a shaded area or as bars, a
// gap for a missing value, and one selection that keys, clicks and hovering all move and that
// the card's details line always spells out.

#include "library/insights_chart.h"
#include "library/ui/insights_cards.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace evrelle::library {

class AggregateChart : public QWidget {
    Q_OBJECT
public:
    explicit AggregateChart(QList<ChartPoint> points, QString unit = QStringLiteral("%"), bool bars = false,
                            QWidget* parent = nullptr);

    QString description(int index) const;
    // Clamps `index` to the points, stores it, announces it and repaints; nothing without points.
    void select(int index);

    const QList<ChartPoint>& points() const { return points_; }
    const QString& unit() const { return unit_; }
    bool bars() const { return bars_; }
    int selected_index() const { return selected_; }
    // One position per point, from the last paint; empty before the first.
    const QList<QPointF>& hit_points() const { return hits_; }

signals:
    void selected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void hover(const QPointF& position, const QPoint& global);

    QList<ChartPoint> points_;
    QString unit_;
    bool bars_;
    int selected_ = -1;
    QList<QPointF> hits_;
};

// A card holding one chart at a time, with the measure chooser in its header and the selected
// point in words below the chart.
class ChartCard : public Card {
    Q_OBJECT
public:
    ChartCard(const QString& title, const QString& subtitle, ChartModes modes, const QString& explanation,
              QWidget* parent = nullptr);

    // Shows the measure `name`; an unknown name shows an empty line chart.
    void change_mode(const QString& name);

    ChartModes modes;
    QComboBox* selector = nullptr;
    AggregateChart* chart = nullptr;
    QLabel* details = nullptr;
};

inline constexpr const char* NO_CHART_POINTS = "More reader activity is needed before this insight can be shown.";

}  // namespace evrelle::library
