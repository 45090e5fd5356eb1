#pragma once
// The Insights dashboard of one payload: metric cards, the Reader Journey and Reading Pace chart
// cards, observations, top signals and the feature cards that open the page's detail tabs. The
// overview form shows the basic counts only.

#include "library/insights_model.h"

#include <QWidget>

class QGridLayout;
class QTabWidget;

namespace evrelle::library {

class ActionCard;
class Card;
class ChartCard;

// What the dashboard uses of the Insights page.
class InsightsHost {
public:
    virtual ~InsightsHost() = default;
    // Sets the status line above the tabs; hides it for an empty text.
    virtual void show_status(const QString& text) = 0;
    // The page's detail tabs, by title.
    virtual QTabWidget* tabs() const = 0;
};

class InsightsDashboard : public QWidget {
    Q_OBJECT
public:
    // Error for a payload member of the wrong type.
    InsightsDashboard(InsightsHost* page, const InsightsPayload& payload, bool overview_only = false, QWidget* parent = nullptr);

    // Shows the page's tab titled `target`, else a status sentence.
    void open_feature(const QString& target);
    // Selects the point of the mapped section at `section` (its place in the payload) in the Reading
    // Pace chart for the target "pace", else in Reader Journey, and gives that chart the focus.
    void focus_section(int section, const QString& target);
    // Places the cards for the current width; only a change of width class re-places them.
    void reflow();

    const DashboardModel& model() const { return model_; }
    int columns() const { return columns_; }

    QList<Card*> metric_cards;
    QList<ActionCard*> feature_cards;
    QList<ActionCard*> signal_cards;
    ChartCard* journey = nullptr;
    ChartCard* pace = nullptr;
    Card* meaning = nullptr;
    Card* signal_card = nullptr;
    Card* building = nullptr;
    Card* explore = nullptr;
    QGridLayout* metric_grid = nullptr;
    QGridLayout* analytics_grid = nullptr;
    QGridLayout* feature_grid = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_full();
    void build_overview();

    InsightsHost* page_;
    DashboardModel model_;
    int columns_ = 0;
};

}  // namespace evrelle::library
