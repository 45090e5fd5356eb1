/*
 * Serves a few fields of a snapshot's payload from a cache shared by the whole process, going to
 * the journal only on a miss. Both public functions give `remembered` the Facts member they fill
 * and a lambda that extracts it through SQLite. The head and the markers of one snapshot thus
 * share an entry, yet each is loaded only when first asked for.
 */
#include "beta/records/snapshot_facts.h"

#include "beta/records/ordered_members.h"
#include "common/error.h"
#include "common/storage/sqlite.h"

#include <QHash>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace evrelle::beta {

namespace {

// An empty optional means not read yet, which keeps it apart from a field that was read and found
// empty, such as a snapshot without markers.
struct Facts {
    std::optional<SnapshotHead> head;
    std::optional<std::vector<ChapterMarker>> markers;
};

// Bounded: past this many snapshots the kept facts start over.
constexpr std::size_t MAX_KEPT_SNAPSHOTS = 20000;

std::mutex& facts_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the map only while holding `facts_mutex`.
std::unordered_map<QString, Facts>& kept_facts() {
    static std::unordered_map<QString, Facts> facts;
    return facts;
}

// The separator keeps pairs apart that would otherwise run together: "a" with "bc" and "ab" with
// "c" would both give "abc".
QString facts_key(const QString& journal, const QString& snapshot) { return journal + QLatin1Char('\n') + snapshot; }

// The values of `paths` in the snapshot's payload, read by SQLite without building the payload.
OrderedJson extracted(SQLite::Database& database, const QString& snapshot, const char* paths) {
    // Quoted, so that a single text value comes back as JSON too; a missing member reads as null.
    SQLite::Statement query(database,
                            std::string("SELECT json_quote(json_extract(payload, ") + paths + ")) FROM snapshots WHERE id = ?");
    // Only the id is bound; `paths` becomes part of the SQL itself, so callers must pass fixed
    // literals.
    sqlite::bind_text(query, 1, snapshot);
    if (!query.executeStep()) return OrderedJson();
    std::optional<OrderedJson> values = parse_ordered_json(query.getColumn(0).getString());
    if (!values) throw Error("The reader journal holds a damaged snapshot.");
    return std::move(*values);
}

// Returns a copy, which stays valid when another thread clears the map.
template <class Read>
auto remembered(const QString& journal, const QString& snapshot, auto Facts::*field, Read read) {
    const QString key = facts_key(journal, snapshot);
    {
        std::lock_guard lock(facts_mutex());
        const auto found = kept_facts().find(key);
        if (found != kept_facts().end() && (found->second.*field)) return *(found->second.*field);
    }
    // Runs without the lock, so a slow read holds up no other thread. Two threads that miss
    // together both read, and the later one stores the same value again.
    auto value = read();
    std::lock_guard lock(facts_mutex());
    // Clearing comes before the insertion, so the new value survives: with 20000 entries kept, the
    // next store leaves one.
    if (kept_facts().size() >= MAX_KEPT_SNAPSHOTS) kept_facts().clear();
    kept_facts()[key].*field = value;
    return value;
}

}  // namespace

SnapshotHead snapshot_head(SQLite::Database& database, const QString& journal, const QString& snapshot) {
    return remembered(journal, snapshot, &Facts::head, [&] {
        const OrderedJson values =
            extracted(database, snapshot, "'$.document_title', '$.project_id', '$.source_version'");
        SnapshotHead head;
        // Several paths come back as one array in the order asked, with null for a missing member,
        // which leaves the default in place.
        if (values.is_array() && values.size() == 3) {
            if (values[0].is_string()) head.title = to_qstring(values[0].get_ref<const std::string&>());
            if (values[1].is_string()) head.project_id = to_qstring(values[1].get_ref<const std::string&>());
            head.source_version = values[2];
        }
        return head;
    });
}

std::vector<ChapterMarker> snapshot_markers(SQLite::Database& database, const QString& journal, const QString& snapshot) {
    return remembered(journal, snapshot, &Facts::markers, [&] {
        // A single path gives the value itself, not an array around it.
        const OrderedJson value = extracted(database, snapshot, "'$.chapter_markers'");
        std::vector<ChapterMarker> markers;
        if (value.is_array()) {
            for (const OrderedJson& marker : value) {
                const OrderedJson& offset = member(marker, "offset");
                if (!offset.is_number()) continue;
                markers.push_back({offset.get<double>(), member_text(marker, "title")});
            }
        }
        // Stable, so markers at the same offset keep their order in the payload.
        std::stable_sort(markers.begin(), markers.end(),
                         [](const ChapterMarker& a, const ChapterMarker& b) { return a.offset < b.offset; });
        return markers;
    });
}

}  // namespace evrelle::beta
