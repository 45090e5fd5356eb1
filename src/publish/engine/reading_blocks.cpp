/*
 * Turns a parsed manuscript into the stream of JSON blocks and pictures of the reading edition.
 * semantic_blocks leads the work: it has the pictures encoded, gets the converted runs from a
 * cache kept with the reading, and makes one block per paragraph, tracking the current section and
 * what the paragraph follows. Once heading groups are annotated, the settings choose between two
 * ways: format_content replaces the blocks, or tables are folded and the detail sections are
 * placed around the manuscript. Folding belongs to the second way only, since format_content
 * expects one block per snapshot block.
 */
#include "publish/engine/reading_blocks.h"

#include "common/error.h"
#include "common/workers.h"
#include "model/record/links.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/format_content.h"
#include "publish/engine/read_openers.h"
#include "publishing/heading_groups.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <stdexcept>

namespace evrelle::publish {

namespace {

// Kinds after which the next body paragraph counts as following a heading.
bool opens(const QString& kind) {
    static const QStringList kinds{"chapter", "sectionOpening", "heading", "part", "title"};
    return kinds.contains(kind);
}

// Expects the style in lower case, as its comparisons are case-sensitive. The opening rules go
// first, so "Chapter 4" in a quote style is a chapter, and a style name with both "quote" and
// "verse" gives a quote.
QString paragraph_kind(const QString& text, const QString& style, const QString& kind) {
    if (QString role = read_opening_role(text, style, kind); !role.isEmpty()) return role;
    if ((style == QLatin1String("title") || style == QLatin1String("book title")) && !text.trimmed().isEmpty())
        return QStringLiteral("title");
    if (style.contains(QLatin1String("quote"))) return QStringLiteral("quote");
    if (style.contains(QLatin1String("poetry")) || style.contains(QLatin1String("verse")) ||
        style.contains(QLatin1String("preserved")))
        return QStringLiteral("poetry");
    if (style.contains(QLatin1String("caption"))) return QStringLiteral("caption");
    return QStringLiteral("paragraph");
}

// Pictures do not count: a stream with nothing but pictures has no reading text, and neither has
// an empty one.
bool has_reading_text(const Json& blocks) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const Json& block) { return !json_text(block, "text").trimmed().isEmpty(); });
}

// The pictures no run names any more are left out.
void keep_named_assets(ReadStream& stream) {
    QSet<QString> named;
    const auto name = [&](const Json& runs) {
        for (const Json& run : runs)
            if (const Json& image = json_member(run, "image", null_json()); image.is_string()) named.insert(json_text(image));
    };
    for (const Json& block : stream.blocks) {
        // Runs sit in the block itself or in the paragraphs of its table cells. Both are searched,
        // or a picture used only in a table would lose its data. Missing members read as null,
        // which iterates zero times, so blocks without a table need no test.
        name(json_member(block, "runs", null_json()));
        for (const Json& cell : json_member(json_member(block, "table", null_json()), "cells", null_json()))
            for (const Json& paragraph : json_member(cell, "paragraphs", null_json())) name(json_member(paragraph, "runs", null_json()));
    }
    // Erasing invalidates the iterator of the removed entry, so the loop goes on from the one that
    // erase returns.
    for (auto it = stream.assets.begin(); it != stream.assets.end();)
        it = named.contains(it->first) ? std::next(it) : stream.assets.erase(it);
}

// Pictures not encoded yet are encoded side by side first: each costs a photo's worth of zlib.
// A picture that fails is left for the stream, which then reports it in order.
void encode_pictures(const DocumentReading& reading) {
    std::vector<const ReadImage*> pending;
    // Paragraphs can share one picture object; the set keeps it from being queued twice and
    // encoded by two workers.
    QSet<const ReadImage*> met;
    for (const ReadParagraph& paragraph : reading.paragraphs)
        for (const auto& image : paragraph.images)
            if (!met.contains(image.get()) && !image->is_encoded()) {
                met.insert(image.get());
                pending.push_back(image.get());
            }
    // A single picture gains nothing from a pool and is encoded when it is first asked for.
    if (pending.size() < 2) return;
    // Between one and four workers, with one thread left free where possible: 8 threads give 4
    // workers, 3 give 2, and 1 still gives 1.
    WorkerPool pool(QStringLiteral("reading-pictures"), std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    std::vector<QFuture<void>> encodings;
    for (const ReadImage* image : pending)
        encodings.push_back(pool.submit([image] {
            try {
                image->encoded();
            } catch (const Error&) {
            }
        }));
    // The tasks hold raw pointers into the reading, so they must be finished before this function
    // returns.
    for (QFuture<void>& encoding : encodings) encoding.waitForFinished();
}

// The paragraphs of one table, each a block marked with its cell, become one "table" block in the
// first one's place: its cells in document order, each with its paragraphs' text and runs. True
// when the stream held a table.
bool fold_tables(Json& blocks) {
    // Without a table the blocks stay untouched, and false tells the caller that no renumbering is
    // needed.
    if (std::none_of(blocks.begin(), blocks.end(), [](const Json& block) { return block.contains("tableCell"); })) return false;
    Json folded = Json::array();
    for (Json& block : blocks) {
        // A copy, because the member is erased from the block below and the copy then becomes the
        // cell of the table.
        Json cell = json_member(block, "tableCell", null_json());
        if (cell.is_null()) {
            folded.push_back(std::move(block));
            continue;
        }
        block.erase("tableCell");
        // Of a cell's paragraph only text and runs survive. The first paragraph of a table also
        // lends the table its id, sectionId and sourceIndex.
        const Json paragraph = {{"text", block["text"]}, {"runs", json_member(block, "runs", null_json()).is_array() ? block["runs"] : Json::array()}};
        Json* table = folded.empty() ? nullptr : &folded.back();
        // The table number keeps two tables apart that follow each other directly. The kind is
        // tested first because operator[] would add a null tableNumber to an ordinary block.
        if (!table || json_text(*table, "kind") != QLatin1String("table") || (*table)["tableNumber"] != cell["table"]) {
            Json made = {{"id", block["id"]},
                         {"sectionId", json_member(block, "sectionId", null_json())},
                         {"kind", "table"},
                         {"text", ""},
                         {"runs", Json::array()},
                         {"tableNumber", cell["table"]},
                         {"table", {{"headerRows", cell["headerRows"]}, {"cells", Json::array()}}}};
            if (block.contains("sourceIndex")) made["sourceIndex"] = block["sourceIndex"];
            folded.push_back(std::move(made));
            // push_back may have moved the array's elements, so the pointer is taken anew.
            table = &folded.back();
        }
        Json& cells = (*table)["table"]["cells"];
        // Paragraphs with the same row and column as the last cell continue it, which relies on a
        // cell's paragraphs standing next to each other.
        if (!cells.empty() && cells.back()["row"] == cell["row"] && cells.back()["column"] == cell["column"]) {
            cells.back()["paragraphs"].push_back(paragraph);
        } else {
            // These two describe the whole table and are already on its block; the cell keeps its
            // row, column and spans.
            cell.erase("table");
            cell.erase("headerRows");
            cell["paragraphs"] = Json::array({paragraph});
            cells.push_back(std::move(cell));
        }
    }
    // The table's text reads row by row: tabs between cells, line feeds between rows.
    for (Json& block : folded) {
        // tableNumber exists only on the blocks made above. It marks them for this pass and is
        // removed before the blocks are handed back.
        if (!block.contains("tableNumber")) continue;
        block.erase("tableNumber");
        QString text;
        Json previous_row = nullptr;
        for (const Json& cell : block["table"]["cells"]) {
            // Cells a and b in one row and c in the next read as a, tab, b, line feed, c. The null
            // start value keeps a separator from the front, and paragraphs within one cell are
            // joined by spaces.
            if (!previous_row.is_null()) text += cell["row"] == previous_row ? QLatin1Char('\t') : QLatin1Char('\n');
            previous_row = cell["row"];
            QStringList paragraphs;
            for (const Json& paragraph : cell["paragraphs"]) paragraphs << json_text(paragraph, "text");
            text += paragraphs.join(QLatin1Char(' '));
        }
        block["text"] = to_std(text);
    }
    blocks = std::move(folded);
    return true;
}

}  // namespace

QString manuscript_font(const Json& settings) { return json_text(settings, "font", QStringLiteral("EB Garamond")); }

// Reduces a run to the keys the reading edition uses. Text, bold, italic and underline are present
// in every result, even for a run that is not an object. The others appear only when they say
// something: strike when true, a font when it differs from base_font, a size when keep_size is
// set. Unlisted keys are dropped.
Json read_text_run(const Json& run, const std::string& base_font, bool keep_size) {
    // One walk over the run's keys: a book has tens of thousands of runs, and a lookup by name
    // costs a string of its own each time.
    Json result(Json::value_t::object);
    Json::object_t& kept = result.get_ref<Json::object_t&>();
    // The defaults go in first, so the loop assigns these keys with operator[]; emplace would
    // leave the default standing.
    for (const char* key : {"bold", "italic", "underline"}) kept.emplace(key, false);
    kept.emplace("text", "");
    if (!run.is_object()) return result;
    for (const auto& [key, value] : run.get_ref<const Json::object_t&>()) {
        if (key == "text") {
            if (value.is_string()) kept[key] = value;
        } else if (key == "bold" || key == "italic" || key == "underline") {
            kept[key] = value.is_boolean() && value.get<bool>();
        } else if (key == "strike") {
            if (value == true) kept.emplace(key, true);
        } else if (key == "vertical" || key == "highlight" || key == "link") {
            if (value.is_string()) kept.emplace(key, value);
        } else if (key == "font") {
            if (value.is_string() && value.get_ref<const std::string&>() != base_font) kept.emplace(key, value);
        } else if (key == "size") {
            if (keep_size && value.is_number()) kept.emplace(key, value);
        }
    }
    return result;
}

// Numbers the blocks from 0 in their present order and saves the number a block had before in
// manuscriptSourceIndex. With two detail blocks in front, the manuscript's block 0 gets
// sourceIndex 2 and manuscriptSourceIndex 0, while the detail blocks, which had no number, get no
// manuscriptSourceIndex.
void renumber(Json& blocks) {
    int position = 0;
    for (Json& block : blocks) {
        if (!block.is_object()) continue;
        if (block.contains("sourceIndex")) block["manuscriptSourceIndex"] = block["sourceIndex"];
        block["sourceIndex"] = position++;
    }
}

Json read_blocks(const std::vector<publishing::Section>& sections, Json manuscript) {
    Json front = Json::array(), back = Json::array();
    for (const publishing::Section& section : sections) {
        // Only the region "back" goes behind the manuscript; any other value goes in front. Within
        // each side the sections keep their given order.
        Json& target = section.region == QLatin1String("back") ? back : front;
        const std::string heading_id = to_std(section.heading.id);
        const QString heading = section.heading.text;
        // The heading's id serves as sectionId for the whole section. Without heading text the
        // section's kind is shown in `text`, while `heading` stays empty.
        target.push_back({{"id", heading_id},
                          {"sectionId", heading_id},
                          {"kind", "sectionOpening"},
                          {"text", to_std(heading.isEmpty() ? section.kind : heading)},
                          {"heading", to_std(heading)},
                          {"label", ""},
                          {"region", to_std(section.region)},
                          {"includeInNavigation", true},
                          {"countsTowardCompletion", false}});
        for (const publishing::Element& element : section.elements)
            target.push_back({{"id", to_std(element.id)},
                              {"sectionId", heading_id},
                              {"kind", "paragraph"},
                              {"text", to_std(element.text)},
                              {"runs", element.runs},
                              {"indent", false},
                              {"region", to_std(section.region)}});
    }
    Json blocks = std::move(front);
    for (Json& block : manuscript) blocks.push_back(std::move(block));
    for (Json& block : back) blocks.push_back(std::move(block));
    // Numbering has to wait until front, manuscript and back are joined, since it follows the
    // final order.
    renumber(blocks);
    return blocks;
}

namespace {

// The converted runs depend only on the reading and the base font, so the last result is kept with
// the reading until another font is asked for. The lock is held during the conversion: a second
// caller waits and, with the same font, finds the work done. Results are shared and const, so
// replacing the cached one does not disturb a caller still using the old one.
std::shared_ptr<const DocumentReading::StreamRuns> stream_runs(const DocumentReading& reading,
                                                               const std::string& base_font) {
    DocumentReading::RunsCache& cache = *reading.runs_cache;
    const std::lock_guard lock(cache.mutex);
    if (cache.kept && cache.kept->base_font == base_font) return cache.kept;
    auto made = std::make_shared<DocumentReading::StreamRuns>();
    made->base_font = base_font;
    made->runs.reserve(reading.paragraphs.size());
    for (const ReadParagraph& paragraph : reading.paragraphs) {
        Json runs = Json::array();
        size_t picture = 0;
        for (const Json& run : paragraph.runs) {
            if (const Json& image = json_member(run, "image", null_json()); image.is_object()) {
                // The nth image run of a paragraph belongs to its nth picture, so the counter
                // moves on only for image runs.
                const ReadImage::Encoded encoded = paragraph.images.at(picture++)->encoded();
                Json shown = {{"image", to_std(encoded.entry)}, {"alt", to_std(json_text(image, "altText"))}};
                model::links::carry(run, shown);
                runs.push_back(std::move(shown));
            } else {
                // Font sizes are kept only in paragraphs with an outline level above 0; other text
                // loses them.
                runs.push_back(read_text_run(run, base_font, paragraph.outline_level > 0));
            }
        }
        made->runs.push_back(std::move(runs));
    }
    cache.kept = std::move(made);
    return cache.kept;
}

}  // namespace

ReadStream semantic_blocks(const DocumentReading& reading, const Json& edition, const Json& settings,
                           const std::vector<publishing::Section>& details) {
    // Goes before stream_runs, which asks for the pictures one after another and then finds them
    // ready.
    encode_pictures(reading);
    const std::vector<QString> ids = stream_ids(reading.paragraphs);
    const std::string base_font = to_std(manuscript_font(settings));
    const std::string scene_text = to_std(json_text(edition, "sceneBreak", QStringLiteral("* * *")));

    // The indent rule reads the same two settings for every paragraph.
    const bool after_opener = read_paragraph_indent(edition, QStringLiteral("chapter"));
    const bool after_scene = read_paragraph_indent(edition, QStringLiteral("scene"));
    const auto indented = [&](const QString& opening) {
        return opening.isEmpty() || (opening == QLatin1String("scene") ? after_scene : after_opener);
    };

    const std::shared_ptr<const DocumentReading::StreamRuns> converted = stream_runs(reading, base_font);
    ReadStream stream;
    // Stays null up to the first opening, so blocks ahead of it belong to no section.
    Json section = nullptr;
    int chapters = 0;
    QString after_heading;
    for (size_t index = 0; index < reading.paragraphs.size(); ++index) {
        const ReadParagraph& paragraph = reading.paragraphs[index];
        const QString style = paragraph.style.toLower();
        const std::string id = to_std(ids[index]);
        // A scene break shows the edition's own scene text in place of the written one and stays
        // in the current section. Cells are exempt, so a cell holding only "*" remains table text.
        if (!paragraph.cell && is_read_scene_break(paragraph.text, paragraph.kind, style)) {
            stream.blocks.push_back(
                {{"id", id}, {"sourceIndex", index}, {"sectionId", section}, {"kind", "sceneBreak"}, {"text", scene_text}});
            after_heading = QStringLiteral("scene");
            continue;
        }
        // A cell's paragraph is text of its table, never an opening or a heading.
        const QString kind = paragraph.cell ? QStringLiteral("paragraph") : paragraph_kind(paragraph.text, style, paragraph.kind);

        // Copied and not moved, because the converted runs are shared through the cache.
        Json runs = converted->runs[index];
        for (const auto& picture : paragraph.images) {
            const ReadImage::Encoded encoded = picture->encoded();
            // emplace leaves an existing entry alone, so a picture used several times is stored
            // once.
            stream.assets.emplace(encoded.entry, encoded.png);
        }

        // Set before the block is built, so an opening carries its own id as sectionId. A plain
        // "heading" starts no section.
        if (kind == QLatin1String("chapter") || kind == QLatin1String("sectionOpening") || kind == QLatin1String("part") ||
            kind == QLatin1String("title"))
            section = id;
        // Must be read before the runs are moved into the block.
        const bool has_runs = !runs.empty();
        Json block = {{"headingLevel", paragraph.outline_level},
                      {"breakBefore", paragraph.break_before},
                      {"structuralBarrier", paragraph.list_item},
                      {"id", id},
                      {"sourceIndex", index},
                      {"sectionId", section},
                      {"kind", to_std(kind)},
                      {"text", to_std(paragraph.text)},
                      {"runs", std::move(runs)},
                      {"indent", kind == QLatin1String("paragraph") && indented(after_heading)}};
        if (paragraph.cell)
            block["tableCell"] = {{"table", paragraph.cell->table},       {"row", paragraph.cell->row},
                                  {"column", paragraph.cell->column},     {"rowSpan", paragraph.cell->row_span},
                                  {"columnSpan", paragraph.cell->column_span}, {"headerRows", paragraph.cell->header_rows}};
        // Counts from 0 and only for chapters; parts and section openings take no number.
        if (kind == QLatin1String("chapter")) block["chapterIndex"] = chapters++;
        if (kind == QLatin1String("chapter") || kind == QLatin1String("sectionOpening")) {
            block["label"] = "";
            // `heading` holds the restyled form, while `text` keeps the words of the manuscript.
            block["heading"] = to_std(read_opening_text(paragraph.text, edition));
        }
        stream.blocks.push_back(std::move(block));
        // A blank paragraph without runs leaves the state alone, so an empty line between a
        // chapter heading and its first paragraph does not bring the indent back. Any other
        // paragraph that opens nothing clears it.
        if (!paragraph.text.trimmed().isEmpty() || has_runs) after_heading = opens(kind) ? QStringLiteral("chapter") : QString();
    }
    // Thrown only after the walk, so an error raised by a paragraph's picture is reported ahead of
    // it.
    if (reading.refusal) throw Error(*reading.refusal);

    publishing::annotate_read_groups(stream.blocks);
    if (!has_reading_text(stream.blocks)) throw Error("The manuscript has no reading content.");

    if (reads_format_content(settings)) {
        // The snapshot is taken with the reading whenever these settings ask for it.
        if (!reading.snapshot) throw std::logic_error("a reading of Format content needs its snapshot");
        format_content(stream, reading, edition, settings, details);
        // The pictures were gathered for the whole manuscript, but the Format content may show
        // only some of them.
        keep_named_assets(stream);
        // Tested a second time because the selected sections can be empty although the manuscript
        // is not.
        if (!has_reading_text(stream.blocks))
            throw Error("The selected Format content has no reading content. Review included sections before publishing.");
    } else {
        // Folding turns a table's paragraphs into one block and leaves a gap in sourceIndex: a
        // table of six paragraphs at 4 to 9 would be followed by 10 instead of 5.
        if (fold_tables(stream.blocks)) renumber(stream.blocks);
        if (!details.empty()) stream.blocks = read_blocks(details, std::move(stream.blocks));
    }
    return stream;
}

}  // namespace evrelle::publish
