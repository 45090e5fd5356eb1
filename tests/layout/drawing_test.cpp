/*
 * Checks how the pages of a book are drawn, mostly by painting them into images and comparing
 * pixels, and checks the data that goes into the drawing: flattened highlights, lines placed on
 * pages, and header and footer texts. A test fills the document of a Book fixture first and then
 * calls open() for the BookLayout. The lines from native_output_lines() can be handed to render(),
 * so a page drawn from them can be compared with the same page drawn by the document's own
 * renderer.
 */
#include "layout_fixture.h"

#include "layout/header_footer.h"
#include "layout/highlights.h"

#include <QDate>
#include <QPainter>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;

namespace {

// Draws one page, counted from 0, on white paper. A null list of lines leaves the body text to the
// document; a list that is given, even an empty one, is all the body text that gets drawn.
QImage render(BookLayout& book, int page, const layout::Selections& selections = {}, bool include_floating = true,
              const std::vector<layout::PlacedLine>* lines = nullptr, const layout::Highlights& highlights = {}) {
    // The painter is not scaled, so one layout unit is one pixel and page positions can be used as
    // pixel positions. A fraction in the page size is cut off.
    QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    book.draw_page(painter, page, selections, std::nullopt, include_floating, lines, highlights);
    return image;
}

// Counts the positions where the two pictures differ. Only the extent of a is scanned, so b must
// be at least as large.
int differing_pixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// A single digit for n keeps the name in the form of a UUID; 1, 2 and 9 are used.
QString image_name(int n) { return QStringLiteral("evrelle-image://00000000-0000-4000-8000-00000000000%1").arg(n); }

// One flat colour, so the picture looks the same at any size. It is registered under the URL that
// float_image uses as its name, which is how the two find each other.
void add_image_resource(QTextDocument& document, int n, QColor color) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    document.addResource(QTextDocument::ImageResource, QUrl(image_name(n)), image);
}

// A floating image of resource `n` over (100, 100, 50, 50) of page 0.
void float_image(QTextDocument& document, int n, int z, const char* where = "front", int page = 0) {
    QTextImageFormat format;
    format.setName(image_name(n));
    // The character that stands for the image in the text is almost without size, so it hardly
    // moves the lines; the visible size of 50 by 50 is in the float properties below.
    format.setWidth(0.1);
    format.setHeight(0.1);
    format.setProperty(model::slot::IMAGE_LAYOUT, QString::fromLatin1(where));
    format.setProperty(model::slot::IMAGE_FLOAT_X, 100.0);
    format.setProperty(model::slot::IMAGE_FLOAT_Y, 100.0);
    format.setProperty(model::slot::IMAGE_FLOAT_WIDTH, 50.0);
    format.setProperty(model::slot::IMAGE_FLOAT_HEIGHT, 50.0);
    format.setProperty(model::slot::IMAGE_FLOAT_PAGE, page);
    format.setProperty(model::slot::IMAGE_Z, z);
    append_image(document, format);
}

// The same rectangle as float_image, so that a box and an image cover each other completely and
// only the stacking decides which colour is seen.
void text_box(QTextDocument& document, int z) {
    append_text_box(document, {{"layout", "front"}, {"x", 100}, {"y", 100}, {"width", 50}, {"height", 50}, {"z", z}});
}

struct StackCase {
    const char* name;
    std::function<void(QTextDocument&)> fill;
    QColor expected;
};

}  // namespace

TEST(PageDrawing, FloatingObjectsStackByZThenKind) {
    // Red is image 1, blue is image 2, green is a text box, and white means that no object was
    // drawn.
    const QColor red(Qt::red), blue(Qt::blue), green(Qt::green), white(Qt::white);
    // The layer counts first, then z, then the kind, then document order. A "behind" image with z
    // 5 still lies under a "front" one with z 0, and at equal z a text box covers an image
    // although it was added before it.
    const StackCase cases[] = {
        {"image under text box at equal z", [](QTextDocument& d) { text_box(d, 0), float_image(d, 1, 0); }, green},
        {"higher image over text box", [](QTextDocument& d) { float_image(d, 1, 1), text_box(d, 0); }, red},
        {"equal images keep document order", [](QTextDocument& d) { float_image(d, 1, 0), float_image(d, 2, 0); }, blue},
        {"lower z goes under", [](QTextDocument& d) { float_image(d, 1, 0), float_image(d, 2, -1); }, red},
        {"behind layer under front layer", [](QTextDocument& d) { float_image(d, 1, 0), float_image(d, 2, 5, "behind"); },
         red},
        {"missing resource is left out", [](QTextDocument& d) { float_image(d, 1, 0), float_image(d, 9, 1); }, red},
        {"image of another page", [](QTextDocument& d) { float_image(d, 1, 0, "front", 1); }, white},
        {"inline image is no floating object", [](QTextDocument& d) { float_image(d, 1, 0, "inline"); }, white},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        Book fixture;
        fixture.add(QStringLiteral("A"));
        // The second page is there for the image that belongs to page 1, which must not show on
        // page 0.
        fixture.add_page(QStringLiteral("B"));
        // Only images 1 and 2 get a resource; 9 has none, so the case that uses it must show what
        // lies beneath.
        add_image_resource(fixture.document, 1, Qt::red);
        add_image_resource(fixture.document, 2, Qt::blue);
        c.fill(fixture.document);
        Registry registry;
        // Stands in for the drawing of text boxes: it fills the rectangle it is given, so a box is
        // recognised by its colour alone.
        registry.install(layout::LayoutHooks{[](QPainter& painter, const Json&, const QRectF& rect, const QFont&, const layout::FieldValues&, bool) {
            painter.fillRect(rect, Qt::green);
        }});
        BookLayout& book = fixture.open(registry);
        // The middle of the rectangle from 100 to 150 that all objects share.
        EXPECT_EQ(render(book, 0).pixelColor(125, 125), c.expected);
        EXPECT_EQ(render(book, 0, {}, false).pixelColor(125, 125), white) << "the editor draws objects itself";
    }
}

TEST(PageDrawing, PlacedLinesMatchTheDocumentsOwnPicture) {
    Book fixture(Json{{"widowOrphanControl", false}});
    for (int i = 0; i < 12; ++i) fixture.add(words(90));
    BookLayout& book = fixture.open();
    // The loop below compares pages 0 and 1 and swaps their lines, so both must exist.
    ASSERT_GE(book.pages(), 2);
    const auto lines = book.native_output_lines();
    ASSERT_TRUE(lines.has_value());

    // With a selection that changes nothing, the page goes through the document's own renderer.
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(&fixture.document);
    selection.cursor.setPosition(5);
    selection.cursor.setPosition(9, QTextCursor::KeepAnchor);
    for (int page = 0; page < 2; ++page) {
        const QImage placed = render(book, page, {}, true, &(*lines)[size_t(page)]);
        const QImage full = render(book, page, {selection});
        EXPECT_EQ(differing_pixels(placed, full), 0) << page;
        // The other page's lines (1 - page swaps 0 and 1) must give another picture; otherwise the
        // match above would hold even if the lines were ignored.
        EXPECT_NE(differing_pixels(placed, render(book, page, {}, true, &(*lines)[size_t(1 - page)])), 0);
    }
    // An empty list of lines draws no body text at all, only header and footer.
    const std::vector<layout::PlacedLine> none;
    QImage blank(int(book.width()), int(book.height()), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    // This book sets no header or footer, so plain paper is left. QImage compares size and format
    // too, which is why blank is made just as render() makes its image.
    EXPECT_EQ(render(book, 0, {}, true, &none), blank);
}

TEST(Highlights, FlattenShowsTheTopmostColoursInDocumentOrder) {
    const QColor a(Qt::red), b(Qt::blue), c(Qt::green), ink(Qt::black), paper(Qt::white);
    // The input is in painting order, a later highlight lying over an earlier one; the output is
    // in document order and without overlaps.
    struct Case {
        const char* name;
        std::vector<layout::Highlight> in;
        layout::Highlights out;
    };
    // Ranges run from the first position up to, but not including, the second, so 0–10 and 10–20
    // touch without overlapping. In the last case b covers a from 5, c covers b from 10, b shows
    // again from 20 and a from 25: five pieces out of three.
    const std::vector<Case> cases = {
        {"apart, given out of order", {{10, 20, a, ink}, {0, 5, b, paper}}, {{0, 5, b, paper}, {10, 20, a, ink}}},
        {"a later one over the middle", {{0, 30, a, ink}, {10, 20, b, paper}},
         {{0, 10, a, ink}, {10, 20, b, paper}, {20, 30, a, ink}}},
        {"an earlier one wholly under a later one", {{10, 20, a, ink}, {0, 30, b, paper}}, {{0, 30, b, paper}}},
        {"touching neighbours of the same colours join", {{0, 10, a, ink}, {10, 20, a, ink}, {25, 30, a, ink}},
         {{0, 20, a, ink}, {25, 30, a, ink}}},
        {"another text colour stays apart", {{0, 10, a, ink}, {10, 20, a, paper}}, {{0, 10, a, ink}, {10, 20, a, paper}}},
        {"empty and reversed ranges show nothing", {{5, 5, a, ink}, {8, 3, b, ink}}, {}},
        {"three deep", {{0, 30, a, ink}, {5, 25, b, ink}, {10, 20, c, ink}},
         {{0, 5, a, ink}, {5, 10, b, ink}, {10, 20, c, ink}, {20, 25, b, ink}, {25, 30, a, ink}}},
    };
    for (const Case& test : cases) EXPECT_EQ(layout::flatten(test.in), test.out) << test.name;
}

// Highlights painted over the lines look as the same ranges handed to the toolkit as selections:
// through the document's renderer and over placed lines, across line and paragraph ends.
TEST(PageDrawing, HighlightsPaintAsTheToolkitsSelectionsDo) {
    Book fixture(Json{{"widowOrphanControl", false}});
    for (int i = 0; i < 6; ++i) fixture.add(words(90));
    BookLayout& book = fixture.open();
    const auto lines = book.native_output_lines();
    ASSERT_TRUE(lines.has_value());
    const QColor dark_text(QStringLiteral("#161412")), light_text(QStringLiteral("#f5f0eb"));
    // The second and third ranges overlap between 200 and 260. The later one wins there, so
    // flattening leaves 3–9, 30–200, 200–900 and 1500–1507.
    const layout::Highlights highlights = layout::flatten(std::vector<layout::Highlight>{
        {3, 9, QColor(QStringLiteral("#c99d55")), dark_text},
        {30, 260, QColor(QStringLiteral("#4f86a5")), light_text},
        {200, 900, QColor(QStringLiteral("#7e5f91")), light_text},
        {1500, 1507, QColor(QStringLiteral("#788f4d")), dark_text}});
    layout::Selections selections;
    // The selections are made from the flattened ranges, so both ways of drawing get the same
    // pieces and no overlap is left for the toolkit to resolve.
    for (const layout::Highlight& highlight : highlights) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&fixture.document);
        selection.cursor.setPosition(highlight.from);
        selection.cursor.setPosition(highlight.to, QTextCursor::KeepAnchor);
        selection.format.setBackground(highlight.background);
        selection.format.setForeground(highlight.foreground);
        selections << selection;
    }
    const QImage plain = render(book, 0);
    const QImage toolkit = render(book, 0, selections);
    const int highlighted = differing_pixels(plain, toolkit);
    // Makes sure that the highlights change a good part of the page; with only a few changed
    // pixels the comparison below would say little.
    ASSERT_GT(highlighted, 10000);
    // First without placed lines, so through the document's renderer, then over the lines of page
    // 0. The cast gives both entries one type, without which the braced list would not compile.
    for (const std::vector<layout::PlacedLine>* placed : {static_cast<const std::vector<layout::PlacedLine>*>(nullptr),
                                                          &(*lines)[0]}) {
        const QImage own = render(book, 0, {}, true, placed, highlights);
        // The two differ at most in a pixel's rounding along some edges (about 100 of 130,000).
        EXPECT_LT(differing_pixels(own, toolkit), highlighted / 400) << (placed ? "placed lines" : "document");
    }
}

TEST(PageDrawing, NativeOutputLinesEachOnOnePage) {
    Book fixture(Json{{"widowOrphanControl", false}});
    // Paragraphs of 60 to 89 words, so that they differ in length and page ends fall at different
    // places within them.
    for (int i = 0; i < 30; ++i) fixture.add(words(60 + i));
    BookLayout& book = fixture.open();
    const auto lines = book.native_output_lines();
    ASSERT_TRUE(lines.has_value());
    // One list for each page, in page order, so the index of a list is its page number.
    ASSERT_EQ(int(lines->size()), book.pages());
    int placed = 0;
    for (int page = 0; page < book.pages(); ++page) {
        for (const layout::PlacedLine& line : (*lines)[size_t(page)]) {
            // Each line whole on one page, where the plain split puts it: no line crosses a page's foot.
            EXPECT_EQ(line.page, page);
            EXPECT_GE(line.top, 0);
            EXPECT_LE(line.top + line.height, book.body_height());
            // source is the line's height in the unbroken body of the document, while top is
            // measured from the top of the page's body; mapping source to a page must give the
            // page whose list holds the line.
            EXPECT_EQ(book.body_to_page(QPointF(0, line.source)).page, page);
            EXPECT_DOUBLE_EQ(line.advance, line.height);
            ++placed;
        }
    }
    // The lines are counted again from the document's own layout. Equal totals show that none was
    // dropped at a page end or placed twice.
    int expected = 0;
    for (QTextBlock block = fixture.document.begin(); block.isValid(); block = block.next())
        expected += block.layout()->lineCount();
    EXPECT_EQ(placed, expected);

    // Documents that need the full renderer: a table, a paragraph background, an inline object.
    const std::function<void(Book&)> full_renderer[] = {
        [](Book& b) { QTextCursor(&b.document).insertTable(1, 2); },
        [](Book& b) {
            QTextBlockFormat format;
            format.setBackground(Qt::yellow);
            b.add(QStringLiteral("shaded"), format);
        },
        [](Book& b) {
            // A new cursor stands at the start of the document, so the image goes in before the
            // plain words.
            QTextCursor cursor(&b.document);
            cursor.insertImage(QStringLiteral("evrelle-image://x"));
        },
    };
    // Each case begins with an ordinary paragraph. One such element is enough to leave the whole
    // document without placed lines, not just the page it is on.
    for (const auto& fill : full_renderer) {
        Book other;
        other.add(words(20));
        fill(other);
        EXPECT_FALSE(other.open().native_output_lines().has_value());
    }
}

TEST(HeaderFooterTexts, FieldsNumberingAndExpansion) {
    // The first page is number 5, and the footer names only two of its three parts.
    Book fixture({{"pageStart", 5}, {"header", {"{title}", "", "{author}"}}, {"footer", {"", "Page {page} of {pages}"}}});
    // The title holds a token itself, to show what happens to tokens inside a value.
    fixture.project.manifest["title"] = "Lamps {author}";
    fixture.project.manifest["author"] = "Ada";
    fixture.add(QStringLiteral("one"));
    fixture.add_page(QStringLiteral("two"));
    BookLayout& book = fixture.open();

    // If the book does not have two pages, the values stay empty and the size check stops the
    // test, so page 1 is not asked for when it may not exist.
    const layout::FieldValues values = book.pages() == 2 ? layout::field_values(book, 1) : layout::FieldValues{};
    ASSERT_EQ(values.size(), 6u);
    // The second page has index 1, so it shows 5 + 1 = 6; {pages} is the number of pages, 2, and
    // is not moved by the start number.
    EXPECT_EQ(layout::expand(QStringLiteral("{page}/{pages}"), values), QStringLiteral("6/2"));
    // A token inside an earlier field's value is expanded by a later field; unknown names stay.
    EXPECT_EQ(layout::expand(QStringLiteral("{title} {chapter} {date}"), values),
              QStringLiteral("Lamps Ada {chapter} ") + QDate::currentDate().toString(Qt::ISODate));

    // The texts come back as they were set, with their tokens; expand() fills them in separately.
    const auto header = layout::regions_for(book, 0, QStringLiteral("header"));
    EXPECT_EQ(header, (std::array<QString, 3>{QStringLiteral("{title}"), QString(), QStringLiteral("{author}")}));
    const auto footer = layout::regions_for(book, 0, QStringLiteral("footer"));  // short lists fill with ""
    EXPECT_EQ(footer, (std::array<QString, 3>{QString(), QStringLiteral("Page {page} of {pages}"), QString()}));

    // A master definition numbers from its own start; following pages show the start on page 1.
    const Json following{{"pageStart", 1}, {"numberFollowing", true}};
    // With numberFollowing the count begins one page later, so page 1 shows the start number
    // itself and not 2. The page number is the first of the values.
    EXPECT_EQ(layout::field_values(book, 1, &following)[0].second, QStringLiteral("1"));
    const Json first{{"pageStart", 1}, {"numberFollowing", false}};
    // Without numberFollowing, page 0 already shows the start, and the definition's 1 takes the
    // place of the book's 5.
    EXPECT_EQ(layout::field_values(book, 0, &first)[0].second, QStringLiteral("1"));
    // Without a start in the settings, numbering begins at 1. The change counts at once, without
    // opening the book again.
    fixture.project.settings.erase("pageStart");
    EXPECT_EQ(layout::field_values(book, 0)[0].second, QStringLiteral("1"));
}
