// A layout made with only the first pages of a long book: those pages stand as in the whole
// book's layout, the rest follows in steps, and edits or far queries meanwhile come out as if the
// book had been laid out whole.
#include "layout_fixture.h"

#include "common/ids.h"
#include "fixtures/manuscript.h"
#include "layout/edit_layout.h"
#include "layout/placed_pages.h"
#include "model/mapping/document.h"
#include "model/mapping/tables.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <gtest/gtest.h>
#include <functional>
#include <optional>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;
using layout::PageMapKind;
using layout::PlacedLine;

namespace {

struct OpenedBook {
    model::ProjectRecord project;
    QTextDocument document;
    std::unique_ptr<BookLayout> book;

    OpenedBook(const model::ProjectRecord& record, std::optional<int> first_pages) : project(record) {
        ensure_bundled_fonts();
        layout::install_edit_layout(document);
        model::populate(document, project);
        book = std::make_unique<BookLayout>(document, project, Registry::empty(), first_pages);
    }
    const std::vector<PlacedLine>& lines() const { return book->placed_pages()->lines(); }
    std::vector<PlacedLine> page(int number) const {
        const auto placed = book->placed_pages()->by_page(number);
        return {placed.begin(), placed.end()};
    }
};

model::ProjectRecord book_of(const ManuscriptShape& shape, bool widow_orphan) {
    model::ProjectRecord project = generate_manuscript(shape);
    project.settings["widowOrphanControl"] = widow_orphan;
    return project;
}

struct MapCase {
    const char* name;
    ManuscriptShape shape;
    bool widow_orphan;
    PageMapKind kind;
};

const MapCase MAP_CASES[] = {
    {"widow and orphan control", {.chapters = 4, .words = 14000}, true, PageMapKind::widow_orphan},
    {"plain split", {.chapters = 4, .words = 14000}, false, PageMapKind::plain_split},
    {"plain split with tables", {.chapters = 4, .words = 14000, .tables = true}, true, PageMapKind::plain_split},
    // Pictures in the text, one of them floating in front of it; text boxes over the pages.
    {"pictures", {.chapters = 4, .words = 14000, .images = 9}, true, PageMapKind::plain_split},
    {"text boxes", {.chapters = 4, .words = 14000, .text_boxes = true}, true, PageMapKind::widow_orphan},
};

QImage painted(BookLayout& book, int page) {
    QImage image(QSize(int(book.width()), int(book.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    book.draw_page(painter, page);
    return image;
}

}  // namespace

TEST(OpeningPages, FirstPagesStandAsInTheWholeBookAndTheRestFollowsInSteps) {
    for (const MapCase& c : MAP_CASES) {
        SCOPED_TRACE(c.name);
        const model::ProjectRecord project = book_of(c.shape, c.widow_orphan);
        OpenedBook whole(project, std::nullopt);
        OpenedBook opened(project, 2);
        ASSERT_EQ(opened.book->page_map(), c.kind);
        ASSERT_TRUE(whole.book->complete());
        ASSERT_GE(whole.book->pages(), 30);

        EXPECT_FALSE(opened.book->complete());
        EXPECT_EQ(opened.document.lastBlock().layout()->lineCount(), 0) << "the end of the book is not laid out yet";
        EXPECT_LT(opened.book->pages(), whole.book->pages() / 2);
        const int settled = opened.book->settled_pages();
        EXPECT_GE(settled, 2);
        for (int page = 0; page < settled; ++page) EXPECT_EQ(opened.page(page), whole.page(page)) << page;

        // A step of no time still places some pages; the count only grows.
        int counted = opened.book->pages();
        int steps = 0;
        while (!opened.book->extend(0)) {
            EXPECT_GE(opened.book->pages(), counted);
            counted = opened.book->pages();
            ASSERT_LT(++steps, 500);
        }
        EXPECT_GT(steps, 0);
        EXPECT_EQ(opened.book->pages(), whole.book->pages());
        EXPECT_EQ(opened.book->settled_pages(), whole.book->pages());
        EXPECT_EQ(opened.lines(), whole.lines());
    }
}

TEST(OpeningPages, EditsBeforeTheRestIsLaidOutArePlacedAsInTheWholeBook) {
    // Typing that adds lines on the first page and a paragraph taken out of the second; with the
    // far edit, also text added near the end, beyond the pages laid out so far.
    const auto edit = [](QTextDocument& document, bool far) {
        QTextCursor cursor(document.findBlockByNumber(2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        for (int i = 0; i < 40; ++i) cursor.insertText(QStringLiteral(" more words"));
        QTextCursor remove(document.findBlockByNumber(12));
        remove.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        remove.removeSelectedText();
        if (!far) return;
        QTextCursor late(document.findBlockByNumber(document.blockCount() - 3));
        late.insertText(QStringLiteral("Added late in the book, far beyond the first pages. "));
    };
    for (const MapCase& c : MAP_CASES) {
        for (const bool far : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (far ? ", with a far edit" : ""));
            const model::ProjectRecord project = book_of(c.shape, c.widow_orphan);
            OpenedBook whole(project, std::nullopt);
            OpenedBook opened(project, 2);
            ASSERT_FALSE(opened.book->complete());
            opened.book->extend(0);

            edit(whole.document, far);
            edit(opened.document, far);
            whole.book->refresh();
            opened.book->refresh();
            // Typing on the first pages leaves the rest for later.
            if (!far) {
                EXPECT_FALSE(opened.book->complete());
            }
            for (int page = 0; page < opened.book->settled_pages(); ++page)
                EXPECT_EQ(opened.page(page), whole.page(page)) << page;

            while (!opened.book->extend(0)) {
            }
            EXPECT_EQ(opened.book->pages(), whole.book->pages());
            EXPECT_EQ(opened.lines(), whole.lines());
        }
    }
}

TEST(OpeningPages, AskingBeyondTheFirstPagesLaysOutAsFarAsTheQuestionReaches) {
    const model::ProjectRecord project = book_of({.chapters = 4, .words = 14000}, true);
    OpenedBook whole(project, std::nullopt);
    const int last = whole.book->pages() - 1;

    struct Question {
        const char* name;
        std::function<void(BookLayout&)> ask;
        bool completes;
    };
    std::optional<int> page_of_last_paragraph;
    QPointF body_point;
    const Question questions[] = {
        {"painting a far page",
         [](BookLayout& book) {
             QImage image(QSize(int(book.width()), int(book.height())), QImage::Format_ARGB32_Premultiplied);
             QPainter painter(&image);
             book.draw_page(painter, 20);
         },
         false},
        {"a far page's body point", [&](BookLayout& book) { body_point = book.page_to_body(24, QPointF(10, 10)); }, false},
        {"the page of the last paragraph",
         [&](BookLayout& book) {
             const QTextBlock block = book.document().lastBlock();
             page_of_last_paragraph = book.body_to_page(book.geometry().blockBoundingRect(block).topLeft()).page;
         },
         true},
        {"the lines for output", [](BookLayout& book) { book.native_output_lines(); }, true},
    };
    for (const Question& question : questions) {
        SCOPED_TRACE(question.name);
        OpenedBook opened(project, 2);
        ASSERT_FALSE(opened.book->complete());
        question.ask(*opened.book);
        EXPECT_EQ(opened.book->complete(), question.completes);
        EXPECT_GT(opened.book->settled_pages(), 20);
        for (int page = 0; page < opened.book->settled_pages(); ++page)
            ASSERT_EQ(opened.page(page), whole.page(page)) << page;
    }
    EXPECT_EQ(page_of_last_paragraph, last);
    EXPECT_EQ(body_point, whole.book->page_to_body(24, QPointF(10, 10)));
}

TEST(OpeningPages, PagesWithPicturesAndBoxesShowAsInTheWholeBookBeforeTheRestIsLaidOut) {
    for (const MapCase& c : MAP_CASES) {
        if (!c.shape.images && !c.shape.text_boxes) continue;
        SCOPED_TRACE(c.name);
        const model::ProjectRecord project = book_of(c.shape, c.widow_orphan);
        OpenedBook whole(project, std::nullopt);
        OpenedBook opened(project, 12);
        ASSERT_FALSE(opened.book->complete());
        const int settled = opened.book->settled_pages();
        ASSERT_GE(settled, 12);
        for (int page = 0; page < settled; ++page) EXPECT_EQ(painted(*opened.book, page), painted(*whole.book, page)) << page;
        // Painting them asked for nothing beyond them.
        EXPECT_FALSE(opened.book->complete());
    }
}

TEST(OpeningPages, BooksWithTextAroundObjectsOrShortOnesAreLaidOutWholeAtOnce) {
    ensure_bundled_fonts();
    {
        SCOPED_TRACE("a short book");
        OpenedBook opened(book_of({.chapters = 1, .words = 300}, true), 8);
        EXPECT_TRUE(opened.book->complete());
    }
    {
        SCOPED_TRACE("a book whose text wraps around pictures");
        OpenedBook opened(book_of({.chapters = 4, .words = 14000, .images = 3, .wrapped_images = true}, true), 2);
        EXPECT_EQ(opened.book->page_map(), PageMapKind::wrap);
        EXPECT_TRUE(opened.book->complete());
    }
}

TEST(OpeningPages, ATableOverSeveralPagesLaidOutInShortStepsStandsAsInTheWholeBook) {
    // A table of some pages half-way: the steps' page limits fall before it, among its pages and
    // after it.
    model::ProjectRecord project = book_of({.chapters = 2, .words = 6000}, true);
    project.manifest["schemaVersion"] = 2;
    Json::array_t& blocks = project.blocks.get_ref<Json::array_t&>();
    const size_t middle = blocks.size() / 2;
    const std::string table_id = to_std(uid());
    Json table = Json::array();
    for (int row = 0; row < 150; ++row)
        for (int column = 0; column < 3; ++column) {
            Json cell = blocks[middle];
            cell["id"] = to_std(uid());
            cell["runs"] = Json::array({{{"text", to_std(QStringLiteral("r%1c%2").arg(row).arg(column))}}});
            cell["tableCell"] = {{"tableId", table_id}, {"row", row}, {"column", column}};
            if (table.empty()) cell["tableSpec"] = {{"rows", 150}, {"columns", 3}, {"headerRows", 1}};
            table.push_back(std::move(cell));
        }
    blocks.insert(blocks.begin() + std::ptrdiff_t(middle), table.begin(), table.end());
    OpenedBook whole(project, std::nullopt);
    const std::vector<QTextTable*> tables = model::tables(whole.document);
    ASSERT_EQ(tables.size(), 1u);
    const QRectF rect = whole.book->geometry().frameBoundingRect(tables.front());
    ASSERT_GE(whole.book->body_to_page(rect.bottomLeft()).page - whole.book->body_to_page(rect.topLeft()).page, 3)
        << "the table runs over several pages";

    OpenedBook opened(project, 1);
    ASSERT_FALSE(opened.book->complete());
    for (int steps = 0; !opened.book->extend(0); ++steps) {
        ASSERT_LT(steps, 500);
        for (int page = 0; page < opened.book->settled_pages(); ++page)
            ASSERT_EQ(opened.page(page), whole.page(page)) << page;
    }
    EXPECT_EQ(opened.book->pages(), whole.book->pages());
    EXPECT_EQ(opened.lines(), whole.lines());
}
