/*
 * Lays out small books and checks the resulting pages: geometry, blank pages and folios, page
 * breaks, code, scene marks, pictures and the sentences given on failure. Most tests assemble
 * sections, run the whole build and then walk the pages, matching placed rows, images and
 * ornaments to the elements they came from. Tests of failures and of stepping drive the layout
 * themselves instead. The last test leaves the layout aside and runs a time-sliced job on a fake
 * clock, so its step counts are exact.
 */
#include "print_layout/layout_fixtures.h"
#include "common/text.h"
#include "fixtures/manuscript.h"
#include "fixtures/pictures.h"
#include "publishing/preflight.h"
#include "publishing/print/stepper.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <set>

using namespace evrelle;
using namespace evrelle::publishing;
using namespace evrelle::publishing::testing;

namespace {

QByteArray png(int width, int height) {
    return evrelle::testing::picture_bytes(QSize(width, height));
}

// Has no text or runs, only an asset id. The picture for asset "a" is supplied in the resources
// under "images/a", so the two names must agree.
Element graphic(const QString& id, const QString& asset) {
    Element element;
    element.id = id;
    element.kind = QStringLiteral("GraphicElement");
    element.asset_id = asset;
    return element;
}

// Ids are the prefix plus an index, so two sections of one book need different prefixes. The index
// is also the prose seed, which makes neighbouring paragraphs differ. Only the first has the
// chapter opening kind.
std::vector<Element> paragraphs(const QString& prefix, int count, int words = 60) {
    std::vector<Element> result;
    for (int i = 0; i < count; ++i)
        result.push_back(paragraph(prefix + QString::number(i), prose(words, i),
                                   i == 0 ? QStringLiteral("ChapterOpeningParagraph") : QStringLiteral("BodyParagraph")));
    return result;
}

// The pointer refers into the layout's own pages, so it is good only while the layout lives and
// keeps them. The result is null when no page carries the section's id. Blank pages carry an id of
// their own, such as "blank:cr", and are not matched.
const PrintPage* first_page_of(const PrintLayout& layout, const QString& section_id) {
    for (const PrintPage& page : layout.pages())
        if (page.chapter_id == section_id) return &page;
    return nullptr;
}

// Takes the largest row end instead of the last row's, so the order of the rows does not matter. A
// page without rows gives 0.
double page_bottom_of_rows(const PrintPage& page) {
    double end = 0;
    for (const PlacedText& row : page.rows) end = std::max(end, row.y + row.height);
    return end;
}

}  // namespace

TEST(PrintLayout, SplitCount) {
    struct Case {
        int lines;
        double room;  // in leadings
        bool keep_together;
        // First the lines to place on this page, then the lines that would fit by height alone.
        // They differ when a keep rule holds lines back.
        std::pair<int, int> expected;
    };
    // Four lines with room for three place two, because placing three would leave one line alone
    // on the next page. Three lines with room for two place none: two would strand the last line
    // and one would stand alone here. Five with room for two split cleanly as two and three. With
    // keep_together, eight lines with room for three all move on.
    const Case cases[] = {
        {4, 3, false, {2, 3}}, {6, 5, false, {4, 5}}, {5, 1, false, {0, 1}}, {3, 2, false, {0, 2}},
        {8, 8, false, {8, 8}}, {8, 3, true, {0, 3}},  {5, 2, false, {2, 2}}, {0, 4, false, {0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> heights(size_t(c.lines), 10.0);
        EXPECT_EQ(split_count(heights, c.room * 10, 10, c.keep_together), c.expected) << c.lines << " in " << c.room;
    }
    // A heading advances by its own taller lines.
    EXPECT_EQ(split_count({30, 30}, 50, 10, false, true), (std::pair{0, 1}));
    // The last flag decides whether a line counts at its own height. With it, two lines of 30
    // exceed a room of 50, one fits, and one alone may not stay. Without it both are placed,
    // although their heights add up to 60.
    EXPECT_EQ(split_count({30, 30}, 50, 10, false, false), (std::pair{2, 2}));
}

TEST(PrintLayout, GeometryPerTrim) {
    struct Case {
        const char* trim;
        double width, height, body, bottom, odd, even;
    };
    // Sizes are in pixels at 96 to the inch, so 5 by 8 inches is 480 by 768. Both side margins and
    // the body fill the width: 86.4 + 345.6 + 48 = 480. The wide margin is on the binding side,
    // which is the left of an odd page and the right of an even one, hence the two values for the
    // left edge.
    const Case cases[] = {{"5x8", 480, 768, 345.6, 696, 86.4, 48},
                          {"5.25x8", 504, 768, 369.6, 696, 86.4, 48},
                          {"5.5x8.5", 528, 816, 393.6, 744, 86.4, 48},
                          {"6x9", 576, 864, 424.32, 777.6, 91.2, 60.48}};
    for (const Case& c : cases) {
        Json setup = print_setup();
        setup["trim"] = c.trim;
        PrintLayout layout(book_of({section("c", "Chapter", "body", paragraphs("p", 1))}), print_edition(setup));
        EXPECT_NEAR(layout.width(), c.width, 1e-9) << c.trim;
        EXPECT_NEAR(layout.height(), c.height, 1e-9);
        EXPECT_NEAR(layout.body_width(), c.body, 1e-9);
        EXPECT_NEAR(layout.bottom(), c.bottom, 1e-9);
        EXPECT_NEAR(layout.left(1), c.odd, 1e-9);
        EXPECT_NEAR(layout.left(2), c.even, 1e-9);
    }
    Json setup = print_setup();
    // Leading does not simply follow the type size. Sizes 12.5 and 13 both give about 1.556 pixels
    // a point, but at that rate 11 points would give 17.11, and 18.667 is expected.
    for (const auto& [size, leading] : {std::pair{11.0, 18.667}, {12.5, 19.444}, {13.0, 20.222}}) {
        setup["size"] = size;
        PrintLayout layout(book_of({section("c", "Chapter", "body", paragraphs("p", 1))}), print_edition(setup));
        EXPECT_NEAR(layout.leading(), leading, 0.001);
    }
    // Points become whole pixels at 96 to the inch, rounded to the nearest: 11.5 points is 15.33
    // and gives 15, while 12.5 points is 16.67 and gives 17. So 12.5 and 13 points share one pixel
    // size.
    for (const auto& [points, pixels] : {std::pair{10.0, 13}, {11.5, 15}, {12.5, 17}, {13.0, 17}, {16.0, 21}, {24.0, 32}})
        EXPECT_EQ(font_for(QStringLiteral("EB Garamond"), points).pixelSize(), pixels) << points;
    // The middle character lies outside the basic plane and takes two UTF-16 units, so three
    // characters count as 4.
    EXPECT_EQ(utf16_length(QString::fromUcs4(U"a\U0001D11Eb")), 4);
}

TEST(PrintLayout, BlankPagesAndFolios) {
    // Each of these sections holds one short paragraph and fills exactly one page, so the count of
    // sections is also the count of front pages.
    const auto fronts = [](int count) {
        std::vector<Section> result;
        for (int i = 0; i < count; ++i)
            result.push_back(section(QStringLiteral("f%1").arg(i), "Foreword", "front", {paragraph("x" + QString::number(i), "Short.")}));
        return result;
    };
    // The body opens on the first right-hand page after the front matter, whichever way later
    // chapters start: at most one blank page, never a blank spread.
    for (const char* starts : {"next", "recto"}) {
        Json setup = print_setup();
        setup["chapterStarts"] = starts;
        for (int before = 0; before <= 5; ++before) {
            std::vector<Section> sections = fronts(before);
            sections.push_back(section("c", "Chapter", "body", paragraphs("p", 2)));
            const auto layout = built(book_of(sections), print_edition(setup));
            // Right-hand pages have odd numbers. After one front page the chapter skips page 2 and
            // opens on 3; after two front pages it opens on 3 directly. Only an odd count
            // therefore needs a blank.
            const int opening = before % 2 == 0 ? before + 1 : before + 2;
            EXPECT_EQ(first_page_of(*layout, "c")->logical_number, opening) << starts << " " << before;
            EXPECT_EQ(first_page_of(*layout, "c")->folio, "1") << "blank front pages use up Roman numbers only";
            int blanks = 0;
            for (const PrintPage& page : layout->pages()) blanks += page.page_class == QLatin1String("blank") ? 1 : 0;
            EXPECT_EQ(blanks, before % 2) << starts << " " << before;
            if (opening > before + 1) {
                // Logical numbers start at 1 and the page list at 0, so this index is the page
                // just before the opening. With the opening on page 3 it is index 1, page 2, and
                // its folio is Roman two.
                EXPECT_EQ(layout->pages()[size_t(opening - 2)].folio, roman(opening - 1));
            }
        }
    }
    // Copyright after one and after two pages, its text at the foot.
    for (const auto& [paragraph_count, page] : {std::pair{1, 2}, std::pair{14, 4}}) {
        std::vector<Section> sections{section("t", "Title Page", "front", paragraphs("t", paragraph_count, 12))};
        sections.push_back(section("cr", "Copyright", "front", {paragraph("n", "All rights reserved.")}));
        sections.push_back(section("c", "Chapter", "body", paragraphs("p", 1)));
        const auto layout = built(book_of(sections));
        const PrintPage* copyright = first_page_of(*layout, "cr");
        EXPECT_EQ(copyright->logical_number, page);
        EXPECT_EQ(layout->pages()[size_t(page - 2)].chapter_id, page == 2 ? "t" : "blank:cr");
        EXPECT_NEAR(page_bottom_of_rows(*copyright), layout->bottom(), 0.01);
    }
    // Recto chapter starts; back matter continues the body's numbers.
    Json setup = print_setup();
    setup["chapterStarts"] = "recto";
    // There is no front matter here, so the body starts on page 1 and folios equal logical
    // numbers. The first chapter fills page 1, page 2 is blank and the second chapter opens on
    // page 3.
    const auto layout = built(book_of({section("c1", "Chapter", "body", paragraphs("a", 1, 40)),
                                       section("c2", "Chapter", "body", paragraphs("b", 1, 40)),
                                       section("ack", "Acknowledgments", "back", paragraphs("k", 1, 20))}),
                              print_edition(setup));
    EXPECT_EQ(first_page_of(*layout, "c2")->logical_number % 2, 1);
    EXPECT_EQ(layout->pages()[1].page_class, "blank");
    const PrintPage* back = first_page_of(*layout, "ack");
    EXPECT_EQ(back->page_class, "matter-opening");
    EXPECT_EQ(back->folio, QString::number(back->logical_number));
    EXPECT_TRUE(layout->complete());
}

TEST(PrintLayout, OpeningMaterialPrintsNoHeading) {
    Section opening = section("section:front:b0", "FrontMatterSection", "front", {paragraph("source:b0", "Night Roads")},
                              OPENING_MATERIAL_LABEL);
    opening.heading.id = "front:b0";
    const auto layout = built(book_of({opening, section("c", "Chapter", "body", paragraphs("p", 1))}));
    const PrintPage* page = first_page_of(*layout, "section:front:b0");
    ASSERT_NE(page, nullptr);
    QStringList printed;
    for (const PlacedText& row : page->rows) {
        // A placed row points to its whole paragraph's text layout and names one line of it, so
        // the printed words have to be cut out by that line's range.
        const QTextLine line = row.layout->lineAt(row.line_index);
        printed << row.layout->text().mid(line.textStart(), line.textLength());
    }
    EXPECT_FALSE(printed.join(" ").contains("opening material")) << printed.join("|").toStdString();
    EXPECT_TRUE(printed.join(" ").contains("Night Roads"));
}

TEST(PrintLayout, ContentsReachesTheChaptersFolios) {
    for (int chapters : {1, 3}) {
        // The contents section is given no elements; the build fills them in on the layout's own
        // sections, which is why the entries are read from the layout and not from this vector.
        std::vector<Section> sections{section("toc", "Table of Contents", "front")};
        for (int i = 0; i < chapters; ++i)
            sections.push_back(section(QStringLiteral("c%1").arg(i), "Chapter", "body", paragraphs(QStringLiteral("p%1-").arg(i), 6),
                                       QStringLiteral("Chapter %1").arg(i + 1)));
        const auto layout = built(book_of(sections));
        EXPECT_TRUE(layout->complete());
        // The first chapter's folio is 1 whatever precedes it, but later folios depend on how many
        // pages the earlier chapters take. One chapter settles in a single pass, and three need a
        // second pass with the folios found by the first.
        EXPECT_EQ(layout->passes(), chapters == 1 ? 1 : 2) << chapters;
        const Section& toc = layout->sections().front();
        ASSERT_EQ(toc.elements.size(), size_t(chapters));
        for (int i = 0; i < chapters; ++i) {
            const Element& entry = toc.elements[size_t(i)];
            EXPECT_EQ(entry.id, QStringLiteral("toc:toc:c%1").arg(i));
            EXPECT_EQ(entry.kind, "TableOfContentsEntry");
            // An entry's text is the title, a tab and the folio, so the part after the tab must
            // match the page where the chapter really opens.
            EXPECT_EQ(entry.text.section(QLatin1Char('\t'), 1), first_page_of(*layout, QStringLiteral("c%1").arg(i))->folio);
            EXPECT_TRUE(entry.text.startsWith(QStringLiteral("Chapter %1\t").arg(i + 1)));
        }
    }
}

TEST(PrintLayout, KeepRulesAndBreaks) {
    // A heading near the foot goes over with the opening lines after it; every page keeps two
    // lines of a split paragraph on each side.
    std::vector<Element> elements = paragraphs("p", 14, 70);
    Element heading = paragraph("h", "A Turn in the Road", QStringLiteral("Heading"));
    heading.heading_level = 2;
    elements.insert(elements.begin() + 7, heading);
    const auto layout = built(book_of({section("c", "Chapter", "body", elements)}));
    for (const PrintPage& page : layout->pages()) {
        // 18.667 is the leading of the default setup, so this says that a full line starting at
        // the row still ends inside the text area. The extra 0.02 allows for the rounded figure.
        for (const PlacedText& row : page.rows) EXPECT_LE(row.y + 18.667, layout->bottom() + 0.02) << qPrintable(row.element_id);
        if (!page.rows.empty() && page.rows.back().element_id == "h") {
            ADD_FAILURE() << "heading left at the foot";
        }
        // Rows are counted per element and page. A paragraph that crosses a page break is counted
        // on both pages, so the minimum of two covers the lines left behind as well as those
        // carried over. The two headings are left out, since they may be a single line.
        std::map<QString, int> per_element;
        for (const PlacedText& row : page.rows) ++per_element[row.element_id];
        for (const auto& [id, lines] : per_element)
            if (id != "h" && id != "c:heading") {
                EXPECT_GE(lines, 2) << qPrintable(id) << " on page " << page.logical_number;
            }
    }
    // A page break right after the heading keeps text on the opening page but moves an image.
    model::ExtraEntries resources;
    resources.set("images/a", png(300, 200));
    Element text = paragraph("t", prose(30));
    text.break_before = true;
    Element picture = graphic("g", "a");
    picture.break_before = true;
    EXPECT_EQ(built(book_of({section("c", "Chapter", "body", {text})}))->pages().size(), 1u);
    // The picture starts page 2 and the heading stays alone on page 1, whereas the text above
    // shares its page with the heading.
    EXPECT_EQ(built(book_of({section("c", "Chapter", "body", {picture})}), print_edition(), resources)->pages().size(), 2u);
}

// Paragraphs in the Code style, however the page falls: the monospace face, left aligned, spaces
// as typed, no hyphen added, and a short listing whole on one page. A longer listing may break.
TEST(PrintLayout, CodeIsSetAsTypedAndShortListingsStayWhole) {
    const std::string line = "drwxr-xr-x   2 root root  4096 Mar  1 10:15 configuration-directory";
    struct Case {
        int prose;  // paragraphs of prose before the listing
        int lines;  // its code paragraphs
        bool whole;
    };
    std::vector<Case> cases;
    // Each further paragraph pushes the listing lower, so that over the range it starts at many
    // heights, including ones where twelve lines no longer fit below it.
    for (int prose = 2; prose <= 14; ++prose) cases.push_back({prose, 12, true});
    cases.push_back({4, 40, false});
    int moved = 0;
    for (const Case& c : cases) {
        std::vector<std::string> lines{"# Chapter One"};
        for (int i = 0; i < c.prose; ++i) lines.push_back(prose(45, i).toStdString());
        // The manuscript makes one block per line, so the number of lines so far is the index of
        // the first code block. With two paragraphs of prose and the chapter title it is 3.
        const size_t first = lines.size();
        for (int i = 0; i < c.lines; ++i) lines.push_back(line);
        lines.push_back(prose(20).toStdString());
        model::ProjectRecord project = evrelle::testing::line_manuscript(lines);
        for (size_t n = first; n < first + size_t(c.lines); ++n) project.blocks[n]["paragraph"]["styleId"] = "code";
        Json setup = print_setup();
        // Turned on so that code has the chance to be hyphenated; with it off, the check that
        // nothing is added would prove little.
        setup["hyphenation"] = "auto";
        const auto layout = built(parse(project), print_edition(setup));

        std::set<int> pages;
        int last_prose_page = 0;
        for (const PrintPage& page : layout->pages())
            for (const PlacedText& row : page.rows) {
                // Comparing the whole text is itself a check: a listing line with collapsed spaces
                // or an added hyphen would not be recognised as code, and if none were recognised
                // the later assertion on the pages would stop the test.
                const bool code = row.layout->text() == QString::fromStdString(line);
                if (!code) {
                    // Updated only until the first code row appears, so the closing paragraph
                    // after the listing cannot overwrite it.
                    if (pages.empty()) last_prose_page = page.logical_number;
                    continue;
                }
                pages.insert(page.logical_number);
                EXPECT_EQ(row.layout->font().family(), "DejaVu Sans Mono");
                EXPECT_EQ(row.layout->textOption().alignment(), Qt::AlignLeft);
                EXPECT_EQ(row.indent, 0);
            }
        SCOPED_TRACE(::testing::Message() << c.prose << " paragraphs, " << c.lines << " lines");
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.size() == 1, c.whole);
        // A listing that begins on a later page than the prose before it was carried over whole
        // instead of being split.
        if (c.whole && *pages.begin() > last_prose_page) ++moved;
    }
    // Without this, the loop could pass although no listing ever came near the foot of a page.
    EXPECT_GT(moved, 0) << "no listing fell across a page break";
}

// Code in running text is set in the code face whether or not the edition keeps special fonts;
// the prose around it keeps the body face.
TEST(PrintLayout, InlineCodeTakesTheCodeFace) {
    model::ProjectRecord project = evrelle::testing::line_manuscript({"# Chapter One", "x"});
    // The placeholder text of the second line is replaced by three runs. "Set " has four
    // characters, so the code run starts at offset 4, which is how its format range is picked out
    // below.
    project.blocks[1]["runs"] = Json::array({{{"text", "Set "}},
                                             {{"text", "--max-size SIZE"}, {"font", "DejaVu Sans Mono"}, {"characterStyle", "code"}},
                                             {{"text", " to limit the cache."}}});
    for (const bool preserve : {true, false}) {
        SCOPED_TRACE(preserve);
        Json setup = print_setup();
        setup["preserveSpecialFonts"] = preserve;
        const auto layout = built(parse(project), print_edition(setup));
        const QTextLayout* found = nullptr;
        for (const PrintPage& page : layout->pages())
            for (const PlacedText& row : page.rows)
                if (row.layout->text().startsWith("Set ")) found = row.layout;
        ASSERT_TRUE(found);
        QStringList code_faces, other_faces;
        for (const QTextLayout::FormatRange& range : found->formats()) {
            const QString face = range.format.fontFamilies().toStringList().value(0);
            (range.start == 4 ? code_faces : other_faces) << face;
        }
        // Comparing with a one-item list also requires exactly one format range to start at the
        // code.
        EXPECT_EQ(code_faces, QStringList({"DejaVu Sans Mono"}));
        EXPECT_FALSE(other_faces.contains("DejaVu Sans Mono"));
        // The layout's base font stays the body face; the code face comes from the range alone.
        EXPECT_NE(found->font().family(), "DejaVu Sans Mono");
    }
}

TEST(PrintLayout, SceneOrnamentNeedsTwoLinesBelowIt) {
    Json setup = print_setup();
    setup["sceneBreak"] = "* * *";
    std::vector<Element> elements = paragraphs("p", 30, 45);
    // The scene goes in before index 3, and the extra increment steps over it, so the next ones go
    // in at 8, 13 and so on. That leaves four paragraphs between neighbouring scenes. The size is
    // read again on each turn because the vector grows.
    for (size_t at = 3; at < elements.size(); at += 4) {
        Element scene;
        scene.id = QStringLiteral("s%1").arg(at);
        scene.kind = QStringLiteral("SceneBreak");
        elements.insert(elements.begin() + qsizetype(at), scene);
        ++at;
    }
    const auto layout = built(book_of({section("c", "Chapter", "body", elements)}), print_edition(setup));
    int scenes = 0;
    for (const PrintPage& page : layout->pages())
        for (const PlacedOrnament& ornament : page.ornaments) {
            ++scenes;
            EXPECT_EQ(ornament.kind, "scene");
            EXPECT_NEAR(ornament.rect.width(), 168, 1e-9);
            // The mark is centred on the text column, not on the paper, so its place alternates
            // with the page side. At the default size the column is 393.6 wide: the centre is 86.4
            // + 196.8 = 283.2 on an odd page and 48 + 196.8 = 244.8 on an even one.
            EXPECT_NEAR(ornament.rect.center().x(), layout->left(page.logical_number) + layout->body_width() / 2, 1e-6);
            int below = 0;
            for (const PlacedText& row : page.rows) below += row.y > ornament.rect.bottom() ? 1 : 0;
            EXPECT_GE(below, 2) << "page " << page.logical_number;
        }
    // Guards against a pass with few or no marks placed, since the checks above run only for marks
    // that exist.
    EXPECT_GT(scenes, 3);
}

// A scene break in the default design still shows its mark, as text, wherever it falls: at a
// page's top, near its bottom, anywhere between, always with text below it on the same page.
TEST(PrintLayout, EverySceneBreakShowsItsMarkWhereverItFalls) {
    const std::vector<Element> text = paragraphs("p", 70, 8);
    bool at_top = false, near_bottom = false;
    // One build for each gap between neighbouring paragraphs. The short paragraphs move the mark
    // down in small steps, so the run covers positions all the way down a page and over several
    // pages.
    for (size_t at = 1; at < text.size(); ++at) {
        SCOPED_TRACE(at);
        std::vector<Element> elements = text;
        Element scene;
        scene.id = QStringLiteral("s");
        scene.kind = QStringLiteral("SceneBreak");
        elements.insert(elements.begin() + qsizetype(at), scene);
        const auto layout = built(book_of({section("c", "Chapter", "body", elements)}), print_edition(print_setup()));
        // Holds pointers into the layout's pages, so it must not outlive the layout built in this
        // turn of the loop.
        std::vector<std::pair<const PrintPage*, const PlacedOrnament*>> marks;
        for (const PrintPage& page : layout->pages())
            for (const PlacedOrnament& ornament : page.ornaments) marks.emplace_back(&page, &ornament);
        // One break must give one mark: none would mean it was dropped at a page edge, two that it
        // was repeated across one.
        ASSERT_EQ(marks.size(), 1u);
        const auto [page, mark] = marks.front();
        EXPECT_EQ(mark->kind, "scene");
        EXPECT_EQ(mark->value, "* * *");
        // The drawing can be of more than one type; a text mark is the text layout alternative,
        // and it must be confirmed before the value is fetched.
        ASSERT_TRUE(std::holds_alternative<QTextLayout*>(mark->drawing));
        EXPECT_EQ(std::get<QTextLayout*>(mark->drawing)->text(), "* * *");
        EXPECT_GE(mark->rect.top(), layout->top());
        int above = 0, below = 0;
        for (const PlacedText& row : page->rows) (row.y > mark->rect.bottom() ? below : above) += 1;
        EXPECT_GE(below, 1);
        // At least one leading must remain below the mark, so that a line of text can follow it on
        // the page.
        EXPECT_LE(mark->rect.bottom() + layout->leading(), layout->bottom() + 1e-6);
        // The mark is at the top when no row lies above it. The first page is left out, as its
        // chapter opening comes first.
        if (page != &layout->pages().front() && above == 0) at_top = true;
        // Near means within five leadings of the foot, about 93 pixels at the default setup.
        if (mark->rect.bottom() > layout->bottom() - 5 * layout->leading()) near_bottom = true;
    }
    EXPECT_TRUE(at_top) << "some break falls at a page's top";
    EXPECT_TRUE(near_bottom) << "some break falls near a page's bottom";
}

TEST(PrintLayout, Images) {
    model::ExtraEntries resources;
    resources.set("images/wide", png(900, 600));
    const auto layout = built(book_of({section("c", "Chapter", "body", {graphic("g1", "wide"), paragraph("t", prose(20)), graphic("g2", "wide")})}),
                              print_edition(), resources);
    int images = 0;
    for (const PrintPage& page : layout->pages())
        for (const PlacedImage& image : page.images) {
            ++images;
            // The picture fills the column's width and keeps its shape: 393.6 × 600 / 900 = 262.4.
            // The stored image keeps its full 900 pixels; only the rectangle is scaled.
            EXPECT_NEAR(image.rect.width(), 393.6, 1e-9);
            EXPECT_NEAR(image.rect.height(), 262.4, 1e-9);
            EXPECT_EQ(image.image->width(), 900);
        }
    EXPECT_EQ(images, 2);
    // The printed width is 393.6 / 96 = 4.1 inches, so 900 pixels give about 220 to the inch,
    // below 300. Two pictures are affected, yet the warning appears once.
    EXPECT_EQ(layout->warnings().count("An image is below 300 pixels per printed inch. Review its sharpness in the complete PDF."), 1);
    EXPECT_FALSE(layout->warnings().contains("A picture taller than the page's text area is scaled down to fit it whole."));

    // A figure 1.5 times the text area's height is scaled to fit it whole, its aspect kept, said once.
    model::ExtraEntries tall_resources;
    const QSize text_area(int(layout->body_width()), int(layout->bottom() - layout->top()));
    // Half the column's width keeps the picture narrow, so its height is what exceeds the page.
    tall_resources.set("images/tall", png(text_area.width() / 2, text_area.height() * 3 / 2));
    const auto tall = built(book_of({section("c", "Chapter", "body", {graphic("g1", "tall"), graphic("g2", "tall")})}), print_edition(),
                            tall_resources);
    for (const PrintPage& page : tall->pages())
        for (const PlacedImage& image : page.images) {
            EXPECT_GE(image.rect.top(), tall->top() - 1e-6);
            EXPECT_LE(image.rect.bottom(), tall->bottom() + 1e-6);
            // The expected shape uses the same whole-number divisions as the picture made above,
            // so it matches the real pixel size and not the ideal proportion.
            EXPECT_NEAR(image.rect.height() / image.rect.width(), double(text_area.height() * 3 / 2) / (text_area.width() / 2), 1e-3);
        }
    EXPECT_EQ(tall->warnings().count("A picture taller than the page's text area is scaled down to fit it whole."), 1);

    // Every refusal of the picture checks is one sentence, and nothing half decoded is placed.
    const QByteArray jpeg = evrelle::testing::picture_bytes(QSize(400, 300), "JPEG");
    const QByteArray still = png(40, 30);
    // The length is passed explicitly because the bytes contain zeros, at which a plain string
    // would end.
    const QByteArray animation_control = evrelle::testing::png_chunk("acTL", QByteArray("\0\0\0\1\0\0\0\0", 8));
    model::ExtraEntries bad;
    bad.set("images/cut", jpeg.left(jpeg.size() / 2));
    bad.set("images/text", QByteArray("not a picture"));
    bad.set("images/gif", QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="));
    // A PNG starts with an 8-byte signature and a 25-byte header chunk. Cutting at 33 puts the
    // animation chunk right after the header, where it precedes the picture data as the format
    // requires.
    bad.set("images/animated", still.left(33) + animation_control + still.mid(33));
    bad.set("images/huge", evrelle::testing::png_claiming(8000, 6000));
    // "absent" has no entry in the resources at all, so a missing picture and an undecodable one
    // are held to the same sentence.
    for (const char* asset : {"cut", "text", "gif", "animated", "huge", "absent"}) {
        PrintLayout layout(book_of({section("c", "Chapter", "body", {graphic("g", asset)})}), print_edition(), bad);
        EXPECT_EQ(run_build(layout), "An image resource is missing or could not be decoded. Rerun manuscript review.") << asset;
        EXPECT_FALSE(layout.complete());
    }
}

TEST(PrintLayout, FailureSentences) {
    evrelle::testing::ensure_bundled_fonts();
    // Catches an Error from the constructor as well as from the build, so the table need not know
    // at which stage a book is refused.
    const auto construct_failure = [](const Book& book, const Json& edition = print_edition()) -> QString {
        try {
            PrintLayout layout(book, edition);
            return run_build(layout);
        } catch (const Error& error) {
            return error.message();
        }
    };
    Book blocked_book = book_of({section("c", "Chapter", "body", paragraphs("p", 1))});
    Issue issue;
    issue.severity = QStringLiteral("BLOCKING");
    blocked_book.issues.push_back(issue);
    Json untitled = print_setup();
    untitled["title"] = "";
    Json big_heading = print_setup();
    big_heading["chapterHeadingSize"] = 36;
    Element tall = paragraph("tall", prose(700));
    // This one paragraph serves two cases. After an opening paragraph it fails as a passage that
    // no full page can hold; as the first element it fails for want of room under the chapter
    // heading.
    tall.heading_format = {{"keepLinesTogether", true}};
    std::vector<Element> headings;
    // A heading stays with what follows it, so thirty in a row form one block that must share a
    // page, and it is too tall for one.
    for (int i = 0; i < 30; ++i) {
        Element h = paragraph(QStringLiteral("h%1").arg(i), QStringLiteral("Heading %1").arg(i), QStringLiteral("Heading"));
        headings.push_back(h);
    }
    const QString long_title = QString(QStringLiteral("Word ")).repeated(40) + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" end");
    Section bad_chapter = section("c", "Chapter", "body", paragraphs("p", 1), long_title);
    // The sentence quotes only the start of the title: 14 times the five characters of "Word " is
    // 70, with the last space kept before the closing quote. The title itself runs to more than
    // 200 characters.
    const QString long_sentence = QStringLiteral(u"Chapter title \u201C") + QString::fromUcs4(U"Word ").repeated(14) +
                                  QStringLiteral(u"\u201D exceeds the opening design. Reduce the chapter heading size or "
                                                 u"shorten the heading before previewing.");
    struct Case {
        const char* name;
        QString got;
        QString expected;
    };
    const Case cases[] = {
        {"setup", construct_failure(book_of({section("c", "Chapter", "body")}), print_edition(untitled)),
         "Enter the book title and author name."},
        {"blocked", construct_failure(blocked_book), "Resolve blocking preflight issues before generating pages."},
        {"empty", construct_failure(book_of({})), "No chapter is available to preview."},
        {"dedications",
         construct_failure(book_of({section("d1", "Dedication", "front", {paragraph("a", "For A.")}),
                                    section("d2", "Dedication", "front", {paragraph("b", "For B.")}),
                                    section("c", "Chapter", "body", paragraphs("p", 1))})),
         "Include only one dedication in print. Exclude the duplicate dedication before previewing."},
        {"heading", construct_failure(book_of({bad_chapter}), print_edition(big_heading)), long_sentence},
        {"keep together", construct_failure(book_of({section("c", "Chapter", "body", {paragraph("p", "Opening."), tall})})),
         "Paragraph pagination constraints cannot fit on a full page."},
        {"opening room", construct_failure(book_of({section("c", "Chapter", "body", {tall})})),
         "The chapter opening leaves too little room for its rendered opening text."},
        {"linked", construct_failure(book_of({section("c", "Chapter", "body", headings)})),
         "A linked heading block is too long for a page."},
        {"dedication page", construct_failure(book_of({section("d", "Dedication", "front", paragraphs("p", 12, 60)),
                                                        section("c", "Chapter", "body", paragraphs("q", 1))})),
         "The dedication must fit on one right-hand page immediately before the opening prologue or chapter. Shorten "
         "its text or adjust the book design; no content has been removed."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

    PrintLayout layout(book_of({section("c", "Chapter", "body", paragraphs("p", 1))}), print_edition());
    EXPECT_EQ(run_build(layout), "");
    // A layout can be built once. The second attempt is refused, and the finished result stays
    // complete.
    EXPECT_EQ(run_build(layout), "Create a fresh layout when rebuilding an edition.");
    EXPECT_TRUE(layout.complete());
}

// What the build refuses in the book's own text is found before any page is made, with the
// build's sentence and the element to change; what it lays out is not.
TEST(PrintLayout, RefusalsOfTheTextAreFoundBeforeTheBuild) {
    evrelle::testing::ensure_bundled_fonts();
    using Cause = LayoutRefusal::Cause;
    Element kept = paragraph("kept", prose(700));
    kept.heading_format = {{"keepLinesTogether", true}};
    std::vector<Element> headings;
    for (int i = 0; i < 30; ++i)
        headings.push_back(paragraph(QStringLiteral("h%1").arg(i), QStringLiteral("Heading %1").arg(i), QStringLiteral("Heading")));
    const Element long_heading = paragraph("lh", prose(600), QStringLiteral("Heading"));
    const Element opening_heading = paragraph("oh", prose(250), QStringLiteral("Heading"));
    Json big_heading = print_setup();
    big_heading["chapterHeadingSize"] = 36;
    const Section chapter = section("c", "Chapter", "body", paragraphs("p", 2));
    // A short listing whose lines wrap past a page's height, and a listing of 60 lines.
    std::vector<Element> wrapped, listing;
    for (int i = 0; i < 12; ++i) {
        Element line = paragraph(QStringLiteral("w%1").arg(i), QStringLiteral("run --flag=value ").repeated(30));
        // The lines are chained to one another, and the last is left unchained so that the listing
        // does not also hold on to whatever follows it. Although these flags ask for more than a
        // page can hold, the table expects the listing to be laid out: for code the request gives
        // way, where the kept prose paragraph is refused.
        line.heading_format = {{"code", true}, {"keepLinesTogether", true}, {"keepWithNext", i < 11}};
        wrapped.push_back(line);
    }
    for (int i = 0; i < 60; ++i) {
        Element line = paragraph(QStringLiteral("l%1").arg(i), QStringLiteral("echo line %1").arg(i));
        line.heading_format = {{"code", true}};
        listing.push_back(line);
    }
    struct Case {
        const char* name;
        Book book;
        Json edition;
        std::optional<Cause> cause;  // none: the book is laid out
        const char* element;
    };
    // The element is the one to be changed. For a run of linked headings that is the first of
    // them, for two dedications it is the heading of the second, and for a dedication that is too
    // long it is its own heading. A very long heading is blamed as a heading even when it opens
    // the chapter.
    const Case cases[] = {
        {"opening too tall", book_of({section("c", "Chapter", "body", paragraphs("p", 1), QStringLiteral("Word ").repeated(40))}),
         print_edition(big_heading), Cause::opening, "c:heading"},
        {"heading at the opening", book_of({section("c", "Chapter", "body", {opening_heading, paragraph("p", "Text.")})}),
         print_edition(), Cause::heading, "oh"},
        {"heading taller than a page", book_of({section("c", "Chapter", "body", {paragraph("p", "Opening."), long_heading})}),
         print_edition(), Cause::heading, "lh"},
        {"headings kept together", book_of({section("c", "Chapter", "body", headings)}), print_edition(), Cause::heading, "h0"},
        {"kept paragraph", book_of({section("c", "Chapter", "body", {paragraph("p", "Opening."), kept})}), print_edition(),
         Cause::passage, "kept"},
        {"two dedications",
         book_of({section("d1", "Dedication", "front", {paragraph("a", "For A.")}),
                  section("d2", "Dedication", "front", {paragraph("b", "For B.")}), chapter}),
         print_edition(), Cause::dedication, "d2:heading"},
        {"long dedication", book_of({section("d", "Dedication", "front", paragraphs("q", 12, 60)), chapter}), print_edition(),
         Cause::dedication, "d:heading"},
        {"wrapped listing", book_of({section("c", "Chapter", "body", [&] {
                                         std::vector<Element> all{paragraph("p", "Opening.")};
                                         all.insert(all.end(), wrapped.begin(), wrapped.end());
                                         return all;
                                     }())}),
         print_edition(), std::nullopt, ""},
        {"long listing", book_of({section("c", "Chapter", "body", listing)}), print_edition(), std::nullopt, ""},
        {"plain chapter", book_of({chapter}), print_edition(), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        PrintLayout layout(c.book, c.edition);
        const QString refused = run_build(layout);
        // The refusals are asked of a second layout that is never built, which shows that they do
        // not depend on a build having run. The first layout supplies the sentence to compare
        // with.
        PrintLayout fresh(c.book, c.edition);
        const std::vector<LayoutRefusal> found = fresh.refusals();
        if (!c.cause) {
            EXPECT_EQ(refused, "") << c.name;
            EXPECT_TRUE(found.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(found.empty()) << c.name << ": " << refused.toStdString();
        EXPECT_FALSE(refused.isEmpty()) << c.name;
        // Only the first refusal is compared, because the build stops at the first one it meets.
        EXPECT_EQ(found.front().sentence, refused) << c.name;
        EXPECT_EQ(found.front().cause, *c.cause) << c.name;
        EXPECT_EQ(found.front().element->id, QString::fromLatin1(c.element)) << c.name;
    }
}

TEST(PrintLayout, BuildYieldsEachPlacedElement) {
    evrelle::testing::ensure_bundled_fonts();
    PrintLayout layout(book_of({section("c", "Chapter", "body", paragraphs("p", 3))}), print_edition());
    Generator<QString> steps = layout.build();
    QStringList yielded;
    while (steps.next()) {
        yielded << steps.value();
        // The layout must not count as complete while elements are still being handed out, not
        // even after the last one; it becomes complete only when the generator reports its end.
        EXPECT_FALSE(layout.complete());
    }
    // The ids arrive in reading order, and the chapter's own heading is not among them.
    EXPECT_EQ(yielded, (QStringList{"p0", "p1", "p2"}));
    EXPECT_TRUE(layout.complete());
    EXPECT_EQ(layout.book().source_revision, "rev");

    // A layout no longer shown is freed in parts, pages first, and the parts come to an end.
    const std::size_t sections = layout.sections().size();
    ASSERT_GT(sections, 0u);
    // Starts at 1 because the final call, the one that returns true, ends the loop without being
    // counted inside it.
    int calls = 1;
    while (!layout.discard(1)) {
        if (!layout.pages().empty()) {
            // While pages remain, no section may be gone.
            EXPECT_EQ(layout.sections().size(), sections);
        }
        // Stops the test if discarding never reports its end.
        ASSERT_LT(++calls, 100);
    }
    // More than two calls show that the work was really split and not done in one go.
    EXPECT_GT(calls, 2);
    EXPECT_TRUE(layout.sections().empty());
}

TEST(Stepper, SlicesByTheClockAndReportsTheEnd) {
    qint64 now = 0;
    int steps = 0;
    Stepper stepper([&] {
        ++steps;
        now += 5;
        // True means that more work remains. The job asks to go on six times and ends with its
        // seventh step.
        return steps < 7;
    }, nullptr, [&] { return now; });
    QSignalSpy done(&stepper, &Stepper::done);
    EXPECT_FALSE(stepper.tick());
    EXPECT_EQ(steps, 2);  // a third 5 ms step would end past the 12 ms budget
    EXPECT_FALSE(stepper.tick());
    EXPECT_FALSE(stepper.tick());
    // The earlier ticks ran two steps each, six in all. This one runs the seventh, which ends the
    // job and emits the signal.
    EXPECT_TRUE(stepper.tick());
    EXPECT_EQ(steps, 7);
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), "");
    // A tick after the end reports the end again but neither runs a step nor emits a second
    // signal.
    EXPECT_TRUE(stepper.tick());
    EXPECT_EQ(done.count(), 1);

    // A job that never ends, each of its steps `ms` long on the test's clock.
    const auto endless = [&](qint64 ms) {
        // The step length is copied, because the returned job outlives this call; the counter and
        // the clock are shared by reference with the test.
        return [&, ms] {
            ++steps;
            now += ms;
            return true;
        };
    };
    // A tick that shares its slice with another job keeps to its part of it.
    steps = 0;
    // The clock is not reset and still stands where the first stepper left it, so a slice has to
    // be measured from the start of its own tick.
    Stepper sharing(endless(5), nullptr, [&] { return now; });
    EXPECT_FALSE(sharing.tick(STEP_BUDGET_MS / 2));
    EXPECT_EQ(steps, 1);  // a second 5 ms step would end past the 6 ms share
    // A step longer than the whole budget still runs, one a tick.
    steps = 0;
    Stepper long_steps(endless(20), nullptr, [&] { return now; });
    // If a step had to fit the budget before it could run, a 20 ms step would never run and the
    // job would never advance.
    EXPECT_FALSE(long_steps.tick());
    EXPECT_EQ(steps, 1);

    Stepper failing([] () -> bool { throw Error("The table of contents could not reach stable pagination."); });
    QSignalSpy failed(&failing, &Stepper::done);
    // An Error thrown by the job counts as its end. The tick returns true, and the message is kept
    // in the stepper as well as sent with the signal, where a normal end sends an empty string.
    EXPECT_TRUE(failing.tick());
    EXPECT_EQ(failing.failure(), "The table of contents could not reach stable pagination.");
    EXPECT_EQ(failed.at(0).at(0).toString(), failing.failure());
}
