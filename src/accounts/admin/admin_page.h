#pragma once

#include "common/json.h"

#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QImage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTableWidget;
class QTabWidget;
class QTimer;
QT_END_NAMESPACE

namespace evrelle {
class WorkerPool;
}
namespace evrelle::shell {
class Prompts;
}
namespace evrelle::accounts {
class EvrelleAccountClient;
}

namespace evrelle::accounts::admin {

class AdminBanner;
class AdminDetailsLabel;
class AdminElidedLabel;
class PortraitLoader;

inline constexpr const char* ADMIN_WORKER = "evrelle-admin";
// Portraits of data URLs are decoded here, beside the request pool, so a page of them keeps
// neither the interface thread nor the next request waiting.
inline constexpr const char* PORTRAIT_WORKER = "evrelle-admin-portraits";
inline constexpr int ADMIN_POLL_MS = 80;
inline constexpr int STACKED_BELOW = 880;
inline constexpr const char* SESSION_MESSAGE = "Your Admin session needs to be refreshed. Reopen Author and try again.";
inline constexpr const char* UNAVAILABLE_ACCOUNT_MESSAGE =
    "Account information is temporarily unavailable. Retry the account or search by its full email with All selected.";

// The administrators' page of the author hub: account search and detail, account actions, the
// directory sync, announcements and the activity log of the hosted account service. It holds no
// credentials: each request runs on a worker with a client of its own, one request at a time,
// and its result is applied on the interface thread by a poll. The hub decides whether the page
// may be seen; the page only asks `role_granted` to show its badge.
class AdminPage : public QWidget {
    Q_OBJECT
public:
    // A request on a worker, given the job's own client; its answer goes to the callback.
    using Operation = std::function<Json(EvrelleAccountClient&)>;
    using Callback = std::function<void(const Json&)>;

    AdminPage(shell::Prompts& prompts, std::function<bool()> role_granted, QWidget* parent = nullptr);
    ~AdminPage() override;

    // Back to the start, whatever is pending: called whenever the administrator role ends.
    void clear();
    // The workspace artwork behind the banner (either may be null); the page looks up its own
    // when it is built.
    void set_artwork(const QImage& background, const QImage& sidebar);

    // Request plumbing: ignored while a request is pending; nothing is queued.
    void run(Operation operation, Callback callback);
    void poll();
    bool pending() const { return pending_.has_value(); }

    void search();
    void reset_search();
    void next_page();
    void previous_page();
    void choose_filter(int index);
    void show_results(const Json& reply);
    void render_account_row(int row, const Json& account);

    void select_account(int row);
    void refresh_account();
    void show_account(const Json& detail);
    void update_details(const Json& detail);
    void load_avatar(const Json& account);

    void toggle_status();
    void save_roles();
    void save_note();
    void save_overview_note();
    void save(Json payload);
    void reset_selected_password();
    void sync_directory(const std::optional<QString>& cursor, int total);
    void add_recipient();
    void clear_recipients();
    void preview_announcement();
    void send_announcement();
    void load_announcements();
    void more_announcements();
    void load_activity();
    void more_activity();
    void view_account_activity();
    void clear_activity_account();
    void filter_activity();

    // State, owned by the interface thread.
    int revision = 0;
    std::optional<QString> selected_id;
    std::optional<Json> data;
    std::optional<QString> cursor;
    std::optional<QString> next_cursor;
    QStringList cursor_stack;
    Json accounts = Json::array();
    std::optional<QPair<QString, Json>> failed_action;
    QList<QPair<QString, QString>> recipient_ids;  // account id and label, in the order added
    std::optional<Json> announcement_retry;
    std::optional<QString> activity_account;
    std::optional<QString> activity_cursor;
    std::optional<QString> announcement_cursor;

    // Controls the hub and tests reach.
    AdminBanner* banner = nullptr;
    QTabWidget* main_tabs = nullptr;
    QLabel* status = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* search_card = nullptr;
    QFrame* detail_card = nullptr;
    QLineEdit* query = nullptr;
    QComboBox* sort = nullptr;
    QList<QPushButton*> chips;
    QTableWidget* results = nullptr;
    QLabel* page_label = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* sync_button = nullptr;

    QLabel* avatar = nullptr;
    AdminElidedLabel* name = nullptr;
    QLabel* status_chip = nullptr;
    AdminElidedLabel* email = nullptr;
    QLabel* joined = nullptr;
    QPushButton* view_activity_button = nullptr;
    QHBoxLayout* chip_row = nullptr;
    QTabWidget* detail_tabs = nullptr;
    QLabel* metric_status = nullptr;
    QLabel* metric_role = nullptr;
    QLabel* metric_login = nullptr;
    QPlainTextEdit* overview_note = nullptr;
    QLabel* recent_note = nullptr;
    QPushButton* status_button = nullptr;
    QTableWidget* history = nullptr;
    QLabel* history_empty = nullptr;
    AdminDetailsLabel* details = nullptr;
    QList<QCheckBox*> role_boxes;  // READER, AUTHOR, ADMIN, STAFF
    QPlainTextEdit* note_editor = nullptr;
    QLabel* notes_text = nullptr;

    QLineEdit* subject = nullptr;
    QPlainTextEdit* message = nullptr;
    QComboBox* audience = nullptr;
    QLabel* recipients_label = nullptr;
    QTableWidget* announcements = nullptr;
    QPushButton* more_announcements_button = nullptr;

    QComboBox* activity_type = nullptr;
    QComboBox* activity_role = nullptr;
    QLineEdit* activity_start = nullptr;
    QLineEdit* activity_end = nullptr;
    QLineEdit* activity_filter = nullptr;
    QTableWidget* activity = nullptr;
    QPushButton* more_activity_button = nullptr;

    PortraitLoader* portraits = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Pending {
        QFuture<Json> future;
        Callback callback;
        int revision = 0;
    };

    void build();
    QWidget* build_accounts();
    QWidget* build_detail();
    QWidget* build_announcements();
    QWidget* build_activity();
    QPushButton* button(const QString& text, std::function<void()> callback, bool primary = false);
    void set_controls_enabled(bool enabled);
    void failed(const std::exception* error);
    void refresh_badge();
    void select_filter(int index);
    void status_text(const QString& text);
    void show_empty_detail(const QString& heading);
    void fetch_announcements();
    void fetch_activity();
    void apply_layout();

    shell::Prompts& prompts_;
    std::function<bool()> role_granted_;
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<WorkerPool> portrait_pool_;
    QTimer* timer_ = nullptr;
    std::optional<Pending> pending_;
    QList<QPushButton*> action_buttons_;
    QButtonGroup* chip_group_ = nullptr;
    int filter_index_ = 0;
    QScrollArea* accounts_scroll_ = nullptr;
};

// The page the hub makes its last page: `role_granted` answers whether the administrator role is
// granted now; questions go through `prompts`.
AdminPage* make_admin_page(QWidget* parent, shell::Prompts& prompts, std::function<bool()> role_granted);

}  // namespace evrelle::accounts::admin
