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

QString row_text(const PlacedText& row) {
    const QTextLine line = row.layout->lineAt(row.line_index);
    return row.layout->text().mid(line.textStart(), line.textLength()).trimmed();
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
// row keeps its width.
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
        if (c.text_in_first_column) EXPECT_NEAR(note_x - left, layout->body_width() / 2, 10);
        else EXPECT_LT(note_x - left, 10) << "no blank column before the text";
    }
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
