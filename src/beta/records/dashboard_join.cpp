// The beta dashboard's join of the cloud record with the reader journal, on the interface thread,
// and the texts the dashboard shows for times and declines.
#include "author_hub/records.h"
#include "beta/records/beta_entries.h"
#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "beta/records/snapshot_facts.h"
#include "common/storage/sqlite.h"
#include "common/local_time.h"
#include "common/text.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/validators.h"

#include <QHash>
#include <QTimeZone>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace evrelle::beta {

namespace {

// The instant of a time text for ordering; absent or unreadable texts come first.
std::int64_t instant_of(const OrderedJson& value) {
    // The smallest value makes a missing time lose each "newer than" comparison and sink to the
    // end of a newest-first list.
    if (!value.is_string()) return std::numeric_limits<std::int64_t>::min();
    // Instants are in microseconds since the epoch, as the arithmetic in relative_time and
    // submitted_text shows.
    return reader::stamp_instant(to_qstring(value.get_ref<const std::string&>())).value_or(std::numeric_limits<std::int64_t>::min());
}

// Tests only for a text that is not empty, not for a readable time; an unreadable one still counts
// as activity here but orders last through instant_of.
bool has_activity(const OrderedJson& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// A reader without an address gives an empty text, which callers must not treat as a match.
QString lower_address(const std::optional<QString>& email) { return email.value_or(QString()).trimmed().toLower(); }

// A row's progress from 0 to 100: the reported fraction scaled and clamped; 100 once completed.
double scaled_progress(const OrderedJson& row) {
    // Completion is tested before the fraction, so a completed row with a stale or missing
    // fraction still reads 100.
    if (member(row, "completed") == true) return 100;
    const OrderedJson& fraction = member(row, "progress");
    if (!fraction.is_number()) return 0;
    const double value = fraction.get<double>();
    // Clamping would let a NaN through, so values that are not finite are turned into 0 first.
    if (!std::isfinite(value)) return 0;
    // For example 0.42 becomes 42, 1.2 becomes 120 and is cut to 100, and -0.1 becomes 0.
    return std::clamp(value * 100, 0.0, 100.0);
}

// The order of the tests is the precedence: a declined reader stays Declined even when paused, and
// a paused one hides a delivery failure. It expects progress already scaled to 0–100, so it runs
// only after the rows are joined.
QString status_of(const OrderedJson& row) {
    const bool accepted = member(row, "accepted") == true;
    const OrderedJson& progress = member(row, "progress");
    const double percent = progress.is_number() ? progress.get<double>() : 0;
    if (member_text(row, "state") == u"declined") return QStringLiteral("Declined");
    if (member(row, "paused") == true) return QStringLiteral("Paused");
    if (member_text(row, "delivery") == u"failed") return QStringLiteral("Delivery Issue");
    // Exact equality works because scaled_progress returns precisely 100 for completed rows and
    // for fractions cut at the top. A fraction of 0.996 gives 99.6 and stays Reading.
    if (accepted && percent == 100) return QStringLiteral("Finished");
    if (accepted && percent > 0) return QStringLiteral("Reading");
    if (accepted) return QStringLiteral("Accepted");
    if (member(row, "invited") == true) return QStringLiteral("Invited");
    // Reached only by rows that are neither accepted nor invited, which are the readers known to
    // the journal alone. Any delivery state other than failed counts as sent.
    if (!member(row, "delivery").is_null()) return QStringLiteral("Manuscript sent");
    return QStringLiteral("Assigned");
}

struct JournalSnapshot {
    QString id, reader;
    OrderedJson delivery;  // null without a delivery row
};

// The left join keeps snapshots that have no delivery row. Callers rely on the descending seq
// order: the front entry gives the version, and the first entry per reader gives the newest
// delivery.
std::vector<JournalSnapshot> document_snapshots(SQLite::Database& database, const QString& document) {
    SQLite::Statement query(database, "SELECT s.id, s.reader, d.state FROM snapshots s LEFT JOIN deliveries d "
                                      "ON d.snapshot = s.id WHERE s.document = ? ORDER BY s.seq DESC");
    sqlite::bind_text(query, 1, document);
    std::vector<JournalSnapshot> found;
    while (query.executeStep()) {
        found.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                         query.getColumn(2).isNull() ? OrderedJson() : ordered_text(sqlite::text(query.getColumn(2)))});
    }
    return found;
}

// A known code reads as its text; anything else the reader typed is kept as written, on one line.
QString table_text(const auto& table, const QString& key, const char* otherwise) {
    // The code must match exactly. With the decline table "no_time" reads "Don't have time", while
    // a typed text with stray spaces or line breaks is only tidied, and a blank one gives the
    // fallback text.
    for (const auto& [code, text] : table)
        if (key == QLatin1String(code)) return QString::fromUtf8(text);
    const QString written = key.simplified();
    return written.isEmpty() ? QString::fromUtf8(otherwise) : written;
}

// "1 minute ago", "5 minutes ago".
QString ago(std::int64_t count, const char* one, const char* many) { return counted(count, one, many) + QStringLiteral(" ago"); }

}  // namespace

// Builds the record in stages that depend on their order: cloud rows come first, journal readers
// join them, comments then update the activity, and statuses and counts are worked out last from
// the finished rows. Without a cloud record the same stages run on an empty object, leaving only
// journal readers and local comments.
BetaDashboardData aggregate_dashboard(const reader::ReaderStore& store, const author_hub::AuthorProject& project,
                                      const std::optional<CloudDashboard>& cloud) {
    const QString document = project.project_id;
    BetaDashboardData data;

    // 1. The journal's beta row, its readers and the document's snapshots, newest first.
    const std::optional<reader::BetaProject> beta = store.beta_project(document);
    const std::vector<reader::BetaReader> journal_readers = store.beta_readers(document);
    const reader::IdSet removed_readers = store.removed_beta_readers(document);
    const reader::IdSet addressed_ids = store.addressed_comments(document);
    const std::vector<OrderedJson> payloads = store.comments(document);
    std::vector<JournalSnapshot> snapshots;
    std::unordered_map<QString, std::vector<ChapterMarker>> markers;
    store.read([&](SQLite::Database& database) {
        snapshots = document_snapshots(database, document);
        if (!snapshots.empty()) data.version = snapshot_head(database, store.path(), snapshots.front().id).source_version;
        // Only the snapshots that comments point to have their markers read.
        for (const OrderedJson& comment : payloads) {
            const QString snapshot = member_text(comment, "snapshot_id");
            // Many comments can share a snapshot, so the markers of each are read once and kept by
            // snapshot id.
            if (!snapshot.isEmpty() && !markers.count(snapshot))
                markers.emplace(snapshot, snapshot_markers(database, store.path(), snapshot));
        }
    });
    std::unordered_map<QString, OrderedJson> newest_delivery;
    // The snapshots are newest first and try_emplace keeps the first, so each reader gets the
    // delivery of the newest snapshot. If that one has no delivery row the value is null, even
    // when an older snapshot was delivered.
    for (const JournalSnapshot& snapshot : snapshots) newest_delivery.try_emplace(snapshot.reader, snapshot.delivery);

    // The journal's own title wins; the project's title stands in when there is no beta row or its
    // title is empty.
    data.title = beta && !beta->title.isEmpty() ? beta->title : project.title;
    if (beta) data.status = beta->state;
    else if (member(project.extra, "beta_state").is_string()) data.status = member_text(project.extra, "beta_state");
    else data.status = QStringLiteral("unknown");

    // 2. Local comments with an id and not deleted, one per id in arrival order.
    std::vector<OrderedJson> comments;
    // Maps a comment id to its index in comments. A later payload with the same id replaces the
    // earlier content but keeps its place, so the list stays in order of first arrival.
    std::unordered_map<QString, std::size_t> comment_place;
    for (const OrderedJson& comment : payloads) {
        const QString id = member_text(comment, "comment_id");
        if (id.isEmpty() || member(comment, "deleted") == true) continue;
        auto [place, added] = comment_place.try_emplace(id, comments.size());
        if (added) comments.push_back(comment);
        else comments[place->second] = comment;
    }

    // 3. Cloud rows; of two with one key, the newer activity wins and a tie goes to the later.
    std::vector<OrderedJson>& rows = data.readers;
    // Holds indexes rather than pointers, because rows may move in memory as it grows.
    std::unordered_map<QString, std::size_t> row_of_key;
    // Named so that it outlives the reference below, which binds to it when there is no cloud
    // record.
    const OrderedJson no_cloud = OrderedJson::object();
    const OrderedJson& record = cloud ? *cloud : no_cloud;
    const OrderedJson& progress_rows = member(record, "betaProgress");
    if (progress_rows.is_array()) {
        for (const OrderedJson& progress : progress_rows) {
            if (!listed_invitation_state(member_text(progress, "state"))) continue;
            QString key = member_text(progress, "readerKey");
            if (key.isEmpty()) key = member_text(progress, "invitationId");
            // A row with neither a readerKey nor an invitationId cannot be merged or told apart,
            // so it is dropped.
            if (key.isEmpty()) continue;
            OrderedJson row = progress;
            row["key"] = ordered_text(key);
            // Replaces the reported fraction with a percentage. It must be computed once, from the
            // original row: 0.5 becomes 50, and scaling that again would give 100.
            row["progress"] = scaled_progress(progress);
            // Only the claimed state counts as accepted; the accepted, reading and finished counts
            // and the average all rest on this flag.
            row["accepted"] = member_text(progress, "state") == u"claimed";
            row["invited"] = true;
            const QString shown = member_text(progress, "displayName");
            row["name"] = ordered_text(shown.isEmpty() ? QStringLiteral("Beta reader") : shown);
            OrderedJson activity = member(progress, "lastActivity");
            // A reader who declined may have no reading activity, so the time of the status change
            // stands in for it.
            if (!has_activity(activity) && member_text(progress, "state") == u"declined") activity = member(progress, "statusChangedAt");
            row["activity"] = has_activity(activity) ? activity : OrderedJson();
            auto [place, added] = row_of_key.try_emplace(key, rows.size());
            // The comparison reads both activities before the row is moved. When neither time can
            // be read, both are the smallest value, which is a tie, and the later row wins.
            if (added) rows.push_back(std::move(row));
            else if (instant_of(row["activity"]) >= instant_of(rows[place->second]["activity"])) rows[place->second] = std::move(row);
        }
    }
    const OrderedJson& removed_emails = member(record, "removedEmails");
    // The comparison is exact, so the caller passes an address already trimmed and lower-cased, as
    // the list's entries are.
    const auto removed_email = [&](const QString& email) {
        if (!removed_emails.is_array()) return false;
        for (const OrderedJson& listed : removed_emails)
            if (listed.is_string() && to_qstring(listed.get_ref<const std::string&>()) == email) return true;
        return false;
    };

    // 4. Journal readers join their row, or become rows of their own.
    std::unordered_map<QString, QString> journal_names;
    for (const reader::BetaReader& reader : journal_readers) {
        // The name is noted before the removed check, so comments left by a removed reader can
        // still be shown under it.
        journal_names.emplace(reader.id, reader.name);
        if (removed_readers.count(reader.id)) continue;
        const QString email = lower_address(reader.email);
        OrderedJson* match = nullptr;
        for (OrderedJson& row : rows) {
            // The reader id or the address may make the match. The empty check matters: without
            // it, a reader who has no address would join the first row that has none.
            if (member_text(row, "readerId") == reader.id ||
                (!email.isEmpty() && member_text(row, "email").trimmed().toLower() == email)) {
                match = &row;
                break;
            }
        }
        if (!match) {
            // A journal reader without a row whose invitation was revoked is not listed again as a
            // local reader.
            if (removed_email(email)) continue;
            OrderedJson row = OrderedJson::object();
            // The prefix keeps keys of journal-only rows apart from the cloud keys.
            row["key"] = ordered_text(QStringLiteral("local:") + reader.id);
            // Null, unlike 0, says that no progress is known for this reader.
            row["progress"] = nullptr;
            row["accepted"] = false;
            row["invited"] = false;
            row["name"] = ordered_text(reader.name);
            row["activity"] = nullptr;
            rows.push_back(std::move(row));
            // Taken after the push, since growing the vector may move its rows. The pointer is
            // used only within this pass of the loop, for the same reason.
            match = &rows.back();
        }
        OrderedJson& row = *match;
        row["readerId"] = ordered_text(reader.id);
        // The journal's name replaces the cloud's display name, while for the address the row's
        // own value is preferred and the journal's only fills a gap.
        row["name"] = ordered_text(reader.name);
        const QString own = member_text(row, "email");
        row["email"] = ordered_text(!own.isEmpty() ? own : reader.email.value_or(QString()));
        row["paused"] = reader.paused;
        const auto delivery = newest_delivery.find(reader.id);
        // Null means no delivery, which status_of tells apart from a failed or a sent one.
        row["delivery"] = delivery == newest_delivery.end() ? OrderedJson() : delivery->second;
    }

    // 5. Comments: the newest activity, the section each falls in, the latest list.
    std::map<QString, std::pair<qint64, std::size_t>> section_counts;  // title -> count, first met
    // Counts the local comments per reader, so that the service's own count can later be added
    // without counting the same comments twice.
    std::unordered_map<QString, qint64> local_by_reader;
    for (const OrderedJson& comment : comments) {
        const QString reader_id = member_text(comment, "reader_id");
        ++local_by_reader[reader_id];
        OrderedJson* row = nullptr;
        for (OrderedJson& candidate : rows)
            if (!reader_id.isEmpty() && member_text(candidate, "readerId") == reader_id) {
                row = &candidate;
                break;
            }
        const OrderedJson& created = member(comment, "created_at");
        // Moves the reader's activity forward only. A comment with an unreadable time has the
        // smallest instant and cannot replace anything.
        if (row && instant_of(created) > instant_of((*row)["activity"])) (*row)["activity"] = created;
        QString section;
        const OrderedJson& start = member(comment, "start_offset");
        const auto found = markers.find(member_text(comment, "snapshot_id"));
        if (start.is_number() && found != markers.end()) {
            // The loop does not stop at the first hit, so the last marker at or before the comment
            // wins, which relies on markers being in text order. With markers at 0, 500 and 900, a
            // comment at 600 falls in the second. A comment before the first marker gets no
            // section.
            for (const ChapterMarker& marker : found->second)
                if (marker.offset <= start.get<double>()) section = marker.title;
        }
        if (!section.isEmpty()) {
            // The map's size before the insert serves as the order of first meeting: the first
            // title gets 0, the second new one 1. An existing title keeps its number.
            auto [count, added] = section_counts.try_emplace(section, 0, section_counts.size());
            ++count->second.first;
        }
        OrderedJson shown = comment;
        // The name comes from the joined row, then from the journal, which covers removed readers,
        // then from a neutral label.
        QString name = row ? member_text(*row, "name") : QString();
        if (name.isEmpty()) {
            const auto journal_name = journal_names.find(reader_id);
            name = journal_name != journal_names.end() ? journal_name->second : QStringLiteral("Beta reader");
        }
        shown["reader_name"] = ordered_text(name);
        // The placeholder is only for display; a comment without a section is not counted in
        // section_counts.
        shown["section"] = ordered_text(section.isEmpty() ? QStringLiteral("Manuscript passage") : section);
        data.latest.push_back(std::move(shown));
    }
    // The stable sort keeps arrival order among comments with equal times, and those with
    // unreadable times end up last.
    std::stable_sort(data.latest.begin(), data.latest.end(), [](const OrderedJson& a, const OrderedJson& b) {
        return instant_of(member(a, "created_at")) > instant_of(member(b, "created_at"));
    });

    // 6. Statuses and counts.
    double progress_sum = 0;
    qint64 with_progress = 0;
    data.comments = qint64(comments.size());
    for (OrderedJson& row : rows) {
        // Set here because it needs the paused, delivery and progress values that the earlier
        // stages wrote.
        row["status"] = ordered_text(status_of(row));
        // Reading a missing key through operator[] would insert a null; the accepted, invited and
        // progress keys were set on each row in stage 3 or 4.
        const bool accepted = row["accepted"] == true;
        const OrderedJson& progress = row["progress"];
        const double percent = progress.is_number() ? progress.get<double>() : 0;
        data.invited += row["invited"] == true;
        data.accepted += accepted;
        data.declined += member_text(row, "state") == u"declined";
        data.reading += accepted && percent > 0 && percent < 100;
        data.finished += accepted && percent == 100;
        // Only accepted readers with a known progress enter the average, and one at 0 counts too:
        // 0, 50 and 100 average 50.
        if (accepted && progress.is_number()) {
            progress_sum += percent;
            ++with_progress;
        }
        data.failures += member_text(row, "delivery") == u"failed";
        // The service's count may include comments the journal already holds, so only the excess
        // is added. With 5 reported and 3 local the total grows by 2; with 2 reported and 3 local
        // it stays as it is.
        if (const std::optional<qint64> reported = author_hub::service_count(member(row, "comments"))) {
            const QString reader_id = member_text(row, "readerId");
            // A row without a reader id has no local comments to set against the reported number,
            // so all of it is added.
            const qint64 local = reader_id.isEmpty() ? 0 : local_by_reader[reader_id];
            // Each count is held to its range, and so is their sum, which the tiles show.
            data.comments = std::min(data.comments + std::max<qint64>(0, *reported - local), author_hub::MAX_SERVICE_COUNT);
        }
    }
    // The author's actions on this book that the service refused wait in Reader Sync like a
    // failed delivery.
    data.failures = std::min(data.failures + author_hub::service_count(member(record, "refusedActions")).value_or(0),
                             author_hub::MAX_SERVICE_COUNT);
    // Halves go to the even neighbour.
    data.average = with_progress ? qint64(std::nearbyint(progress_sum / double(with_progress))) : 0;
    // Only comments kept in stage 2 are looked up, so an addressed id whose comment is gone adds
    // nothing.
    for (const OrderedJson& comment : comments)
        data.addressed += addressed_ids.count(member_text(comment, "comment_id")) ? 1 : 0;
    // Comments known only from the service's count land here: with 3 local comments, 2 of them
    // addressed, and 2 more reported, the total is 5 and 3 are unaddressed.
    data.unaddressed = data.comments - data.addressed;

    // 7. Final reviews of this document, newest first, named after their reader row.
    const OrderedJson& reviews = member(record, "finalReviews");
    if (reviews.is_array()) {
        for (const OrderedJson& review : reviews) {
            // The list may come from any cloud record the caller passes, so document and feedback
            // are checked here too.
            if (!member(review, "feedback").is_object() || member_text(review, "documentId") != document) continue;
            OrderedJson kept = review;
            const QString invitation = member_text(review, "invitationId");
            for (const OrderedJson& row : rows)
                if (!invitation.isEmpty() && member_text(row, "invitationId") == invitation) {
                    // The row's name is the current one and replaces the name stored when the
                    // review was fetched. A review whose invitation has no row, such as a revoked
                    // one, keeps its stored name.
                    kept["readerName"] = row["name"];
                    break;
                }
            data.final_reviews.push_back(std::move(kept));
        }
    }
    // Follows the same preference as review_time, submission before completion, but yields an
    // instant to sort by.
    const auto review_instant = [](const OrderedJson& review) {
        const OrderedJson& submitted = member(review, "feedbackSubmittedAt");
        return instant_of(has_activity(submitted) ? submitted : member(review, "completedAt"));
    };
    std::stable_sort(data.final_reviews.begin(), data.final_reviews.end(),
                     [&](const OrderedJson& a, const OrderedJson& b) { return review_instant(a) > review_instant(b); });
    // Counts the reviews that passed the checks above, not those in the record.
    data.completion_notes = qint64(data.final_reviews.size());

    // The map is ordered by title, so its entries are copied to a vector to be ranked by count.
    std::vector<std::pair<QString, std::pair<qint64, std::size_t>>> ranked(section_counts.begin(), section_counts.end());
    // Higher counts come first, and equal counts go by which section was met first. Those numbers
    // are unique, so no two entries tie and a plain sort gives a fixed order.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second.first != b.second.first ? a.second.first > b.second.first : a.second.second < b.second.second;
    });
    // At most five sections are kept; the first of them also gives the most commented title below.
    for (std::size_t at = 0; at < ranked.size() && at < 5; ++at) data.sections.push_back({ranked[at].first, ranked[at].second.first});
    data.most_commented = data.sections.empty() ? QStringLiteral("No comments yet") : data.sections.front().first;
    return data;
}

OrderedJson dashboard_json(const BetaDashboardData& data) {
    // Copies the items into a JSON array, so an empty vector becomes an empty list rather than
    // null.
    const auto list = [](const std::vector<OrderedJson>& items) {
        OrderedJson array = OrderedJson::array();
        for (const OrderedJson& item : items) array.push_back(item);
        return array;
    };
    OrderedJson sections = OrderedJson::array();
    // Each section is a two-element list of title and count, such as ["Chapter 2", 4], which keeps
    // the ranked order.
    for (const auto& [title, count] : data.sections) sections.push_back(OrderedJson::array({title.toStdString(), count}));
    OrderedJson record = OrderedJson::object();
    record["title"] = ordered_text(data.title);
    record["status"] = ordered_text(data.status);
    record["readers"] = list(data.readers);
    record["invited"] = data.invited;
    record["accepted"] = data.accepted;
    record["declined"] = data.declined;
    record["reading"] = data.reading;
    record["finished"] = data.finished;
    record["average"] = data.average;
    record["comments"] = data.comments;
    record["addressed"] = data.addressed;
    record["unaddressed"] = data.unaddressed;
    record["reactions"] = data.reactions;
    record["completion_notes"] = data.completion_notes;
    record["final_reviews"] = list(data.final_reviews);
    record["most_commented"] = ordered_text(data.most_commented);
    record["sections"] = std::move(sections);
    record["latest"] = list(data.latest);
    record["failures"] = data.failures;
    record["version"] = data.version;
    return record;
}

QString relative_time(const QString& value, const QDateTime& now) {
    if (value.isEmpty()) return QStringLiteral("No activity yet");
    const std::optional<std::int64_t> instant = reader::stamp_instant(value);
    if (!instant) return QStringLiteral("Activity time unavailable");
    // The current time is scaled from milliseconds to microseconds to match the instant, and the
    // difference is then cut to whole seconds. A time in the future, for instance from a clock
    // that runs ahead, becomes 0 and reads "Just now".
    const std::int64_t age = std::max<std::int64_t>(0, (now.toMSecsSinceEpoch() * 1000 - *instant) / 1000000);
    if (age < 60) return QStringLiteral("Just now");
    // Divisions round down: 150 seconds gives 2 minutes, and 7199 seconds still gives 1 hour
    // below.
    if (age < 3600) return ago(age / 60, "minute", "minutes");
    if (age < 86400) return ago(age / 3600, "hour", "hours");
    // This goes by elapsed time, not by the calendar: from 24 up to 48 hours reads "Yesterday", so
    // the day count that follows starts at 2.
    if (age < 172800) return QStringLiteral("Yesterday");
    return ago(age / 86400, "day", "days");
}

QString comments_text(qint64 count) {
    return counted(count, "comment", "comments");
}

QString submitted_text(const QString& value, const QLocale& locale) {
    const std::optional<std::int64_t> instant = reader::stamp_instant(value);
    if (!instant) return value;
    // The instant is in microseconds while Qt takes milliseconds, hence the division by 1000.
    return local_time_text(QDateTime::fromMSecsSinceEpoch(*instant / 1000, QTimeZone::utc()), locale);
}

QString decline_summary(const OrderedJson& reader) {
    if (member_text(reader, "state") != u"declined") return {};
    // With the codes "no_time" and "maybe" this gives "Don't have time · Might read later: Maybe".
    // Missing answers get their own fallback texts, so both halves are always filled.
    return table_text(DECLINE_REASONS, member_text(reader, "declineReason"), "Reason not provided") +
           QStringLiteral(" · Might read later: ") +
           table_text(READ_LATER, member_text(reader, "readLater"), "Not answered");
}

}  // namespace evrelle::beta
