/*
 * Checks how a manuscript record becomes the stream of blocks and picture assets that an edition
 * is made of. Most tests build a small project from paragraph records, pass it through read_stream
 * with edition settings or book details, and inspect the resulting JSON: kinds, headings, indents,
 * section ids, runs and positions. Others call the id and section-merging helpers directly, or
 * compare the sentence with which an unsuitable manuscript is refused. The table test goes one
 * step further and renders the stream to a page, since links and cells must survive both stages.
 */
#include "common/error.h"
#include "fixtures/paragraph_records.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/reading_blocks.h"
#include "publish/engine/reading_html.h"
#include "publish_engine/reading_support.h"
#include "publishing/details_pages.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;
using evrelle::testing::Para;

namespace {

// What one block must show. A member left empty is not compared, so a row states just the facts it
// is about.
struct Expected {
    std::string kind;
    // An empty string is a real expectation, unlike an absent one: the Prologue row demands a
    // heading that is present and blank.
    std::optional<std::string> heading;  // only checked when given
    std::optional<bool> indent;
};

}  // namespace

TEST(ReadingBlocks, ClassifiesHeadingsAndIndents) {
    struct Case {
        std::vector<Para> paragraphs;
        Json edition;
        std::vector<Expected> blocks;
    };
    const Json upper = {{"numberStyle", "CHAPTER ONE"}};
    // In the first row the empty paragraph after the chapter is a block of its own and does not
    // use up the flush position: "First." is still unindented and "Second." is the first to be
    // indented. The row with "***" in Heading 2 shows the style winning over the stars, while "* *
    // *" in Normal becomes a scene break and makes "Then." flush.
    const Case cases[] = {
        {{{"Chapter 7: The Storm", ""}, {"", ""}, {"First.", ""}, {"Second.", ""}},
         upper,
         {{"chapter", "CHAPTER SEVEN: The Storm", false}, {"paragraph", {}, false}, {"paragraph", {}, false}, {"paragraph", {}, true}}},
        {{{"Prologue", "Heading 1"}, {"Dawn.", ""}}, {{"showTitle", false}}, {{"sectionOpening", "", {}}, {"paragraph", {}, false}}},
        {{{"Part of me wanted to stay.", ""}, {"Book club met on Tuesdays.", "Normal"}},
         Json::object(),
         {{"paragraph", {}, true}, {"paragraph", {}, true}}},
        {{{"Part Two", ""}, {"BOOK III: The Return", ""}, {"Part of the Problem", "Heading 1"}},
         Json::object(),
         {{"part", {}, {}}, {"part", {}, {}}, {"part", {}, {}}}},
        {{{"***", "Heading 2"}, {"* * *", "Normal"}, {"Then.", ""}, {"Again.", ""}},
         Json::object(),
         {{"heading", {}, {}}, {"sceneBreak", {}, {}}, {"paragraph", {}, false}, {"paragraph", {}, true}}},
        {{{"The Book", "Title"}, {"Said someone", "Block Quote"}, {"A verse", "Poetry"}, {"Fig. 1", "Caption"}},
         Json::object(),
         {{"title", {}, {}}, {"quote", {}, {}}, {"poetry", {}, {}}, {"caption", {}, {}}}},
        {{{"Chapter 1", ""}, {"Start.", ""}},
         {{"firstParagraph", "Indent"}},
         {{"chapter", "Chapter 1", {}}, {"paragraph", {}, true}}},
    };
    for (const Case& c : cases) {
        const Json blocks = evrelle::testing::read_stream(evrelle::testing::reading_manuscript(c.paragraphs), c.edition).blocks;
        // Stops the test on a mismatch, because the loop below uses a block's position to index
        // the expected list.
        ASSERT_EQ(blocks.size(), c.blocks.size()) << blocks.dump();
        for (size_t n = 0; n < blocks.size(); ++n) {
            const Json& block = blocks[n];
            const Expected& expected = c.blocks[n];
            EXPECT_EQ(block["kind"], expected.kind) << block.dump();
            if (expected.heading) {
                EXPECT_EQ(block.value("heading", "<none>"), *expected.heading) << block.dump();
            }
            if (expected.indent) {
                // A missing indent key is read as false, so this check does not tell an absent key
                // from an explicit false.
                EXPECT_EQ(block.value("indent", false), *expected.indent) << block.dump();
            }
            EXPECT_EQ(block["sourceIndex"], n);
        }
    }
}

TEST(ReadingBlocks, SceneBreakHoldsOnlyItsKeysAndSectionsFollowOpeners) {
    const Json blocks = evrelle::testing::read_stream(evrelle::testing::reading_manuscript({{"Words before.", ""},
                                                                          {"", "", "sceneBreak"},
                                                                          {"Chapter 1", ""},
                                                                          {"Text.", ""},
                                                                          {"Chapter 2", ""}}),
                                             {{"sceneBreak", "◆"}})
                            .blocks;
    // The whole object is compared, so an additional key such as runs or heading would fail. The
    // section is null because no opener precedes this block, and the text is the edition's mark
    // rather than the empty text of the source paragraph.
    EXPECT_EQ(blocks[1], (Json{{"id", "p1"}, {"sourceIndex", 1}, {"sectionId", nullptr}, {"kind", "sceneBreak"}, {"text", "◆"}}));
    // A section is named by the id of its opener: "Text." follows Chapter 1, which is p2.
    EXPECT_EQ(blocks[3]["sectionId"], "p2");
    // Chapters are numbered from 0 among themselves, not by stream position, so blocks 2 and 4 get
    // 0 and 1.
    EXPECT_EQ(blocks[2]["chapterIndex"], 0);
    EXPECT_EQ(blocks[4]["chapterIndex"], 1);
    EXPECT_FALSE(blocks[3].contains("chapterIndex"));
    // These two keys show up when book details surround the manuscript; a stream without details
    // must not carry them.
    for (const Json& block : blocks) {
        EXPECT_FALSE(block.contains("region"));
        EXPECT_FALSE(block.contains("manuscriptSourceIndex"));
    }
}

TEST(ReadingBlocks, StreamIdsStayUnique) {
    std::vector<ReadParagraph> paragraphs(5);
    paragraphs[0].id = "a";
    paragraphs[1].id = "a:occurrence:2";
    paragraphs[2].id = "a";
    paragraphs[3].id = "";
    paragraphs[4].id = "a";
    // A repeated id gets its position as a suffix. The "a" at position 2 would become
    // "a:occurrence:2", but the paragraph before it already has that id, so ":copy" is added. The
    // "a" at position 4 finds its suffix free, and the empty id at position 3 becomes "block:3".
    EXPECT_EQ(stream_ids(paragraphs),
              (std::vector<QString>{"a", "a:occurrence:2", "a:occurrence:2:copy", "block:3", "a:occurrence:4"}));
}

TEST(ReadingBlocks, RunsKeepOnlyWhatTheEditionShows) {
    model::ProjectRecord project = evrelle::testing::reading_manuscript({{"Heading", "Heading 1"}, {"Body", ""}});
    // With Lora as the project font, a run in Lora says nothing new and loses its font key, while
    // the Inter run keeps its own.
    project.settings["font"] = "Lora";
    const Json run = {{"text", "x"}, {"bold", true},     {"size", 18},          {"color", "#ff0000"},
                      {"font", "Lora"}, {"strike", true}, {"highlight", "#ffff00"}, {"link", "https://example.org/"}};
    Json other_font = run;
    other_font["font"] = "Inter";
    // Both blocks receive the same two runs, so any difference between them in the result comes
    // from one being a heading and the other body text.
    for (int n : {0, 1}) project.blocks[size_t(n)]["runs"] = Json::array({run, other_font});
    const Json blocks = evrelle::testing::read_stream(project).blocks;
    const Json& heading_run = blocks[0]["runs"][0];
    EXPECT_EQ(heading_run["size"], 18);
    EXPECT_FALSE(heading_run.contains("font"));
    EXPECT_FALSE(heading_run.contains("color"));
    EXPECT_EQ(heading_run["strike"], true);
    EXPECT_EQ(heading_run["highlight"], "#ffff00");
    EXPECT_EQ(blocks[0]["runs"][1]["font"], "Inter");
    // The same size of 18 survived in the heading above; in body text it is dropped.
    EXPECT_FALSE(blocks[1]["runs"][0].contains("size"));
    EXPECT_FALSE(blocks[1]["runs"][1].contains("color"));
    EXPECT_EQ(blocks[1]["runs"][0]["link"], "https://example.org/");
}

TEST(ReadingBlocks, EqualPicturesShareOneAsset) {
    model::ProjectRecord project = evrelle::testing::reading_manuscript({{"Chapter 1", ""}, {"", ""}, {"", ""}});
    // The same picture is stored under two ids, so the single asset expected below must come from
    // the content and not from the id.
    for (const char* id : {"one", "two"}) project.extra.set(std::string("images/") + id, evrelle::testing::small_png(3));
    project.blocks[1]["runs"] = Json::array({{{"image", {{"id", "one"}, {"altText", "A harbour"}}}}});
    project.blocks[2]["runs"] = Json::array({{{"image", {{"id", "two"}}}}});
    const ReadStream stream = evrelle::testing::read_stream(project);
    // Must hold before the first asset is dereferenced below.
    ASSERT_EQ(stream.assets.size(), 1u);
    const Json& first = stream.blocks[1]["runs"][0];
    EXPECT_EQ(first["image"], to_std(stream.assets.begin()->first));
    EXPECT_EQ(first["alt"], "A harbour");
    // A picture without alternative text still carries an alt key, set to an empty string.
    EXPECT_EQ(stream.blocks[2]["runs"][0], (Json{{"image", first["image"]}, {"alt", ""}}));
    // The entry name is built from 64 lowercase hex digits, with no trace of the ids "one" and
    // "two".
    EXPECT_TRUE(QString::fromStdString(first["image"]).contains(QRegularExpression("^assets/[0-9a-f]{64}\\.png$")));
}

TEST(ReadingBlocks, RefusesWhatAnEditionCannotCarry) {
    // Paragraphs holding nothing or just spaces do not count as content, however many there are.
    EXPECT_EQ(evrelle::testing::error_of([] { evrelle::testing::read_stream(evrelle::testing::reading_manuscript({{"", ""}, {"  ", ""}})); }),
              "The manuscript has no reading content.");

    model::ProjectRecord boxed = evrelle::testing::reading_manuscript({{"Chapter 1", ""}, {"Beside the box.", ""}});
    // The paragraph has ordinary text as well, yet one box is enough to refuse the whole edition.
    boxed.blocks[1]["runs"].push_back(evrelle::testing::text_box_run("A note."));
    EXPECT_EQ(evrelle::testing::error_of([&] { evrelle::testing::read_stream(boxed); }),
              "Text boxes are not supported in private Read editions yet. Convert them to paragraphs before publishing.");

    model::ProjectRecord missing = evrelle::testing::reading_manuscript({{"Chapter 1", ""}, {"", ""}});
    // No picture named "gone" was put into the project's extra data, so the reference leads
    // nowhere.
    missing.blocks[1]["runs"] = Json::array({{{"image", {{"id", "gone"}}}}});
    EXPECT_EQ(evrelle::testing::error_of([&] { evrelle::testing::read_stream(missing); }),
              "A manuscript image is unavailable. Reopen it before publishing.");
}

TEST(ReadingBlocks, BookDetailsAroundTheManuscript) {
    // A record kept only for the Publish pages does not switch to the Format content.
    model::ProjectRecord project = evrelle::testing::reading_manuscript({{"Chapter 1", ""}, {"Text.", ""}, {"More.", ""}});
    // The publishMatterOnly flag makes the difference here: in the table test below, a publishing
    // record with the version alone stands for the Format content.
    project.settings["publishing"] = {{"version", 1}, {"publishMatterOnly", true}};
    const std::vector<publishing::Section> details{
        evrelle::testing::details_section("Dedication", "front", "", {"For N."}),
        evrelle::testing::details_section("About the Author", "back", "About the Author", {"N writes.", "Lives by the sea."})};
    const Json blocks = evrelle::testing::read_stream(project, Json::object(), details).blocks;
    // Two blocks for the Dedication (heading and one paragraph), three from the manuscript, and
    // three for About the Author (heading and two paragraphs).
    ASSERT_EQ(blocks.size(), 8u);
    // The Dedication has a blank heading but keeps its name as text, stays in the navigation and
    // does not count toward completion. An opener is its own section, so id and sectionId agree.
    EXPECT_EQ(blocks[0], (Json{{"id", "book-details:dedication:heading"},
                               {"sectionId", "book-details:dedication:heading"},
                               {"kind", "sectionOpening"},
                               {"text", "Dedication"},
                               {"heading", ""},
                               {"label", ""},
                               {"region", "front"},
                               {"includeInNavigation", true},
                               {"countsTowardCompletion", false},
                               {"sourceIndex", 0}}));
    EXPECT_EQ(blocks[1]["kind"], "paragraph");
    EXPECT_EQ(blocks[1]["indent"], false);
    for (int n = 2; n < 5; ++n) {
        // Two numberings run side by side: sourceIndex counts the whole stream,
        // manuscriptSourceIndex starts again at the first manuscript block. Block 2 is therefore 2
        // in one and 0 in the other.
        EXPECT_EQ(blocks[size_t(n)]["sourceIndex"], n);
        EXPECT_EQ(blocks[size_t(n)]["manuscriptSourceIndex"], n - 2);
    }
    EXPECT_EQ(blocks[5]["region"], "back");
    // Block 7 is the last paragraph, two after its heading at 5, and still names that heading as
    // its section.
    EXPECT_EQ(blocks[7]["sectionId"], "book-details:about-the-author:heading");
    EXPECT_FALSE(blocks[7].contains("manuscriptSourceIndex"));
}

TEST(ReadingBlocks, DetailsReplaceOnlyFrontAndBackMatterOfTheirKinds) {
    const auto section = [](const char* kind, const char* region) {
        publishing::Section made;
        // The id joins kind and region, which lets the final order be read straight from the ids
        // and tells the two Dedications apart.
        made.id = QString::fromLatin1(kind) + region;
        made.kind = kind;
        made.region = region;
        return made;
    };
    const std::vector<publishing::Section> book{section("Title Page", "front"), section("Epigraph", "front"),
                                                section("Dedication", "body"), section("Also by the Author", "back")};
    const std::vector<publishing::Section> details{section("Dedication", "front"), section("About the Author", "back")};
    QStringList ids;
    for (const publishing::Section& placed : publishing::with_details(book, details)) ids << placed.id;
    // The book's Title Page and Also by the Author give way even though no detail has those kinds.
    // The Epigraph stays, and so does the Dedication in the body, because that region is left
    // alone. Front details go before what remains and back details after it.
    EXPECT_EQ(ids, (QStringList{"Dedicationfront", "Epigraphfront", "Dedicationbody", "About the Authorback"}));
}

// A table is one "table" block in its place, with its header row, its cells in order and their
// runs, whether the edition reads the manuscript or its Format content; the reading page shows it
// as a table in a box that scrolls sideways alone.
TEST(ReadingBlocks, TablesAreCarriedAsTables) {
    model::ProjectRecord project = evrelle::testing::table_record({{"rows", 2}, {"columns", 2}, {"headerRows", 1}});
    project.blocks.insert(project.blocks.begin(), evrelle::testing::paragraph_block("Chapter 1"));
    project.blocks[0]["paragraph"] = {{"styleId", "heading1"}};
    // The plain manuscript has to be read first: the second pass adds the publishing record to the
    // same project, and it stays there afterwards.
    for (const bool format : {false, true}) {
        SCOPED_TRACE(format ? "Format content" : "manuscript");
        if (format) project.settings["publishing"] = {{"version", 1}};
        const ReadStream stream = evrelle::testing::read_stream(project);
        // The pointers refer into stream.blocks, so the stream must outlive them and stay
        // unchanged while they are used.
        std::vector<const Json*> tables;
        for (const Json& block : stream.blocks)
            if (block["kind"] == "table") tables.push_back(&block);
        ASSERT_EQ(tables.size(), 1u);
        const Json& table = *tables[0];
        // The plain text of a table separates cells with tabs and rows with line breaks.
        EXPECT_EQ(table["text"], "r0c0\tr0c1\nr1c0\tr1c1");
        ASSERT_EQ(table["table"]["cells"].size(), 4u);
        EXPECT_EQ(table["table"]["headerRows"], 1);
        // Cells are listed row by row, so index 3 of a table two columns wide is row 1, column 1.
        EXPECT_EQ(table["table"]["cells"][3]["row"], 1);
        EXPECT_EQ(table["table"]["cells"][3]["column"], 1);
        EXPECT_EQ(table["table"]["cells"][3]["paragraphs"][0]["runs"][0]["text"], "r1c1");
        EXPECT_EQ(stream.blocks.back()["text"], "After the table.");
        // The whole table takes one position in the stream, and the numbering goes on without a
        // gap after it.
        for (size_t n = 0; n < stream.blocks.size(); ++n) EXPECT_EQ(stream.blocks[n]["sourceIndex"], n);

        const QString html = reading_html(stream.blocks, Json::object());
        EXPECT_TRUE(html.contains(".table-box{overflow-x:auto;max-width:100%")) << html.toStdString();
        EXPECT_TRUE(html.contains("<div class=\"table-box\"><table")) << html.toStdString();
        EXPECT_TRUE(html.contains("<thead><tr><th><p>r0c0</p></th><th><p>r0c1</p></th></tr></thead>"
                                  "<tbody><tr><td><p>r1c0</p></td><td><p>r1c1</p></td></tr></tbody></table></div>"))
            << html.toStdString();
    }
    // A picture's link goes with it, in a paragraph and in a cell, and the page shows the picture
    // inside its link.
    project.extra.set("images/pic", evrelle::testing::small_png(1));
    const auto linked_picture = [](const char* target) { return Json{{"image", {{"id", "pic"}}}, {"link", target}}; };
    // Placed right after the chapter heading, which is why the next line finds it at index 1.
    project.blocks.insert(project.blocks.begin() + 1, evrelle::testing::paragraph_block(""));
    project.blocks[1]["runs"] = Json::array({linked_picture("https://example.org/body")});
    // A cell's paragraph is found by its text among the project's blocks. The picture is added
    // after that text, so the page must show "r1c1" first and the linked picture next.
    for (Json& block : project.blocks)
        if (json_text(block["runs"][0], "text") == "r1c1") block["runs"].push_back(linked_picture("https://example.org/cell"));
    for (const bool format : {false, true}) {
        SCOPED_TRACE(format ? "Format content" : "manuscript");
        // The loop above left the publishing record behind, so the manuscript pass has to remove
        // it to read the manuscript again.
        if (format) project.settings["publishing"] = {{"version", 1}};
        else project.settings.erase("publishing");
        const ReadStream stream = evrelle::testing::read_stream(project);
        const QString html = reading_html(stream.blocks, Json::object());
        // Both links use the same stored picture, so the first asset names the file expected in
        // the paragraph and in the cell.
        const QString entry = stream.assets.begin()->first;
        EXPECT_TRUE(html.contains(QStringLiteral(R"(<a href="https://example.org/body"><img src="%1" alt=""></a>)").arg(entry)))
            << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral(R"(<td><p>r1c1<a href="https://example.org/cell"><img src="%1" alt=""></a></p></td>)").arg(entry)))
            << html.toStdString();
    }
    // A page without a table keeps its style sheet.
    EXPECT_FALSE(reading_html(Json::array({{{"kind", "paragraph"}, {"text", "x"}, {"runs", Json::array()}}}), Json::object())
                     .contains("table-box"));
}
