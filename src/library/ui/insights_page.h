#pragma once
// The Insights page at its least: the first listed publication's current results, read on the
// "evrelle-insights" workers and shown as the dashboard, with the pending and failure states.

#include "author_hub/records.h"
#include "common/workers.h"
#include "library/ui/insights_dashboard.h"

#include <QFuture>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace evrelle::author_hub {
class AuthorHub;
}

namespace evrelle::library {

// The current results of `project` (a beta read's from the "beta" context), on a worker with a
// client of its own. AccountError on failure.
InsightsPayload load_insights(const author_hub::AuthorProject& project);

// The signed-in account id as the UI thread last saw it, readable from the workers.
class SharedIdentity;

class InsightsPage : public QWidget, public InsightsHost {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 100;

    // `load` replaces `load_insights` (tests).
    explicit InsightsPage(author_hub::AuthorHub& hub, std::function<InsightsPayload(const author_hub::AuthorProject&)> load = {},
                          QWidget* parent = nullptr);
    ~InsightsPage() override;

    // Re-lists the books; loads the first one's current results when it changed or nothing is held.
    void rebuild();
    // Loads the current results of the listed book again.
    void refresh();
    // Forgets every loaded, pending and listed item.
    void clear_test();

    void show_status(const QString& text) override;
    QTabWidget* tabs() const override { return tabs_; }
    // The signed-in account id of the hub's account summary; empty when none.
    QString identity() const;

    const std::optional<InsightsPayload>& data() const { return data_; }
    const author_hub::Projects& projects() const { return projects_; }
    bool request_pending() const { return pending_.has_value(); }
    QLabel* status_line() const { return status_; }
    // The dashboards on the pages "Overview" and "Current Insights", when shown.
    InsightsDashboard* overview() const { return overview_; }
    InsightsDashboard* dashboard() const { return dashboard_; }

    // The poll timer's slot: applies the outstanding result once it is ready.
    void collect();

private:
    struct Pending {
        QFuture<InsightsPayload> future;
        int revision = 0;
        QString owner;
    };

    void submit(const author_hub::ProjectPtr& project);
    void render(const InsightsPayload& payload);
    void show_failure();
    void clear_pages();
    QVBoxLayout* add_page(const QString& title);
    void empty_state(QVBoxLayout* layout);

    author_hub::AuthorHub& hub_;
    std::function<InsightsPayload(const author_hub::AuthorProject&)> load_;
    std::shared_ptr<SharedIdentity> shared_identity_;
    WorkerPool pool_;
    QTimer* poll_ = nullptr;
    QLabel* status_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    InsightsDashboard* overview_ = nullptr;
    InsightsDashboard* dashboard_ = nullptr;
    author_hub::Projects projects_;
    std::optional<InsightsPayload> data_;
    QString data_project_;
    std::optional<Pending> pending_;
    int request_revision_ = 0;
    std::optional<QString> account_owner_;
};

}  // namespace evrelle::library
