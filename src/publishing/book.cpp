/*
 * Answers questions about a formatted book, computes a fingerprint of the manuscript it came from,
 * and turns the whole book into JSON maps and back. The fingerprint hashes the blocks in order,
 * followed by the outline levels, table data and image digests that the blocks refer to, so its
 * byte layout must stay stable for stored revisions to stay comparable. The map functions come in
 * pairs: `to_map` nests from book to section to element, and the `_from_map` readers follow the
 * same keys back. A new field needs both sides, and a fallback for maps stored without it.
 */
#include "publishing/book.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"
#include "publishing/map_values.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>
#include <set>

namespace evrelle::publishing {

// The only regions a `Classification` may have; the constructor and `classification_from_map` both
// test against this list.
const QStringList REGIONS{QStringLiteral("front"), QStringLiteral("body"), QStringLiteral("back")};
const QStringList ELEMENT_KINDS{
    QStringLiteral("ChapterHeading"),   QStringLiteral("ChapterOpeningParagraph"), QStringLiteral("BodyParagraph"),
    QStringLiteral("SceneBreak"),       QStringLiteral("SectionOpeningParagraph"), QStringLiteral("GraphicElement"),
    QStringLiteral("Heading"),          QStringLiteral("BreakIntent"),             QStringLiteral("ListItem"),
    QStringLiteral("ListContinuation"), QStringLiteral("DiscussionQuestion"),      QStringLiteral("ReferenceEntry"),
    QStringLiteral("AnswerLine"),       QStringLiteral("Table"),
};

Classification::Classification(QString kind, QString region) : kind_(std::move(kind)), region_(std::move(region)) {
    // Tests the members, because the parameters have already been moved from. Throwing here means
    // no object is built with an empty kind or an unknown region.
    if (kind_.isEmpty() || !REGIONS.contains(region_))
        throw Error("A section requires a kind and a front/body/back region.");
}

QString finding_category(const Issue& issue) {
    // Severity overrides the issue's own category, so a blocking issue is listed as unresolved
    // whatever category it was given.
    return issue.severity == QLatin1String("BLOCKING") ? QStringLiteral("unresolved") : issue.category;
}

bool blocked(const Book& book) {
    // A book without issues is not blocked.
    return std::any_of(book.issues.begin(), book.issues.end(),
                       [](const Issue& issue) { return issue.severity == QLatin1String("BLOCKING"); });
}

// Visits the element's own runs first, then for a table the caption's runs, and then cell by cell
// each paragraph's images before its runs. Image entries reach `visit` in the same way as text
// runs, so a visitor must not assume that an entry has text.
void for_each_run(const Element& element, const std::function<void(const Json& run)>& visit) {
    const auto each = [&](const Json& runs) {
        if (runs.is_array())
            for (const Json& run : runs) visit(run);
    };
    each(element.runs);
    if (!element.table) return;
    each(json_member(json_member(*element.table, "caption", null_json()), "runs", null_json()));
    // Ranging over a null JSON value makes no rounds, so a table without cells and a cell without
    // paragraphs need no test of their own.
    for (const Json& cell : json_member(*element.table, "cells", null_json()))
        for (const Json& paragraph : json_member(cell, "paragraphs", null_json())) {
            each(json_member(paragraph, "images", null_json()));
            each(json_member(paragraph, "runs", null_json()));
        }
}

bool has_links(const Book& book) {
    const auto linked = [](const Element& element) {
        bool found = false;
        // The walk cannot be stopped early, but once a link is found the remaining runs are no
        // longer examined.
        for_each_run(element, [&](const Json& run) { found = found || model::links::of_run(run).has_value(); });
        return found;
    };
    return std::any_of(book.sections.begin(), book.sections.end(), [&](const Section& section) {
        return linked(section.heading) || std::any_of(section.elements.begin(), section.elements.end(), linked);
    });
}

const QString OPENING_MATERIAL_LABEL = QStringLiteral("Unclassified opening material");

bool unlabelled_opening(const Section& section) {
    // The heading counts as unlabelled when its text says nothing beyond the section's kind. With
    // an id starting "front:" and the kind "dedication", an empty text or "dedication" qualifies,
    // while "Dedication" does not, since the comparison is exact.
    const QString text = section.heading.text.trimmed();
    return section.heading.id.startsWith(QLatin1String("front:")) &&
           (text.isEmpty() || text == OPENING_MATERIAL_LABEL || text == section.kind);
}

bool is_code(const Element& element) {
    const Json& value = json_member(element.heading_format, "code", null_json());
    // Only a real boolean `true` counts; the number 1 or the text "true" does not.
    return value.is_boolean() && value.get<bool>();
}

// Hashes the canonical JSON text, so equal values give equal digests.
QString digest(const Json& value) { return QString::fromLatin1(sha256_hex(encoded(value))); }

// Goes through a JSON string, so a text has the same digest whether it arrives as `QString` or as
// `Json`. The result is therefore not the hash of the bare characters: the quotes and escapes are
// part of it.
QString digest(const QString& text) { return digest(json_string(text)); }

QString block_text(const Json& block) {
    QString text;
    const Json& runs = json_member(block, "runs", null_json());
    // Runs are joined without a separator, as they are pieces of one paragraph: "Hel" and "lo"
    // give "Hello". A block without a run array gives an empty text.
    if (!runs.is_array()) return text;
    for (const Json& run : runs) text += json_text(run, "text");
    return text;
}

namespace {

// The canonical text of the revision's parts, an array, fed to the digest piece by piece: the
// whole array of a long book is never built or held.
class PartsDigest {
public:
    // The opening bracket goes in at once, so a digest with no parts is that of "[]".
    PartsDigest() { hash_.addData(QByteArrayView("[")); }
    // `part` must already be canonical JSON text, as it is hashed unchecked. Parts a and b are
    // hashed as "[a,b]", so their order counts.
    void add(const QByteArray& part) {
        if (!first_) hash_.addData(QByteArrayView(","));
        first_ = false;
        hash_.addData(part);
    }
    // Call it once and last: it closes the array, and anything added afterwards would no longer be
    // hashed as one well-formed array.
    QString finish() {
        hash_.addData(QByteArrayView("]"));
        return QString::fromLatin1(hash_.result().toHex());
    }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    bool first_ = true;
};

// A block's part: the object of these members (null when absent), whose keys are already in
// code-point order, as the canonical text writes them.
QByteArray block_part(const Json& block) {
    // The object is written by hand, so this order is what makes the bytes canonical. Adding a key
    // here changes the revision of every manuscript that has blocks.
    static constexpr const char* KEYS[] = {"id", "list", "paragraph", "runs", "type"};
    QByteArray part("{");
    for (const char* key : KEYS) {
        // A size above 1 means that a member already follows the brace, so a comma is due.
        if (part.size() > 1) part += ',';
        part += '"';
        part += key;
        part += "\":";
        // A block holding only the id "b1" becomes
        // {"id":"b1","list":null,"paragraph":null,"runs":null,"type":null}; a missing member and a
        // null one thus hash alike.
        part += encoded(json_member(block, key, null_json()));
    }
    part += '}';
    return part;
}

}  // namespace

QString source_revision(const model::ProjectRecord& project, std::map<std::string, QByteArray>* image_digests) {
    const Json& blocks = project.blocks;
    // Blocks that are not an array count as none, which also keeps the accessor below from being
    // called.
    const size_t count = blocks.is_array() ? blocks.size() : 0;
    // The lambda's return type is spelled out because it would otherwise return a copy, and the
    // reference handed on by `block_at` would point to a destroyed temporary.
    return source_revision(
        count, [&](size_t index) -> const Json& { return blocks[index]; }, project.settings, project.extra, image_digests);
}

// Each block is fetched once, in order, and its reference is used only within its own round of the
// loop; what is needed later is copied. The other parts follow once all the blocks are in.
QString source_revision(size_t block_count, const std::function<const Json&(size_t)>& block_at, const Json& settings,
                        const model::ExtraEntries& extra, std::map<std::string, QByteArray>* image_digests) {
    PartsDigest parts;
    const Json& stored_styles = json_member(settings, "styles", null_json());

    // Sets drop repeats and sort, so a style or an image used in many blocks is hashed once and in
    // a stable order.
    std::set<std::string> used_styles;
    Json tables = Json::array();
    std::set<std::string> images;
    for (size_t index = 0; index < block_count; ++index) {
        const Json& block = block_at(index);
        parts.add(block_part(block));
        used_styles.insert(to_std(model::styles::block_identity(block)));
        // `block_part` leaves the table keys out, so they are gathered here and added as a part of
        // their own. The id ties each entry to its block.
        if (block.is_object() && (block.contains("tableCell") || block.contains("tableSpec"))) {
            Json table = Json::object();
            for (const char* key : {"id", "tableCell", "tableSpec"})
                if (block.contains(key)) table[key] = block[key];
            tables.push_back(std::move(table));
        }
        const Json& runs = json_member(block, "runs", null_json());
        // Skips the rest of the round, so any later step that concerns a block without runs has to
        // stand above this line.
        if (!runs.is_array()) continue;
        for (const Json& run : runs) {
            const Json& image = json_member(run, "image", null_json());
            // The id has to be a string, because the name built from it is the key under which
            // `extra` holds the picture's bytes.
            if (image.is_object() && json_member(image, "id", null_json()).is_string())
                images.insert("images/" + image["id"].get<std::string>());
        }
    }

    Json outlines = Json::object();
    // Only styles that some block uses are looked at, so editing an unused style leaves the
    // revision as it was.
    for (const std::string& identity : used_styles) {
        const Json& stored = json_member(stored_styles, identity, null_json());
        if (!stored.is_object()) continue;
        const Json& level = json_member(stored, "outlineLevel", null_json());
        const int builtin = model::styles::builtin_outline_level(to_qstring(identity));
        // Only departures from the built-in level are recorded. With a built-in level of 1, a
        // stored 1 adds nothing, a stored 2 adds 2, and a stored style without a level adds null.
        // With a built-in level of 0, a missing level is no departure.
        const bool differs = level.is_null() ? builtin != 0 : level != Json(builtin);
        if (differs) outlines[identity] = level;
    }
    // This part and the two below are added only when they hold something, so a manuscript without
    // them is hashed from its blocks alone.
    if (!outlines.empty()) parts.add(encoded(Json{{"outlines", std::move(outlines)}}));
    if (!tables.empty()) parts.add(encoded(Json{{"tables", std::move(tables)}}));
    if (!images.empty()) {
        Json assets = Json::object();
        for (const std::string& name : images) {
            const QByteArray* bytes = extra.get(name);
            // A picture that `extra` lacks is hashed as empty bytes instead of failing, so
            // supplying its content later changes the revision.
            const QByteArray hash = sha256_hex(bytes ? *bytes : QByteArray());
            assets[name] = hash.toStdString();
            // The caller may ask for the digests too, under the same "images/…" names. Entries
            // already in its map for other names are left there.
            if (image_digests) (*image_digests)[name] = hash;
        }
        parts.add(encoded(Json{{"assets", std::move(assets)}}));
    }
    return parts.finish();
}

// ---- map forms ----

namespace {

using namespace map_values;

// Nothing is written as null, which keeps it apart from an empty text.
Json optional_text(const std::optional<QString>& value) { return value ? json_string(*value) : Json(nullptr); }

Json elements_map(const std::vector<Element>& elements) {
    Json list = Json::array();
    for (const Element& element : elements) list.push_back(to_map(element));
    return list;
}

// A missing or wrongly typed list reads as no elements, so one damaged key does not spoil the rest
// of the section.
std::vector<Element> elements_from(const Json& map, const char* key) {
    std::vector<Element> elements;
    const Json& list = json_member(map, key, null_json());
    if (!list.is_array()) return elements;
    for (const Json& entry : list) elements.push_back(element_from_map(entry));
    return elements;
}

}  // namespace

Json to_map(const BookMetadata& value) {
    return {{"title", to_std(value.title)},         {"subtitle", to_std(value.subtitle)},
            {"author", to_std(value.author)},       {"language", to_std(value.language)},
            {"publisher", to_std(value.publisher)}, {"imprint", to_std(value.imprint)},
            {"isbn", to_std(value.isbn)},           {"edition", to_std(value.edition)}};
}

Json to_map(const Classification& value) { return {{"kind", to_std(value.kind())}, {"region", to_std(value.region())}}; }

Json to_map(const Asset& value) {
    // An unknown width or height is written as null rather than 0, so it cannot be taken for a
    // measured size.
    return {{"id", to_std(value.id)},
            {"resource_reference", to_std(value.resource_reference)},
            {"intrinsic_width", value.intrinsic_width ? Json(*value.intrinsic_width) : Json(nullptr)},
            {"intrinsic_height", value.intrinsic_height ? Json(*value.intrinsic_height) : Json(nullptr)}};
}

Json to_map(const SourceReference& value) {
    return {{"block_id", to_std(value.block_id)},
            {"fingerprint", to_std(value.fingerprint)},
            {"before_id", optional_text(value.before_id)},
            {"after_id", optional_text(value.after_id)}};
}

Json to_map(const Element& value) {
    // Unset optional fields are written as null, not left out.
    Json map = {{"id", to_std(value.id)},
            {"kind", to_std(value.kind)},
            {"source", value.source ? to_map(*value.source) : Json(nullptr)},
            {"text", to_std(value.text)},
            {"runs", value.runs},
            {"heading_level", value.heading_level ? Json(*value.heading_level) : Json(nullptr)},
            {"provenance", to_std(value.provenance)},
            {"break_before", value.break_before},
            {"asset_id", optional_text(value.asset_id)},
            {"alt_text", to_std(value.alt_text)},
            {"listing", value.listing ? *value.listing : Json(nullptr)},
            {"spacing", number_json(value.spacing)},
            {"reference_entry", value.reference_entry ? *value.reference_entry : Json(nullptr)},
            {"heading_format", value.heading_format},
            {"heading_group", optional_text(value.heading_group)},
            {"heading_group_end", value.heading_group_end}};
    // Only a table carries the key, so the maps of every other element stay as they were stored.
    if (value.table) map["table"] = *value.table;
    return map;
}

Json to_map(const Section& value) {
    // Built beforehand as an explicit array, so that an empty list is still written as [] and not
    // as null.
    Json positions = Json::array();
    for (int position : value.heading_source_positions) positions.push_back(position);
    return {{"id", to_std(value.id)},
            {"kind", to_std(value.kind)},
            {"heading", to_map(value.heading)},
            {"number", value.number ? Json(*value.number) : Json(nullptr)},
            {"elements", elements_map(value.elements)},
            {"region", to_std(value.region)},
            {"suggested_classification",
             value.suggested_classification ? to_map(*value.suggested_classification) : Json(nullptr)},
            {"provenance", to_std(value.provenance)},
            {"suggestion_provenance", to_std(value.suggestion_provenance)},
            {"origin", to_std(value.origin)},
            {"detection_confidence", number_json(value.detection_confidence)},
            {"formatting_options", value.formatting_options},
            {"include_in_navigation", value.include_in_navigation},
            {"secondary_headings", elements_map(value.secondary_headings)},
            {"heading_source_positions", std::move(positions)}};
}

Json to_map(const Issue& value) {
    return {{"id", to_std(value.id)},
            {"severity", to_std(value.severity)},
            {"title", to_std(value.title)},
            {"message", to_std(value.message)},
            {"source", value.source ? to_map(*value.source) : Json(nullptr)},
            {"location", to_std(value.location)},
            {"intentional_allowed", value.intentional_allowed},
            {"rule", to_std(value.rule)},
            {"repeated_pair", to_std(value.repeated_pair)},
            {"start", value.start},
            {"end", value.end},
            {"category", to_std(value.category)},
            {"original_format", value.original_format},
            {"corrected_format", value.corrected_format}};
}

Json to_map(const Book& value) {
    // The lists keep their order here and on reading, so sections return in book order.
    Json sections = Json::array();
    for (const Section& section : value.sections) sections.push_back(to_map(section));
    Json issues = Json::array();
    for (const Issue& issue : value.issues) issues.push_back(to_map(issue));
    Json assets = Json::array();
    for (const Asset& asset : value.assets) assets.push_back(to_map(asset));
    return {{"source_revision", to_std(value.source_revision)},
            {"sections", std::move(sections)},
            {"issues", std::move(issues)},
            {"metadata", to_map(value.metadata)},
            {"assets", std::move(assets)},
            {"version", value.version},
            {"project_id", to_std(value.project_id)}};
}

BookMetadata metadata_from_map(const Json& map) {
    // The fields are filled by position and are all texts, so the compiler would not notice two
    // swapped entries; the order has to follow the struct's declaration.
    return {text(map, "title"),     text(map, "subtitle"), text(map, "author"), text(map, "language"),
            text(map, "publisher"), text(map, "imprint"),  text(map, "isbn"),   text(map, "edition")};
}

std::optional<Classification> classification_from_map(const Json& map) {
    const QString kind = text(map, "kind");
    const QString region = text(map, "region");
    // Tests the same conditions as the constructor first, so a stored map with an unknown region
    // gives nothing instead of an exception that would end the loading of the book.
    if (kind.isEmpty() || !REGIONS.contains(region)) return std::nullopt;
    return Classification(kind, region);
}

Asset asset_from_map(const Json& map) {
    return {text(map, "id"), text(map, "resource_reference"), optional_int(map, "intrinsic_width"),
            optional_int(map, "intrinsic_height")};
}

std::optional<SourceReference> source_from_map(const Json& map) {
    // The counterpart of the null that `to_map` writes for an element or issue without a source.
    if (!map.is_object()) return std::nullopt;
    return SourceReference{text(map, "block_id"), text(map, "fingerprint"), optional_text(map, "before_id"),
                           optional_text(map, "after_id")};
}

Element element_from_map(const Json& map) {
    Element element;
    element.id = text(map, "id");
    element.kind = text(map, "kind");
    element.source = source_from_map(json_member(map, "source", null_json()));
    element.text = text(map, "text");
    element.runs = typed(map, "runs", Json::value_t::array, Json::array());
    element.heading_level = optional_int(map, "heading_level");
    // The field's own initial value is passed as the fallback, which keeps the default in one
    // place, the struct.
    element.provenance = text(map, "provenance", element.provenance);
    element.break_before = flag(map, "break_before", false);
    element.asset_id = optional_text(map, "asset_id");
    element.alt_text = text(map, "alt_text");
    // Set only from an object, so the null written for an unset listing leaves it unset.
    // `reference_entry` and `table` below follow the same rule.
    if (const Json& listing = json_member(map, "listing", null_json()); listing.is_object()) element.listing = listing;
    element.spacing = number(map, "spacing", 0);
    if (const Json& entry = json_member(map, "reference_entry", null_json()); entry.is_object())
        element.reference_entry = entry;
    element.heading_format = typed(map, "heading_format", Json::value_t::object, Json::object());
    element.heading_group = optional_text(map, "heading_group");
    element.heading_group_end = flag(map, "heading_group_end", false);
    if (const Json& table = json_member(map, "table", null_json()); table.is_object()) element.table = table;
    return element;
}

Section section_from_map(const Json& map) {
    Section section;
    section.id = text(map, "id");
    section.kind = text(map, "kind");
    section.heading = element_from_map(json_member(map, "heading", null_json()));
    section.number = optional_integer(map, "number");
    section.elements = elements_from(map, "elements");
    section.region = text(map, "region", section.region);
    section.suggested_classification = classification_from_map(json_member(map, "suggested_classification", null_json()));
    section.provenance = text(map, "provenance", section.provenance);
    section.suggestion_provenance = text(map, "suggestion_provenance", section.suggestion_provenance);
    section.origin = text(map, "origin", section.origin);
    // The fallbacks here and for `include_in_navigation` are 1 and true, not zero values, so a map
    // lacking these keys gives a section that stays in the navigation.
    section.detection_confidence = number(map, "detection_confidence", 1);
    section.formatting_options = typed(map, "formatting_options", Json::value_t::object, Json::object());
    section.include_in_navigation = flag(map, "include_in_navigation", true);
    section.secondary_headings = elements_from(map, "secondary_headings");
    const Json& positions = json_member(map, "heading_source_positions", null_json());
    // Entries that are not integers are dropped one by one: [3, "x", 5] reads as 3 and 5.
    if (positions.is_array())
        for (const Json& position : positions)
            if (position.is_number_integer()) section.heading_source_positions.push_back(position.get<int>());
    return section;
}

Issue issue_from_map(const Json& map) {
    Issue issue;
    issue.id = text(map, "id");
    issue.severity = text(map, "severity");
    issue.title = text(map, "title");
    issue.message = text(map, "message");
    issue.source = source_from_map(json_member(map, "source", null_json()));
    issue.location = text(map, "location", issue.location);
    issue.intentional_allowed = flag(map, "intentional_allowed", false);
    issue.rule = text(map, "rule");
    issue.repeated_pair = text(map, "repeated_pair");
    // A missing start or end reads as 0, so an issue stored without a range gets the empty range 0
    // to 0.
    issue.start = optional_int(map, "start").value_or(0);
    issue.end = optional_int(map, "end").value_or(0);
    issue.category = text(map, "category", issue.category);
    issue.original_format = typed(map, "original_format", Json::value_t::object, Json::object());
    issue.corrected_format = typed(map, "corrected_format", Json::value_t::object, Json::object());
    return issue;
}

Book book_from_map(const Json& map) {
    Book book;
    // Taken over as stored and not recomputed, so it tells which manuscript state the book was
    // made from.
    book.source_revision = text(map, "source_revision");
    for (const char* key : {"sections", "issues", "assets"}) {
        const Json& list = json_member(map, key, null_json());
        if (!list.is_array()) continue;
        for (const Json& entry : list) {
            // The key is compared as a `string_view`, since comparing two `const char*` would
            // compare addresses instead of characters.
            if (std::string_view(key) == "sections") book.sections.push_back(section_from_map(entry));
            else if (std::string_view(key) == "issues") book.issues.push_back(issue_from_map(entry));
            else book.assets.push_back(asset_from_map(entry));
        }
    }
    book.metadata = metadata_from_map(json_member(map, "metadata", null_json()));
    // A map without a version is taken to be of the current one. A stored version is kept as it is
    // and not compared here.
    book.version = optional_int(map, "version").value_or(CANONICAL_BOOK_VERSION);
    book.project_id = text(map, "project_id");
    return book;
}

}  // namespace evrelle::publishing
