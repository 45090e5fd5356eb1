#pragma once

#include "common/json.h"

#include <QFuture>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// The shared vocabulary of the author hub and its host: lifecycle records, the hub account
// summary and the table of host operations the hub reaches everything through.
namespace evrelle::author_hub {

enum class AuthorProjectKind { BOOK, BETA };

enum class AuthorProjectStatus { UNKNOWN, DRAFT, PUBLISHED, PULLED, ARCHIVED, ACTIVE_BETA, BETA_DRAFT, COMPLETED_BETA };

QString kind_text(AuthorProjectKind kind);
// The text pills and lists show ("Status unavailable", "Draft", …).
QString status_text(AuthorProjectStatus status);
// The status whose text equals `text` regardless of case, if any.
std::optional<AuthorProjectStatus> status_from_text(const QString& text);

// One lifecycle record. Held by shared pointer: the hub, its pages and the window update the
// same record in place.
struct AuthorProject {
    AuthorProject(QString project_id, QString title) : project_id(std::move(project_id)), title(std::move(title)) {}

    QString project_id;
    QString title;
    AuthorProjectKind kind = AuthorProjectKind::BOOK;
    AuthorProjectStatus status = AuthorProjectStatus::DRAFT;
    QString subtitle;
    QString cover_path;
    QString price_text;
    QString version_text;
    QString readers_text;
    QString updated_text;
    QString manuscript_path;
    QString remote_id;
    OrderedJson extra = OrderedJson::object();  // the producer's own fields and flags
};

using ProjectPtr = std::shared_ptr<AuthorProject>;
using Projects = std::vector<ProjectPtr>;

ProjectPtr make_project(const QString& project_id, const QString& title);
// A record of its own with its own `extra`, for results that cross threads.
Projects copy_projects(const Projects& projects);

// The hub account summary is signed in exactly when it has an id and `signedIn` is not false.
bool signed_in(const Json& account);
// Whether `object` has `key` set to the boolean true (not merely a truthy value).
bool exactly_true(const Json& object, const char* key);

// The most a count from the service or the records (readers, ratings, comments) is taken for: far
// above any real count, and low enough that the counts of many books add up without overflow.
inline constexpr qint64 MAX_SERVICE_COUNT = 1'000'000'000'000;
// A count as a card shows it, held to 0…MAX_SERVICE_COUNT; none when it is no whole number.
std::optional<qint64> service_count(const OrderedJson& value);

// Set on a beta record whose invitations the service could not give this time: its invitation
// counts, when it has any, are the last ones known.
inline constexpr char INVITATIONS_UNAVAILABLE[] = "invitations_unavailable";

// One library load's result.
struct AuthorLibrary {
    Projects projects;
    Json account = Json::object();
    QString message;
    QString state = QStringLiteral("ready");       // "ready", "auth" or "error"
    QString beta_state = QStringLiteral("ready");  // "ready", "partial" or "loading"
};

// Interim results a running load leaves for the interface thread, first in, first out.
class LibraryUpdates {
public:
    void push(AuthorLibrary update);
    std::optional<AuthorLibrary> take();

private:
    std::mutex mutex_;
    std::deque<AuthorLibrary> queue_;
};

// A load in progress: what to show at once, interim results, and the final one.
struct PendingLoad {
    Projects initial_projects;
    std::shared_ptr<LibraryUpdates> dashboard_updates;
    QFuture<AuthorLibrary> result;
};

using ProjectsLoad = std::variant<Projects, PendingLoad>;

// The host's operations; each is empty unless the host offers it, and a control is offered only
// when its operation is present. Called on the interface thread.
struct AuthorHubCallbacks {
    std::function<ProjectsLoad()> load_projects;
    std::function<void()> new_book;
    std::function<void(const ProjectPtr&)> open_in_write;
    std::function<void(const ProjectPtr&)> locate_manuscript;
    std::function<void()> new_publication;
    std::function<void(const ProjectPtr&)> manage_publication;
    std::function<void(const ProjectPtr&)> publish_project;
    std::function<void(const ProjectPtr&)> pull_publication;
    std::function<void(const ProjectPtr&)> republish_publication;
    std::function<void(const ProjectPtr&)> delete_publication;
    std::function<void()> debug_delete_all;
    std::function<void(const ProjectPtr&)> view_as_reader;
    std::function<bool()> ensure_beta_access;
    // Whether the Beta Reading page may show; without it, `ensure_beta_access` decides. The page
    // also shows without the reader journal, saying why it can do nothing.
    std::function<bool()> ensure_betas_page;
    std::function<void()> new_beta;
    std::function<void(const ProjectPtr&)> start_beta_project;
    std::function<void(const ProjectPtr&)> manage_beta;
    std::function<void(const ProjectPtr&)> open_feedback;
    std::function<void()> open_feedback_inbox;
    std::function<void()> add_reader;
    std::function<void(const ProjectPtr&)> open_formatter;  // a null record: no record
    std::function<void(const ProjectPtr&)> open_query;      // a null record: no record
    std::function<Json()> account_summary;
    std::function<QFuture<std::optional<Json>>(const Json&)> sync_profile;
    std::function<Json()> load_notifications;
    // Asks for a cloud pass that brings the account's new notifications into the cache.
    std::function<void()> sync_notifications;
    std::function<void(const Json&)> open_notification;
    std::function<void(const QString&)> mark_notification_read;
    std::function<void()> sign_out;
    std::function<Json()> dashboard_messages;
    std::function<void(const Json&)> open_dashboard_message;
    std::function<void()> open_dashboard_message_history;
    std::function<void(const ProjectPtr&, const QString&, const QString&)> open_insights_location;
    std::function<void()> clear_insights_context;
};

// A message of the Dashboard's message box from Evrelle.
struct DashboardMessage {
    QString message_id;
    QString title;
    QString preview;
    QString date;
};

// The hub palette.
inline constexpr const char* ACCENT = "#b9501b";
inline constexpr const char* ACCENT_HOVER = "#9e4215";
inline constexpr const char* ACCENT_SOFT = "#fff3e9";
inline constexpr const char* TEXT = "#26211e";
inline constexpr const char* MUTED = "#756d66";
inline constexpr const char* MUTED_2 = "#9a918a";
inline constexpr const char* BORDER = "#e1d8d0";
inline constexpr const char* BORDER_STRONG = "#d6c9be";
inline constexpr const char* BG = "#f5f0e8";
inline constexpr const char* SOFT = "#f0eae4";
inline constexpr const char* SIDEBAR = "#26211e";
inline constexpr const char* SIDEBAR_HOVER = "#372f2a";
inline constexpr const char* SIDEBAR_SELECTED = ACCENT;
inline constexpr const char* SUCCESS = "#2f7d52";
inline constexpr const char* SUCCESS_BG = "#eaf6ef";
inline constexpr const char* WARNING = "#9a6724";
inline constexpr const char* WARNING_BG = "#fff4df";
inline constexpr const char* DANGER = "#a33a32";
inline constexpr const char* DANGER_BG = "#fbeceb";
inline constexpr const char* NEUTRAL_BG = "#efebe7";
inline constexpr const char* PANEL = "#fffdfa";

// A status pill's (text colour, background colour).
std::pair<QString, QString> _status_style(AuthorProjectStatus status);

}  // namespace evrelle::author_hub
