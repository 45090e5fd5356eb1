// Formatting marks of a page: which lines a page shows, the marks of spaces, tabs, line breaks,
// paragraph ends and page breaks, their places and sizes.
#include "core_fixture.h"

#include "common/fonts/fonts.h"
#include "editor/core/formatting_marks.h"
#include "editor/core/table_edits.h"
#include "layout/book_layout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace evrelle::editor::formatting_marks {
// Failures show the marks, not their bytes.
void PrintTo(const Mark& mark, std::ostream* out) {
    *out << mark.text.toStdString() << " at (" << mark.point.x() << ", " << mark.point.y() << ") size " << mark.size;
}
}  // namespace evrelle::editor::formatting_marks

namespace evrelle::editor::testing {
namespace {

namespace marks = formatting_marks;

QStringList texts_of(const std::vector<marks::Mark>& items) {
    QStringList texts;
    for (const marks::Mark& mark : items) texts << mark.text;
    return texts;
}

class MarksTest : public CoreTest {
protected:
    std::vector<marks::Mark> items(int page) { return marks::items(core->page_layout(), page); }
    QPointF caret_point(int position) { return core->page_layout().anchor_page_position(position).point; }
};

TEST(MarkSizes, FollowTheLineHeightAndRoundToEven) {
    const std::vector<std::pair<double, double>> sizes = {{10, 9}, {18, 11.7}, {30, 14}, {4, 9}, {100, 14}};
    for (const auto& [line, size] : sizes) EXPECT_DOUBLE_EQ(marks::mark_size(line), size) << line;
    const std::vector<std::pair<double, int>> pixels = {{9, 9}, {11.7, 12}, {12.5, 12}, {13.5, 14}, {10, 10}};
    for (const auto& [size, drawn] : pixels) EXPECT_EQ(marks::pixel_size(size), drawn) << size;
}

// The painted marks are kept between paints; after an edit or a new manuscript they are read again.
TEST_F(MarksTest, TheCacheFollowsEditsAndANewManuscript) {
    model::ProjectRecord project = make_record(0);
    project.blocks.push_back(paragraph_block(QStringLiteral("a b")));
    install(project);
    marks::MarksCache cache;
    EXPECT_EQ(cache.items(core->page_layout(), 0), items(0));
    QTextCursor(core->document()).insertText(QStringLiteral("x \t"));
    core->repaginate();
    EXPECT_EQ(cache.items(core->page_layout(), 0), items(0));
    EXPECT_EQ(texts_of(cache.items(core->page_layout(), 0)).count("\u2192"), 1);
    // A wider letter with the same text moves the marks after it.
    const std::vector<marks::Mark> plain = items(0);
    QTextCursor word(core->document());
    word.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QTextCharFormat wide;
    wide.setFontPointSize(40);
    word.mergeCharFormat(wide);
    core->repaginate();
    EXPECT_EQ(cache.items(core->page_layout(), 0), items(0));
    EXPECT_NE(items(0), plain);

    project.blocks[0] = paragraph_block(QStringLiteral("a b c"));
    install(project);
    EXPECT_EQ(cache.items(core->page_layout(), 0), items(0));
    EXPECT_EQ(texts_of(cache.items(core->page_layout(), 0)).count("\u00B7"), 2);
}

TEST_F(MarksTest, WhitespaceAndParagraphEndsGetTheirMarksInTextOrder) {
    model::ProjectRecord project = make_record(0);
    // A character above U+FFFF takes two offsets; the space after it is still marked on itself.
    project.blocks.push_back(paragraph_block(QStringLiteral("a b\tc\u2028d \U0001F600 e\u00A0f\u00ADg")));
    project.blocks.push_back(paragraph_block(QString()));
    install(project);
    const std::vector<marks::Mark> page = items(0);
    EXPECT_EQ(texts_of(page), (QStringList{"\u00B7", "\u2192", "\u21B5", "\u00B7", "\u00B7", "\u00B6", "\u00B6"}));

    const QString text = block(0).text();
    std::vector<int> spaces;
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == u' ') spaces.push_back(i);
    ASSERT_EQ(spaces.size(), 3u);
    const std::vector<marks::Mark> dots = {page[0], page[3], page[4]};
    for (size_t i = 0; i < spaces.size(); ++i) {
        const double left = caret_point(spaces[i]).x(), right = caret_point(spaces[i] + 1).x();
        EXPECT_NEAR(dots[i].point.x(), (left + right) / 2, 0.01) << spaces[i];
    }
    EXPECT_NEAR(page[1].point.x(), caret_point(text.indexOf(u'\t')).x(), 0.01);
    // The line break ends the first line; the marks after it sit one line lower.
    EXPECT_LT(page[2].point.y(), page[3].point.y());
    for (const marks::Mark& mark : page) EXPECT_GT(mark.point.y(), caret_point(0).y());

    // An empty paragraph shows its pilcrow 2 pixels right of its start and nothing else.
    const QPointF start = caret_point(block(1).position());
    EXPECT_NEAR(page[6].point.x(), start.x() + 2, 0.01);
    EXPECT_GT(page[6].point.y(), start.y());
}

// A table that starts or ends the manuscript keeps an empty paragraph beside it, which the layout
// hides in the table's border: it shows no pilcrow inside the table's first or last row.
TEST_F(MarksTest, TheEmptyParagraphHiddenBesideATableShowsNoPilcrow) {
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "table first" : "table last");
        model::ProjectRecord project = make_record(0);
        project.blocks.push_back(paragraph_block(QStringLiteral("Title")));
        project.blocks.push_back(paragraph_block(QStringLiteral("Last")));
        install(project);
        QTextCursor at(block(at_start ? 0 : 1));
        if (!at_start) at.movePosition(QTextCursor::EndOfBlock);
        core->set_cursor(at);
        ASSERT_TRUE(core->table_edits().insert(2, 2));
        core->repaginate();
        ASSERT_EQ(document().blockCount(), 7);  // the hidden paragraph, four cells, two paragraphs
        EXPECT_EQ(texts_of(items(0)).count("\u00B6"), 6);
    }
}

TEST_F(MarksTest, AParagraphOverTwoPagesShowsItsLabelFirstAndItsPilcrowLast) {
    model::ProjectRecord project = make_record(0);
    project.settings["top"] = 144;  // a tenth of an inch: the label would rise above the page
    project.blocks.push_back(paragraph_block(QStringLiteral("Opening.")));
    project.blocks.push_back(paragraph_block(filler(1, 900), Json{{"pageBreakBefore", true}}));
    install(project);
    const int pages = core->page_layout().pages();
    ASSERT_GE(pages, 3);

    EXPECT_EQ(texts_of(items(0)), QStringList{"\u00B6"});
    const std::vector<marks::Mark> first = items(1);
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(texts_of(first).contains("\u00B6"));
    EXPECT_EQ(texts_of(first).count("PAGE BREAK"), 1);
    const marks::Mark& label = *std::find_if(first.begin(), first.end(),
                                             [](const marks::Mark& mark) { return mark.text == "PAGE BREAK"; });
    EXPECT_EQ(label.point, QPointF(core->page_layout().left(1), 12));
    EXPECT_EQ(label.size, 10);
    // The label comes after the marks of the first line.
    EXPECT_GT(first.size(), 1u);
    EXPECT_EQ(first[0].text, "\u00B7");

    const std::vector<marks::Mark> last = items(pages - 1);
    EXPECT_EQ(texts_of(last).back(), "\u00B6");
    EXPECT_EQ(texts_of(last).count("\u00B6"), 1);
    EXPECT_FALSE(texts_of(last).contains("PAGE BREAK"));
    for (int page = 1; page < pages; ++page)
        for (const marks::Mark& mark : items(page)) {
            EXPECT_GE(mark.point.y(), 0) << page;
            EXPECT_LE(mark.point.y(), core->page_layout().height()) << page;
        }
}

TEST_F(MarksTest, EveryLineIsShownOnceInOrderWhicheverMapPlacesIt) {
    for (const bool widow_orphan : {true, false}) {
        model::ProjectRecord project = make_record(30);
        project.settings["widowOrphanControl"] = widow_orphan;
        install(project);
        layout::BookLayout& book = core->page_layout();
        ASSERT_EQ(book.protected_pages() != nullptr, widow_orphan);
        ASSERT_GT(book.pages(), 2);

        std::vector<std::pair<int, int>> all, shown;
        for (QTextBlock b = document().begin(); b.isValid(); b = b.next())
            for (int i = 0; i < b.layout()->lineCount(); ++i) all.emplace_back(b.blockNumber(), i);
        for (int page = 0; page < book.pages(); ++page)
            for (const marks::VisibleLine& line : marks::visible_lines(book, page))
                shown.emplace_back(line.block.blockNumber(), line.line.lineNumber());
        EXPECT_EQ(shown, all) << widow_orphan;
        EXPECT_TRUE(marks::visible_lines(book, book.pages()).empty()) << widow_orphan;
    }
}

// An edit keeps the x values of the paragraph's lines before it; the lines it reshapes, a line whose
// next line starts with another letter and one that comes to end the paragraph are read again.
TEST_F(MarksTest, AnEditInAParagraphKeepsOnlyTheLinesBeforeIt) {
    model::ProjectRecord project = make_record(0);
    project.blocks.push_back(paragraph_block(filler(0, 80)));
    install(project);
    QTextCursor edit(document().firstBlock());
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    edit.mergeBlockFormat(justified);
    core->repaginate();
    ASSERT_GT(document().firstBlock().layout()->lineCount(), 3);
    marks::MarksCache cache;
    const auto as_read_afresh = [&](const char* step) {
        core->repaginate();
        EXPECT_EQ(cache.items(core->page_layout(), 0), items(0)) << step;
    };
    as_read_afresh("as installed");
    edit.movePosition(QTextCursor::End);
    edit.insertText(QStringLiteral(" and a few more words"));
    as_read_afresh("typed at the end");
    const QTextLine second = document().firstBlock().layout()->lineAt(1);
    edit.setPosition(second.textStart());
    edit.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QTextCharFormat wide;
    wide.setFontPointSize(30);
    edit.mergeCharFormat(wide);
    as_read_afresh("a wider first letter on the second line");
    const QTextLine first = document().firstBlock().layout()->lineAt(0);
    edit.setPosition(first.textStart() + first.textLength());
    edit.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    as_read_afresh("the first line ends the paragraph");
}

// Until the next repagination either page map holds the positions from before an edit; each page
// still shows exactly the lines whose tops lie in its band, as its text is painted meanwhile.
TEST_F(MarksTest, APageShowsTheLinesOfItsBandWhileItsMapLagsAnEdit) {
    for (const bool widow_orphan : {false, true}) {
        SCOPED_TRACE(widow_orphan ? "widow and orphan map" : "plain split");
        model::ProjectRecord project = make_record(30);
        project.settings["widowOrphanControl"] = widow_orphan;
        install(project);
        layout::BookLayout& book = core->page_layout();
        // Many letters in little height: removing them moves positions much further than lines.
        QTextCursor cut(document().findBlockByNumber(3));
        cut.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        cut.mergeCharFormat(tiny);
        core->repaginate();
        ASSERT_EQ(book.protected_pages() != nullptr, widow_orphan);
        ASSERT_GT(book.pages(), 2);
        cut.removeSelectedText();
        for (int page = 1; page < book.pages(); ++page) {
            const auto [low, high] = book.source_bounds({page});
            std::vector<std::pair<int, int>> band, shown;
            for (QTextBlock b = document().begin(); b.isValid(); b = b.next()) {
                const double top = book.geometry().blockBoundingRect(b).top();
                for (int i = 0; i < b.layout()->lineCount(); ++i)
                    if (const double y = top + b.layout()->lineAt(i).y(); low <= y && y < high)
                        band.emplace_back(b.blockNumber(), i);
            }
            for (const marks::VisibleLine& line : marks::visible_lines(book, page))
                shown.emplace_back(line.block.blockNumber(), line.line.lineNumber());
            EXPECT_EQ(shown, band) << "page " << page;
        }
    }
}

// Until the next refresh the widow and orphan map names the paragraphs by their positions from
// before an edit; after letters that move no line, the marks of the lines after the edit already
// stand where a fresh layout puts them.
TEST_F(MarksTest, MarksAfterAnEditStandWhileTheWidowAndOrphanMapLags) {
    const struct {
        const char* name;
        std::function<void(QTextCursor&)> edit;
    } edits[] = {
        {"letters", [](QTextCursor& c) { c.insertText(QStringLiteral("abc")); }},
        {"letters removed", [](QTextCursor& c) {
             c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
             c.removeSelectedText();
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        model::ProjectRecord project = make_record(30);
        project.settings["widowOrphanControl"] = true;
        install(project);
        layout::BookLayout& book = core->page_layout();
        ASSERT_TRUE(book.protected_pages());
        ASSERT_GT(book.pages(), 2);
        // The start of the first paragraph that begins on the second page, with more after it there.
        const auto second = book.protected_pages()->by_page(1);
        const auto starts = std::find_if(second.begin(), second.end(),
                                         [](const layout::PlacedLine& line) { return line.line_index == 0; });
        ASSERT_NE(starts, second.end());
        ASSERT_NE(second.back().block_position, starts->block_position);
        QTextCursor cursor(&document());
        cursor.setPosition(starts->block_position);
        e.edit(cursor);

        marks::MarksCache cache;
        std::vector<std::vector<marks::Mark>> lagging;
        for (int page = 0; page < book.pages(); ++page) lagging.push_back(cache.items(book, page));
        core->repaginate();
        for (int page = 0; page < int(lagging.size()); ++page) EXPECT_EQ(lagging[size_t(page)], items(page)) << page;
    }
}

// Each mark sits with its baseline on its point, in the interface face at its whole pixel size,
// a dot moved left by half its advance; the painter comes back as it was given.
TEST_F(MarksTest, DrawingPutsEachGlyphOnItsBaseline) {
    model::ProjectRecord project = make_record(0);
    project.blocks.push_back(paragraph_block(QStringLiteral("a b\tc")));
    project.blocks.push_back(paragraph_block(QStringLiteral("Large"), Json::object(), Json{{"size", 30}}));
    install(project);
    layout::BookLayout& book = core->page_layout();
    const QSize size(int(book.width()), 260);
    auto canvas = [&] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    };
    QImage drawn = canvas();
    {
        QPainter painter(&drawn);
        const QFont before = painter.font();
        marks::draw(book, painter, 0, Qt::black);
        EXPECT_EQ(painter.font(), before);
        EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    }
    QImage expected = canvas();
    {
        QPainter painter(&expected);
        painter.setPen(Qt::black);
        for (const marks::Mark& mark : items(0)) {
            QFont font(evrelle::fonts::interface_font_family());
            font.setPixelSize(marks::pixel_size(mark.size));
            painter.setFont(font);
            const double shift = mark.text == marks::SPACE_MARK ? QFontMetricsF(font).horizontalAdvance(mark.text) / 2 : 0;
            painter.drawText(mark.point - QPointF(shift, 0), mark.text);
        }
    }
    EXPECT_EQ(texts_of(items(0)), (QStringList{"\u00B7", "\u2192", "\u00B6", "\u00B6"}));
    EXPECT_NE(drawn, canvas());
    EXPECT_EQ(drawn, expected);
}

}  // namespace
}  // namespace evrelle::editor::testing
