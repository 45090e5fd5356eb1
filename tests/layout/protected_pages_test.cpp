#include "layout_fixture.h"

#include "common/error.h"
#include "common/ids.h"
#include "layout/page_map.h"
#include "layout/protected_pages.h"
#include "model/mapping/document.h"
#include "fixtures/manuscript.h"

#include <QPainter>
#include <QTextTable>
#include <QTextImageFormat>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <set>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;
using layout::PlacedLine;
using layout::ProtectedPages;

namespace {

double line_height(const QTextDocument& document) {
    document.documentLayout()->documentSize();
    return document.firstBlock().layout()->lineAt(0).height();
}

// Lines of the block at `position` on each page, as (page, count) in page order.
std::vector<std::pair<int, int>> split_of(const ProtectedPages& map, int position) {
    std::vector<std::pair<int, int>> split;
    for (const PlacedLine& line : map.lines()) {
        if (line.block_position != position) continue;
        if (split.empty() || split.back().first != line.page) split.push_back({line.page, 0});
        ++split.back().second;
    }
    return split;
}

using Split = std::vector<std::pair<int, int>>;

struct PlacementCase {
    const char* name;
    int filler;  // lines of a paragraph before the one judged; 0 for none
    int lines;   // lines of the judged paragraph
    Split expected;
};

}  // namespace

// Six lines fit a page; the judged paragraph follows a filler paragraph on page 0.
TEST(ProtectedPages, WidowAndOrphanRules) {
    const int capacity = 6;
    const PlacementCase cases[] = {
        {"fits", 2, 3, {{0, 3}}},
        {"two lines, room for one: moves whole", 5, 2, {{1, 2}}},
        {"three lines, room for two: moves whole", 4, 3, {{1, 3}}},
        {"four lines, room for three: two and two", 3, 4, {{0, 2}, {1, 2}}},
        {"five lines, room for four: three and two", 2, 5, {{0, 3}, {1, 2}}},
        {"six lines, room for three: three and three", 3, 6, {{0, 3}, {1, 3}}},
        {"no room at all", 6, 2, {{1, 2}}},
        {"one line, room for one", 5, 1, {{0, 1}}},
        {"longer than a page from the top: no widow", 0, 7, {{0, 5}, {1, 2}}},
        {"longer than a page by two", 0, 8, {{0, 6}, {1, 2}}},
        {"two pages and one line", 0, 13, {{0, 6}, {1, 5}, {2, 2}}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        Book fixture;
        if (c.filler) fixture.add(lines_of(c.filler, QStringLiteral("filler")));
        const QTextBlock judged = fixture.add(lines_of(c.lines));
        const ProtectedPages map(fixture.document, capacity * line_height(fixture.document));
        EXPECT_EQ(split_of(map, judged.position()), c.expected);
        EXPECT_EQ(int(map.lines().size()), c.filler + c.lines);
        // Lines never go back a page and stand one advance apart on theirs.
        for (size_t i = 1; i < map.lines().size(); ++i) {
            const PlacedLine& a = map.lines()[i - 1];
            const PlacedLine& b = map.lines()[i];
            EXPECT_LE(a.page, b.page);
            if (a.page == b.page) { EXPECT_DOUBLE_EQ(b.top, a.top + a.advance); }
            else EXPECT_EQ(b.top, 0);
        }
    }
}

TEST(ProtectedPages, TallLinesBreaksAndSpacing) {
    Book fixture;
    const double h = line_height(fixture.document);

    {
        SCOPED_TRACE("a line taller than the body stands alone on its page");
        Book tall;
        tall.add(QStringLiteral("one"));
        const QTextBlock second = tall.add(QStringLiteral("two"));
        const ProtectedPages map(tall.document, h / 2);
        ASSERT_EQ(map.lines().size(), 2u);
        EXPECT_EQ(map.lines()[0].page, 0);
        EXPECT_EQ(map.lines()[1].page, 1);
        EXPECT_EQ(map.lines()[1].block_position, second.position());
        EXPECT_EQ(map.pages(), 2);
    }
    {
        SCOPED_TRACE("page breaks add no empty page");
        Book breaks;
        breaks.add_page(QStringLiteral("first"));  // a break before the first paragraph
        QTextBlockFormat after;
        after.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysAfter);
        breaks.add(QStringLiteral("break after"), after);
        breaks.add_page(QStringLiteral("already at a page top"));
        breaks.add(QStringLiteral("same page"));
        const ProtectedPages map(breaks.document, 11 * h);
        std::vector<int> pages;
        for (QTextBlock block = breaks.document.begin(); block.isValid(); block = block.next())
            pages.push_back(split_of(map, block.position()).front().first);
        EXPECT_EQ(pages, (std::vector<int>{0, 0, 1, 1}));
    }
    {
        SCOPED_TRACE("spacing: the larger of after and before, never at a page top");
        Book spaced;
        QTextBlockFormat format;
        format.setTopMargin(30);
        format.setBottomMargin(12);
        spaced.add(QStringLiteral("one"), format);
        spaced.add(QStringLiteral("two"), format);
        format.setTopMargin(5);
        spaced.add(QStringLiteral("three"), format);
        const ProtectedPages map(spaced.document, 1000);
        ASSERT_EQ(map.lines().size(), 3u);
        EXPECT_DOUBLE_EQ(map.lines()[0].top, 0);
        EXPECT_DOUBLE_EQ(map.lines()[1].top, map.lines()[0].advance + 30);
        EXPECT_DOUBLE_EQ(map.lines()[2].top, map.lines()[1].top + map.lines()[1].advance + 12);
    }
    {
        SCOPED_TRACE("a proportional line height sets the advance");
        Book proportional;
        QTextBlockFormat format;
        format.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        proportional.add(lines_of(2), format);
        const ProtectedPages map(proportional.document, 1000);
        EXPECT_DOUBLE_EQ(map.lines()[0].advance, std::nearbyint(h * 1.5 * 64) / 64);
        EXPECT_DOUBLE_EQ(map.lines()[1].top, map.lines()[0].advance);
    }
}

TEST(ProtectedPages, MappingBoundsAndRegions) {
    Book empty;
    EXPECT_EQ(ProtectedPages(empty.document, 500).pages(), 1);
    // Without a visible line the map is one empty page.
    empty.document.firstBlock().setVisible(false);
    const ProtectedPages none(empty.document, 500);
    EXPECT_TRUE(none.lines().empty());
    EXPECT_EQ(none.pages(), 1);
    EXPECT_EQ(none.to_page(QPointF(3, 40)), std::make_pair(0, QPointF(3, 40)));
    EXPECT_EQ(none.to_source(0, QPointF(3, 40)), QPointF(3, 0));
    EXPECT_EQ(none.bounds({0}), std::make_pair(0.0, 0.0));

    Book fixture;
    fixture.add(lines_of(5, QStringLiteral("a")));
    fixture.add(lines_of(2, QStringLiteral("b")));  // room for one: moves to page 1, leaving a gap
    fixture.add(lines_of(2, QStringLiteral("c")));
    const double h = line_height(fixture.document);
    const ProtectedPages map(fixture.document, 6 * h);
    ASSERT_EQ(map.pages(), 2);
    const PlacedLine& moved = map.by_page(1).front();
    EXPECT_EQ(moved.line_index, 0);
    EXPECT_DOUBLE_EQ(moved.source, 5 * h);

    // A point inside a line maps to its page and back.
    for (const PlacedLine& line : map.lines()) {
        const QPointF body(12, line.source + line.height / 2);
        const auto [page, local] = map.to_page(body);
        EXPECT_EQ(page, line.page);
        EXPECT_DOUBLE_EQ(local.y(), line.top + line.height / 2);
        EXPECT_EQ(map.to_source(page, local), body);
    }
    // Below a page's last line the point stays within that line; beyond the map is the last page.
    EXPECT_DOUBLE_EQ(map.to_source(0, QPointF(0, 6 * h)).y(), 5 * h - 0.01);
    EXPECT_DOUBLE_EQ(map.to_source(7, QPointF(0, 0)).y(), 5 * h);

    EXPECT_EQ(map.bounds({1}), std::make_pair(5 * h, 9 * h));
    EXPECT_EQ(map.bounds({1, 0, 9}), std::make_pair(5 * h, 5 * h));  // listed order, unknown pages skipped
    // Page 0 is one band; page 1 is one band shifted up by five lines.
    ASSERT_EQ(map.regions(0).size(), 1u);
    EXPECT_DOUBLE_EQ(map.regions(0)[0].bottom, 5 * h);
    ASSERT_EQ(map.regions(1).size(), 1u);
    EXPECT_DOUBLE_EQ(map.regions(1)[0].shift, -5 * h);
}

// Re-placing from the block before an edit gives exactly what a build from scratch gives, and
// leaves the blocks before it as they were.
TEST(ProtectedPages, IncrementalBuildEqualsAFreshOne) {
    Book fixture;
    for (int i = 0; i < 120; ++i) fixture.add(words(20 + (i * 37) % 90));
    const double body = 864;
    ProtectedPages previous(fixture.document, body);
    ASSERT_GT(previous.pages(), 10);

    const struct {
        const char* name;
        int block;
        std::function<void(QTextCursor&)> edit;
    } edits[] = {
        {"insert words", 80, [](QTextCursor& c) { c.insertText(words(40)); }},
        {"split a paragraph", 60, [](QTextCursor& c) { c.insertBlock(); }},
        {"join two paragraphs", 40, [](QTextCursor& c) { c.deletePreviousChar(); }},
        {"delete a paragraph", 100, [](QTextCursor& c) { c.select(QTextCursor::BlockUnderCursor), c.removeSelectedText(); }},
        {"page break before", 70,
         [](QTextCursor& c) {
             QTextBlockFormat format;
             format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
             c.mergeBlockFormat(format);
         }},
        {"first block", 0, [](QTextCursor& c) { c.insertText(QStringLiteral("x")); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        QTextCursor cursor(fixture.document.findBlockByNumber(e.block));
        const int dirty = cursor.position();
        e.edit(cursor);
        const ProtectedPages incremental(fixture.document, body, &previous, dirty);
        const ProtectedPages fresh(fixture.document, body);
        EXPECT_EQ(incremental.lines(), fresh.lines());
        EXPECT_EQ(incremental.block_states(), fresh.block_states());
        EXPECT_EQ(incremental.pages(), fresh.pages());
        previous = incremental;
    }
}

TEST(ProtectedPages, BookLayoutUsesItUntilAnImageOrTable) {
    Book fixture;
    for (int i = 0; i < 40; ++i) fixture.add(words(80));
    BookLayout& book = fixture.open();
    ASSERT_NE(book.protected_pages(), nullptr);
    EXPECT_EQ(book.pages(), book.protected_pages()->pages());
    // The map cuts the pages; the document's own layout stays one continuous page.
    EXPECT_LT(fixture.document.pageSize().height(), 0);
    EXPECT_EQ(book.body_height(), 864);

    // Typing re-places from the block before the edit and agrees with a fresh map.
    QTextCursor cursor(fixture.document.findBlockByNumber(25));
    cursor.insertText(words(60) + QLatin1Char(' '));
    book.refresh();
    EXPECT_EQ(book.protected_pages()->lines(), ProtectedPages(fixture.document, book.body_height()).lines());

    // One inline image gives the plain split, cut from the same continuous layout (the document
    // never paginates itself); removing it brings the map back.
    cursor.setPosition(fixture.document.findBlockByNumber(30).position());
    QTextImageFormat image;
    image.setName(QStringLiteral("evrelle-image://00000000-0000-4000-8000-000000000001"));
    cursor.insertImage(image);
    book.refresh();
    EXPECT_EQ(book.protected_pages(), nullptr);
    EXPECT_EQ(book.page_map(), layout::PageMapKind::plain_split);
    ASSERT_NE(book.plain_pages(), nullptr);
    EXPECT_LT(fixture.document.pageSize().height(), 0);
    EXPECT_EQ(book.pages(), book.plain_pages()->pages());
    fixture.document.undo();
    book.refresh();
    ASSERT_NE(book.protected_pages(), nullptr);
    EXPECT_EQ(book.plain_pages(), nullptr);

    // The setting off gives the plain split too.
    fixture.project.settings["widowOrphanControl"] = false;
    const int pages = book.refresh();
    ASSERT_NE(book.plain_pages(), nullptr);
    EXPECT_EQ(pages, book.plain_pages()->pages());
    EXPECT_EQ(book.protected_pages(), nullptr);

    // Mapping goes through the map: a line's source lands at its placed top.
    fixture.project.settings["widowOrphanControl"] = true;
    book.refresh();
    ASSERT_GT(book.protected_pages()->lines().size(), 200u);
    const PlacedLine& line = book.protected_pages()->lines()[200];
    const layout::PagePoint at = book.body_to_page(QPointF(5, line.source));
    EXPECT_EQ(at.page, line.page);
    EXPECT_DOUBLE_EQ(at.point.y(), line.top + 96);
    EXPECT_EQ(book.page_to_body(at.page, at.point), QPointF(5, line.source));

    const OrderedJson diagnostics = book.diagnostics(120);
    EXPECT_EQ(diagnostics["generated_pages"], book.pages());
    EXPECT_EQ(diagnostics["last_page_end"], book.protected_pages()->lines().back().source +
                                                book.protected_pages()->lines().back().height);
    EXPECT_EQ(diagnostics["words"], 40 * 80 + 60);
    EXPECT_EQ(diagnostics["scroll_maximum"], 120);
}

// Object characters are followed through edits without walking the book again.
TEST(ProtectedPages, ObjectCharactersFollowEdits) {
    Book fixture;
    for (int i = 0; i < 10; ++i) fixture.add(words(30));
    fixture.document.documentLayout();  // a document without a layout reports no changes
    layout::ObjectCharacters tracked(fixture.document);
    QObject::connect(&fixture.document, &QTextDocument::contentsChange, [&](int position, int removed, int added) {
        tracked.changed(fixture.document, position, removed, added);
    });
    auto expect_current = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(tracked.positions(), layout::ObjectCharacters(fixture.document).positions());
    };
    QTextCursor cursor(fixture.document.findBlockByNumber(3));
    cursor.insertImage(QTextImageFormat());
    cursor.setPosition(fixture.document.findBlockByNumber(7).position() + 4);
    QTextCharFormat box;
    box.setProperty(model::slot::TEXT_BOX_DATA, QStringLiteral(R"({"layout":"square"})"));
    cursor.insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), box);
    expect_current("inserted");
    EXPECT_EQ(tracked.positions().size(), 2u);
    cursor.setPosition(5);
    cursor.insertText(words(10));
    expect_current("typed before both");
    cursor.setPosition(fixture.document.findBlockByNumber(2).position());
    cursor.setPosition(fixture.document.findBlockByNumber(5).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    expect_current("removed a range holding the image");
    EXPECT_EQ(tracked.positions().size(), 1u);
    fixture.document.undo();
    expect_current("undone");
    EXPECT_EQ(tracked.positions().size(), 2u);
    EXPECT_TRUE(layout::has_image_character(fixture.document, tracked));
    EXPECT_EQ(layout::exclusions(fixture.document, tracked).size(), 1u);
}

TEST(ProtectedPages, SelectionsDrawTheSameLinesThroughRegions) {
    Book fixture;
    for (int i = 0; i < 14; ++i) fixture.add(words(70 + i * 7));
    BookLayout& book = fixture.open();
    ASSERT_NE(book.protected_pages(), nullptr);
    ASSERT_GE(book.pages(), 3);
    QAbstractTextDocumentLayout::Selection unchanged;  // a selection that changes no pixel
    unchanged.cursor = QTextCursor(&fixture.document);
    auto render = [&](int page, const layout::Selections& selections) {
        QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        book.draw_page(painter, page, selections);
        return image;
    };
    for (int page = 0; page < book.pages(); ++page) EXPECT_EQ(render(page, {}), render(page, {unchanged})) << page;
}

// The advance is rounded to 1/64 pixel, halves to even: 30 + 1/128 px lies halfway between two
// steps and goes down to 30, 30 + 3/128 px goes up to 30 + 2/64.
TEST(ProtectedPages, FixedLineHeightOnAHalfStepRoundsToEven) {
    const struct {
        double fixed, advance;
    } cases[] = {{30 + 1.0 / 128, 30}, {30 + 3.0 / 128, 30 + 2.0 / 64}, {30 + 5.0 / 128, 30 + 2.0 / 64}};
    for (const auto& c : cases) {
        Book fixture;
        QTextBlockFormat format;
        format.setLineHeight(c.fixed, QTextBlockFormat::FixedHeight);
        fixture.add(lines_of(3), format);
        ASSERT_LT(line_height(fixture.document), c.fixed);
        const ProtectedPages map(fixture.document, 1000);
        ASSERT_EQ(map.lines().size(), 3u);
        EXPECT_DOUBLE_EQ(map.lines()[0].advance, c.advance) << c.fixed;
        EXPECT_DOUBLE_EQ(map.lines()[2].top, 2 * c.advance);
    }
}

namespace {

Json paragraph_block(const QString& text, Json paragraph = Json::object(), const char* type = "paragraph") {
    return {{"id", uid().toStdString()}, {"type", type}, {"paragraph", std::move(paragraph)},
            {"runs", Json::array({{{"text", text.toStdString()}}})}};
}

// The lines of a book from its record, in the page map its settings choose.
struct RecordBook {
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    QTextDocument document;
    std::unique_ptr<BookLayout> book;
    RecordBook(const Json& blocks, const Json& settings) {
        ensure_bundled_fonts();
        for (const auto& [key, value] : settings.items()) project.settings[key] = value;
        project.blocks = blocks;
        model::populate(document, project);
        book = std::make_unique<BookLayout>(document, project);
    }
};

TEST(ProtectedPages, TheLayoutTellsThePagesARefreshPlacedAnew) {
    for (const bool widow_orphan : {true, false}) {
        SCOPED_TRACE(widow_orphan ? "widow and orphan map" : "plain split");
        Book fixture(Json{{"widowOrphanControl", widow_orphan}});
        fixture.add("first page");
        fixture.add_page("second page");
        fixture.add_page("third page");
        fixture.add("and more");
        const QTextBlock last = fixture.add("and its last line");
        BookLayout& book = fixture.open();
        book.refresh();
        ASSERT_EQ(book.pages(), 3);
        const long long since = book.placements();
        EXPECT_EQ(book.replaced_since(since), 3);

        QTextCursor cursor(last);
        cursor.insertText(QStringLiteral("w"));
        // Edits not laid out yet: nothing is known to stand.
        EXPECT_EQ(book.replaced_since(since), 0);
        book.refresh();
        EXPECT_EQ(book.replaced_since(since), 2);
        EXPECT_EQ(book.replaced_since(book.placements()), 3);

        // A rebuild places every page anew, and so does any refresh after it as seen from before.
        book.rebuild();
        EXPECT_EQ(book.replaced_since(since), 0);
        EXPECT_EQ(book.replaced_since(book.placements() - 1), 0);
        // Refreshes older than the layout remembers tell nothing.
        for (int i = 0; i < 10; ++i) {
            cursor.insertText(QStringLiteral("w"));
            book.refresh();
        }
        EXPECT_EQ(book.replaced_since(book.placements() - 1), 2);
        EXPECT_EQ(book.replaced_since(book.placements() - 10), 0);

        // A letter at the end of the first page keeps every line there in its place: the pages cut
        // anew start with the second, whose lines begin one letter later; the plain split takes the
        // rest over as it stood from the paragraph that starts that page, so none after it is cut anew.
        const long long before = book.placements();
        QTextCursor first_page(fixture.document.begin());
        first_page.movePosition(QTextCursor::EndOfBlock);
        first_page.insertText(QStringLiteral("w"));
        book.refresh();
        EXPECT_EQ(book.replaced_pages_since(before),
                  std::make_pair(1, widow_orphan ? std::numeric_limits<int>::max() : 1));

        // A letter at the document's start is an edit like any other: the plain split takes the
        // rest over from the next paragraph on, and the pages equal a cut from scratch.
        const long long at_start = book.placements();
        QTextCursor(&fixture.document).insertText(QStringLiteral("w"));
        book.refresh();
        EXPECT_EQ(book.replaced_pages_since(at_start),
                  std::make_pair(0, widow_orphan ? std::numeric_limits<int>::max() : 0));
        const std::vector<PlacedLine> placed = book.placed_pages()->lines();
        book.rebuild();
        EXPECT_EQ(placed, book.placed_pages()->lines());
    }
}

}  // namespace

// keepTogether asks nothing of the toolkit: the paragraph wraps, and breaks across pages like any
// other, every word on a page.
TEST(ProtectedPages, KeepTogetherParagraphLongerThanAPageWrapsAndBreaks) {
    for (const bool widow_orphan : {true, false}) {
        SCOPED_TRACE(widow_orphan ? "widow and orphan map" : "plain split");
        RecordBook record(Json::array({paragraph_block(words(1200), {{"keepTogether", true}})}),
                          {{"widowOrphanControl", widow_orphan}});
        const QTextBlock block = record.document.firstBlock();
        EXPECT_TRUE(block.blockFormat().boolProperty(model::slot::KEEP_TOGETHER));
        ASSERT_GT(block.layout()->lineCount(), 60);
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), record.book->body_width() + 0.5) << i;
        EXPECT_GE(record.book->pages(), 2);
        const layout::PlacedPages* map = record.book->placed_pages();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(int(map->lines().size()), block.layout()->lineCount());
        for (const PlacedLine& line : map->lines()) EXPECT_LE(line.top + line.height, record.book->body_height() + 0.01);
    }
}

// A page break before the first paragraph, or a first block of type "pageBreak", makes no empty
// first page in any page map; the break stays in the document.
TEST(ProtectedPages, LeadingPageBreakInEveryPageMap) {
    const struct {
        const char* name;
        Json first;
    } leading[] = {
        {"page break before", paragraph_block(words(30), {{"pageBreakBefore", true}})},
        {"page-break block", paragraph_block(QStringLiteral("After the break"), Json::object(), "pageBreak")},
    };
    const struct {
        const char* name;
        Json settings;
        bool table;
    } maps[] = {
        {"widow and orphan map", {{"widowOrphanControl", true}}, false},
        {"plain split by the setting", {{"widowOrphanControl", false}}, false},
        {"plain split by a table", {{"widowOrphanControl", true}}, true},
    };
    for (const auto& first : leading) {
        for (const auto& map : maps) {
            SCOPED_TRACE(std::string(first.name) + ", " + map.name);
            Json blocks = Json::array({first.first});
            for (int i = 0; i < 30; ++i) blocks.push_back(paragraph_block(words(60)));
            RecordBook record(blocks, map.settings);
            if (map.table) {
                QTextCursor cursor(&record.document);
                cursor.movePosition(QTextCursor::End);
                cursor.insertTable(2, 2);
                record.book->refresh();
                EXPECT_EQ(record.book->page_map(), layout::PageMapKind::plain_split);
            }
            EXPECT_TRUE(record.document.firstBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
            const layout::PlacedPages* placed = record.book->placed_pages();
            ASSERT_NE(placed, nullptr);
            ASSERT_FALSE(placed->by_page(0).empty()) << "page 0 holds the first line";
            EXPECT_EQ(placed->by_page(0).front().block_position, 0);
            EXPECT_EQ(placed->by_page(0).front().top, 0);
            for (int page = 0; page < record.book->pages(); ++page) EXPECT_FALSE(placed->by_page(page).empty()) << page;
        }
    }
}

// A map that misses lines after an incremental build is built again from scratch; one that still
// misses them fails the refresh with the message, keeps nothing, and the next refresh recovers.
TEST(ProtectedPages, CoverageFailureReportsAndTheNextRefreshRecovers) {
    Book fixture;
    for (int i = 0; i < 20; ++i) fixture.add(words(60));
    BookLayout& book = fixture.open();
    const int pages = book.pages();
    // A map over a shorter document: it lacks the last paragraph's lines.
    QTextDocument shorter;
    model::configure(shorter, fixture.project.settings);
    shorter.setPageSize(QSizeF(shorter.pageSize().width(), -1));
    QTextCursor(&shorter).insertText(fixture.document.toPlainText().section(QChar::ParagraphSeparator, 0, -2));
    int calls = 0, faulty = 0;
    book.set_protected_builder([&](const QTextDocument& document, double height, const ProtectedPages* previous, int dirty) {
        ++calls;
        if (faulty > 0) {
            --faulty;
            return std::make_unique<ProtectedPages>(shorter, height);
        }
        return std::make_unique<ProtectedPages>(document, height, previous, dirty);
    });

    {
        SCOPED_TRACE("the incremental map misses lines: built again from scratch");
        faulty = 1;
        calls = 0;
        QTextCursor(fixture.document.findBlockByNumber(10)).insertText(QStringLiteral("x"));
        EXPECT_EQ(book.refresh(), pages);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(book.protected_pages()->lines(), ProtectedPages(fixture.document, book.body_height()).lines());
    }
    {
        SCOPED_TRACE("both builds miss lines: the refresh fails and the next one recovers");
        faulty = 2;
        QTextCursor(fixture.document.findBlockByNumber(12)).insertText(QStringLiteral("y"));
        try {
            book.refresh();
            ADD_FAILURE() << "the refresh did not fail";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Page map does not cover the complete document");
        }
        EXPECT_EQ(book.protected_pages(), nullptr);
        calls = 0;
        EXPECT_EQ(book.refresh(), pages) << "no new edit needed";
        EXPECT_EQ(calls, 1);
        ASSERT_NE(book.protected_pages(), nullptr);
        EXPECT_TRUE(layout::covers(fixture.document, *book.protected_pages()));
    }
}

// What an author sees typing into the last paragraph of a page: after every refresh the paragraph
// has moved whole or split so that no single line of it stands alone at a page's foot or head,
// and the map re-placed from the edit equals one built from scratch.
TEST(ProtectedPages, TypingAtAPageFootLeavesNoSingleLine) {
    ensure_bundled_fonts();
    const model::ProjectRecord project = generate_manuscript({.chapters = 2, .words = 6000});
    QTextDocument document;
    model::populate(document, project);
    BookLayout book(document, project);
    ASSERT_NE(book.protected_pages(), nullptr);
    ASSERT_GE(book.pages(), 6);
    // The paragraph that holds the last line of page 3.
    const int position = book.protected_pages()->by_page(3).back().block_position;
    QTextCursor cursor(document.findBlock(position));
    cursor.movePosition(QTextCursor::EndOfBlock);

    std::set<std::vector<int>> splits_seen;
    for (int keystroke = 0; keystroke < 160; ++keystroke) {
        cursor.insertText(keystroke % 6 == 5 ? QStringLiteral(" ") : QStringLiteral("w"));
        book.refresh();
        const ProtectedPages& map = *book.protected_pages();
        // Lines per page of every paragraph.
        std::map<int, std::vector<int>> pieces;
        int last_page = -1, last_block = -1;
        for (const PlacedLine& line : map.lines()) {
            std::vector<int>& split = pieces[line.block_position];
            if (line.block_position != last_block || line.page != last_page) split.push_back(0);
            ++split.back();
            last_page = line.page, last_block = line.block_position;
        }
        for (const auto& [block, split] : pieces) {
            if (split.size() < 2) continue;
            EXPECT_GE(split.front(), 2) << "an orphan at keystroke " << keystroke << ", block " << block;
            EXPECT_GE(split.back(), 2) << "a widow at keystroke " << keystroke << ", block " << block;
        }
        splits_seen.insert(pieces[document.findBlock(cursor.position()).position()]);
        if (keystroke % 40 == 39) {
            EXPECT_EQ(map.lines(), ProtectedPages(document, book.body_height()).lines());
        }
    }
    EXPECT_GE(splits_seen.size(), 2u) << "the typed paragraph changed its placement";
}
