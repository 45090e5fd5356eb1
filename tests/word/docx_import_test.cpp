/*
 * Builds small Word packages out of XML fragments and checks the manuscript record, the warnings
 * and the notices that importing them gives. The fragment helpers write paragraphs, tables, runs
 * and fields, import() turns the assembled parts into bytes for the importer, and texts() boils
 * the resulting blocks down to a list of strings that can be compared at once. Tests that go
 * further put the imported record into a QTextDocument, and from there into the page layout, or
 * capture it back as the editor does. The round-trip tests work on real files instead, since they
 * cover writing, reading back and refusing what cannot be read. Expected warnings are compared as
 * whole lists, so an extra, missing or reordered one fails the test.
 */
#include "aids/engine/revision_compare.h"
#include "common/error.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"
#include "support/test_support.h"
#include "word/docx_import.h"
#include "support/word/word_parts_fixture.h"
#include "word/word_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <sys/stat.h>

namespace evrelle::testing {
namespace {

using Parts = WordParts;

// The bytes come from memory, and the path serves as a name: with no usable title in the package
// the manuscript is called "Story", and importSourceFilename becomes "Story.docx". Tests below
// rely on both values. A braced string such as import({body}) fills the body of the parts and
// leaves the rest at their defaults.
word::ImportResult import(const Parts& parts) { return word::import_docx_bytes(parts.bytes(), QStringLiteral("/tmp/Story.docx")); }

// The text goes into the XML unescaped, so a caller must write markup characters as entities.
// Properties are the inside of w:pPr; when they are empty the element is left out altogether.
// Nothing here asks for spaces to be preserved, which text_run_xml() does.
QString p(const QString& text, const QString& properties = {}) {
    return "<w:p>" + (properties.isEmpty() ? QString() : "<w:pPr>" + properties + "</w:pPr>") + "<w:r><w:t>" + text +
           "</w:t></w:r></w:p>";
}
// Each cell holds one empty paragraph, so a table of r rows and c columns should give r × c blocks
// that texts() shows as "cell:". No grid, widths or borders are written.
QString table(int rows, int columns) {
    QString xml = "<w:tbl>";
    for (int r = 0; r < rows; ++r) {
        xml += "<w:tr>";
        for (int c = 0; c < columns; ++c) xml += "<w:tc><w:p/></w:tc>";
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

// One string per block: the text of its runs joined, with "cell:" in front for a table cell and
// "^" in front of that for a page break before it. A table cell that starts a page thus reads
// "^cell:". Styles and the division into runs don't show here and need checks of their own.
QStringList texts(const model::ProjectRecord& project) {
    QStringList result;
    for (const Json& block : project.blocks) {
        QString text;
        for (const Json& run : block["runs"]) text += json_text(run, "text");
        if (block.contains("tableCell")) text = "cell:" + text;
        // The break is looked up with a null default because a paragraph may leave the value out;
        // an absent value and false both count as no break.
        if (json_member(block["paragraph"], "pageBreakBefore", null_json()) == true) text = "^" + text;
        result << text;
    }
    return result;
}

// A table needs a paragraph on either side, so one standing alone gains an empty block before and
// after it, and two adjacent tables share a single empty block between them. A page break is not a
// block of its own: it becomes a property of whatever follows it.
TEST(WordImport, BodyWalkPlacesTablesPageBreaksAndSections) {
    struct Case {
        const char* what;
        QString body;
        QStringList expected;
    };
    const QString page_break = "<w:r><w:br w:type=\"page\"/></w:r>";
    // The checks after the loop pick cases by position (3, 5, 6 and 7), so a new case belongs at
    // the end unless those indices are moved along with it.
    const Case cases[] = {
        {"a table alone", table(1, 1), {"", "cell:", ""}},
        {"two adjacent tables", table(1, 1) + table(1, 1), {"", "cell:", "", "cell:", ""}},
        {"a page break at the end", "<w:p><w:r><w:t>one</w:t></w:r>" + page_break + "</w:p>" + p("two"), {"one", "^two"}},
        {"a page break in the middle", "<w:p><w:r><w:t>one</w:t></w:r>" + page_break + "<w:r><w:t>two</w:t></w:r></w:p>",
         {"one", "^two"}},
        {"an empty paragraph breaking the page", p("one") + "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>" + table(1, 1),
         {"one", "^cell:", ""}},
        {"a next-page section", p("one", "<w:sectPr><w:type w:val=\"nextPage\"/></w:sectPr>") + p("two"), {"one", "^two"}},
        {"a continuous section", p("one", "<w:sectPr><w:type w:val=\"continuous\"/></w:sectPr>") + p("two"), {"one", "two"}},
        {"a tab between texts", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>", {"a\tb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const word::ImportResult result = import({c.body});
        EXPECT_EQ(texts(result.project), c.expected);
    }
    // "a", a tab and "b" are three runs.
    EXPECT_EQ(import({cases[7].body}).project.blocks[0]["runs"].size(), 3u);
    // The page break in the middle keeps the first block's list membership to itself.
    const word::ImportResult split = import({cases[3].body});
    // The record is taken by value so that erasing the break changes a copy. What is left must be
    // equal for both halves of the split paragraph: the break is the one property in which they
    // may differ.
    auto without_break = [](Json values) {
        values.erase("pageBreakBefore");
        return values;
    };
    EXPECT_EQ(without_break(split.project.blocks[0]["paragraph"]), without_break(split.project.blocks[1]["paragraph"]));
    EXPECT_TRUE(import({cases[5].body}).warnings.isEmpty());
    // A next-page section is fully expressed by the page break and so warns of nothing, while a
    // continuous one loses its layout and has to say so.
    EXPECT_EQ(import({cases[6].body}).warnings, QStringList({"continuous section layout"}));
}

// Constructs that sit below the body's top level, within cells, content controls and paragraph
// properties, still have to be reported, and the text in them has to survive. The inserted word
// "new" is kept as ordinary text, for example, though the tracked change itself is not.
TEST(WordImport, LabelsAndSectionsAreFoundAtAnyDepth) {
    struct Case {
        const char* what;
        QString body;
        QStringList texts;
        QStringList warnings;
    };
    // Where several warnings are expected here they stand in alphabetical order, not in the order
    // the document raises them, and each stands once. The last case is used again after the loop
    // by its index.
    const Case cases[] = {
        {"a comment inside a table cell",
         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>c</w:t><w:commentReference w:id=\"0\"/></w:r></w:p></w:tc></w:tr></w:tbl>",
         {"", "cell:c", ""}, {"Word comments"}},
        {"an insertion inside a block-level content control",
         p("one") + "<w:sdt><w:sdtContent><w:p><w:ins><w:r><w:t>new</w:t></w:r></w:ins></w:p>" + table(1, 1) +
             "</w:sdtContent></w:sdt>" + p("two"),
         {"one", "new", "cell:", "two"}, {"content controls", "tracked changes"}},
        {"two columns in the last section", p("one") + "<w:sectPr><w:cols w:num=\"2\"/></w:sectPr>", {"one"}, {"columns"}},
        {"a later section of another size",
         p("one", "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>") + p("two") +
             "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>",
         {"one", "^two"}, {"section-specific page setup uses the first section"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const word::ImportResult result = import({c.body});
        EXPECT_EQ(texts(result.project), c.texts);
        EXPECT_EQ(result.warnings, c.warnings);
    }
    // The first section gives the page, though its properties come before the body's last ones.
    EXPECT_EQ(import({cases[3].body}).project.settings["width"], 11906);
}

// Bold, italic, underline, font, size and text are written for both runs, whether set or not.
// Colour, strike and vertical position appear only on the run that sets them, so a reader of the
// record must allow for their absence.
TEST(WordImport, TextRunsLeaveOutTheOptionalValuesTheyDoNotSet) {
    const word::ImportResult result = import({"<w:p><w:r><w:t>plain</w:t></w:r><w:r><w:rPr><w:strike/><w:color w:val=\"AA0000\"/>"
                                              "<w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>set</w:t></w:r></w:p>"});
    const Json& runs = result.project.blocks[0]["runs"];
    // The names come out in the object's own order, which is alphabetical; the expected lists are
    // written that way too.
    auto keys = [](const Json& run) {
        QStringList names;
        for (const auto& [key, value] : run.items()) names << QString::fromStdString(key);
        return names;
    };
    EXPECT_EQ(keys(runs[0]), QStringList({"bold", "font", "italic", "size", "text", "underline"}));
    EXPECT_EQ(keys(runs[1]), QStringList({"bold", "color", "font", "italic", "size", "strike", "text", "underline", "vertical"}));
    // Word gives the colour as bare hex digits; the record holds it with a leading # and in lower
    // case.
    EXPECT_EQ(runs[1]["color"], "#aa0000");
}

// Follows formatting through its layers: document defaults, the theme font they point to, a chain
// of based-on styles, and properties set on the run itself. Word's units are converted on the way:
// sz counts half-points, so 22 becomes 11 points, and an automatic line value counts 240ths of a
// line, so 360 becomes 150 percent.
TEST(WordImport, StylesResolveToTheNativeOnesWithTheirWordFormatting) {
    Parts parts;
    // Heading4 is based on Heading2 and so tells whether a style keeps its own heading level
    // instead of its parent's. LoopA and LoopB are based on each other: following the chain must
    // end, and the paragraph that uses them must still import, with a warning.
    parts.styles +=
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:color w:val=\"2F5496\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading4\"><w:name w:val=\"heading 4\"/><w:basedOn w:val=\"Heading2\"/>"
        "<w:pPr><w:spacing w:before=\"480\" w:line=\"360\" w:lineRule=\"auto\"/><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:i/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"LoopA\"><w:name w:val=\"Loop A\"/><w:basedOn w:val=\"LoopB\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"LoopB\"><w:name w:val=\"Loop B\"/><w:basedOn w:val=\"LoopA\"/></w:style>";
    // The defaults name their font only as minorHAnsi, which means something through the theme
    // alone: here it leads to Calibri. That font is not in the collection, so the runs end up in
    // EB Garamond and the font warning is raised.
    parts.extra.emplace_back("word/theme/theme1.xml",
                             QByteArray("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
                                        "<a:fontScheme><a:majorFont><a:latin typeface=\"Calibri Light\"/></a:majorFont>"
                                        "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>"));
    // The third paragraph puts shading and a highlight on the same run to show that only the
    // highlight is taken, and asks for a size of 2000 half-points, which is refused so that the
    // default of 11 points stands.
    parts.body = p("two", "<w:pStyle w:val=\"Heading2\"/>") + p("four", "<w:pStyle w:val=\"Heading4\"/>") +
                 "<w:p><w:r><w:rPr><w:shd w:fill=\"FFFF00\"/><w:highlight w:val=\"darkRed\"/><w:sz w:val=\"2000\"/></w:rPr><w:t>x</w:t></w:r></w:p>" +
                 p("loop", "<w:pStyle w:val=\"LoopA\"/>");
    const word::ImportResult result = import(parts);
    const Json& blocks = result.project.blocks;
    EXPECT_EQ(blocks[0]["paragraph"]["styleId"], "heading2");
    EXPECT_EQ(blocks[0]["runs"][0]["color"], "#2f5496");
    EXPECT_EQ(blocks[0]["runs"][0]["font"], "EB Garamond");
    EXPECT_EQ(blocks[0]["runs"][0]["size"], 11.0);
    EXPECT_EQ(blocks[1]["paragraph"]["styleId"], "heading4");  // a heading still, of its level
    // Alignments are stored as Qt's flag values, so 4 is Qt::AlignHCenter; 1, used further down
    // for code, is Qt::AlignLeft.
    EXPECT_EQ(blocks[1]["paragraph"]["alignment"], 4);
    EXPECT_EQ(blocks[1]["paragraph"]["before"], 480);
    EXPECT_EQ(blocks[1]["paragraph"]["lineSpacing"], 150.0);
    EXPECT_EQ(blocks[1]["runs"][0]["italic"], true);
    EXPECT_EQ(blocks[2]["runs"][0]["highlight"], "#800000");  // shading is no highlight
    EXPECT_EQ(blocks[2]["runs"][0]["size"], 11.0);            // 1000 points is out of bounds
    EXPECT_EQ(result.warnings, QStringList({"cyclic styles", "fonts outside the Evrelle font collection", "unusual formatting"}));
    // The full sentence is compared because users read it: the warnings are joined with commas at
    // the end, in the order of the list above.
    EXPECT_EQ(result.message(),
              "Word document imported successfully. Your original Word file has not been changed. Save this document to "
              "create an Evrelle file. Some features were omitted or simplified: cyclic styles, fonts outside the Evrelle "
              "font collection, unusual formatting.");
    EXPECT_EQ(result.project.manifest["title"], "Story");
    EXPECT_EQ(result.project.manifest["importSourceFilename"], "Story.docx");
    EXPECT_EQ(result.project.manifest["documentType"], "document");
}

// The Title and Subtitle paragraphs LibreOffice and Word write stay a Title and a Subtitle with
// their look: the book's title and subtitle are found by those styles.
TEST(WordImport, TheTitleParagraphKeepsItsStyle) {
    Parts parts;
    // Subtitle is based on Title and switches bold off with an explicit zero. It should therefore
    // inherit the centring, lose the bold and replace the 56 half-points with its own 32.
    parts.styles +=
        "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:next w:val=\"Normal\"/>"
        "<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"56\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/><w:basedOn w:val=\"Title\"/>"
        "<w:rPr><w:b w:val=\"0\"/><w:i/><w:sz w:val=\"32\"/></w:rPr></w:style>";
    parts.body = p("The Harbour of Gulls", "<w:pStyle w:val=\"Title\"/>") + p("Chapter text.") +
                 p("Again", "<w:pStyle w:val=\"Title\"/>") + p("A Novel", "<w:pStyle w:val=\"Subtitle\"/>");
    const word::ImportResult result = import(parts);
    const Json& blocks = result.project.blocks;
    // The title style is used twice, with prose in between, so a second title paragraph further
    // into the text must keep the style just as the first one does.
    for (const int index : {0, 2}) {
        EXPECT_EQ(blocks[index]["paragraph"]["styleId"], "title") << index;
        EXPECT_EQ(blocks[index]["paragraph"]["style"], "Title") << index;
        EXPECT_EQ(blocks[index]["paragraph"]["alignment"], 4) << index;
        EXPECT_EQ(blocks[index]["runs"][0]["size"], 28.0) << index;
        EXPECT_EQ(blocks[index]["runs"][0]["bold"], true) << index;
    }
    EXPECT_EQ(blocks[1]["paragraph"]["styleId"], "normal");
    EXPECT_EQ(blocks[3]["paragraph"]["styleId"], "subtitle");
    EXPECT_EQ(blocks[3]["paragraph"]["style"], "Subtitle");
    EXPECT_EQ(blocks[3]["paragraph"]["alignment"], 4);
    EXPECT_EQ(blocks[3]["runs"][0]["italic"], true);
    EXPECT_EQ(blocks[3]["runs"][0]["bold"], false);
    // The styles must also be found by display name in the settings the import produced, and the
    // definition stored there must carry the centring, not just the paragraphs that use it.
    EXPECT_EQ(model::styles::resolve_identity(Json("Subtitle"), result.project.settings), "subtitle");
    EXPECT_EQ(model::styles::resolve_identity(Json("Title"), result.project.settings), "title");
    EXPECT_EQ(model::styles::definition(Json("title"), result.project.settings)["paragraph"]["alignment"], 4);

    // The record is put into an editor document to see that the style name reaches the block
    // format, where it is kept under the PARAGRAPH_STYLE property.
    QTextDocument document;
    model::populate(document, result.project);
    EXPECT_EQ(document.begin().blockFormat().stringProperty(model::slot::PARAGRAPH_STYLE), "Title");
}

// Title and author come from the package's core properties, found through the package relationship
// or, without one, at docProps/core.xml. Each value is judged by itself: an overlong title falls
// back to the file name while the author beside it is still taken.
TEST(WordImport, TheCorePropertiesNameTheBookAndItsAuthor) {
    const QString core_relationship = QStringLiteral(
        "<Relationship Id=\"c\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
        "Target=\"%1\"/>");
    // The two namespaces must be declared here because the fragments passed in use the dc prefix
    // and a reader that knows namespaces would refuse them otherwise.
    const auto core = [](const QString& inside) {
        return QStringLiteral("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</cp:coreProperties>")
            .arg(inside)
            .toUtf8();
    };
    // The spaces around the title and the line break within it test the tidying: runs of white
    // space become one space and the ends are trimmed.
    const QString both = "<dc:title> The Keeper's\n Daughter </dc:title><dc:creator>Mara Lindqvist</dc:creator>";
    // An empty part name means that no properties part is put into the package, and an empty
    // relationship that nothing points to one. The damaged case has an element that is never
    // closed: the import must still succeed and use the file name.
    struct Case {
        const char* what;
        QString relationship;
        std::string part;
        QByteArray bytes;
        const char* title;
        const char* author;
    } cases[] = {
        {"named by the package", core_relationship.arg("meta/props.xml"), "meta/props.xml", core(both),
         "The Keeper's Daughter", "Mara Lindqvist"},
        {"at the usual place", {}, "docProps/core.xml", core(both), "The Keeper's Daughter", "Mara Lindqvist"},
        {"none", {}, {}, {}, "Story", ""},
        {"blank values", {}, "docProps/core.xml", core("<dc:title>  </dc:title><dc:creator/>"), "Story", ""},
        {"an overlong title", {}, "docProps/core.xml",
         core("<dc:title>" + QString(201, 'x') + "</dc:title><dc:creator>Ann</dc:creator>"), "Story", "Ann"},
        {"damaged", core_relationship.arg("/docProps/core.xml"), "docProps/core.xml", "<cp:coreProperties>", "Story", ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        Parts parts;
        parts.body = p("Chapter One");
        parts.package_relationships = item.relationship;
        if (!item.part.empty()) parts.extra.emplace_back(item.part, item.bytes);
        const word::ImportResult result = import(parts);
        EXPECT_EQ(result.project.manifest["title"], item.title);
        EXPECT_EQ(result.project.manifest["author"], item.author);
        EXPECT_EQ(result.project.manifest["importSourceFilename"], "Story.docx");
        EXPECT_EQ(texts(result.project), QStringList{"Chapter One"});
    }
}

// A paragraph points to a w:num, which points to an abstract definition, which describes each
// level. Numbers 5, 6 and 7 lead to definitions 1, 2 and 3, so each kind of level can be tried
// without touching the others.
TEST(WordImport, ListsKeepLevelsStartsAndFormatsAndSkipUnnumberedLevels) {
    Parts parts;
    parts.numbering =
        "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4\"/><w:numFmt w:val=\"upperRoman\"/></w:lvl>"
        "<w:lvl w:ilvl=\"8\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"none\"/></w:lvl></w:abstractNum>"
        // pandoc's list of the paragraphs that go on within an item: a blank bullet.
        "<w:abstractNum w:abstractNumId=\"3\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\" \"/>"
        "<w:pPr><w:ind w:left=\"720\" w:hanging=\"480\"/></w:pPr></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"1\"/></w:num><w:num w:numId=\"6\"><w:abstractNumId w:val=\"2\"/></w:num>"
        "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"3\"/></w:num>";
    // The parameters are the number and then the level, while the XML wants the level first, hence
    // the swapped order in arg().
    auto item = [](const char* num, const char* level) {
        return p("item", QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>").arg(level, num));
    };
    parts.body = item("5", "0") + item("5", "8") + item("6", "0") + item("7", "0");
    const word::ImportResult result = import(parts);
    const Json& blocks = result.project.blocks;
    EXPECT_EQ(blocks[0]["list"]["style"], "number");
    EXPECT_EQ(blocks[0]["list"]["start"], 4);
    EXPECT_EQ(blocks[0]["list"]["numberFormat"], "upperRoman");
    EXPECT_EQ(blocks[1]["list"]["level"], 8);
    EXPECT_EQ(blocks[1]["list"]["style"], "bullet");
    // Both paragraphs use number 5 and so belong to one list, even though one level is numbered
    // and the other has bullets: the style belongs to the level, the identity to the list.
    EXPECT_EQ(blocks[0]["list"]["id"], blocks[1]["list"]["id"]);
    // Headings numbered "none" by LibreOffice are no list items.
    EXPECT_FALSE(blocks[2].contains("list"));
    // Nor is a paragraph behind a blank bullet: it goes on with the item above, indented like it.
    EXPECT_FALSE(blocks[3].contains("list"));
    EXPECT_EQ(blocks[3]["paragraph"]["left"], 720);
    // The definition hangs the first line back by 480 to make room for a bullet. As no bullet is
    // shown, that offset must go, or the first line would stick out to the left of the rest.
    EXPECT_EQ(blocks[3]["paragraph"]["firstLine"], 0);
    EXPECT_EQ(result.warnings, QStringList({"custom list numbering", "custom list numbering and restarts"}));
}

// Word measures drawings in EMU, 914400 to the inch. Picture sizes are stored in twips, at 635 EMU
// each, so 914400 by 457200 becomes 1440 by 720. Positions are stored in pixels, at 9525 EMU each,
// so an offset of 952500 becomes 100.
TEST(WordImport, PicturesAndVmlBoxes) {
    Parts parts;
    parts.extra.emplace_back("word/media/a.png", png_bytes(4, 4));
    parts.relationships << "<Relationship Id=\"img\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/a.png\"/>";
    const QString graphic = "<a:graphic><a:graphicData><a:blip r:embed=\"img\"/></a:graphicData></a:graphic>";
    // Four shapes in three paragraphs: an inline picture, a floating one with an absurd width, a
    // VML text box, and a rounded rectangle with text in it. The last of these gives no run at
    // all, which is why the third block is expected to hold exactly one.
    parts.body =
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><wp:docPr id=\"1\" title=\"Boat\"/>" + graphic +
        "</wp:inline></w:drawing></w:r></w:p>"
        "<w:p><w:r><w:drawing><wp:anchor behindDoc=\"0\" relativeHeight=\"3\"><wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align></wp:positionH>"
        "<wp:positionV relativeFrom=\"page\"><wp:posOffset>952500</wp:posOffset></wp:positionV>"
        "<wp:extent cx=\"99999999999\" cy=\"635000\"/><wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"2\"/>" + graphic +
        "</wp:anchor></w:drawing></w:r></w:p>"
        "<w:p><w:r><w:pict><v:shape style=\"margin-left:36pt;margin-top:18pt;width:144pt;height:72pt;z-index:2\" filled=\"f\">"
        "<v:textbox><w:txbxContent><w:p><w:r><w:t>In the </w:t></w:r><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>"
        "<w:r><w:pict><v:roundrect><v:textbox><w:txbxContent><w:p><w:r><w:t>lost</w:t></w:r></w:p></w:txbxContent></v:textbox></v:roundrect></w:pict></w:r></w:p>";
    const word::ImportResult result = import(parts);
    const Json& blocks = result.project.blocks;
    const Json& inline_image = blocks[0]["runs"][0]["image"];
    EXPECT_EQ(inline_image["width"], 1440);
    EXPECT_EQ(inline_image["height"], 720);
    EXPECT_EQ(inline_image["altText"], "Boat");
    // The absence of a layout is what marks a picture as standing in the line of text; a floating
    // one has both a layout and an anchor.
    EXPECT_FALSE(inline_image.contains("layout"));
    // The record refers to the picture by id, and the bytes are kept in the project's extra
    // entries under "images/" and that id. Without this entry the run would point to nothing.
    EXPECT_NE(result.project.extra.get("images/" + inline_image["id"].get<std::string>()), nullptr);
    const Json& floating = blocks[1]["runs"][0]["image"];
    EXPECT_EQ(floating["layout"], "front");
    // The wrapping Word asked for is kept in the anchor as wordLayout even though the picture's
    // own layout is "front", so the square wrap is not forgotten.
    EXPECT_EQ(floating["anchor"]["wordLayout"], "square");
    EXPECT_EQ(floating["anchor"]["hRelative"], "margin");
    EXPECT_EQ(floating["anchor"]["hAlign"], "center");
    // The anchor names the block that holds the picture, which ties its position to that
    // paragraph.
    EXPECT_EQ(floating["anchor"]["blockId"], blocks[1]["id"]);
    EXPECT_EQ(floating["y"], 100.0);
    EXPECT_EQ(floating["z"], 2);
    // A picture too wide for a page is brought within the limit, proportions kept.
    EXPECT_EQ(floating["width"], 32760);
    // The width asked for, 99999999999 EMU, is about 157 million twips. Bringing it down to 32760
    // shrinks the height of 1000 twips by the same factor, to about 0.2, so after rounding no more
    // than 1 can be left.
    EXPECT_LE(floating["height"].get<int>(), 1);
    const Json& runs = blocks[2]["runs"];
    ASSERT_EQ(runs.size(), 1u);
    const Json& box = runs[0]["textBox"];
    // The box holds plain text, so its two runs are joined into one string, and the warning about
    // simplified rich formatting goes with that.
    EXPECT_EQ(box["text"], "In the box");
    // VML sizes are in points, and 72 points make 96 pixels: the left margin of 36 points becomes
    // 48 and the width of 144 points becomes 192.
    EXPECT_EQ(box["x"], 48.0);
    EXPECT_EQ(box["width"], 192.0);
    EXPECT_EQ(box["z"], 2);
    EXPECT_TRUE(box["fillColor"].is_null());
    EXPECT_EQ(result.warnings, QStringList({"text box rich formatting simplified", "text boxes", "unusual formatting"}));
}

// A horizontal rule between paragraphs of prose (pandoc's "* * *", Word's Horizontal Line) reads
// as the scene marker Format finds; anywhere else it stays the empty paragraph it was.
TEST(WordImport, RulesBetweenProseBecomeSceneMarkers) {
    // What makes the rectangle a horizontal rule is the o:hr attribute. The last case has a
    // rectangle without it, which must stay an empty paragraph.
    const QString rule = "<w:p><w:r><w:pict><v:rect style=\"width:0;height:1.5pt\" o:hralign=\"center\" o:hrstd=\"t\" "
                         "o:hr=\"t\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"/></w:pict></w:r></w:p>";
    const QString heading = p("Chapter One", "<w:pStyle w:val=\"Heading1\"/>");
    struct Case {
        const char* what;
        QString body;
        QStringList expected;
    };
    // Both direct neighbours must be prose with text in it. A heading, an empty paragraph or the
    // edge of the document on either side leaves the rule as an empty string.
    const Case cases[] = {
        {"between prose", p("She walked in.") + rule + p("Later."), {"She walked in.", "* * *", "Later."}},
        {"two scenes apart", p("a") + rule + p("b") + rule + p("c"), {"a", "* * *", "b", "* * *", "c"}},
        {"under a heading", heading + rule + p("Later."), {"Chapter One", "", "Later."}},
        {"before a heading", p("End.") + rule + heading, {"End.", "", "Chapter One"}},
        {"first and last", rule + p("a") + rule, {"", "a", ""}},
        {"beside an empty paragraph", p("a") + "<w:p/>" + rule + p("b"), {"a", "", "", "b"}},
        {"a shape that is no rule", p("a") + "<w:p><w:r><w:pict><v:rect style=\"width:10pt\"/></w:pict></w:r></w:p>" + p("b"),
         {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        Parts parts;
        parts.styles += "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>";
        parts.body = c.body;
        const word::ImportResult result = import(parts);
        EXPECT_EQ(texts(result.project), c.expected) << c.what;
        for (const Json& block : result.project.blocks) {
            // Blocks other than markers are passed over. A block may have no runs, so an empty
            // object stands in for the first run to keep the lookup within bounds.
            if (json_text(block["runs"].empty() ? Json::object() : block["runs"][0], "text") != "* * *") continue;
            EXPECT_EQ(block["type"], "paragraph") << c.what;
            EXPECT_EQ(block["paragraph"]["alignment"], 4) << c.what;
            EXPECT_EQ(block["paragraph"]["firstLine"], 0) << c.what;
        }
    }

    // The same from pandoc itself, which writes "* * *" of its Markdown as such a rule.
    const QString pandoc = find_tool(QStringLiteral("pandoc"));
    // This part stands last because GTEST_SKIP leaves the test at once: without pandoc the cases
    // above have already run and any failure in them is already recorded.
    if (pandoc.isEmpty()) GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir folder;
    const QString source = folder.filePath("novel.md"), target = folder.filePath("novel.docx");
    QFile markdown(source);
    ASSERT_TRUE(markdown.open(QIODevice::WriteOnly));
    markdown.write("# Chapter One\n\nShe walked in.\n\n* * *\n\nLater, he left.\n");
    // Closing flushes the text to disk; pandoc, a separate process, could otherwise find an empty
    // or partial file.
    markdown.close();
    const JudgeRun made = run_judge(pandoc, {source, QStringLiteral("-o"), target}, 60000);
    if (!made.finished) GTEST_SKIP() << made.unfinished.toStdString();
    EXPECT_EQ(texts(word::import_docx(target).project), QStringList({"Chapter One", "She walked in.", "* * *", "Later, he left."}));
}

// An imported floating picture is placed by its Word anchor, on the page of the paragraph that
// holds it: Letter paper, one-inch margins (816 × 1056 px, text from 96 to 720).
TEST(WordImport, FloatingPicturesLandWhereTheirAnchorsSay) {
    // The bundled fonts are loaded before anything is laid out, since the page on which a
    // paragraph falls depends on the metrics of its font.
    ensure_bundled_fonts();
    Parts parts;
    parts.extra.emplace_back("word/media/a.png", png_bytes(16, 8));
    parts.relationships << "<Relationship Id=\"img\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/a.png\"/>";
    // Only the horizontal and vertical position differ between the two pictures. Both are 914400
    // by 457200 EMU, which makes 96 by 48 pixels.
    const auto floating = [](const QString& horizontal, const QString& vertical) {
        return "<w:r><w:drawing><wp:anchor behindDoc=\"0\" relativeHeight=\"1\">" + horizontal + vertical +
               "<wp:extent cx=\"914400\" cy=\"457200\"/><wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"1\"/>"
               "<a:graphic><a:graphicData><a:blip r:embed=\"img\"/></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
    };
    // Twips turn into pixels at 15 to one: 12240 by 15840 is 816 by 1056, and the margins of 1440
    // are 96 each. The page break at the start of the second paragraph puts its picture on page
    // two.
    parts.body =
        "<w:p><w:r><w:t>First page.</w:t></w:r>" +
        floating("<wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align></wp:positionH>",
                 "<wp:positionV relativeFrom=\"margin\"><wp:align>top</wp:align></wp:positionV>") +
        "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>Second page.</w:t></w:r>" +
        floating("<wp:positionH relativeFrom=\"page\"><wp:posOffset>1905000</wp:posOffset></wp:positionH>",
                 "<wp:positionV relativeFrom=\"page\"><wp:align>bottom</wp:align></wp:positionV>") +
        "</w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
        "<w:pgMar w:top=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:right=\"1440\" w:gutter=\"0\"/></w:sectPr>";
    const word::ImportResult imported = import(parts);

    QTextDocument document;
    model::populate(document, imported.project);
    layout::BookLayout book(document, imported.project);
    book.refresh();
    // The page geometry is asserted first, since each position expected below is worked out from
    // it; the text width is 816 less two margins of 96, which is 624.
    ASSERT_EQ(book.pages(), 2);
    ASSERT_NEAR(book.width(), 816, 1);
    ASSERT_NEAR(book.left(0), 96, 1);
    ASSERT_NEAR(book.body_width(), 624, 1);

    // Fragments are visited in the order of the text, so the picture of the first paragraph comes
    // first in the list. Text fragments fail isValid(), and pictures standing in the line have no
    // anchor data, so neither is measured.
    std::vector<layout::PageRect> placed;
    for (QTextBlock paragraph = document.begin(); paragraph.isValid(); paragraph = paragraph.next())
        for (auto piece = paragraph.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextImageFormat format = fragment.charFormat().toImageFormat();
            if (format.isValid() && model::image_anchor_data(format))
                placed.push_back(book.floating_image_geometry(fragment, format));
        }
    ASSERT_EQ(placed.size(), 2u);
    // Centred between the margins, at the top margin, on the first page.
    EXPECT_EQ(placed[0].page, 0);
    // The free space is 624 less the picture's 96, and half of it, 264, is added to the margin of
    // 96, which gives 360.
    EXPECT_NEAR(placed[0].rect.x(), 96 + (624 - 96) / 2.0, 0.5);
    EXPECT_NEAR(placed[0].rect.y(), 96, 0.5);
    EXPECT_NEAR(placed[0].rect.width(), 96, 0.5);
    EXPECT_NEAR(placed[0].rect.height(), 48, 0.5);
    // Offset from the paper's edge, resting on its bottom, on the second page.
    EXPECT_EQ(placed[1].page, 1);
    // 1905000 EMU at 9525 to the pixel is 200, counted from the edge of the paper because the
    // anchor is relative to the page and not to the margin.
    EXPECT_NEAR(placed[1].rect.x(), 200, 0.5);
    EXPECT_NEAR(placed[1].rect.y(), 1056 - 48, 0.5);
}

TEST(WordImport, TablesWithinTheLimitsImportAndLargerOnesFailTheImport) {
    const word::ImportResult wide = import({table(2, 100)});
    // Block 0 is the empty paragraph placed before a table that opens the document, so the first
    // cell, which carries the table's description, is block 1.
    EXPECT_EQ(wide.project.blocks[1]["tableSpec"]["columns"], 100);
    EXPECT_EQ(wide.project.manifest["schemaVersion"], 2);
    // One column too many, one row too many, and too many cells together: 1001 by 100 makes
    // 100,100 cells although 100 columns pass above. The bindings are copied by name in the
    // capture because C++17 does not let a lambda capture a structured binding directly.
    for (const auto& [rows, columns] : {std::pair{1, 101}, std::pair{10001, 1}, std::pair{1001, 100}})
        EXPECT_EQ(error_of([rows = rows, columns = columns] { import({table(rows, columns)}); }), "Word table exceeds supported dimensions") << rows;
}

// Code from pandoc, LibreOffice and Word: its paragraph styles become Code, its character styles and
// monospace fonts the bundled monospace face; spaces stay as typed.
TEST(WordImport, CodeStylesAndMonospaceFontsBecomeCode) {
    Parts parts;
    // Every paragraph style asks for justified text, so the left alignment expected below shows
    // that Code overrides it. Only Source Code names a font; the other three must be recognised by
    // their names alone.
    const auto paragraph_style = [](const char* id, const char* name, const char* properties = "") {
        return QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"%1\"><w:name w:val=\"%2\"/>"
                              "<w:basedOn w:val=\"Normal\"/><w:pPr><w:jc w:val=\"both\"/></w:pPr>%3</w:style>")
            .arg(id, name, properties);
    };
    // KeywordTok is based on VerbatimChar, as pandoc's highlighting styles are, and so covers a
    // run that reaches the code style through its parent. An empty based string leaves w:basedOn
    // out.
    const auto character_style = [](const char* id, const char* name, const char* based = "") {
        return QStringLiteral("<w:style w:type=\"character\" w:styleId=\"%1\"><w:name w:val=\"%2\"/>%3</w:style>")
            .arg(id, name, *based ? QStringLiteral("<w:basedOn w:val=\"%1\"/>").arg(based) : QString());
    };
    parts.styles += paragraph_style("SourceCode", "Source Code", "<w:rPr><w:rFonts w:ascii=\"Consolas\"/></w:rPr>") +
                    paragraph_style("PreformattedText", "Preformatted Text") + paragraph_style("HTMLPreformatted", "HTML Preformatted") +
                    paragraph_style("Code", "Code") + character_style("VerbatimChar", "Verbatim Char") +
                    character_style("KeywordTok", "KeywordTok", "VerbatimChar") + character_style("SourceText", "Source Text") +
                    character_style("HTMLCode", "HTML Code");
    const auto run = [](const QString& text, const QString& properties) {
        return "<w:r><w:rPr>" + properties + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
    };
    for (const char* style : {"SourceCode", "PreformattedText", "HTMLPreformatted", "Code"})
        parts.body += p(QStringLiteral("ls  -l   /tmp"), QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(style));
    QString inline_code = "<w:p>";
    for (const char* style : {"VerbatimChar", "KeywordTok", "SourceText", "HTMLCode"})
        inline_code += run(QStringLiteral("x  = 1"), QStringLiteral("<w:rStyle w:val=\"%1\"/>").arg(style));
    for (const char* font : {"Courier New", "Consolas", "Menlo", "DejaVu Sans Mono", "Liberation Mono"})
        inline_code += run(QStringLiteral("y"), QStringLiteral("<w:rFonts w:ascii=\"%1\"/>").arg(font));
    // The last run is plain prose in the same paragraph: the code formatting of its nine
    // neighbours must not spread to it.
    parts.body += inline_code + run("prose", {}) + "</w:p>";
    const word::ImportResult result = import(parts);
    const Json& blocks = result.project.blocks;
    ASSERT_EQ(blocks.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i]["paragraph"]["styleId"], "code");
        EXPECT_EQ(blocks[i]["paragraph"]["alignment"], 1);  // never justified
        EXPECT_EQ(blocks[i]["runs"][0]["font"], "DejaVu Sans Mono");
        EXPECT_EQ(blocks[i]["runs"][0]["text"], "ls  -l   /tmp");
        // A code paragraph's text is code already: its runs carry no character style.
        EXPECT_FALSE(blocks[i]["runs"][0].contains("characterStyle"));
    }
    const Json& runs = blocks[4]["runs"];
    // Four styled runs, five runs with a monospace font and one of prose. The five "y" runs end up
    // formatted alike, yet the import keeps them apart; joining like neighbours would change this
    // count.
    ASSERT_EQ(runs.size(), 10u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(runs[i]["font"], "DejaVu Sans Mono") << i;
        EXPECT_EQ(json_member(runs[i], "characterStyle", null_json()), "code") << i;
    }
    EXPECT_EQ(runs[0]["text"], "x  = 1");
    EXPECT_NE(json_member(runs[9], "font", null_json()), "DejaVu Sans Mono");
    EXPECT_FALSE(runs[9].contains("characterStyle"));
    // Consolas, Menlo and Courier New are replaced as well, but by the face meant for code, so
    // that does not count as a font the import had to give up.
    EXPECT_FALSE(result.warnings.contains("fonts outside the Evrelle font collection"));
}

TEST(WordImport, AnEmptyDocumentBecomesAnEmptyManuscriptWithANotice) {
    // No paragraph at all, an empty one and one with nothing but spaces are all the same to the
    // user. The manuscript still gets one block, so the editor has a paragraph to start in.
    for (const QString& body : {QString(), QStringLiteral("<w:p/>"), p(QStringLiteral("  "))}) {
        SCOPED_TRACE(body.toStdString());
        const word::ImportResult result = import({body});
        ASSERT_EQ(result.project.blocks.size(), 1u);
        EXPECT_TRUE(result.empty);
        EXPECT_TRUE(result.message().contains("The Word document holds no text: it became an empty manuscript."));
    }
    EXPECT_FALSE(import({p("words")}).empty);
}

// One table gathers the awkward features: a width beyond the page, a cell merged over two rows,
// another over two columns, a table within a cell and a last row that is a cell short.
TEST(WordImport, ExportedTablesComeBackWithTheirSpans) {
    Parts parts;
    parts.body =
        "<w:tbl><w:tblPr><w:tblW w:w=\"20000\" w:type=\"dxa\"/><w:tblBorders><w:insideH w:val=\"single\" w:sz=\"8\" w:color=\"112233\"/></w:tblBorders></w:tblPr>"
        "<w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>"
        "<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/><w:tcBorders><w:start w:val=\"single\" w:sz=\"24\"/></w:tcBorders></w:tcPr>" + p("a") + "</w:tc>"
        "<w:tc><w:tcPr><w:shd w:fill=\"E8E4DC\"/></w:tcPr>" + p("b") + "</w:tc></w:tr>"
        "<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr>" + p("ignored") + "</w:tc><w:tc>" + p("d") + table(1, 1) + "</w:tc></w:tr>"
        "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + p("e") + "</w:tc></w:tr>"
        "<w:tr><w:tc>" + p("f") + "</w:tc></w:tr></w:tbl>";
    const word::ImportResult result = import(parts);
    const Json& spec = result.project.blocks[1]["tableSpec"];
    EXPECT_EQ(spec["rows"], 4);
    EXPECT_EQ(spec["columns"], 2);
    EXPECT_EQ(spec["width"], Json::array({1, 9360.0}));  // capped at the text width
    // Column widths are kept as shares of the grid: 1000 and 3000 of 4000 give 25 and 75. The
    // leading number is Qt's length type, 1 for a fixed length and 2 for a percentage.
    EXPECT_EQ(spec["widths"], Json::array({Json::array({2, 25.0}), Json::array({2, 75.0})}));
    EXPECT_EQ(spec["headerRows"], 1);  // the row Word repeats on each page
    std::map<std::pair<int, int>, Json> cells;
    for (const Json& cell : spec["cells"]) cells[{cell["row"], cell["column"]}] = cell;
    // The map's operator adds a null entry for a cell that isn't there. The count is therefore
    // checked before the first use of this helper, and the completed cell at row 3, column 1 is
    // looked for with count() instead.
    auto at = [&](int row, int column) -> const Json& { return cells[std::pair{row, column}]; };
    // Two cells in the first row, one new cell in the second because its other place is covered by
    // the merge, one wide cell in the third, and two in the fourth including the one filled in.
    EXPECT_EQ(cells.size(), 6u);
    EXPECT_EQ(at(0, 0)["rowSpan"], 2);
    EXPECT_EQ(at(0, 0)["left"]["border"], 0);  // logical edges are not read
    // Border sizes are in eighths of a point, so 8 is one point or 20 twips. The line comes from
    // the table's inner horizontal border, and it falls to the bottom of the merged cell.
    EXPECT_EQ(at(0, 0)["bottom"]["border"], 20);
    EXPECT_EQ(at(0, 0)["bottom"]["color"], "#112233");
    EXPECT_EQ(at(0, 1)["background"], "#E8E4DC");
    EXPECT_EQ(at(2, 0)["columnSpan"], 2);
    EXPECT_TRUE(cells.count({3, 1}));  // a short row is completed
    // The text of the cell that continues the merge, "ignored", is dropped, as Word does not show
    // it. The nested table's cell follows "d" as a further paragraph of the cell around it.
    EXPECT_EQ(texts(result.project),
              QStringList({"", "cell:a", "cell:b", "cell:d", "cell:", "cell:e", "cell:f", "cell:", ""}));
    EXPECT_EQ(result.warnings, QStringList({"nested tables (text retained)"}));
    // The page comes after the table in the part, and the cap follows it as the page is turned.
    parts.body += "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>"
                  "<w:pgMar w:top=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:right=\"1440\"/></w:sectPr>";
    // Turned to landscape, the paper is 15840 wide, and less two margins of 1440 that leaves
    // 12960. The section properties stand after the table, so a cap worked out while the table is
    // being read would still use the wrong page.
    EXPECT_EQ(import(parts).project.blocks[1]["tableSpec"]["width"], Json::array({1, 12960.0}));
}

// Links: each form other writers use reads as a link of its runs.
QString text_run_xml(const QString& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// Word marks a field with separate runs: begin, the instruction, separate, the shown result, and
// end. This writes one of those marks, so that a case can place the pieces in between itself.
QString field_char_xml(const char* type) { return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"%1\"/></w:r>").arg(type); }

// The link of the run whose text is "here", and whether the runs around it stayed plain.
struct LinkSeen {
    std::optional<QString> link;
    bool plain_around = true;
    bool coloured = false;  // the linked run took a colour
};
// The run is found by its exact text. If the import joined "here" with its neighbours, no run
// would match and the link would stay unset, which fails each case that expects one.
LinkSeen link_seen(const Json& block) {
    LinkSeen result;
    for (const Json& run : block["runs"]) {
        const auto link = model::links::of_run(run);
        if (json_text(run, "text") == "here") {
            result.link = link;
            result.coloured = run.contains("color");
        }
        else if (link) result.plain_around = false;
    }
    return result;
}

TEST(WordImport, EveryFormOfLinkReadsAsALinkOfItsRuns) {
    struct Case {
        const char* form;
        QString inner;         // what stands between "see " and " now"
        QString expected;      // "#" stands for the bookmarked heading
    };
    // Some targets are written with entities, &amp; in the relationship and &quot; in the field,
    // and must come out decoded. A link to a missing bookmark and a field of another kind both
    // expect an empty string: the text stays but carries no link.
    const Case cases[] = {
        {"hyperlink to a relationship", "<w:hyperlink r:id=\"rWeb\">" + text_run_xml("here") + "</w:hyperlink>",
         "https://example.org/a?b=1&c=(2)"},
        {"hyperlink to a bookmark", "<w:hyperlink w:anchor=\"intro\">" + text_run_xml("here") + "</w:hyperlink>", "#"},
        {"hyperlink in the link style", "<w:hyperlink r:id=\"rWeb\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>"
                                        "<w:t>here</w:t></w:r></w:hyperlink>",
         "https://example.org/a?b=1&c=(2)"},
        {"hyperlink to a bookmark between paragraphs", "<w:hyperlink w:anchor=\"section\">" + text_run_xml("here") + "</w:hyperlink>",
         "#"},
        {"simple field", "<w:fldSimple w:instr=\" HYPERLINK &quot;https://fields.example/x&quot; \">" + text_run_xml("here") +
                             "</w:fldSimple>",
         "https://fields.example/x"},
        {"complex field with a tip", field_char_xml("begin") +
                                         "<w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"https://complex.example/\" "
                                         "\\o \"a tip\" </w:instrText></w:r>" +
                                         field_char_xml("separate") + text_run_xml("here") + field_char_xml("end"),
         "https://complex.example/"},
        {"complex field to a bookmark, instruction in pieces",
         field_char_xml("begin") + "<w:r><w:instrText> HYPERLINK \\l </w:instrText></w:r>"
                               "<w:r><w:instrText>\"intro\"</w:instrText></w:r>" +
             field_char_xml("separate") + text_run_xml("here") + field_char_xml("end"),
         "#"},
        {"hyperlink to a missing bookmark", "<w:hyperlink w:anchor=\"nowhere\">" + text_run_xml("here") + "</w:hyperlink>", ""},
        {"other field", field_char_xml("begin") + "<w:r><w:instrText> PAGE </w:instrText></w:r>" + field_char_xml("separate") +
                            text_run_xml("here") + field_char_xml("end"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // As pandoc writes sections: a bookmark around the heading, between the body's paragraphs.
        const QString body = "<w:bookmarkStart w:id=\"1\" w:name=\"section\"/>"
                             "<w:p><w:r><w:t>Intro</w:t></w:r><w:bookmarkStart w:id=\"0\" w:name=\"intro\"/>"
                             "<w:bookmarkEnd w:id=\"0\"/></w:p><w:p>" +
                             text_run_xml("see ") + c.inner + text_run_xml(" now") + "</w:p>";
        Parts parts;
        parts.body = body;
        // The link style brings a colour of its own. The linked run must not take it, or the
        // colour would remain as formatting in the manuscript instead of following from the link.
        parts.styles += "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
                        "<w:rPr><w:color w:val=\"4F81BD\"/></w:rPr></w:style>";
        parts.relationships << "<Relationship Id=\"rWeb\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/hyperlink\" Target=\"https://example.org/a?b=1&amp;c=(2)\" "
                               "TargetMode=\"External\"/>";
        const word::ImportResult result = import(parts);
        const Json& blocks = result.project.blocks;
        ASSERT_EQ(blocks.size(), 2u);
        const LinkSeen found = link_seen(blocks[1]);
        EXPECT_TRUE(found.plain_around);
        EXPECT_FALSE(found.coloured);
        QString expected = c.expected;
        // Block ids are given out by the import, so the expected target can't be written into the
        // table of cases and is filled in afterwards.
        if (expected == "#") expected = model::links::to_block(json_text(blocks[0], "id"));
        EXPECT_EQ(found.link.value_or(QString()), expected);
        // The warning is expected exactly when the name of the case contains "missing", so
        // renaming a case can change what is checked here.
        EXPECT_EQ(result.warnings.contains("links to places the document does not hold"),
                  QString(c.form).contains("missing"));
    }
}

// Adds nothing to the fixture; it gives the tests that need files on disk a name of their own.
class WordRoundTrip : public WordTest {};

// Writes a manuscript with headings, mixed runs, a numbered list and both kinds of code, then
// reads the file back. It guards the agreement between writer and reader: a style name changed on
// one side only would show up here.
TEST_F(WordRoundTrip, AnExportReadsBackAsTheSameManuscript) {
    project = model::new_project(QStringLiteral("document"));
    project.settings["orientation"] = "landscape";
    Json list = block(Json::array({text_run("item", {{"bold", true}})}));
    list["list"] = {{"id", "l"}, {"level", 2}, {"style", "number"}, {"start", 3}, {"numberFormat", "lowerRoman"}};
    project.blocks = Json::array({block(Json::array({text_run("Title")}), {{"styleId", "heading1"}}),
                                  block(Json::array({text_run("plain "), text_run("italic", {{"italic", true}})}),
                                        {{"firstLine", 360}, {"after", 120}}),
                                  list,
                                  block(Json::array({text_run("Deeper")}), {{"styleId", "heading5"}}),
                                  block(Json::array({text_run("ls  -l", {{"font", "DejaVu Sans Mono"}})}),
                                        {{"styleId", "code"}}),
                                  block(Json::array({text_run("Run "),
                                                     text_run("make", {{"font", "DejaVu Sans Mono"}, {"characterStyle", "code"}}),
                                                     text_run(" now.")}))});
    word::write_docx(project, path());
    // Inline code names its character style, which the reader knows as code.
    const QString document = QString::fromUtf8(read_docx(path()).bytes("word/document.xml"));
    // Just one run may name the character style. The code paragraph is code by its paragraph
    // style, and its run has no characterStyle to write.
    EXPECT_EQ(document.count(QStringLiteral("<w:rStyle w:val=\"CodeChar\"/>")), 1);
    const word::ImportResult result = word::import_docx(path());
    const Json& blocks = result.project.blocks;
    ASSERT_EQ(blocks.size(), 6u);
    const Json& inline_runs = blocks[5]["runs"];
    ASSERT_EQ(inline_runs.size(), 3u);
    EXPECT_EQ(inline_runs[1]["characterStyle"], "code");
    EXPECT_EQ(inline_runs[1]["font"], "DejaVu Sans Mono");
    EXPECT_FALSE(inline_runs[0].contains("characterStyle"));
    EXPECT_FALSE(inline_runs[2].contains("characterStyle"));
    EXPECT_EQ(blocks[3]["paragraph"]["styleId"], "heading5");
    EXPECT_EQ(blocks[4]["paragraph"]["styleId"], "code");
    EXPECT_EQ(blocks[4]["runs"][0]["font"], "DejaVu Sans Mono");
    EXPECT_EQ(blocks[4]["runs"][0]["text"], "ls  -l");
    EXPECT_EQ(blocks[0]["paragraph"]["styleId"], "heading1");
    EXPECT_EQ(blocks[1]["runs"][1]["italic"], true);
    EXPECT_EQ(blocks[1]["paragraph"]["firstLine"], 360);
    EXPECT_EQ(blocks[2]["list"]["level"], 2);
    EXPECT_EQ(blocks[2]["list"]["start"], 3);
    EXPECT_EQ(blocks[2]["list"]["numberFormat"], "lowerRoman");
    EXPECT_EQ(result.project.settings["orientation"], "landscape");
    // A turned page comes back as an orientation beside the upright width of 12240; the longer
    // side is not stored as the width.
    EXPECT_EQ(result.project.settings["width"], 12240);
}

TEST_F(WordRoundTrip, OnlyARegularFileIsRead) {
    const QString pipe = path("pipe.docx");
    // A pipe nobody writes to would block a plain open for reading, so the importer has to see
    // what kind of file it is before opening it, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // error_of() gives "(no error)" when nothing was thrown, so these checks ask only that the
    // import fails and leave the wording free.
    EXPECT_NE(error_of([&] { word::import_docx(pipe); }), "(no error)");
    EXPECT_NE(error_of([&] { word::import_docx(folder.path()); }), "(no error)");
    write_bytes(path("broken.docx"), "PK not really");
    EXPECT_NE(error_of([&] { word::import_docx(path("broken.docx")); }), "(no error)");
    Parts doctype;
    // The main part may have a name other than word/document.xml, and the import must still find
    // the body in it.
    doctype.main_name = QStringLiteral("custom/main.xml");
    doctype.body = p("y");
    EXPECT_EQ(texts(import(doctype).project), QStringList({"y"}));
}

// An imported book, put in the editor and captured as a save captures it, compares as no change:
// the capture writes out what the import left to its defaults, joins runs Word split and gives
// tables ids of its own. Three paragraphs edited there then compare as three.
TEST(WordImport, AnImportAndItsEditorCaptureCompareAsTheSame) {
    Parts parts;
    parts.styles +=
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:after=\"200\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:styleId=\"BodyText\"><w:name w:val=\"Body Text\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:spacing w:before=\"180\" w:after=\"180\"/></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:keepNext/><w:spacing w:before=\"480\" w:after=\"0\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
        "<w:rPr><w:b/><w:color w:val=\"4F81BD\"/><w:sz w:val=\"32\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"VerbatimChar\"><w:name w:val=\"Verbatim Char\"/>"
        "<w:rPr><w:rFonts w:ascii=\"Consolas\"/></w:rPr></w:style>";
    parts.numbering = "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
                      "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
                      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>";
    parts.relationships << "<Relationship Id=\"rWeb\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>";
    const QString body = "<w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr>";
    auto item = [](const char* level) {
        return p("item", QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"1\"/></w:numPr>").arg(level));
    };
    QString xml = p("The Handbook", "<w:pStyle w:val=\"Title\"/>");
    // Each chapter has prose with runs split in identical formatting, italics, a link and inline
    // code, then a list of two levels, two adjacent tables and a page break. These are the places
    // where the captured record is written differently from the imported one.
    for (int chapter = 1; chapter <= 2; ++chapter) {
        xml += p(QStringLiteral("Chapter %1").arg(chapter), "<w:pStyle w:val=\"Heading1\"/>");
        for (int k = 0; k < 3; ++k)
            xml += "<w:p>" + body + text_run_xml("Split ") + text_run_xml("in Word, ") +
                   "<w:r><w:rPr><w:i/></w:rPr><w:t>leaning</w:t></w:r>" + text_run_xml(" and ") +
                   "<w:hyperlink r:id=\"rWeb\">" + text_run_xml("linked") + "</w:hyperlink>" +
                   "<w:r><w:rPr><w:rStyle w:val=\"VerbatimChar\"/></w:rPr><w:t>code()</w:t></w:r>" + text_run_xml(".") + "</w:p>";
        xml += item("0") + item("1") + item("0");
        xml += table(2, 2) + table(1, 3);
        // After the first chapter this break passes to the next heading, after the second to the
        // table that ends the document, so both kinds of follower are compared.
        xml += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    parts.body = xml + table(1, 2);
    const word::ImportResult imported = import(parts);

    QTextDocument document;
    model::populate(document, imported.project);
    const model::ProjectRecord saved = model::capture(document, imported.project);
    // If the two records were equal the comparison below would prove nothing, so the test stops
    // here unless they differ.
    ASSERT_NE(saved.blocks, imported.project.blocks);  // the capture writes the record its own way
    const aids::Comparison same = aids::compare(imported.project, saved);
    EXPECT_EQ(same.changed, 0);
    EXPECT_FALSE(same.layout);

    // Counted from the title as 0, block 3 is the second prose paragraph of the first chapter, 5
    // its first list item and 11 the last cell of its first table, so that each kind of block is
    // edited once.
    for (const int paragraph : {3, 5, 11}) {
        // A new cursor stands at the start of its block, so the word goes in front of the existing
        // text. No paragraph is added, and the numbers of the later ones stay valid.
        QTextCursor cursor(document.findBlockByNumber(paragraph));
        cursor.insertText(QStringLiteral("Edited "));
    }
    const aids::Comparison edited = aids::compare(imported.project, model::capture(document, imported.project));
    EXPECT_EQ(edited.changed, 3);
    EXPECT_FALSE(edited.layout);
    // Only words were typed, so no row may report a change of formatting, not even for the
    // paragraphs that did change.
    for (const aids::CompareRow& row : edited.rows) EXPECT_FALSE(row.formatting);
}

}  // namespace
}  // namespace evrelle::testing
