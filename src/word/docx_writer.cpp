/*
 * Turns a manuscript record into the parts of a DOCX package, zips them and puts the archive in
 * place of the target file. docx_entries drives the build: pictures get their relationships first,
 * styles and numbering follow, BodyWriter walks the blocks, and the section with its headers
 * closes the body. The steps share one DocxPackage that gathers parts and relationships, while the
 * Media and Numbering made beforehand tell BodyWriter which ids to refer to. The settings part has
 * to wait for the headers, because it needs the odd/even answer of write_headers.
 */
#include "word/docx_writer.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/storage/zip.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document_format.h"
#include "model/record/links.h"
#include "word/docx_drawings.h"
#include "word/docx_headers.h"
#include "word/docx_package.h"
#include "word/docx_parts.h"
#include "word/docx_runs.h"
#include "word/docx_tables.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace evrelle::word {

namespace {

using model::values::truthy;

// The pictures body image runs use, by image id: relationship id and drawing source, numbered by
// first use. Ids without stored bytes are left out. Ids whose bytes are equal (an imported book
// holds one id per placement) share one media part and one relationship.
struct Media {
    std::unordered_map<std::string, QString> relationship;
    // Counts distinct relationships, not image ids. BodyWriter starts its drawing numbers from it,
    // so with 2 stored pictures the first drawing in the body is number 3.
    int stored = 0;
};

// Scans the blocks in reading order and offers each new id's bytes to the package under the next
// free number. That number is used up only when the returned target is new: for picture A, a
// second id with A's bytes, and then B, the ids map to image1, image1 and image2.
Media store_media(const model::ProjectRecord& project, DocxPackage& package) {
    Media media;
    std::vector<std::pair<QString, QString>> relationships;
    std::unordered_map<QString, QString> by_target;
    for (const Json& block : project.blocks) {
        const Json& runs = json_member(block, "runs", null_json());
        if (!runs.is_array()) continue;
        for (const Json& item : runs) {
            const Json& image = json_member(item, "image", null_json());
            if (!image.is_object()) continue;
            const std::string ident = to_std(json_text(image, "id"));
            if (media.relationship.count(ident)) continue;
            const QByteArray* bytes = project.extra.get("images/" + ident);
            if (!bytes || bytes->isEmpty()) continue;
            const QString number = QString::number(media.stored + 1);
            const QString target = package.picture(*bytes, QStringLiteral("media/image") + number);
            QString& relationship = by_target[target];
            if (relationship.isEmpty()) {
                ++media.stored;
                relationship = QStringLiteral("image") + number;
                relationships.emplace_back(relationship, target);
            }
            media.relationship[ident] = relationship;
        }
    }
    // Walks the vector, because the hash maps would lose the order of first use.
    for (const auto& [ident, target] : relationships) package.relationship(ident, "image", target);
    return media;
}

// One linked run is enough; the answer decides whether docx_entries adds the hyperlink style to
// the styles part.
bool has_links(const Json& blocks) {
    for (const Json& block : blocks)
        for (const Json& run : json_member(block, "runs", null_json()))
            if (model::links::of_run(run)) return true;
    return false;
}

// Writes the blocks as paragraphs in one pass, carrying state from block to block: the table being
// filled, the cached styles and the running numbers. A second write() would start the bookmark ids
// at 0 again. Project, package, numbering and media are held by reference and must outlive the
// writer.
class BodyWriter {
public:
    BodyWriter(const model::ProjectRecord& project, DocxPackage& package, const Numbering& numbering, const Media& media,
               double text_width, bool bookmarks)
        : project_(project), package_(package), settings_(project.settings), numbering_(numbering), media_(media),
          text_width_(text_width), bookmarks_(bookmarks), image_number_(media.stored),
          targets_(model::links::targets(project.blocks)) {}

    // The index counts blocks whether or not they are bookmarked and serves as the bookmark id, so
    // ids stay distinct but may have gaps. A record without blocks still gets one empty paragraph.
    void write(Element& body) {
        long long index = 0;
        for (const Json& block : project_.blocks) paragraph(body, block, index++);
        if (project_.blocks.empty()) body.add("p");
        // Word refuses a cell without a paragraph: a grid position no paragraph went into gets one.
        for (Element* cell : cells_)
            if (cell->element_count() < 2) cell->add("p");
    }

private:
    // Picks the parent of a block's paragraph: the body, or the cell at its row and column. A new
    // table begins when the table id changes or when a block outside tables came in between, so
    // one id split by plain text gives two tables. Only the block that begins a table needs a
    // `tableSpec`; without it the export throws.
    Element& container(Element& body, const Json& block) {
        const Json& cell = json_member(block, "tableCell", null_json());
        if (!cell.is_object()) {
            in_table_ = false;
            return body;
        }
        const QString table = json_text(cell, "tableId");
        if (table != table_ || !in_table_) {
            const Json& spec = json_member(block, "tableSpec", null_json());
            if (!spec.is_object()) throw Error(QStringLiteral("Table %1 has no table layout").arg(table));
            Json layout = spec;
            layout["_available"] = text_width_;
            current_ = export_table(body, layout);
            for (const auto& [position, element] : current_) cells_.push_back(element);
            table_ = table;
        }
        in_table_ = true;
        const auto at = [&](const char* key) {
            // A position that is no whole number becomes -1, so that it cannot pass for row or
            // column 0.
            return int(model::values::whole_number(json_member(cell, key, null_json())).value_or(-1));
        };
        const auto found = current_.find({at("row"), at("column")});
        if (found == current_.end()) throw Error(QStringLiteral("A paragraph of table %1 lies outside its cells").arg(table));
        return *found->second;
    }

    // Computes the style defaults once per pair of `styleId` and `style`; paragraphs that differ
    // in other fields share the result. The newline keeps the two parts of the key apart, so "a"
    // with "bc" is not taken for "ab" with "c". The returned reference survives later insertions,
    // as an unordered_map does not move its elements.
    const Json& style(const Json& values) {
        const std::string key = to_std(json_text(values, "styleId")) + '\n' + to_std(json_text(values, "style"));
        auto found = styles_.find(key);
        if (found == styles_.end()) found = styles_.emplace(key, paragraph_style(values, settings_)).first;
        return found->second;
    }

    void paragraph(Element& body, const Json& block, long long index) {
        Element& paragraph = container(body, block).add("p");
        Json values = json_member(block, "paragraph", null_json());
        if (!values.is_object()) values = Json::object();
        const QString type = json_text(block, "type");
        const bool scene = type == QLatin1String("sceneBreak");
        if (type == QLatin1String("pageBreak")) values["pageBreakBefore"] = true;
        // A scene break overrides the stored alignment and first line, and the runs of its block
        // give way to "* * *" in the manuscript's font and size.
        if (scene) {
            values["alignment"] = 4;
            values["firstLine"] = 0;
        }
        const Json& defaults = style(values);
        const Json& listing = json_member(block, "list", null_json());
        ParagraphOptions options;
        options.listing = &listing;
        options.number_ids = &numbering_.ids;
        options.inherit = true;
        options.style = &defaults;
        Element& properties = paragraph_properties(paragraph, values, settings_, options);
        // Every block of an editing copy is bookmarked; otherwise only the places links go to.
        const bool marked = bookmarks_ || targets_.count(to_std(json_text(block, "id")));
        if (marked)
            paragraph.add("bookmarkStart")
                .set("id", index)
                .set("name", bookmark_name(json_text(block, "id")));

        static const Json empty_runs = Json::array();
        Json scene_runs;
        if (scene)
            scene_runs = Json::array({Json{{"text", "* * *"},
                                           {"font", json_member(settings_, "font", null_json())},
                                           {"size", json_member(settings_, "fontSize", null_json())}}});
        const Json& listed = json_member(block, "runs", empty_runs);
        const Json& runs = scene ? scene_runs : listed.is_array() ? listed : empty_runs;
        // Word formats a list number like the paragraph mark, so the mark takes the first run's
        // properties, or the style defaults when there are no runs.
        if (list_numbering(listing, &numbering_.ids)) run_properties(properties, runs.empty() ? defaults : runs.front());

        Element* link_element = nullptr;
        QString open_link;
        // Neighbouring runs with the same link share one hyperlink element, and a run without a
        // link closes it. Runs linked to A, A, nothing and A therefore give two elements, the
        // first holding two runs.
        for (const Json& item : runs) {
            const std::optional<QString> link = model::links::of_run(item);
            if (!link || *link != open_link) link_element = nullptr;
            if (link && !link_element) {
                link_element = &hyperlink(paragraph, *link);
                open_link = *link;
            }
            if (const Json& image = json_member(item, "image", null_json()); image.is_object()) {
                const auto stored = media_.relationship.find(to_std(json_text(image, "id")));
                // store_media found no bytes for this id, so the picture is dropped without using
                // up a drawing number.
                if (stored == media_.relationship.end()) continue;
                Json data = image;
                const QString layout = json_text(image, "layout");
                // Placed pictures get their offsets converted in the copy, a missing one counting
                // as 0; inline pictures go through unchanged.
                if (!layout.isEmpty() && layout != QLatin1String("inline"))
                    for (const char* axis : {"x", "y"})
                        data[axis] = model::twips(json_number(json_member(image, axis, null_json())).value_or(0));
                // A linked picture stands inside its link, as Word and pandoc write one.
                image_run(link_element ? *link_element : paragraph, data, stored->second, ++image_number_);
            } else if (const Json& box = json_member(item, "textBox", null_json()); box.is_object()) {
                // Text boxes have a counter of their own above the band, separate from the picture
                // numbers; the first gets the band plus 1.
                text_box_run(paragraph, box, BODY_TEXT_BOX_BAND + ++text_box_number_);
            } else {
                if (link_element) run(*link_element, item, &defaults, QString::fromLatin1(HYPERLINK_STYLE));
                else run(paragraph, item, &defaults);
            }
        }
        if (marked) paragraph.add("bookmarkEnd").set("id", index);
    }

    // A link around runs: an address through an external relationship (one per address), a place
    // in the book through the bookmark on its block.
    Element& hyperlink(Element& paragraph, const QString& link) {
        Element& element = paragraph.add("hyperlink");
        if (model::links::is_internal(link)) {
            element.set("anchor", bookmark_name(model::links::target_block(link)));
        } else {
            // The lookup inserts the address before size() is read, so the first address becomes
            // link1. A repeated address finds its id filled in and adds no relationship.
            QString& ident = link_relationships_[to_std(link)];
            if (ident.isEmpty()) {
                ident = QStringLiteral("link") + QString::number(link_relationships_.size());
                // Built by hand because the target is an address, not a part of the package, and
                // so needs TargetMode External.
                package_.relationships()
                    .add(Ns::relationships, "Relationship")
                    .set(Ns::none, "Id", ident)
                    .set(Ns::none, "Type", relationship_type("hyperlink"))
                    .set(Ns::none, "Target", link)
                    .set(Ns::none, "TargetMode", QStringLiteral("External"));
            }
            element.set(Ns::r, "id", ident);
        }
        element.set("history", QStringLiteral("1"));
        return element;
    }

    const model::ProjectRecord& project_;
    DocxPackage& package_;
    const Json& settings_;
    const Numbering& numbering_;
    const Media& media_;
    double text_width_;
    bool bookmarks_;
    int image_number_;
    int text_box_number_ = 0;
    QString table_;
    bool in_table_ = false;
    TableCells current_;
    // Cells of the tables written so far, whereas `current_` holds the latest table alone; write()
    // goes through them at the end.
    std::vector<Element*> cells_;
    std::unordered_map<std::string, Json> styles_;
    std::set<std::string> targets_;  // block ids links go to
    std::unordered_map<std::string, QString> link_relationships_;
};

// Fills the section after write_headers has put its references there, in the order the schema asks
// for: size, margins, page numbers, title page. The settings hold portrait measures, so landscape
// swaps them and 12240 by 15840 becomes 15840 by 12240. Header and footer sit at half their
// margin, 1440 giving 720.
void write_section(Element& section, const Json& settings, bool landscape, bool first_page) {
    const double width = member_number(settings, "width", 12240), height = member_number(settings, "height", 15840);
    Element& size = section.add("pgSz").set("w", whole(landscape ? height : width)).set("h", whole(landscape ? width : height));
    if (landscape) size.set("orient", QStringLiteral("landscape"));
    const double top = member_number(settings, "top", 1440), bottom = member_number(settings, "bottom", 1440);
    section.add("pgMar")
        .set("top", whole(top))
        .set("right", whole(member_number(settings, "outside", 1440)))
        .set("bottom", whole(bottom))
        .set("left", whole(member_number(settings, "inside", 1440)))
        .set("header", static_cast<long long>(std::floor(top / 2)))
        .set("footer", static_cast<long long>(std::floor(bottom / 2)))
        .set("gutter", whole(member_number(settings, "gutter", 0)));
    double start = member_number(settings, "pageStart", 1);
    const Json& following =
        json_member(json_member(json_member(settings, "masterPages", null_json()), "definitions", null_json()), "following",
                    null_json());
    // Here `pageStart` belongs to the second page, so the section starts one lower: 5 gives a
    // start of 4, and 1 gives 0. The floor at 0 keeps the start from going negative.
    if (following.is_object() && truthy(json_member(following, "numberFollowing", null_json())))
        start = std::max(0.0, member_number(following, "pageStart", 1) - 1);
    section.add("pgNumType").set("start", whole(start));
    if (first_page) section.add("titlePg");
}

}  // namespace

// Drops the hyphens, which Word does not accept in bookmark names. The prefix has 8 characters and
// the id 32 digits, which just fills Word's limit of 40. Bookmarks and link anchors both use this
// function and so agree.
QString bookmark_name(const QString& block_id) {
    return QStringLiteral("Evrelle_") + QString(block_id).remove(QLatin1Char('-')).toLower();
}

std::vector<std::pair<std::string, QByteArray>> docx_entries(const model::ProjectRecord& project,
                                                             const std::optional<EditingCopy>& editing_copy,
                                                             const QDate& today) {
    const Json& settings = project.settings;
    DocxPackage package;
    package.relationship(QStringLiteral("styles"), "styles", QStringLiteral("styles.xml"));
    package.relationship(QStringLiteral("numbering"), "numbering", QStringLiteral("numbering.xml"));
    package.relationship(QStringLiteral("settings"), "settings", QStringLiteral("settings.xml"));
    const Media media = store_media(project, package);

    Element styles(Ns::w, "styles");
    write_styles(styles, settings);
    if (has_links(project.blocks)) write_hyperlink_style(styles);
    package.part("word/styles.xml", styles, "styles");
    const Numbering numbering = collect_numbering(project.blocks);
    Element numbers(Ns::w, "numbering");
    write_numbering(numbers, numbering);
    package.part("word/numbering.xml", numbers, "numbering");
    // The settings depend on the headers written with the section; their place in the ZIP does not.
    package.reserve("word/settings.xml");

    const bool landscape = json_text(settings, "orientation") == QLatin1String("landscape");
    const double page_width = landscape ? member_number(settings, "height", 15840) : member_number(settings, "width", 12240);
    // In twips: with the defaults 12240 - 1440 - 1440 - 0 = 9360, or 12960 in landscape.
    const double text_width = page_width - member_number(settings, "inside", 1440) - member_number(settings, "outside", 1440) -
                              member_number(settings, "gutter", 0);

    Element document(Ns::w, "document");
    Element& body = document.add("body");
    BodyWriter(project, package, numbering, media, text_width, editing_copy.has_value()).write(body);

    // Added after the blocks, because the body's section properties must be its last child.
    Element& section = body.add("sectPr");
    bool first_page = false;
    const bool odd_even = write_headers({project, package, section, text_width, today}, first_page);
    write_section(section, settings, landscape, first_page);
    Element settings_root(Ns::w, "settings");
    write_settings(settings_root, settings, odd_even);
    package.part("word/settings.xml", settings_root, "settings");

    // Runs before the document part is handed over, so what it adds to the section or the document
    // is still written. The callback may be empty, and calling an empty std::function would throw.
    if (editing_copy && editing_copy->add_identity) editing_copy->add_identity(editing_copy->record, section, package, document);
    package.part("word/document.xml", document, "document.main");
    return package.finish(editing_copy.has_value());
}

QByteArray docx_bytes(const std::vector<std::pair<std::string, QByteArray>>& entries) {
    zip::Writer writer(QDateTime::currentSecsSinceEpoch());
    for (const auto& [name, data] : entries) writer.add(name, data);
    return writer.finish();
}

void write_docx(const model::ProjectRecord& project, const QString& filename, const std::optional<EditingCopy>& editing_copy) {
    // The archive is complete in memory before the replacement begins, so an error while building
    // it leaves the target alone.
    replace_with_new_file(filename, docx_bytes(docx_entries(project, editing_copy)), QStringLiteral(".docx"));
}

}  // namespace evrelle::word
