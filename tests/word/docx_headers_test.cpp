/*
 * Exports projects with header and footer settings, with or without master pages, and reads the
 * header, footer, relationship and section parts back from the package. Plain settings give one
 * header and one footer part; master pages give default, first and, where odd and even differ,
 * even variants. The fixture sets the title, author and starting page that the placeholders
 * resolve to, and each test adds its settings before exporting. Paragraphs are reduced to short
 * strings in which tabs and fields can be seen, so one comparison covers text, alignment slots and
 * field results.
 */
#include "word/word_fixture.h"

namespace evrelle::testing {
namespace {

// The pieces of a header paragraph: texts as they are, tabs as "|", fields as "[INSTR=shown]".
QString pieces(const XmlNode& paragraph) {
    QString text;
    for (const XmlNode& node : paragraph.children) {
        // Runs holding a text box or a picture are skipped, so objects anchored in the header
        // paragraph do not mix with its text. Two tabs separate the left, centre and right slots:
        // "Harbour||[PAGE=3]" has an empty centre.
        if (node.name == "w:r" && !node.has("w:pict") && !node.has("w:drawing"))
            text += node.has("w:tab") ? "|" : node.all_text();
        if (node.name == "w:fldSimple") text += "[" + node.attribute("w:instr").trimmed() + "=" + node.all_text() + "]";
    }
    return text;
}

// Gives each test the same title, author, one-paragraph body and starting page 3, the number that
// shows up in the results unless a master page brings its own.
class HeaderTest : public WordTest {
protected:
    void SetUp() override {
        project.manifest["title"] = "Harbour";
        project.manifest["author"] = "Ada";
        project.settings["pageStart"] = 3;
        project.blocks = Json::array({block(Json::array({text_run("body")}))});
    }

    // Wraps the definitions in the settings form with no assignments, so the tests work with the
    // "first" and "following" entries alone.
    void masters(Json definitions) {
        project.settings["masterPages"] = {{"version", 1}, {"definitions", std::move(definitions)}, {"assignments", Json::object()}};
    }
};

TEST_F(HeaderTest, PlainHeadersTakeTheSettingsTexts) {
    project.settings["header"] = Json::array({"{title}", "", "{page}"});
    project.settings["footer"] = Json::array({"{author} {date}", "{pages}", "{section}"});
    const DocxPackage package = exported();
    const XmlNode header = package.xml("word/header1.xml");
    EXPECT_EQ(header.name, "w:hdr");
    ASSERT_EQ(header.children.size(), 1u);
    const XmlNode& paragraph = header.children[0];
    const XmlNode& tabs = paragraph.child("w:pPr").child("w:tabs");
    EXPECT_EQ(paragraph.child("w:pPr").names(), QStringList({"w:tabs"}));
    // Tab stops are in twips: the centre stop at 4680 is half of the right stop at 9360, which is
    // six and a half inches.
    EXPECT_EQ(tabs.children[0].attribute("w:pos"), "4680");
    EXPECT_EQ(tabs.children[1].attribute("w:pos"), "9360");
    EXPECT_EQ(tabs.children[1].attribute("w:val"), "right");
    EXPECT_EQ(pieces(paragraph), "Harbour||[PAGE=3]");
    // Word counts font sizes in half points, so 20 is 10 points.
    for (const XmlNode* size : paragraph.all("w:sz")) EXPECT_EQ(size->attribute("w:val"), "20");
    // The date goes out as plain ISO text, while page count and section become fields. Their shown
    // result is the starting page 3, a stand-by until Word updates them.
    EXPECT_EQ(pieces(package.xml("word/footer1.xml").children[0]),
              "Ada " + QDate::currentDate().toString(Qt::ISODate) + "|[NUMPAGES=3]|[STYLEREF \"Heading 1\"=3]");
    const XmlNode section = package.body().child("w:sectPr");
    EXPECT_EQ(section.children[0].attribute("r:id"), "header");
    EXPECT_EQ(section.children[1].attribute("r:id"), "footer");
}

TEST_F(HeaderTest, MasterPagesBecomeFirstDefaultAndEvenVariants) {
    const QString image = add_image();
    // The picture is listed before the box in the following pages' objects but has the higher z,
    // so the export has to sort them to pass the checks on order below.
    const Json picture = {{"type", "image"}, {"imageId", to_std(image)}, {"x", 96.0}, {"y", 16.0}, {"width", 96.0},
                          {"height", 48.0}, {"z", 5}};
    const Json box = {{"id", to_std(uid())}, {"x", 10.0}, {"y", 10.0}, {"width", 120.0}, {"height", 40.0}, {"z", 1},
                      {"text", "{title} p. {page}"}};
    masters({{"first", {{"header", {"{page}", "{pages}", "{section}"}}, {"footer", {"", "", ""}}, {"pageStart", 9},
                        {"objects", Json::array({box})}}},
             {"following", {{"headerMode", "oddEven"}, {"headerOdd", {"", "", "odd {page}"}},
                            {"headerEven", {"even {page}", "", ""}}, {"footer", {"left", "", ""}}, {"numbering", true},
                            {"numberPosition", 0}, {"mirrorNumbers", true}, {"pageStart", 4}, {"numberFollowing", true},
                            {"objects", Json::array({picture, box})}}}});
    const DocxPackage package = exported();
    const QStringList names = package.names();
    // The list is exact and in writing order. Only headers that hold the picture get a
    // relationships part, so the first page's header, with just a box, has none.
    const QStringList expected{"word/styles.xml",         "word/numbering.xml",
                               "word/settings.xml",       "word/media/master-" + image + ".png",
                               "word/header-default.xml", "word/_rels/header-default.xml.rels",
                               "word/header-first.xml",   "word/header-even.xml",
                               "word/_rels/header-even.xml.rels", "word/footer-default.xml",
                               "word/footer-first.xml",   "word/footer-even.xml",
                               "word/document.xml",       "word/_rels/document.xml.rels",
                               "_rels/.rels",             "[Content_Types].xml"};
    EXPECT_EQ(names, expected);

    // The first page's number is known, so {page} is written as the plain text 9 from its own
    // pageStart; the two fields beside it show the same 9.
    EXPECT_EQ(pieces(package.xml("word/header-first.xml").children[0]),
              "9|[NUMPAGES=9]|[STYLEREF \"Heading 1\"=9]");
    EXPECT_EQ(pieces(package.xml("word/header-default.xml").children[0]), "||odd [PAGE=4]");
    EXPECT_EQ(pieces(package.xml("word/header-even.xml").children[0]), "even [PAGE=4]||");
    // The footer number at the left moves to the right on even pages.
    EXPECT_EQ(pieces(package.xml("word/footer-default.xml").children[0]), "left [PAGE=4]||");
    EXPECT_EQ(pieces(package.xml("word/footer-even.xml").children[0]), "left||[PAGE=4]");
    // The objects of a master page are placed in its header parts and must not be repeated in the
    // footers.
    EXPECT_TRUE(package.xml("word/footer-default.xml").all("w:drawing").empty());
    EXPECT_TRUE(package.xml("word/footer-default.xml").all("w:pict").empty());

    // Objects by z: the box first; the first page's box shows its number as text, the others a field.
    const XmlNode first = package.xml("word/header-first.xml");
    EXPECT_EQ(first.all("w:txbxContent").front()->all_text(), "Harbour p. 9");
    const XmlNode standard = package.xml("word/header-default.xml");
    const XmlNode& objects = standard.children[0];
    // Drawing ids run on across the parts: the default header's picture takes 30000 and the even
    // header's 30001. The picture is also the last child, having the higher z.
    EXPECT_EQ(objects.children.back().child("w:drawing").child("wp:anchor").child("wp:docPr").attribute("id"), "30000");
    EXPECT_EQ(standard.all("v:shape").front()->attribute("id"), "EvrelleTextBox20000");
    EXPECT_EQ(standard.all("w:txbxContent").front()->all_text(), "Harbour p. 1");
    EXPECT_EQ(package.xml("word/header-even.xml").all("wp:docPr").front()->attribute("id"), "30001");
    const XmlNode rels = package.xml("word/_rels/header-even.xml.rels");
    EXPECT_EQ(rels.children[0].attribute("Id"), "masterImage1");
    EXPECT_EQ(rels.children[0].attribute("Target"), "media/master-" + image + ".png");
    // The blip's id must match a relationship of the same header part, since each part resolves
    // ids through its own rels file.
    EXPECT_EQ(standard.all("a:blip").front()->attribute("r:embed"), "masterImage1");
    const XmlNode& anchor = *standard.all("wp:anchor").front();
    // The 96 pixel width is one inch, 1440 twips, and 635 EMU go to a twip; the x position of 96
    // gives the same number.
    EXPECT_EQ(anchor.child("wp:extent").attribute("cx"), QString::number(1440 * 635));
    EXPECT_EQ(anchor.child("wp:positionH").child("wp:posOffset").text, QString::number(1440 * 635));
    EXPECT_TRUE(anchor.has("wp:wrapNone"));

    const XmlNode section = package.body().child("w:sectPr");
    QStringList references;
    for (const XmlNode& node : section.children)
        if (node.name.endsWith("Reference")) references << node.attribute("w:type") + "=" + node.attribute("r:id");
    EXPECT_EQ(references, QStringList({"default=header-default", "first=header-first", "even=header-even",
                                       "default=footer-default", "first=footer-first", "even=footer-even"}));
    EXPECT_EQ(section.children.back().name, "w:titlePg");
    // The section starts at the project's pageStart of 3, not at the 9 or 4 given by the master
    // pages.
    EXPECT_EQ(section.child("w:pgNumType").attribute("w:start"), "3");
    EXPECT_TRUE(package.xml("word/settings.xml").has("w:evenAndOddHeaders"));
}

TEST_F(HeaderTest, OnlyAFirstMasterLeavesTheOtherPagesToTheSettings) {
    project.settings["header"] = Json::array({"{title}", "", ""});
    // Mode "none" empties the three text slots of the first header but keeps its objects, so the
    // part still exists and holds the "cover" box.
    masters({{"first", {{"headerMode", "none"}, {"footer", {"", "{page}", ""}},
                        {"objects", Json::array({Json{{"id", to_std(uid())}, {"x", 0.0}, {"y", 0.0}, {"width", 60.0},
                                                      {"height", 30.0}, {"text", "cover"}}})}}}});
    const DocxPackage package = exported();
    EXPECT_FALSE(package.contains("word/header-even.xml"));
    EXPECT_EQ(pieces(package.xml("word/header-default.xml").children[0]), "Harbour||");
    EXPECT_TRUE(package.xml("word/header-default.xml").all("w:pict").empty());
    EXPECT_EQ(pieces(package.xml("word/header-first.xml").children[0]), "||");
    EXPECT_EQ(package.xml("word/header-first.xml").all("w:txbxContent").front()->all_text(), "cover");
    // This master has no pageStart, so its literal page number falls back to the 3 of the
    // settings.
    EXPECT_EQ(pieces(package.xml("word/footer-first.xml").children[0]), "|3|");
    EXPECT_FALSE(package.xml("word/settings.xml").has("w:evenAndOddHeaders"));
}

}  // namespace
}  // namespace evrelle::testing
