/*
 * Replaces the blocks of a manuscript stream with those of the book composed from its Format data.
 * composed_book supplies the book, map_sources ties its element ids back to the stream's blocks
 * and pictures, and add_format_pictures adds the pictures that no paragraph shows. Composer then
 * walks the sections in order, writing an opener, any secondary headings and the elements, and
 * reuses the fields of the manuscript blocks they come from. The reading must have a snapshot, and
 * the stream must still hold the manuscript's blocks in the snapshot's order. Those blocks are
 * replaced only at the end, because the lookup points into them.
 */
#include "publish/engine/format_content.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/images/image_bytes.h"
#include "model/record/links.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/read_openers.h"
#include "publishing/book.h"
#include "publishing/composition.h"
#include "publishing/details_pages.h"
#include "publishing/edition_record.h"
#include "publishing/preflight.h"

#include <QHash>
#include <algorithm>
#include <optional>

namespace evrelle::publish {

namespace {

using publishing::Element;
using publishing::Section;

// The manuscript blocks and image runs the composed book's elements come from.
struct Sources {
    // The values point into the stream's block array, so that array must be neither changed nor
    // replaced while a Sources is in use.
    QHash<QString, const Json*> blocks;  // by snapshot block id
    QHash<QString, Json> image_runs;     // by image id
    // Gives null both for an element without a source and for an id that is not in the map;
    // callers treat the two alike.
    const Json* block_of(const std::optional<publishing::SourceReference>& source) const {
        return source ? blocks.value(source->block_id, nullptr) : nullptr;
    }
};

// The composed book of the chosen edition (the Format record itself without a choice), made once
// per reading and edition.
std::shared_ptr<const publishing::Book> composed_book(const DocumentReading& reading, const Json& settings) {
    // Without a chosen edition the Format record itself serves as the edition and needs no
    // revision check. A chosen one must exist and carry the snapshot's source revision, and this
    // is tested on every call, even when its book is already kept.
    const model::ProjectRecord& snapshot = *reading.snapshot;
    DocumentReading::FormatCache& cache = *reading.format_cache;
    const QString chosen = json_text(settings, "formatEditionId");
    // Held through parsing and composing, so two threads asking for the same edition make one
    // book, the second waiting for the first.
    const std::lock_guard lock(cache.mutex);
    Json record = publishing::metadata(snapshot);
    Json edition;
    if (chosen.isEmpty()) {
        edition = std::move(record);
        edition["id"] = "read-current";
    } else {
        const Json& editions = json_member(record, "editions", null_json());
        const auto found = std::find_if(editions.begin(), editions.end(),
                                        [&](const Json& each) { return json_text(each, "id") == chosen; });
        if (found == editions.end())
            throw Error("The selected Format edition no longer exists. Choose its content again in Read Edition.");
        // The revision depends on the snapshot alone, so one value per reading serves every chosen
        // edition.
        if (!cache.source_revision) cache.source_revision = publishing::source_revision(snapshot);
        if (json_text(*found, "sourceRevision") != *cache.source_revision)
            throw Error("The selected Format edition is out of date. Update it in Format before publishing.");
        edition = *found;
    }
    // The reference names a slot in the map, created empty on first use. If parse or compose
    // throws, the slot stays empty and the next call composes again.
    std::shared_ptr<const publishing::Book>& kept = cache.composed[chosen];
    if (!kept)
        kept = std::make_shared<const publishing::Book>(
            publishing::compose(publishing::parse(snapshot, std::nullopt, edition), edition, QStringLiteral("read")));
    return kept;
}

// Pairs snapshot block n with stream block n by position alone, so both lists must be in the same
// order without gaps; any surplus in the longer one is ignored.
Sources map_sources(const Json& manuscript, const model::ProjectRecord& snapshot) {
    Sources sources;
    for (size_t n = 0; n < snapshot.blocks.size() && n < manuscript.size(); ++n) {
        const Json& block = snapshot.blocks[n];
        const Json& read_block = manuscript[n];
        sources.blocks.insert(json_text(block, "id"), &read_block);
        std::vector<const Json*> image_runs;
        for (const Json& run : json_member(read_block, "runs", null_json()))
            if (run.contains("image")) image_runs.push_back(&run);
        // Pictures are paired by their order within the block. With snapshot runs text, A, text, B
        // and stream picture runs x, y, id A maps to x and B to y. Text runs do not advance the
        // count.
        size_t next = 0;
        for (const Json& run : json_member(block, "runs", null_json())) {
            const Json& image = json_member(run, "image", null_json());
            if (!image.is_object()) continue;
            if (next >= image_runs.size()) break;
            const QString id = json_text(image, "id");
            // The first run met for an image id is kept. Later uses may differ in their link,
            // which with_link_of sets for each use.
            if (!sources.image_runs.contains(id)) sources.image_runs.insert(id, *image_runs[next]);
            ++next;
        }
    }
    return sources;
}

// Pictures of the Format data itself (not in any paragraph) come from the snapshot's entries.
void add_format_pictures(const publishing::Book& book, const model::ProjectRecord& snapshot, Sources& sources,
                         ReadStream& stream) {
    // A picture with missing or unreadable bytes is skipped here without an error. It matters only
    // when an element uses it: add_element throws for a graphic, while element_runs leaves the
    // picture out.
    for (const publishing::Asset& asset : book.assets) {
        if (sources.image_runs.contains(asset.id)) continue;
        const QByteArray* bytes = snapshot.extra.get(to_std(asset.resource_reference));
        if (!bytes) continue;
        std::optional<QByteArray> stored = pictures::stored_image_bytes(*bytes);
        if (!stored) continue;
        QByteArray png = std::move(*stored);
        const QString entry = QStringLiteral("assets/") + QString::fromLatin1(sha256_hex(png)) + QStringLiteral(".png");
        // The entry name is the hash of the content, so emplace finding the name taken means the
        // same picture is already there. The name must be computed before the bytes are moved
        // away.
        stream.assets.emplace(entry, std::move(png));
        // In a stream run "image" is the entry name as a string, while in a snapshot run it is an
        // object with an id; element_runs tells the two forms apart by that.
        sources.image_runs.insert(asset.id, Json{{"image", to_std(entry)}, {"alt", ""}});
    }
}

// A copy of a manuscript block without the grouping the manuscript stream gave it: the composed
// book groups its headings itself.
Json copy_of(const Json* block, bool with_runs = true) {
    // A null source gives an empty object, so callers can fill in their fields without testing for
    // one. chapterIndex is left out as well, because the Composer counts chapters itself.
    Json copy = Json::object();
    if (!block || !block->is_object()) return copy;
    for (const auto& [key, value] : block->items())
        if (key != "headingGroup" && key != "headingGroupOpening" && key != "headingGroupEnd" && key != "chapterIndex" &&
            (with_runs || key != "runs"))
            copy[key] = value;
    return copy;
}

// A heading without a level is written as null, which level_above_zero reads as not above zero.
Json level_of(const Element& element) { return element.heading_level ? Json(*element.heading_level) : Json(nullptr); }

bool level_above_zero(const Json& block) {
    const Json& level = json_member(block, "headingLevel", null_json());
    return level.is_number() && level.get<double>() > 0;
}

// A picture's stream run with the link of the run that shows it: the same picture may be shown
// again elsewhere with another link, or none.
Json with_link_of(Json shown, const Json& run) {
    // The picture's run arrives by value, so the link is put on a copy and the run kept in Sources
    // stays as it was.
    model::links::carry(run, shown);
    return shown;
}

// Element runs as the stream keeps them: text runs filtered as the manuscript's are, pictures by
// their entry.
Json element_runs(const Json& runs, const Sources& sources, const std::string& base_font, bool keep_size) {
    // Three cases: a picture object is looked up by id and dropped when unknown, a picture string
    // is already in stream form and is kept, and everything else goes through read_text_run with
    // the base font and the size flag.
    Json result = Json::array();
    for (const Json& run : runs) {
        const Json& image = json_member(run, "image", null_json());
        if (image.is_object()) {
            if (const auto found = sources.image_runs.find(json_text(image, "id")); found != sources.image_runs.end())
                result.push_back(with_link_of(*found, run));
        } else if (image.is_string()) {
            result.push_back(run);
        } else {
            result.push_back(read_text_run(run, base_font, keep_size));
        }
    }
    return result;
}

// Writes the stream blocks of one book. It keeps references to the sources and settings, which
// must outlive it. add is called once per section in book order, since the chapter count runs
// across sections, and take comes last because it moves the blocks out.
class Composer {
public:
    // `settings` are the Read edition settings.
    Composer(const Sources& sources, const Json& settings, const std::string& base_font)
        : sources_(sources), settings_(settings), base_font_(base_font),
          scene_text_(to_std(json_text(settings, "sceneBreak", QStringLiteral("* * *")))) {}

    void add(const Section& section) {
        // Must run first: it sets opener_id_, which every later block of the section carries as
        // its sectionId.
        opener(section);
        // Only the last secondary heading closes the group. With two of them, headingGroupEnd is
        // false on the opener, false on the first and true on the second.
        for (size_t n = 0; n < section.secondary_headings.size(); ++n)
            secondary(section.secondary_headings[n], n + 1 == section.secondary_headings.size());
        for (const Element& element : section.elements)
            if (element.kind != QLatin1String("BreakIntent")) add_element(element, section.region);
    }

    Json take() { return std::move(blocks_); }

private:
    void opener(const Section& section) {
        const Element& heading = section.heading;
        // A Chapter outside the body region opens as a plain section: it gets no chapter index and
        // does not count toward completion.
        const bool chapter = section.kind == QLatin1String("Chapter") && section.region == QLatin1String("body");
        // The text falls back to the section's kind when it is empty, unless the section is an
        // unlabelled opening. Front matter sections start from an empty text here, yet "heading"
        // below still receives their real heading.
        QString text = section.kind == QLatin1String("FrontMatterSection") ? QString() : heading.text;
        if (text.isEmpty() && !publishing::unlabelled_opening(section)) text = section.kind;
        opener_id_ = to_std(heading.id);
        // The copy comes first so that the assignments below override the manuscript's values,
        // while fields not named here, such as its runs, carry over.
        Json block = copy_of(sources_.block_of(heading.source));
        block["id"] = opener_id_;
        block["kind"] = chapter ? "chapter" : "sectionOpening";
        block["text"] = to_std(text);
        block["label"] = "";
        block["heading"] = to_std(chapter ? read_opening_text(heading.text, settings_) : heading.text);
        block["sectionId"] = opener_id_;
        block["region"] = to_std(section.region);
        block["includeInNavigation"] = section.include_in_navigation;
        block["countsTowardCompletion"] = chapter;
        // Counts from 0 and moves on only for body chapters: chapter, other section, chapter gives
        // 0, none, 1.
        if (chapter) block["chapterIndex"] = chapters_++;
        // An opener without secondary headings has no group fields at all, as copy_of removed any
        // from the manuscript block.
        if (!section.secondary_headings.empty()) {
            block["headingGroup"] = opener_id_;
            block["headingGroupEnd"] = false;
            block["headingGroupOpening"] = true;
            block["headingLevel"] = level_of(heading);
        }
        blocks_.push_back(std::move(block));
    }

    void secondary(const Element& heading, bool last) {
        // The source's runs are left out because the heading's own are written below.
        Json block = copy_of(sources_.block_of(heading.source), false);
        block["id"] = to_std(heading.id);
        block["kind"] = "heading";
        block["text"] = to_std(heading.text);
        block["heading"] = to_std(read_opening_text(heading.text, settings_));
        block["sectionId"] = opener_id_;
        block["headingGroup"] = opener_id_;
        block["headingLevel"] = level_of(heading);
        block["headingGroupEnd"] = last;
        block["headingGroupOpening"] = true;
        // Must follow the assignment of headingLevel, which level_above_zero reads from the block
        // to decide whether the runs keep their size.
        block["runs"] = element_runs(heading.runs, sources_, base_font_, level_above_zero(block));
        block["indent"] = false;
        blocks_.push_back(std::move(block));
    }

    void add_element(const Element& element, const QString& region) {
        const Json* source = sources_.block_of(element.source);
        if (element.kind == QLatin1String("SceneBreak")) {
            // The text comes from the edition's sceneBreak setting, "* * *" without one, and not
            // from the manuscript; the source block contributes only its sourceIndex.
            Json block = {{"id", to_std(element.id)}, {"sectionId", opener_id_}, {"kind", "sceneBreak"}, {"text", scene_text_}};
            if (source && source->contains("sourceIndex")) block["sourceIndex"] = (*source)["sourceIndex"];
            blocks_.push_back(std::move(block));
            return;
        }
        if (element.kind == QLatin1String("Table")) {
            add_table(element, source);
            return;
        }
        const bool graphic = element.kind == QLatin1String("GraphicElement");
        // The source's runs are kept only where the element has none of its own.
        Json block = copy_of(source, !graphic && element.runs.empty());
        block["id"] = to_std(element.id);
        block["sectionId"] = opener_id_;
        block["text"] = to_std(element.text);
        if (graphic) {
            // A graphic without an asset id takes the same path as one whose picture is unknown.
            // Either stops the whole composition, since the block would have nothing to show.
            const auto found = element.asset_id ? sources_.image_runs.find(*element.asset_id) : sources_.image_runs.end();
            if (found == sources_.image_runs.end())
                throw Error("A Format image could not be prepared for Read. Review this edition\u2019s images.");
            // The element's one run carries the picture's link.
            Json run = with_link_of(*found, element.runs.is_array() && !element.runs.empty() ? element.runs.front() : null_json());
            // Replaces the alt text that came with the picture's run, so the same picture can be
            // described differently in each place.
            run["alt"] = to_std(element.alt_text);
            block["kind"] = "paragraph";
            block["runs"] = Json::array({std::move(run)});
            block["indent"] = false;
        } else {
            // A Heading element is a heading whatever its source says; other elements take the
            // kind of their source block, or "paragraph" without one.
            const QString kind = element.kind == QLatin1String("Heading") ? QStringLiteral("heading")
                                 : source ? json_text(*source, "kind", QStringLiteral("paragraph"))
                                          : QStringLiteral("paragraph");
            block["kind"] = to_std(kind);
            // The element's own runs win, then those copied from the source, and last a single
            // plain run made of the element's text. The level tested here is the source's, because
            // the element's own is written only further down.
            if (!element.runs.empty())
                block["runs"] = element_runs(element.runs, sources_, base_font_, level_above_zero(block));
            else if (!source || !source->contains("runs"))
                block["runs"] = Json::array({{{"text", to_std(element.text)}, {"bold", false}, {"italic", false}, {"underline", false}}});
            QString opening;
            if (element.kind == QLatin1String("ChapterOpeningParagraph")) opening = QStringLiteral("chapter");
            else if (element.kind == QLatin1String("SectionOpeningParagraph")) opening = QStringLiteral("scene");
            // Only body blocks of kind "paragraph" can be indented. The setting is asked
            // separately for a paragraph that opens a chapter, one that opens a section ("scene")
            // and all others (an empty name).
            block["indent"] = kind == QLatin1String("paragraph") && region == QLatin1String("body") &&
                              read_paragraph_indent(settings_, opening);
            if (element.heading_group) {
                // The "source:" prefix tells these groups from those of an opener, which are named
                // by the opener's id.
                block["headingGroup"] = to_std(QStringLiteral("source:") + *element.heading_group);
                block["headingGroupEnd"] = element.heading_group_end;
                block["headingGroupOpening"] = false;
                block["heading"] = to_std(element.text);
                block["headingLevel"] = level_of(element);
            }
        }
        blocks_.push_back(std::move(block));
    }

    // A table as the manuscript stream carries one: its cells with their paragraphs' runs, taken
    // from the stream's own paragraphs so that pictures keep their entries.
    void add_table(const Element& element, const Json* source) {
        static const Json one = 1, zero = 0, empty = "", above = "above";
        const Json& table = element.table ? *element.table : null_json();
        const Json& spec = json_member(table, "spec", null_json());
        Json cells = Json::array();
        for (const Json& cell : json_member(table, "cells", null_json())) {
            Json paragraphs = Json::array();
            for (const Json& paragraph : json_member(cell, "paragraphs", null_json())) {
                // The stream's block for the paragraph is preferred; when it is unknown or has no
                // runs, the runs in the table data are converted instead, without keeping sizes.
                const Json* read = sources_.blocks.value(json_text(paragraph, "id"), nullptr);
                Json runs = read && read->contains("runs") ? (*read)["runs"]
                                                           : element_runs(json_member(paragraph, "runs", null_json()), sources_, base_font_, false);
                paragraphs.push_back({{"text", paragraph.contains("text") ? paragraph["text"] : Json("")}, {"runs", std::move(runs)}});
            }
            Json made = {{"row", json_member(cell, "row", null_json())},
                         {"column", json_member(cell, "column", null_json())},
                         {"rowSpan", 1},
                         {"columnSpan", 1},
                         {"paragraphs", std::move(paragraphs)}};
            // Each cell starts with spans of 1, and a spec cell at the same row and column
            // overrides them. A spec cell at row 0, column 1 with only a columnSpan of 2 yields a
            // rowSpan of 1 and a columnSpan of 2.
            for (const Json& spanned : json_member(spec, "cells", null_json()))
                if (spanned["row"] == made["row"] && spanned["column"] == made["column"]) {
                    made["rowSpan"] = json_member(spanned, "rowSpan", one);
                    made["columnSpan"] = json_member(spanned, "columnSpan", one);
                }
            cells.push_back(std::move(made));
        }
        // The block's own runs stay empty because the table's content is in its cells.
        Json block = {{"id", to_std(element.id)},
                      {"sectionId", opener_id_},
                      {"kind", "table"},
                      {"text", to_std(element.text)},
                      {"runs", Json::array()},
                      {"table", {{"headerRows", json_member(spec, "headerRows", zero)}, {"cells", std::move(cells)}}}};
        if (source && source->contains("sourceIndex")) block["sourceIndex"] = (*source)["sourceIndex"];
        // Without a caption object the block has no "caption" key at all; with one, a missing
        // position becomes "above".
        if (const Json& caption = json_member(table, "caption", null_json()); caption.is_object())
            block["table"]["caption"] = {{"text", json_member(caption, "text", empty)},
                                         {"runs", element_runs(json_member(caption, "runs", null_json()), sources_, base_font_, false)},
                                         {"position", json_member(caption, "position", above)}};
        blocks_.push_back(std::move(block));
    }

    const Sources& sources_;
    const Json& settings_;
    std::string base_font_;
    std::string scene_text_;
    Json blocks_ = Json::array();
    std::string opener_id_;
    int chapters_ = 0;
};

}  // namespace

// Here `edition` is the Read edition settings, which name the chosen Format edition and steer the
// Composer, while `settings` is used only for the manuscript font.
void format_content(ReadStream& stream, const DocumentReading& reading, const Json& edition, const Json& settings,
                    const std::vector<publishing::Section>& details) {
    const model::ProjectRecord& snapshot = *reading.snapshot;
    const std::shared_ptr<const publishing::Book> book = composed_book(reading, edition);
    // Declared outside the condition because `sections` may refer to it for the rest of the
    // function. The book's own section list is shared through the cache and is not changed.
    std::vector<Section> with_pages;
    if (!details.empty()) with_pages = publishing::with_details(book->sections, details);
    const std::vector<Section>& sections = details.empty() ? book->sections : with_pages;

    // The manuscript's pictures are mapped before those of the Format data, so an asset that a
    // paragraph already shows keeps the paragraph's run and is not decoded again.
    Sources sources = map_sources(stream.blocks, snapshot);
    add_format_pictures(*book, snapshot, sources, stream);
    Composer composer(sources, edition, to_std(manuscript_font(settings)));
    for (const Section& section : sections) composer.add(section);
    Json blocks = composer.take();
    renumber(blocks);
    // Replacing the array ends the life of the blocks that `sources` points to, so nothing may
    // look up a source after this.
    stream.blocks = std::move(blocks);
}

}  // namespace evrelle::publish
