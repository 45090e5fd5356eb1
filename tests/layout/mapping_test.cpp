/*
 * Tests how BookLayout cuts a QTextDocument into pages: the page geometry taken from the settings,
 * the mapping between points of the continuous layout and points on a page, the page count, and
 * the placing of characters, floating images and suppressed headers. Each test fills a Book, calls
 * open() to lay it out and compares the answers with numbers worked out by hand. Edits made after
 * open() count only once refresh() has run. Settings lengths are in 1/1440 inch and layout lengths
 * in 1/96 inch, so a margin of 1440 comes out as 96. Page indexes start at 0, and several tests
 * give each page one paragraph so that block number and page index agree.
 */
#include "layout_fixture.h"

#include "layout/completeness.h"

#include <QTextImageFormat>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;

namespace {

// One set of page settings with the geometry it must produce. Settings a case leaves out keep the
// new project's values, so the first row also shows the default margins: 816 - 624 leaves 96 on
// either side.
struct GeometryCase {
    const char* name;
    Json settings;
    // All in layout units. left_even and left_odd are the body's left edge on pages with an even
    // and an odd zero-based index; they differ only when the margins are mirrored.
    double width, height, body_width, body_height, left_even, left_odd;
};

// The gutter adds to the inside margin: in "mirrored gutter" 1440 + 360 = 1800 gives 120 on the
// left of even pages, while odd pages start at the outside margin, 720 or 48. The body is then 816
// - 120 - 48 = 648 wide. Landscape swaps width and height but leaves each margin on its own side,
// so top 720 gives 816 - 48 - 96 = 672.
const GeometryCase GEOMETRY[] = {
    {"letter", {{"mirrored", false}}, 816, 1056, 624, 864, 96, 96},
    {"mirrored", {{"mirrored", true}, {"inside", 1800}, {"outside", 1080}}, 816, 1056, 624, 864, 120, 72},
    {"mirrored gutter", {{"mirrored", true}, {"inside", 1440}, {"outside", 720}, {"gutter", 360}}, 816, 1056, 648, 864,
     120, 48},
    {"plain gutter", {{"mirrored", false}, {"gutter", 360}, {"outside", 720}}, 816, 1056, 648, 864, 120, 120},
    {"landscape", {{"mirrored", false}, {"orientation", "landscape"}, {"top", 720}}, 1056, 816, 864, 672, 96, 96},
    {"6x9 mirrored landscape",
     {{"width", 8640}, {"height", 12960}, {"orientation", "landscape"}, {"mirrored", true}, {"outside", 720}},
     864, 576, 720, 384, 96, 48},
};

}  // namespace

TEST(BookLayoutGeometry, PagesMarginsAndRoundTrips) {
    for (const GeometryCase& c : GEOMETRY) {
        SCOPED_TRACE(c.name);
        Json settings = c.settings;
        // With this control off, plain_pages() has a split to offer, which the loop below reads;
        // the settings are copied first because the table is const.
        settings["widowOrphanControl"] = false;
        Book fixture(settings);
        fixture.add(words(30));
        // Thirty words fit easily on one page, so the forced breaks alone decide the count: one
        // paragraph on each of four pages.
        for (int page = 1; page < 4; ++page) fixture.add_page(words(30));
        BookLayout& book = fixture.open();
        EXPECT_DOUBLE_EQ(book.width(), c.width);
        EXPECT_DOUBLE_EQ(book.height(), c.height);
        EXPECT_NEAR(book.body_width(), c.body_width, 1e-9);
        EXPECT_NEAR(book.body_height(), c.body_height, 1e-9);
        EXPECT_NEAR(book.left(0), c.left_even, 1e-9);
        EXPECT_NEAR(book.left(1), c.left_odd, 1e-9);
        EXPECT_NEAR(book.left(2), c.left_even, 1e-9);
        ASSERT_EQ(book.pages(), 4);

        // The plain split is cut from the continuous layout: each page's lines map onto it and back.
        const double top = model::units(json_number(book.settings()["top"]).value());
        const layout::PlainPages* split = book.plain_pages();
        ASSERT_NE(split, nullptr);
        for (int page = 0; page < 4; ++page) {
            ASSERT_FALSE(split->by_page(page).empty());
            for (const layout::PlacedLine& line : split->by_page(page)) {
                // A third of the way down the line, clear of the edges it shares with its
                // neighbours, so rounding cannot move the point to another line or page.
                const QPointF source(10.5, line.source + line.height / 3);
                const layout::PagePoint on_page = book.body_to_page(source);
                EXPECT_EQ(on_page.page, page);
                EXPECT_NEAR(on_page.point.x(), source.x() + book.left(page), 1e-9);
                // line.top is measured from the top of the body and line.source from the top of
                // the continuous layout, so the page's y needs the top margin added.
                EXPECT_NEAR(on_page.point.y(), line.top + line.height / 3 + top, 1e-9);
                const QPointF back = book.page_to_body(on_page.page, on_page.point);
                EXPECT_NEAR(back.x(), source.x(), 1e-9);
                EXPECT_NEAR(back.y(), source.y(), 1e-9);
            }
            // Each paragraph starts its page at the top of the body.
            EXPECT_EQ(split->by_page(page).front().top, 0);
        }
        // Outside the lines: above page 0 is page 0; a point below a page's last line stays in it.
        const layout::PlacedLine& last_of_1 = split->by_page(1).back();
        EXPECT_EQ(book.body_to_page(QPointF(0, -50)).page, 0);
        // The foot of the paper lies below the text, so the point is pulled back to 0.01 above the
        // last line's bottom edge, still inside that line.
        EXPECT_NEAR(book.page_to_body(1, QPointF(0, book.height())).y(), last_of_1.source + last_of_1.height - 0.01, 1e-9);
        // A point in the top margin is likewise pulled down to the page's first line.
        EXPECT_NEAR(book.page_to_body(1, QPointF(0, 0)).y(), split->by_page(1).front().source, 1e-9);
        const layout::PlacedLine& last_of_3 = split->by_page(3).back();
        // The bounds run from the top of the first line on the first page to the bottom of the
        // last line on the last one; an empty list of pages gives an empty range.
        EXPECT_EQ(book.source_bounds({2, 3}),
                  std::make_pair(split->by_page(2).front().source, last_of_3.source + last_of_3.height));
        EXPECT_EQ(book.source_bounds({}), std::make_pair(0.0, 0.0));
    }
}

TEST(BookLayoutPages, CountFollowsTheDocument) {
    Book fixture;
    BookLayout& book = fixture.open();
    EXPECT_EQ(book.pages(), 1);  // an empty document has one page

    // The first add() fills the document's initial block, so this text and four forced breaks make
    // five pages.
    fixture.add(words(20));
    for (int i = 0; i < 4; ++i) fixture.add_page(words(20));
    EXPECT_EQ(book.pages(), 1) << "changes alone do not repaginate";
    EXPECT_EQ(book.refresh(), 5);

    // A long run of text flows over several pages and the count grows with it.
    for (int i = 0; i < 60; ++i) fixture.add(words(80));
    const int pages = book.refresh();
    // Widow and orphan control keeps its default here, so the count is checked against
    // protected_pages(), not the plain split.
    EXPECT_EQ(pages, book.protected_pages()->pages());
    EXPECT_GT(pages, 8);
    EXPECT_EQ(book.last_reflow()->reason, QStringLiteral("content/format commit"));
    EXPECT_FALSE(book.last_reflow()->full);

    // Editing in the middle records the earliest changed position.
    const int position = fixture.document.findBlockByNumber(10).position() + 3;
    // The later edit comes first: text put in at block 30 does not shift the position already
    // taken in block 10. The second edit then has to lower the recorded position, so keeping just
    // the first or the last change would fail in one of the two orders.
    QTextCursor cursor(&fixture.document);
    cursor.setPosition(fixture.document.findBlockByNumber(30).position());
    cursor.insertText(QStringLiteral("late "));
    cursor.setPosition(position);
    cursor.insertText(QStringLiteral("early "));
    book.refresh();
    EXPECT_EQ(book.last_reflow()->earliest, position);

    // A forced rebuild lays the whole document out again; the count stays.
    EXPECT_EQ(book.rebuild(), pages);
    EXPECT_TRUE(book.last_reflow()->full);
    EXPECT_EQ(book.last_reflow()->reason, QStringLiteral("integrity rebuild"));

    // While the layout is switched off nothing is recomputed.
    layout::set_layout_enabled(fixture.document, false);
    for (int i = 0; i < 30; ++i) fixture.add(words(80));
    EXPECT_EQ(book.refresh(), pages);
    layout::set_layout_enabled(fixture.document, true);
    EXPECT_GT(book.refresh(), pages);

    // After close the layout no longer follows the document.
    book.close();
    // Taken after close(), so a later difference could only come from the edit that follows.
    const auto before = book.last_reflow()->earliest;
    fixture.add_page(QStringLiteral("after close"));
    book.refresh();
    EXPECT_EQ(book.last_reflow()->earliest, before);
}

TEST(BookLayoutPages, SettingsChangeRebuildsGeometry) {
    Book fixture;
    for (int i = 0; i < 40; ++i) fixture.add(words(80));
    BookLayout& book = fixture.open();
    const int pages = book.pages();
    // 2880 makes the top margin 192 instead of 96, which leaves less body height per page and
    // pushes the same text onto more pages.
    fixture.project.settings["top"] = 2880;
    model::configure(fixture.document, fixture.project.settings);
    EXPECT_GT(book.refresh(), pages);
    EXPECT_TRUE(book.last_reflow()->full);
}

TEST(BookLayoutAnchor, CharacterPositionsOnPages) {
    Book fixture({{"mirrored", true}, {"inside", 1440}, {"outside", 720}});
    fixture.add(QStringLiteral("first page"));
    fixture.add_page(QStringLiteral("second page"));
    const QTextBlock third = fixture.add_page(QStringLiteral("third page text"));
    BookLayout& book = fixture.open();

    // Six characters in, just past "third ", so x must include the advance within the line as well
    // as the body's left edge.
    const layout::PagePoint at = book.anchor_page_position(third.position() + 6);
    const QTextLine line = third.layout()->lineAt(0);
    EXPECT_EQ(at.page, 2);
    EXPECT_NEAR(at.point.x(), book.left(2) + line.cursorToX(6), 1e-6);
    EXPECT_NEAR(at.point.y(), 96 + line.y(), 1e-6);
    // The second page is a left-hand page of a mirrored book.
    EXPECT_NEAR(book.anchor_page_position(fixture.document.findBlockByNumber(1).position()).point.x(), 48, 1e-6);
    // Beyond the end there is no block: the body origin of page 0.
    const layout::PagePoint none = book.anchor_page_position(100000);
    EXPECT_EQ(none.page, 0);
    // The point is page 0's left margin, inside 1440 or 96, and its top margin, also 96.
    EXPECT_EQ(none.point, QPointF(96, 96));
}

namespace {

// One anchor record and the rectangle it must give, in coordinates of the whole page, not the
// body.
struct AnchorCase {
    const char* name;
    int page;  // the page the anchoring paragraph stands on
    Json anchor;
    QRectF expected;
};

}  // namespace

// The body is 624 wide, so it ends at 144 + 624 = 768 on even pages and 48 + 624 = 672 on odd
// ones. The inside margin is therefore the left strip from 0 to 144 on even pages and the right
// strip from 672 to 816 on odd ones.
TEST(BookLayoutFloatingImages, AnchoredFramesAndStoredPages) {
    // Letter, mirrored: inside 1.5 in, outside 0.5 in; even pages have the body at 144, odd at 48.
    Book fixture({{"mirrored", true}, {"inside", 2160}, {"outside", 720}, {"top", 1440}, {"bottom", 720}});
    fixture.add(QStringLiteral("page zero"));
    fixture.add_page(QStringLiteral("page one"));
    fixture.add_page(QStringLiteral("page two"));
    BookLayout& book = fixture.open();
    ASSERT_EQ(book.pages(), 3);

    const double w = 40, h = 30;  // image size
    // Without an alignment the offsets 5 and 7 count from the frame's left and top; an alignment
    // replaces the offset on its own axis. Aligning to "inside" within the inside margin centres
    // the image, whatever the letter case: (144 - 40) / 2 = 52 on an even page.
    const AnchorCase cases[] = {
        {"no relative: page, offset", 0, {{"source", "docx"}}, {5, 7, w, h}},
        {"inside margin, even page", 0, {{"hRelative", "insideMargin"}}, {0 + 5, 7, w, h}},
        {"inside margin, odd page", 1, {{"hRelative", "insideMargin"}}, {48 + 624 + 5, 7, w, h}},
        {"inside margin centred, even", 0, {{"hRelative", "insideMargin"}, {"hAlign", "inside"}}, {(144 - w) / 2, 7, w, h}},
        {"inside margin centred, odd", 1, {{"hRelative", "insideMargin"}, {"hAlign", "Inside"}},
         {672 + (144 - w) / 2, 7, w, h}},
        {"outside margin, odd", 1, {{"hRelative", "outsideMargin"}, {"hAlign", "right"}}, {48 - w, 7, w, h}},
        {"outside margin, even", 2, {{"hRelative", "outsideMargin"}}, {768 + 5, 7, w, h}},
        {"margin right, bottom margin bottom", 0,
         {{"hRelative", "margin"}, {"hAlign", "right"}, {"vRelative", "bottomMargin"}, {"vAlign", "bottom"}},
         {144 + 624 - w, 1056 - h, w, h}},
        {"right margin, top margin centred", 0,
         {{"hRelative", "rightMargin"}, {"vRelative", "topMargin"}, {"vAlign", "center"}}, {768 + 5, (96 - h) / 2, w, h}},
        {"left margin, margin top", 2, {{"hRelative", "leftMargin"}, {"vRelative", "margin"}, {"vAlign", "top"}},
         {5, 96, w, h}},
        {"page centred both ways", 1, {{"hRelative", "page"}, {"hAlign", "center"}, {"vAlign", "center"}},
         {(816 - w) / 2, (1056 - h) / 2, w, h}},
        {"unknown vertical counts as page", 0, {{"vRelative", "spread"}, {"vAlign", "bottom"}}, {5, 1056 - h, w, h}},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTextImageFormat format;
        format.setProperty(model::slot::IMAGE_FLOAT_WIDTH, w);
        format.setProperty(model::slot::IMAGE_FLOAT_HEIGHT, h);
        format.setProperty(model::slot::IMAGE_FLOAT_X, 5.0);
        format.setProperty(model::slot::IMAGE_FLOAT_Y, 7.0);
        // Page 0 is stored in every case, though some paragraphs stand on page 1 or 2: with an
        // anchor, the paragraph's page must win over the stored one.
        format.setProperty(model::slot::IMAGE_FLOAT_PAGE, 0);
        format.setProperty(model::slot::IMAGE_ANCHOR_DATA, QString::fromStdString(c.anchor.dump()));
        const QTextBlock block = fixture.document.findBlockByNumber(c.page);
        // The image is never inserted in the document; the paragraph's text fragment supplies the
        // anchor position and the format supplies the rest.
        const layout::PageRect placed = book.floating_image_geometry(block.begin().fragment(), format);
        EXPECT_EQ(placed.page, c.page);
        EXPECT_NEAR(placed.rect.x(), c.expected.x(), 1e-6);
        EXPECT_NEAR(placed.rect.y(), c.expected.y(), 1e-6);
        EXPECT_EQ(placed.rect.size(), c.expected.size());
    }

    // Paragraph- and character-relative frames start at the anchor itself.
    QTextImageFormat relative;
    relative.setProperty(model::slot::IMAGE_ANCHOR_DATA,
                         QStringLiteral(R"({"hRelative":"character","vRelative":"paragraph"})"));
    const QTextBlock two = fixture.document.findBlockByNumber(2);
    const layout::PagePoint anchor = book.anchor_page_position(two.position());
    const layout::PageRect beside = book.floating_image_geometry(two.begin().fragment(), relative);
    EXPECT_EQ(beside.rect, QRectF(anchor.point, QSizeF(96, 96)));  // size 96 when absent

    // Without an anchor (or fragment) the stored page holds, clamped into the book.
    const std::pair<int, int> stored[] = {{1, 1}, {7, 2}, {-3, 0}};
    // The book has pages 0 to 2, so a stored 7 becomes 2 and -3 becomes 0. The y offset is left
    // out and counts as 0.
    for (const auto& [page, expected] : stored) {
        QTextImageFormat plain;
        plain.setProperty(model::slot::IMAGE_FLOAT_PAGE, page);
        plain.setProperty(model::slot::IMAGE_FLOAT_X, 12.0);
        plain.setProperty(model::slot::IMAGE_ANCHOR_DATA, QStringLiteral("[1, 2]"));  // no object: no anchor
        const layout::PageRect placed = book.floating_image_geometry(two.begin().fragment(), plain);
        EXPECT_EQ(placed.page, expected);
        EXPECT_EQ(placed.rect, QRectF(12, 0, 96, 96));
    }
}

TEST(BookLayoutSuppression, OnlyThePageWhereTheParagraphStarts) {
    Book fixture(Json{{"widowOrphanControl", false}});
    fixture.add(QStringLiteral("zero"));
    fixture.add_page(QStringLiteral("one"));
    fixture.add_page(QStringLiteral("two"));
    BookLayout& book = fixture.open();
    // Fill page 2 to within a few lines of its foot, then start a long paragraph there.
    const double body = book.body_height();
    // Adds one line at a time until its foot lies in the last 60 units of page 2's body. Lines are
    // shorter than that band, so they cannot step over it, and the room left lets the next
    // paragraph begin on this page.
    while (true) {
        fixture.add(QStringLiteral("filler line"));
        book.refresh();
        const QRectF last = fixture.document.documentLayout()->blockBoundingRect(fixture.document.lastBlock());
        // Half a unit above the block's bottom edge, so the point belongs to this line and not to
        // whatever follows it.
        const layout::PagePoint foot = book.body_to_page(last.bottomLeft() - QPointF(0, 0.5));
        // The page's y includes the top margin; taking off units(1440), 96, makes it comparable
        // with the body height.
        if (foot.page == 2 && foot.point.y() - model::units(1440) > body - 60) break;
    }
    // No page of a book without the flags has one; a paragraph that gains one (below) shows.
    EXPECT_FALSE(book.suppression(2).no_header);
    QTextBlockFormat suppress;
    suppress.setProperty(model::slot::SUPPRESS_HEADER, true);
    const QTextBlock spanning = fixture.add(words(200), suppress);
    QTextBlockFormat no_footer;
    no_footer.setProperty(model::slot::SUPPRESS_FOOTER, true);
    fixture.add_page(QStringLiteral("four"), no_footer);
    // Pages 0 to 2, page 3 for the rest of the long paragraph, and page 4 for the forced break.
    ASSERT_EQ(book.refresh(), 5);

    const QTextLayout* spanning_layout = spanning.layout();
    const QRectF rect = fixture.document.documentLayout()->blockBoundingRect(spanning);
    // The cases below mean something only if the paragraph really starts on page 2 and ends on
    // page 3, so both are asserted first. The first line's own y is added because it may sit lower
    // than the block's top.
    ASSERT_EQ(book.body_to_page(rect.topLeft() + QPointF(0, spanning_layout->lineAt(0).y())).page, 2);
    ASSERT_EQ(book.body_to_page(rect.bottomLeft() - QPointF(0, 1)).page, 3);

    // Page 3 shows the rest of the suppressing paragraph but keeps its header, because the
    // paragraph starts on page 2.
    const std::pair<int, layout::Suppression> expected[] = {
        {0, {false, false}}, {1, {false, false}}, {2, {true, false}}, {3, {false, false}}, {4, {false, true}}};
    for (const auto& [page, flags] : expected) {
        const layout::Suppression found = book.suppression(page);
        EXPECT_EQ(found.no_header, flags.no_header) << page;
        EXPECT_EQ(found.no_footer, flags.no_footer) << page;
    }
    // Cached per revision: a new suppressing paragraph on page 1 shows after the change.
    QTextCursor cursor(fixture.document.findBlockByNumber(1));
    // Starts from the block's present format, since setBlockFormat() replaces it whole: a fresh
    // one would drop the page break and move the paragraph off page 1.
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(model::slot::SUPPRESS_FOOTER, true);
    cursor.setBlockFormat(format);
    book.refresh();
    EXPECT_TRUE(book.suppression(1).no_footer);
}
