#pragma once
// The Format metadata record (`settings.publishing`): the book design, generated pages, matter
// decisions and editions, with their defaults, the design validation and the edition policy
// tables. Nothing here writes the record into a manuscript.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace evrelle::publishing {

// Trim sizes; lengths in inches.
struct TrimProfile {
    const char* key;
    double width, height, top, bottom, inside, outside, gutter, header;
};
extern const std::vector<TrimProfile> PROFILES;
const TrimProfile* profile(const QString& trim);
// A trim key as the author reads it: "5.5x8.5" is "5.5 × 8.5".
QString trim_label(const QString& trim);

struct ChapterDesign {
    const char* key;
    const char* label;
    double size;     // heading points when the setup leaves the size to the design
    double heading;  // heading position, fraction of the page height
    double body;     // where the text starts on an opening page, fraction of the page height
};
extern const std::vector<ChapterDesign> CHAPTER_DESIGNS;
const ChapterDesign* chapter_design(const QString& key);

struct PrintPolicy {
    double first_indent = 0.3;  // inches
    double leading_pt = 14;     // the smallest line pitch
};
inline constexpr PrintPolicy PRINT_POLICY{};

// The program's own font families; a setup may also name an installed optional system font.
extern const QStringList& BOOK_FONTS;
// `system_families` stands for the installed families (tests); else the platform is asked.
bool is_available_font(const QString& family, const std::optional<QStringList>& system_families = std::nullopt);

extern const QStringList FRONT_KINDS;  // generated opening pages, in order
extern const QStringList BACK_KINDS;   // generated closing pages, in order

inline constexpr int METADATA_VERSION = 1;

// The record with its defaults filled in, as a new map; the project is not changed. Throws Error
// for a record of another version or a malformed one (the stored record stays as it is).
Json metadata(const model::ProjectRecord& project);
// A new design with the defaults; the manifest, when given, supplies the title and author.
Json default_setup(const Json& manifest = Json::object());
// Throws Error with the message of the first rule the design breaks.
void validate_setup(const Json& setup, const std::optional<QStringList>& system_families = std::nullopt);
Json new_edition(const Json& setup, const Json& front_matter, const QString& revision,
                 const std::optional<QStringList>& system_families = std::nullopt);
Json review_flag(const Json& edition, const QString& element_id, int page, const QString& note);
// Sets or (without a value) removes one override of the edition, in place.
void set_override(Json& edition, const QString& kind, std::optional<bool> value,
                  const std::optional<QString>& element_id = std::nullopt);
BookMetadata publishing_metadata(const model::ProjectRecord& project, const std::optional<Json>& edition = std::nullopt);
QString book_title(const Json& setup, bool preview = false);
// The stored bytes of the cover of the last edition, in list order, whose `cover.resourceReference`
// names non-empty bytes among the project's extra entries; empty when there is none or the record
// is not an object. The bytes are not checked: whoever shows them decodes them under its limits.
// `reference`, when given, receives the entry's name (empty for none).
QByteArray stored_formatter_cover(const model::ProjectRecord& project, QString* reference = nullptr);
// The same over a package read entry by entry: `entry` gives the bytes of a name, or none.
using EntryBytes = std::function<std::optional<QByteArray>(const std::string& name)>;
QByteArray stored_formatter_cover(const Json& settings, const EntryBytes& entry, QString* reference = nullptr);
// Whether the Format record in `settings` holds an edition whose pages were built ("preview_ready"):
// the book has been formatted, whatever the author did with the pages since.
bool has_built_edition(const Json& settings);
// Brings the audit of automatic corrections in `data` up to date with a parsed book; true when
// anything changed (the caller then saves the record).
bool record_automatic_findings(const Book& book, Json& data);

}  // namespace evrelle::publishing
