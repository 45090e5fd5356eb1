// The Read Edition designer's previews: the light preview over raw paragraphs (its seven rules),
// the full path's pictures as data URLs and its error paragraph, and the raw records of a document.
#include "fixtures/paragraph_records.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "publish/engine/designer_preview.h"
#include "publish/engine/document_reading.h"
#include "publish_engine/reading_support.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Feeds paragraph records to the functions that build the designer's HTML and looks for exact
// fragments in the result, so even a change in attribute order shows up. raw() makes such a record
// by hand: its text stands both in the record and in its single run, and extra run keys such as a
// font are added to that run. The table test takes its records from a real document instead and
// sends the same table through the light and the full path.
Json raw(const QString& text, const QString& style = {}, const Json& run_keys = Json::object()) {
    Json run = run_keys;
    run["text"] = to_std(text);
    return {{"text", to_std(text)}, {"style", to_std(style)}, {"kind", "paragraph"}, {"runs", Json::array({run})}};
}

TEST(DesignerPreview, TheLightPreviewFollowsItsRules) {
    const Json settings = {{"numberStyle", "CHAPTER ONE"}, {"ornament", "◆"}, {"spacing", "Compact"},
                           {"alignment", "Center"}, {"titleSize", "Medium"}, {"sceneBreak", "Whitespace"},
                           {"font", "Lora"}};
    // The order matters here. "Chapter 7" has no style and is taken as a chapter opening from its
    // text, with 7 spelled out as SEVEN by the number style. The blank record between it and
    // "First." does not use up the flush start, so "First." has no indent and "Second." does. "* *
    // *" is read as a scene break, after which the next paragraph is flush again.
    const Json blocks = Json::array({raw("Chapter 7: The Storm", {}, {{"font", "Lora"}, {"size", 20}}), raw(""), raw("First."), raw("Second."),
                                     raw("* * *"), raw("After."), raw("Said she.", "Block Quote"),
                                     raw("Aside", "Heading 2")});
    const QString html = designer_light_html(blocks, settings);
    const struct {
        const char* fragment;
        bool present;
    } cases[] = {
        {"CHAPTER SEVEN: The Storm", true},
        {"font-size:24px;font-weight:600", true},
        {"margin-top:22px;margin-bottom:28px;font-family:'Lora'", true},
        {"font-size:14px'>◆</div>", true},                                  // the ornament after the opener
        {"<div style=\"height:10px\"></div>", true},                          // the blank paragraph
        {"text-indent:0\">First.</p>", true},                                 // flush after the heading
        {"text-indent:22.95px\">Second.</p>", true},
        {"<div style=\"height:38px\"></div>", true},                          // the scene break
        {"text-indent:0\">After.</p>", true},                                 // flush after the scene break
        {"<blockquote style=\"margin:12px 28px;text-indent:0\">Said she.</blockquote>", true},
        {"<h3 style=\"font-family:'Lora';text-align:center;margin:32px 0 16px;font-size:21px\">Aside</h3>", true},
        {"font-size:20pt", false},  // runs lose their size in headings
        {NO_PREVIEW_TEXT, false},
    };
    // The fragments are decoded as UTF-8 because the ornament is not ASCII. The last two cases
    // must be absent.
    for (const auto& c : cases) EXPECT_EQ(html.contains(QString::fromUtf8(c.fragment)), c.present) << c.fragment;

    // Records with nothing but spaces count as blank, so this gives the same text as an empty
    // list.
    EXPECT_TRUE(designer_light_html(Json::array({raw(""), raw("  ")}), Json::object()).contains(NO_PREVIEW_TEXT));
    EXPECT_TRUE(designer_light_html(Json::array(), Json::object()).contains(NO_PREVIEW_TEXT));
}

TEST(DesignerPreview, AHeadingGroupIsWrappedAndItsLaterHeadingsAreSmaller) {
    Json first = raw("Prologue", "Heading 1");
    // raw() sets no heading level, so it is added by hand.
    first["headingLevel"] = 1;
    Json second = raw("A Beginning", "Heading 2");
    second["headingLevel"] = 2;
    // The two headings follow each other directly and so form one group.
    const QString html = designer_light_html(Json::array({first, second, raw("Text.")}), {{"titleSize", "Large"}});
    EXPECT_TRUE(html.contains("break-inside:avoid;page-break-inside:avoid;break-after:avoid"));
    // The group shares out its margins: 42 px above the first heading, 40 px below the last, and
    // between them 0 plus the second one's 10. The second heading drops from 30 px to 24.
    EXPECT_TRUE(html.contains("font-size:30px;font-weight:600;line-height:1.15;margin-top:42px;margin-bottom:0px\">Prologue"));
    EXPECT_TRUE(html.contains("font-size:24px;font-weight:600;line-height:1.15;margin-top:10px;margin-bottom:40px\">A Beginning"));
}

TEST(DesignerPreview, RawRecordsReadTableCellsAndTheFullPathShowsTheTable) {
    model::ProjectRecord project = evrelle::testing::table_record({{"rows", 1}, {"columns", 2}});
    model::ImageDocument document;
    // The document has to be filled from the project before its blocks can be read.
    model::populate(document, project);
    QStringList texts;
    // Each cell's text comes out as a record of its own, which is how the light preview gets to
    // show it.
    for (const Json& block : _read_edition_blocks(document, project)) texts << json_text(block, "text");
    EXPECT_TRUE(texts.contains("r0c0"));
    EXPECT_TRUE(texts.contains("r0c1"));
    EXPECT_TRUE(designer_light_html(_read_edition_blocks(document, project), Json::object()).contains("r0c1"));

    // The publishing settings are in place before read_document() runs; the light preview above
    // worked without them.
    project.settings["publishing"] = {{"version", 1}};
    const auto reading = read_document(document, project);
    const QString full = designer_full_html(*reading, Json::object(), project.settings, {});
    EXPECT_TRUE(full.contains("<div class=\"table-box\"><table")) << full.toStdString();
    EXPECT_TRUE(full.contains("<td><p>r0c1</p></td>")) << full.toStdString();
}

TEST(DesignerPreview, AssetsBecomeDataUrls) {
    const QByteArray png = evrelle::testing::small_png(1);
    // Only the first picture is in the map. Its path is replaced by the encoded bytes and its alt
    // attribute stays, while the second tag is left untouched.
    const QString html = inline_assets("<img src=\"assets/a.png\" alt=\"\"><img src=\"assets/other.png\">",
                                       {{"assets/a.png", png}});
    EXPECT_EQ(html, "<img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) +
                        "\" alt=\"\"><img src=\"assets/other.png\">");
}

}  // namespace
