/*
 * Checks the free functions that recognise chapter and part openers, rewrite their headings under
 * a number style, and decide scene breaks and first-line indents. The tests are tables of inputs
 * and expected results with no state between them. Number reading comes first because the heading
 * test builds on it: a numeral must yield a value before it can be written again as words or
 * digits. A failing table row prints its input text, which is how to find it.
 */
#include "publish/engine/read_openers.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

TEST(ReadOpeners, ChapterPatternNumeralsAndWords) {
    struct Case {
        QString text;
        bool chapter;
        // Empty on a matching row means the line is an opener whose numeral has no accepted value,
        // as with MMMM, IIII and 0.
        std::optional<qint64> value;
    };
    const Case cases[] = {
        {"Chapter 3: The Storm", true, 3},
        {"CHAPTER XII", true, 12},
        {u"Chapter Twenty-One \u2014 Home"_qs, true, 21},
        {"Chapter 4  Night", true, 4},
        {"Chapter 3 The Storm", false, std::nullopt},
        {"Chapter MMMCMXCIX", true, 3999},
        {"Chapter MMMM", true, std::nullopt},
        {"Chapter IIII", true, std::nullopt},
        {"chapter three hundred five", true, 305},
        {"Chapter 0", true, std::nullopt},
        {"Chapter seven. Arrival", true, 7},
        {"Chapters 3", false, std::nullopt},
        {"The chapter 3", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto match = match_chapter(c.text);
        EXPECT_EQ(bool(match), c.chapter) << c.text.toStdString();
        // The match is dereferenced here, so rows that expect no chapter skip the number check
        // altogether.
        if (match) {
            EXPECT_EQ(_chapter_integer(match->number), c.value) << c.text.toStdString();
        }
    }
    EXPECT_EQ(_chapter_words(21), "twenty-one");
    EXPECT_EQ(_chapter_words(40), "forty");
    EXPECT_EQ(_chapter_words(305), "three hundred five");
    EXPECT_EQ(_chapter_words(700), "seven hundred");
    // Past the hundreds the words give way to digits, so 1200 stays "1200".
    EXPECT_EQ(_chapter_words(1200), "1200");
    EXPECT_EQ(_chapter_integer("hundred"), std::nullopt);
    EXPECT_EQ(_chapter_integer("twenty one"), 21);
}

TEST(ReadOpeners, HeadingTextUnderNumberStyles) {
    struct Case {
        QString text;
        Json settings;
        QString heading;
    };
    const Json upper = {{"numberStyle", "CHAPTER ONE"}};
    // Number and title are hidden independently, and hiding both leaves an empty heading. "Chapter
    // IIII" keeps its wording under "One" because it has no value to restyle.
    const Case cases[] = {
        {"Chapter 7: The Storm", upper, "CHAPTER SEVEN: The Storm"},
        {"Chapter 7: The Storm", {{"numberStyle", "CHAPTER ONE"}, {"showNumber", false}}, "The Storm"},
        {"Chapter 7: The Storm", {{"numberStyle", "CHAPTER ONE"}, {"showTitle", false}}, "CHAPTER SEVEN"},
        {"Chapter 7: The Storm", {{"numberStyle", "CHAPTER ONE"}, {"showTitle", false}, {"showNumber", false}}, ""},
        {"Chapter XIV", {{"numberStyle", "One"}}, "Fourteen"},
        {"Chapter IIII", {{"numberStyle", "One"}}, "Chapter IIII"},
        {"chapter twenty-one", {{"numberStyle", "Chapter 1"}}, "Chapter 21"},
        {"Chapter 21", {{"numberStyle", "One"}}, "Twenty-One"},
        {"Chapter 305", {{"numberStyle", "One"}}, "Three Hundred Five"},
        {"Chapter three", {{"numberStyle", "1"}}, "3"},
        {"Chapter 3: The Storm", Json::object(), "Chapter 3: The Storm"},
        {"  Prologue ", {{"showTitle", false}}, ""},
        {"  Prologue ", Json::object(), "Prologue"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_opening_text(c.text, c.settings), c.heading) << c.text.toStdString();
}

TEST(ReadOpeners, RolesSceneBreaksAndIndents) {
    struct Case {
        QString text, style, kind, role;
    };
    // Without a heading style, Part or Book needs a number after it: "Two", "III" and "4" pass,
    // while "Mid" fails although its letters are all Roman digits. Heading 1 lifts that condition,
    // so "Part of the Problem" is a part.
    const Case cases[] = {
        {"", "Heading 1", "paragraph", ""},
        {"Part of me wanted to stay.", "Normal", "paragraph", ""},
        {"Book club met on Tuesdays.", "", "paragraph", ""},
        {"Part Two", "", "paragraph", "part"},
        {"BOOK III: The Return", "Normal", "paragraph", "part"},
        {"Part of the Problem", "Heading 1", "paragraph", "part"},
        {"Part 4", "", "paragraph", "part"},
        {"Book Mid", "", "paragraph", ""},
        {"Part One: a title that runs on for far too many words", "", "paragraph", ""},
        {"Chapter 1", "Normal", "paragraph", "chapter"},
        {"Anything", "", "chapter", "chapter"},
        {"Prologue", "Heading 1", "paragraph", "sectionOpening"},
        {"Aside", "heading 2", "paragraph", "heading"},
        {"Plain", "Normal", "paragraph", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_opening_role(c.text, c.style, c.kind), c.role) << c.text.toStdString();

    EXPECT_TRUE(is_read_scene_break("* * *", "paragraph", "normal"));
    EXPECT_TRUE(is_read_scene_break(" # ", "paragraph", ""));
    EXPECT_TRUE(is_read_scene_break("anything", "sceneBreak", "heading 1"));
    // A heading style outranks the stars, but the sceneBreak kind in the check above outranks a
    // heading style.
    EXPECT_FALSE(is_read_scene_break("***", "paragraph", "Heading 2"));
    EXPECT_FALSE(is_read_scene_break("*a*", "paragraph", ""));
    EXPECT_FALSE(is_read_scene_break("  ", "paragraph", ""));

    const Json defaults = Json::object();
    EXPECT_FALSE(read_paragraph_indent(defaults, "chapter"));
    EXPECT_FALSE(read_paragraph_indent(defaults, "scene"));
    EXPECT_TRUE(read_paragraph_indent(defaults, ""));
    // This setting reaches the paragraph after a chapter and leaves the one after a scene break
    // flush.
    EXPECT_TRUE(read_paragraph_indent({{"firstParagraph", "Indent"}}, "chapter"));
    EXPECT_FALSE(read_paragraph_indent({{"firstParagraph", "Indent"}}, "scene"));
}
