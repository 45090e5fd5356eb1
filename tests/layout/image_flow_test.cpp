/*
 * Checks the page map that wraps text around floating objects, from the free interval of a single
 * line up to painted pages. A fixture fills a document, appends picture characters that carry an
 * object's page, place and size, and opens a book over it; the book then offers an ImageFlow,
 * which the tests question about lines, block rectangles, tables, hits and caret moves. Edits
 * reach the flow through a refresh of the book. The reuse tests compare the refreshed flow with
 * one built from scratch over the same document, and compare layout addresses to see which
 * paragraphs were kept.
 */
#include "layout_fixture.h"

#include "layout/completeness.h"
#include "layout/image_flow.h"

#include <QPainter>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
using layout::Exclusion;
using layout::ImageFlow;
using layout::Space;

namespace {

// A Letter page with one-inch margins: a 624 × 864 px body whose corner is at (96, 96) on the page.
const Json LETTER = {{"width", 12240}, {"height", 15840}, {"inside", 1440}, {"outside", 1440}, {"gutter", 0},
                     {"top", 1440},    {"bottom", 1440},   {"mirrored", false}};
// The settings count 15 units to a pixel: (12240 - 1440 - 1440) / 15 = 624 wide, (15840 - 1440 -
// 1440) / 15 = 864 high, and a margin of 1440 / 15 = 96.
constexpr double W = 624;
constexpr double H = 864;
constexpr double CORNER = 96;

// An object given in body coordinates of its page.
Exclusion object(const char* mode, int page, double x, double y, double width, double height) {
    // Exclusions are stored in page coordinates, so the margin is added here. A body position of
    // (15, 90) becomes (111, 186), while the expectations in the tests stay in body coordinates.
    return {QString::fromLatin1(mode), page, CORNER + x, CORNER + y, width, height};
}

// A floating picture the text wraps around, its character at the end of the document.
void wrap_image(QTextDocument& document, const Exclusion& where) {
    QTextImageFormat format;
    format.setName(QStringLiteral("evrelle-image://00000000-0000-4000-8000-000000000001"));
    // The character itself takes next to no room in its line. The size the text has to avoid
    // stands in the float properties below, together with the page and the position.
    format.setWidth(0.1);
    format.setHeight(0.1);
    format.setProperty(model::slot::IMAGE_LAYOUT, where.mode);
    format.setProperty(model::slot::IMAGE_FLOAT_PAGE, where.page);
    format.setProperty(model::slot::IMAGE_FLOAT_X, where.x);
    format.setProperty(model::slot::IMAGE_FLOAT_Y, where.y);
    format.setProperty(model::slot::IMAGE_FLOAT_WIDTH, where.width);
    format.setProperty(model::slot::IMAGE_FLOAT_HEIGHT, where.height);
    append_image(document, format);
}

// The 110 × 120 picture 15 px into the body and 90 px down page 0.
const Exclusion EXAMPLE = object("square", 0, 15, 90, 110, 120);

QTextBlockFormat plain_format() {
    // The indent is set to zero explicitly, so that a line's left edge depends on the objects
    // alone and can be compared with 0 or 137.
    QTextBlockFormat format;
    format.setTextIndent(0);
    return format;
}

// A document of `paragraphs` paragraphs of `words` words, wrapping around `objects`.
struct WrappedBook : Book {
    explicit WrappedBook(int paragraphs, int words_each, const std::vector<Exclusion>& objects) : Book(LETTER) {
        // The text goes in first, so the picture characters end up in the last paragraph. Tests
        // that expect untouched paragraphs must therefore treat the last one apart whenever a
        // picture changes.
        for (int p = 0; p < paragraphs; ++p) add(words(words_each), plain_format());
        for (const Exclusion& where : objects) wrap_image(document, where);
        open();
    }
    const ImageFlow& flow() {
        // Edits show up in the flow after a refresh, so it comes before the lookup. Fetch the flow
        // again after each edit instead of keeping the reference: the book has no flow at all once
        // the last wrapping object is gone.
        book->refresh();
        const ImageFlow* found = book->wrapped();
        EXPECT_NE(found, nullptr);
        return *found;
    }
    QTextBlock block(int n) { return document.findBlockByNumber(n); }
};

// Every line's place and every block's rectangle.
void expect_same_placement(QTextDocument& document, const ImageFlow& a, const ImageFlow& b) {
    // Sizes are asserted before the loops because both flows are read with the same index. Both
    // must have been built over this document, since its blocks are the keys for each lookup.
    ASSERT_EQ(a.lines().size(), b.lines().size());
    for (size_t i = 0; i < a.lines().size(); ++i) {
        EXPECT_DOUBLE_EQ(a.lines()[i].top, b.lines()[i].top) << i;
        EXPECT_EQ(a.lines()[i].block, b.lines()[i].block) << i;
        EXPECT_EQ(a.lines()[i].index, b.lines()[i].index) << i;
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(a.blockBoundingRect(block), b.blockBoundingRect(block)) << block.position();
        const QTextLayout* one = a.text_layout(block);
        const QTextLayout* other = b.text_layout(block);
        ASSERT_EQ(one->lineCount(), other->lineCount());
        for (int i = 0; i < one->lineCount(); ++i) {
            EXPECT_EQ(one->lineAt(i).textStart(), other->lineAt(i).textStart());
            EXPECT_EQ(one->lineAt(i).position(), other->lineAt(i).position());
        }
    }
    EXPECT_EQ(a.pages(), b.pages());
}

// The addresses serve as identities: the same pointer before and after a refresh means the
// paragraph's layout was taken over, a different one that it was shaped anew. Lists from before a
// refresh are compared and not followed.
std::vector<const QTextLayout*> layouts_of(QTextDocument& document, const ImageFlow& flow) {
    std::vector<const QTextLayout*> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        found.push_back(flow.text_layout(block));
    return found;
}

// One question to space() and its answer. The expected value lists the left end, the right end,
// the y and whether the line fits there. When it does not fit, y is the lower place from which to
// try again, and the interval is the full width.
struct SpaceCase {
    const char* name;
    std::vector<Exclusion> objects;
    double y, height;
    bool whole;
    Space expected;
};

}  // namespace

TEST(ImageFlowSpace, LinesFindTheirIntervalBesideOrBelowObjects) {
    // The example picture covers x 15 to 125 and y 90 to 210. With 12 px of clearance it blocks y
    // 78 to 222, and text beside it starts at 125 + 12 = 137. Touching an edge is allowed: a line
    // from 58 to 78 keeps the full width, one from 58.5 does not. For the minimum width, sides of
    // 158 and 172 px are both refused, whereas two sides of 188 px are accepted and the left one
    // wins.
    const SpaceCase cases[] = {
        {"no object", {}, 100, 20, false, {0, W, 100, true}},
        {"beside the picture", {EXAMPLE}, 100, 20, false, {137, W, 100, true}},
        {"ending where the clearance begins", {EXAMPLE}, 58, 20, false, {0, W, 58, true}},
        {"reaching into the clearance above", {EXAMPLE}, 58.5, 20, false, {137, W, 58.5, true}},
        {"at the clearance's lower edge", {EXAMPLE}, 222, 20, false, {0, W, 222, true}},
        {"just above that edge", {EXAMPLE}, 221.9, 20, false, {137, W, 221.9, true}},
        {"topbottom leaves no side", {object("topbottom", 0, 15, 90, 110, 120)}, 100, 20, false, {0, W, 222, false}},
        {"both sides narrower than the minimum", {object("square", 0, 170, 300, 270, 100)}, 350, 20, false,
         {0, W, 412, false}},
        {"equal sides take the left", {object("square", 0, 200, 300, 224, 100)}, 350, 20, false, {0, 188, 350, true}},
        {"an object of another page", {object("square", 1, 15, 90, 110, 120)}, 100, 20, false, {0, W, 100, true}},
        {"past its page's foot, capped at the page end", {object("topbottom", 2, 15, 800, 110, 200)}, 2 * H + 820, 20,
         false, {0, W, 3 * H, false}},
        {"the next page is free of it", {object("topbottom", 2, 15, 800, 110, 200)}, 3 * H + 5, 20, false,
         {0, W, 3 * H + 5, true}},
        {"a line at the page's foot goes to the next page", {}, H - 10, 20, false, {0, W, H, false}},
        {"a line taller than the body stays at a page top", {}, H, 2000, false, {0, W, H, true}},
        {"but not below one", {}, H + 5, 2000, false, {0, W, 2 * H, false}},
        {"tables need the whole width", {EXAMPLE}, 100, 20, true, {0, W, 222, false}},
    };
    Book fixture(LETTER);
    fixture.add(QStringLiteral("text"));
    layout::BookLayout& book = fixture.open();
    for (const SpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The objects are handed straight to the flow, so the document needs no pictures and one
        // small book serves all the cases. The free range passed in is the whole body, 0 to W.
        const ImageFlow flow(book, c.objects);
        const Space found = flow.space(c.y, c.height, 0, W, c.whole);
        EXPECT_NEAR(found.lo, c.expected.lo, 1e-9);
        EXPECT_NEAR(found.hi, c.expected.hi, 1e-9);
        EXPECT_NEAR(found.y, c.expected.y, 1e-9);
        EXPECT_EQ(found.fits, c.expected.fits);
    }
}

TEST(ImageFlowBuild, LinesBesideThePictureAreNarrowerAndTheRestKeepTheBody) {
    WrappedBook fixture(3, 300, {EXAMPLE});
    layout::BookLayout& book = *fixture.book;
    const ImageFlow& flow = fixture.flow();
    EXPECT_EQ(book.page_map(), layout::PageMapKind::wrap);
    // The book hands out the flow itself as its geometry, so callers that ask for either one see
    // the same placement. The cast is needed to compare addresses of the same base type.
    EXPECT_EQ(&book.geometry(), static_cast<const layout::Geometry*>(&flow));
    EXPECT_EQ(book.pages(), flow.pages());
    EXPECT_EQ(book.protected_pages(), nullptr);

    int narrow = 0;
    for (QTextBlock block = fixture.document.begin(); block.isValid(); block = block.next()) {
        const std::vector<ImageFlow::Metric>* metrics = flow.metrics(block.position());
        ASSERT_NE(metrics, nullptr);
        const double top = flow.blockBoundingRect(block).top();
        for (const ImageFlow::Metric& line : *metrics) {
            const double y = top + line.y;
            // This repeats the rule independently of the flow: the line is on page 0 and overlaps
            // the band from 90 - 12 = 78 to 90 + 120 + 12 = 222. The comparisons are strict, so a
            // line that ends at 78 or starts at 222 keeps the whole body.
            const bool beside = y < H && y + line.height > 78 && y < 222;
            EXPECT_DOUBLE_EQ(line.x, beside ? 137 : 0) << y;
            EXPECT_DOUBLE_EQ(line.width, beside ? W - 137 : W) << y;
            // Line advances must be whole multiples of 1/64 px.
            EXPECT_DOUBLE_EQ(line.advance * 64, std::nearbyint(line.advance * 64));
            narrow += beside;
        }
    }
    // Guards the loop above, which would also pass if no line had stood beside the picture.
    EXPECT_GE(narrow, 5);

    // Without wrapping objects there is no flow.
    QTextCursor cursor(&fixture.document);
    // The last character of the document is the picture's, so deleting it removes the sole
    // exclusion.
    cursor.movePosition(QTextCursor::End);
    cursor.deletePreviousChar();
    book.refresh();
    EXPECT_EQ(book.wrapped(), nullptr);
    EXPECT_NE(book.page_map(), layout::PageMapKind::wrap);
}

TEST(ImageFlowBuild, PageTopsBreaksAndTallLines) {
    Book fixture(LETTER);
    QTextBlockFormat spaced = plain_format();
    spaced.setTopMargin(40);
    spaced.setBottomMargin(10);
    fixture.add_page(QStringLiteral("first"), spaced);  // a break before the first line adds no page
    fixture.add(QStringLiteral("second"), spaced);
    fixture.add_page(QStringLiteral("third"), spaced);
    QTextCursor cursor(&fixture.document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(plain_format());
    QTextCharFormat huge;
    huge.setFont(fixture.document.defaultFont());
    huge.setFontPointSize(800);  // one line taller than the body
    cursor.insertText(QStringLiteral("X"), huge);
    // The object sits on page 9, far from the text. It is there to make the book use the wrapping
    // map without narrowing a line.
    wrap_image(fixture.document, object("square", 9, 0, 0, 50, 50));
    layout::BookLayout& book = fixture.open();
    const ImageFlow* flow = book.wrapped();
    ASSERT_NE(flow, nullptr);

    auto top = [&](int n) { return flow->blockBoundingRect(fixture.document.findBlockByNumber(n)).top(); };
    EXPECT_DOUBLE_EQ(top(0), 0);  // no space before at a page top
    const double first_line = flow->metrics(fixture.document.findBlockByNumber(0).position())->front().advance;
    // Margins between paragraphs are not added up: the gap is max(10, 40) = 40, not 50.
    EXPECT_DOUBLE_EQ(top(1), first_line + 40);  // the larger of 10 after and 40 before
    EXPECT_DOUBLE_EQ(top(2), H);
    // Too tall for the rest of page 1: its line stands at the top of page 2 and stays there.
    const ImageFlow::Metric tall = flow->metrics(fixture.document.findBlockByNumber(3).position())->front();
    EXPECT_DOUBLE_EQ(top(3) + tall.y, 2 * H);
    EXPECT_GT(tall.height, H);
    // The 0.01 keeps text that ends exactly on a page boundary from counting one page more. As an
    // example, an advance of 900 px from 2 * 864 = 1728 ends at 2628, which is a little over three
    // pages and so gives four.
    EXPECT_EQ(book.pages(), int(std::ceil((2 * H + tall.advance - 0.01) / H)));
}

TEST(ImageFlowBuild, TablesMoveWholeBelowObjectsAndOffPageFeet) {
    Book fixture(LETTER);
    fixture.add(QStringLiteral("before"), plain_format());
    QTextCursor cursor(&fixture.document);
    cursor.movePosition(QTextCursor::End);
    QTextTableFormat full;
    full.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QTextTable* small = cursor.insertTable(3, 2, full);
    // Inserting a table leaves the cursor in its first cell. Without moving to the end, the next
    // paragraph would go into the table.
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat low = plain_format();
    // The large space before pushes this paragraph down page 0, so that the table after it no
    // longer fits above the foot.
    low.setTopMargin(550);
    cursor.insertBlock(low);
    cursor.insertText(QStringLiteral("near the foot"));
    QTextTable* second = cursor.insertTable(3, 2, full);
    for (int r = 0; r < 3; ++r) second->cellAt(r, 0).firstCursorPosition().insertText(words(20));
    cursor.movePosition(QTextCursor::End);
    QTextTable* tall = cursor.insertTable(80, 1, full);
    for (int r = 0; r < 80; ++r) tall->cellAt(r, 0).firstCursorPosition().insertText(QStringLiteral("row %1").arg(r));
    // A square picture across the first table's place, and one where the tall table starts.
    wrap_image(fixture.document, object("square", 0, 300, 10, 50, 60));
    wrap_image(fixture.document, object("square", 1, 300, 400, 50, 60));
    layout::BookLayout& book = fixture.open();
    const ImageFlow* flow = book.wrapped();
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->frames().size(), 3u);

    // Below the picture and its clearance, its cells moved with it.
    const QRectF first = flow->frameBoundingRect(small);
    // The picture ends at 10 + 60 = 70, so the table starts at 82 with the clearance of 12. It
    // moves down although the picture is just 50 px wide, because a table needs the full width.
    EXPECT_DOUBLE_EQ(first.top(), 10 + 60 + ImageFlow::GAP);
    // The delta is how far the table is shifted from its place in the document's own layout. Cell
    // rectangles are that layout's rectangles moved down by it, and a hit test takes it off the
    // point before asking the same layout.
    const double delta = flow->frames()[0].delta;
    const QTextBlock cell = fixture.document.findBlock(small->cellAt(1, 1).firstPosition());
    EXPECT_EQ(flow->blockBoundingRect(cell), fixture.document.documentLayout()->blockBoundingRect(cell).translated(0, delta));
    const QPointF inside = flow->blockBoundingRect(cell).center();
    EXPECT_EQ(flow->hitTest(inside, Qt::FuzzyHit),
              fixture.document.documentLayout()->hitTest(inside - QPointF(0, delta), Qt::FuzzyHit));

    // The table that would overhang page 0's foot starts page 1.
    EXPECT_DOUBLE_EQ(flow->frameBoundingRect(second).top(), H);

    // The tall table is not moved for objects; none of its rows meets a page boundary.
    const ImageFlow::Frame& tall_frame = flow->frames()[2];
    // This flow is built with page 0's picture alone. An equal delta shows that the picture on
    // page 1 did not move the tall table.
    const ImageFlow without(book, {layout::exclusions(fixture.document).front()});
    EXPECT_DOUBLE_EQ(tall_frame.delta, without.frames()[2].delta);
    // The picture's clearance begins at 400 - 12 = 388 on its page. The table has to start above
    // that, or the equal deltas would prove nothing.
    EXPECT_LT(std::fmod(tall_frame.rect.top() + tall_frame.delta, H), 400 - ImageFlow::GAP);  // it meets the picture
    EXPECT_GT(tall_frame.rect.height(), H);
    EXPECT_GT(tall_frame.bands.size(), 1u);
    for (int r = 0; r < 80; ++r) {
        const QRectF rect = flow->blockBoundingRect(fixture.document.findBlock(tall->cellAt(r, 0).firstPosition()));
        // A row's top and bottom must fall on the same page. The 0.01 lets a row end exactly at
        // the foot without counting as part of the next page.
        EXPECT_EQ(std::floor(rect.top() / H), std::floor((rect.bottom() - 0.01) / H)) << r;
    }
    EXPECT_EQ(book.pages(), int(std::ceil((flow->frameBoundingRect(tall).bottom() - 0.01) / H)));
}

TEST(ImageFlowReuse, TypingKeepsEarlierLayoutsAndEqualsAFreshBuild) {
    WrappedBook fixture(40, 90, {EXAMPLE, object("square", 1, 300, 200, 200, 150), object("topbottom", 2, 0, 400, 100, 80)});
    layout::BookLayout& book = *fixture.book;
    const std::vector<const QTextLayout*> before = layouts_of(fixture.document, fixture.flow());

    // A word typed into paragraph 12 (on page 2 or so) makes its lines, and maybe those after, move.
    QTextCursor cursor(fixture.block(12));
    cursor.movePosition(QTextCursor::EndOfWord);
    cursor.insertText(QStringLiteral("xyzzy plugh and some more words to make the paragraph grow longer"));
    const ImageFlow& typed = fixture.flow();
    const std::vector<const QTextLayout*> after = layouts_of(fixture.document, typed);
    // Paragraphs before the edited one must keep their very layouts, not merely equal ones.
    for (int n = 0; n < 12; ++n) EXPECT_EQ(after[size_t(n)], before[size_t(n)]) << n;
    EXPECT_NE(after[12], before[12]);
    EXPECT_EQ(after.back(), before.back());  // beyond the objects the same widths are free
    // Reuse must not show in the result, so the refreshed flow is measured against one that had
    // nothing to take over.
    const ImageFlow fresh(book, layout::exclusions(fixture.document));
    expect_same_placement(fixture.document, typed, fresh);

    // 65 edits since the last refresh: nothing is taken over.
    for (int i = 0; i < 65; ++i) QTextCursor(fixture.block(30)).insertText(QStringLiteral("a"));
    const ImageFlow& retyped = fixture.flow();
    const std::vector<const QTextLayout*> anew = layouts_of(fixture.document, retyped);
    for (size_t n = 0; n < anew.size(); ++n) EXPECT_NE(anew[n], after[n]) << n;
    expect_same_placement(fixture.document, retyped, ImageFlow(book, layout::exclusions(fixture.document)));
}

TEST(ImageFlowReuse, DragFramesReshapeOnlyWhatChangedAndEqualAFreshBuild) {
    WrappedBook fixture(40, 90, {EXAMPLE});
    layout::BookLayout& book = *fixture.book;
    QTextDocument& document = fixture.document;
    // characterCount() includes the final paragraph mark, so the last real character stands at the
    // count minus 2. The assertion confirms that it is the picture's placeholder.
    const int picture = document.characterCount() - 2;
    ASSERT_TRUE(document.characterAt(picture) == QChar(0xFFFC));
    // As the editor drags: one edit block for the whole drag, whose changes the document holds
    // back, so each frame reports a change of unrecorded extent and clears the layout's key.
    QTextCursor drag(&document);
    drag.beginEditBlock();
    std::vector<const QTextLayout*> previous = layouts_of(document, fixture.flow());
    // Page and x for each step: two places on page 0, a move to page 1 at the same x, then a move
    // across that page. The y stays as it was.
    const std::pair<int, double> frames[] = {{0, 40}, {0, 300}, {1, 300}, {1, 20}};
    for (const auto& [page, x] : frames) {
        SCOPED_TRACE(x);
        QTextCursor image(&document);
        image.setPosition(picture);
        image.setPosition(picture + 1, QTextCursor::KeepAnchor);
        QTextCharFormat format = image.charFormat();
        format.setProperty(model::slot::IMAGE_FLOAT_X, CORNER + x);
        format.setProperty(model::slot::IMAGE_FLOAT_PAGE, page);
        image.setCharFormat(format);
        // With the edit block open, the test must report the change by hand. The key is cleared
        // and the change is reported before the refresh, which then has to find by itself what the
        // moved picture affects.
        book.clear_key();
        book.changed(picture, 0, 0);
        const ImageFlow& flow = fixture.flow();
        expect_same_placement(document, flow, ImageFlow(book, layout::exclusions(document)));
        const std::vector<const QTextLayout*> now = layouts_of(document, flow);
        {
            // Paragraphs past the pages the picture moves over are taken over whole.
            int kept = 0;
            for (size_t n = 0; n + 1 < now.size(); ++n) {
                // The picture visits pages 0 and 1, so paragraphs starting above 2 * 864 = 1728
                // may be reshaped and are left out. The loop also stops before the last paragraph,
                // which holds the picture.
                if (flow.blockBoundingRect(fixture.block(int(n))).top() < 2 * H) continue;
                EXPECT_EQ(now[n], previous[n]) << n;
                ++kept;
            }
            // Makes sure the skip above left enough paragraphs for the check to mean something.
            EXPECT_GT(kept, 5);
            EXPECT_NE(now.back(), previous.back());  // the picture's own paragraph changed
        }
        previous = now;
    }
    drag.endEditBlock();
}

TEST(ImageFlowGeometry, HitTestsExactAndFuzzy) {
    Book fixture(LETTER);
    fixture.add(words(40) + QStringLiteral(" end"), plain_format());
    wrap_image(fixture.document, object("square", 0, 0, 0, 110, 120));
    layout::BookLayout& book = fixture.open();
    const layout::Geometry& geometry = book.geometry();
    const ImageFlow* flow = book.wrapped();
    ASSERT_NE(flow, nullptr);
    const QTextBlock block = fixture.document.firstBlock();
    const QTextLayout* layout = flow->text_layout(block);
    ASSERT_GE(layout->lineCount(), 2);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const QRectF rect = flow->blockBoundingRect(block);
    const QPointF beside(W - 5, rect.top() + last.y() + 2);
    // The last line must be short, otherwise the point at W - 5 would lie on its text instead of
    // past it.
    ASSERT_LT(last.naturalTextWidth(), W - 10);

    // Past the short line's text but within its width the point is on the line; outside the line's
    // rectangle it is nowhere.
    const int fuzzy = geometry.hitTest(beside, Qt::FuzzyHit);
    // Past the text the hit is the position before the paragraph mark, which is the block's length
    // minus 1.
    EXPECT_EQ(fuzzy, block.position() + block.length() - 1);
    EXPECT_EQ(geometry.hitTest(beside, Qt::ExactHit), fuzzy);
    EXPECT_EQ(geometry.hitTest(QPointF(W + 20, rect.top() + last.y() + 2), Qt::ExactHit), -1);
    EXPECT_EQ(geometry.hitTest(QPointF(W + 20, rect.top() + last.y() + 2), Qt::FuzzyHit), fuzzy);
    // Beside the picture, left of the narrowed line's start.
    const QTextLine second = layout->lineAt(1);
    // The picture is 110 px wide at the body's left edge, so the line starts at 110 + 12 = 122.
    // The point at x 20 is then outside the line: an exact hit finds nothing, a fuzzy one the
    // line's first character.
    ASSERT_DOUBLE_EQ(second.x(), 122);
    const QPointF left_of(20, rect.top() + second.y() + 2);
    EXPECT_EQ(geometry.hitTest(left_of, Qt::ExactHit), -1);
    EXPECT_EQ(geometry.hitTest(left_of, Qt::FuzzyHit), block.position() + second.textStart());
    EXPECT_EQ(geometry.hitTest(QPointF(5, -50), Qt::FuzzyHit), 0);  // above the first line
}

TEST(ImageFlowGeometry, CaretKeysFollowThePlacedLines) {
    Book fixture(LETTER);
    fixture.add(words(200), plain_format());
    fixture.add(words(8), plain_format());
    wrap_image(fixture.document, EXAMPLE);
    layout::BookLayout& book = fixture.open();
    const ImageFlow* flow = book.wrapped();
    ASSERT_NE(flow, nullptr);
    const QTextBlock block = fixture.document.firstBlock();
    const QTextLayout* layout = flow->text_layout(block);
    ASSERT_GE(layout->lineCount(), 6);

    // End on a wrapped line stops before the space that ends it.
    QTextCursor cursor(block);
    ASSERT_TRUE(book.move_cursor(cursor, QTextCursor::EndOfLine, QTextCursor::MoveAnchor));
    const QTextLine first = layout->lineAt(0);
    // The line's text length includes the space at which it wraps. Stopping one earlier keeps the
    // caret on this line, as the position after the space already belongs to the next.
    EXPECT_EQ(cursor.position(), block.position() + first.textStart() + first.textLength() - 1);
    EXPECT_EQ(fixture.document.characterAt(cursor.position()), QChar(' '));
    ASSERT_TRUE(book.move_cursor(cursor, QTextCursor::StartOfLine, QTextCursor::KeepAnchor));
    EXPECT_EQ(cursor.position(), block.position());
    EXPECT_EQ(cursor.anchor(), block.position() + first.textLength() - 1);

    // Down from the document's last line stays on it.
    QTextCursor end(&fixture.document);
    end.movePosition(QTextCursor::End);
    // The step back puts the caret before the picture's character, still on the last line. Down
    // must report success there, though there is no line to go to.
    end.movePosition(QTextCursor::PreviousCharacter);
    ASSERT_TRUE(book.move_cursor(end, QTextCursor::Down, QTextCursor::MoveAnchor));
    EXPECT_EQ(fixture.document.findBlock(end.position()), fixture.document.lastBlock());

    // Up through lines beside the picture and back keeps the column.
    QTextCursor column(block);
    column.setPosition(block.position() + layout->lineAt(5).textStart() + 3);
    const int start = column.position();
    ASSERT_TRUE(book.move_cursor(column, QTextCursor::Up, QTextCursor::MoveAnchor, 4));
    EXPECT_EQ(layout->lineForTextPosition(column.position() - block.position()).lineNumber(), 1);
    // The remembered x must survive each vertical move. Lines beside the picture start further
    // right, and taking the column anew from each line would make the caret drift.
    const int kept = column.verticalMovementX();
    ASSERT_TRUE(book.move_cursor(column, QTextCursor::Up, QTextCursor::MoveAnchor));
    EXPECT_EQ(column.verticalMovementX(), kept);
    ASSERT_TRUE(book.move_cursor(column, QTextCursor::Down, QTextCursor::MoveAnchor, 5));
    EXPECT_EQ(column.position(), start);
    // Sideways moves are not handled here; false tells the caller that the cursor was not moved.
    EXPECT_FALSE(book.move_cursor(column, QTextCursor::Left, QTextCursor::MoveAnchor));
}

TEST(ImageFlowPainting, ASelectionOverPagesIsPaintedInsideEachBody) {
    WrappedBook fixture(8, 150, {EXAMPLE});
    layout::BookLayout& book = *fixture.book;
    ASSERT_GE(book.pages(), 2);
    QTextCursor all(&fixture.document);
    all.select(QTextCursor::Document);
    QTextCharFormat red;
    red.setBackground(QColor(255, 0, 0));
    const layout::Selections selections{{all, red}};
    const QRectF body(CORNER, CORNER, W, H);
    for (int page = 0; page < 2; ++page) {
        QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32);
        // The white ground matters: red pixels can then come from the selection alone.
        image.fill(Qt::white);
        QPainter painter(&image);
        book.draw_page(painter, page, selections, std::nullopt, false);
        painter.end();
        int inside = 0, outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 0, 0)) (body.contains(QPointF(x + 0.5, y + 0.5)) ? inside : outside)++;
        // The highlight must be there in quantity inside the body, so that the zero outside is not
        // the result of an empty page.
        EXPECT_GT(inside, 1000) << page;
        EXPECT_EQ(outside, 0) << page;
        // The picture's place on page 0 stays free of text and of its highlight.
        if (page == 0) {
            // Body point (70, 150) lies inside the picture's area, x 15 to 125 and y 90 to 210.
            EXPECT_EQ(image.pixel(int(CORNER + 70), int(CORNER + 150)), qRgb(255, 255, 255));
        }
    }
}

TEST(ImageFlowPainting, IndentedParagraphsKeepTheirSpanAndListItemsShowTheirLabelOnce) {
    Book fixture(LETTER);
    QTextBlockFormat indented;
    indented.setTextIndent(24);
    indented.setLeftMargin(30);
    fixture.add(QStringLiteral("One short line."), indented);
    fixture.add(words(30), indented);
    QTextCursor cursor(&fixture.document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(plain_format());
    QTextListFormat numbered;
    numbered.setStyle(QTextListFormat::ListDecimal);
    numbered.setIndent(2);
    cursor.createList(numbered);
    cursor.insertText(words(60));
    // The object stands on page 3, beyond this short text. The book uses the wrapping map, yet the
    // placement has to match the plain layout line by line.
    wrap_image(fixture.document, object("square", 3, 0, 0, 50, 50));
    layout::BookLayout& book = fixture.open();
    const ImageFlow* flow = book.wrapped();
    ASSERT_NE(flow, nullptr);
    // Away from objects every line stands where the document's own line stands.
    for (QTextBlock block = fixture.document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* own = block.layout();
        const QTextLayout* placed = flow->text_layout(block);
        ASSERT_EQ(placed->lineCount(), own->lineCount());
        const QRectF native = fixture.document.documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < own->lineCount(); ++i) {
            // Left edges are compared as block left plus line x, so the two layouts may split the
            // indent differently between block and line.
            EXPECT_DOUBLE_EQ(flow->blockBoundingRect(block).left() + placed->lineAt(i).x(), native.left() + own->lineAt(i).x());
            EXPECT_DOUBLE_EQ(placed->lineAt(i).width(), own->lineAt(i).width());
            EXPECT_EQ(placed->lineAt(i).textLength(), own->lineAt(i).textLength());
        }
    }
    const QTextBlock item = fixture.document.lastBlock();
    const QTextLine first = flow->text_layout(item)->lineAt(0);
    // The label is looked for to the left of the first line, in a box that ends 5 px before it and
    // is up to 45 px wide.
    const double right = flow->blockBoundingRect(item).left() + first.x() - 5;
    const double top = flow->blockBoundingRect(item).top() + first.y();
    ASSERT_GT(right, 20);

    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        QTextCursor all(&fixture.document);
        all.select(QTextCursor::Document);
        QTextCharFormat blue;
        // Blue text still counts as ink below: its grey value is about 39, under the limit of 128,
        // while the white ground has 255.
        blue.setForeground(QColor(0, 0, 255));
        QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        book.draw_page(painter, 0, selected ? layout::Selections{{all, blue}} : layout::Selections{}, std::nullopt, false);
        painter.end();
        // Ink in the label's box, left of the line, within the first line's band; none below it.
        auto ink = [&](double from, double to) {
            int count = 0;
            for (int y = int(CORNER + from); y < int(CORNER + to); ++y)
                for (int x = int(CORNER + std::max(0.0, right - 45)); x < int(CORNER + right); ++x)
                    count += qGray(image.pixel(x, y)) < 128;
            return count;
        };
        EXPECT_GT(ink(top, top + first.height()), 10);
        // The band runs from just under the first line to the depth of four lines. A label painted
        // again for each line of the item would leave ink here.
        EXPECT_EQ(ink(top + first.height() + 1, top + 4 * first.height()), 0);
    }
}

TEST(ImageFlowStale, CaretAndPaintFallBackWhileTheLayoutIsSuspended) {
    WrappedBook fixture(30, 60, {EXAMPLE});
    layout::BookLayout& book = *fixture.book;
    ASSERT_NE(book.wrapped(), nullptr);
    layout::set_layout_enabled(fixture.document, false);
    QTextCursor cut(fixture.block(3));
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The cut stops one character short of the end, so the picture survives it and wrapping can
    // return once the layout is enabled again.
    cut.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cut.removeSelectedText();

    // While the layout is suspended the flow no longer matches the text, so the book withholds it.
    // Text layouts and rectangles then come from the document itself, and caret moves are
    // declined.
    EXPECT_EQ(book.wrapped(), nullptr);
    const QTextBlock last = fixture.document.lastBlock();
    EXPECT_EQ(book.text_layout(last), last.layout());
    EXPECT_EQ(book.geometry().blockBoundingRect(last), fixture.document.documentLayout()->blockBoundingRect(last));
    QTextCursor caret(last);
    EXPECT_FALSE(book.move_cursor(caret, QTextCursor::Up, QTextCursor::MoveAnchor));
    QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32);
    QPainter painter(&image);
    // No pixel is checked; the draw has to get through without a flow after most of the text has
    // gone.
    book.draw_page(painter, 0);
    painter.end();

    layout::set_layout_enabled(fixture.document, true);
    // Enabling the layout is followed by a refresh, after which the book answers from the flow
    // again.
    book.refresh();
    ASSERT_NE(book.wrapped(), nullptr);
    EXPECT_EQ(book.text_layout(last), book.wrapped()->text_layout(last));
}
