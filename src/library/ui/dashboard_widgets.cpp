/*
 * Draws the small pieces of the dashboard: a painted line icon, a card pairing a figure with its
 * caption, and a coloured status pill. The card builds its own labels and icon, and its figure can
 * be replaced later through set_value. The pill takes its wording from the record's extra flags
 * first and its status second, and is filled in once, at construction, so a changed record needs a
 * new badge.
 */
#include "library/ui/dashboard_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace evrelle::library {

namespace {

// A missing key or a value that is not a JSON boolean counts as false, so the number 1 or the
// string "true" does not set a flag.
bool badge_flag(const author_hub::AuthorProject& record, const char* key) {
    const auto found = record.extra.find(key);
    return found != record.extra.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// The drawing below uses absolute coordinates within this 28 by 28 square, so the size must stay
// fixed. An unknown kind paints nothing but still takes up the space.
MetricIcon::MetricIcon(const QString& kind, QWidget* parent) : QWidget(parent), kind(kind) { setFixedSize(28, 28); }

void MetricIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor("#aa835b"), 1.6));
    painter.setBrush(Qt::NoBrush);
    if (kind == QLatin1String("book")) {
        painter.drawRoundedRect(QRectF(5, 4, 18, 20), 2, 2);
        painter.drawLine(QPointF(9, 4), QPointF(9, 24));
        painter.drawLine(QPointF(12, 10), QPointF(20, 10));
        painter.drawLine(QPointF(12, 14), QPointF(20, 14));
    } else if (kind == QLatin1String("beta")) {
        painter.drawRoundedRect(QRectF(4, 5, 20, 15), 3, 3);
        painter.drawLine(QPointF(8, 20), QPointF(8, 25));
        painter.drawLine(QPointF(8, 25), QPointF(13, 20));
        painter.drawLine(QPointF(9, 11), QPointF(19, 11));
    } else if (kind == QLatin1String("reader")) {
        painter.drawEllipse(QRectF(10, 3, 8, 8));
        // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse.
        // The rectangle reaches down to y = 31, past the widget, but the arc stays between 13 and
        // 22.
        painter.drawArc(QRectF(5, 13, 18, 18), 0, 180 * 16);
    }
}

DashboardMetricCard::DashboardMetricCard(const QString& title, const QString& icon, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("DashboardMetric"));
    // The rules select by object name, so the names set on the frame and its labels must match
    // them or the styling is lost.
    setStyleSheet(QStringLiteral(
        "#DashboardMetric { background: #fffaf3; border: 1px solid #e7ddcf; border-radius: 12px; }"
        "#DashboardMetric QLabel { background: transparent; border: none; color: #7b6b59; }"
        "#DashboardMetric #Value { font-size: 32px; font-weight: 700; color: #342b22; }"
        "#DashboardMetric #Caption { font-size: 13px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 13, 18, 13);
    auto* row = new QHBoxLayout;
    value = new QLabel(this);
    value->setObjectName(QStringLiteral("Value"));
    value->setTextFormat(Qt::PlainText);
    row->addWidget(value, 1);
    row->addWidget(new MetricIcon(icon, this));
    layout->addLayout(row);
    caption = new QLabel(this);
    caption->setObjectName(QStringLiteral("Caption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setText(title);
    layout->addWidget(caption);
    set_value(std::nullopt);
}

// No number shows a dash, which keeps an unknown figure distinct from a real 0.
void DashboardMetricCard::set_value(std::optional<qint64> number) {
    value->setText(number ? QString::number(*number) : QStringLiteral("—"));
}

// The order decides: a record with both publishing_setup and invitation_summary reads "Publishing
// Setup". With local_beta set, invitation_summary is ignored and the plain status text is used.
QString work_status_text(const author_hub::AuthorProject& record) {
    if (badge_flag(record, "publishing_setup")) return QStringLiteral("Publishing Setup");
    if (badge_flag(record, "invitation_summary") && !badge_flag(record, "local_beta")) return QStringLiteral("Beta Invitations");
    return author_hub::status_text(record.status);
}

WorkStatusBadge::WorkStatusBadge(const author_hub::AuthorProject& record, QWidget* parent, int pixel_size) : QLabel(parent) {
    setObjectName(QStringLiteral("WorkStatusBadge"));
    setTextFormat(Qt::PlainText);
    setText(work_status_text(record));
    setAlignment(Qt::AlignCenter);
    // Colours follow the status alone, so a "Beta Invitations" badge keeps the colours of the
    // record's underlying status.
    const auto [text, background] = author_hub::_status_style(record.status);
    setStyleSheet(QStringLiteral("#WorkStatusBadge { color: %1; background: %2; font-size: %3px; font-weight: 700;"
                                 " border: none; border-radius: 9px; padding: 4px 9px; }")
                      .arg(text, background, QString::number(pixel_size)));
}

}  // namespace evrelle::library

#include "moc_dashboard_widgets.cpp"
