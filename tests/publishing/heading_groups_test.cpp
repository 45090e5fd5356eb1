/*
 * Checks how consecutive headings are joined into one group, both on manuscript blocks and on the
 * flatter blocks of the reading edition. Two small builders turn short descriptions into JSON,
 * which goes to the grouping functions, and the results are compared by block index or by the
 * fields written back. Manuscript cases read the heading level from paragraph properties or
 * styles. Reading cases annotate the array in place, so their assertions look at the same object
 * that was passed in.
 */
#include "publishing/block_values.h"
#include "publishing/heading_groups.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

// Manuscript blocks written as short codes: "h1".."h9" a heading of that style level, "" a blank
// paragraph, "p" prose, "***" a scene marker, "page-h2" a heading 2 on a new page, "list", "cell"
// and "image" paragraphs.
Json native_blocks(const std::vector<std::string>& codes) {
    Json blocks = Json::array();
    for (const std::string& code : codes) {
        // The id follows the position, so the first block is b0 and the second b1.
        Json block = {{"id", "b" + std::to_string(blocks.size())}, {"type", "paragraph"}, {"runs", {{{"text", "Words"}}}}};
        // Two spaces rather than no text, so whitespace alone has to count as blank for the
        // grouping cases to hold.
        if (code.empty()) block["runs"] = Json::array({{{"text", "  "}}});
        else if (code == "***") block["runs"] = Json::array({{{"text", "***"}}});
        else if (code == "list") block["list"] = {{"id", "l"}, {"level", 1}, {"style", "bullet"}};
        else if (code == "cell") block["tableCell"] = {{"row", 0}, {"column", 0}};
        else if (code == "image") block["runs"] = Json::array({{{"image", {{"id", "i"}}}}});
        if (code.rfind("page-", 0) == 0) block["paragraph"]["pageBreakBefore"] = true;
        // Everything after the first 'h' is parsed as the level: "page-h2" finds it at index 5 and
        // yields 2. A new code containing 'h' without a number behind it would make std::stoi
        // throw.
        if (const size_t at = code.find('h'); at != std::string::npos && code != "p")
            block["paragraph"]["outlineLevel"] = std::stoi(code.substr(at + 1));
        blocks.push_back(block);
    }
    return blocks;
}

// Builds one reading block; keys in extra are merged last, so they replace id, kind or text if
// they share a name.
Json read_block(const char* id, const char* kind, const char* text, Json extra = Json::object()) {
    Json block = {{"id", id}, {"kind", kind}, {"text", text}};
    block.update(extra);
    return block;
}

}  // namespace

TEST(HeadingGroups, NativeGroups) {
    struct Case {
        std::vector<std::string> blocks;
        std::vector<HeadingGroup> groups;
    };
    // Each expected group lists the heading indices, then the indices it spans including blanks
    // between headings, then the levels. In the first case headings 0, 3 and 5 span blocks 0 to 5.
    // Levels must rise but may skip, so h1, h3 groups while h2, h2 does not. Trailing blanks stay
    // outside, and a page break starts afresh, leaving the earlier h1 ungrouped.
    const Case cases[] = {
        {{"h1", "", "", "h2", "", "h3", "p"}, {HeadingGroup({0, 3, 5}, {0, 1, 2, 3, 4, 5}, {1, 2, 3})}},
        {{"h2", "h2"}, {}},
        {{"h1", "h3"}, {HeadingGroup({0, 1}, {0, 1}, {1, 3})}},
        {{"h1", "h2", "h1", "h2"}, {HeadingGroup({0, 1}, {0, 1}, {1, 2}), HeadingGroup({2, 3}, {2, 3}, {1, 2})}},
        {{"h1", "page-h2", "h3"}, {HeadingGroup({1, 2}, {1, 2}, {2, 3})}},
        {{"h1", "***", "h2"}, {}},
        {{"h1", "list", "h2"}, {}},
        {{"h1", "cell", "h2"}, {}},
        {{"h1", "image", "h2"}, {}},
        {{"h1", "p", "h2"}, {}},
        {{"h1", "h2", "", ""}, {HeadingGroup({0, 1}, {0, 1}, {1, 2})}},
    };
    for (const Case& c : cases) EXPECT_EQ(native_heading_groups(native_blocks(c.blocks), Json::object()), c.groups);

    // A style that is a heading counts as much as an outline level on the paragraph.
    Json styled = native_blocks({"p", "p"});
    styled[0]["paragraph"] = {{"styleId", "heading1"}};
    styled[1]["paragraph"] = {{"style", "Heading 2"}};
    EXPECT_EQ(native_heading_groups(styled, Json::object()).size(), 1u);
}

TEST(HeadingGroups, HeadingLevelAndSemanticRuns) {
    const auto level_of = [](const Json& outline) {
        return heading_level({{"paragraph", {{"outlineLevel", outline}}}}, Json::object());
    };
    // Non-numeric and negative levels give 0, fractions are cut off (2.7 becomes 2), and 12 is
    // capped at 9.
    EXPECT_EQ(level_of("x"), 0);
    EXPECT_EQ(level_of(2.7), 2);
    EXPECT_EQ(level_of(12), 9);
    EXPECT_EQ(level_of(-3), 0);
    // The heading style wins over the outline level: 3, not 1.
    EXPECT_EQ(heading_level({{"paragraph", {{"styleId", "heading3"}, {"outlineLevel", 1}}}}, Json::object()), 3);
    // A custom style has no level in its name, so it is looked up by id in the settings.
    const Json settings = {{"styles", {{"custom", {{"id", "custom"}, {"displayName", "Part"}, {"outlineLevel", 2}}}}}};
    EXPECT_EQ(heading_level({{"paragraph", {{"styleId", "custom"}}}}, settings), 2);

    const Json block = {{"runs",
                         {{{"text", "A"}, {"bold", true}, {"size", 14}, {"font", "Lora"}, {"color", "#f00"}},
                          {{"image", {{"id", "i"}}}},
                          {{"text", "b"}, {"font", "EB Garamond"}, {"vertical", "superscript"}}}}};
    // Size, colour and font are dropped and the image run disappears, so result index 1 is the
    // third input run.
    EXPECT_EQ(semantic_runs(block), Json::array({{{"text", "A"}, {"bold", true}},
                                                 {{"text", "b"}, {"vertical", "superscript"}}}));
    // With a base font given, a run keeps its font only where it differs from that base.
    EXPECT_EQ(semantic_runs(block, QStringLiteral("EB Garamond"))[0]["font"], "Lora");
    EXPECT_FALSE(semantic_runs(block, QStringLiteral("EB Garamond"))[1].contains("font"));
}

TEST(HeadingGroups, ReadingEditionAdapters) {
    Json opening = Json::array({read_block("a", "paragraph", "  "), read_block("b", "paragraph", "Part One", {{"headingLevel", 1}}),
                                read_block("c", "paragraph", "The Crossing", {{"style", "Heading 2"}}),
                                read_block("d", "paragraph", "Prose.")});
    // Only a blank block precedes the headings here, so the group opens a section and its first
    // heading changes kind.
    annotate_read_groups(opening);
    EXPECT_EQ(opening[1]["kind"], "sectionOpening");
    EXPECT_EQ(opening[1]["heading"], "Part One");
    EXPECT_EQ(opening[1]["label"], "");
    EXPECT_EQ(opening[2]["kind"], "heading");
    EXPECT_EQ(opening[2]["heading"], "The Crossing");
    // Members point to the id of the group's first heading, and only the last one carries a true
    // end flag.
    EXPECT_EQ(opening[2]["headingGroup"], "b");
    EXPECT_EQ(opening[2]["headingGroupEnd"], true);
    EXPECT_EQ(opening[1]["headingGroupEnd"], false);
    EXPECT_EQ(opening[1]["headingGroupOpening"], true);
    EXPECT_EQ(opening[2]["sectionId"], "b");
    EXPECT_EQ(opening[3]["sectionId"], "b");
    // Indexing a mutable Json yields null for a missing key too, so this holds whether the field
    // is absent or null.
    EXPECT_TRUE(opening[0]["sectionId"].is_null());

    Json later = Json::array({read_block("p", "chapter", "One", {{"chapterIndex", 7}}), read_block("q", "paragraph", "Prose."),
                              read_block("r", "paragraph", "Heading", {{"headingLevel", 1}}),
                              read_block("s", "paragraph", "Sub", {{"style", "heading 2"}}),
                              read_block("t", "paragraph", "More", {{"chapterIndex", 3}})});
    annotate_read_groups(later);
    // Following a chapter and prose, the group opens nothing: its first heading stays a paragraph
    // and the section remains "p".
    EXPECT_EQ(later[2]["kind"], "paragraph");
    EXPECT_EQ(later[3]["kind"], "heading");
    EXPECT_EQ(later[2]["headingGroupOpening"], false);
    EXPECT_EQ(later[3]["headingGroupOpening"], false);
    // Incoming chapter numbers are not kept: 7 becomes 0 on the chapter, and the stray 3 on a
    // plain paragraph is removed.
    EXPECT_EQ(later[0]["chapterIndex"], 0);
    EXPECT_FALSE(later[4].contains("chapterIndex"));
    EXPECT_EQ(later[4]["sectionId"], "p");

    const Json stream = Json::array({read_block("0", "paragraph", "Prose."), read_block("1", "paragraph", "A", {{"headingLevel", 1}}),
                                     read_block("2", "paragraph", ""), read_block("3", "paragraph", "B", {{"headingLevel", 2}}),
                                     read_block("4", "paragraph", "Prose.")});
    // Two blocks would cut between A and B, so the prefix grows to the end of the group at index
    // 3, giving four blocks. A limit of one ends before the group and needs no extension.
    EXPECT_EQ(complete_heading_prefix(stream, 2).size(), 4u);
    EXPECT_EQ(complete_heading_prefix(stream, 1).size(), 1u);
    EXPECT_EQ(complete_heading_prefix(stream), stream);
    // A break before the second heading separates them.
    Json broken = stream;
    broken[3]["breakBefore"] = true;
    EXPECT_TRUE(read_heading_groups(broken).empty());
}
