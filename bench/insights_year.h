#pragma once
// A year of a published book's reading results, and the page's detail tabs the Insights dashboard
// opens into, for the benchmarks that show the dashboard.
#include "library/insights_payload.h"
#include "library/ui/insights_dashboard.h"

#include <QDate>
#include <QTabWidget>
#include <QWidget>
#include <string>

namespace evrelle::bench {

using library::InsightsHost;
using library::InsightsPayload;

inline constexpr int CHAPTERS = 40;
inline constexpr int DAYS = 365;

class InsightsTabs : public InsightsHost {
public:
    InsightsTabs() {
        for (const char* title : {"Reading Patterns", "Manuscript", "Chapter Retention"}) {
            tabs_.addTab(new QWidget, QString::fromUtf8(title));
        }
    }
    void show_status(const QString&) override {}
    QTabWidget* tabs() const override { return const_cast<QTabWidget*>(&tabs_); }

private:
    QTabWidget tabs_;
};

// Current results of a published book: every chapter in both editions, a ten-step funnel and one
// trend row a day for a year, with a few private days as gaps.
inline InsightsPayload year_payload() {
    OrderedJson chapters = OrderedJson::array();
    for (const char* edition : {"e1", "e2"}) {
        for (int chapter = 1; chapter <= CHAPTERS; ++chapter) {
            chapters.push_back({{"editionId", edition},
                                {"title", "Chapter " + std::to_string(chapter)},
                                {"continuation", 0.7 + 0.3 * double((chapter * 7) % 11) / 10},
                                {"relativePace", 0.6 + 0.5 * double((chapter * 5) % 9) / 8},
                                {"averageActiveSeconds", 240 + (chapter * 37) % 600},
                                {"stops", (chapter * 3) % 13},
                                {"rereads", (chapter * 5) % 7}});
        }
    }
    OrderedJson funnel = OrderedJson::array();
    for (int step = 0; step <= 10; ++step) {
        funnel.push_back({{"progress", double(step) / 10}, {"retention", 1.0 - 0.06 * step}});
    }
    OrderedJson trends = OrderedJson::array();
    const QDate first(2025, 1, 1);
    for (int day = 0; day < DAYS; ++day) {
        OrderedJson row{{"date", first.addDays(day).toString(Qt::ISODate).toStdString()},
                        {"readers", 20 + (day * 13) % 40},
                        {"sessions", 30 + (day * 17) % 70}};
        if (day % 29 == 5) {
            row["activeSeconds"] = nullptr;
        } else {
            row["activeSeconds"] = 3600 + (day * 211) % 9000;
        }
        trends.push_back(row);
    }
    return OrderedJson{
        {"context", "published"},
        {"updatedAt", "2026-01-01T09:00:00Z"},
        {"basic", {{"started", 1800}, {"completed", 640}, {"readers", 1650}, {"completionRate", 0.36}}},
        {"operational", {{"reactions", {{"loved", 220}, {"obsessed", 220}, {"okay", 40}}}, {"sampleStarts", 900}}},
        {"behavior",
         {{"sessionCount", 24000},
          {"averageSessionSeconds", 1240},
          {"medianSessionsToCompletion", 6.0},
          {"returnRate", 0.71},
          {"funnel", funnel},
          {"chapters", chapters},
          {"trends", trends}}}};
}

// Whether a widget painted since `watch`.

}  // namespace evrelle::bench
