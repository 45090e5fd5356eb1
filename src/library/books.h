#pragma once

#include "common/json.h"
#include "library/works.h"

#include <QString>
#include <QStringList>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

// The dashboard's books: works merged further through identity aliases, the lifecycle stage of
// each record and book, where opening a book leads, its context lines and what needs the author.
// Recomputed from the records on every refresh; nothing is kept.
namespace evrelle::library {

// The lifecycle stages in order; a stage's position is its rank.
inline constexpr const char* STAGES[] = {"Writing",   "Beta Reading",     "Beta Complete", "Ready to Format",
                                         "Formatting", "Formatted",       "Ready to Publish", "Publishing",
                                         "Published", "Update Available"};
inline constexpr int STAGE_COUNT = int(std::size(STAGES));

struct DashboardBook {
    AuthorWork work;
    QString primary_status;
    QString destination;  // "publication", "beta" or "work"
    QStringList context;  // at most two lines

    const QString& book_id() const { return work.key; }
    QString title() const;
    // The record whose cover stands for the book.
    ProjectPtr cover_project() const;
};

// One row of the dashboard's attention list; `book` indexes the books it was made from.
struct AttentionRow {
    std::size_t book = 0;
    QString explanation;
    QString action;
    QString destination;
};

// A message of the dashboard's message panel; the window offers none.
using author_hub::DashboardMessage;

QString stage(const AuthorProject& project);
// The rank of the record's stage among STAGES, or -1 for a status outside them.
int rank(const AuthorProject& project);
// "project:" and "publication:" aliases of every identity the work's records carry.
std::set<QString> aliases(const AuthorWork& work);

// The author preferences that take books off the Dashboard: keys hidden until restored, and the
// aliases of books removed for good.
inline constexpr char HIDDEN_DASHBOARD_ITEMS[] = "hiddenDashboardItems";
inline constexpr char DELETED_DASHBOARD_ITEMS[] = "deletedDashboardItems";
// The texts of a stored list; a missing list or anything else in it counts as absent.
std::set<QString> stored_texts(const OrderedJson& stored, const char* key);
std::vector<DashboardBook> dashboard_books(const Projects& projects);
// What a book published from this computer reads while the service cannot be reached: its own
// record is missing, and the stage of its manuscript's copy is not the book's.
inline constexpr char STATUS_UNAVAILABLE[] = "Status Unavailable";
// Marks such books of `books` (a local record carries `published_identity`, none came from the service).
void mark_unreachable(std::vector<DashboardBook>& books);
std::vector<AttentionRow> dashboard_attention(const std::vector<DashboardBook>& books);

using author_hub::MAX_SERVICE_COUNT;
using author_hub::service_count;
// One decimal, the exact value rounded half to even, "." whatever the locale.
QString one_decimal(double value);

// Copies of the records (each with its own `extra`), with the stored Format cover of each saved
// manuscript attached as Base64 `cover_bytes` (and `published_identity` when Publish gave it one). Reads packages: workers only. A package unchanged
// since it was last read here (same path, size and time) is not read again.
Projects hydrate_saved_projects(const Projects& projects);

}  // namespace evrelle::library
