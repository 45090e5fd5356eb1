#pragma once
// The small drawn pieces of the author dashboard: the metric icons and cards, and the status pill
// of a publication card.

#include "author_hub/records.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <optional>

namespace evrelle::library {

// A 28 x 28 line drawing: "book", "beta" or "reader" (anything else draws nothing).
class MetricIcon : public QWidget {
    Q_OBJECT
public:
    explicit MetricIcon(const QString& kind, QWidget* parent = nullptr);

    const QString kind;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A figure of the dashboard: its value ("—" when unknown) over its caption, with an icon.
class DashboardMetricCard : public QFrame {
    Q_OBJECT
public:
    DashboardMetricCard(const QString& title, const QString& icon, QWidget* parent = nullptr);

    void set_value(std::optional<qint64> value);

    QLabel* value = nullptr;
    QLabel* caption = nullptr;
};

// The text a record's status pill shows: the publishing and invitation states before the status.
QString work_status_text(const author_hub::AuthorProject& record);

// The status pill of one record, in its status's colours.
class WorkStatusBadge : public QLabel {
    Q_OBJECT
public:
    // `pixel_size` is the text's: 10 px on the dashboard, larger where a page raises it. It lives in
    // the badge's own sheet, which wins over any sheet of the page around it.
    explicit WorkStatusBadge(const author_hub::AuthorProject& record, QWidget* parent = nullptr, int pixel_size = 10);
};

}  // namespace evrelle::library
