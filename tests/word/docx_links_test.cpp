// Links out to Word: the export writes them so that our reader and pandoc find the same targets.
#include "model/record/links.h"
#include "support/test_support.h"
#include "word/docx_import.h"
#include "word/word_fixture.h"

namespace evrelle::testing {
namespace {

class WordLinksOut : public WordTest {};

TEST_F(WordLinksOut, TheExportWritesLinksThatReadBackAsTheSameTargets) {
    const Json heading = block(Json::array({text_run("Setup")}), {{"styleId", "heading1"}});
    const QString target = json_text(heading, "id");
    const QString web = QStringLiteral("https://example.org/manual?page=2&x=(y)");
    project.blocks = Json::array(
        {heading,
         block(Json::array({text_run("Read "), text_run("the", {{"link", to_std(web)}, {"italic", true}}),
                            text_run(" manual", {{"link", to_std(web)}}), text_run(", then "),
                            text_run("set up", {{"link", to_std(model::links::to_block(target))}}),
                            text_run(" or "), text_run("mail", {{"link", "mailto:team@example.org"}})}))});

    const DocxPackage package = exported();
    // One hyperlink around both runs of the address, its relationship external; the heading bookmarked.
    const XmlNode body = package.body();
    const std::vector<const XmlNode*> hyperlinks = body.all("w:hyperlink");
    ASSERT_EQ(hyperlinks.size(), 3u);
    EXPECT_EQ(hyperlinks[0]->all("w:r").size(), 2u);
    EXPECT_EQ(hyperlinks[1]->attribute("w:anchor"), word::bookmark_name(target));
    // Set in Word's own link style, which the styles part defines.
    for (const XmlNode* link : hyperlinks)
        for (const XmlNode* linked_run : link->all("w:r"))
            EXPECT_EQ(linked_run->child("w:rPr").child("w:rStyle").attribute("w:val"), "Hyperlink");
    bool styled = false;
    for (const XmlNode& style : package.xml("word/styles.xml").children)
        styled = styled || (style.attribute("w:styleId") == "Hyperlink" && style.attribute("w:type") == "character");
    EXPECT_TRUE(styled);
    ASSERT_EQ(body.all("w:bookmarkStart").size(), 1u);
    EXPECT_EQ(body.all("w:bookmarkStart")[0]->attribute("w:name"), word::bookmark_name(target));
    int external = 0;
    for (const XmlNode& relationship : package.xml("word/_rels/document.xml.rels").children)
        if (relationship.attribute("Type").endsWith("/hyperlink")) {
            EXPECT_EQ(relationship.attribute("TargetMode"), "External");
            EXPECT_TRUE(relationship.attribute("Target") == web || relationship.attribute("Target").startsWith("mailto:"));
            ++external;
        }
    EXPECT_EQ(external, 2);

    // Our reader finds the same targets, the internal one on the heading it made again.
    const word::ImportResult back = word::import_docx(path());
    ASSERT_EQ(back.project.blocks.size(), 2u);
    std::map<QString, QString> linked;  // link -> its text
    for (const Json& run : back.project.blocks[1]["runs"]) {
        if (const auto link = model::links::of_run(run)) linked[*link] += json_text(run, "text");
        // The link style's blue and underline stay the link's: the runs come back as they went.
        EXPECT_FALSE(run.contains("color")) << run.dump();
        EXPECT_NE(run["underline"], true) << run.dump();
    }
    EXPECT_EQ(linked, (std::map<QString, QString>{{web, "the manual"},
                                                  {model::links::to_block(json_text(back.project.blocks[0], "id")), "set up"},
                                                  {"mailto:team@example.org", "mail"}}));
    EXPECT_FALSE(back.warnings.contains("links to places the document does not hold"));

    // pandoc, a second reader, sees the same three links.
    const QString pandoc = find_tool(QStringLiteral("pandoc"));
    if (pandoc.isEmpty()) GTEST_SKIP() << "pandoc is not installed";
    const JudgeRun html = run_judge(pandoc, {path(), QStringLiteral("-t"), QStringLiteral("html")}, 60000);
    if (!html.finished) GTEST_SKIP() << html.unfinished.toStdString();
    const QString text = QString::fromUtf8(html.out);
    EXPECT_TRUE(text.contains("href=\"https://example.org/manual?page=2&amp;x=(y)\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("href=\"mailto:team@example.org\""));
    // pandoc takes the heading's bookmark for the heading itself.
    EXPECT_TRUE(text.contains("<a href=\"#setup\">set up</a>")) << text.toStdString();
}

}  // namespace
}  // namespace evrelle::testing
