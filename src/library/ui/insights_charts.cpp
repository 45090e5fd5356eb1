/*
 * Draws one series of points as a line or as bars and lets the user pick a point, while a card
 * around it swaps series and puts the picked point into words. Painting computes the geometry for
 * the current size and stores the point positions, which the mouse code then searches. Keys and
 * mouse both end in the same selection call, which emits a signal that the card turns into its
 * details text. Choosing another measure replaces the chart widget as a whole, so a selection does
 * not carry over.
 */
#include "library/ui/insights_charts.h"

#include "theme/author_theme.h"
#include "theme/plain_text.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace evrelle::library {

namespace theme = workspace::author_theme;

AggregateChart::AggregateChart(QList<ChartPoint> points, QString unit, bool bars, QWidget* parent)
    : QWidget(parent), points_(std::move(points)), unit_(std::move(unit)), bars_(bars) {
    setMinimumHeight(114);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would select
    // nothing.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Reader activity chart. Use arrow keys to select a point."));
    QStringList all;
    // The drawing itself can't be read by assistive tools, so every point's description is joined
    // into one text.
    for (qsizetype index = 0; index < points_.size(); ++index) all << description(int(index));
    setAccessibleDescription(all.join(QStringLiteral("; ")));
}

QString AggregateChart::description(int index) const {
    if (index < 0 || index >= points_.size()) return {};
    return point_description(points_[index], unit_);
}

void AggregateChart::select(int index) {
    if (points_.isEmpty()) return;
    // Callers may step past either end: with 5 points and the last selected, Right asks for 5 and
    // gets 4. The signal goes out even when the index has not changed.
    selected_ = std::clamp(index, 0, int(points_.size()) - 1);
    emit selected(selected_);
    update();
}

void AggregateChart::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // With nothing selected yet (-1), either arrow starts at the first point.
    case Qt::Key_Left: select(selected_ < 0 ? 0 : selected_ - 1); break;
    case Qt::Key_Right: select(selected_ < 0 ? 0 : selected_ + 1); break;
    case Qt::Key_Home: select(0); break;
    case Qt::Key_End: select(int(points_.size()) - 1); break;
    // Other keys go to the base class and are not accepted here, so a parent can still handle
    // them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// Picks the point nearest in x and ignores y, so the pointer need not be on the line or bar. With
// points at x 50, 100 and 150, a pointer at 80 is 30, 20 and 70 away and picks index 1. On a tie
// the earlier point stays. Before the first paint there are no positions and nothing happens.
void AggregateChart::hover(const QPointF& position, const QPoint& global) {
    if (hits_.isEmpty()) return;
    int nearest = 0;
    for (qsizetype index = 1; index < hits_.size(); ++index) {
        if (std::abs(hits_[index].x() - position.x()) < std::abs(hits_[nearest].x() - position.x())) nearest = int(index);
    }
    // Movement near the same point skips the signal and repaint; the tool tip still follows the
    // pointer.
    if (nearest != selected_) select(nearest);
    QToolTip::showText(global, plain_tooltip(description(nearest)), this);
}

void AggregateChart::mouseMoveEvent(QMouseEvent* event) {
    hover(event->position(), event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void AggregateChart::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    hover(event->position(), event->globalPosition().toPoint());
    event->accept();
}

void AggregateChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSize(8);
    painter.setFont(small);
    const ChartGeometry geometry = chart_geometry(points_, unit_, bars_, width(), height());
    const QRectF& plot = geometry.plot;
    const QColor accent(QLatin1String(theme::ACCENT));
    const QColor muted(QLatin1String(theme::MUTED));

    for (qsizetype step = 0; step < geometry.grid.size(); ++step) {
        const double y = geometry.grid[step];
        painter.setPen(QPen(QColor(QStringLiteral("#eee5da")), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(muted);
        painter.drawText(QRectF(0, y - 8, 38, 16), Qt::AlignRight | Qt::AlignTop, geometry.axis[step]);
    }
    // Stored before anything below reads it; the loops index it by point number, so it must hold
    // one position for each point.
    hits_ = geometry.positions;

    if (!bars_) {
        QLinearGradient shade(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
        shade.setColorAt(0, QColor(QStringLiteral("#f4bb8f")));
        shade.setColorAt(1, QColor(QStringLiteral("#fff9f0")));
        // Each run lists the indexes of points to be joined and must not be empty. Runs 0, 1 and
        // 3, 4 would leave point 2 as a gap in both line and shading.
        for (const QList<int>& run : geometry.runs) {
            QPainterPath line(hits_[run.first()]);
            for (qsizetype at = 1; at < run.size(); ++at) line.lineTo(hits_[run[at]]);
            QPainterPath area = line;
            // The copy of the line is closed along the bottom of the plot for the fill; the line
            // itself stays open, so its stroke has no sides or base.
            area.lineTo(hits_[run.last()].x(), plot.bottom());
            area.lineTo(hits_[run.first()].x(), plot.bottom());
            area.closeSubpath();
            painter.fillPath(area, shade);
            painter.strokePath(line, QPen(accent, 2));
        }
    }

    const QFontMetrics metrics(small);
    qsizetype tick = 0;
    for (qsizetype index = 0; index < points_.size(); ++index) {
        const QPointF at = hits_[index];
        if (points_[index].value) {
            painter.setPen(Qt::NoPen);
            if (bars_) {
                // The width is optional in the geometry and must be set whenever bars are drawn.
                // At x 100 and width 20, the bar spans 90 to 110.
                const double bar = *geometry.bar_width;
                painter.setBrush(QColor(QStringLiteral("#df956c")));
                painter.drawRect(QRectF(at.x() - bar / 2, at.y(), bar, plot.bottom() - at.y()));
            } else {
                painter.setBrush(accent);
                painter.drawEllipse(at, 3, 3);
            }
        }
        // One cursor walks the ticks alongside the points, which relies on tick indexes being in
        // ascending order: an out-of-order tick would block those after it.
        if (tick < geometry.ticks.size() && geometry.ticks[tick] == index) {
            painter.setPen(muted);
            painter.drawText(geometry.tick_boxes[tick], Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(points_[index].tick(), Qt::ElideRight, int(TICK_TEXT_WIDTH)));
            ++tick;
        }
    }

    // A point without a value can be selected and described but gets no marker.
    if (selected_ >= 0 && selected_ < points_.size() && points_[selected_].value) {
        const QPointF at = hits_[selected_];
        painter.setPen(QPen(accent, 1, Qt::DashLine));
        painter.drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
        painter.setPen(QPen(QColor(QStringLiteral("#fffdfa")), 2));
        painter.setBrush(accent);
        painter.drawEllipse(at, 6, 6);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // Inset by a pixel so the outline is not cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

ChartCard::ChartCard(const QString& title, const QString& subtitle, ChartModes chart_modes, const QString& explanation,
                     QWidget* parent)
    : Card(title, subtitle, {}, parent), modes(std::move(chart_modes)) {
    body->setSpacing(7);
    selector = new QComboBox(this);
    // Filled before the signal is connected, so adding the first item doesn't build a chart; the
    // explicit call at the end does.
    for (const ChartMode& mode : modes) selector->addItem(mode.name);
    selector->setAccessibleName(title + QStringLiteral(" measure"));
    selector->setMinimumWidth(0);
    selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    selector->setMinimumContentsLength(12);
    selector->setMaximumWidth(200);
    header->addWidget(selector, 0, Qt::AlignTop);
    details = copy_label(QString(), false, true, this);
    details->setMinimumHeight(28);
    body->addWidget(details);
    workspace::set_plain_tooltip(this, explanation);
    workspace::set_plain_tooltip(details, explanation);
    connect(selector, &QComboBox::currentTextChanged, this, &ChartCard::change_mode);
    change_mode(selector->currentText());
}

void ChartCard::change_mode(const QString& name) {
    if (chart) {
        body->removeWidget(chart);
        // Deletion waits for the event loop, since the old chart may still have calls or events
        // under way.
        chart->deleteLater();
        chart = nullptr;
    }
    const auto found = std::find_if(modes.cbegin(), modes.cend(), [&](const ChartMode& mode) { return mode.name == name; });
    // An unknown name gives a default mode, so the card still has a chart for callers to use.
    const ChartMode mode = found == modes.cend() ? ChartMode{} : *found;
    chart = new AggregateChart(mode.points, mode.unit, mode.bars, this);
    // Index 1 puts the chart between the header row at 0 and the details line, which was added
    // earlier.
    body->insertWidget(1, chart, 1);
    AggregateChart* shown = chart;
    // Connected before the first selection below, whose signal fills the details line. The lambda
    // keeps its own pointer, so it describes the chart that sent the signal even after `chart`
    // changes.
    connect(chart, &AggregateChart::selected, details, [this, shown](int index) { details->setText(shown->description(index)); });
    // Selecting does nothing without points, so the text of the previous measure would remain if
    // it were not replaced here.
    if (mode.points.isEmpty()) {
        details->setText(QString::fromUtf8(NO_CHART_POINTS));
    } else {
        chart->select(0);
    }
}

}  // namespace evrelle::library
