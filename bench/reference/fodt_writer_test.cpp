/*
 * Checks the flat OpenDocument writer by generating a manuscript or building a small project,
 * serialising it to bytes and parsing those bytes again as a word processor would. Most
 * comparisons go through one shared reader, which returns styles, page layout, header, footer and
 * body paragraphs with white space already collapsed. The table, list and picture tests add their
 * own pass over the same XML, because the shared reader flattens nesting and skips frames.
 * Expected values come from the record or are written out as literals, with lengths in points. The
 * last test hands a written file to LibreOffice and inspects the resulting PDF.
 */
#include "reference/fodt_writer.h"

#include "common/json.h"
#include "fixtures/manuscript.h"
#include "fixtures/pictures.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

using namespace evrelle;
namespace support = evrelle::testing;

namespace {

using Attributes = std::map<QString, QString>;

struct ReadParagraph {
    // Tag and level are stored without interpretation: the level stays empty when the element has
    // no outline level, which is how plain paragraphs are told from headings.
    QString tag;  // "p" or "h"
    QString style;
    QString level;
    QString text;    // as a conforming reader sees it; fields as "{page}", "{pages}", …
    QString italic;  // the part of `text` inside italic spans
};

// What a conforming reader makes of the file: styles with their properties, the page layout,
// header and footer, and the body paragraphs with white space collapsed as the format says.
struct ReadDocument {
    std::map<QString, Attributes> styles;  // by style name; "default" for the default style
    Attributes page, header_band, footer_band;
    std::vector<ReadParagraph> header, footer, body;
};

// Reads everything in one forward pass, with a few variables remembering which style, band,
// section and paragraph is open. Text styles have to come before the spans that use them, because
// italics are decided when a span opens.
ReadDocument read_fodt(const QByteArray& bytes) {
    ReadDocument doc;
    QXmlStreamReader xml(bytes);
    QString style, section = QStringLiteral("body");
    // Points into doc at the band opened last, so that the properties element nested in it, which
    // has the same name for header and footer, lands in the right one.
    Attributes* band = nullptr;
    std::vector<bool> italic_spans;
    // Points into one of the vectors in doc. It is taken afresh after each push_back, which may
    // move the elements, and is null between paragraphs.
    ReadParagraph* paragraph = nullptr;
    bool after_space = true;
    // Collapsible white space after a space, at the start or after a tab or break disappears.
    auto append = [&](const QString& text, bool collapsible) {
        // Raw text "a   b" comes out as "a b": the first space is kept and sets after_space, and
        // the next two are dropped. A writer that means three spaces has to emit explicit space
        // elements, which arrive here with collapsible false.
        for (const QChar c : text) {
            const bool space = c == ' ' || (collapsible && (c == '\t' || c == '\n' || c == '\r'));
            if (space && collapsible && after_space) continue;
            const QChar kept = space && collapsible ? QChar(' ') : c;
            paragraph->text += kept;
            if (!italic_spans.empty() && italic_spans.back()) paragraph->italic += kept;
            // Explicit spaces set this too, so a raw space following a space element disappears.
            // Any other character, including the end of a field marker such as "{page}", clears
            // it.
            after_space = space;
        }
    };
    // Fields are reduced to fixed markers so that expectations do not depend on the page, date or
    // chapter a typesetter would fill in.
    const std::map<QString, QString> fields{{"text:page-number", "{page}"}, {"text:page-count", "{pages}"},
                                            {"text:chapter", "{section}"}, {"text:date", "{date}"}};
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.qualifiedName().toString();
        if (xml.isStartElement()) {
            Attributes attributes;
            for (const auto& a : xml.attributes()) attributes[a.qualifiedName().toString()] = a.value().toString();
            // Page layouts share the map with the styles, which is how the tests find the page
            // usage under "pm1".
            if (name == "style:style" || name == "style:page-layout") style = attributes["style:name"];
            if (name == "style:default-style") style = QStringLiteral("default");
            // Property elements carry no name of their own, so they are merged into the style
            // opened last. Inserting keeps a value that is already there if the same attribute
            // turns up twice.
            if (name == "style:style" || name == "style:default-style" || name == "style:page-layout" ||
                name == "style:paragraph-properties" || name == "style:text-properties")
                doc.styles[style].insert(attributes.begin(), attributes.end());
            if (name == "style:page-layout-properties") doc.page = attributes;
            if (name == "style:header-style") band = &doc.header_band;
            if (name == "style:footer-style") band = &doc.footer_band;
            if (name == "style:header-footer-properties" && band) *band = attributes;
            // Dropping the six characters of "style:" leaves "header" or "footer", the values
            // compared when a paragraph is filed.
            if (name == "style:header" || name == "style:footer") section = name.mid(6);
            if (name == "text:p" || name == "text:h") {
                // Whatever is not in a header or footer counts as body, including paragraphs
                // inside table cells and list items. That gives one flat sequence in file order to
                // hold against the record's blocks.
                auto& list = section == "header" ? doc.header : section == "footer" ? doc.footer : doc.body;
                list.push_back({name.mid(5), attributes["text:style-name"], attributes["text:outline-level"], {}, {}});
                paragraph = &list.back();
                // The start of a paragraph behaves as if a space came before it, so raw leading
                // white space vanishes.
                after_space = true;
            }
            if (name == "text:span") {
                // Looking up an unknown style name creates an empty entry, and the span then
                // counts as upright. With nested spans only the innermost one decides, since
                // append looks at the top of the stack.
                const Attributes& span = doc.styles[attributes["text:style-name"]];
                italic_spans.push_back(span.count("fo:font-style") && span.at("fo:font-style") == "italic");
            }
            if (name == "text:s") {
                // A space element without a count stands for one space.
                append(QString(attributes.count("text:c") ? attributes["text:c"].toInt() : 1, ' '), false);
            }
            if (name == "text:tab" || name == "text:line-break") {
                append(name == "text:tab" ? QStringLiteral("\t") : QStringLiteral("\n"), false);
                // append has just cleared the flag, as a tab or break is not a space to it. It is
                // set again because raw white space after either one collapses.
                after_space = true;
            }
            // A picture is a character of its paragraph: white space after it does not collapse.
            if (name == "draw:frame") {
                // A frame anchored to a page sits outside any paragraph, so there may be none
                // open. Skipping the element keeps its contents, such as the encoded picture, out
                // of the paragraph text.
                if (paragraph) after_space = false;
                xml.skipCurrentElement();
            }
            if (fields.count(name)) {
                append(fields.at(name), false);
                // The marker stands in for whatever placeholder text the field element holds,
                // which would otherwise be appended as well.
                xml.skipCurrentElement();
            }
        } else if (xml.isEndElement()) {
            if (name == "text:span") italic_spans.pop_back();
            if (name == "text:p" || name == "text:h") paragraph = nullptr;
            if (name == "style:header" || name == "style:footer") section = QStringLiteral("body");
        } else if (xml.isCharacters() && paragraph) {
            // Characters outside a paragraph, such as indentation between elements, never get here
            // because the pointer is null.
            append(xml.text().toString(), true);
        }
    }
    // This has to be a non-fatal check: the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return doc;
}

// Turns "43.2pt" into 43.2. Another unit is reported as a failure, but the conversion still runs
// and the test goes on.
double points(const QString& length) {
    EXPECT_TRUE(length.endsWith("pt")) << length.toStdString();
    return length.chopped(2).toDouble();
}

// The record's side of the comparison: joins the runs of a block in order, or just the italic
// ones, to match the text and italic fields of ReadParagraph. A block without runs gives an empty
// string.
QString runs_text(const Json& block, bool italic_only) {
    QString text;
    for (const Json& run : block.value("runs", Json::array()))
        if (!italic_only || run.value("italic", false)) text += json_text(run, "text");
    return text;
}

// The smallest paragraph block the tests need. Its alignment of 1 is read back as "left" in the
// header and page settings test, and the id is the same for each block built here.
Json text_block(const Json& runs) {
    Json paragraph = {{"alignment", 1}};
    return {{"id", "00000000-0000-4000-8000-000000000001"}, {"type", "paragraph"},
            {"paragraph", paragraph}, {"runs", runs}};
}

}  // namespace

// Every block of a generated book comes back with its text, italics, heading level, indents and
// page breaks, and the page has the trim, mirrored margins and header/footer bands of the record.
TEST(FodtWriter, ReferenceBookReadsBackAsTheRecord) {
    const model::ProjectRecord book = support::generate_manuscript({.chapters = 3, .words = 4000});
    const ReadDocument doc = read_fodt(support::fodt_document(book));

    // Fatal, because the loop uses one index for both sequences.
    ASSERT_EQ(doc.body.size(), book.blocks.size());
    int scene_breaks = 0;
    for (size_t i = 0; i < doc.body.size(); ++i) {
        const Json& block = book.blocks[i];
        const ReadParagraph& read = doc.body[i];
        const Attributes& style = doc.styles.at(read.style);
        const Json& paragraph = block["paragraph"];
        SCOPED_TRACE(i);
        // A scene break is compared with the three asterisks the writer sets for it, not with
        // runs, and must be centred without an indent. The paragraph checks below do not apply to
        // it.
        if (block["type"] == "sceneBreak") {
            ++scene_breaks;
            EXPECT_EQ(read.text, "* * *");
            EXPECT_EQ(style.at("fo:text-align"), "center");
            EXPECT_EQ(points(style.at("fo:text-indent")), 0);
            continue;
        }
        EXPECT_EQ(read.text, runs_text(block, false));
        EXPECT_EQ(read.italic, runs_text(block, true));
        // The record keeps indents in twentieths of a point, so a firstLine of 360 would read back
        // as 18.
        EXPECT_EQ(points(style.at("fo:text-indent")), paragraph["firstLine"].get<double>() / 20);
        EXPECT_EQ(style.count("fo:break-before") == 1, paragraph["pageBreakBefore"].get<bool>());
        // Having an outline level at all is what makes a block a heading. The generated headings
        // are all expected at level 1, centred and kept with the next paragraph.
        const bool heading = paragraph.contains("outlineLevel");
        EXPECT_EQ(read.tag, heading ? "h" : "p");
        EXPECT_EQ(read.level, heading ? "1" : "");
        EXPECT_EQ(style.at("fo:text-align"), heading ? "center" : "justify");
        if (heading) {
            EXPECT_EQ(style.at("fo:keep-with-next"), "always");
        }
        EXPECT_EQ(style.at("fo:line-height"), "120%");
    }
    // Makes sure the scene break branch above really ran for this manuscript.
    EXPECT_GT(scene_breaks, 0);
    EXPECT_EQ(doc.styles.at(doc.body[0].style).at("style:master-page-name"), "Standard");
    EXPECT_EQ(doc.styles.at("default").at("style:font-name"), "EB Garamond");
    EXPECT_EQ(doc.styles.at("default").at("fo:font-size"), "12pt");
    EXPECT_EQ(doc.styles.at("default").at("fo:widows"), "2");

    // 6 × 9 in, inside 0.75 in and outside 0.6 in, mirrored; the header and footer bands end
    // exactly where the 0.75 in margins of the record end, so the body is the same size.
    EXPECT_EQ(doc.page.at("fo:page-width"), "432pt");
    EXPECT_EQ(doc.page.at("fo:page-height"), "648pt");
    EXPECT_EQ(doc.page.at("fo:margin-left"), "54pt");
    EXPECT_EQ(doc.page.at("fo:margin-right"), "43.2pt");
    EXPECT_EQ(doc.styles.at("pm1").at("style:page-usage"), "mirrored");
    // The distance from the paper's edge to the body is split into page margin, band height and
    // the gap between band and body. The three must add up to 0.75 × 72 = 54, and the comparison
    // allows for rounding in the sum.
    EXPECT_DOUBLE_EQ(points(doc.page.at("fo:margin-top")) + points(doc.header_band.at("fo:min-height")) +
                         points(doc.header_band.at("fo:margin-bottom")),
                     54);
    EXPECT_DOUBLE_EQ(points(doc.page.at("fo:margin-bottom")) + points(doc.footer_band.at("fo:min-height")) +
                         points(doc.footer_band.at("fo:margin-top")),
                     54);
    ASSERT_EQ(doc.header.size(), 1u);
    // The left, centre and right texts are joined by tabs, so a centred text alone has one tab on
    // each side.
    EXPECT_EQ(doc.header[0].text, "\tThe Harbour Lamps\t");
    EXPECT_EQ(doc.footer[0].text, "\t{page}\t");
}

// Text survives the format's white-space collapsing, markup characters and characters that XML
// cannot hold, also across span boundaries.
TEST(FodtWriter, TextSurvivesWhiteSpaceRules) {
    struct Case {
        std::vector<std::pair<std::string, bool>> runs;  // text, italic
        QString expected;
    };
    // Each row needs something besides plain copying. Leading, repeated and trailing spaces, and a
    // space after a tab or break, need explicit elements; "end " and " start" meet across a span
    // boundary, where the second space would collapse. U+2028 and a newline both become line
    // breaks, and control characters such as \x07 are dropped.
    const Case cases[] = {
        {{{"  two leading", false}}, "  two leading"},
        {{{"a   b", false}}, "a   b"},
        {{{"end ", false}, {" start", true}}, "end  start"},
        {{{"end ", true}, {" start", false}}, "end  start"},
        {{{"tab\t there", false}}, "tab\t there"},
        {{{"line\u2028 break\nnext", false}}, "line\n break\nnext"},
        {{{"<b>&amp;\"'", false}}, "<b>&amp;\"'"},
        {{{"bell\x07!\x01", false}}, "bell!"},
        {{{"trailing  ", false}}, "trailing  "},
        {{{"caf\u00e9 \U0001F600", false}}, "caf\u00e9 \U0001F600"},
    };
    for (const Case& c : cases) {
        Json runs = Json::array();
        for (const auto& [text, italic] : c.runs) runs.push_back({{"text", text}, {"italic", italic}});
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(text_block(runs));
        const ReadDocument doc = read_fodt(support::fodt_document(project));
        ASSERT_EQ(doc.body.size(), 1u);
        EXPECT_EQ(doc.body[0].text, c.expected) << c.runs[0].first;
    }
}

// Fields become the word processor's own fields; title and author are filled in. A document
// without header texts has no header band, and landscape exchanges the paper's sides.
TEST(FodtWriter, HeaderFieldsAndPageSettings) {
    model::ProjectRecord project = model::new_project("document");
    project.manifest["title"] = "Salt & Iron";
    project.settings["orientation"] = "landscape";
    // The empty centre text still keeps its place, which gives the two tabs in a row expected
    // below. The ampersand in the title also has to survive escaping when it is filled in.
    project.settings["header"] = Json::array({"{title} by {author}", "", "{section}"});
    project.manifest["author"] = "R. Vale";
    project.settings["footer"] = Json::array({"", "", ""});
    // The starting number is expected on the style of the first body paragraph, not in the page
    // layout.
    project.settings["pageStart"] = 5;
    project.blocks.push_back(text_block(Json::array({{{"text", "x"}, {"font", "No Such Font"}, {"size", 10.5},
                                                      {"bold", true}, {"color", "#f00"}}})));
    const ReadDocument doc = read_fodt(support::fodt_document(project));

    EXPECT_EQ(doc.page.at("fo:page-width"), "792pt");
    EXPECT_EQ(doc.page.at("fo:page-height"), "612pt");
    EXPECT_EQ(doc.page.at("style:print-orientation"), "landscape");
    EXPECT_EQ(doc.styles.at("pm1").at("style:page-usage"), "all");
    EXPECT_EQ(doc.page.at("fo:margin-bottom"), "72pt");  // no footer band
    EXPECT_TRUE(doc.footer.empty());
    ASSERT_EQ(doc.header.size(), 1u);
    EXPECT_EQ(doc.header[0].text, "Salt & Iron by R. Vale\t\t{section}");

    const Attributes& paragraph = doc.styles.at(doc.body[0].style);
    EXPECT_EQ(paragraph.at("style:page-number"), "5");
    EXPECT_EQ(paragraph.at("fo:text-align"), "left");
    // An unsupported family is set in the default font, as the editor shows it.
    Attributes span;
    // Picks the text style by its "T" prefix. The last match wins, which is enough because the
    // project has a single formatted run.
    for (const auto& [name, attributes] : doc.styles)
        if (name.startsWith('T')) span = attributes;
    EXPECT_EQ(span.count("style:font-name"), 0u);
    EXPECT_EQ(span.at("fo:font-size"), "10.5pt");
    EXPECT_EQ(span.at("fo:font-weight"), "bold");
    // The short colour form is written out with each digit doubled, from "#f00" to "#ff0000".
    EXPECT_EQ(span.at("fo:color"), "#ff0000");
}

// The book with tables is the same book with a dozen valid tables added; each is written as a
// table of three columns with its header row, the first with two cells joined, and every cell
// paragraph reads back in record order.
TEST(FodtWriter, TablesOfTheBookWithTables) {
    const model::ProjectRecord plain = support::generate_manuscript({.chapters = 40, .words = 8000});
    const model::ProjectRecord book = support::generate_manuscript({.chapters = 40, .words = 8000, .tables = true});
    EXPECT_NO_THROW(model::validate(book));
    QStringList prose, plain_prose;
    for (const Json& block : book.blocks)
        if (!block.contains("tableCell")) prose << runs_text(block, false);
    for (const Json& block : plain.blocks) plain_prose << runs_text(block, false);
    // Shows that switching tables on only adds cell blocks and leaves the prose and its order
    // alone.
    EXPECT_EQ(prose, plain_prose);

    const QByteArray bytes = support::fodt_document(book);
    const ReadDocument doc = read_fodt(bytes);
    ASSERT_EQ(doc.body.size(), book.blocks.size());
    for (size_t i = 0; i < doc.body.size(); ++i) {
        const Json& block = book.blocks[i];
        EXPECT_EQ(doc.body[i].text, block["type"] == "sceneBreak" ? "* * *" : runs_text(block, false)) << i;
    }

    struct ReadTable {
        // Tallies for one table: covered counts the placeholders hidden under a joined cell,
        // joined the cells spanning two columns, and shaded the cells whose style has a
        // background.
        int columns = 0, header_rows = 0, covered = 0, joined = 0, shaded = 0;
    };
    std::vector<ReadTable> tables;
    std::map<QString, Attributes> cell_styles;
    QString style;
    bool in_header = false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        // Has to come before the next line, which discards every token that is not a start
        // element. Otherwise in_header would stay set and body rows would count as header rows.
        if (xml.isEndElement() && xml.qualifiedName() == QLatin1String("table:table-header-rows")) in_header = false;
        if (!xml.isStartElement()) continue;
        const QString name = xml.qualifiedName().toString();
        // Reads from the element the parser is on now. A missing attribute gives an empty string,
        // which the checks below treat as not set.
        const auto attribute = [&](const char* key) { return xml.attributes().value(QLatin1String(key)).toString(); };
        if (name == "style:style") style = attribute("style:name");
        if (name == "style:table-cell-properties") cell_styles[style]["background"] = attribute("fo:background-color");
        if (name == "table:table") tables.emplace_back();
        if (name == "table:table-column") ++tables.back().columns;
        if (name == "table:table-header-rows") in_header = true;
        if (name == "table:table-row" && in_header) ++tables.back().header_rows;
        if (name == "table:covered-table-cell") ++tables.back().covered;
        if (name == "table:table-cell") {
            tables.back().joined += attribute("table:number-columns-spanned") == "2";
            tables.back().shaded += !cell_styles[attribute("table:style-name")]["background"].isEmpty();
        }
    }
    ASSERT_EQ(tables.size(), 12u);
    for (size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tables[i].columns, 3);
        EXPECT_EQ(tables[i].header_rows, 1);
        EXPECT_EQ(tables[i].shaded, 3);
        // Joining two cells leaves one cell that spans two columns and one covered placeholder, so
        // both counts are 1 for the first table and 0 for the others.
        EXPECT_EQ(tables[i].covered, i == 0 ? 1 : 0);
        EXPECT_EQ(tables[i].joined, i == 0 ? 1 : 0);
    }
}

// The book's lists are lists of the file: each item nested as deep as its level, under a list
// style whose levels number or bullet as the editor shows them.
TEST(FodtWriter, ListsNestByLevelUnderTheirStyle) {
    const model::ProjectRecord book = support::generate_manuscript({.chapters = 4, .words = 4000});
    std::vector<int> record_levels;
    for (const Json& block : book.blocks)
        if (block.contains("list")) record_levels.push_back(block["list"]["level"].get<int>());
    // Pins the generated input first, so that a change in the fixture is not mistaken for a fault
    // in the nesting. The step to level 2 and back exercises both opening and closing an inner
    // list.
    ASSERT_EQ(record_levels, (std::vector<int>{1, 1, 2, 1}));

    QXmlStreamReader xml(support::fodt_document(book));
    std::vector<int> file_levels;
    std::map<QString, QString> level_styles;  // "1", "2" of the list style, as kind and format
    int depth = 0;
    QString style_name;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.qualifiedName().toString();
        if (xml.isStartElement() && name == QLatin1String("text:list")) {
            // Only the outermost list is asked for its style name; the depth then counts the lists
            // that are open. An item at level 2 is therefore a paragraph met at depth 2.
            if (depth++ == 0) style_name = xml.attributes().value("text:style-name").toString();
        } else if (xml.isEndElement() && name == QLatin1String("text:list")) {
            --depth;
        } else if (xml.isStartElement() && name == QLatin1String("text:p") && depth > 0) {
            file_levels.push_back(depth);
        } else if (xml.isStartElement() && name.startsWith(QLatin1String("text:list-level-style-"))) {
            const auto attributes = xml.attributes();
            level_styles[attributes.value("text:level").toString()] =
                name.mid(22) + ' ' + attributes.value("style:num-format").toString() +
                attributes.value("text:bullet-char").toString();
        }
    }
    EXPECT_EQ(file_levels, record_levels);
    EXPECT_EQ(style_name, QStringLiteral("L1"));
    EXPECT_EQ(level_styles["1"], QStringLiteral("number 1"));
    EXPECT_EQ(level_styles["2"], QStringLiteral("number a"));
    // No item reaches the third level, but the list style is expected to define it all the same.
    EXPECT_EQ(level_styles["3"], QStringLiteral("number i"));
}

// LibreOffice, when installed, sets the file on the record's paper with a page per chapter.
// Pictures travel inside the file with their own bytes: an inline picture as a character of its
// paragraph at its display size (its natural size without one), a floating one on its page at
// its place and float size, in front of the text; a run whose picture is missing is left out.
TEST(FodtWriter, PicturesAreEmbeddedWhereThePagesShowThem) {
    model::ProjectRecord project = model::new_project("document");
    const QByteArray wide = support::picture_bytes(QSize(40, 20)), tall = support::picture_bytes(QSize(10, 30), "JPEG");
    const std::string first = "00000000-0000-4000-8000-0000000000a1", second = "00000000-0000-4000-8000-0000000000a2";
    project.extra.set("images/" + first, wide);
    project.extra.set("images/" + second, tall);
    // Display sizes are in twentieths of a point: 1440 by 720 must come back as 72 by 36 pt.
    project.blocks.push_back(text_block(Json::array(
        {{{"text", "Before "}}, {{"image", {{"id", first}, {"width", 1440}, {"height", 720}}}}, {{"text", " after"}}})));
    // The first picture has no size, so its 10 by 30 pixels count at 96 to the inch and give 7.5
    // by 22.5 pt. The second id has no bytes stored in the project, which is why only three frames
    // are expected in all.
    project.blocks.push_back(text_block(Json::array({{{"image", {{"id", second}}}},
                                                     {{"image", {{"id", "00000000-0000-4000-8000-0000000000ff"}}}}})));
    project.blocks.push_back(text_block(Json::array(
        {{{"image", {{"id", first}, {"layout", "front"}, {"x", 72.0}, {"y", 120.0}, {"page", 1},
                     {"floatWidth", 2880}, {"floatHeight", 1440}, {"z", 2}}}},
         {{"text", "Text under the picture."}}})));
    const QByteArray fodt = support::fodt_document(project);

    struct ReadFrame {
        Attributes frame;
        Attributes style;
        QString paragraph;  // the style of the paragraph holding it; empty directly in the body
        QByteArray bytes;
    };
    std::vector<ReadFrame> frames;
    std::map<QString, Attributes> graphic_styles;
    QString style, paragraph;
    QXmlStreamReader xml(fodt);
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.qualifiedName().toString();
        Attributes attributes;
        for (const auto& a : xml.attributes()) attributes[a.qualifiedName().toString()] = a.value().toString();
        if (xml.isStartElement() && name == "style:style") style = attributes["style:name"];
        if (xml.isStartElement() && name == "style:graphic-properties") graphic_styles[style] = attributes;
        if (xml.isStartElement() && name == "text:p") paragraph = attributes["text:style-name"];
        // Clearing the name at the end of a paragraph is what lets a frame directly in the body be
        // recognised by an empty one.
        if (xml.isEndElement() && name == "text:p") paragraph.clear();
        if (xml.isStartElement() && name == "draw:frame") frames.push_back({attributes, {}, paragraph, {}});
        // The data element is nested in the frame opened last, so its decoded bytes belong to the
        // back of the list.
        if (xml.isStartElement() && name == "office:binary-data")
            frames.back().bytes = QByteArray::fromBase64(xml.readElementText().toLatin1());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_EQ(frames.size(), 3u);
    // Styles are attached after the pass, so it does not matter here whether a style comes before
    // or after its frame.
    for (ReadFrame& frame : frames) frame.style = graphic_styles[frame.frame["draw:style-name"]];

    // The page-anchored frame comes first, directly in the body.
    EXPECT_EQ(frames[0].paragraph, "");
    EXPECT_EQ(frames[0].frame["text:anchor-type"], "page");
    EXPECT_EQ(frames[0].frame["text:anchor-page-number"], "2");
    EXPECT_EQ(points(frames[0].frame["svg:x"]), 54);
    EXPECT_EQ(points(frames[0].frame["svg:y"]), 90);
    EXPECT_EQ(points(frames[0].frame["svg:width"]), 144);
    EXPECT_EQ(points(frames[0].frame["svg:height"]), 72);
    EXPECT_EQ(frames[0].frame["draw:z-index"], "2");
    EXPECT_EQ(frames[0].style["style:wrap"], "run-through");
    EXPECT_EQ(frames[0].style["style:run-through"], "foreground");
    EXPECT_EQ(frames[0].bytes, wide);

    EXPECT_NE(frames[1].paragraph, "");
    EXPECT_EQ(frames[1].frame["text:anchor-type"], "as-char");
    EXPECT_EQ(points(frames[1].frame["svg:width"]), 72);
    EXPECT_EQ(points(frames[1].frame["svg:height"]), 36);
    EXPECT_EQ(frames[1].bytes, wide);
    EXPECT_EQ(frames[2].frame["text:anchor-type"], "as-char");
    EXPECT_EQ(points(frames[2].frame["svg:width"]), 7.5);
    EXPECT_EQ(points(frames[2].frame["svg:height"]), 22.5);
    EXPECT_EQ(frames[2].bytes, tall);

    const ReadDocument doc = read_fodt(fodt);
    ASSERT_EQ(doc.body.size(), 3u);
    // Two spaces remain, one from each side of the picture. The reader keeps the second because a
    // frame ends the run of white space.
    EXPECT_EQ(doc.body[0].text, "Before  after");
    EXPECT_EQ(doc.body[2].text, "Text under the picture.");
}

// An end-to-end check that needs both soffice and pdfinfo, and is skipped if either cannot be
// found.
TEST(FodtWriter, LibreOfficeTypesetsTheFile) {
    const QString soffice = support::find_tool("soffice"), pdfinfo = support::find_tool("pdfinfo");
    if (soffice.isEmpty() || pdfinfo.isEmpty()) GTEST_SKIP() << "soffice or pdfinfo is not installed";
    QTemporaryDir dir;
    support::write_fodt(support::generate_manuscript({.chapters = 3, .words = 1500}), dir.filePath("book.fodt"));
    QProcess convert;
    convert.setWorkingDirectory(dir.path());
    // A profile inside the temporary directory keeps the conversion apart from the user's settings
    // and from an instance that may already be running.
    convert.start(soffice, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless",
                            "--convert-to", "pdf", "--outdir", dir.path(), dir.filePath("book.fodt")});
    // Allows two minutes, as a first start also has to create the profile. The wait returns false
    // on a timeout and also when the process could not start.
    ASSERT_TRUE(convert.waitForFinished(120000));
    QProcess info;
    info.start(pdfinfo, {dir.filePath("book.pdf")});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    // A conversion that produced no PDF shows up here as a pdfinfo error, so the message prints
    // what soffice reported.
    ASSERT_EQ(info.exitCode(), 0) << convert.readAllStandardError().toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Page size:\\s+432 x 648 pts"))) << text.toStdString();
    // If the output has no page count, the capture is empty and converts to 0, which fails the
    // lower bound.
    const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(text).captured(1).toInt();
    // Three chapters need at least three pages when each starts a new one. The upper bound leaves
    // room for differences in line breaking but catches a layout that runs far too long.
    EXPECT_GE(pages, 3);
    EXPECT_LE(pages, 9);
}
