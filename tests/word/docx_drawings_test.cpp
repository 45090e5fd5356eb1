/*
 * Builds a project with pictures or text boxes in its blocks, exports it to Word and compares the
 * resulting XML with exact element names, attributes and text. Pictures are expected as DrawingML,
 * inline by default and anchored once they carry a layout; text boxes are expected as VML shapes.
 * Each test fills project.blocks before calling exported(), then walks the body by child position,
 * so the order of the blocks decides which expectation meets which object. Twips, pixels, EMU and
 * points all occur, and the expected strings pin the conversions between them.
 */
#include "word/word_fixture.h"

namespace evrelle::testing {
namespace {

TEST_F(WordTest, PicturesAreInlineOrAnchoredToThePage) {
    const QString id = add_image();
    // Takes its values by copy, so the shared picture id can be added to each set before it is
    // wrapped in a block of its own.
    auto image = [&](Json values) {
        values["id"] = to_std(id);
        return block(Json::array({Json{{"image", values}}}));
    };
    project.blocks = Json::array({
        image({{"width", 2880}, {"height", 1440}, {"altText", "A harbour"}}),
        image({{"layout", "behind"}, {"x", 96.0}, {"y", 48.0}, {"z", -3}}),
        image({{"layout", "square"}, {"z", 4}}),
        image({{"layout", "topbottom"}}),
        image({{"layout", "front"}}),
    });
    // Kept as a value because the package from exported() is a temporary; the references taken
    // below point into this copy.
    const XmlNode body = exported().body();
    const XmlNode& inline_picture = body.children[0].child("w:r").child("w:drawing").child("wp:inline");
    EXPECT_EQ(inline_picture.names(),
              QStringList({"wp:extent", "wp:effectExtent", "wp:docPr", "wp:cNvGraphicFramePr", "a:graphic"}));
    // The width is in twips and the extent in EMU, 635 to the twip: 2880 * 635 = 1828800.
    EXPECT_EQ(inline_picture.child("wp:extent").attribute("cx"), "1828800");
    EXPECT_EQ(inline_picture.child("wp:docPr").attribute("descr"), "A harbour");
    EXPECT_FALSE(inline_picture.attributes.contains("relativeHeight"));

    // One row for each anchored picture, in block order. Block 0 is the inline one, so row i
    // belongs to body child i + 1. The heights fit z + 1 with negative z raised to zero: 4 gives
    // 5, while -3 and a missing z both give 1.
    struct Case { const char* wrap; const char* behind; const char* height; };
    const Case cases[] = {{"wp:wrapNone", "1", "1"}, {"wp:wrapSquare", "0", "5"}, {"wp:wrapTopAndBottom", "0", "1"},
                          {"wp:wrapNone", "0", "1"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const XmlNode& anchor = body.children[i + 1].child("w:r").child("w:drawing").child("wp:anchor");
        // The whole child list is compared, so the wrap element must also stand in its place
        // between wp:effectExtent and wp:docPr.
        EXPECT_EQ(anchor.names(), QStringList({"wp:simplePos", "wp:positionH", "wp:positionV", "wp:extent",
                                               "wp:effectExtent", cases[i].wrap, "wp:docPr", "wp:cNvGraphicFramePr",
                                               "a:graphic"}));
        EXPECT_EQ(anchor.attribute("behindDoc"), cases[i].behind);
        EXPECT_EQ(anchor.attribute("relativeHeight"), cases[i].height);
        EXPECT_EQ(anchor.child("wp:extent").attribute("cx"), "914400");  // absent width: one inch
    }
    const XmlNode& behind = body.children[1].child("w:r").child("w:drawing").child("wp:anchor");
    EXPECT_EQ(behind.child("wp:positionH").attribute("relativeFrom"), "page");
    // Positions are in pixels at 96 to the inch, unlike the widths: 96 * 9525 = 914400 EMU, and y
    // 48 gives 457200.
    EXPECT_EQ(behind.child("wp:positionH").child("wp:posOffset").text, "914400");
    EXPECT_EQ(behind.child("wp:positionV").child("wp:posOffset").text, "457200");
    EXPECT_EQ(body.children[2].all("wp:wrapSquare").front()->attribute("wrapText"), "bothSides");
}

TEST_F(WordTest, TextBoxesAreVmlShapesWithTheirStory) {
    auto box = [](Json values) {
        values["id"] = to_std(uid());
        // Fills in only what a case leaves out, so the boxes below name just the values they are
        // about. A box without a size is 288 by 144 pixels.
        for (const char* key : {"x", "y"})
            if (!values.contains(key)) values[key] = 0.0;
        for (const auto& [key, size] : {std::pair{"width", 288.0}, std::pair{"height", 144.0}})
            if (!values.contains(key)) values[key] = size;
        return Json{{"textBox", values}};
    };
    project.blocks = Json::array({block(Json::array({
        box({{"shape", "rounded"}, {"x", 96.0}, {"y", 10.0}, {"z", 2}, {"rotation", 8.0}, {"verticalAlignment", "center"},
             {"text", "Page {page} of {pages}"}}),
        box({{"borderWidth", 0}, {"fillColor", nullptr}, {"layout", "behind"}, {"borderStyle", "dot"}, {"opacity", 0.5},
             {"columns", 2}, {"columnGap", 16.0}, {"padding", 4.0}, {"direction", "rtl"}, {"shape", "oval"},
             {"text", "Chapter {section}"}}),
        box({{"layout", "square"}, {"fillColor", "#f4efe6"}, {"html", "<p>One <b>bold</b></p><p>Two</p>"}}),
    }))});
    const XmlNode paragraph = exported().body().children[0];
    // These are pointers into paragraph, which therefore has to stay alive to the end of the test.
    const std::vector<const XmlNode*> pictures = paragraph.all("w:pict");
    ASSERT_EQ(pictures.size(), 3u);

    const XmlNode& rounded = pictures[0]->children.front();
    EXPECT_EQ(rounded.name, "v:roundrect");
    EXPECT_EQ(rounded.attribute("id"), "EvrelleTextBox10001");
    // A rounded box is an element of its own and refers to no shape type; the plain rectangle
    // further down is a v:shape and needs its type reference.
    EXPECT_FALSE(rounded.attributes.contains("type"));
    // Pixels become points at three quarters: 96 gives 72, 10 gives 7.5, and the default 288 by
    // 144 gives 216 by 108. The string is compared whole, so the order of the properties and the
    // three decimals count too.
    EXPECT_EQ(rounded.attribute("style"),
              "position:absolute;margin-left:72.000pt;margin-top:7.500pt;width:216.000pt;height:108.000pt;z-index:2;"
              "rotation:8.000;mso-position-horizontal-relative:page;mso-position-vertical-relative:page;"
              "v-text-anchor:middle");
    EXPECT_EQ(rounded.attribute("arcsize"), "0.1111111111111111");
    EXPECT_EQ(rounded.attribute("stroked"), "t");
    EXPECT_EQ(rounded.attribute("strokeweight"), "1.00pt");
    EXPECT_EQ(rounded.attribute("strokecolor"), "#4d5559");
    EXPECT_EQ(rounded.attribute("filled"), "t");
    EXPECT_EQ(rounded.attribute("fillcolor"), "#ffffff");
    EXPECT_EQ(rounded.names(), QStringList({"v:fill", "v:stroke", "w10:wrap", "v:textbox"}));
    EXPECT_EQ(rounded.child("v:fill").attribute("opacity"), "1.0");
    EXPECT_EQ(rounded.child("w10:wrap").attribute("type"), "none");
    const XmlNode& story = rounded.child("v:textbox").child("w:txbxContent");
    const std::vector<const XmlNode*> fields = story.all("w:fldSimple");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->attribute("w:instr"), " PAGE ");
    EXPECT_EQ(fields[1]->attribute("w:instr"), " NUMPAGES ");
    // The fields carry a shown result of 1 each, which stands until Word works out the real
    // numbers.
    EXPECT_EQ(story.all_text(), "Page 1 of 1");
    EXPECT_EQ(story.child("w:p").child("w:pPr").child("w:pStyle").attribute("w:val"), "Normal");
    EXPECT_TRUE(story.child("w:p").child("w:pPr").has("w:spacing"));

    const XmlNode& oval = pictures[1]->children.front();
    EXPECT_EQ(oval.name, "v:oval");
    EXPECT_EQ(oval.attribute("stroked"), "f");
    EXPECT_EQ(oval.attribute("strokeweight"), "0.00pt");
    // A null fill switches the filling off, yet the colour attribute is still written with the
    // default white.
    EXPECT_EQ(oval.attribute("filled"), "f");
    EXPECT_EQ(oval.attribute("fillcolor"), "#ffffff");
    EXPECT_EQ(oval.child("v:fill").attribute("opacity"), "0.5");
    EXPECT_EQ(oval.child("v:stroke").attribute("dashstyle"), "shortdot");
    // The gap and the padding are pixels as well: 16 becomes 12 points and 4 becomes 3.
    EXPECT_EQ(oval.child("v:textbox").attribute("style"), "mso-column-count:2;mso-column-gap:12.00pt");
    EXPECT_EQ(oval.child("v:textbox").attribute("inset"), "3.00pt,3.00pt,3.00pt,3.00pt");
    const XmlNode& rtl = oval.child("v:textbox").child("w:txbxContent").child("w:p");
    EXPECT_TRUE(rtl.child("w:pPr").has("w:bidi"));
    // A section placeholder turns into a reference to the nearest Heading 1 text, here inside a
    // right-to-left paragraph.
    EXPECT_EQ(rtl.child("w:fldSimple").attribute("w:instr"), " STYLEREF \"Heading 1\" ");

    const XmlNode& square = pictures[2]->children.front();
    EXPECT_EQ(square.name, "v:shape");
    EXPECT_EQ(square.attribute("type"), "#_x0000_t202");
    EXPECT_EQ(square.attribute("fillcolor"), "#f4efe6");
    EXPECT_EQ(square.child("w10:wrap").attribute("type"), "square");
    const XmlNode& rich = square.child("v:textbox").child("w:txbxContent");
    ASSERT_EQ(rich.all("w:p").size(), 2u);
    const std::vector<const XmlNode*> runs = rich.all("w:r");
    // The bold word must be a run of its own, the second one after "One ", so two runs have to
    // exist before runs[1] is read.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[1]->child("w:rPr").child("w:b").attribute("w:val"), "1");
    EXPECT_EQ(runs[1]->all_text(), "bold");
}

}  // namespace
}  // namespace evrelle::testing
