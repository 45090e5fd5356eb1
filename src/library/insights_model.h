#pragma once
// What the Insights dashboard shows of one payload, computed without widgets (the dashboard
// widgets show it; pmqtool prints it): metric cards, the two charts' measures, observations, top
// signals and the feature cards. It shows aggregates only and never interprets the manuscript: its
// observations are fixed sentences filled with the payload's numbers.

#include "library/insights_chart.h"
#include "library/insights_payload.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace evrelle::library {

// The display text of one aggregate value (the one rule of the chapter panel and the page).
QString text(const OrderedJson& value, bool percent = false, bool seconds = false);

// A section's short axis tick: its title ("Mapped section" without one), or the digits alone of a
// title that is just "Chapter", white space and digits.
QString section_tick(const QString& title);

struct MetricCardData {
    QString title;
    QString value;
    QString detail;
    QString definition;
    QString glyph;
};

struct Observation {
    QString title;
    QString detail;
};

struct Signal {
    QString title;
    QString detail;   // the section's title, " · " and the row's figure
    QString target;   // "journey" or "pace"
    int section = -1;
    QString tooltip() const;
};

struct FeatureCard {
    QString title;
    QString detail;
    QString target;  // the title of the page's detail tab it opens
};

// The full-form card shown in place of the charts while behaviour may not be shown.
struct BuildingCard {
    QString title;
    QString subtitle;
};

struct DashboardModel {
    bool overview_only = false;
    bool snapshot = false;
    QString context;
    QList<MetricCardData> metrics;
    // Overview form: "Sample starts" and "Sample completions" with their values, when known.
    QList<QPair<QString, QString>> samples;
    bool behavior_shown = false;
    std::optional<BuildingCard> building;
    ChartModes journey;
    ChartModes pace;
    QList<Observation> observations;
    QList<Signal> signal_rows;
    QString explore_title;
    QList<FeatureCard> features;
};

// Everything the dashboard shows of `payload`; Error for a member of the wrong type.
DashboardModel dashboard_model(const InsightsPayload& payload, bool overview_only = false);
// Up to three observations over the shown behaviour.
QList<Observation> observations(const InsightsPayload& payload);
ChartModes journey_modes(const InsightsPayload& payload);
ChartModes pace_modes(const InsightsPayload& payload);
QList<Signal> top_signals(const InsightsPayload& payload);

// The status line when a feature's tab is missing.
QString feature_unavailable(bool snapshot);

inline constexpr const char* JOURNEY_TITLE = "Reader Journey";
inline constexpr const char* JOURNEY_SUBTITLE = "How readers progress through your work.  i";
inline constexpr const char* JOURNEY_EXPLANATION =
    "Progress retention is the share of starters reaching each milestone. Section continuation compares adjacent entry "
    "counts, can exceed 100%, and is not a drop-off diagnosis. Missing values stay private.";
inline constexpr const char* PACE_TITLE = "Reading Pace";
inline constexpr const char* PACE_SUBTITLE = "How readers spend time with your work.  i";
inline constexpr const char* PACE_CARD_EXPLANATION =
    "Active time excludes idle time. Time by section is not reading speed: section lengths differ. Session endings are "
    "ordinary breaks, not proof of abandonment.";
inline constexpr const char* NO_OBSERVATION = "More activity is needed for a reliable observation.";
inline constexpr const char* NO_SIGNAL = "Section signals appear when mapped activity is available.";
inline constexpr const char* EXPLORE_SUBTITLE = "Understand how readers experience your work.";

}  // namespace evrelle::library
