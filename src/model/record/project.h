#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace evrelle::model {

// The application's version text, reported by diagnostics and written into editing copies.
inline constexpr const char* APP_VERSION = "1.0.3";

// Page and margin limits that validation enforces; dialogs clamp to the same numbers.
inline constexpr int MIN_PAGE_TWIPS = 1440;
inline constexpr int MAX_PAGE_TWIPS = 32760;
inline constexpr int MIN_TEXT_EXTENT_TWIPS = 720;
// The largest margin (in whole twips) that validation accepts when the page side is `extent` and
// the other margins on that side add up to `others`: the text must stay strictly wider (taller)
// than the minimum.
inline double largest_margin_twips(double extent, double others) {
    return extent - MIN_TEXT_EXTENT_TWIPS - others - 1;
}
inline constexpr int MIN_IMAGE_TWIPS = 1;
inline constexpr int MAX_IMAGE_TWIPS = 32760;
// The same image limit in the pixels of the live document (15 twips a pixel): 2184 px, 22.75 in.
inline constexpr double MAX_IMAGE_PIXELS = MAX_IMAGE_TWIPS / 15.0;

// The most a package may hold, its entries' uncompressed sizes added up, for the reader to
// accept it; commands that add pictures refuse to cross it.
inline constexpr qint64 MAX_PACKAGE_BYTES = 268435456;

// Package entries that are not records of their own, by name, in the order they were read or
// added; the writer keeps that order.
class ExtraEntries {
public:
    using Entry = std::pair<std::string, QByteArray>;

    bool contains(const std::string& name) const { return find(name) != entries_.end(); }
    const QByteArray* get(const std::string& name) const;
    // Replaces the bytes of an existing entry in place, or appends a new one.
    void set(const std::string& name, QByteArray data);
    bool remove(const std::string& name);
    void clear() {
        entries_.clear();
        index_.clear();
    }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const ExtraEntries& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry>::const_iterator find(const std::string& name) const;
    std::vector<Entry> entries_;
    // Position of each name in `entries_`: a package may hold 100,000 entries, and reading them
    // one `set` at a time must not compare every name with every other.
    std::unordered_map<std::string, size_t> index_;
};

// Each entry of a record may nest as deep as JSON text is read. A text that holds whole records
// (a history payload, a tool's record file, copied blocks) puts an entry up to two levels further
// down (inside the record and its `blocks` list), so its readers allow those two levels more.
inline constexpr int RECORD_JSON_DEPTH = MAX_JSON_DEPTH + 2;

// One manuscript as plain data. Keys the program does not know are carried through unchanged.
struct ProjectRecord {
    Json manifest = Json::object();
    Json settings = Json::object();
    Json blocks = Json::array();
    Json notes = Json::array();
    Json tombstones = Json::array();
    ExtraEntries extra;

    bool operator==(const ProjectRecord&) const = default;
};

// A new record with the manifest and page settings of a fresh manuscript. `mode` is "book" or
// "document"; any other mode fails at the first validation.
ProjectRecord new_project(const QString& mode = QStringLiteral("book"));

// Entries under this prefix hold the bytes of the manuscript's embedded pictures, one per image id.
inline constexpr const char* IMAGE_EXTRA_PREFIX = "images/";

// Entries under this prefix hold the author's snapshots of the manuscript.
inline constexpr std::string_view SNAPSHOT_PREFIX = "author-snapshots/";
inline bool is_snapshot_entry(std::string_view name) { return name.substr(0, SNAPSHOT_PREFIX.size()) == SNAPSHOT_PREFIX; }

// Makes a copy of a manuscript a manuscript of its own, in place: a new `projectId` and
// `revisionId`, no parent revision (null), `revision` 0, no other book's workflow identity and no
// snapshot entries, so it gets its own recovery slot and an empty history.
void fork_identity(ProjectRecord& project);

// Checks the record in a fixed order; throws Error with the first failing check's message.
// Pure: never changes the record and touches no file.
const ProjectRecord& validate(const ProjectRecord& project);

// The JSON form used by developer tools: the record's five JSON parts and `extra` as a map from
// entry name to the Base64 text of its bytes, in entry order.
OrderedJson record_to_json(const ProjectRecord& project);
// Reads that form (keeping the order of `extra`); throws Error for anything that is not one.
ProjectRecord record_from_json(const OrderedJson& value);
// The same from the sorted form (whose `extra` is in name order), taking the value apart.
ProjectRecord record_from_json(Json&& value);


}  // namespace evrelle::model
