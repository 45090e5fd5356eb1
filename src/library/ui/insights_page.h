#pragma once
// The Insights page: the author's listed books with their covers, the current results or a frozen
// report of one book read on the "evrelle-insights" workers and shown as the dashboard and its detail
// pages, the comparison of published books, and the pending and failure states.

#include "author_hub/records.h"
#include "common/workers.h"
#include "library/insights_pages.h"
#include "library/ui/insights_dashboard.h"
#include "library/ui/insights_library.h"
#include "library/ui/library_cards.h"

#include <QDateTime>
#include <QFuture>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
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

// The current results of `project` (a beta read's from the "beta" context), or with a non-empty
// `snapshot` that saved report, on a worker with a client of its own. AccountError on failure.
InsightsPayload load_insights(const author_hub::AuthorProject& project, const QString& snapshot = {});
// What the page reads a book's results with (`load_insights`; tests give their own).
using InsightsLoader = std::function<InsightsPayload(const author_hub::AuthorProject& project, const QString& snapshot)>;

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
    // From this width the six controls stand in one row.
    static constexpr int WIDE_FROM = 1100;
    // Entering the page again loads nothing until this long after the last shown payload.
    static constexpr double RELOAD_AFTER_SECONDS = 300;
    static constexpr int COMPARED_BOOKS = 10;

    // `load` replaces `load_insights` and `covers` the cover loader (tests).
    explicit InsightsPage(author_hub::AuthorHub& hub, InsightsLoader load = {}, QWidget* parent = nullptr,
                          CoverFetch covers = {});
    ~InsightsPage() override;

    // Re-lists the books; loads the chosen one's current results when the choice changed or nothing
    // is held, else reloads what is shown once it is older than RELOAD_AFTER_SECONDS.
    void rebuild();
    // Loads the current results of the listed book again.
    void refresh();
    // Loads the saved report chosen in the period chooser, else the current results.
    void load_selected_snapshot();
    // Asks for the side-by-side figures of the first COMPARED_BOOKS listed publications.
    void compare_books();
    // Developer mode (EVRELLE_INSIGHTS_DEV "1"): shows local test analytics of the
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
    // The monotonic clock in seconds that the reload rule reads (tests set it).
    void set_monotonic(std::function<double()> seconds) { monotonic_ = std::move(seconds); }
    QComboBox* period_chooser() const { return periods_; }
    QPushButton* compare_button() const { return compare_; }
    // The controls stand in one row.
    bool wide() const { return wide_.value_or(false); }
    QGridLayout* controls() const { return controls_; }
    bool covers_pending() const { return !cover_jobs_.empty(); }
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pending {
        QFuture<InsightsPayload> future;
        int revision = 0;
        QString owner;
    };

    struct CoverJob {
        author_hub::ProjectPtr project;
        QFuture<QByteArray> future;
    };

    void submit(const author_hub::ProjectPtr& project, const QString& snapshot, const QString& status);
    void submit(std::function<InsightsPayload()> operation, const QString& status);
    // Shows `payload`: every page is built first, and only then replaces what is shown and becomes
    // `data`; Error (and nothing changed) for a payload that cannot be shown.
    void render(const InsightsPayload& payload, bool keep_status = false);
    std::unique_ptr<QScrollArea> build_page(const InsightsPagePlan& plan, const std::shared_ptr<const InsightsPayload>& payload);
    // Appends a plain-text help label (information role), with `tooltip` when one is given.
    QLabel* label(QVBoxLayout* layout, const QString& text, const QString& tooltip = {});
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
    void render_comparison(const OrderedJson& books);
    // The period chooser's entries (text, report id) that `payload` brings: the saved reports of
    // current results, or the report itself.
    static QList<QPair<QString, QString>> period_entries(const InsightsPayload& payload);
    // The period chooser as `payload` has it: current results list their saved reports, a report
    // is chosen (added when not listed).
    void fill_periods(const InsightsPayload& payload, const QList<QPair<QString, QString>>& entries);
    void reset_periods();
    // Places the controls in one row when wide, else in two; only when the wide state changed.
    void lay_out_controls();
    // A listed book's icon: its cover at icon size, else the book artwork while a cover job for
    // its cloud cover is added.
    QIcon book_icon(const author_hub::ProjectPtr& project);
    QIcon cover_icon(const QImage& cover) const;
    void collect_covers();
    // (project id, remote id, kind) of a listed book.
    static QStringList project_key(const author_hub::AuthorProject& project);

    author_hub::AuthorHub& hub_;
    InsightsLoader load_;
    CoverFetch covers_;
    std::function<double()> monotonic_;
    std::shared_ptr<SharedIdentity> shared_identity_;
    WorkerPool pool_;
    QTimer* poll_ = nullptr;
    QTimer* cover_timer_ = nullptr;
    QGridLayout* controls_ = nullptr;
    std::optional<bool> wide_;
    QComboBox* periods_ = nullptr;
    QPushButton* compare_ = nullptr;
    double last_loaded_at_ = 0;
    std::vector<CoverJob> cover_jobs_;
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
    QStringList data_project_key_;
    std::optional<Pending> pending_;
    int request_revision_ = 0;
    std::optional<QString> account_owner_;
};

}  // namespace evrelle::library
