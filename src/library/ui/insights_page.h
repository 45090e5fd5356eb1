#pragma once
// The Insights page at its least: the first listed publication's current results, read on the
// "evrelle-insights" workers and shown as the dashboard, with the pending and failure states.

#include "author_hub/records.h"
#include "common/workers.h"
#include "library/insights_pages.h"
#include "library/ui/insights_dashboard.h"
#include "library/ui/insights_library.h"

#include <QDateTime>
#include <QFuture>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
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

// The developer-mode scenarios, in the order the scenario chooser lists them.
extern const QStringList SCENARIOS;

// The payload the local simulator makes for `scenario`: "node" runs the simulator module in the
// "tools" folder beside "assets"; the scenario is an argument of its own, never part of a program
// text. At most 30 s and 2 MiB of output. Error when it cannot run or answers no JSON; always Error
// outside the test build, which alone has developer mode.
InsightsPayload simulate(const QString& scenario);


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
    // Developer mode (test build, EVRELLE_INSIGHTS_DEV "1"): shows local test analytics of the
    // chosen scenario, read through `simulate`.
    void generate_test_analytics();
    bool developer() const { return developer_; }
    QComboBox* scenarios() const { return scenario_; }
    // Selects the page titled `name`; "Overview" or "Current Insights" while a saved report is
    // shown loads the current results first and opens that page once they are shown.
    void open_destination(const QString& name);
    QComboBox* book_chooser() const { return books_; }
    QLabel* update_label() const { return update_; }
    // The clock that decides whether an update was "today" (tests set it).
    void set_clock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    QComboBox* details_menu() const { return details_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* back_button() const { return back_; }
    QList<QPushButton*> destinations() const { return destinations_; }
    // Shows this page through the hub and loads the saved report `id` there.
    void open_owned_snapshot(const QString& id);
    // Forgets every loaded, pending and listed item.
    void clear_test();

    // Opens the manuscript of the listed book at the chapter `section` of `payload`'s behaviour,
    // through the host; nothing while manuscript navigation is off, for local test analytics or
    // without a listed book.
    void navigate(int section, const InsightsPayload& payload);
    // The never-shown "Show manuscript navigation in Insights"; toggling it shows the held payload again.
    QCheckBox* overlay() const { return overlay_; }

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
    void submit(std::function<InsightsPayload()> operation, const QString& status);
    // Shows `payload`: every page is built first, and only then replaces what is shown and becomes
    // `data`; Error (and nothing changed) for a payload that cannot be shown.
    void render(const InsightsPayload& payload, bool keep_status = false);
    std::unique_ptr<QScrollArea> build_page(const InsightsPagePlan& plan, const std::shared_ptr<const InsightsPayload>& payload);
    QTableWidget* table(const InsightsTable& rows, QWidget* parent);
    void show_failure();
    // The back button, the checked destination and the details menu after the pages changed.
    void sync_controls();
    // The book selected in the book chooser; none when no book is listed.
    author_hub::ProjectPtr selected() const;
    // Adds the page "Saved Snapshots" with a new list of the saved reports, loading.
    void saved_snapshots();
    void clear_pages();
    QVBoxLayout* add_page(const QString& title);
    static std::unique_ptr<QScrollArea> new_page(QVBoxLayout*& layout);
    void empty_state(QVBoxLayout* layout);

    author_hub::AuthorHub& hub_;
    std::function<InsightsPayload(const author_hub::AuthorProject&)> load_;
    std::shared_ptr<SharedIdentity> shared_identity_;
    WorkerPool pool_;
    QTimer* poll_ = nullptr;
    QLabel* status_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* overlay_ = nullptr;
    QComboBox* books_ = nullptr;
    QLabel* update_ = nullptr;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    QComboBox* details_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* back_ = nullptr;
    QList<QPushButton*> destinations_;
    std::optional<QString> next_destination_;
    QComboBox* scenario_ = nullptr;
    bool developer_ = false;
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
