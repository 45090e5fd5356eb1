/*
 * Supplies defaults for the Format record, checks designs against fixed tables, and creates and
 * reads editions as plain JSON maps. metadata() gives a record with its gaps filled; new_edition()
 * builds on a setup only after validate_setup() accepts it, and overrides, review notes and
 * formatting actions then refer to that work. Editions made here carry the source revision of
 * their text, which the ebook export compares with the book. Among the public functions, only
 * set_override() and record_automatic_findings() change a JSON map they are given.
 */
#include "publishing/edition_record.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "publishing/map_values.h"
#include "publishing/ornaments.h"

#include <algorithm>
#include <map>
#include <set>

namespace evrelle::publishing {

// Values follow the field order of TrimProfile: the 6x9 row has 0.8 top, 0.9 bottom, 0.8 inside,
// 0.63 outside, 0.15 gutter and 0.4 header.
const std::vector<TrimProfile> PROFILES{
    {"5x8", 5, 8, 0.75, 0.75, 0.8, 0.5, 0.1, 0.45},
    {"5.25x8", 5.25, 8, 0.75, 0.75, 0.8, 0.5, 0.1, 0.45},
    {"5.5x8.5", 5.5, 8.5, 0.75, 0.75, 0.9, 0.5, 0, 0.5},
    {"6x9", 6, 9, 0.8, 0.9, 0.8, 0.63, 0.15, 0.4},
};

// Compares the key exactly, so "5x8" is found but "5 x 8" is not. Null marks an unsupported trim;
// validate_setup() turns it into an error.
const TrimProfile* profile(const QString& trim) {
    for (const TrimProfile& entry : PROFILES)
        if (trim == QLatin1String(entry.key)) return &entry;
    return nullptr;
}

QString trim_label(const QString& trim) {
    QString label = trim;
    return label.replace(QLatin1Char('x'), QStringLiteral(u" \u00D7 "));
}

// With "classic" on a page 8.5 inches high, the heading sits at 0.25 × 8.5 = 2.125 inches and the
// text starts at 0.5 × 8.5 = 4.25 inches.
const std::vector<ChapterDesign> CHAPTER_DESIGNS{
    {"classic", "Classic", 20, 0.25, 0.5},
    {"modern", "Modern", 24, 0.18, 0.38},
    {"compact", "Compact", 18, 0.14, 0.3},
};

const ChapterDesign* chapter_design(const QString& key) {
    for (const ChapterDesign& entry : CHAPTER_DESIGNS)
        if (key == QLatin1String(entry.key)) return &entry;
    return nullptr;
}

const QStringList& BOOK_FONTS = fonts::BUNDLED_FONT_FAMILIES;

bool is_available_font(const QString& family, const std::optional<QStringList>& system_families) {
    return BOOK_FONTS.contains(family) || fonts::available_system_fonts(system_families).contains(family);
}

const QStringList FRONT_KINDS{QStringLiteral("Half-title"), QStringLiteral("Title page"), QStringLiteral("Copyright"),
                              QStringLiteral("Dedication"), QStringLiteral("Epigraph"),   QStringLiteral("Also By"),
                              QStringLiteral("Custom")};
const QStringList BACK_KINDS{QStringLiteral("Acknowledgments"), QStringLiteral("About the Author"),
                             QStringLiteral("A Note from the Author")};

namespace {

using namespace map_values;

const char* const UNSUPPORTED_VERSION = "This formatter metadata version is not supported. It has been preserved.";
const char* const INVALID_RECORD = "Invalid formatter metadata. It has been preserved.";
const char* const DEFAULT_FONT_NAME = "EB Garamond";
// metadata() gives each of these keys an empty array when it is absent and refuses a record in
// which one holds another type. A new list in the record needs its key here for both.
const char* const LIST_KEYS[] = {"frontMatter", "editions", "intentional", "backMatter", "matterSections"};

bool is_blank(const Json& value) { return !value.is_string() || json_text(value).trimmed().isEmpty(); }

bool is_one_of(const Json& value, std::initializer_list<const char*> allowed) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* option) { return text == option; });
}

bool is_text_in(const Json& value, const QStringList& allowed) {
    return value.is_string() && allowed.contains(json_text(value));
}

bool is_ornament_choice(const Json& value, const QStringList& text_choices) {
    return is_text_in(value, text_choices) || (value.is_string() && is_ornament_id(json_text(value)));
}

// Lets the heading font follow the body font when it is absent, null or empty; without a body font
// it becomes the default. A value of another type, such as a number, stays, and validate_setup()
// refuses it.
void fill_heading_font(Json& setup) {
    if (!setup.is_object()) return;
    const Json& font = json_member(setup, "chapterHeadingFont", null_json());
    if (!font.is_null() && !(font.is_string() && font.get_ref<const std::string&>().empty())) return;
    setup["chapterHeadingFont"] = to_std(text(setup, "font", QString::fromLatin1(DEFAULT_FONT_NAME)));
}

}  // namespace

// A setup made from a manifest without title or author does not pass validate_setup() until both
// are filled in. The chapterHeadingSize of 0 leaves the size to the chapter design, which is 20
// points for "classic".
Json default_setup(const Json& manifest) {
    return {
        {"title", to_std(text(manifest, "title"))},
        {"author", to_std(text(manifest, "author"))},
        {"trim", "5.5x8.5"},
        {"font", DEFAULT_FONT_NAME},
        {"size", 12},
        {"chapterStyle", "classic"},
        {"chapterAlignment", "center"},
        {"dropCapLines", 0},
        {"ornament", "None"},
        {"sceneBreak", "Whitespace"},
        {"chapterStarts", "next"},
        {"hyphenation", "off"},
        {"pageNumberPlacement", "bottom-center"},
        {"chapterHeadingFont", DEFAULT_FONT_NAME},
        {"chapterHeadingSize", 0},
    };
}

Json metadata(const model::ProjectRecord& project) {
    Json fresh = {{"version", METADATA_VERSION},
                  {"setup", default_setup({{"author", json_member(project.manifest, "author", null_json())}})}};
    for (const char* key : LIST_KEYS) fresh[key] = Json::array();
    const Json& stored = json_member(project.settings, "publishing", null_json());
    if (stored.is_null()) return fresh;
    const Json& version = json_member(stored, "version", null_json());
    // A missing version reads as no number and fails here like a wrong one. Throwing, instead of
    // returning the defaults, keeps a caller from saving a fresh record over one that this code
    // cannot read.
    if (!stored.is_object() || json_number(version) != std::optional<double>(METADATA_VERSION))
        throw Error(UNSUPPORTED_VERSION);
    // Only absent keys are added to the copy, so stored values win and keys unknown to this code
    // are carried along.
    Json record = stored;
    for (const auto& [key, value] : fresh.items())
        if (!record.contains(key)) record[key] = value;
    // Comes after the defaults are added: an absent setup or list has been filled by now, while
    // one stored as null or another type is an error.
    if (!record["setup"].is_object()) throw Error(INVALID_RECORD);
    for (const char* key : LIST_KEYS)
        if (!record[key].is_array()) throw Error(INVALID_RECORD);
    fill_heading_font(record["setup"]);
    for (Json& edition : record["editions"])
        if (edition.is_object() && edition.contains("setup")) fill_heading_font(edition["setup"]);
    return record;
}

// Stops at the first broken rule, so the order of the checks decides which message appears. Trim,
// font, size, chapter style, title and author fall back to null and must be present; the other
// fields have a default when absent.
void validate_setup(const Json& setup, const std::optional<QStringList>& system_families) {
    // json_member() can hand back the fallback by reference, and references kept below outlive the
    // call, so the fallbacks are static objects and not temporaries.
    static const Json empty_text = "", zero = 0, bottom_center = "bottom-center", center = "center", off = "off",
                      next = "next", none = "None", whitespace = "Whitespace";
    const auto member = [&](const char* key, const Json& fallback) -> const Json& {
        return json_member(setup, key, fallback);
    };
    const auto font_ok = [&](const Json& value) {
        return value.is_string() && is_available_font(json_text(value), system_families);
    };

    const Json& heading_font = member("chapterHeadingFont", empty_text);
    if (!(heading_font.is_string() && (heading_font.get_ref<const std::string&>().empty() || font_ok(heading_font))))
        throw Error("Choose an available chapter heading font.");
    const std::optional<double> heading_size = json_number(member("chapterHeadingSize", zero));
    if (!heading_size || !(*heading_size == 0 || (*heading_size >= 8 && *heading_size <= 96)))
        throw Error("Choose a chapter heading size from 8 to 96 points, or the opening style default.");
    if (!is_one_of(member("pageNumberPlacement", bottom_center), {"bottom-center", "top-outside", "bottom-outside"}))
        throw Error("Choose a supported page-number placement.");
    if (!is_one_of(member("chapterAlignment", center), {"left", "center", "right"}))
        throw Error("Choose left, center, or right chapter-title alignment.");
    if (!is_one_of(member("hyphenation", off), {"off", "auto"}))
        throw Error("Choose automatic dictionary hyphenation or existing optional hyphens only.");
    if (!is_one_of(member("chapterStarts", next), {"next", "recto"}))
        throw Error("Choose chapter starts on the next page or a right-hand page.");
    if (!is_ornament_choice(member("ornament", none), TEXT_ORNAMENTS)) throw Error("Choose a supported chapter ornament.");
    if (!is_ornament_choice(member("sceneBreak", whitespace), SCENE_STYLES))
        throw Error("Choose a supported scene-break design.");
    // Only integers are taken: 3 passes, 3.0 stored as a floating-point number fails, and 1 fails
    // because it is not in the set.
    const Json& drop_cap = member("dropCapLines", zero);
    if (!drop_cap.is_number_integer() || !std::set<qint64>{0, 2, 3, 4}.count(drop_cap.get<qint64>()))
        throw Error("Choose no drop cap, or a two-, three-, or four-line drop cap.");
    const Json& trim = member("trim", null_json());
    if (!(trim.is_string() && profile(json_text(trim))) || !font_ok(member("font", null_json())))
        throw Error("Choose a supported trim size and available book font.");
    // Body sizes run from 11 to 13 in half points. Comparing them exactly works because halves
    // have an exact floating-point form.
    const std::optional<double> size = json_number(member("size", null_json()));
    const Json& style = member("chapterStyle", null_json());
    const bool size_ok = size && (*size == 11 || *size == 11.5 || *size == 12 || *size == 12.5 || *size == 13);
    if (!size_ok || !(style.is_string() && chapter_design(json_text(style))))
        throw Error("Unsupported body size or chapter design.");
    if (is_blank(member("title", null_json())) || is_blank(member("author", null_json())))
        throw Error("Enter the book title and author name.");
}

Json new_edition(const Json& setup, const Json& front_matter, const QString& revision,
                 const std::optional<QStringList>& system_families) {
    validate_setup(setup, system_families);
    // updatedAt stays null at first, and the ebook then takes its date from createdAt. The status
    // is not the "preview_ready" that has_built_edition() looks for, so a new edition does not
    // count as built.
    return {{"id", to_std(uid())},
            {"type", "print"},
            {"setup", setup},
            {"frontMatter", front_matter},
            {"overrides", Json::array()},
            {"reviewFlags", Json::array()},
            {"status", "not_generated"},
            {"sourceRevision", to_std(revision)},
            {"updatedAt", nullptr},
            {"layoutVersion", 1},
            {"createdAt", to_std(now())},
            {"backMatter", Json::array()}};
}

// Returns the note without adding it to the edition. It copies the edition's id and source
// revision, so the note still tells which text it was written against if the edition is updated
// later.
Json review_flag(const Json& edition, const QString& element_id, int page, const QString& note) {
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty()) throw Error("Enter a review note.");
    return {{"id", to_std(uid())},
            {"editionId", json_member(edition, "id", null_json())},
            {"elementId", to_std(element_id)},
            {"page", page},
            {"type", "author"},
            {"note", to_std(trimmed)},
            {"resolved", false},
            {"createdAt", to_std(now())},
            {"sourceRevision", json_member(edition, "sourceRevision", null_json())}};
}

// Replaces instead of editing: entries with the same kind and element are left out of a new list,
// then an entry with a new id goes to the end if there is a value. Setting firstLineIndent to
// false for a paragraph that has it at true leaves one entry, false; passing no value leaves none.
void set_override(Json& edition, const QString& kind, std::optional<bool> value, const std::optional<QString>& element_id) {
    if (kind != QLatin1String("firstLineIndent") && kind != QLatin1String("swapRunningHeads"))
        throw Error("This override is not implemented yet.");
    if (kind == QLatin1String("firstLineIndent") && !element_id) throw Error("Choose a source paragraph.");
    if (kind == QLatin1String("swapRunningHeads") && element_id)
        throw Error("Running-head parity belongs to the whole edition.");
    const Json element = element_id ? json_string(*element_id) : Json(nullptr);
    Json kept = Json::array();
    const Json& overrides = json_member(edition, "overrides", null_json());
    if (overrides.is_array())
        for (const Json& entry : overrides) {
            const bool same = json_text(entry, "kind") == kind && json_member(entry, "elementId", null_json()) == element;
            if (!same) kept.push_back(entry);
        }
    if (value) kept.push_back({{"id", to_std(uid())}, {"kind", to_std(kind)}, {"elementId", element}, {"value", *value}});
    edition["overrides"] = std::move(kept);
}

QString book_title(const Json& setup, bool preview) {
    const QString title = text(setup, "title").trimmed();
    if (title.isEmpty() && preview) return QStringLiteral("Untitled Book");
    return title;
}

QByteArray stored_formatter_cover(const model::ProjectRecord& project, QString* reference) {
    return stored_formatter_cover(project.settings, [&project](const std::string& name) -> std::optional<QByteArray> {
        const QByteArray* bytes = project.extra.get(name);
        return bytes ? std::optional<QByteArray>(*bytes) : std::nullopt;
    }, reference);
}

QByteArray stored_formatter_cover(const Json& settings, const EntryBytes& entry, QString* reference) {
    // Cleared before the early returns, so a name from a previous call cannot be taken for this
    // result.
    if (reference) reference->clear();
    const Json& record = json_member(settings, "publishing", null_json());
    if (!record.is_object()) return {};
    const Json& editions = json_member(record, "editions", null_json());
    if (!editions.is_array()) return {};
    // Goes from the end of the list to the front. If the last of three editions names an entry
    // that is absent or empty, the second is tried, then the first.
    for (auto edition = editions.rbegin(); edition != editions.rend(); ++edition) {
        if (!edition->is_object()) continue;
        const Json& cover = json_member(*edition, "cover", null_json());
        const Json& name = cover.is_object() ? json_member(cover, "resourceReference", null_json()) : null_json();
        if (!name.is_string()) continue;
        const std::optional<QByteArray> bytes = entry(name.get<std::string>());
        if (!bytes || bytes->isEmpty()) continue;
        if (reference) *reference = json_text(name);
        return *bytes;
    }
    return {};
}

bool has_built_edition(const Json& settings) {
    const Json& record = json_member(settings, "publishing", null_json());
    const Json& editions = record.is_object() ? json_member(record, "editions", null_json()) : null_json();
    if (!editions.is_array()) return false;
    return std::any_of(editions.begin(), editions.end(), [](const Json& edition) {
        return edition.is_object() && json_text(edition, "status") == QLatin1String("preview_ready");
    });
}

// Later sources overwrite earlier ones: manifest, setup, front fields, then the fields of each
// front page in list order. With author "A" in the manifest, "B" in the setup and "C" on a page,
// the result is "C". A given edition takes the place of the project's record, but the manifest
// still forms the base.
BookMetadata publishing_metadata(const model::ProjectRecord& project, const std::optional<Json>& edition) {
    const Json& record = edition ? *edition : json_member(project.settings, "publishing", null_json());
    std::map<std::string, QString> fields;
    const char* const keys[] = {"title", "subtitle", "author", "language", "publisher", "imprint", "isbn", "edition"};
    const auto overlay = [&](const Json& source) {
        if (!source.is_object()) return;
        for (const char* key : keys)
            if (const Json& value = json_member(source, key, null_json()); value.is_string()) fields[key] = json_text(value);
    };
    overlay(project.manifest);
    const Json& setup = json_member(record, "setup", null_json());
    overlay(setup);
    overlay(json_member(record, "frontFields", null_json()));
    const Json& pages = json_member(record, "frontMatter", null_json());
    if (pages.is_array())
        for (const Json& page : pages) overlay(json_member(page, "fields", null_json()));
    // The title comes from the setup alone, trimmed, and not from the overlaid fields. A field
    // that no source supplies is an empty string.
    return {book_title(setup), fields["subtitle"], fields["author"],  fields["language"],
            fields["publisher"], fields["imprint"], fields["isbn"], fields["edition"]};
}

namespace {

// Drops body-layout actions, and scene-layout actions whose original has at most 2 blanks on both
// sides. With blankBefore 3 and blankAfter 0 an action stays; with 2 and 1 it goes. An absent
// count is taken as 0.
bool drop_outdated_actions(Json& holder) {
    Json& actions = holder["formattingActions"];
    if (!actions.is_array()) return false;
    Json kept = Json::array();
    for (const Json& action : actions) {
        const QString type = text(action, "findingType");
        const Json& original = json_member(action, "original", null_json());
        const bool outdated = type == QLatin1String("body-layout") ||
                              (type == QLatin1String("scene-layout") && number(original, "blankBefore", 0) <= 2 &&
                               number(original, "blankAfter", 0) <= 2);
        if (!outdated) kept.push_back(action);
    }
    const bool changed = kept.size() != actions.size();
    actions = std::move(kept);
    return changed;
}

}  // namespace

// Outdated actions are dropped from the record and its editions first; new findings then go into
// the record's own list only. Actions that remain are not rewritten, so an "overridden" mark set
// on one survives later runs.
bool record_automatic_findings(const Book& book, Json& data) {
    if (!data.is_object()) return false;
    bool changed = false;
    if (data.contains("formattingActions")) changed |= drop_outdated_actions(data);
    if (data.contains("editions") && data["editions"].is_array())
        for (Json& edition : data["editions"])
            if (edition.is_object() && edition.contains("formattingActions")) changed |= drop_outdated_actions(edition);
    Json& actions = data["formattingActions"];
    if (!actions.is_array()) actions = Json::array();
    std::set<std::string> known;
    for (const Json& action : actions) known.insert(to_std(text(action, "findingId")));
    for (const Issue& issue : book.issues) {
        if (finding_category(issue) != QLatin1String("auto_fixable") || known.count(to_std(issue.id))) continue;
        // Noted at once, so two issues with the same id in one book give a single action.
        known.insert(to_std(issue.id));
        actions.push_back({{"findingId", to_std(issue.id)},
                           {"findingType", to_std(issue.rule)},
                           {"blockId", issue.source ? json_string(issue.source->block_id) : Json(nullptr)},
                           {"sourceRevision", to_std(book.source_revision)},
                           {"original", issue.original_format},
                           {"corrected", issue.corrected_format},
                           {"action", "automatic"},
                           {"overridden", false}});
        changed = true;
    }
    return changed;
}

}  // namespace evrelle::publishing
