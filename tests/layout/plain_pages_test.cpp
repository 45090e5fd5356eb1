/*
 * Checks PlainPages, which cuts an endless, unpaginated layout into pages, in three ways: against
 * the toolkit's own pagination, against the rules for table rows, and an incremental cut against a
 * fresh one. The split reads line positions from the document's current layout, so the page height
 * must be unset and the layout finished before it is built; unpaginate and toolkit_tops both leave
 * the document in that state. In a placed piece, source is its y in the endless layout, while page
 * and top say where it lands. A negative line_index marks a table row or part of one.
 */
#include "layout_fixture.h"

#include "layout/plain_pages.h"
#include "model/mapping/document.h"
#include "fixtures/manuscript.h"

#include <QTextTable>
#include <gtest/gtest.h>
#include <map>

using namespace evrelle;
using namespace evrelle::testing;
using layout::PlacedLine;
using layout::PlainPages;

namespace {

void unpaginate(QTextDocument& document) {
    // The width stays, so lines break as before; a height of -1 means no pages.
    document.setPageSize(QSizeF(document.pageSize().width(), -1));
    // Asking for the size makes the toolkit finish its layout, which it otherwise does in parts.
    document.documentLayout()->documentSize();
}

// Where the toolkit's own pagination puts every line: (block position, line index) → y of its top
// in the paginated layout. The document is left unpaginated, as BookLayout keeps it.
std::map<std::pair<int, int>, double> toolkit_tops(QTextDocument& document, double height) {
    const QSizeF size = document.pageSize();
    document.setPageSize(QSizeF(size.width(), height));
    document.documentLayout()->documentSize();
    std::map<std::pair<int, int>, double> tops;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // Hidden blocks are left out, so they take no part in the count that expect_toolkit_pages
        // compares.
        if (!layout || !block.isVisible()) continue;
        const double top = document.documentLayout()->blockBoundingRect(block).top();
        // A line's y is relative to its block. In the paginated layout it already includes the
        // jump over a page break.
        for (int i = 0; i < layout->lineCount(); ++i) tops[{block.position(), i}] = top + layout->lineAt(i).y();
    }
    document.setPageSize(QSizeF(size.width(), -1));
    document.documentLayout()->documentSize();
    return tops;
}

// Every line stands where the toolkit's pagination puts it: same page, same y on it. `skipped` is
// the number of leading empty pages the toolkit makes and the split does not.
void expect_toolkit_pages(QTextDocument& document, double height, int skipped = 0) {
    // Has to come first: it paginates the document for a while and hands it back unpaginated, as
    // the split needs it.
    const auto tops = toolkit_tops(document, height);
    const PlainPages split(document, height);
    // The toolkit works in 64ths of a unit, so its pages can be slightly shorter than asked:
    // 500.37 × 64 is 32023.68, cut to 32023, which gives 500.359375. Without this the error would
    // grow with each page.
    const double page = std::trunc(height * 64) / 64;
    int compared = 0;
    for (const PlacedLine& line : split.lines()) {
        if (line.line_index < 0) continue;
        const auto found = tops.find({line.block_position, line.line_index});
        ASSERT_NE(found, tops.end());
        SCOPED_TRACE(::testing::Message() << "block " << line.block_position << " line " << line.line_index
                                        << " source " << line.source);
        // Turns page and top into one y down all pages: with pages of 400, page 2 and top 30 give
        // 830, or 1230 when one page is skipped.
        ASSERT_NEAR((line.page + skipped) * page + line.top, found->second, 0.02);
        ++compared;
    }
    // Catches lines the split left out, which the loop cannot see.
    EXPECT_EQ(compared, int(tops.size()));
}

}  // namespace

TEST(PlainPages, MatchesTheToolkitsPaginationOnAGeneratedBook) {
    ensure_bundled_fonts();
    const model::ProjectRecord project = generate_manuscript({.chapters = 4, .words = 11000});
    QTextDocument document;
    model::populate(document, project);
    expect_toolkit_pages(document, model::body_size(project.settings).height());
}

TEST(PlainPages, MatchesTheToolkitsPaginationForLineHeightsSpacingAndBreaks) {
    struct Case {
        const char* name;
        std::function<void(Book&)> fill;
    };
    const Case cases[] = {
        {"proportional 150 %, spacing",
         [](Book& b) {
             QTextBlockFormat f;
             f.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
             f.setTopMargin(7.3);
             f.setBottomMargin(11.1);
             // Lengths go from 20 to 89 words in a mixed order, so page ends fall at varied places
             // within paragraphs.
             for (int i = 0; i < 60; ++i) b.add(words(20 + (i * 13) % 70), f);
         }},
        {"fixed line heights",
         [](Book& b) {
             QTextBlockFormat f;
             for (int i = 0; i < 60; ++i) {
                 f.setLineHeight(14 + (i % 7) * 3.3, QTextBlockFormat::FixedHeight);
                 b.add(words(20 + (i * 17) % 80), f);
             }
         }},
        {"minimum line heights",
         [](Book& b) {
             QTextBlockFormat f;
             for (int i = 0; i < 60; ++i) {
                 f.setLineHeight(10 + (i % 5) * 7.7, QTextBlockFormat::MinimumHeight);
                 b.add(words(20 + (i * 19) % 80), f);
             }
         }},
        {"page breaks before and after",
         [](Book& b) {
             QTextBlockFormat f;
             f.setTopMargin(20);
             for (int i = 0; i < 40; ++i) {
                 // Breaks before fall on paragraphs 3, 10, 17 and so on, breaks after on 5, 16 and
                 // 27; 38 matches both tests and gets the first. Paragraph 0 has none, so no page
                 // is skipped.
                 f.setPageBreakPolicy(i % 7 == 3   ? QTextFormat::PageBreak_AlwaysBefore
                                      : i % 11 == 5 ? QTextFormat::PageBreak_AlwaysAfter
                                                    : QTextFormat::PageBreak_Auto);
                 b.add(words(30 + (i * 23) % 90), f);
             }
         }},
        {"inline images",
         [](Book& b) {
             for (int i = 0; i < 30; ++i) {
                 b.add(words(40 + (i * 29) % 80));
                 QTextImageFormat image;
                 image.setWidth(100);
                 // At most 339 high, so each image fits on a page of 500.37.
                 image.setHeight(40 + (i * 37) % 300);
                 QTextCursor cursor(&b.document);
                 cursor.movePosition(QTextCursor::End);
                 cursor.insertImage(image);
                 cursor.insertText(words(25));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        c.fill(book);
        // A height that is no multiple of 1/64 puts the rounding in expect_toolkit_pages to the
        // test.
        expect_toolkit_pages(book.document, 500.37);
    }
}

TEST(PlainPages, LeadingPageBreakMakesNoEmptyFirstPage) {
    for (const bool after_too : {false, true}) {
        Book book;
        QTextBlockFormat first;
        first.setPageBreakPolicy(after_too ? QTextFormat::PageBreak_AlwaysBefore | QTextFormat::PageBreak_AlwaysAfter
                                           : QTextFormat::PageBreak_AlwaysBefore);
        book.add(words(50), first);
        for (int i = 0; i < 20; ++i) book.add(words(60));
        // The split is built directly here, so the document has to be unpaginated by hand.
        unpaginate(book.document);
        const PlainPages split(book.document, 400);
        ASSERT_FALSE(split.lines().empty());
        EXPECT_EQ(split.lines().front().page, 0);
        EXPECT_EQ(split.lines().front().top, 0);
        // Past the first page everything stands as the toolkit puts it, one page earlier.
        expect_toolkit_pages(book.document, 400, 1);
    }
}

// Unlike the toolkit, which breaks each cell's lines across pages and drops a row only when none
// of its cells starts on the page, a row here moves whole; a row taller than the body is cut
// between lines. Paragraphs around the table follow the rows.
TEST(PlainPages, TableRowsMoveWholeAndTallRowsBreakBetweenLines) {
    Book book;
    for (int i = 0; i < 6; ++i) book.add(words(60));
    QTextCursor cursor(&book.document);
    cursor.movePosition(QTextCursor::End);
    QTextTable* table = cursor.insertTable(12, 3);
    // Cell (7, 1) gets 400 words and makes its row taller than the page; the others get 5 to 44.
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 3; ++c)
            table->cellAt(r, c).firstCursorPosition().insertText(words(r == 7 && c == 1 ? 400 : 5 + (r * 7 + c * 11) % 40));
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(words(300));
    const double height = 300;
    unpaginate(book.document);
    QAbstractTextDocumentLayout* native = book.document.documentLayout();
    const PlainPages split(book.document, height);

    int previous_page = 0;
    double previous_bottom = 0;
    std::vector<int> row_pieces(12, 0);
    for (const PlacedLine& piece : split.lines()) {
        EXPECT_GE(piece.page, previous_page);
        EXPECT_GE(piece.source, previous_bottom - 0.01) << "pieces follow each other";
        // Updated before the table check, so the order is checked across text lines and rows
        // alike.
        previous_page = piece.page;
        previous_bottom = piece.source + piece.height;
        if (piece.line_index >= 0) continue;
        // For a row piece, block_position lies inside one of the row's cells, which gives the row.
        const QTextTableCell cell = table->cellAt(piece.block_position);
        ASSERT_TRUE(cell.isValid());
        ++row_pieces[size_t(cell.row())];
        EXPECT_GE(piece.top, -0.01);
        EXPECT_LE(piece.top + piece.height, height + 0.01) << "row " << cell.row() << " fits its page";
        // No line of the row's cells is cut by the piece's edges.
        for (int c = 0; c < 3; ++c) {
            const QTextTableCell in_row = table->cellAt(cell.row(), c);
            for (QTextBlock b = book.document.findBlock(in_row.firstPosition()); b.position() <= in_row.lastPosition(); b = b.next())
                for (int l = 0; l < b.layout()->lineCount(); ++l) {
                    const double top = native->blockBoundingRect(b).top() + b.layout()->lineAt(l).y();
                    const double bottom = top + b.layout()->lineAt(l).height();
                    // Both edges get 0.01 of tolerance. A line that is neither wholly inside nor
                    // wholly outside has been cut.
                    const bool inside = top >= piece.source - 0.01 && bottom <= piece.source + piece.height + 0.01;
                    const bool outside = bottom <= piece.source + 0.01 || top >= piece.source + piece.height - 0.01;
                    EXPECT_TRUE(inside || outside) << "row " << cell.row() << " line at " << top;
                }
        }
    }
    // Row 7 alone may have more than one piece, and must.
    for (int r = 0; r < 12; ++r) EXPECT_EQ(row_pieces[size_t(r)] > 1, r == 7) << "row " << r;
    // Together the pieces cover the body from its first line to its last, nothing left out.
    EXPECT_EQ(split.lines().back().source + split.lines().back().height, native->documentSize().height());
}

// Re-placing from the item before an edit gives exactly what a cut from scratch gives.
TEST(PlainPages, IncrementalCutEqualsAFreshOne) {
    Book fixture;
    for (int i = 0; i < 80; ++i) {
        QTextBlockFormat format;
        if (i % 13 == 4) format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        fixture.add(words(20 + (i * 37) % 90), format);
    }
    QTextCursor at_table(fixture.document.findBlockByNumber(50));
    at_table.insertTable(4, 2)->cellAt(1, 1).firstCursorPosition().insertText(words(80));
    unpaginate(fixture.document);
    const double body = 700;
    PlainPages previous(fixture.document, body);
    ASSERT_GT(previous.pages(), 5);

    // The edits build on each other, and block numbers are looked up when an edit's turn comes:
    // after the split at block 20, block 40 is the one that was 39 at first.
    const struct {
        const char* name;
        int block;
        std::function<void(QTextCursor&)> edit;
    } edits[] = {
        {"insert words", 30, [](QTextCursor& c) { c.insertText(words(40)); }},
        {"split a paragraph", 20, [](QTextCursor& c) { c.insertBlock(); }},
        {"join two paragraphs", 40, [](QTextCursor& c) { c.deletePreviousChar(); }},
        {"type in a table cell", 53, [](QTextCursor& c) { c.insertText(words(30)); }},
        {"page break after", 10,
         [](QTextCursor& c) {
             QTextBlockFormat format;
             format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysAfter);
             c.mergeBlockFormat(format);
         }},
        {"first block", 0, [](QTextCursor& c) { c.insertText(QStringLiteral("x")); }},
        {"paragraph break at the start", 0, [](QTextCursor& c) { c.insertBlock(); }},
        // Edits after which the rest is taken over from the previous cut, moved or not.
        {"one letter", 60, [](QTextCursor& c) { c.insertText(QStringLiteral("x")); }},
        {"one letter removed", 60, [](QTextCursor& c) { c.deleteChar(); }},
        {"one letter before a table", 49, [](QTextCursor& c) { c.insertText(QStringLiteral("y")); }},
        {"a line more", 60, [](QTextCursor& c) { c.insertText(words(12)); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        QTextCursor cursor(fixture.document.findBlockByNumber(e.block));
        // Read before the edit, which can move the cursor. Joining paragraphs even leaves the
        // cursor one position before it.
        const int dirty = cursor.position();
        e.edit(cursor);
        const PlainPages incremental(fixture.document, body, &previous, dirty);
        const PlainPages fresh(fixture.document, body);
        EXPECT_EQ(incremental.lines(), fresh.lines());
        EXPECT_EQ(incremental.states(), fresh.states());
        // The extra argument marks where the edit ends, so that the pieces after it can be taken
        // over from the previous cut instead of being placed again; the result has to be the same.
        const PlainPages taken_over(fixture.document, body, &previous, dirty, cursor.position());
        EXPECT_EQ(taken_over.lines(), fresh.lines());
        EXPECT_EQ(taken_over.states(), fresh.states());
        // The next edit needs a cut that matches the document as it stands now; the first one
        // would be out of date.
        previous = incremental;
    }
}
