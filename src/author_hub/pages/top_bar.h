#pragma once

#include "common/json.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTimer;
class QToolButton;
class QWidgetAction;

namespace evrelle::author_hub {

class HubHost;

// One thing the top bar's search found.
struct SearchResult {
    QString category;  // "Books", "Readers" or "Navigation"
    QString title;
    QString detail;
    std::function<void()> activate;
};

// Looks through what the hub has already loaded: book titles, the readers of their deliveries,
// the navigation entries and the Reader Feedback inbox. Every term of the query must occur in a
// value, case folded.
std::vector<SearchResult> search_dashboard(HubHost& hub, const QString& query);

QIcon search_icon();
QIcon bell_icon();

// The bar above the hub's pages: search, notifications bell and profile menu.
class AuthorTopBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int NOTIFICATION_INTERVAL_MS = 60000;
    static constexpr int MAX_PER_CATEGORY = 8;

    explicit AuthorTopBar(HubHost& hub, QWidget* parent = nullptr);

    void set_account(const Json& account);
    void refresh_notifications();
    // The 60-second tick: reads the cache again and, while the bar shows, asks for a pass.
    void notification_tick();
    // Asks for a cloud pass when signed in.
    void request_sync();
    void update_search();
    void activate_result(QListWidgetItem* item);
    void update_profile_text();
    // The bell's and the profile button's menus; `show_…` runs them modally below the button.
    QMenu* notifications_menu();
    QMenu* profile_menu();
    void show_notifications();
    void show_profile();
    void open_notification(const Json& summary);
    // What choosing a notification does, in the bell's menu or through its accessible entries:
    // closes the open menu, then opens the notification.
    void choose_notification(const Json& summary);
    // A child menu in the bar's look.
    QMenu* menu();

    Json account = Json::object();
    QString name = QStringLiteral("Your account");
    QString initials = QStringLiteral("YA");
    QString role = QStringLiteral("Author");
    Json records = Json::array();  // the notification summaries last loaded
    bool load_failed = false;      // the last load failed: no summaries to show

    QLineEdit* search = nullptr;
    QListWidget* results = nullptr;
    QMenu* search_menu = nullptr;
    QToolButton* bell = nullptr;
    QToolButton* profile = nullptr;
    QTimer* notification_timer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void add_notification(QMenu* menu, const Json& summary);
    // Puts the loaded summaries into the bell's menu, in place of what it showed.
    void fill_notifications(QMenu* menu);
    // One accessible entry under the bell for each loaded summary.
    void list_notifications_under_bell();
    void move_current(int step);
    void run_menu(QMenu* menu, QWidget* below);

    HubHost& hub_;
    QWidgetAction* results_action_ = nullptr;
    std::vector<SearchResult> shown_;
    QPointer<QMenu> open_menu_;
    // The last bell menu made and the summaries it shows: while it is open, a load that brings
    // others fills it again.
    QPointer<QMenu> notification_menu_;
    Json in_menu_;
    // The summaries the bell's accessible entries stand for.
    Json under_bell_ = Json::array();
    // Notifications opened here: read for the bell at once, though the store they come from may
    // learn it only after its next sync.
    QSet<QString> read_here_;
};

}  // namespace evrelle::author_hub
