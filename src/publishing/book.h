#pragma once
// The canonical book: the semantic, output-independent structure of one manuscript. Plain
// values only, so a Book may cross from the storage worker to the interface thread.
#include "common/json.h"
#include "model/record/project.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace evrelle::publishing {

inline constexpr int CANONICAL_BOOK_VERSION = 1;
extern const QStringList REGIONS;        // "front", "body", "back", in book order
extern const QStringList ELEMENT_KINDS;  // the fourteen element kinds, in order

// How an element or a section was recognised.
namespace provenance {
inline constexpr const char* NATIVE_SEMANTIC = "native_semantic";
inline constexpr const char* LEGACY_PATTERN = "legacy_pattern";
inline constexpr const char* HEADING_STYLE = "heading_style";
inline constexpr const char* RECOGNIZED_NAME = "recognized_name";
inline constexpr const char* SPACING_HEURISTIC = "spacing_heuristic";
inline constexpr const char* PREVIEW_HEADING = "preview_heading";
inline constexpr const char* EDITION_REVIEW = "edition_review";
inline constexpr const char* EDITION_GENERATED = "edition_generated";
inline constexpr const char* EXPLICIT_OVERRIDE = "explicit_override";
}  // namespace provenance

// Book facts; every field empty by default.
struct BookMetadata {
    QString title, subtitle, author, language, publisher, imprint, isbn, edition;
    bool operator==(const BookMetadata&) const = default;
};

// The role of a section. Only a valid one can be made, and it never changes afterwards.
class Classification {
public:
    // Throws Error "A section requires a kind and a front/body/back region." for an empty kind or
    // a region outside REGIONS.
    Classification(QString kind, QString region);
    const QString& kind() const { return kind_; }
    const QString& region() const { return region_; }
    bool operator==(const Classification&) const = default;

private:
    QString kind_;
    QString region_;
};

// One image the book uses; the book never holds image bytes.
struct Asset {
    QString id;
    QString resource_reference;  // "images/" + id
    std::optional<int> intrinsic_width, intrinsic_height;  // absent when unreadable
    bool operator==(const Asset&) const = default;
};

// The manuscript block an element comes from.
struct SourceReference {
    QString block_id;
    QString fingerprint;  // digest of the block's text
    std::optional<QString> before_id, after_id;
    bool operator==(const SourceReference&) const = default;
};

struct Element {
    QString id;
    QString kind;
    std::optional<SourceReference> source;
    QString text;
    Json runs = Json::array();
    std::optional<int> heading_level;
    QString provenance = provenance::NATIVE_SEMANTIC;
    bool break_before = false;
    std::optional<QString> asset_id;
    QString alt_text;
    std::optional<Json> listing;
    double spacing = 0;
    std::optional<Json> reference_entry;
    Json heading_format = Json::object();
    std::optional<QString> heading_group;
    bool heading_group_end = false;
    // A "Table": the manuscript's table record (`spec`), its cells in row order each with the
    // paragraphs it holds (`cells`: row, column, paragraphs of text and runs), and a `caption`
    // (text, runs, position "above" or "below") when a caption paragraph stands beside it.
    std::optional<Json> table;
    bool operator==(const Element&) const = default;
};

struct Section {
    QString id;
    QString kind;
    Element heading;
    std::optional<qint64> number;
    std::vector<Element> elements;
    QString region = QStringLiteral("body");
    std::optional<Classification> suggested_classification;
    QString provenance = provenance::LEGACY_PATTERN;
    QString suggestion_provenance = provenance::LEGACY_PATTERN;
    QString origin = QStringLiteral("manuscript");
    double detection_confidence = 1;
    Json formatting_options = Json::object();
    bool include_in_navigation = true;
    std::vector<Element> secondary_headings;
    std::vector<int> heading_source_positions;
    bool operator==(const Section&) const = default;
};

struct Issue {
    QString id;
    QString severity;  // "BLOCKING", "WARNING" or "INFO"
    QString title;
    QString message;
    std::optional<SourceReference> source;
    QString location = QStringLiteral("Manuscript");
    bool intentional_allowed = false;
    QString rule;
    QString repeated_pair;
    int start = 0, end = 0;  // UTF-16 offsets of a repetition in its paragraph
    QString category = QStringLiteral("needs_review");
    Json original_format = Json::object();
    Json corrected_format = Json::object();
    bool operator==(const Issue&) const = default;
};

// "unresolved" for a blocking issue, else its category.
QString finding_category(const Issue& issue);

struct Book {
    QString source_revision;
    std::vector<Section> sections;
    std::vector<Issue> issues;
    BookMetadata metadata;
    std::vector<Asset> assets;
    int version = CANONICAL_BOOK_VERSION;
    QString project_id;
    bool operator==(const Book&) const = default;
};

// True while any issue is blocking; outputs refuse a blocked book.
bool blocked(const Book& book);

// Each run of `element` a link may stand on: its own runs, and in a table its caption's runs, its
// cells' runs and the pictures its cells hold.
void for_each_run(const Element& element, const std::function<void(const Json& run)>& visit);

// True when any run of the book's text carries a link (the print edition shows none).
bool has_links(const Book& book);

// The Review list's name for text found before the first chapter. It names the finding and the
// section while the author reviews them; a book never prints it.
extern const QString OPENING_MATERIAL_LABEL;
// True for a section opened for text before the first chapter whose heading is still only that
// name (or empty, or its kind): outputs print it without a heading and list it nowhere.
bool unlabelled_opening(const Section& section);

// True for a paragraph of the manuscript's Code style (its format's `code` flag): both editions
// set it as preformatted text in the monospace face.
bool is_code(const Element& element);

// The lower-case SHA-256 hex digest of the canonical JSON of a value.
QString digest(const Json& value);
// The digest of a text, hashed as a JSON string.
QString digest(const QString& text);
// A block's text: its runs' texts joined, a run without text counting as empty.
QString block_text(const Json& block);

// The content revision of a manuscript: blocks, the outline levels of used styles that differ
// from the built-in ones, table records and the bytes of the images used. Save times, notes, the
// manifest and other settings take no part. With `image_digests`, each used image's stored name
// ("images/<id>") gets its bytes' SHA-256 hex there, so callers need not hash them again.
QString source_revision(const model::ProjectRecord& project,
                        std::map<std::string, QByteArray>* image_digests = nullptr);
// The same from a record's parts, its blocks given one by one (those of a frozen snapshot, say),
// so that no copy of the record is made for it.
QString source_revision(size_t block_count, const std::function<const Json&(size_t)>& block_at, const Json& settings,
                        const model::ExtraEntries& extra, std::map<std::string, QByteArray>* image_digests = nullptr);

// Plain map forms with the field names in snake case; `source` a map or null, absent values null.
// Reading takes stored maps as outside input: a missing or wrongly typed value reads as its default.
Json to_map(const BookMetadata& value);
Json to_map(const Classification& value);
Json to_map(const Asset& value);
Json to_map(const SourceReference& value);
Json to_map(const Element& value);
Json to_map(const Section& value);
Json to_map(const Issue& value);
Json to_map(const Book& value);
BookMetadata metadata_from_map(const Json& map);
std::optional<Classification> classification_from_map(const Json& map);  // nothing when invalid
Asset asset_from_map(const Json& map);
std::optional<SourceReference> source_from_map(const Json& map);  // nothing when not a map
Element element_from_map(const Json& map);
Section section_from_map(const Json& map);
Issue issue_from_map(const Json& map);
Book book_from_map(const Json& map);

}  // namespace evrelle::publishing
