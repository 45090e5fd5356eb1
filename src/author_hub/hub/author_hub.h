#pragma once
// The author workspace: a dark sidebar, the top bar, the library notice and ten pages in a fixed
// order. The hub navigates, loads the library through its host (a pending load polled every
// 100 ms), keeps the library and beta states, grants the administrator role for five minutes after
// a load that says so, syncs the author profile, and holds the transient pages features push.
// All real work is the host's (`AuthorHubCallbacks`) and the pages'.

#include "author_hub/hub/hub_pages.h"
#include "author_hub/records.h"
#include "common/json.h"

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;

namespace evrelle::workspace {
class SidebarArtwork;
}

namespace evrelle::author_hub {

class SimpleToolPage;

// The single-shot timer the administrator role expires on; tests give one they advance.
class RoleTimer {
public:
    virtual ~RoleTimer() = default;
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    std::function<void()> timeout;
};
using RoleTimerFactory = std::function<std::unique_ptr<RoleTimer>()>;

// "beta:" and the project id for a cloud beta, "publication:" and the remote id for a cloud
// publication, else empty.
QString cloud_key(const AuthorProject& record);

enum class TransientSlot { WORK, BETA, LISTING, BETA_SETUP, BETA_READERS, BETA_FEEDBACK_DETAILS, BETA_FINAL_REVIEW,
                          BETA_KEPT_REVIEWS };

class AuthorHub : public QWidget {
    Q_OBJECT
public:
    static constexpr int PAGE_HOME = 0;
    static constexpr int PAGE_BOOKS = 1;
    static constexpr int PAGE_BETAS = 2;
    static constexpr int PAGE_FORMAT = 3;
    static constexpr int PAGE_PUBLISH = 4;
    static constexpr int PAGE_QUERY = 5;
    static constexpr int PAGE_ACCOUNT = 6;
    static constexpr int PAGE_SETTINGS = 7;
    static constexpr int PAGE_INSIGHTS = 8;
    static constexpr int PAGE_ADMIN = 9;
    static constexpr int PAGE_COUNT = 10;
    // The sidebar entry of a page that is no page of the stack's own: Reader Feedback's inbox.
    static constexpr int ENTRY_FEEDBACK = PAGE_COUNT;
    static constexpr int ADMIN_ROLE_MS = 300000;
    static constexpr int POLL_MS = 100;
    // How often the Dashboard, My Books and Beta Reading load the library again while they show.
    static constexpr int LIBRARY_RELOAD_MS = 60000;
    static constexpr int SIDEBAR_WIDTH = 214;
    static constexpr int NARROW_SIDEBAR_WIDTH = 150;
    static constexpr int NARROW_BELOW = 950;
    static constexpr const char* LOADING_NOTICE = "Loading cloud publications… You can continue working in Rudiz.";
    static constexpr const char* FAILURE_NOTICE = "Cloud publications are unavailable. Refresh to retry. Rudiz remains usable.";

    // Builds everything, shows the Dashboard and starts a load. Without a timer factory the role
    // expires on a Qt timer.
    explicit AuthorHub(AuthorHubCallbacks callbacks, AuthorHubPages pages = {}, QWidget* parent = nullptr,
                       RoleTimerFactory role_timer = {});
    ~AuthorHub() override;

    // ---- what pages and the window read ----
    const AuthorHubCallbacks& callbacks() const { return callbacks_; }
    const Projects& projects() const { return projects_; }
    Projects& projects() { return projects_; }
    const QString& library_state() const { return library_state_; }
    const QString& beta_state() const { return beta_state_; }
    bool admin_authorized() const { return admin_authorized_; }
    bool load_pending() const { return pending_load_.has_value(); }
    QStackedWidget* stack() const { return stack_; }
    workspace::SidebarArtwork* sidebar() const { return sidebar_; }
    QScrollArea* sidebar_scroll() const { return sidebar_scroll_; }
    const std::array<QPushButton*, PAGE_COUNT>& nav_buttons() const { return nav_buttons_; }
    // Checks the one sidebar entry of the page the stack shows (a listing or work page: My Books;
    // another transient page: Beta Reading; a hosted window: the entry it was given); other pages
    // leave the sidebar as it is.
    void check_shown();
    // Names the sidebar entry (a page index or ENTRY_FEEDBACK) that shows as current while `page`,
    // a window hosted in the stack, is shown.
    static void set_page_entry(QWidget& page, int entry);
    QPushButton* feedback_button() const { return feedback_button_; }
    QPushButton* back_button() const { return back_button_; }
    const HubPage& page(int index) const { return pages_[index]; }
    const HubPage& top_bar() const { return top_bar_; }
    const ServiceNotice& library_status() const { return notice_; }
    QScrollArea* home_scroll() const { return home_scroll_; }
    SimpleToolPage* format_page() const { return format_page_; }
    SimpleToolPage* publish_page() const { return publish_page_; }
    SimpleToolPage* query_page() const { return query_page_; }
    // The summary the Settings page holds.
    Json account() const;
    // Asked by `show_page` while an embedded workflow runs: false keeps it.
    void set_workflow_leave(std::function<bool(int index)> leave) { workflow_leave_ = std::move(leave); }
    const std::function<bool(int index)>& workflow_leave() const { return workflow_leave_; }
    // Bumped by the Settings page when the signed-in identity changes; guards profile sync results.
    int& profile_identity_epoch() { return profile_identity_epoch_; }

    // ---- navigation ----
    void show_page(int index);
    // Replaces the page in `slot` with `page` (the hub takes it), checks its section's button and
    // shows it.
    void show_transient(TransientSlot slot, QWidget* page);
    QWidget* transient_page(TransientSlot slot) const;

    // ---- the library ----
    void refresh();
    // Loads the library again for the page that shows, so that it tells what readers did since:
    // only while the hub shows the Dashboard, My Books or Beta Reading and no load runs. Unlike
    // `refresh` it leaves the pages opened for one object alone and shows only the final result,
    // in place. Whether a load started.
    bool reload_library();
    // Applies waiting interim results and, once done, the final one; the load timer's slot.
    void poll_load();
    // Hands the records and `account` to the pages; the role is granted only with `authorize`.
    void _render_projects(const Json& account, bool authorize = true);
    QString cloud_state_text() const;
    void expire_admin();

    // ---- the profile ----
    void refresh_profile(bool sync = true);
    // The sync timer's slot.
    void poll_profile_sync();
    bool profile_sync_pending() const { return pending_sync_.has_value(); }

    // ---- operations the pages call ----
    void start_publication();
    bool beta_access_ready();
    void start_beta();
    void open_formatter(const ProjectPtr& record = {});
    void open_query(const ProjectPtr& record = {});
    void open_in_write(const ProjectPtr& record);
    void open_feedback(const ProjectPtr& record);
    void view_as_reader(const ProjectPtr& record);
    void manage_project(const ProjectPtr& record);
    void manage_work(const Projects& work);

signals:
    void exit_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_sidebar();
    void build_pages();
    void check_only(int index);
    int current_page() const;
    void apply_width(int width);
    void fit_brand(int sidebar);
    void withdraw_role();
    void apply_library(AuthorLibrary library);
    void apply_list(const Projects& projects);
    void load_failed();
    // Lends beta records without their service's invitation counts the last ones known, and
    // marks them unavailable when the service could not give them (`unreachable`).
    void keep_beta_counts(bool unreachable);
    void cancel_load();
    void show_notice(const QString& message);
    void start_profile_sync(const Json& account);

    AuthorHubCallbacks callbacks_;
    AuthorHubPages factories_;
    Projects projects_;
    QString library_state_ = QStringLiteral("loading");
    QString beta_state_ = QStringLiteral("loading");
    // The invitation counts each beta read had when the service last gave them, by project id.
    std::map<QString, OrderedJson> beta_counts_;

    QStackedWidget* stack_ = nullptr;
    workspace::SidebarArtwork* sidebar_ = nullptr;
    QScrollArea* sidebar_scroll_ = nullptr;
    // The artwork and the mark beside the product's name, kept whole to be scaled to the sidebar.
    QImage logo_;
    QPixmap mark_;
    QLabel* logo_label_ = nullptr;
    QLabel* mark_label_ = nullptr;
    QLabel* brand_title_ = nullptr;
    QHBoxLayout* brand_ = nullptr;
    int brand_width_ = 0;
    std::array<QPushButton*, PAGE_COUNT> nav_buttons_{};
    QPushButton* feedback_button_ = nullptr;
    QPushButton* earnings_button_ = nullptr;
    QPushButton* back_button_ = nullptr;
    std::array<HubPage, PAGE_COUNT> pages_;
    HubPage top_bar_;
    ServiceNotice notice_;
    QScrollArea* home_scroll_ = nullptr;
    SimpleToolPage* format_page_ = nullptr;
    SimpleToolPage* publish_page_ = nullptr;
    SimpleToolPage* query_page_ = nullptr;
    std::array<QPointer<QWidget>, 8> transient_;

    std::optional<PendingLoad> pending_load_;
    // A sync ended while no library page showed: the next one shown loads again first, so it
    // never opens on what it knew before that sync.
    bool reload_owed_ = false;
    QTimer* load_timer_ = nullptr;
    QTimer* reload_timer_ = nullptr;
    std::unique_ptr<RoleTimer> admin_role_timer_;
    bool admin_authorized_ = false;
    std::function<bool(int)> workflow_leave_;
    int profile_identity_epoch_ = 0;

    std::optional<QFuture<std::optional<Json>>> pending_sync_;
    QString sync_account_id_;
    int sync_epoch_ = 0;
    bool sync_again_ = false;
    QTimer* sync_timer_ = nullptr;
};

}  // namespace evrelle::author_hub
