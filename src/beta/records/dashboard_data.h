#pragma once
// One beta read's dashboard data: what the account service knows of its invitations, reading
// progress and final reviews (loaded on the reader worker), joined on the interface thread with
// what the reader journal knows into one row per reader.
#include "author_hub/records.h"
#include "common/json.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::reader {
class AccountBetaClient;
class ReaderService;
class ReaderStore;
}  // namespace evrelle::reader

namespace evrelle::beta {

inline constexpr std::array<std::pair<const char*, const char*>, 4> DECLINE_REASONS{{
    {"changed_mind", "Changed my mind"},
    {"no_time", "Don't have time"},
    {"other_commitments", "Something else came up"},
    {"not_right_fit", "This book is not the right fit for me"},
}};
inline constexpr std::array<std::pair<const char*, const char*>, 3> READ_LATER{{
    {"yes", "Yes"},
    {"maybe", "Maybe"},
    {"no", "No"},
}};

inline constexpr const char* SYNC_WARNING = "Manuscript or feedback sync needs retry: ";
inline constexpr const char* PROGRESS_WARNING =
    "Reading progress is temporarily unavailable. Invitation acceptance is current.";
inline constexpr const char* REVIEWS_WARNING =
    "Final reviews could not refresh. Previously received reviews are shown; retry Refresh.";
inline constexpr const char* INVALID_INVITATION_CURSOR = "Invalid invitation cursor";
inline constexpr const char* INVALID_REVIEW_CURSOR = "Invalid final review cursor";

// The cloud side of a dashboard (a `CloudDashboard`): every key of the service's beta insights
// answer, then `betaProgress`, `finalReviews`, `removedEmails`, `accountId`, `syncWarning` and
// `refusedActions` (the author's actions on its invitations that the service refused for good).
using CloudDashboard = OrderedJson;

// Blocking, on the reader worker: the account, one token for every request, the sync pass of the
// beta journal (when `sync`), the document's invitations, the reading metrics and the final
// reviews, which are kept in the journal's `beta_final_reviews`. Throws when the account or the
// invitations cannot be read; the other failures become warnings.
CloudDashboard load_cloud_dashboard(const reader::ReaderService& service, reader::AccountBetaClient& client,
                                    const QString& document, bool sync = true);

// A beta read's dashboard (`BetaDashboardData`).
struct BetaDashboardData {
    QString title;
    QString status;
    std::vector<OrderedJson> readers;  // `DashboardReaderRow`s
    qint64 invited = 0, accepted = 0, declined = 0, reading = 0, finished = 0, average = 0;
    qint64 comments = 0, addressed = 0, unaddressed = 0, reactions = 0, completion_notes = 0;
    std::vector<OrderedJson> final_reviews;
    QString most_commented;
    std::vector<std::pair<QString, qint64>> sections;
    std::vector<OrderedJson> latest;  // comment records, newest first
    qint64 failures = 0;
    OrderedJson version;  // the newest snapshot's `source_version`; null without snapshots
};

// The journal's cache of final reviews, made by the first load that keeps one; `payload` is the
// review as the service sent it with the reader's name added as `readerName`.
inline constexpr const char* FINAL_REVIEWS_TABLE =
    "CREATE TABLE IF NOT EXISTS beta_final_reviews (owner TEXT NOT NULL, document TEXT NOT NULL, invitation TEXT NOT NULL, "
    "snapshot TEXT NOT NULL, payload TEXT NOT NULL, PRIMARY KEY (owner, document, invitation, snapshot))";

// A final review the journal keeps after its beta read's removal finished.
struct KeptReview {
    QString document;
    QString title;  // the beta read's title as its removal request recorded it
    OrderedJson review;
};
// The final reviews of `owner` (an account id) whose beta reads were removed, in the order they
// were first kept; none for an empty owner. Reads only.
std::vector<KeptReview> removed_beta_reviews(const reader::ReaderStore& store, const QString& owner);
// When a final review was submitted, else when its reading was completed.
QString review_time(const OrderedJson& review);

// Interface thread: joins the cloud record (or none) with the journal. Reads only.
BetaDashboardData aggregate_dashboard(const reader::ReaderStore& store, const author_hub::AuthorProject& project,
                                      const std::optional<CloudDashboard>& cloud = std::nullopt);
// The record by field name.
OrderedJson dashboard_json(const BetaDashboardData& data);

// "Just now", "5 minutes ago", "Yesterday", … for an ISO-8601 time with its zone; "No activity
// yet" for none, "Activity time unavailable" for any other text.
QString relative_time(const QString& value, const QDateTime& now = QDateTime::currentDateTimeUtc());
// "1 comment", "3 comments".
QString comments_text(qint64 count);
// An ISO-8601 time with its zone as the author reads times everywhere (`local_time_text`); a text
// that is no such time as it stands.
QString submitted_text(const QString& value, const QLocale& locale = QLocale::system());
// The reason and the read-later answer of a declined reader; empty for anyone else.
QString decline_summary(const OrderedJson& reader);

}  // namespace evrelle::beta
