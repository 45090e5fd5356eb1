/*
 * Exports small projects through the Word writer and checks the package that comes out. Each test
 * fills the project of the fixture, calls exported(), which gives the written package, and
 * compares entry names, attributes and child order with literal values; one test also reads the
 * file again through the importer and pandoc. Between them they pin the package layout, the
 * sharing of pictures, styles and the differences written against them, lists, bookmarks, and what
 * stays on disk when a write fails.
 */
#include "common/error.h"
#include "support/test_support.h"
#include "word/docx_import.h"
#include "word/word_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace evrelle::testing {
namespace {

using Package = DocxPackage;

// Gives the properties in written order, so that comparing the list checks their sequence too; the
// Word schema prescribes it. A paragraph without w:pPr gives an empty list.
QStringList paragraph_property_names(const XmlNode& paragraph) { return paragraph.child("w:pPr").names(); }

TEST_F(WordTest, PackageHoldsItsPartsInOrderWithTypesAndRelationships) {
    const QString photo = add_image();
    // Only the leading bytes are those of a JPEG, and the part is still expected under the name
    // image2.jpg.
    const QString jpeg = add_image(QByteArray("\xff\xd8\xff\xe0 not really a jpeg", 21));
    // An id for which the project holds no bytes.
    const QString missing = uid();
    project.settings["header"] = Json::array({"{title}", "", "{page}"});
    project.blocks = Json::array({
        block(Json::array({Json{{"image", {{"id", to_std(photo)}}}}, Json{{"image", {{"id", to_std(missing)}}}}})),
        block(Json::array({Json{{"image", {{"id", to_std(jpeg)}}}}, Json{{"image", {{"id", to_std(photo)}}}}})),
    });
    const Package package = exported();
    // The list fixes the order as well as the names: media parts come first, numbered by first
    // use, and the content types come last.
    EXPECT_EQ(package.names(), QStringList({"word/media/image1.png", "word/media/image2.jpg", "word/styles.xml",
                                            "word/numbering.xml", "word/settings.xml", "word/header1.xml",
                                            "word/footer1.xml", "word/document.xml", "word/_rels/document.xml.rels",
                                            "_rels/.rels", "[Content_Types].xml"}));
    EXPECT_EQ(package.bytes("word/media/image1.png"), *project.extra.get("images/" + to_std(photo)));
    // Without lists in the project the numbering part is still written, with an empty root, and
    // its relationship below stays too.
    EXPECT_EQ(package.xml("word/numbering.xml").children.size(), 0u);

    QStringList relationships;
    for (const XmlNode& node : package.xml("word/_rels/document.xml.rels").children)
        relationships << node.attribute("Id") + "=" + node.attribute("Target");
    EXPECT_EQ(relationships, QStringList({"styles=styles.xml", "numbering=numbering.xml", "settings=settings.xml",
                                          "image1=media/image1.png", "image2=media/image2.jpg", "header=header1.xml",
                                          "footer=footer1.xml"}));
    const XmlNode content_types = package.xml("[Content_Types].xml");
    QStringList defaults, overrides;
    // A Default carries an Extension and an Override a PartName. The attribute that is missing
    // reads as empty, so the sum is whichever one the node has.
    for (const XmlNode& node : content_types.children)
        (node.name == "Default" ? defaults : overrides) << (node.attribute("Extension") + node.attribute("PartName"));
    EXPECT_EQ(defaults, QStringList({"rels", "xml", "png", "jpg"}));
    EXPECT_TRUE(overrides.contains("/word/document.xml"));
    EXPECT_TRUE(overrides.contains("/word/header1.xml"));
    // An ordinary export has a single root relationship; an editing copy has two, as the bookmark
    // test shows.
    EXPECT_EQ(package.xml("_rels/.rels").children.size(), 1u);

    // Drawings: the picture used twice is one part; the one without bytes is left out. `all` points
    // into the tree, so the body is kept while they are read.
    const XmlNode body = package.body();
    const std::vector<const XmlNode*> blips = body.all("a:blip");
    // Four placements give three drawings. This has to be an ASSERT because the lines below index
    // into the list.
    ASSERT_EQ(blips.size(), 3u);
    EXPECT_EQ(blips[0]->attribute("r:embed"), "image1");
    EXPECT_EQ(blips[1]->attribute("r:embed"), "image2");
    EXPECT_EQ(blips[2]->attribute("r:embed"), "image1");
    QStringList ids;
    for (const XmlNode* properties : body.all("wp:docPr")) ids << properties->attribute("id");
    // The ids run on without a gap, so the picture that was left out uses up no number.
    EXPECT_EQ(ids, QStringList({"3", "4", "5"}));
}

// An imported book holds one picture id per placement: pictures of equal bytes, in the body and on
// a master page, go out as one media part, and every placement still shows it.
TEST_F(WordTest, PictureOfEqualBytesIsStoredOnce) {
    const QByteArray shared = png_bytes(6, 4);
    // Three ids but only two different pictures: first and again hold equal bytes, so any sharing
    // has to go by content and not by id.
    const QString first = add_image(shared), again = add_image(shared), other = add_image(png_bytes(3, 9));
    const auto image = [](const QString& id) { return Json{{"image", {{"id", to_std(id)}, {"width", 30.0}, {"height", 20.0}}}}; };
    project.blocks = Json::array({block(Json::array({image(first), text_run("a")})),
                                  block(Json::array({image(again), image(other), image(first)}))});
    // The master page places the picture under its second id, so the sharing has to reach beyond
    // the body into the header part.
    project.settings["masterPages"] = {
        {"version", 1},
        {"definitions", {{"following", {{"objects", Json::array({Json{{"type", "image"}, {"imageId", to_std(again)},
                                                                       {"width", 40.0}, {"height", 20.0}, {"z", 1}}})}}}}},
        {"assignments", Json::object()}};
    const Package package = exported();
    QStringList media;
    for (const QString& name : package.names())
        if (name.startsWith("word/media/")) media << name;
    EXPECT_EQ(media, QStringList({"word/media/image1.png", "word/media/image2.png"}));
    EXPECT_EQ(package.bytes("word/media/image1.png"), shared);
    QStringList images;
    for (const XmlNode& node : package.xml("word/_rels/document.xml.rels").children)
        if (node.attribute("Type").endsWith("/image")) images << node.attribute("Id") + "=" + node.attribute("Target");
    EXPECT_EQ(images, QStringList({"image1=media/image1.png", "image2=media/image2.png"}));
    QStringList embedded;
    const XmlNode body = package.body();
    for (const XmlNode* blip : body.all("a:blip")) embedded << blip->attribute("r:embed");
    // In body order: first, then again, other and first. The second id of the shared picture leads
    // to image1 as well.
    EXPECT_EQ(embedded, QStringList({"image1", "image1", "image2", "image1"}));
    // Relationships belong to one part each, so the header needs its own entry for the picture,
    // although that entry leads to the same media file as the body's.
    const XmlNode header = package.xml("word/_rels/header-default.xml.rels");
    ASSERT_EQ(header.children.size(), 1u);
    EXPECT_EQ(header.children[0].attribute("Target"), "media/image1.png");

    // Read back, every placement is there with its picture: by our reader and by pandoc.
    const word::ImportResult back = word::import_docx(path());
    std::vector<QByteArray> placed;
    // Follows each picture from its run through the id in the imported project to the stored
    // bytes. Only runs of blocks are visited, so the header's picture is not among the four.
    for (const Json& block : back.project.blocks)
        for (const Json& run : block["runs"])
            if (run.contains("image")) placed.push_back(*back.project.extra.get("images/" + to_std(json_text(run["image"], "id"))));
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[0], shared);
    EXPECT_EQ(placed[1], shared);
    // The third placement is the other picture. If the sharing went too far and merged different
    // bytes, this is where it would show.
    EXPECT_NE(placed[2], shared);
    EXPECT_EQ(placed[3], shared);
    const QString pandoc = find_tool(QStringLiteral("pandoc"));
    // The skip leaves the test here. The checks above have already run, so without pandoc only its
    // second opinion is lost.
    if (pandoc.isEmpty()) GTEST_SKIP() << "pandoc is not installed";
    const JudgeRun html =
        run_judge(pandoc, {path(), QStringLiteral("-t"), QStringLiteral("html"), QStringLiteral("--wrap=none")}, 60000);
    if (!html.finished) GTEST_SKIP() << html.unfinished.toStdString();
    const QString text = QString::fromUtf8(html.out);
    // Counts the placements in the body: three of the shared picture and one of the other. The one
    // in the header does not add to them.
    EXPECT_EQ(text.count("<img src=\"media/image1.png\""), 3) << text.toStdString();
    EXPECT_EQ(text.count("<img src=\"media/image2.png\""), 1);
}

TEST_F(WordTest, EmptyManuscriptWritesOneParagraphBeforeTheSection) {
    project.blocks = Json::array();
    const XmlNode body = exported().body();
    EXPECT_EQ(body.names(), QStringList({"w:p", "w:sectPr"}));
    // The paragraph is bare, without even a w:pPr.
    EXPECT_TRUE(body.children[0].children.empty());
}

TEST_F(WordTest, SectionAndSettingsFollowThePage) {
    project.settings["orientation"] = "landscape";
    // An odd value, to show how halving it rounds.
    project.settings["top"] = 1441;
    project.settings["bottom"] = 1000;
    project.settings["gutter"] = 200;
    project.settings["tabWidth"] = 500;
    project.settings["pageStart"] = 7;
    project.blocks = Json::array({block(Json::array({text_run("x")}))});
    const Package package = exported();
    const XmlNode section = package.body().child("w:sectPr");
    EXPECT_EQ(section.names(), QStringList({"w:headerReference", "w:footerReference", "w:pgSz", "w:pgMar", "w:pgNumType"}));
    // Landscape swaps the sides of the page: 12240 by 15840 becomes 15840 by 12240.
    EXPECT_EQ(section.child("w:pgSz").attribute("w:w"), "15840");
    EXPECT_EQ(section.child("w:pgSz").attribute("w:h"), "12240");
    EXPECT_EQ(section.child("w:pgSz").attribute("w:orient"), "landscape");
    // Header and footer sit at half of their margin: 1441 / 2 gives 720 with the fraction dropped,
    // and 1000 / 2 gives 500.
    EXPECT_EQ(section.child("w:pgMar").attribute("w:header"), "720");
    EXPECT_EQ(section.child("w:pgMar").attribute("w:footer"), "500");
    EXPECT_EQ(section.child("w:pgMar").attribute("w:gutter"), "200");
    EXPECT_EQ(section.child("w:pgNumType").attribute("w:start"), "7");
    const XmlNode settings = package.xml("word/settings.xml");
    // The names are compared in order because the schema lays down a fixed sequence for the
    // settings.
    EXPECT_EQ(settings.names(), QStringList({"w:mirrorMargins", "w:defaultTabStop", "w:updateFields"}));
    EXPECT_EQ(settings.child("w:defaultTabStop").attribute("w:val"), "500");
}

TEST_F(WordTest, BuiltInStylesComeOutAsTheirTableSays) {
    const XmlNode styles = exported().xml("word/styles.xml");
    // Nine paragraph styles and one character style. The count is asserted first because the lines
    // below index up to children[9].
    ASSERT_EQ(styles.children.size(), 10u);
    // Last, the Code character style in the code face.
    const XmlNode& character = styles.children[9];
    EXPECT_EQ(character.attribute("w:type"), "character");
    EXPECT_EQ(character.attribute("w:styleId"), "CodeChar");
    EXPECT_EQ(character.child("w:name").attribute("w:val"), "Code Char");
    EXPECT_EQ(character.child("w:rPr").child("w:rFonts").attribute("w:ascii"), "DejaVu Sans Mono");
    // Expected values are kept as text, since they are compared with attributes. An empty outline
    // means that the element is missing, which reads as an empty attribute.
    struct Row { const char* id; const char* before; const char* line; const char* size; const char* bold; const char* outline; };
    // Spacing before is in twentieths of a point, line height in 240ths of a line and size in half
    // points. Heading1 thus has 240 / 20 = 12 points before it, 288 / 240 = 1.2 lines and 40 / 2 =
    // 20 points.
    const Row rows[] = {{"Normal", "0", "288", "24", "0", ""},       {"NoSpacing", "0", "240", "24", "0", ""},
                        {"Heading1", "240", "288", "40", "1", "0"}, {"Heading2", "240", "288", "32", "1", "1"},
                        {"Heading3", "240", "288", "28", "1", "2"}, {"Heading4", "240", "288", "26", "1", "3"},
                        {"Heading5", "240", "288", "24", "1", "4"}, {"Heading6", "240", "288", "22", "1", "5"},
                        {"Code", "120", "240", "24", "0", ""}};
    for (size_t i = 0; i < 9; ++i) {
        const bool code = i == 8;
        const XmlNode& style = styles.children[i];
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(style.attribute("w:styleId"), rows[i].id);
        EXPECT_EQ(style.has("w:basedOn"), i > 0);
        // Normal alone is marked as the default; for the others the attribute must be missing,
        // which reads as empty.
        EXPECT_EQ(style.attribute("w:default"), i == 0 ? "1" : "");
        const XmlNode& paragraph = style.child("w:pPr");
        // A paragraph names its style in w:pStyle. A style definition must not carry one, though
        // both hold the same kind of properties.
        EXPECT_FALSE(paragraph.has("w:pStyle"));
        // Indices 2 to 7 are the headings, which stay with the paragraph after them. Code keeps
        // its own lines together instead.
        EXPECT_EQ(paragraph.has("w:keepNext"), i >= 2 && !code);
        EXPECT_EQ(paragraph.has("w:keepLines"), code);
        EXPECT_EQ(paragraph.child("w:spacing").attribute("w:before"), rows[i].before);
        EXPECT_EQ(paragraph.child("w:spacing").attribute("w:line"), rows[i].line);
        EXPECT_EQ(paragraph.child("w:outlineLvl").attribute("w:val"), rows[i].outline);
        EXPECT_EQ(paragraph.child("w:jc").attribute("w:val"), "left");
        const XmlNode& run = style.child("w:rPr");
        // A style spells out its whole run look, even where a value is off, whereas runs in the
        // body write only what differs from it.
        EXPECT_EQ(run.names(), QStringList({"w:rFonts", "w:b", "w:i", "w:strike", "w:sz", "w:u"}));
        EXPECT_EQ(run.child("w:sz").attribute("w:val"), rows[i].size);
        EXPECT_EQ(run.child("w:b").attribute("w:val"), rows[i].bold);
        EXPECT_EQ(run.child("w:rFonts").attribute("w:ascii"), code ? "DejaVu Sans Mono" : "EB Garamond");
    }
}

TEST_F(WordTest, BodyParagraphsWriteOnlyWhatDiffersFromTheirStyle) {
    struct Case {
        const char* what;
        Json paragraph;
        QStringList properties;
    };
    // Each case pairs the settings of one paragraph with the properties expected in its w:pPr.
    // w:pStyle and w:widowControl appear in all six. A value equal to the style's is left out, as
    // in the first case, while keepNext set to false on a heading has to be written, or the style
    // would turn it on again. A drop cap gives a frame only when its position is "dropped".
    const Case cases[] = {
        {"equal to Normal", {{"styleId", "normal"}, {"before", 0}, {"left", 0}, {"alignment", 1}},
         {"w:pStyle", "w:widowControl"}},
        {"a heading without keepNext", {{"styleId", "heading1"}, {"keepNext", false}},
         {"w:pStyle", "w:keepNext", "w:widowControl", "w:outlineLvl"}},
        {"indented and centred", {{"styleId", "normal"}, {"firstLine", -200}, {"alignment", 4}},
         {"w:pStyle", "w:widowControl", "w:ind", "w:jc"}},
        {"exact line height", {{"lineSpacingExact", 300.4}, {"keepTogether", true}, {"pageBreakBefore", true}},
         {"w:pStyle", "w:keepLines", "w:pageBreakBefore", "w:widowControl", "w:spacing"}},
        {"dropped capital", {{"dropCapLines", 9}, {"dropCapPosition", "dropped"}, {"after", 100}},
         {"w:pStyle", "w:framePr", "w:widowControl", "w:spacing"}},
        {"raised capital", {{"dropCapLines", 3}}, {"w:pStyle", "w:widowControl"}},
    };
    project.blocks = Json::array();
    // One block per case and one paragraph per block, so that body.children[i] belongs to
    // cases[i].
    for (const Case& c : cases) project.blocks.push_back(block(Json::array({text_run("x")}), c.paragraph));
    const XmlNode body = exported().body();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(paragraph_property_names(body.children[i]), cases[i].properties);
    }
    // Word has no negative first-line indent: -200 is written as a hanging indent of 200, and
    // w:firstLine must not appear beside it.
    const XmlNode& hanging = body.children[2].child("w:pPr").child("w:ind");
    EXPECT_EQ(hanging.attribute("w:hanging"), "200");
    EXPECT_FALSE(hanging.attributes.contains("w:firstLine"));
    // An exact height is written as a whole number: 300.4 becomes 300.
    EXPECT_EQ(body.children[3].child("w:pPr").child("w:spacing").attribute("w:line"), "300");
    EXPECT_EQ(body.children[3].child("w:pPr").child("w:spacing").attribute("w:lineRule"), "exact");
    // The nine lines asked for come out as five.
    EXPECT_EQ(body.children[4].child("w:pPr").child("w:framePr").attribute("w:lines"), "5");
}

TEST_F(WordTest, RunsCutTheirTextAndWriteOnlyDifferences) {
    const QString text = QString::fromUtf8("a\tb\nc\u2028d\u00ade\r\x0c" "f");
    project.blocks = Json::array({block(Json::array({
        text_run(text, {{"font", "EB Garamond"}, {"size", 12}}),
        text_run("g", {{"bold", true}, {"size", 12.25}, {"color", "#aa0000"}, {"highlight", "#ffff00"},
                       {"vertical", "superscript"}, {"font", "Inter"}}),
    }), {{"styleId", "heading1"}})});
    const XmlNode paragraph = exported().body().children[0];
    const std::vector<const XmlNode*> runs = paragraph.all("w:r");
    ASSERT_EQ(runs.size(), 2u);
    QStringList pieces;
    // Text pieces are listed by their content and the others by their element name, which shows in
    // one list where the run was cut.
    for (const XmlNode& node : runs[0]->children)
        if (node.name != "w:rPr") pieces << (node.name == "w:t" ? node.text : node.name);
    // Tab and soft hyphen become elements, and newline and U+2028 both become a break. Carriage
    // return and form feed vanish without a cut, so e and f join into one piece.
    EXPECT_EQ(pieces, QStringList({"a", "w:tab", "b", "w:br", "c", "w:br", "d", "w:softHyphen", "ef"}));
    EXPECT_EQ(runs[0]->child("w:t").attribute("xml:space"), "preserve");
    // Against Heading 1: bold and 20 points differ from the run, the font does not.
    EXPECT_EQ(runs[0]->child("w:rPr").names(), QStringList({"w:b", "w:sz"}));
    // No w:b here: the run is bold and so is Heading 1. The highlight goes out as shading, which
    // can take any colour, where Word's own highlight knows only a fixed set of names.
    EXPECT_EQ(runs[1]->child("w:rPr").names(),
              QStringList({"w:rFonts", "w:color", "w:sz", "w:shd", "w:vertAlign"}));
    EXPECT_EQ(runs[1]->child("w:rPr").child("w:sz").attribute("w:val"), "24");  // 24.5 to even
    EXPECT_EQ(runs[1]->child("w:rPr").child("w:color").attribute("w:val"), "aa0000");
    EXPECT_EQ(runs[1]->child("w:rPr").child("w:shd").attribute("w:fill"), "ffff00");
}

TEST_F(WordTest, CharactersXmlForbidsNeverReachAPart) {
    // U+0001, U+FFFF and U+FFFE are not allowed in XML 1.0, not even as character references, so
    // they have to be dropped. What is left of the string is "xyz".
    const QString bad = QString::fromUtf8("x\x01y") + QChar(0xFFFF) + QChar(0xFFFE) + "z";
    const QString image = add_image();
    // The same string goes into a style name, the title, a run, an alternative text and a text
    // box, because these end up in different parts, and both in attributes and in element text.
    project.settings["styles"] = {{"custom-1", {{"displayName", to_std("Odd" + bad)}}}};
    project.manifest["title"] = to_std("Title" + bad);
    project.settings["header"] = Json::array({"{title}", "", ""});
    project.blocks = Json::array({block(Json::array({text_run("Text" + bad),
                                                     Json{{"image", {{"id", to_std(image)}, {"altText", to_std("Alt" + bad)}}}},
                                                     Json{{"textBox", {{"id", to_std(uid())}, {"x", 0.0}, {"y", 0.0},
                                                                       {"width", 100.0}, {"height", 50.0},
                                                                       {"text", to_std("Box" + bad)}}}}}),
                                       {{"styleId", "custom-1"}})});
    const Package package = exported();
    // The returned tree is not needed: parse_xml itself fails the test when a part does not parse.
    for (const auto& [name, data] : package.entries)
        if (QString::fromStdString(name).endsWith(".xml") || QString::fromStdString(name).endsWith(".rels")) parse_xml(data);
    const QString document = QString::fromUtf8(package.bytes("word/document.xml"));
    EXPECT_TRUE(document.contains("Textxyz"));
    EXPECT_TRUE(document.contains("descr=\"Altxyz\""));
    EXPECT_TRUE(document.contains("Boxxyz"));
    EXPECT_TRUE(QString::fromUtf8(package.bytes("word/styles.xml")).contains("Oddxyz"));
    EXPECT_TRUE(QString::fromUtf8(package.bytes("word/header1.xml")).contains("Titlexyz"));
    // The custom style comes tenth, after the nine built-in paragraph styles. Its id is a prefix
    // followed by the bytes of "custom-1" in hex: c is 63, u is 75, and so on to 31 for the 1.
    EXPECT_TRUE(package.xml("word/styles.xml").children[9].attribute("w:styleId").startsWith("Evrelle637573746f6d2d31"));
}

TEST_F(WordTest, ListsGetOneDefinitionPerListAndStyleWithTheirStartAndFormat) {
    // Makes a one-run block with a list entry; extra adds or replaces fields of that entry. The
    // run is bold so that the look of the marker can be checked below.
    auto item = [](const char* id, const char* style, int level, Json extra = Json::object()) {
        Json entry = {{"id", id}, {"level", level}, {"style", style}};
        for (auto& [key, value] : extra.items()) entry[key] = value;
        Json b = block(Json::array({text_run("item", {{"bold", true}})}));
        b["list"] = entry;
        return b;
    };
    // Four items but three pairs of list and style: a with number, a with bullet, b with number.
    // The first two items share one definition at different levels.
    project.blocks = Json::array({item("a", "number", 1, {{"start", 5}, {"numberFormat", "upperRoman"}}),
                                  item("a", "number", 2), item("a", "bullet", 1), item("b", "number", 9)});
    const Package package = exported();
    const XmlNode numbering = package.xml("word/numbering.xml");
    // All definitions come before the w:num elements that refer to them, as the schema requires.
    EXPECT_EQ(numbering.names(), QStringList({"w:abstractNum", "w:abstractNum", "w:abstractNum", "w:num", "w:num", "w:num"}));
    const XmlNode& first = numbering.children[0];
    EXPECT_EQ(first.all("w:lvl").size(), 8u);
    // children[0] of a definition is not a level, so level 1 is children[1] and level 2 is
    // children[2].
    EXPECT_EQ(first.children[1].child("w:start").attribute("w:val"), "5");
    EXPECT_EQ(first.children[1].child("w:numFmt").attribute("w:val"), "upperRoman");
    // The level 2 item gives neither start nor format, so it starts at 1 with lower-case letters.
    // In its text, %2 is where Word puts the number of the second level.
    EXPECT_EQ(first.children[2].child("w:start").attribute("w:val"), "1");
    EXPECT_EQ(first.children[2].child("w:numFmt").attribute("w:val"), "lowerLetter");
    EXPECT_EQ(first.children[2].child("w:lvlText").attribute("w:val"), "%2.");
    EXPECT_EQ(numbering.children[1].children[1].child("w:lvlText").attribute("w:val"), QString::fromUtf8("\u2022"));
    EXPECT_EQ(numbering.children[1].children[2].child("w:numFmt").attribute("w:val"), "bullet");

    const XmlNode body = package.body();
    QStringList numbers;
    for (size_t i = 0; i < 4; ++i) {
        const XmlNode& properties = body.children[i].child("w:pPr");
        // Joined as level/list/left/hanging. Word counts levels from 0, so level 1 is written as
        // 0.
        numbers << properties.child("w:numPr").child("w:ilvl").attribute("w:val") + "/" +
                       properties.child("w:numPr").child("w:numId").attribute("w:val") + "/" +
                       properties.child("w:ind").attribute("w:left") + "/" + properties.child("w:ind").attribute("w:hanging");
        // The marker takes the first run's look.
        EXPECT_EQ(properties.children.back().name, "w:rPr");
        EXPECT_EQ(properties.children.back().child("w:b").attribute("w:val"), "1");
    }
    // The left indent is 600 per level, so level 2 gives 1200. Level 9 is held at the eighth and
    // last defined level: index 7 and 8 * 600 = 4800.
    EXPECT_EQ(numbers, QStringList({"0/1/600/300", "1/1/1200/300", "0/2/600/300", "7/3/4800/300"}));
}

TEST_F(WordTest, BookmarksFrameEveryBlockOnlyForAnEditingCopy) {
    const QString table = uid();
    Json cell = block(Json::array({text_run("cell")}));
    // The id of the cell's block is also the id of its table. The bookmark must still carry the
    // block's id, like those of the other blocks.
    cell["id"] = to_std(table);
    cell["tableCell"] = {{"tableId", to_std(table)}, {"row", 0}, {"column", 0}};
    cell["tableSpec"] = {{"rows", 1}, {"columns", 1}, {"cells", Json::array()}};
    project.blocks = Json::array({block(Json::array({text_run("one")})), cell,
                                  block(Json::array(), Json::object(), "sceneBreak"),
                                  block(Json::array({text_run("after")}), Json::object(), "pageBreak")});
    // Nothing in this project links to a block, so an ordinary export has no reason to write a
    // bookmark.
    EXPECT_TRUE(exported().body().all("w:bookmarkStart").empty());

    bool identity_called = false;
    // The callback runs during the export. It receives the record given beside it, the section
    // element and the document element, and the flag proves that it was called with these.
    word::EditingCopy copy{Json{{"id", "round"}}, [&](const Json& record, word::Element& section, word::DocxPackage&,
                                                     word::Element& document) {
                               identity_called = record["id"] == "round" && section.is("sectPr") && document.is("document");
                           }};
    const Package package = exported(copy);
    EXPECT_TRUE(identity_called);
    const XmlNode body = package.body();
    // all() goes down into the table as well, so the bookmark in the cell takes its place in block
    // order.
    const std::vector<const XmlNode*> starts = body.all("w:bookmarkStart");
    const std::vector<const XmlNode*> ends = body.all("w:bookmarkEnd");
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(ends.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Start and end are paired by their id, which counts the blocks from 0.
        EXPECT_EQ(starts[i]->attribute("w:id"), QString::number(i));
        EXPECT_EQ(ends[i]->attribute("w:id"), QString::number(i));
        const QString name = starts[i]->attribute("w:name");
        EXPECT_EQ(name, "Evrelle_" + json_text(project.blocks[i], "id").remove('-'));
        // Eight characters of prefix and the 32 hex digits of the id make 40, the longest bookmark
        // name that Word accepts.
        EXPECT_EQ(name.size(), 40);
    }
    // The scene break is one centred "* * *" run; the page break starts a new page.
    const XmlNode& scene = body.children[2];
    EXPECT_EQ(scene.all_text(), "* * *");
    EXPECT_EQ(scene.child("w:pPr").child("w:jc").attribute("w:val"), "center");
    EXPECT_TRUE(body.children[3].child("w:pPr").has("w:pageBreakBefore"));
    EXPECT_EQ(package.xml("_rels/.rels").children.size(), 2u);
}

TEST_F(WordTest, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    // A file from an earlier export already stands at the target; the first failing write aims at
    // it.
    QFile existing(path());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("previous export");
    existing.close();

    // A table cell without any tableSpec cannot be laid out, so this write fails because of the
    // content and not because of the disk.
    Json orphan = block(Json::array({text_run("cell")}));
    orphan["tableCell"] = {{"tableId", to_std(uid())}, {"row", 0}, {"column", 0}};
    project.blocks = Json::array({orphan});
    EXPECT_NE(error_of([&] { word::write_docx(project, path()); }), "(no error)");

    // A folder where the file should go fails at the rename, after the whole file was written.
    project.blocks = Json::array({block(Json::array({text_run("fine")}))});
    // The folder has something in it, so a rename cannot replace it as it might an empty one.
    ASSERT_TRUE(QDir(folder.path()).mkpath("taken.docx/inside"));
    EXPECT_NE(error_of([&] { word::write_docx(project, path("taken.docx")); }), "(no error)");
    EXPECT_NE(error_of([&] { word::write_docx(project, folder.filePath("missing/out.docx")); }), "(no error)");

    EXPECT_EQ(read_bytes(path()), "previous export");
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show.
    // Folders are not listed, which is why taken.docx is missing here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.docx"}));

    // The export holds the author's words: only she may read it.
    word::write_docx(project, path("new.docx"));
    struct stat info {};
    // Asserted, because the mode below means nothing if the call failed.
    ASSERT_EQ(::stat(QFile::encodeName(path("new.docx")).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace evrelle::testing
