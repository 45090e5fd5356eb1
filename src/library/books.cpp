/*
 * Turns author records into dashboard books. `hydrate_saved_projects` first adds what the saved
 * packages hold; `dashboard_books` then joins works that share an alias, orders each group's
 * records and derives status, destination and context through `stage` and `rank`.
 * `mark_unreachable` overwrites those three for some books, so it belongs after `dashboard_books`
 * and before `dashboard_attention`, which picks rows by status. The only changing state held
 * between calls is the mutex-guarded package cache in `saved_cover`.
 */
#include "library/books.h"

#include "common/reading_edition.h"
#include "common/text.h"
#include "library/kept_values.h"
#include "library/library_text.h"
#include "model/storage/package.h"
#include "publishing/edition_record.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <tuple>

namespace evrelle::library {

using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;

namespace {

bool has_status(const AuthorProject& project, AuthorProjectStatus status) { return project.status == status; }

// Matches without regard to case and reads underscores as spaces, so `ready_to_format` gives
// `Ready to Format`. It returns the spelling in STAGES because later code compares stages exactly;
// nullopt sends `stage` on to its other rules.
std::optional<QString> stage_named(const QString& text) {
    const QString wanted = QString(text).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    for (const char* known : STAGES)
        if (wanted.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return QString::fromLatin1(known);
    return std::nullopt;
}

// A JSON number as the page writes it: a whole number grouped (held to the counts' range), any
// other as JSON has it.
QString count_text(const OrderedJson& value) {
    if (const std::optional<qint64> count = service_count(value)) return grouped(*count);
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Below 9e15 a double holds whole numbers exactly (the limit is 2^53, about 9.007e15), so
        // the cast loses nothing: 1200.0 reads as 1,200, while 4.5 keeps its JSON text.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9e15) return grouped(qint64(number));
        return to_qstring(value.dump());
    }
    return {};
}

bool non_zero(const OrderedJson* value) {
    return value && value->is_number() && value->get<double>() != 0;
}

const OrderedJson* member(const OrderedJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A count with thousands separators and the noun it counts, singular for one.
QString grouped_count(qint64 number, const char* one, const char* many) {
    return grouped(number) + u' ' + QString::fromUtf8(number == 1 ? one : many);
}

QStringList publication_lines(const AuthorProject& primary) {
    static const OrderedJson EMPTY = OrderedJson::object();
    const OrderedJson* found = extra_value(primary, "performance");
    const OrderedJson& performance = found && found->is_object() ? *found : EMPTY;
    std::optional<qint64> readers;
    if (const OrderedJson* value = member(performance, "readers")) readers = service_count(*value);
    QStringList lines{QStringLiteral("Evrelle Read")};
    if (readers) lines << grouped_count(*readers, "reader", "readers");
    const QString readers_text = grouped(readers.value_or(0));
    const OrderedJson* ratings = member(performance, "ratings");
    const OrderedJson* completed = member(performance, "completed");
    // With a known reader count the fuller text replaces the plain reader line, which keeps the
    // card at two lines: 1200 readers, 30 ratings and a rating of 4.5 give `1,200 readers · 4.5/5
    // (30 ratings)`. Completions count only when there are no ratings.
    if (non_zero(ratings)) {
        // A rating that is no number gives no ratings line: there is nothing to show for it.
        const OrderedJson* rating = member(performance, "rating");
        if (rating && rating->is_number()) {
            lines.back() = QStringLiteral("%1 readers · %2/5 (%3 ratings)")
                               .arg(readers_text, one_decimal(rating->get<double>()), count_text(*ratings));
        }
    } else if (non_zero(completed)) {
        lines.back() = QStringLiteral("%1 readers · %2 completed").arg(readers_text, count_text(*completed));
    }
    return lines;
}

// Zero unread comments or final reviews fall through to the next kind of feedback, while a plain
// comment count is shown even at zero.
QStringList beta_lines(const AuthorProject& primary) {
    QStringList lines;
    if (!primary.readers_text.isEmpty()) lines << primary.readers_text;
    const std::optional<qint64> unread = extra_count(primary, "unread_comments");
    const std::optional<qint64> comments = extra_count(primary, "comments");
    const std::optional<qint64> reviews = extra_count(primary, "final_reviews");
    // The card has room for one line of feedback: the most pressing.
    if (unread && *unread > 0) lines << grouped_count(*unread, "unread comment", "unread comments");
    else if (reviews && *reviews > 0) lines << counted(*reviews, "final review", "final reviews");
    else if (comments) lines << grouped_count(*comments, "comment", "comments");
    return lines;
}

QStringList work_lines(const AuthorProject& primary) {
    QStringList lines;
    if (const std::optional<qint64> words = extra_whole(primary, "word_count"); words && *words >= 0)
        lines << grouped_count(*words, "word", "words");
    const QString edited = human_date(primary.updated_text);
    if (!edited.isEmpty()) lines << QStringLiteral("Edited ") + edited;
    return lines;
}

// The destination is tested before the status, so published and beta books show their figures
// whatever their exact stage. `primary` is the record with the highest stage and `work_primary`
// the work's own primary; they differ when a beta read ranks above its manuscript.
QStringList context_lines(const QString& status, const QString& destination, const AuthorProject& primary,
                          const AuthorProject& work_primary) {
    if (destination == u"publication") return publication_lines(primary);
    if (destination == u"beta") return beta_lines(primary);
    if (status == u"Ready to Publish") return {QStringLiteral("Formatting complete"), QStringLiteral("Ready for publishing setup")};
    if (status == u"Formatted") return {QStringLiteral("Formatting complete")};
    if (status == u"Formatting") return {QStringLiteral("Print and ebook design")};
    if (status == u"Publishing") return {QStringLiteral("Publishing setup in progress")};
    if (status == u"Ready to Format") return {QStringLiteral("Ready for book design")};
    return work_lines(work_primary);
}

bool shares(const std::set<QString>& one, const std::set<QString>& other) {
    return std::any_of(one.begin(), one.end(), [&](const QString& alias) { return other.count(alias) > 0; });
}

// The stored cover of a saved package, kept by file identity so an unchanged file is read once.
struct SavedCover {
    qint64 size = -1;
    qint64 modified = 0;
    QString project_id;
    QByteArray cover;
    bool built = false;      // the Format record holds an edition with built pages
    bool published = false;  // Publish gave the manuscript a book identity
};

// A kept result is used only while size and modification time both match; otherwise the package is
// read again. The lock is not held during the read, so slow disk work does not block other
// threads, though two of them may read the same package at once.
std::optional<SavedCover> saved_cover(const QString& path) {
    static std::mutex mutex;
    static KeptValues<QString, SavedCover> kept;
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    {
        const std::lock_guard lock(mutex);
        const SavedCover* found = kept.find(info.absoluteFilePath());
        if (found && found->size == size && found->modified == modified) return *found;
    }
    SavedCover read;
    read.size = size;
    read.modified = modified;
    try {
        // Three entries, each checked, rather than the whole book: its text is not needed here.
        const model::PackageEntries package(path);
        // The manifest comes before the settings and each field is stored as soon as it is known.
        // If settings.json cannot be read, the project id and published flag survive, and the
        // cover and built flag keep their defaults.
        const Json manifest = package.object("manifest.json");
        read.project_id = json_text(manifest, "projectId");
        read.published = !json_text(manifest, "book_id").isEmpty();
        const Json settings = package.object("settings.json");
        read.cover = publishing::stored_formatter_cover(settings, [&package](const std::string& name) { return package.read(name); });
        read.built = publishing::has_built_edition(settings);
    } catch (const std::exception&) {
        // A damaged or unreadable package only loses its cover, and is not read again unchanged.
    }
    const std::lock_guard lock(mutex);
    return kept.keep(info.absoluteFilePath(), read);
}

}  // namespace

// A true tie such as 4.25 gives 4.2. A value too long for the buffer, such as 1e100, gives an
// empty text.
QString one_decimal(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (written.ec != std::errc()) return {};
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

// The first rule that applies wins: an update, publication, a named status, publishing setup, a
// format project, then the record's kind and status. A named status thus overrides the draft and
// beta rules but cannot take a published record back. The result is an entry of STAGES or the
// status's own text.
QString stage(const AuthorProject& project) {
    if (extra_true(project, "update_available") || extra_true(project, "updateAvailable")) return QStringLiteral("Update Available");
    if (has_status(project, AuthorProjectStatus::PUBLISHED)) return QStringLiteral("Published");
    const OrderedJson* workflow = extra_value(project, "workflow_status");
    // A null or empty workflow status counts as not given, and `format_status` is read instead.
    // One that is given but matches no stage does not fall back to it.
    const bool workflow_given = workflow && !workflow->is_null() && !(workflow->is_string() && workflow->get_ref<const std::string&>().empty());
    const OrderedJson* named = workflow_given ? workflow : extra_value(project, "format_status");
    if (named && named->is_string())
        if (const std::optional<QString> found = stage_named(to_qstring(named->get_ref<const std::string&>()))) return *found;
    if (extra_true(project, "publishing_setup") || (!project.remote_id.isEmpty() && has_status(project, AuthorProjectStatus::DRAFT)))
        return QStringLiteral("Publishing");
    if (extra_true(project, "format_project")) return QStringLiteral("Formatting");
    if (project.kind == AuthorProjectKind::BETA) {
        if (has_status(project, AuthorProjectStatus::COMPLETED_BETA)) return QStringLiteral("Beta Complete");
        if (has_status(project, AuthorProjectStatus::ACTIVE_BETA)) return QStringLiteral("Beta Reading");
        if (has_status(project, AuthorProjectStatus::BETA_DRAFT)) return QStringLiteral("Writing");
        return author_hub::status_text(project.status);
    }
    if (has_status(project, AuthorProjectStatus::PULLED) || has_status(project, AuthorProjectStatus::ARCHIVED) ||
        has_status(project, AuthorProjectStatus::UNKNOWN))
        return author_hub::status_text(project.status);
    return QStringLiteral("Writing");
}

// Status text outside STAGES, as a pulled or archived record can have, gives -1 and so ranks below
// `Writing`, which is 0.
int rank(const AuthorProject& project) {
    const QString named = stage(project);
    for (int index = 0; index < STAGE_COUNT; ++index)
        if (named == QLatin1String(STAGES[index])) return index;
    return -1;
}

std::set<QString> stored_texts(const OrderedJson& stored, const char* key) {
    std::set<QString> texts;
    // `find` on a value that is no object returns `end()`, so such a `stored` gives an empty set
    // instead of throwing.
    const auto found = stored.find(key);
    if (found == stored.end() || !found->is_array()) return texts;
    for (const OrderedJson& item : *found)
        if (item.is_string()) texts.insert(QString::fromStdString(item.get<std::string>()));
    return texts;
}

// Two works are one book when these sets meet. Each project id is also entered as the publication
// id derived from it, so a local manuscript meets a service record whose `remote_id` is that
// publication id, even when they share no project id.
std::set<QString> aliases(const AuthorWork& work) {
    std::set<QString> found;
    const auto identity = [&](const QString& id) {
        // Without this check, records lacking an id would share one alias and be merged into one
        // book.
        if (id.isEmpty()) return;
        found.insert(QStringLiteral("project:") + id);
        found.insert(QStringLiteral("publication:") + reading_edition::publication_id(id));
    };
    for (const ProjectPtr& record : work.records) {
        identity(record->project_id);
        identity(extra_text(*record, "projectId"));
        if (!record->remote_id.isEmpty()) found.insert(QStringLiteral("publication:") + record->remote_id);
    }
    return found;
}

QString DashboardBook::title() const {
    const ProjectPtr primary = work.primary();
    if (!primary) return {};
    // A manuscript still named by default (a new one's "Untitled", an import's file name) takes the
    // name its author gave its beta read.
    const ProjectPtr beta = work.beta();
    // The beta's title is used only if the primary is another record without a remote id. For a
    // manuscript at `draft.v2.docx` the default name is `draft.v2`: `completeBaseName` cuts only
    // the last suffix.
    if (beta && beta != primary && !beta->title.trimmed().isEmpty() && primary->remote_id.isEmpty()) {
        const QString own = primary->title.trimmed();
        const bool by_default = own.isEmpty() || own == u"Untitled" ||
                                (!primary->manuscript_path.isEmpty() && QFileInfo(primary->manuscript_path).completeBaseName() == own);
        if (by_default) return beta->title;
    }
    return primary->title;
}

// A published service record wins wherever it stands in the list. Otherwise the first record with
// cover bytes or an existing cover file is taken, so the order set by `dashboard_books` matters.
// The fallback may have no cover.
ProjectPtr DashboardBook::cover_project() const {
    for (const ProjectPtr& record : work.records)
        if (!record->remote_id.isEmpty() && has_status(*record, AuthorProjectStatus::PUBLISHED)) return record;
    for (const ProjectPtr& record : work.records) {
        if (!extra_text(*record, "cover_bytes").isEmpty()) return record;
        if (!record->cover_path.isEmpty() && QFileInfo(record->cover_path).isFile()) return record;
    }
    return work.primary();
}

std::vector<DashboardBook> dashboard_books(const Projects& projects) {
    std::vector<AuthorWork> groups;
    for (AuthorWork& work : aggregate_works(projects)) {
        const std::set<QString> own = aliases(work);
        std::vector<std::size_t> matching;
        for (std::size_t index = 0; index < groups.size(); ++index)
            if (shares(own, aliases(groups[index]))) matching.push_back(index);
        if (matching.empty()) {
            groups.push_back(std::move(work));
            continue;
        }
        // One work can link groups that had nothing in common: with groups {a} and {b}, a work
        // carrying both matches indices 0 and 1. Group 0 takes all the records and keeps its key,
        // and group 1 is dropped, so groups never share an alias.
        AuthorWork& first = groups[matching.front()];
        first.records.insert(first.records.end(), work.records.begin(), work.records.end());
        for (auto other = matching.begin() + 1; other != matching.end(); ++other) {
            const Projects& taken = groups[*other].records;
            first.records.insert(first.records.end(), taken.begin(), taken.end());
        }
        // Erasing from the highest index down keeps the remaining indices valid; the loop stops
        // before the lowest one, the group that took the records.
        for (auto other = matching.rbegin(); other + 1 != matching.rend(); ++other) groups.erase(groups.begin() + *other);
    }

    std::vector<DashboardBook> books;
    books.reserve(groups.size());
    for (AuthorWork& group : groups) {
        std::vector<std::tuple<bool, int, QString, ProjectPtr>> keyed;
        for (const ProjectPtr& record : group.records)
            keyed.emplace_back(record->kind == AuthorProjectKind::BOOK, rank(*record), record->updated_text, record);
        // Descending: book records first, then the higher rank, then the greater `updated_text`,
        // compared as text. The pointer is not compared, so full ties keep their earlier order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& one, const auto& other) {
            return std::tie(std::get<0>(one), std::get<1>(one), std::get<2>(one)) >
                   std::tie(std::get<0>(other), std::get<1>(other), std::get<2>(other));
        });
        group.records.clear();
        for (const auto& entry : keyed) group.records.push_back(std::get<3>(entry));
        // The status comes from the highest rank in the group, not from its first record: a
        // manuscript at Writing (0) stays first, yet a beta read at Beta Reading (1) sets the
        // status. `max_element` returns the first of equals, so a book record wins ties. The group
        // must not be empty.
        const auto highest = std::max_element(keyed.begin(), keyed.end(), [](const auto& one, const auto& other) {
            return std::get<1>(one) < std::get<1>(other);
        });
        const ProjectPtr primary = std::get<3>(*highest);

        DashboardBook book;
        book.primary_status = stage(*primary);
        if (book.primary_status == u"Published" || book.primary_status == u"Update Available")
            book.destination = QStringLiteral("publication");
        else if (book.primary_status == u"Beta Reading" || book.primary_status == u"Beta Complete")
            book.destination = QStringLiteral("beta");
        else
            book.destination = QStringLiteral("work");
        // `group` has been moved from after this line, so the context reads the primary from
        // `book.work`.
        book.work = std::move(group);
        book.context = context_lines(book.primary_status, book.destination, *primary, *book.work.primary()).mid(0, 2);
        books.push_back(std::move(book));
    }
    return books;
}

// Relies on the `published_identity` that `hydrate_saved_projects` attaches to the records. A
// single record with a remote id is enough to leave the book as it is.
void mark_unreachable(std::vector<DashboardBook>& books) {
    for (DashboardBook& book : books) {
        const Projects& records = book.work.records;
        const bool published = std::any_of(records.begin(), records.end(),
                                           [](const ProjectPtr& record) { return extra_true(*record, "published_identity"); });
        const bool listed = std::any_of(records.begin(), records.end(),
                                        [](const ProjectPtr& record) { return !record->remote_id.isEmpty(); });
        if (!published || listed) continue;
        book.primary_status = QString::fromLatin1(STATUS_UNAVAILABLE);
        book.destination = QStringLiteral("work");
        book.context = {QStringLiteral("Evrelle's service cannot be reached.")};
    }
}

// Each row's index is a position in the `books` passed in, so rows are valid only while that
// vector keeps its order. The work's own items come first, then at most one row for the stage and
// one for the details.
std::vector<AttentionRow> dashboard_attention(const std::vector<DashboardBook>& books) {
    std::vector<AttentionRow> rows;
    for (std::size_t index = 0; index < books.size(); ++index) {
        const DashboardBook& book = books[index];
        for (const AttentionItem& item : attention_items(book.work))
            rows.push_back({index, item.explanation, item.action, item.destination});
        if (book.primary_status == u"Update Available")
            rows.push_back({index, QStringLiteral("A publication update is available."), QStringLiteral("Review Update"),
                            QStringLiteral("publication")});
        else if (book.primary_status == u"Ready to Publish")
            rows.push_back({index, QStringLiteral("Formatting is complete."), QStringLiteral("Continue Publishing"),
                            QStringLiteral("publishing")});
        else if (book.primary_status == u"Ready to Format")
            rows.push_back({index, QStringLiteral("Your manuscript is ready for book design."), QStringLiteral("Open Format"),
                            QStringLiteral("format")});
        const ProjectPtr first_book = book.work.book();
        // Only an explicit false gives a row; a missing or non-boolean value says nothing about
        // the details.
        if (const OrderedJson* complete = first_book ? extra_value(*first_book, "metadataComplete") : nullptr;
            complete && complete->is_boolean() && !complete->get<bool>())
            rows.push_back({index, QStringLiteral("Publication details are incomplete."), QStringLiteral("Review Details"),
                            QStringLiteral("publication")});
    }
    return rows;
}

// Must run before `dashboard_books`, because the `format_status` written here feeds `stage`.
// Records marked `local_available` are passed over without reading their package.
Projects hydrate_saved_projects(const Projects& projects) {
    Projects copies = author_hub::copy_projects(projects);
    for (const ProjectPtr& copy : copies) {
        if (!copy || copy->manuscript_path.isEmpty() || extra_true(*copy, "local_available")) continue;
        const std::optional<SavedCover> saved = saved_cover(copy->manuscript_path);
        // The path may hold another project's package by now, whose cover and flags do not belong
        // to this record.
        if (!saved || saved->project_id != copy->project_id) continue;
        if (!saved->cover.isEmpty()) copy->extra["cover_bytes"] = saved->cover.toBase64().toStdString();
        // `stage_named` turns this into the stage `Formatted`. A status the record already has is
        // kept.
        if (saved->built && !copy->extra.contains("format_status")) copy->extra["format_status"] = "formatted";
        if (saved->published) copy->extra["published_identity"] = true;
    }
    return copies;
}

}  // namespace evrelle::library
