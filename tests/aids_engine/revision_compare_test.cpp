/*
 * Checks the comparison of two project records, from splitting text into tokens up to the finished
 * HTML pages. compare takes the earlier and the later record and gives rows of tagged parts,
 * together with word totals, counts per section and the bytes of the pictures; render then turns
 * that one result into an inline, an earlier or a later page. The comparing tests build a record,
 * copy it and edit the copy, so untouched blocks keep their ids and the edit is the whole
 * difference. Text changes, formatting changes and changes to the project's layout are told apart
 * throughout.
 */
#include "aids/engine/revision_compare.h"
#include "common/error.h"
#include "common/ids.h"
#include "fixtures/paragraph_records.h"
#include "model/record/shown_view.h"
#include "model/record/style_registry.h"

#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <functional>

using namespace evrelle;
using namespace evrelle::aids;
using evrelle::testing::manuscript_of;
using evrelle::testing::paragraph_block;

namespace {

// Flattens a row into one string so that a whole edit script can be compared at once. Both sides
// of each part are printed, so an equal part shows its text twice and a one-sided part shows an
// empty string for the other side.
std::string parts_text(const CompareRow& row) {
    std::string text;
    for (const ComparePart& part : row.parts) {
        if (!text.empty()) text += " | ";
        text += std::string(tag_name(part.tag)) + " '" + part.earlier.toStdString() + "'/'" + part.later.toStdString() + "'";
    }
    return text;
}

// Looks a section up by its label. The reference points into the given comparison, which must
// outlive it; a label that is not there throws, so a test stops instead of reading some other
// section.
const SectionRecord& section_of(const Comparison& result, const QString& label) {
    for (const SectionRecord& record : result.chapters)
        if (record.label == label) return record;
    throw Error("no section " + label);
}

// Replaces the text of the block's first run and leaves its id, its formatting and its other runs
// alone. The block must already have a run.
void set_text(model::ProjectRecord& project, size_t block, const QString& text) {
    project.blocks[block]["runs"][0]["text"] = text.toStdString();
}

}  // namespace

TEST(RevisionCompare, TextsTokensAndSections) {
    Json scene = {{"id", uid().toStdString()}, {"type", "sceneBreak"}};
    Json pictured = paragraph_block("Before ");
    // A run with an image and no text adds nothing to the block's text, so the runs on either side
    // of it join directly.
    pictured["runs"].push_back({{"image", {{"id", "x"}}}});
    pictured["runs"].push_back({{"text", "after"}});
    // A scene break has no runs but still reads as "* * *", while a page break further down reads
    // as empty.
    EXPECT_EQ(block_text(scene), "* * *");
    EXPECT_EQ(block_text(pictured), "Before after");
    EXPECT_EQ(block_text(Json{{"id", "p"}, {"type", "pageBreak"}}), "");

    // Letters, digits and underscores hold together as one token and so does a stretch of spaces,
    // while punctuation and symbols stand alone. The emoji is one token although it takes two
    // UTF-16 units. Nothing is dropped, so joining the tokens gives the text back.
    EXPECT_EQ(tokens("It's  9_lives—café 😀x"),
              (QStringList{"It", "'", "s", "  ", "9_lives", "—", "café", " ", "😀", "x"}));
    EXPECT_EQ(tokens(""), QStringList());

    const QString long_title = "Chapter " + QString(113, 'x');  // 121 characters
    // The paragraphs mix titles with near misses. "  PROLOGUE " counts once its spaces are
    // trimmed, but "Prologues are not titles", a bare "chapter" and the 121-character line do not.
    const model::ProjectRecord book = manuscript_of(
        {"Foreword words.", "  PROLOGUE ", "Prologues are not titles", "Chapter 3: The Storm", "Rain.", "chapter",
         "Part Two", long_title, "Epilogue"});
    // There is one label for each block, not one for each section. A block that is no title
    // repeats the label before it, which is why the overlong title still stands under "Part Two",
    // and text before the first title falls under OPENING_SECTION.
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
    // Neighbouring equal tokens are merged into one part, so "The" and the space after it appear
    // together. The two sides of an equal part are both filled in.
    EXPECT_EQ(parts_text(result.rows[0]),
              "equal 'The '/'The ' | replace 'cat'/'dog' | equal ' sat on '/' sat on ' | replace 'the'/'a' | "
              "equal ' mat'/' mat' | replace '.'/'!'");
    // Changed rows are numbered from 0, so 0 is a real change number and differs from having none.
    EXPECT_EQ(result.rows[0].change, 0);
    // Words are counted and punctuation is not: "cat" and "the" go, "dog" and "a" come, and the
    // swap of "." for "!" adds to neither total. Both versions therefore have 6 words.
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.added, 2);
    // This counts rows, not edits: three replacements inside one paragraph make one change.
    EXPECT_EQ(result.changed, 1);
    EXPECT_EQ(result.original, 6);
    EXPECT_EQ(result.current, 6);
}

TEST(RevisionCompare, EdgeCases) {
    // Six paragraphs in three sections: one row before any title, two under "Chapter 1" and three
    // under "Chapter 2". The case strings below have one mark for each resulting row.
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
    // Sums up each row in one character. Whether a row changed is asked by the presence of a
    // change number, so change 0 still counts. A row is one-sided when its single part is a
    // deletion or an insertion; formatting is looked at after that.
    auto row_signature = [](const Comparison& result) {
        std::string text;
        for (const CompareRow& row : result.rows) {
            const bool earlier_only = row.parts.size() == 1 && row.parts[0].tag == EditTag::Delete;
            const bool later_only = row.parts.size() == 1 && row.parts[0].tag == EditTag::Insert;
            text += !row.change ? "=" : earlier_only ? "-" : later_only ? "+" : row.formatting ? "f" : "~";
        }
        return text;
    };
    // An inserted paragraph gives a seventh row, while a deleted one keeps its row, so that case
    // still has six. The inserted empty paragraph has no text to form an Insert part and so shows
    // as "~" with no words added. In the replaced paragraph "words" survives: "First" and "here"
    // are removed and "Other" is added, giving 1 and 2.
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
        // Each case starts from a fresh copy of the base, so no edit carries over to the next one.
        model::ProjectRecord newer = base;
        c.change(newer);
        const Comparison result = compare(base, newer);
        EXPECT_EQ(row_signature(result), c.rows) << c.what;
        EXPECT_EQ(result.changed, c.changed) << c.what;
        EXPECT_EQ(result.added, c.added) << c.what;
        EXPECT_EQ(result.removed, c.removed) << c.what;
        // A change to the page settings sets this flag alone and must not mark a row or raise the
        // change count.
        EXPECT_EQ(result.layout, c.layout) << c.what;
        if (result.changed == 0)
            for (const SectionRecord& section : result.chapters) {
                // Sections are listed even when nothing changed, with a count of 0 and still with
                // a row to jump to.
                EXPECT_EQ(section.changed, 0) << c.what;
                EXPECT_TRUE(section.anchor.has_value()) << c.what;
            }
    }
    const Comparison same = compare(base, base);
    // In an unchanged section the anchor is the index of its first row. The title belongs to its
    // own section, so "Chapter 1" starts at row 1 and "Chapter 2" at row 3.
    EXPECT_EQ(section_of(same, OPENING_SECTION).anchor, 0);
    EXPECT_EQ(section_of(same, "Chapter 1").anchor, 1);
    EXPECT_EQ(section_of(same, "Chapter 2").anchor, 3);
}

TEST(RevisionCompare, RenamingAChapterCountsUnderBothLabels) {
    const model::ProjectRecord older = manuscript_of({"Before any title.", "Chapter 2", "Body of two."});
    model::ProjectRecord newer = older;
    // The title's text changes but its block stays, so the two titles meet in one row instead of
    // becoming a deletion and an insertion.
    set_text(newer, 1, "Chapter Two");
    const Comparison result = compare(older, newer);
    ASSERT_EQ(result.chapters.size(), 3u);
    EXPECT_EQ(result.chapters[0].label, OPENING_SECTION);
    EXPECT_EQ(result.chapters[1].label, "Chapter 2");
    EXPECT_EQ(result.chapters[2].label, "Chapter Two");
    // The one changed row is charged to the old label and to the new one, and both lead to it.
    // Adding up the sections' counts would therefore give 2 for a single change.
    for (size_t k : {size_t(1), size_t(2)}) {
        EXPECT_EQ(result.chapters[k].changed, 1);
        EXPECT_EQ(result.chapters[k].words, 4);
        EXPECT_EQ(result.chapters[k].anchor, 1);
    }
    // A row carries the label it has in the later version, and so does the unchanged paragraph
    // under the renamed title.
    EXPECT_EQ(result.rows[1].chapter, "Chapter Two");
    EXPECT_EQ(result.rows[2].chapter, "Chapter Two");
    EXPECT_EQ(result.chapters[0].anchor, 0);
    EXPECT_EQ(result.chapters[0].changed, 0);
}

TEST(RevisionCompare, RenderIsExact) {
    const model::ProjectRecord older = manuscript_of({"a<b & \"c\"", "Same 'text'."});
    model::ProjectRecord newer = older;
    set_text(newer, 0, "a<b & \"d\"");
    // The second paragraph keeps its text and gets a new alignment, so its row must show as
    // changed by a note and not by marked words.
    newer.blocks[1]["paragraph"]["alignment"] = 4;
    const Comparison result = compare(older, newer);
    // Renders the same comparison for each page with fixed colours: the first marks the changes,
    // the other two are the page's text and background.
    const auto page = [&](ComparePage which, const QString& heading = {}) {
        return render(result, which, "#aa0000", "#111111", "#fefefe", heading);
    };
    const QString head = R"(<html><body style="color:#111111;background-color:#fefefe">)";
    const QString del = R"(<span style="color:#aa0000;text-decoration:line-through">)";
    const QString add = R"(<span style="color:#aa0000;font-weight:bold;text-decoration:underline">)";
    const QString same = "Same &#x27;text&#x27;.<em> [Formatting changed]</em></p>";
    // This is the part both versions share, up to and including the opening quote. The closing
    // quote is equal too, so it follows the marked letter without a span.
    const QString start = R"(a&lt;b &amp; &quot;)";
    // The row number travels in the paragraph's user state, and pre-wrap keeps runs of spaces that
    // HTML would otherwise collapse.
    const QString p0 = R"(<p style="white-space:pre-wrap;-qt-user-state:0">)";
    const QString p1 = R"(<p style="white-space:pre-wrap;-qt-user-state:1">)";
    // The inline page puts the removed text before the added text. The two pages after it each
    // leave out the other side's part but keep the formatting note.
    EXPECT_EQ(page(ComparePage::Inline), head + p0 + start + del + "c</span>" + add + "d</span>&quot;</p>" + p1 + same + "</body></html>");
    EXPECT_EQ(page(ComparePage::Earlier), head + p0 + start + del + "c</span>&quot;</p>" + p1 + same + "</body></html>");
    EXPECT_EQ(page(ComparePage::Later), head + p0 + start + add + "d</span>&quot;</p>" + p1 + same + "</body></html>");
    // A side's heading opens the body, escaped as text.
    EXPECT_EQ(page(ComparePage::Later, "Later <b>"),
              head + "<h3>Later &lt;b&gt;</h3>" + p0 + start + add + "d</span>&quot;</p>" + p1 + same + "</body></html>");

    // The colours are written into style attributes, so a string that is not a colour is refused
    // with an Error instead of being put on the page.
    EXPECT_THROW(render(result, ComparePage::Inline, "red\"><script>", "#000000", "#ffffff"), Error);
}

// Pictures follow their paragraph's text: each side's on its own page, the later side's inline
// (the earlier's for a paragraph the later version removed); their bytes come with the result.
TEST(RevisionCompare, PagesShowEachSidesPictures) {
    model::ProjectRecord older = manuscript_of({"Kept", "Swapped", "Removed"});
    // Adds the image after the text, which makes it run 1 of its paragraph, and stores its bytes
    // under the id the run names. Both are needed: the run places the picture and the stored entry
    // supplies its content.
    const auto picture = [](model::ProjectRecord& project, size_t block, const std::string& id) {
        project.blocks[block]["runs"].push_back({{"image", {{"id", id}, {"width", 1500}}}});
        project.extra.set("images/" + id, QByteArray::fromStdString("bytes of " + id));
    };
    picture(older, 0, "k");
    picture(older, 1, "old");
    picture(older, 2, "gone");
    // The copy is taken after the pictures are in place, so the later record starts with all three
    // and then differs by one swapped id and one removed paragraph.
    model::ProjectRecord newer = older;
    newer.blocks[1]["runs"][1]["image"]["id"] = "new";
    newer.extra.set("images/new", "bytes of new");
    newer.blocks.erase(2);
    const Comparison result = compare(older, newer);
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.changed, 2);  // the swapped picture, the removed paragraph
    // The result gathers the pictures of both sides by id: "k", which they share, counts once, and
    // "old", "gone" and "new" make four.
    ASSERT_EQ(result.pictures.size(), 4u);
    EXPECT_EQ(result.pictures.at("new"), "bytes of new");

    // Stands in for the caller's picture markup: the id in brackets is easy to find in the page
    // and cannot be confused with the paragraphs' text.
    const PictureHtml shown = [](const Json& image) { return "[" + json_text(image, std::string_view("id")) + "]"; };
    const auto rows = [&](ComparePage page) {
        const QString html = render(result, page, "#aa0000", "#111111", "#fefefe", {}, shown);
        QStringList found;
        // The ids are tried in this fixed order, so the lists compared below tell which pictures
        // are on a page and not where they stand.
        for (const QString& id : {"[k]", "[old]", "[new]", "[gone]"})
            if (html.contains(id)) found << id;
        return found;
    };
    EXPECT_EQ(rows(ComparePage::Inline), QStringList({"[k]", "[new]", "[gone]"}));
    EXPECT_EQ(rows(ComparePage::Earlier), QStringList({"[k]", "[old]", "[gone]"}));
    EXPECT_EQ(rows(ComparePage::Later), QStringList({"[k]", "[new]"}));
    // Without a way to show them, pictures give nothing, as before.
    EXPECT_FALSE(render(result, ComparePage::Inline, "#aa0000", "#111111", "#fefefe").contains("[k]"));
}

// A page names no anchor (Qt sets a page naming each changed row of a book in seconds): each row's
// first block carries the row's number as its user state instead, over rows that change,
// rows that do not, rows with several lines and a row without text, which makes no block.
TEST(RevisionCompare, PagesNumberTheirRowsInTheBlocksUserState) {
    // The empty third paragraph is row 2 and the line break in the fourth makes a second block, so
    // block positions and row numbers drift apart.
    const QStringList paragraphs{"First", "Second, unchanged", "", "Fourth\nwith a second line", "Fifth"};
    const model::ProjectRecord older = manuscript_of(paragraphs);
    model::ProjectRecord newer = older;
    set_text(newer, 0, "First, revised");
    set_text(newer, 4, "Fifth, revised");
    const Comparison result = compare(older, newer);
    ASSERT_EQ(result.rows.size(), 5u);
    ASSERT_EQ(result.changed, 2);
    // The inline page as it is, the two sides under their headings, as the dialog shows them.
    for (const auto& [which, heading] : {std::pair{ComparePage::Inline, QString()},
                                         std::pair{ComparePage::Earlier, QStringLiteral("Earlier Version")},
                                         std::pair{ComparePage::Later, QStringLiteral("Later / Current Version")}}) {
        const QString page = render(result, which, "#aa0000", "#111111", "#fefefe", heading);
        EXPECT_FALSE(page.contains("<a ")) << page.toStdString();
        QTextDocument document;
        document.setHtml(page);
        if (!heading.isEmpty()) { EXPECT_EQ(document.begin().text(), heading); }
        std::vector<std::pair<int, QString>> numbered;
        // Qt gives a block the user state -1 unless one is set. That filters out the heading and
        // the second line of "Fourth", which must not pass for rows.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            if (block.userState() >= 0) numbered.emplace_back(block.userState(), block.text());
        // Five rows give four numbered blocks, because the empty row makes none. The numbers are
        // 0, 1, 3 and 4: the gap shows that rows keep their own index and are not counted again
        // from the blocks.
        ASSERT_EQ(numbered.size(), 4u) << page.toStdString();
        EXPECT_EQ(numbered[0].first, 0);
        EXPECT_TRUE(numbered[0].second.startsWith("First"));
        EXPECT_EQ(numbered[1], std::pair(1, QStringLiteral("Second, unchanged")));
        EXPECT_EQ(numbered[2], std::pair(3, QStringLiteral("Fourth")));
        EXPECT_EQ(numbered[3].first, 4);
        EXPECT_TRUE(numbered[3].second.startsWith("Fifth"));
    }
}

// Formatting compares what the author sees: runs of one look are one run, an absent value is its
// default, and a table's paragraphs are known by their row and column, whatever the table's id.
TEST(RevisionCompare, FormattingIsWhatTheAuthorSees) {
    using Change = std::function<void(Json& block, model::ProjectRecord& project)>;
    struct Case {
        const char* what;
        // The second edit is applied to a copy that already has the first one, so it need only
        // state what differs from the earlier version.
        Change earlier, later;
        bool formatting;
        bool layout = false;
    };
    const Json spec = {{"rows", 1}, {"columns", 2}};
    // Replaces all the runs of the paragraph. The list is captured by value because the edit is
    // called later, when the pieces passed in are gone.
    auto split = [](std::initializer_list<Json> pieces) {
        Json list = Json::array();
        for (const Json& piece : pieces) list.push_back(piece);
        return [list](Json& block, model::ProjectRecord&) { block["runs"] = list; };
    };
    // Merges the given values into the paragraph's settings, so keys that are not named keep what
    // the fixture gave them.
    auto paragraph = [](Json values) {
        return [values](Json& block, model::ProjectRecord&) { block["paragraph"].update(values); };
    };
    const Change none = [](Json&, model::ProjectRecord&) {};
    // A run with the default look fully written out. The first case sets it against runs that hold
    // nothing but text, so these values must match the defaults the comparison fills in.
    const Json plain = {{"bold", false}, {"italic", false}, {"underline", false}, {"font", "EB Garamond"}, {"size", 12.0}};
    auto text = [&](const char* words, Json look = Json::object()) {
        Json run = plain;
        run.update(look);
        run["text"] = words;
        return run;
    };
    // Each case pairs two ways of writing a paragraph with whether they look different. Italic on
    // "Two" against italic on "Two " does count, since the look of the space changes, while "#ABC"
    // and "#aabbcc" are one colour and sizes of 10.0004 and 10.0 come out equal.
    const Case cases[] = {
        {"runs split where Word split them", split({Json{{"text", "Two "}}, Json{{"text", "words"}}}), split({text("Two words")}),
         false},
        {"an empty run", split({text("Two "), text(""), text("words")}), split({text("Two words")}), false},
        {"a run's look changed", split({text("Two "), text("words")}),
         split({text("Two "), text("words", {{"bold", true}})}), true},
        {"the same text split at another place", split({text("Two", {{"italic", true}}), text(" words")}),
         split({text("Two ", {{"italic", true}}), text("words")}), true},
        {"colours written two ways", split({text("Two words", {{"color", "#ABC"}})}),
         split({text("Two words", {{"color", "#aabbcc"}})}), false},
        {"a size the document rounds", split({text("Two words", {{"size", 10.0004}})}),
         split({text("Two words", {{"size", 10.0}})}), false},
        {"defaults left out", none,
         paragraph({{"alignment", 1}, {"firstLine", 360}, {"left", 0}, {"right", 0}, {"before", 0.0}, {"after", 0},
                    {"lineSpacing", 120.0}, {"keepNext", false}, {"keepTogether", false}, {"pageBreakBefore", false},
                    {"suppressHeader", false}, {"suppressFooter", false}}),
         false},
        {"a first line that is no default", none, paragraph({{"firstLine", 0}}), true},
        {"exact spacing instead of proportional", none, paragraph({{"lineSpacingExact", 240}}), true},
        {"a heading level its style gives anyway", paragraph({{"styleId", "heading1"}, {"style", "Heading 1"}}),
         paragraph({{"styleId", "heading1"}, {"style", "Heading 1"}, {"outlineLevel", 1}}), false},
        {"another style", none, paragraph({{"styleId", "noSpacing"}, {"style", "No Spacing"}}), true},
        {"a list's default number format",
         [](Json& block, model::ProjectRecord&) { block["list"] = {{"id", "l"}, {"level", 1}, {"style", "number"}}; },
         [](Json& block, model::ProjectRecord&) {
             block["list"] = {{"id", "l"}, {"level", 1}, {"style", "number"}, {"numberFormat", "decimal"}};
         },
         false},
        {"a table given a new id",
         [&](Json& block, model::ProjectRecord&) {
             block["tableCell"] = {{"tableId", "t-1"}, {"row", 0}, {"column", 1}};
         },
         [&](Json& block, model::ProjectRecord&) {
             block["tableCell"] = {{"tableId", "t-2"}, {"row", 0}, {"column", 1}};
         },
         false},
        {"a paragraph in another cell",
         [&](Json& block, model::ProjectRecord&) { block["tableCell"] = {{"tableId", "t"}, {"row", 0}, {"column", 0}}; },
         [&](Json& block, model::ProjectRecord&) { block["tableCell"] = {{"tableId", "t"}, {"row", 0}, {"column", 1}}; },
         true},
        {"a table's defaults written out", [&](Json& block, model::ProjectRecord&) { block["tableSpec"] = spec; },
         [&](Json& block, model::ProjectRecord&) {
             // Writes out the table's defaults, including a cell entry that merges nothing and has
             // no visible border. None of it changes the look, so it must equal the short form
             // with just rows and columns.
             Json full = spec;
             full.update({{"width", {2, 100}}, {"padding", 60}, {"border", 0}, {"borderColor", "#606060"}, {"collapse", true},
                          {"cells", {{{"row", 0}, {"column", 0}, {"rowSpan", 1}, {"columnSpan", 1}, {"vertical", 4},
                                      {"top", {{"border", 0}, {"style", 3}, {"color", "#606060"}}}}}}});
             block["tableSpec"] = full;
         },
         false},
        {"a cell given a background", [&](Json& block, model::ProjectRecord&) { block["tableSpec"] = spec; },
         [&](Json& block, model::ProjectRecord&) {
             Json shaded = spec;
             // An entry for a single cell is enough to make the table's look differ once it holds
             // something visible.
             shaded["cells"] = {{{"row", 0}, {"column", 1}, {"background", "#dddddd"}}};
             block["tableSpec"] = shaded;
         },
         true},
        {"the built-in styles written out", none,
         [](Json&, model::ProjectRecord& p) {
             p.settings["styles"] = model::styles::registry(p.settings);
             p.settings["stylesVersion"] = 2;
         },
         false},
        {"a style changed", none,
         [](Json&, model::ProjectRecord& p) {
             // A changed size in a style is reported once, as a layout change, and does not mark
             // every paragraph that uses the style.
             p.settings["styles"] = {{"normal", {{"size", 14}}}};
             p.settings["stylesVersion"] = 2;
         },
         false, true},
        {"its style made a heading", paragraph({{"styleId", "noSpacing"}, {"style", "No Spacing"}}),
         [](Json&, model::ProjectRecord& p) {
             // An outline level is different: the paragraph takes it from its style, so the
             // paragraph's own row is marked as well as the layout.
             p.settings["styles"] = {{"noSpacing", {{"outlineLevel", 2}}}};
             p.settings["stylesVersion"] = 2;
         },
         true, true},
        {"a page setting left out", [](Json&, model::ProjectRecord& p) { p.settings.erase("tabWidth"); },
         [](Json&, model::ProjectRecord& p) { p.settings["tabWidth"] = 720; }, false},
    };
    for (const Case& c : cases) {
        model::ProjectRecord older = manuscript_of({"Two words", "Another paragraph."});
        c.earlier(older.blocks[0], older);
        // The copy must come after the earlier edit and before the later one; otherwise the later
        // version would lack the first edit and the two would differ by more than the case says.
        model::ProjectRecord newer = older;
        c.later(newer.blocks[0], newer);
        const Comparison result = compare(older, newer);
        // The second paragraph is never edited, so the count can be at most 1, and a layout change
        // on its own leaves it at 0.
        EXPECT_EQ(result.changed, c.formatting ? 1 : 0) << c.what;
        EXPECT_EQ(result.rows[0].formatting, c.formatting) << c.what;
        EXPECT_EQ(result.layout, c.layout) << c.what;
        // The comparison takes the whole view apart; the whole views must agree with it.
        EXPECT_EQ(model::history::shown_block(older.blocks[0], older.settings) !=
                      model::history::shown_block(newer.blocks[0], newer.settings),
                  c.formatting)
            << c.what;
    }
}
