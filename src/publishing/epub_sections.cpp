/*
 * Turns one section of a book into an XHTML page and works out the addresses that links inside the
 * book lead to. A fresh DocumentBuilder per page writes the heading group first, then walks the
 * section's elements in order, adding nodes under the page's body. What has to carry over from one
 * element to the next (open lists, the open code block, the current heading group, item counts,
 * ids in use) is builder state, so the order of elements matters. The link targets and the set of
 * linked blocks in the context must be complete before a page is built, because a link may lead to
 * a later section. Link addresses and page ids both come from anchor_id, which is what makes them
 * meet.
 */
#include "publishing/epub_sections.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "model/record/style_registry.h"
#include "publishing/book.h"
#include "publishing/epub_xml.h"
#include "publishing/image_info.h"
#include "publishing/map_values.h"
#include "publishing/ornaments.h"
#include "model/record/links.h"


#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace evrelle::publishing::epub {

namespace {

using namespace map_values;

const QString CLASS = QStringLiteral("class");
const QString STYLE = QStringLiteral("style");

// Decides whether the setup's chapter heading font and size apply in write_heading. Headings of
// other kinds keep the font and size of their own format. The comparison is exact, including case.
bool is_chapter_kind(const QString& kind) {
    return kind == QLatin1String("Chapter") || kind == QLatin1String("Prologue") || kind == QLatin1String("Epilogue");
}

// A font name in a style: a JSON string with non-ASCII characters escaped.
QString css_font(const Json& font) {
    JsonStyle style;
    style.ensure_ascii = true;
    return to_qstring(write_json(font, style));
}

// Spacing is held between 0 and 8 em: -1 gives 0 and 12 gives 8, so an extreme value cannot push
// the following text screens away.
QString margin_bottom(double spacing) {
    return QStringLiteral("margin-bottom:") + style_number(map_values::number_json(std::min(8.0, std::max(0.0, spacing)))) +
           QStringLiteral("em");
}

bool truthy(const Json& run, const char* key) { return flag(run, key, false); }

// heading_group and add_link_targets both ask this, so a link gets a heading's anchor only in
// sections where that heading is written. A change to the rule has to stay in this one place, or
// links would point to ids that no page holds.
bool writes_heading_group(const Section& section) {
    const QString& kind = section.kind;
    return !section.heading.text.isEmpty() && kind != QLatin1String("Dedication") && kind != QLatin1String("Copyright");
}

// The runs of an element, or one run holding its text.
Json runs_or_text(const Json& runs, const QString& text) {
    // An empty array counts as no runs. The result then holds one run even for empty text, so
    // callers can loop over it without a case of their own for plain text.
    if (runs.is_array() && !runs.empty()) return runs;
    return Json::array({{{"text", to_std(text)}}});
}

// Builds one page and is used once: its state starts empty and is not reset by build. It keeps
// references to the section and the context, which must both outlive it.
class DocumentBuilder {
public:
    DocumentBuilder(const Section& section, const SectionContext& context)
        : section_(section), context_(context), setup_(context.setup),
          special_fonts_(flag(context.setup, "preserveSpecialFonts", true)) {}

    SectionDocument build() {
        // The page must stay alive until the end of build, since body_ and the other node pointers
        // lead into its tree.
        Frame page = frame(context_.language, section_title(section_));
        body_ = page.body;
        body_->set(OPS_NS, QStringLiteral("type"), body_type());
        // A space would split the value into two classes, so "Title page" becomes the single class
        // "Title-page".
        body_->set(CLASS, QString(section_.kind).replace(QLatin1Char(' '), QLatin1Char('-')));
        // The heading group comes before the elements, so its headings claim their ids first. If a
        // later element yields the same id, that one gets the number suffix, and links to the
        // heading still arrive.
        heading_group();
        for (const Element& element : section_.elements) write_element(element);
        return {page.html->document({{QStringLiteral("epub"), OPS_NS}}), svg_ornament_};
    }

private:
    QString body_type() const {
        QString type = section_.region == QLatin1String("front")  ? QStringLiteral("frontmatter")
                       : section_.region == QLatin1String("back") ? QStringLiteral("backmatter")
                                                                  : QStringLiteral("bodymatter");
        static const std::pair<const char*, const char*> extras[] = {{"Title page", " titlepage"},
                                                                     {"Title Page", " titlepage"},
                                                                     {"Copyright", " copyright-page"},
                                                                     {"Dedication", " dedication"},
                                                                     {"Acknowledgments", " acknowledgments"}};
        for (const auto& [kind, extra] : extras)
            if (section_.kind == QLatin1String(kind)) type += QLatin1String(extra);
        return type;
    }

    // An element id as an XHTML id: "source:" and a UUID, or a generated page's kind with its
    // spaces, are no XML names, so the id is made of name characters and kept unique here; the
    // element's own id stays in `data-element-id`.
    QString xml_id(const QString& id) {
        const QString safe = anchor_id(id);
        // The first user of a name gets it unchanged, later ones get -2, -3 and so on: "a b" and
        // "a:b" become "e-a-b" and "e-a-b-2". Link addresses are made without a suffix, so they
        // lead to the first.
        QString unique = safe;
        for (int n = 2; used_ids_.count(unique); ++n) unique = safe + QLatin1Char('-') + QString::number(n);
        used_ids_.insert(unique);
        return unique;
    }

    // A run (or a picture) inside its link, when it has one that leads anywhere: an address that
    // may be opened, or the section of the book that holds the target.
    Node& linked(Node& parent, const Json& run) const {
        // Resolves a target block through the context's table. A block that is not in the table
        // yields no address, which leaves the run as plain text instead of a dead link.
        const std::optional<QString> href = model::links::destination(run, [&](const QString& block) -> std::optional<QString> {
            const auto found = context_.link_targets.find(block);
            if (found == context_.link_targets.end()) return std::nullopt;
            return found->second;
        });
        // Without an address the parent itself comes back, so callers can add their content to the
        // result in either case. Runs are linked one by one: a linked passage of two runs becomes
        // two neighbouring anchors with the same address.
        if (!href) return parent;
        return parent.add(QStringLiteral("a")).set(QStringLiteral("href"), *href);
    }

    void heading_group() {
        if (!writes_heading_group(section_)) return;
        Node& group = body_->add(QStringLiteral("div"));
        group.set(CLASS, QStringLiteral("chapter-heading-group"));
        write_heading(group, section_.heading);
        for (const Element& secondary : section_.secondary_headings) write_heading(group, secondary);
        const QString ornament = text(setup_, "ornament");
        // Ornaments belong to body sections. Both an empty setting and the word "None" mean that
        // there is none.
        if (section_.region != QLatin1String("body") || ornament.isEmpty() || ornament == QLatin1String("None")) return;
        Node& holder = group.add(QStringLiteral("div"));
        holder.set(CLASS, QStringLiteral("chapter-ornament"));
        if (is_ornament_id(ornament)) {
            // The empty alternative text marks the picture as decoration, so that a screen reader
            // passes over it.
            holder.add(QStringLiteral("img"))
                .set(QStringLiteral("src"), QStringLiteral("ornament-") + ornament + QStringLiteral(".svg"))
                .set(QStringLiteral("alt"), QString());
            // The page now refers to a separate SVG file. The id travels back in the
            // SectionDocument, so the caller can tell which ornament file the page needs.
            svg_ornament_ = ornament;
        } else {
            // A setting that is no known ornament id is taken as the ornament's own characters and
            // written as text.
            holder.add_text(ornament);
        }
    }

    void write_heading(Node& group, const Element& heading) {
        // A heading without a level becomes h1, and levels outside 1 to 6 are pulled to the
        // nearest tag HTML has.
        const int level = std::clamp(heading.heading_level.value_or(1), 1, 6);
        Node& node = group.add(QStringLiteral("h") + QString::number(level));
        node.set(QStringLiteral("id"), xml_id(heading.id));
        node.set(QStringLiteral("data-element-id"), heading.id);
        node.set(QStringLiteral("data-source-id"), heading.source ? heading.source->block_id : heading.id);

        const Json& format = heading.heading_format;
        const bool chapter = is_chapter_kind(section_.kind);
        const Json& chapter_font = json_member(setup_, "chapterHeadingFont", null_json());
        // The setup's chapter font counts only if it is a non-empty string, its size only if it is
        // a number other than 0. Otherwise the heading's own format decides, for font and size
        // separately.
        const bool own_font = chapter && chapter_font.is_string() && !chapter_font.get_ref<const std::string&>().empty();
        const Json& chapter_size = json_member(setup_, "chapterHeadingSize", null_json());
        const bool own_size = chapter && json_number(chapter_size).value_or(0) != 0;

        QStringList style;
        static const std::pair<int, const char*> alignments[] = {{1, "left"}, {2, "right"}, {4, "center"}, {8, "justify"}};
        // The setup gives the starting alignment and the heading's own code overrides it: 4 gives
        // "center", 8 "justify". A code outside the table leaves the setup's value standing.
        QString alignment = text(setup_, "chapterAlignment", QStringLiteral("center"));
        if (const std::optional<qint64> value = optional_integer(format, "alignment"))
            for (const auto& [code, name] : alignments)
                if (*value == code) alignment = QLatin1String(name);
        style << QStringLiteral("text-align:") + alignment;
        const Json& font = own_font ? chapter_font : json_member(format, "font", null_json());
        if (font.is_string() && !font.get_ref<const std::string&>().empty())
            style << QStringLiteral("font-family:") + css_font(font);
        const Json& size = own_size ? chapter_size : json_member(format, "size", null_json());
        if (json_number(size).value_or(0) != 0) style << QStringLiteral("font-size:") + style_number(size) + QStringLiteral("pt");
        for (const auto& [key, property] : {std::pair{"before", "margin-top:"}, std::pair{"after", "margin-bottom:"}}) {
            // The distances are in twips, twentieths of a point: 240 becomes 12pt. A missing value
            // and 0 both write nothing, which leaves the margin to the style sheet.
            const std::optional<double> twips = json_number(json_member(format, key, null_json()));
            if (twips && *twips != 0) style << QLatin1String(property) + style_number(Json(*twips / 20)) + QStringLiteral("pt");
        }
        node.set(STYLE, style.join(QLatin1Char(';')));

        // This is a copy, so the book's own runs stay untouched by the erasing below. Fonts and
        // sizes on the runs have to go when the setup supplies its own, because a style on an
        // inner span would win over the one on the heading.
        Json runs = runs_or_text(heading.runs, heading.text);
        for (Json& run : runs) {
            if (own_font) run.erase("font");
            if (own_size) run.erase("size");
        }
        write_inline_runs(node, runs);
    }

    // Headings and reference entries: font, size, bold and italic only.
    void write_inline_runs(Node& target, const Json& runs) const {
        for (const Json& run : runs) {
            Node& span = linked(target, run).add(QStringLiteral("span"));
            QStringList style;
            const bool code = model::styles::is_code_run(run);
            // A run's font is written only while the setup preserves special fonts, with serif as
            // fallback for readers that lack it. Code runs are left out, so the face set for the
            // code element is not overridden.
            if (special_fonts_ && !code && run.contains("font") && run["font"].is_string())
                style << QStringLiteral("font-family:") + css_font(run["font"]) + QStringLiteral(", serif");
            if (json_number(json_member(run, "size", null_json())))
                style << QStringLiteral("font-size:") + style_number(run["size"]) + QStringLiteral("pt");
            if (!style.isEmpty()) span.set(STYLE, style.join(QLatin1Char(';')));
            // The pointer moves inward with each wrapper, so the text ends up in the innermost
            // one: a bold italic run gives span, strong, em, then the text.
            Node* inner = &span;
            if (code) inner = &inner->add(QStringLiteral("code"));
            if (truthy(run, "bold")) inner = &inner->add(QStringLiteral("strong"));
            if (truthy(run, "italic")) inner = &inner->add(QStringLiteral("em"));
            inner->add_text(text(run, "text"));
        }
    }

    // Paragraph runs: also underline, strike-out and vertical position.
    void write_runs(Node& target, const Json& runs) const {
        for (const Json& run : runs) {
            Node& span = linked(target, run).add(QStringLiteral("span"));
            // Code takes its face from the style sheet.
            const bool code = model::styles::is_code_run(run);
            if (special_fonts_ && !code && run.contains("font") && run["font"].is_string())
                span.set(STYLE, QStringLiteral("font-family:") + css_font(run["font"]) + QStringLiteral(", serif"));
            Node* inner = &span;
            if (code) inner = &inner->add(QStringLiteral("code"));
            if (truthy(run, "bold")) inner = &inner->add(QStringLiteral("strong"));
            if (truthy(run, "italic")) inner = &inner->add(QStringLiteral("em"));
            const QString vertical = text(run, "vertical");
            if (vertical == QLatin1String("subscript")) inner = &inner->add(QStringLiteral("sub"));
            if (vertical == QLatin1String("superscript")) inner = &inner->add(QStringLiteral("sup"));
            // Both lines go into one text-decoration value. As two declarations, the second would
            // replace the first and an underlined, struck-out run would lose its underline.
            QStringList decoration;
            if (truthy(run, "underline")) decoration << QStringLiteral("underline");
            if (truthy(run, "strike")) decoration << QStringLiteral("line-through");
            if (!decoration.isEmpty()) {
                // With no code, bold, italic or vertical wrapper, inner is still the span and may
                // already hold the font-family set above. Setting the style outright would drop
                // that font, so the decoration is appended after a semicolon.
                const QString own = inner->attribute(STYLE);
                const QString declaration = QStringLiteral("text-decoration: ") + decoration.join(QLatin1Char(' '));
                inner->set(STYLE, own.isEmpty() ? declaration : own + QLatin1Char(';') + declaration);
            }
            // A line separator inside a run (U+2028) becomes a newline, the same character
            // write_code puts between the lines of a block.
            inner->add_text(text(run, "text").replace(QChar(0x2028), QLatin1Char('\n')));
        }
    }

    // One level of the stack of nested lists, outermost first, with levels rising towards the
    // back. The id and tag tell whether a following item belongs to the same list. The item is the
    // latest one written and stays null until the list has one.
    struct OpenList {
        Node* list;
        int level;
        QString id;
        QString tag;
        Node* item = nullptr;
    };

    // A nested list or a continued paragraph goes inside the latest item of the innermost open
    // list. With no open list, or one that has no item yet, the body takes it.
    Node& list_parent() { return lists_.empty() || !lists_.back().item ? *body_ : *lists_.back().item; }

    void write_element(const Element& element) {
        Node* group_parent = nullptr;
        if (element.heading_group) {
            // Neighbouring elements with the same group value share one box. An element without a
            // group clears group_, so the same value after such a gap opens a new box.
            if (!group_ || element.heading_group != previous_group_) {
                group_ = &body_->add(QStringLiteral("div"));
                group_->set(CLASS, QStringLiteral("chapter-heading-group"));
            }
            group_parent = group_;
        } else {
            group_ = nullptr;
        }
        previous_group_ = element.heading_group;
        // This has to run before the branches below, several of which return early. Otherwise code
        // after a paragraph would be added to the block before that paragraph, out of reading
        // order.
        if (!is_code(element)) code_ = nullptr;

        if (element.reference_entry) {
            // An entry ends the open lists, so a later list item opens a new list after it and
            // does not slip into the one before.
            lists_.clear();
            const Json& entry = *element.reference_entry;
            Node& list = body_->add(QStringLiteral("dl"));
            list.set(CLASS, QStringLiteral("ReferenceEntry"));
            list.set(STYLE, margin_bottom(element.spacing));
            write_inline_runs(list.add(QStringLiteral("dt")),
                              runs_or_text(json_member(entry, "termRuns", null_json()), text(entry, "term")));
            write_inline_runs(list.add(QStringLiteral("dd")),
                              runs_or_text(json_member(entry, "definitionRuns", null_json()), text(entry, "definition")));
            return;
        }
        if (element.kind == QLatin1String("GraphicElement")) {
            const auto file = element.asset_id ? context_.asset_files.find(*element.asset_id) : context_.asset_files.end();
            if (file == context_.asset_files.end()) image_info(std::nullopt);  // throws the missing-image sentence
            // A picture's link is read from its first run. A picture without runs stands in the
            // figure unlinked.
            Node& figure = body_->add(QStringLiteral("figure"));
            (element.runs.is_array() && !element.runs.empty() ? linked(figure, element.runs.front()) : figure)
                .add(QStringLiteral("img"))
                .set(QStringLiteral("src"), file->second)
                .set(QStringLiteral("alt"), element.alt_text);
            return;
        }
        // Nothing is written for a break, and the open lists stay open, so the items before and
        // after it remain in one list.
        if (element.kind == QLatin1String("BreakIntent")) return;
        if (is_code(element)) {
            write_code(element);
            return;
        }
        if (element.kind == QLatin1String("Table")) {
            // Ending the lists keeps later items below the table. The counts in numbered_ are left
            // alone, which lets list_node go on with the numbering afterwards.
            lists_.clear();
            write_table(element);
            return;
        }
        if (element.kind == QLatin1String("SceneBreak")) {
            Node& scene = body_->add(QStringLiteral("p"));
            scene.set(CLASS, QStringLiteral("scene"));
            scene.add_text(SCENE_MARK);
            return;
        }

        Node* node = nullptr;
        if (element.listing)
            node = list_node(*element.listing);
        else {
            lists_.clear();
            QString tag = QStringLiteral("p");
            // Headings among the elements start at h2, below the h1 that the section heading has
            // by default: a missing level or level 1 gives h2, and level 9 gives h6.
            if (element.kind == QLatin1String("Heading"))
                tag = QStringLiteral("h") + QString::number(std::clamp(element.heading_level.value_or(2), 2, 6));
            node = &(group_parent ? *group_parent : *body_).add(tag);
            // A heading gets an id of its own only where a link goes to it.
            if (element.kind == QLatin1String("Heading") && element.source &&
                context_.linked_blocks.count(element.source->block_id))
                node->set(QStringLiteral("id"), xml_id(element.id));
            node->set(CLASS, element.kind);
        }
        finish_node(*node, element);
    }

    // Consecutive code paragraphs are the lines of one preformatted block, set in its own face.
    void write_code(const Element& element) {
        // Code that goes on within a list item stays in the item; other code ends the lists.
        const bool in_item = element.listing && flag(*element.listing, "continuation", false) && !lists_.empty() &&
                             lists_.back().item;
        if (!in_item) lists_.clear();
        // code_ is still set only if the element before was code too, since write_element clears
        // it for anything else. This paragraph is then the next line of the same block. The
        // newline goes before it, so the block does not end in an empty line.
        if (code_) {
            code_->add_text(QStringLiteral("\n"));
        } else {
            Node& pre = (in_item ? *lists_.back().item : *body_).add(QStringLiteral("pre"));
            pre.set(CLASS, QStringLiteral("code"));
            code_ = &pre.add(QStringLiteral("code"));
        }
        // The copy loses its fonts and character styles before write_runs sees it, so no span sets
        // a face of its own inside the block. Bold, italic and links stay.
        Json runs = runs_or_text(element.runs, element.text);
        for (Json& run : runs)
            if (run.is_object()) {
                run.erase("font");
                run.erase(model::styles::CHARACTER_STYLE_KEY);
            }
        write_runs(*code_, runs);
    }

    // A table in a box of its own that scrolls sideways when it is wider than the screen, with no
    // fixed widths: the reading system sizes the columns and wraps their text.
    void write_table(const Element& element) {
        // A missing table or record falls back to the null value, which the readers below meet
        // with their defaults: the result is a table without rows, not a failure.
        const Json& table = element.table ? *element.table : null_json();
        const Json& spec = json_member(table, "spec", null_json());
        Node& box = body_->add(QStringLiteral("div"));
        box.set(CLASS, QStringLiteral("table-box"));
        Node& node = box.add(QStringLiteral("table"));
        node.set(QStringLiteral("id"), xml_id(element.id));
        node.set(QStringLiteral("data-element-id"), element.id);
        node.set(QStringLiteral("data-source-id"), element.source ? element.source->block_id : element.id);
        node.set(CLASS, ruled(spec) ? QStringLiteral("ruled") : QStringLiteral("plain"));
        if (const Json& caption = json_member(table, "caption", null_json()); caption.is_object()) {
            Node& holder = node.add(QStringLiteral("caption"));
            if (text(caption, "position") == QLatin1String("below")) holder.set(CLASS, QStringLiteral("below"));
            write_runs(holder, runs_or_text(json_member(caption, "runs", null_json()), text(caption, "text")));
        }

        // The grid's cells by position, spans from the table record.
        std::map<std::pair<int, int>, const Json*> spans, contents;
        // The declared number of rows is a minimum. Content further down raises it below: with 2
        // declared rows and a cell in row 3, counted from 0, the table gets 4.
        int rows = int(std::max(0.0, number(spec, "rows", 0)));
        if (const Json& cells = json_member(spec, "cells", null_json()); cells.is_array())
            for (const Json& cell : cells) spans[{int(number(cell, "row", 0)), int(number(cell, "column", 0))}] = &cell;
        // The positions to write are the union of both records. A cell known only from the spec
        // comes out empty, and one known only from the contents has no spans. A position hidden
        // under another cell's span must be in neither, or it would be written as an extra cell
        // and shift its row.
        std::set<std::pair<int, int>> positions;
        if (const Json& cells = json_member(table, "cells", null_json()); cells.is_array())
            for (const Json& cell : cells) {
                const std::pair<int, int> at{int(number(cell, "row", 0)), int(number(cell, "column", 0))};
                contents[at] = &cell;
                positions.insert(at);
                rows = std::max(rows, at.first + 1);
            }
        for (const auto& [at, cell] : spans) positions.insert(at);
        // A header whose cells span into the body is no header.
        int header = std::clamp(int(number(spec, "headerRows", 0)), 0, std::max(0, rows - 1));
        // The clamp above leaves at least one body row: 3 header rows in a table of 3 become 2. A
        // cell in row 0 with a row span of 3 then reaches past row 2, so the header count drops to
        // 0 and the rows all go into tbody.
        for (const auto& [at, cell] : spans)
            if (at.first < header && at.first + int(number(*cell, "rowSpan", 1)) > header) header = 0;

        Node* group = nullptr;
        // With no header, row 0 is also the row that opens tbody, so group is set before its first
        // use. A row without positions still gets its empty tr, which keeps row spans from above
        // counting correctly.
        for (int row = 0; row < rows; ++row) {
            if (row == 0 && header > 0) group = &node.add(QStringLiteral("thead"));
            if (row == header) group = &node.add(QStringLiteral("tbody"));
            Node& line = group->add(QStringLiteral("tr"));
            // The set is ordered by row, then column, so this walks the cells of one row from left
            // to right and stops at the first cell of the next.
            for (auto at = positions.lower_bound({row, 0}); at != positions.end() && at->first == row; ++at) {
                Node& cell = line.add(row < header ? QStringLiteral("th") : QStringLiteral("td"));
                if (const auto span = spans.find(*at); span != spans.end()) {
                    const int row_span = int(number(*span->second, "rowSpan", 1));
                    const int column_span = int(number(*span->second, "columnSpan", 1));
                    if (row_span > 1) cell.set(QStringLiteral("rowspan"), QString::number(row_span));
                    if (column_span > 1) cell.set(QStringLiteral("colspan"), QString::number(column_span));
                }
                if (row < header) cell.set(QStringLiteral("scope"), QStringLiteral("col"));
                const auto content = contents.find(*at);
                if (content == contents.end()) continue;
                const Json& paragraphs = json_member(*content->second, "paragraphs", null_json());
                if (!paragraphs.is_array()) continue;
                for (const Json& paragraph : paragraphs) {
                    Node& held = cell.add(QStringLiteral("p"));
                    // Code 4 is centred and 2 is right. Other codes write nothing and leave the
                    // alignment to the style sheet.
                    const qint64 alignment = optional_integer(paragraph, "alignment").value_or(0);
                    if (alignment == 4 || alignment == 2)
                        held.set(STYLE, QStringLiteral("text-align:") + (alignment == 4 ? QStringLiteral("center") : QStringLiteral("right")));
                    // A cell's pictures stand before its text, scaled down to the cell by the style sheet.
                    if (const Json& pictures = json_member(paragraph, "images", null_json()); pictures.is_array())
                        for (const Json& picture : pictures) {
                            const auto file = context_.asset_files.find(text(picture, "id"));
                            if (file == context_.asset_files.end()) image_info(std::nullopt);  // throws the missing-image sentence
                            Node& shown = linked(held, picture).add(QStringLiteral("img"));
                            shown.set(QStringLiteral("src"), file->second).set(QStringLiteral("alt"), text(picture, "altText"));
                            shown.set(CLASS, QStringLiteral("cell-picture"));
                            // The width is in twips and is written in points, rounded to a tenth:
                            // 1235 / 20 is 61.75, written as 61.8pt. A missing width or 0 writes
                            // no style.
                            if (const double width = number(picture, "width", 0); width > 0)
                                shown.set(STYLE, QStringLiteral("width:%1pt").arg(std::round(width / 20 * 10) / 10));
                        }
                    write_runs(held, runs_or_text(json_member(paragraph, "runs", null_json()), text(paragraph, "text")));
                }
            }
        }
    }

    // Whether the manuscript draws any rule of the table.
    static bool ruled(const Json& spec) {
        // A border on the table itself settles it. Otherwise one drawn side of one cell is enough.
        if (number(spec, "border", 0) > 0) return true;
        if (const Json& cells = json_member(spec, "cells", null_json()); cells.is_array())
            for (const Json& cell : cells)
                for (const char* side : {"top", "bottom", "left", "right"}) {
                    const Json& entry = json_member(cell, side, null_json());
                    // A side counts as drawn when it has a border width and its style is not 0. A
                    // missing style is read as 3, so a width alone is enough.
                    if (number(entry, "border", 0) > 0 && number(entry, "style", 3) != 0) return true;
                }
        return false;
    }

    // Returns the node that takes the paragraph's content: a new list item, or a paragraph inside
    // the current item when the text continues it. A continuation with no list open has nothing to
    // continue and becomes an item of a new list.
    Node* list_node(const Json& listing) {
        Node* node = nullptr;
        if (flag(listing, "continuation", false) && !lists_.empty()) {
            node = &list_parent().add(QStringLiteral("p"));
            node->set(CLASS, QStringLiteral("ListContinuation"));
        }
        const int level = int(std::clamp<double>(number(listing, "level", 1), 1, 8));
        const QString tag = text(listing, "style") == QLatin1String("bullet") ? QStringLiteral("ul") : QStringLiteral("ol");
        const QString id = text(listing, "id");
        // Closes lists deeper than this item, and a list of the same level with another id or tag.
        // With levels 1, 2 and 3 open, an item of level 2 in the same list closes level 3 and
        // joins level 2. Afterwards the stack is empty, ends at a lower level, or ends at the very
        // list the item belongs to.
        while (!lists_.empty() && (lists_.back().level > level ||
                                   (lists_.back().level == level && (lists_.back().id != id || lists_.back().tag != tag))))
            lists_.pop_back();
        if (lists_.empty() || lists_.back().level < level) {
            Node& list = list_parent().add(tag);
            if (tag == QLatin1String("ol")) {
                // A numbered list that goes on after a code block or a table counts on from its
                // earlier items.
                const auto earlier = numbered_.find({id, level});
                // A list that starts at 1 and already had 3 items at this level opens again with
                // 4. A start of 1 is what HTML assumes, so it is not written.
                const qint64 start = optional_integer(listing, "start").value_or(1) +
                                     (earlier == numbered_.end() ? 0 : earlier->second);
                if (start != 1) list.set(QStringLiteral("start"), QString::number(start));
                static const char* const defaults[] = {"decimal", "lowerLetter", "lowerRoman"};
                // Without a format of its own the numbering style goes by level in a cycle of
                // three: level 1 decimal, level 2 letters, level 3 roman, level 4 decimal again. A
                // format name outside the table below also ends up as decimal.
                const QString format = text(listing, "numberFormat", QLatin1String(defaults[(level - 1) % 3]));
                static const std::pair<const char*, const char*> names[] = {{"decimal", "decimal"},
                                                                            {"lowerLetter", "lower-alpha"},
                                                                            {"upperLetter", "upper-alpha"},
                                                                            {"lowerRoman", "lower-roman"},
                                                                            {"upperRoman", "upper-roman"}};
                QString css = QStringLiteral("decimal");
                for (const auto& [key, name] : names)
                    if (format == QLatin1String(key)) css = QLatin1String(name);
                list.set(STYLE, QStringLiteral("list-style-type:") + css);
            }
            lists_.push_back({&list, level, id, tag});
        }
        // A continuation already has its paragraph. It returns before the counting below, so it
        // does not use up a number.
        if (node) return node;
        Node& item = lists_.back().list->add(QStringLiteral("li"));
        // A recorded value is put on the item itself, where it takes precedence over the number
        // the list would count to.
        if (tag == QLatin1String("ol"))
            if (const std::optional<qint64> value = optional_integer(listing, "originalValue"))
                item.set(QStringLiteral("value"), QString::number(*value));
        if (tag == QLatin1String("ol")) {
            // An item starts the count of the deeper levels of its list afresh.
            ++numbered_[{id, level}];
            // Keys sort by id, then level, and levels end at 8, so {id, 9} lies just past this
            // list's deepest level. After an item of level 2 this removes the counts of levels 3
            // to 8 and leaves other lists alone.
            numbered_.erase(numbered_.upper_bound({id, level}), numbered_.lower_bound({id, 9}));
        }
        lists_.back().item = &item;
        return &item;
    }

    void finish_node(Node& node, const Element& element) {
        QString style;
        if (element.spacing != 0) style = margin_bottom(element.spacing);
        if (element.kind != QLatin1String("Heading")) {
            // Centred and right-aligned paragraphs lose their first-line indent, which would push
            // the first line off its alignment. With no spacing the style begins with a semicolon,
            // which CSS accepts as an empty declaration.
            const std::optional<qint64> alignment = optional_integer(element.heading_format, "alignment");
            if (alignment == 4 || alignment == 2)
                style += QStringLiteral(";text-align:") + (alignment == 4 ? QStringLiteral("center") : QStringLiteral("right")) +
                         QStringLiteral(";text-indent:0");
        }
        if (!style.isEmpty()) node.set(STYLE, style);

        // A drop cap needs a line count other than 0 in the setup, a chapter's opening paragraph,
        // and a letter that opening_span can find. If one of these is missing, the paragraph is
        // written in the ordinary way below.
        if (json_number(json_member(setup_, "dropCapLines", null_json())).value_or(0) != 0 &&
            element.kind == QLatin1String("ChapterOpeningParagraph"))
            if (const std::optional<std::pair<int, int>> initial = opening_span(element.text)) {
                const Json runs = runs_or_text(element.runs, element.text);
                // The offsets come from the element's text but cut its runs, so the runs together
                // must spell that text. With offsets 1 and 2 for a quotation mark followed by
                // "Once", the first cut gives the mark and "O" with the rest "nce", and the second
                // parts the mark from the "O".
                const auto [through, rest] = split_runs(runs, initial->second);
                const auto [before, letter] = split_runs(through, initial->first);
                // A raised or lowered first letter is not enlarged. The node has no content yet at
                // this point, so falling through writes the paragraph whole and nothing appears
                // twice.
                if (!sub_or_superscript(letter)) {
                    Node& cap = node.add(QStringLiteral("span"));
                    cap.set(CLASS, QStringLiteral("dropcap"));
                    // Marks before the letter get a class of their own inside the cap, so the
                    // style sheet can size them apart from the letter.
                    for (const Json& run : before) {
                        Node& quote = cap.add(QStringLiteral("span"));
                        quote.set(CLASS, QStringLiteral("dropquote"));
                        write_runs(quote, Json::array({run}));
                    }
                    write_runs(cap, letter);
                    write_runs(node, rest);
                    return;
                }
            }
        if (!element.runs.is_array() || element.runs.empty())
            node.add_text(element.text);
        else
            write_runs(node, element.runs);
    }

    // The first run that holds text decides. Splitting can leave empty runs, whose position says
    // nothing about the letter; if there is no text at all, the answer is false.
    static bool sub_or_superscript(const Json& runs) {
        for (const Json& run : runs) {
            if (text(run, "text").isEmpty()) continue;
            const QString vertical = text(run, "vertical");
            return vertical == QLatin1String("subscript") || vertical == QLatin1String("superscript");
        }
        return false;
    }

    const Section& section_;
    const SectionContext& context_;
    const Json& setup_;
    const bool special_fonts_;
    // These pointers, like those in lists_ and code_, lead into the page's tree and are kept while
    // more nodes are added. They rely on Node::add leaving existing nodes where they are.
    Node* body_ = nullptr;
    Node* group_ = nullptr;
    std::optional<QString> previous_group_;
    std::vector<OpenList> lists_;
    std::map<std::pair<QString, int>, qint64> numbered_;  // items so far per numbered list and level
    Node* code_ = nullptr;  // the open code block's <code>, while code paragraphs follow each other
    // Ids have to be unique within one page only, so the set lives and ends with the builder.
    std::set<QString> used_ids_;
    std::optional<QString> svg_ornament_;
};

}  // namespace

// Integers are written exactly as they stand, other numbers through format_double. A value that is
// no number gives 0, so callers test for one first where a zero would show.
QString style_number(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return to_qstring(value.dump());
    return to_qstring(format_double(json_number(value).value_or(0)));
}

// The prefix makes the id begin with a letter even if the element's id starts with a digit.
// isLetterOrNumber also accepts letters beyond ASCII, hence the second test: "source:1é" becomes
// "e-source-1-". Different ids can give the same result; xml_id tells them apart within a page.
QString anchor_id(const QString& element_id) {
    QString safe = QStringLiteral("e-");
    for (const QChar c : element_id)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_') ||
                        c == QLatin1Char('.')
                    ? c
                    : QLatin1Char('-');
    return safe;
}

void add_link_targets(std::map<QString, QString>& targets, const Section& section, const QString& file) {
    // Headings carry ids of their own; any other block is reached through its section's heading.
    const bool grouped = writes_heading_group(section);
    // This is where links to ordinary blocks arrive: the section's heading if one is written,
    // otherwise the start of the file.
    const QString opening = grouped ? file + QLatin1Char('#') + anchor_id(section.heading.id) : file;
    const auto add = [&](const Element& element, const QString& href) {
        // emplace keeps an existing entry, so a block that appears in several places is reached at
        // the first one added. The order in which sections are passed in therefore decides.
        if (element.source && !element.source->block_id.isEmpty()) targets.emplace(element.source->block_id, href);
    };
    add(section.heading, opening);
    for (const Element& secondary : section.secondary_headings)
        add(secondary, grouped ? file + QLatin1Char('#') + anchor_id(secondary.id) : file);
    for (const Element& element : section.elements) {
        // A heading inside a list is written by list_node, which gives it no id, so a link to it
        // goes to the section's opening like one to a plain paragraph.
        const bool heading = element.kind == QLatin1String("Heading") && !element.listing;
        add(element, heading ? file + QLatin1Char('#') + anchor_id(element.id) : opening);
    }
}

// Gathers the blocks that links within the book point to, over all sections together, since a link
// may cross from one to another. Web and mail addresses are left out. write_element looks up such
// a set to decide which headings need an id.
std::set<QString> linked_blocks(const std::vector<Section>& sections) {
    std::set<QString> targets;
    const auto add = [&](const Json& run) {
        if (const auto link = model::links::of_run(run); link && model::links::is_internal(*link))
            targets.insert(model::links::target_block(*link));
    };
    for (const Section& section : sections) {
        for_each_run(section.heading, add);
        // A heading group's later headings link too (an imported "Functions" heading that goes to
        // another of that name); a target they name must get its id like any other.
        for (const Element& secondary : section.secondary_headings) for_each_run(secondary, add);
        for (const Element& element : section.elements) for_each_run(element, add);
    }
    return targets;
}

// The page's title is the heading's text, or the section's kind when it has none. Opening material
// without a label gets a fixed title, whatever its heading holds.
QString section_title(const Section& section) {
    if (unlabelled_opening(section)) return QStringLiteral("Opening material");
    return section.heading.text.isEmpty() ? section.kind : section.heading.text;
}

// Each call has its own builder, so ids, list counts and the ornament of one section do not reach
// the next.
SectionDocument section_document(const Section& section, const SectionContext& context) {
    return DocumentBuilder(section, context).build();
}

}  // namespace evrelle::publishing::epub
