/*
 * Checks where the print layout puts the things around the text: drop caps, page numbers, running
 * heads and ornaments. Small books are built from varied setups, and the placed rows, pages and
 * warnings are read back and compared with positions worked out in layout units, 96 to the inch.
 * The row helpers hand out pointers into the layout, so a test has to keep the layout alive for as
 * long as it uses them.
 */
#include "print_layout/layout_fixtures.h"
#include "publishing/ornaments.h"

#include <QFontMetricsF>
#include <QSvgRenderer>
#include <QTextLine>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;
using namespace evrelle::publishing::testing;

namespace {

const QString TOO_WIDE = QStringLiteral("An opening letter is too wide for a drop cap. This paragraph uses normal text instead.");

Json cap_setup(int lines, const char* trim = "5.5x8.5") {
    Json setup = print_setup();
    setup["dropCapLines"] = lines;
    setup["trim"] = trim;
    return setup;
}

// Gathers the rows in page order and, within a page, in placing order, so front() and back() are
// the element's first and last rows.
std::vector<const PlacedText*> rows_of(const PrintLayout& layout, const QString& element_id) {
    std::vector<const PlacedText*> rows;
    for (const PrintPage& page : layout.pages())
        for (const PlacedText& row : page.rows)
            if (row.element_id == element_id) rows.push_back(&row);
    return rows;
}

// Gives the first row of that kind, or null, which is how the tests tell that a paragraph got no
// cap.
const PlacedText* row_of_kind(const PrintLayout& layout, const QString& element_id, const QString& kind) {
    for (const PlacedText* row : rows_of(layout, element_id))
        if (row->kind == kind) return row;
    return nullptr;
}

// Builds one chapter that begins with the given element; the further elements follow it in order.
std::unique_ptr<PrintLayout> opening(const Element& first, const Json& setup, std::vector<Element> more = {}) {
    std::vector<Element> elements{first};
    for (Element& e : more) elements.push_back(std::move(e));
    return built(book_of({section("c", "Chapter", "body", elements)}), print_edition(setup));
}

}  // namespace

TEST(PageFurniture, DropCaps) {
    // The paragraph opens with a quotation mark, so it is split in three: the mark, the cap "O",
    // and the rest from "nce there" on.
    const QString text = QStringLiteral(u"\u201COnce there was a lantern by the river, and the river ran under it all night long "
                                        u"while the old wanderer counted stones along the bank and hummed.") + QLatin1Char(' ') + prose(40);
    const auto layout = opening(paragraph("o", text, "ChapterOpeningParagraph"), cap_setup(3));
    const PlacedText* quote = row_of_kind(*layout, "o", "DropCapQuote");
    const PlacedText* cap = row_of_kind(*layout, "o", "DropCap");
    ASSERT_TRUE(quote && cap);
    EXPECT_EQ(quote->layout->text(), QStringLiteral(u"\u201C"));
    // The mark keeps the body size: 12 points are 16 pixels at 96 to the inch.
    EXPECT_EQ(quote->layout->font().pixelSize(), 16);
    EXPECT_EQ(cap->layout->text(), "O");
    EXPECT_GT(cap->x, quote->x);
    const std::vector<const PlacedText*> rows = rows_of(*layout, "o");
    const PlacedText* line0 = *std::find_if(rows.begin(), rows.end(), [](const PlacedText* r) { return r->kind == "ChapterOpeningParagraph"; });
    EXPECT_TRUE(line0->layout->text().startsWith("nce there")) << qPrintable(line0->layout->text());
    EXPECT_EQ(cap->element_id, "o");
    EXPECT_EQ(quote->y, line0->y);

    // The cap's ink starts level with the first line's capitals and is the largest that fits
    // from there to the baseline of line 3.
    const QFont body = font_for(QStringLiteral("EB Garamond"), 12);
    const QRectF capital = QFontMetricsF(body).tightBoundingRect(QStringLiteral("H"));
    const QTextLine first_line = line0->layout->lineAt(0);
    // The top of a tight bounding rectangle is negative, as it is measured up from the baseline.
    // Line top plus ascent gives the baseline, and adding capital.top() gives the upper edge of
    // the capitals.
    const double capitals_top = line0->y + first_line.ascent() + capital.top();
    QFont cap_font = cap->layout->font();
    const QRectF ink = QFontMetricsF(cap_font).tightBoundingRect("O");
    EXPECT_NEAR(cap->y + cap->layout->lineAt(0).ascent() + ink.top(), capitals_top, 0.6);
    const double target = capital.height() + 2 * layout->leading();
    EXPECT_LE(ink.height(), target);
    // One pixel more must overshoot; together with the check above this pins the cap to the
    // largest whole pixel size that fits.
    cap_font.setPixelSize(cap_font.pixelSize() + 1);
    EXPECT_GT(QFontMetricsF(cap_font).tightBoundingRect("O").height(), target);
    // The first three lines make room for the cap; the fourth does not.
    ASSERT_GE(line0->layout->lineCount(), 4);
    // Lines count from zero: index 2 is the third line, still indented, and index 3 is the first
    // one back at the left edge.
    EXPECT_GT(line0->layout->lineAt(2).x(), 0);
    EXPECT_EQ(line0->layout->lineAt(3).x(), 0);

    // No cap: digits, right-to-left scripts, raised initials, other kinds.
    Element raised = paragraph("o", "One raised initial stands here in a longer opening sentence.", "ChapterOpeningParagraph");
    // The runs together spell the same text as before; only the first letter is marked as raised.
    raised.runs = Json::array({Json{{"text", "O"}, {"vertical", "superscript"}},
                               Json{{"text", "ne raised initial stands here in a longer opening sentence."}}});
    const Element no_caps[] = {
        paragraph("o", "1999 was the year the lanterns went out along the river.", "ChapterOpeningParagraph"),
        paragraph("o", QStringLiteral(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A \u0627\u0644\u0628\u064A\u062A."), "ChapterOpeningParagraph"),
        paragraph("o", QStringLiteral(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05DC\u05D9\u05DB\u05DD."), "ChapterOpeningParagraph"),
        raised,
        paragraph("o", "Once there was a lantern by the river.", "BodyParagraph"),
    };
    // These openings are set as plain text without a warning, unlike a cap turned down for its
    // width.
    for (const Element& element : no_caps) {
        const auto plain = opening(element, cap_setup(4));
        EXPECT_FALSE(row_of_kind(*plain, "o", "DropCap")) << qPrintable(element.text);
        EXPECT_FALSE(plain->warnings().contains(TOO_WIDE));
    }
}

TEST(PageFurniture, TooWideCapsAreRefusedOnEveryTrim) {
    // Thirty quotation marks stand before the first letter, far too wide an opening to set beside
    // the text.
    const QString text = QString(QChar(0x201C)).repeated(30) + QStringLiteral("Once there was a lantern by the river and more.");
    for (const char* trim : {"5x8", "5.25x8", "5.5x8.5", "6x9"}) {
        const auto layout = opening(paragraph("o", text, "ChapterOpeningParagraph"), cap_setup(3, trim),
                                    {paragraph("p", text, "ChapterOpeningParagraph")});
        // Two such paragraphs give two warnings, so the message is neither merged nor repeated for
        // one paragraph.
        EXPECT_EQ(layout->warnings().count(TOO_WIDE), 2) << trim;
        EXPECT_FALSE(row_of_kind(*layout, "o", "DropCap"));
        // The first row holds the text undivided, so no quotation mark or letter was split off
        // before the cap was refused.
        EXPECT_EQ(rows_of(*layout, "o").front()->layout->text(), text);
    }
}

TEST(PageFurniture, ShortOpeningClearsTheCap) {
    // "Once." fills a single line beside a cap three lines deep. The next paragraph must start
    // three leadings below that line's top, not one, or it would run into the cap.
    const auto layout = opening(paragraph("o", "Once.", "ChapterOpeningParagraph"), cap_setup(3), {paragraph("n", prose(30))});
    const PlacedText* first = rows_of(*layout, "o").back();
    const PlacedText* next = rows_of(*layout, "n").front();
    EXPECT_NEAR(next->y, row_of_kind(*layout, "o", "ChapterOpeningParagraph")->y + 3 * layout->leading(), 1e-6);
    EXPECT_EQ(first->kind, "ChapterOpeningParagraph");
}

TEST(PageFurniture, FoliosAndRunningHeads) {
    Json setup = print_setup();
    PrintLayout layout(book_of({section("c", "Chapter", "body", {paragraph("p", prose(10))})}), print_edition(setup));
    PrintPage page;
    // A page made by hand is enough here, because the expected place depends only on its number
    // and the setup.
    page.logical_number = 7;
    FolioPlace place = layout.folio_geometry(page);
    // The default place is the foot of the page, centred across the full width of 528 and not
    // across the text column.
    EXPECT_EQ(place.rect, QRectF(0, 759, 528, 18));
    EXPECT_EQ(place.alignment, Qt::AlignHCenter | Qt::AlignVCenter);
    struct Case {
        const char* placement;
        int number;
        QRectF rect;
        Qt::Alignment alignment;
    };
    // Odd pages have the wide margin of 86.4 on the left, even pages on the right. The text is
    // 393.6 wide, so an odd page ends at 86.4 + 393.6 = 480 and an even one at 48 + 393.6 = 441.6,
    // leaving 48 and 86.4. The number stands at the outer edge: right on odd pages, left on even
    // ones.
    const Case cases[] = {{"top-outside", 7, QRectF(86.4, 39, 393.6, 18), Qt::AlignRight},
                          {"top-outside", 8, QRectF(48, 39, 393.6, 18), Qt::AlignLeft},
                          {"bottom-outside", 7, QRectF(86.4, 759, 393.6, 18), Qt::AlignRight},
                          {"bottom-outside", 4, QRectF(48, 759, 393.6, 18), Qt::AlignLeft}};
    for (const Case& c : cases) {
        setup["pageNumberPlacement"] = c.placement;
        PrintLayout placed(book_of({section("c", "Chapter", "body", {paragraph("p", prose(10))})}), print_edition(setup));
        page.logical_number = c.number;
        place = placed.folio_geometry(page);
        EXPECT_NEAR(place.rect.x(), c.rect.x(), 1e-9) << c.placement << c.number;
        EXPECT_NEAR(place.rect.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(place.rect.width(), c.rect.width(), 1e-9);
        EXPECT_EQ(place.rect.height(), 18);
        EXPECT_EQ(place.alignment, c.alignment | Qt::AlignVCenter);
    }

    PrintPage body;
    // Even pages carry the author and odd pages the title; a page that opens a chapter carries
    // neither.
    body.logical_number = 2;
    EXPECT_EQ(layout.running_head(body), "R. Vale");
    body.logical_number = 3;
    EXPECT_EQ(layout.running_head(body), "Night Roads");
    body.page_class = QStringLiteral("chapter-opening");
    EXPECT_EQ(layout.running_head(body), "");
    Json swapped = print_edition(print_setup());
    set_override(swapped, QStringLiteral("swapRunningHeads"), true);
    // The same layout takes the changed edition, so the head has to be worked out from the current
    // edition at each call.
    layout.set_edition(swapped);
    // Back to an ordinary page first, since an opening page would give an empty head whatever the
    // setting.
    body.page_class = QStringLiteral("body");
    body.logical_number = 2;
    EXPECT_EQ(layout.running_head(body), "Night Roads");
}

TEST(PageFurniture, FolioShownByPageKind) {
    const auto layout = built(book_of({
        section("ht", "Half Title", "front"),
        section("tp", "Title Page", "front"),
        section("cr", "Copyright", "front", {paragraph("n", "All rights reserved.")}),
        section("de", "Dedication", "front", {paragraph("d", "For R.")}),
        section("ep", "Epigraph", "front", {paragraph("e", "Rivers remember.")}),
        section("pr", "Preface", "front", {paragraph("p1", prose(200)), paragraph("p2", prose(200))}),
        section("c", "Chapter", "body", {paragraph("c1", prose(300)), paragraph("c2", prose(300))}),
        section("ak", "Acknowledgments", "back", {paragraph("a1", prose(300)), paragraph("a2", prose(300))}),
    }));
    // Holds pointers to the pages in book order, so index 0 is the page on which a section opens.
    std::map<QString, std::vector<const PrintPage*>> by_section;
    for (const PrintPage& page : layout->pages()) {
        by_section[page.chapter_id].push_back(&page);
        if (page.page_class == "blank" || page.page_class == "chapter-opening") {
            EXPECT_FALSE(page.show_folio());
        }
    }
    // These five front sections show no number on their first page, while the preface does, and in
    // roman numerals.
    for (const char* id : {"ht", "tp", "cr", "de", "ep"}) EXPECT_FALSE(by_section[id].front()->show_folio()) << id;
    const PrintPage* preface = by_section["pr"].front();
    EXPECT_TRUE(preface->show_folio());
    EXPECT_EQ(preface->folio, roman(preface->logical_number));
    ASSERT_GE(by_section["ak"].size(), 2u);
    EXPECT_FALSE(by_section["ak"][0]->show_folio());
    EXPECT_TRUE(by_section["ak"][1]->show_folio());
    // The opening page hides its number but still has one: if it is 9, the next page shows 10.
    EXPECT_EQ(by_section["ak"][1]->folio.toInt(), by_section["ak"][0]->folio.toInt() + 1);
    ASSERT_GE(by_section["c"].size(), 2u);
    EXPECT_TRUE(by_section["c"][1]->show_folio());
}

TEST(PageFurniture, Ornaments) {
    // The break stands between two short paragraphs, so its mark is expected on the first page.
    const auto scene_layout = [](const char* style) {
        Json setup = print_setup();
        setup["sceneBreak"] = style;
        Element scene;
        scene.id = QStringLiteral("s");
        scene.kind = QStringLiteral("SceneBreak");
        return built(book_of({section("c", "Chapter", "body", {paragraph("a", prose(40)), scene, paragraph("b", prose(40))})}),
                     print_edition(setup));
    };
    const auto plain = scene_layout("Whitespace");
    ASSERT_EQ(plain->pages().front().ornaments.size(), 1u) << "a break without an ornament still shows its mark";
    EXPECT_EQ(plain->pages().front().ornaments.front().value, "* * *");
    const auto stars = scene_layout("* * *");
    ASSERT_EQ(stars->pages().front().ornaments.size(), 1u);
    const PlacedOrnament& mark = stars->pages().front().ornaments.front();
    EXPECT_EQ(mark.rect.width(), 168);
    // Centred in the text column and not on the page: (393.6 − 168) / 2 = 112.8, and 86.4 + 112.8
    // = 199.2.
    EXPECT_NEAR(mark.rect.x(), 86.4 + (393.6 - 168) / 2, 1e-9);
    // The drawing is either a text layout or an SVG renderer; star marks are set as text, the
    // flourish below is a picture.
    ASSERT_TRUE(std::holds_alternative<QTextLayout*>(mark.drawing));
    EXPECT_EQ(std::get<QTextLayout*>(mark.drawing)->font().pixelSize(), 21);
    EXPECT_EQ(std::get<QTextLayout*>(mark.drawing)->textOption().alignment(), Qt::AlignHCenter);

    QSvgRenderer flourish(*ornament_path(QStringLiteral("flourish")));
    // The width is fixed at 168 and the height follows the picture's own proportions: a view box
    // of 400 by 100 would give 42.
    const double svg_height = 168 * flourish.viewBoxF().height() / flourish.viewBoxF().width();
    // The free space beside the ornament is 393.6 − 168 = 225.6. None, half or all of it goes to
    // the left, so the ornament starts at 86.4, 199.2 or 312.
    for (const auto& [alignment, offset] : {std::pair{"left", 0.0}, {"center", (393.6 - 168) / 2}, {"right", 393.6 - 168}}) {
        Json setup = print_setup();
        setup["ornament"] = "flourish";
        setup["chapterAlignment"] = alignment;
        const auto layout = built(book_of({section("c", "Chapter", "body", {paragraph("a", prose(40))}),
                                           section("ak", "Acknowledgments", "back", {paragraph("b", prose(40))})}),
                                  print_edition(setup));
        const PlacedOrnament& chapter = layout->pages().front().ornaments.at(0);
        EXPECT_EQ(chapter.kind, "chapter");
        EXPECT_NEAR(chapter.rect.x(), 86.4 + offset, 1e-9) << alignment;
        EXPECT_NEAR(chapter.rect.height(), svg_height, 1e-9);
        EXPECT_TRUE(std::holds_alternative<QSvgRenderer*>(chapter.drawing));
        // The acknowledgments come last in the book, so the last page belongs to them.
        EXPECT_TRUE(layout->pages().back().ornaments.empty()) << "back matter gets no chapter ornament";
    }
}
