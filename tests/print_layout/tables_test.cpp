#include "fixtures/pictures.h"
#include "print_layout/layout_fixtures.h"
#include "publishing/print/pdf_output.h"
#include "support/pdf_tools.h"

#include <QTemporaryDir>
#include <QTextLine>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace evrelle;
using namespace evrelle::publishing;
using namespace evrelle::publishing::testing;

namespace table_cases {

// A "Table" element of `rows` × `columns` cells whose texts `cell` gives, with `header` header rows
// and the table record's other keys from `spec`.
Element table(const QString& id, int rows, int columns, int header, const std::function<QString(int, int)>& cell,
              Json spec = Json::object()) {
    Element element;
    element.id = id;
    element.kind = QStringLiteral("Table");
    spec["rows"] = rows;
    spec["columns"] = columns;
    spec["headerRows"] = header;
    Json cells = Json::array();
    QStringList lines;
    for (int r = 0; r < rows; ++r) {
        QStringList line;
        for (int c = 0; c < columns; ++c) {
            const QString text = cell(r, c);
            line << text;
            cells.push_back({{"row", r},
                             {"column", c},
                             {"paragraphs", Json::array({{{"id", to_std(QStringLiteral("%1-%2-%3").arg(id).arg(r).arg(c))},
                                                          {"text", to_std(text)},
                                                          {"runs", Json::array({{{"text", to_std(text)}}})}}})}});
        }
        lines << line.join('\t');
    }
    element.text = lines.join('\n');
    element.table = Json{{"spec", spec}, {"cells", cells}};
    return element;
}

// A line's text; of the soft hyphens a cell's words carry, only one the line breaks at shows.
QString row_text(const PlacedText& row) {
    const QTextLine line = row.layout->lineAt(row.line_index);
    QString text = row.layout->text().mid(line.textStart(), line.textLength()).trimmed();
    const bool broken = text.endsWith(QChar(0x00AD));
    text.remove(QChar(0x00AD));
    return broken ? text + QChar(0x00AD) : text;
}

// The placed lines of the table on each page, in placing order.
std::vector<std::vector<const PlacedText*>> table_rows(const PrintLayout& layout, const QString& id) {
    std::vector<std::vector<const PlacedText*>> pages;
    for (const PrintPage& page : layout.pages()) {
        std::vector<const PlacedText*> rows;
        for (const PlacedText& row : page.rows)
            if (row.element_id == id) rows.push_back(&row);
        if (!rows.empty()) pages.push_back(rows);
    }
    return pages;
}

Book chapter_with(std::vector<Element> elements) {
    return book_of({section("c1", "Chapter", "body", std::move(elements), "Chapter 1")});
}

}  // namespace table_cases
using namespace table_cases;

// A table longer than a page: every page it runs across starts with its header row, each body
// row stands whole on one page, and the rows come in order, each once.
TEST(PrintTables, LongTableRepeatsItsHeaderAndNeverSplitsARow) {
    const Element long_table = table("t", 61, 3, 1, [](int r, int c) {
        if (r == 0) return QStringLiteral("Head%1").arg(c);
        // Every fifth row wraps to several lines.
        return r % 5 == 0 ? QStringLiteral("R%1C%2 with a cell text long enough to wrap across several lines of its column").arg(r).arg(c)
                          : QStringLiteral("R%1C%2").arg(r).arg(c);
    });
    const auto layout = built(chapter_with({paragraph("p", prose(60)), long_table, paragraph("q", prose(20))}));
    const auto pages = table_rows(*layout, "t");
    ASSERT_GE(pages.size(), 2u);
    std::map<int, std::set<int>> row_pages;  // body row -> pages it has lines on
    int last_row = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(row_text(*pages[p][0]), "Head0") << "page " << p;
        for (const PlacedText* row : pages[p]) {
            const QString text = row_text(*row);
            if (!text.startsWith('R')) continue;
            const int number = text.mid(1, text.indexOf('C') - 1).toInt();
            row_pages[number].insert(int(p));
            EXPECT_GE(number, last_row) << "rows in order";
            last_row = number;
        }
    }
    EXPECT_EQ(row_pages.size(), 60u);
    for (const auto& [number, on] : row_pages) EXPECT_EQ(on.size(), 1u) << "row " << number << " split";
    // Every line stays inside the text block.
    for (const auto& page : pages)
        for (const PlacedText* row : page) {
            EXPECT_GE(row->y, layout->top() - 0.01);
            EXPECT_LE(row->y + row->height, layout->bottom() + 0.01);
        }
}

// Columns keep the manuscript's proportions; a table wider than the text block is scaled to it.
TEST(PrintTables, WideTableScalesToTheTextBlock) {
    const auto cell = [](int r, int c) { return QStringLiteral("w%1x%2").arg(r).arg(c); };
    // Fixed widths of 4 and 2 inches: wider than any trim's text block.
    const Json spec = {{"width", {0, 0}}, {"widths", Json::array({Json::array({1, 5760}), Json::array({1, 2880})})}};
    const auto layout = built(chapter_with({table("t", 3, 2, 0, cell, spec)}));
    const auto pages = table_rows(*layout, "t");
    ASSERT_EQ(pages.size(), 1u);
    const double left = layout->left(layout->pages().back().logical_number);
    double first_column = -1, second_column = -1;
    for (const PlacedText* row : pages[0]) {
        EXPECT_GE(row->x, left);
        EXPECT_LE(row->x + row->layout->lineAt(row->line_index).width(), left + layout->body_width() + 0.01);
        (row_text(*row).endsWith("x0") ? first_column : second_column) = row->x;
    }
    // The second column starts two thirds of the way across the text block (plus the padding).
    EXPECT_NEAR(second_column - first_column, layout->body_width() * 2 / 3, 0.5);

    // Percentages of a narrower table stay narrower than the text block.
    const Json narrow = {{"width", {2, 50}}, {"widths", Json::array({Json::array({2, 50}), Json::array({2, 50})})}};
    const auto half = built(chapter_with({table("t", 1, 2, 0, cell, narrow)}));
    const auto half_rows = table_rows(*half, "t");
    ASSERT_EQ(half_rows[0].size(), 2u);
    EXPECT_NEAR(half_rows[0][1]->x - half_rows[0][0]->x, half->body_width() / 4, 0.5);
}

// A column no cell writes in (the empty icon column of a note box) takes no width: the text
// beside it starts at the table's left edge and runs the whole table; a column with text in any
// row keeps a width, sized by its content.
TEST(PrintTables, AColumnOfNothingTakesNoWidth) {
    const Json spec = {{"width", {0, 0}}, {"widths", Json::array({Json::array({1, 3960}), Json::array({1, 3960})})}};
    const QString note = QStringLiteral("The technique of letting the wrapper masquerade as the compiler works well.");
    struct Case {
        const char* name;
        int rows;
        bool text_in_first_column;
    };
    for (const Case& c : {Case{"note box", 1, false}, Case{"note box of two rows", 2, false}, Case{"first column used once", 2, true}}) {
        SCOPED_TRACE(c.name);
        const auto cell = [&](int r, int column) {
            if (column == 1) return note;
            return c.text_in_first_column && r == 1 ? QStringLiteral("Tip") : QString();
        };
        const auto layout = built(chapter_with({table("t", c.rows, 2, 0, cell, spec)}));
        const auto pages = table_rows(*layout, "t");
        ASSERT_EQ(pages.size(), 1u);
        const double left = layout->left(layout->pages().back().logical_number);
        double note_x = -1;
        for (const PlacedText* row : pages[0])
            if (row_text(*row).startsWith("The technique")) note_x = row->x;
        ASSERT_GE(note_x, left);
        // A table of automatic width with like columns sizes them by content: "Tip" takes little.
        if (c.text_in_first_column) {
            EXPECT_GT(note_x - left, 10);
            EXPECT_LT(note_x - left, layout->body_width() / 5);
        } else {
            EXPECT_LT(note_x - left, 10) << "no blank column before the text";
        }
    }
}

// A picture in a cell (a note's icon, or a diagram too wide for its column) is drawn inside its
// cell, never wider than the column, its aspect kept, and its row is as tall as it; the text beside
// it keeps its place.
TEST(PrintTables, PicturesInCellsAreScaledToTheirColumn) {
    struct Case {
        const char* name;
        QSize pixels;
        double shown_twips;  // 0: the picture's own pixels
    };
    for (const Case& c : {Case{"small icon", {32, 32}, 0}, Case{"icon shown larger", {32, 32}, 720},
                          Case{"picture wider than its column", {900, 300}, 0}}) {
        SCOPED_TRACE(c.name);
        const Json spec = {{"widths", Json::array({Json::array({2, 15}), Json::array({2, 85})})}};
        Element element = table("t", 2, 2, 0, [](int r, int col) {
            return col == 0 ? QString() : QStringLiteral("Note %1 beside its icon.").arg(r);
        }, spec);
        Json picture = {{"id", "icon"}, {"altText", "Note"}};
        if (c.shown_twips > 0) picture["width"] = c.shown_twips;
        for (int r = 0; r < 2; ++r) (*element.table)["cells"][size_t(r * 2)]["paragraphs"][0]["images"] = Json::array({picture});
        model::ExtraEntries resources;
        resources.set("images/icon", evrelle::testing::picture_bytes(c.pixels));
        const auto layout = built(chapter_with({element}), print_edition(), resources);
        std::vector<const PlacedImage*> pictures;
        for (const PrintPage& page : layout->pages())
            for (const PlacedImage& placed : page.images)
                if (placed.element_id == "t") pictures.push_back(&placed);
        ASSERT_EQ(pictures.size(), 2u);
        const auto pages = table_rows(*layout, "t");
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].size(), 2u);
        const double left = layout->left(layout->pages().back().logical_number);
        const double column = layout->body_width() * 0.15;
        for (int r = 0; r < 2; ++r) {
            const QRectF rect = pictures[size_t(r)]->rect;
            EXPECT_GE(rect.left(), left - 0.01);
            EXPECT_LE(rect.right(), left + column + 0.01) << "inside its column";
            EXPECT_NEAR(rect.height() / rect.width(), double(c.pixels.height()) / c.pixels.width(), 0.01);
            const double expected = c.shown_twips > 0 ? c.shown_twips / 15 : c.pixels.width();
            EXPECT_NEAR(rect.width(), std::min(expected, column - 8), 1.0);
            // The text of the row stands beside the picture, and the next row below it.
            EXPECT_GE(pages[0][size_t(r)]->x, left + column - 0.01);
            EXPECT_NEAR(pages[0][size_t(r)]->y, rect.top(), 0.01);
            if (r == 1) {
                EXPECT_GE(rect.top(), pictures[0]->rect.bottom());
            }
        }
    }
}

// Columns of a table of automatic width follow their content: a column of one long word gets at
// least that word, a column of a long sentence the rest; a word wider than its column breaks with
// a visible hyphen. Widths the manuscript sets apart stay as set.
TEST(PrintTables, ColumnsFollowTheirContentAndLongWordsBreakWithAHyphen) {
    const QString sentence = QStringLiteral("The images are compared by content so that near copies are found even when resized.");
    const Json automatic = {{"width", {0, 0}}, {"widths", Json::array({Json::array({1, 3960}), Json::array({1, 3960})})}};
    const auto layout = built(chapter_with({table("t", 1, 2, 0, [&](int, int c) {
        return c == 0 ? QStringLiteral("findimagedupes") : sentence;
    }, automatic)}));
    const auto pages = table_rows(*layout, "t");
    ASSERT_EQ(pages.size(), 1u);
    const double left = layout->left(layout->pages().back().logical_number);
    double sentence_x = -1;
    QStringList first_column;
    for (const PlacedText* row : pages[0]) {
        if (row->x - left < 10) first_column << row_text(*row);
        else sentence_x = row->x;
    }
    EXPECT_EQ(first_column.join(QString()).remove(QChar(0x00AD)), "findimagedupes") << "the long word stands whole";
    EXPECT_GT(sentence_x - left, 40);
    EXPECT_LT(sentence_x - left, layout->body_width() / 2) << "the sentence takes the larger share";

    // A word wider than its column breaks where a hyphen shows.
    const Json narrow = {{"width", {2, 100}}, {"widths", Json::array({Json::array({2, 10}), Json::array({2, 90})})}};
    const auto tight = built(chapter_with({table("t", 1, 2, 0, [&](int, int c) {
        return c == 0 ? QStringLiteral("Steganographic") : QStringLiteral("words");
    }, narrow)}));
    const auto tight_rows = table_rows(*tight, "t");
    ASSERT_EQ(tight_rows.size(), 1u);
    QStringList broken;
    for (const PlacedText* row : tight_rows[0])
        if (row_text(*row) != "words") broken << row_text(*row);
    ASSERT_GE(broken.size(), 2);
    for (int n = 0; n + 1 < broken.size(); ++n)
        EXPECT_TRUE(broken[n].endsWith(QChar(0x00AD))) << "a line ending inside the word ends at a hyphen: " << broken[n].toStdString();
}

// A row taller than a page runs on over the pages; the header comes back above its rest.
TEST(PrintTables, ARowTallerThanAPageRunsOn) {
    QString tall;
    for (int n = 0; n < 120; ++n) tall += QStringLiteral("line%1 ").arg(n);
    const auto layout = built(chapter_with(
        {table("t", 2, 2, 1, [&](int r, int c) { return r == 0 ? QStringLiteral("Head%1").arg(c) : c == 0 ? tall : QStringLiteral("short"); },
               {{"widths", Json::array({Json::array({2, 15}), Json::array({2, 85})})}})}));
    const auto pages = table_rows(*layout, "t");
    ASSERT_GE(pages.size(), 2u);
    QStringList words;
    for (const auto& page : pages) {
        EXPECT_EQ(row_text(*page[0]), "Head0");
        for (const PlacedText* row : page)
            for (const QString& word : row_text(*row).split(' ', Qt::SkipEmptyParts))
                if (word.startsWith("line")) words << word;
    }
    ASSERT_EQ(words.size(), 120) << "every line of the tall cell placed once";
    for (int n = 0; n < 120; ++n) EXPECT_EQ(words[n], QStringLiteral("line%1").arg(n));
}

// A caption above the table stays on the page of the table's first rows; the edition draws its
// own rules when the manuscript draws none, and the manuscript's when it does.
TEST(PrintTables, CaptionStaysWithTheTableAndRulesAreDrawn) {
    Element captioned = table("t", 4, 2, 1, [](int r, int c) { return QStringLiteral("c%1%2").arg(r).arg(c); });
    (*captioned.table)["caption"] = {{"text", "Table 1. Sizes"}, {"runs", Json::array({{{"text", "Table 1. Sizes"}}})}, {"position", "above"}};
    // Prose that leaves a few lines at the foot of the first page.
    const auto layout = built(chapter_with({paragraph("p", prose(270)), captioned}));
    const auto pages = table_rows(*layout, "t");
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(row_text(*pages[0][0]), "Table 1. Sizes");
    EXPECT_EQ(row_text(*pages[0][1]), "c00");
    const auto alone = built(chapter_with({captioned}));
    size_t plain_rules = 0;
    for (const PrintPage& page : alone->pages()) plain_rules += page.rules.size();
    EXPECT_EQ(plain_rules, 3u) << "above, under the header, below";

    Json cells = Json::array();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            cells.push_back({{"row", r}, {"column", c}, {"bottom", {{"border", 15}, {"style", 3}, {"color", "#000000"}}}});
    const auto ruled = built(chapter_with({table("t", 2, 2, 0, [](int, int) { return QStringLiteral("x"); }, {{"cells", cells}})}));
    size_t drawn = 0;
    for (const PrintPage& page : ruled->pages())
        for (const PlacedRule& rule : page.rules) {
            ++drawn;
            EXPECT_DOUBLE_EQ(rule.width, 1);
            EXPECT_EQ(rule.line.y1(), rule.line.y2()) << "bottom rules only";
        }
    EXPECT_EQ(drawn, 4u);
}

// Code in a cell takes the code face; the cell beside it keeps the edition's.
TEST(PrintTables, CodeInACellTakesTheCodeFace) {
    Element element = table("t", 1, 2, 0, [](int, int c) { return c == 0 ? QStringLiteral("--max-size") : QStringLiteral("Size"); });
    (*element.table)["cells"][0]["paragraphs"][0]["runs"][0]["characterStyle"] = "code";
    const auto layout = built(chapter_with({element}));
    std::map<QString, QStringList> faces;
    for (const auto& rows : table_rows(*layout, "t"))
        for (const PlacedText* row : rows)
            for (const QTextLayout::FormatRange& range : row->layout->formats())
                faces[row_text(*row)] << range.format.fontFamilies().toStringList();
    EXPECT_EQ(faces["--max-size"], QStringList({"DejaVu Sans Mono"}));
    EXPECT_FALSE(faces["Size"].contains("DejaVu Sans Mono"));
}

// The PDF's text layer reads each cell once, row by row.
TEST(PrintTables, PdfTextReadsTheCellsRowByRow) {
    if (evrelle::testing::find_tool("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    static const QStringList names{"Alder", "Birch", "Cedar", "Dogwood", "Elm", "Fir"};
    const Element trees = table("t", 3, 2, 1, [](int r, int c) {
        return r == 0 ? QStringList{"Tree", "Height"}[c] : c == 0 ? names[r] : QStringLiteral("%1 metres").arg(r * 7);
    });
    Json edition = print_edition();
    edition["sourceRevision"] = "rev";
    const auto layout = built(chapter_with({paragraph("p", prose(20)), trees}), edition);
    QTemporaryDir folder;
    const QString target = folder.filePath("book.pdf");
    Generator<int> pages = pdf_pages(*layout, target);
    while (pages.next()) {
    }
    const QString text = evrelle::testing::pdf_pages(target).join('\n').simplified();
    const QStringList order{"Tree", "Height", "Birch", "7 metres", "Cedar", "14 metres"};
    qsizetype at = 0;
    for (const QString& word : order) {
        EXPECT_EQ(text.count(word), 1) << word.toStdString() << " in " << text.toStdString();
        const qsizetype found = text.indexOf(word, at);
        EXPECT_GE(found, at) << word.toStdString() << " out of order in " << text.toStdString();
        at = std::max(at, found);
    }
}
