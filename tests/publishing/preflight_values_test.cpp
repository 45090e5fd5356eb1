/*
 * Pins the exact results of three publishing steps: reading a chapter number from a heading,
 * finding words repeated side by side in a project's blocks, and marking code listings so that
 * page breaks suit their lines. The repetition tests build paragraphs out of runs and expect
 * positions in UTF-16 units over the paragraph's whole text, with images and code counted even
 * though they raise nothing. The listing test passes its elements through the marking step, which
 * changes them in place, and then reads the flags back.
 */
#include "aids/engine/repeated_words.h"
#include "publishing/block_values.h"
#include "publishing/preflight_shape.h"
#include "publishing/repetition_issues.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;

TEST(PreflightValues, ChapterNumbers) {
    // The word must come first with a number after it; letter case doesn't matter, nor whether a
    // hyphen or a space joins tens and units. Zero and a number too large for qint64, such as the
    // 30-digit one, give none. In "Twenty-Ten", ten is no unit that can be added to twenty, so the
    // result is 20, not 30.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {"Chapter 7", 7},
        {"chapter twenty-one", 21},
        {"Chapter Twenty One", 21},
        {"CHAPTER ONE HUNDRED", 100},
        {"Chapter Zero", std::nullopt},
        {"Chapter the First", std::nullopt},
        {"Chapter 012", 12},
        {"Chapter Four: The Storm", 4},
        {"Chapter Ninety-Nine", 99},
        {"Chapter Twenty-Ten", 20},
        {"Chapter 123456789012345678901234567890", std::nullopt},
        {"The Chapter 3", std::nullopt},
        {"Chapter", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(chapter_number(text), number) << text.toStdString();
}

// Code paragraphs (by id or display name) raise none: command output repeats words on purpose.
TEST(PreflightValues, RepetitionsCountUtf16AndKeepStableIds) {
    model::ProjectRecord project = model::new_project();
    project.blocks = Json::array({
        {{"id", "a"}, {"type", "paragraph"}, {"runs", {{{"image", {{"id", "i"}}}}, {{"text", " the the end"}}}}},
        {{"id", "b"}, {"type", "sceneBreak"}, {"runs", {{{"text", "is is"}}}}},
        {{"id", "c"}, {"type", "paragraph"}, {"runs", {{{"text", "\xF0\x9F\x98\x80 so so"}}}}},
        {{"id", "d"}, {"type", "paragraph"}, {"runs", {{{"text", "is is"}}}}},
        {{"id", "e"}, {"type", "paragraph"}, {"paragraph", {{"styleId", "code"}}}, {"runs", {{{"text", "root root"}}}}},
        {{"id", "f"}, {"type", "paragraph"}, {"paragraph", {{"style", "Code"}}}, {"runs", {{{"text", "root root"}}}}},
    });
    // An exemption names the repeated pair, not a place, so it covers "is is" in any block of the
    // project. That silences "d" and leaves issues for "a" and "c" alone.
    aids::repeated_words::set_exemptions(project, {"is is"});
    const std::vector<Issue> issues = repeated_word_issues(project);
    ASSERT_EQ(issues.size(), 2u);
    // The image takes one unit, U+FFFC, at 0 and the space is at 1, so "the the" starts at 2. Its
    // seven units put the end at 9, one past the last letter.
    EXPECT_EQ(issues[0].start, 2);
    EXPECT_EQ(issues[0].end, 9);
    EXPECT_EQ(issues[0].location, "Paragraph 1");
    EXPECT_EQ(issues[0].message, QStringLiteral(u"Review \u201Cthe the\u201D. This may be intentional."));
    EXPECT_EQ(issues[0].title, "Possible accidental repetition");
    EXPECT_EQ(issues[0].rule, "adjacent_repetition");
    EXPECT_EQ(issues[0].repeated_pair, "the the");
    EXPECT_TRUE(issues[0].intentional_allowed);
    const QString text = QStringLiteral(u"\uFFFC the the end");
    // The id is built from the block's id, its text with the image placeholder, and both offsets.
    // It stays the same from run to run, but an edit to the paragraph gives the issue a new id.
    EXPECT_EQ(issues[0].id, "repeat:" + digest(Json::array({"a", to_std(text), 2, 9})));
    EXPECT_EQ(issues[0].source->fingerprint, digest(text));
    EXPECT_FALSE(issues[0].source->before_id.has_value());
    EXPECT_EQ(issues[1].start, 3);  // the emoji is two UTF-16 units
    EXPECT_EQ(issues[1].end, 8);
    // The location counts every block, so the scene break "b" takes number 2 and "c" is 3.
    EXPECT_EQ(issues[1].location, "Paragraph 3");
}

// Inline code is read as typed: an option and its value ("--path PATH") raise nothing, nor does
// a word repeated across the edge of code, nor one set apart from its twin (a bold option, then its
// value in italics); prose on either side of code, and a slip across runs set alike, are still read.
TEST(PreflightValues, RepetitionsSkipInlineCodeAndItsEdges) {
    const Json code_style = {{"characterStyle", "code"}, {"font", "DejaVu Sans Mono"}};
    const auto code = [&](const char* text) {
        Json run = code_style;
        run["text"] = text;
        return run;
    };
    const auto prose = [](const char* text) { return Json{{"text", text}}; };
    struct Case {
        const char* what;
        Json runs;
        std::vector<QString> found;
    };
    const Case cases[] = {
        {"code alone", Json::array({prose("Use "), code("--path PATH"), prose(" here.")}), {}},
        {"code face without the style", Json::array({Json{{"text", "size SIZE"}, {"font", "DejaVu Sans Mono"}}}), {}},
        {"prose word then the same word in code", Json::array({prose("the namespace "), code("namespace")}), {}},
        {"code then the same word in prose", Json::array({code("path"), prose(" path is set")}), {}},
        {"prose around code", Json::array({prose("the the "), code("x x"), prose(" is is")}), {"the the", "is is"}},
        {"an option in bold, its value in italics",
         Json::array({Json{{"text", "--max-size"}, {"bold", true}}, Json{{"text", " "}, {"bold", true}},
                      Json{{"text", "SIZE"}, {"bold", true}, {"italic", true}}}),
         {}},
        {"plain then italic", Json::array({prose("Recompress to level "), Json{{"text", "LEVEL"}, {"italic", true}}}), {}},
        {"a slip across runs set alike",
         Json::array({prose("in the"), Json{{"text", " "}, {"bold", false}}, prose("the hash")}),
         {"the the"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::ProjectRecord project = model::new_project();
        project.blocks = Json::array({{{"id", "a"}, {"type", "paragraph"}, {"runs", c.runs}}});
        std::vector<QString> found;
        for (const Issue& issue : repeated_word_issues(project)) found.push_back(issue.repeated_pair);
        // Comparing whole vectors checks the order too: pairs come in the order of the text.
        EXPECT_EQ(found, c.found);
    }
    // Offsets stay those of the paragraph's text.
    model::ProjectRecord project = model::new_project();
    project.blocks = Json::array({{{"id", "a"}, {"type", "paragraph"},
                                   {"runs", Json::array({code("\xF0\x9F\x98\x80 ab"), prose(" the the")})}}});
    const std::vector<Issue> issues = repeated_word_issues(project);
    ASSERT_EQ(issues.size(), 1u);
    // Code is skipped as a source of repetitions but still takes up room: the emoji fills 0 and 1,
    // " ab" fills 2 to 4, and the space that opens the prose is 5, so the pair runs from 6 to 13.
    EXPECT_EQ(issues[0].start, 6);
    EXPECT_EQ(issues[0].end, 13);
}

// A short listing stays on one page; a long one may break between its lines, never leaving its
// first or last line alone, whether its lines are paragraphs or joined by line separators.
TEST(PreflightValues, CodeListingsKeepTogetherByTheirLines) {
    // Makes one code paragraph for each number given, with that many lines joined by U+2028. So
    // {138} is one long paragraph, while twenty ones are a listing of the same kind split over
    // twenty paragraphs.
    const auto listing = [](std::vector<int> lines_per_paragraph) {
        std::vector<Element> elements;
        for (const int lines : lines_per_paragraph) {
            Element code;
            code.kind = QStringLiteral("BodyParagraph");
            QStringList text;
            for (int n = 0; n < lines; ++n) text << QStringLiteral("line %1").arg(n);
            code.text = text.join(QChar(0x2028));
            code.heading_format = {{"code", true}};
            elements.push_back(std::move(code));
        }
        keep_code_together(elements);
        return elements;
    };
    // A flag that was never set reads as false, so the checks below don't tell a missing flag from
    // one set to false.
    const auto flag = [](const Element& element, const char* key) { return element.heading_format.value(key, false); };
    const std::vector<Element> short_one = listing({5});
    EXPECT_TRUE(flag(short_one[0], "keepLinesTogether"));
    const std::vector<Element> joined = listing({138});
    EXPECT_FALSE(flag(joined[0], "keepLinesTogether")) << "a listing longer than a page may break between its lines";
    const std::vector<Element> split = listing(std::vector<int>(20, 1));
    // With twenty one-line paragraphs, the first is tied to the second and 18 to the last, 19, so
    // neither end can stand alone on a page. Paragraph 1 is left untied, which gives the listing a
    // place to break.
    EXPECT_TRUE(flag(split[0], "keepWithNext"));
    EXPECT_FALSE(flag(split[1], "keepWithNext"));
    EXPECT_TRUE(flag(split[18], "keepWithNext"));
    EXPECT_FALSE(flag(split[0], "keepLinesTogether"));
}
