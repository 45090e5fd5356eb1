/*
 * Turns the hub's lifecycle values into display text and colours, reads account flags and service
 * counts strictly by JSON type, and passes interim library loads between threads. The status table
 * serves both directions of the text conversion. LibraryUpdates guards its queue with a mutex, so
 * a loading thread can push while the interface thread takes.
 */
#include "author_hub/records.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace evrelle::author_hub {

namespace {

struct StatusName {
    AuthorProjectStatus status;
    const char* text;
};

// The UNKNOWN row must stay first, because status_text falls back to entry 0 for a status without
// a row. A new status needs a row here, or its text cannot be parsed back.
constexpr std::array<StatusName, 8> STATUS_NAMES = {{
    {AuthorProjectStatus::UNKNOWN, "Status unavailable"},
    {AuthorProjectStatus::DRAFT, "Draft"},
    {AuthorProjectStatus::PUBLISHED, "Published"},
    {AuthorProjectStatus::PULLED, "Pulled"},
    {AuthorProjectStatus::ARCHIVED, "Archived"},
    {AuthorProjectStatus::ACTIVE_BETA, "Active Beta"},
    {AuthorProjectStatus::BETA_DRAFT, "Beta Draft"},
    {AuthorProjectStatus::COMPLETED_BETA, "Completed Beta"},
}};

}  // namespace

QString kind_text(AuthorProjectKind kind) {
    return kind == AuthorProjectKind::BETA ? QStringLiteral("beta") : QStringLiteral("book");
}

QString status_text(AuthorProjectStatus status) {
    for (const StatusName& name : STATUS_NAMES) {
        if (name.status == status) return QString::fromLatin1(name.text);
    }
    return QString::fromLatin1(STATUS_NAMES[0].text);
}

// Case is ignored but spaces are not: "active beta" matches, " Active Beta" does not.
std::optional<AuthorProjectStatus> status_from_text(const QString& text) {
    for (const StatusName& name : STATUS_NAMES) {
        if (text.compare(QLatin1String(name.text), Qt::CaseInsensitive) == 0) return name.status;
    }
    return std::nullopt;
}

ProjectPtr make_project(const QString& project_id, const QString& title) {
    return std::make_shared<AuthorProject>(project_id, title);
}

Projects copy_projects(const Projects& projects) {
    Projects copies;
    copies.reserve(projects.size());
    for (const ProjectPtr& project : projects) {
        // Null entries are dropped, so the result can be shorter than the input and its positions
        // may not line up with it.
        if (project) copies.push_back(std::make_shared<AuthorProject>(*project));
    }
    return copies;
}

bool signed_in(const Json& account) {
    if (!account.is_object() || json_text(account, "accountId").isEmpty()) return false;
    const auto flag = account.find("signedIn");
    // Only a boolean false signs the account out; a missing flag, null or 0 leaves it signed in.
    return flag == account.end() || !(flag->is_boolean() && !flag->get<bool>());
}

bool exactly_true(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<qint64> service_count(const OrderedJson& value) {
    // Unsigned values come first because is_number_integer accepts them too, and one above the
    // signed range would turn negative there and be clamped to 0. Here it becomes
    // MAX_SERVICE_COUNT, while -5 takes the next branch and gives 0. A float such as 2.0 gives
    // none.
    if (value.is_number_unsigned()) return qint64(std::min<std::uint64_t>(value.get<std::uint64_t>(), MAX_SERVICE_COUNT));
    if (value.is_number_integer()) return std::clamp<qint64>(value.get<std::int64_t>(), 0, MAX_SERVICE_COUNT);
    return std::nullopt;
}

void LibraryUpdates::push(AuthorLibrary update) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(update));
}

// Does not wait: an empty queue gives none at once. Each call removes one update, so a caller that
// wants them all repeats until none is left.
std::optional<AuthorLibrary> LibraryUpdates::take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    AuthorLibrary next = std::move(queue_.front());
    queue_.pop_front();
    return next;
}

std::pair<QString, QString> _status_style(AuthorProjectStatus status) {
    const auto pair = [](const char* text, const char* background) {
        return std::pair{QString::fromLatin1(text), QString::fromLatin1(background)};
    };
    switch (status) {
    case AuthorProjectStatus::PUBLISHED: return pair(SUCCESS, SUCCESS_BG);
    case AuthorProjectStatus::ACTIVE_BETA: return pair("#93652f", "#f6ead8");
    case AuthorProjectStatus::PULLED: return pair(WARNING, WARNING_BG);
    case AuthorProjectStatus::ARCHIVED: return pair(MUTED, NEUTRAL_BG);
    case AuthorProjectStatus::DRAFT:
    case AuthorProjectStatus::BETA_DRAFT: return pair(ACCENT, ACCENT_SOFT);
    // UNKNOWN and COMPLETED_BETA end up here, as would a status added without a case of its own.
    default: return pair(TEXT, NEUTRAL_BG);
    }
}

}  // namespace evrelle::author_hub
