#include "aids/engine/revision_compare.h"
#include "common/error.h"
#include "common/ids.h"
#include "fixtures/paragraph_records.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::aids;
using evrelle::testing::manuscript_of;
using evrelle::testing::paragraph_block;

namespace {

std::string parts_text(const CompareRow& row) {
    std::string text;
    for (const ComparePart& part : row.parts) {
        if (!text.empty()) text += " | ";
        text += std::string(tag_name(part.tag)) + " '" + part.earlier.toStdString() + "'/'" + part.later.toStdString() + "'";
    }
    return text;
}

const SectionRecord& section_of(const Comparison& result, const QString& label) {
    for (const SectionRecord& record : result.chapters)
        if (record.label == label) return record;
    throw Error("no section " + label);
}

void set_text(model::ProjectRecord& project, size_t block, const QString& text) {
    project.blocks[block]["runs"][0]["text"] = text.toStdString();
}

}  // namespace

TEST(RevisionCompare, TextsTokensAndSections) {
    Json scene = {{"id", uid().toStdString()}, {"type", "sceneBreak"}};
    Json pictured = paragraph_block("Before ");
    pictured["runs"].push_back({{"image", {{"id", "x"}}}});
    pictured["runs"].push_back({{"text", "after"}});
    EXPECT_EQ(block_text(scene), "* * *");
    EXPECT_EQ(block_text(pictured), "Before after");
    EXPECT_EQ(block_text(Json{{"id", "p"}, {"type", "pageBreak"}}), "");

    EXPECT_EQ(tokens("It's  9_lives—café 😀x"),
              (QStringList{"It", "'", "s", "  ", "9_lives", "—", "café", " ", "😀", "x"}));
    EXPECT_EQ(tokens(""), QStringList());

    const QString long_title = "Chapter " + QString(113, 'x');  // 121 characters
    const model::ProjectRecord book = manuscript_of(
        {"Foreword words.", "  PROLOGUE ", "Prologues are not titles", "Chapter 3: The Storm", "Rain.", "chapter",
         "Part Two", long_title, "Epilogue"});
    EXPECT_EQ(chapters(book.blocks),
              (QStringList{OPENING_SECTION, "PROLOGUE", "PROLOGUE", "Chapter 3: The Storm", "Chapter 3: The Storm",
                           "Chapter 3: The Storm", "Part Two", "Part Two", "Epilogue"}));
}

TEST(RevisionCompare, TheCatExample) {
    const model::ProjectRecord older = manuscript_of({"The cat sat on the mat."});
    model::ProjectRecord newer = older;
    set_text(newer, 0, "The dog sat on a mat!");
    const Comparison result = compare(older, newer);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(parts_text(result.rows[0]),
              "equal 'The '/'The ' | replace 'cat'/'dog' | equal ' sat on '/' sat on ' | replace 'the'/'a' | "
              "equal ' mat'/' mat' | replace '.'/'!'");
    EXPECT_EQ(result.rows[0].change, 0);
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.changed, 1);
    EXPECT_EQ(result.original, 6);
    EXPECT_EQ(result.current, 6);
}

TEST(RevisionCompare, EdgeCases) {
    const model::ProjectRecord base = manuscript_of({"Opening line.", "Chapter 1", "First words here.", "Chapter 2",
                                                     "Second chapter words.", "Last one."});
    struct Case {
        const char* what;
        std::function<void(model::ProjectRecord&)> change;
        // rows as "tag-of-row:change", e.g. "=" unchanged, "~0" changed, "+1" later only, "-2" earlier only
        std::string rows;
        int changed;
        qint64 added, removed;
        bool layout = false;
    };
    auto row_signature = [](const Comparison& result) {
        std::string text;
        for (const CompareRow& row : result.rows) {
            const bool earlier_only = row.parts.size() == 1 && row.parts[0].tag == EditTag::Delete;
            const bool later_only = row.parts.size() == 1 && row.parts[0].tag == EditTag::Insert;
            text += !row.change ? "=" : earlier_only ? "-" : later_only ? "+" : row.formatting ? "f" : "~";
        }
        return text;
    };
    const Case cases[] = {
        {"identical", [](model::ProjectRecord&) {}, "======", 0, 0, 0},
        {"inserted between two", [](model::ProjectRecord& p) { p.blocks.insert(p.blocks.begin() + 1, paragraph_block("New words in.")); },
         "=+=====", 1, 3, 0},
        {"inserted empty", [](model::ProjectRecord& p) { p.blocks.insert(p.blocks.begin() + 1, paragraph_block("")); },
         "=~=====", 1, 0, 0},
        {"deleted", [](model::ProjectRecord& p) { p.blocks.erase(p.blocks.begin() + 5); }, "=====-", 1, 0, 2},
        {"replaced by another id", [](model::ProjectRecord& p) { p.blocks[2] = paragraph_block("Other words."); },
         "==~===", 1, 1, 2},
        {"alignment only", [](model::ProjectRecord& p) { p.blocks[4]["paragraph"]["alignment"] = 4; }, "====f=", 1, 0, 0},
        {"bold runs", [](model::ProjectRecord& p) { p.blocks[0]["runs"][0]["bold"] = true; }, "f=====", 1, 0, 0},
        {"margins only", [](model::ProjectRecord& p) { p.settings["top"] = 2000; }, "======", 0, 0, 0, true},
        {"font only", [](model::ProjectRecord& p) { p.settings["font"] = "Inter"; }, "======", 0, 0, 0, true},
        {"picture added", [](model::ProjectRecord& p) { p.blocks[2]["runs"].push_back({{"image", {{"id", "i"}}}}); },
         "==f===", 1, 0, 0},
    };
    for (const Case& c : cases) {
        model::ProjectRecord newer = base;
        c.change(newer);
        const Comparison result = compare(base, newer);
        EXPECT_EQ(row_signature(result), c.rows) << c.what;
        EXPECT_EQ(result.changed, c.changed) << c.what;
        EXPECT_EQ(result.added, c.added) << c.what;
        EXPECT_EQ(result.removed, c.removed) << c.what;
        EXPECT_EQ(result.layout, c.layout) << c.what;
        if (result.changed == 0)
            for (const SectionRecord& section : result.chapters) {
                EXPECT_EQ(section.changed, 0) << c.what;
                EXPECT_TRUE(section.anchor.has_value()) << c.what;
            }
    }
    const Comparison same = compare(base, base);
    EXPECT_EQ(section_of(same, OPENING_SECTION).anchor, 0);
    EXPECT_EQ(section_of(same, "Chapter 1").anchor, 1);
    EXPECT_EQ(section_of(same, "Chapter 2").anchor, 3);
}

TEST(RevisionCompare, RenamingAChapterCountsUnderBothLabels) {
    const model::ProjectRecord older = manuscript_of({"Before any title.", "Chapter 2", "Body of two."});
    model::ProjectRecord newer = older;
    set_text(newer, 1, "Chapter Two");
    const Comparison result = compare(older, newer);
    ASSERT_EQ(result.chapters.size(), 3u);
    EXPECT_EQ(result.chapters[0].label, OPENING_SECTION);
    EXPECT_EQ(result.chapters[1].label, "Chapter 2");
    EXPECT_EQ(result.chapters[2].label, "Chapter Two");
    for (size_t k : {size_t(1), size_t(2)}) {
        EXPECT_EQ(result.chapters[k].changed, 1);
        EXPECT_EQ(result.chapters[k].words, 4);
        EXPECT_EQ(result.chapters[k].anchor, 1);
    }
    EXPECT_EQ(result.rows[1].chapter, "Chapter Two");
    EXPECT_EQ(result.rows[2].chapter, "Chapter Two");
    EXPECT_EQ(result.chapters[0].anchor, 0);
    EXPECT_EQ(result.chapters[0].changed, 0);
}

TEST(RevisionCompare, RenderIsExact) {
    const model::ProjectRecord older = manuscript_of({"a<b & \"c\"", "Same 'text'."});
    model::ProjectRecord newer = older;
    set_text(newer, 0, "a<b & \"d\"");
    newer.blocks[1]["paragraph"]["alignment"] = 4;
    const auto pages = render(compare(older, newer), "#aa0000", "#111111", "#fefefe");
    const QString head = R"(<html><body style="color:#111111;background-color:#fefefe">)";
    const QString del = R"(<span style="color:#aa0000;text-decoration:line-through">)";
    const QString add = R"(<span style="color:#aa0000;font-weight:bold;text-decoration:underline">)";
    const QString row0 = R"(<a name="row0"></a><a name="change0"></a>)";
    const QString row1 = R"(<a name="change1"></a>)";  // no section starts at it
    const QString same = "Same &#x27;text&#x27;.<em> [Formatting changed]</em></p>";
    const QString start = R"(a&lt;b &amp; &quot;)";
    const QString p = R"(<p style="white-space:pre-wrap">)";
    EXPECT_EQ(pages[0], head + p + row0 + start + del + "c</span>" + add + "d</span>&quot;</p>" + p + row1 + same +
                            "</body></html>");
    EXPECT_EQ(pages[1], head + p + row0 + start + del + "c</span>&quot;</p>" + p + row1 + same + "</body></html>");
    EXPECT_EQ(pages[2], head + p + row0 + start + add + "d</span>&quot;</p>" + p + row1 + same + "</body></html>");

    EXPECT_THROW(render(compare(older, newer), "red\"><script>", "#000000", "#ffffff"), Error);
}

// A page names only the rows that a section or a change is reached at: named anchors on every
// paragraph of a book made setting the page take seconds.
TEST(RevisionCompare, PagesNameOnlyTheRowsJumpsReach) {
    QStringList paragraphs;
    for (int i = 0; i < 1000; ++i)
        paragraphs << (i == 500 ? QStringLiteral("Chapter 2") : QStringLiteral("Paragraph %1 of the book.").arg(i));
    const model::ProjectRecord older = manuscript_of(paragraphs);
    model::ProjectRecord newer = older;
    set_text(newer, 700, "A paragraph written again.");
    const Comparison result = compare(older, newer);
    ASSERT_EQ(result.rows.size(), 1000u);
    for (const QString& page : render(result, "#aa0000", "#111111", "#fefefe")) {
        EXPECT_EQ(page.count("<a name="), 3);
        for (const char* name : {"row0", "row500", "change0"})
            EXPECT_TRUE(page.contains(QStringLiteral("<a name=\"%1\"></a>").arg(QLatin1String(name)))) << name;
    }
}
