// Master pages on the book's pages: which definition a page uses, its header and footer texts,
// its field values and the drawing of master objects.
#include "layout_fixture.h"

#include "layout/header_footer.h"
#include "layout/master_pages.h"
#include "layout/pdf_export.h"
#include "support/pdf_tools.h"
#include "model/mapping/block_steps.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;

namespace master_page_checks {

using Texts = std::array<QString, 3>;

Json master(const Json& changes) {
    Json result = {{"id", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}, {"objects", Json::array()}};
    result.update(changes);
    return result;
}

// A book of six pages with the settings' own header and footer.
struct SixPages : Book {
    SixPages() : Book({{"header", {"Settings", "", ""}}, {"footer", {"", "{page}", ""}}}) {
        add(QStringLiteral("zero"));
        for (int i = 1; i < 6; ++i) add_page(QStringLiteral("page %1").arg(i));
    }
};

TEST(MasterPages, DefinitionOfAPage) {
    const Json first = master({{"header", {"F", "", ""}}});
    const Json following = master({{"header", {"G", "", ""}}});
    const Json detached = master({{"header", {"D", "", ""}}});
    const Json state = {{"version", 1},
                        {"definitions", {{"first", first}, {"following", following}}},
                        {"assignments", {{"2", detached}, {"3", nullptr}, {"4", "first"}}}};
    const Json only_following = {{"definitions", {{"following", following}}}};
    struct Case {
        const Json* state;
        int page;
        std::optional<Json> definition;
        std::optional<QString> name;
    } const cases[] = {
        {&state, 0, first, QStringLiteral("first")},
        {&state, 1, following, QStringLiteral("following")},
        {&state, 2, detached, QStringLiteral("detached")},
        {&state, 3, std::nullopt, std::nullopt},
        {&state, 4, first, QStringLiteral("first")},
        {&only_following, 0, std::nullopt, QStringLiteral("first")},
        {&only_following, 5, following, QStringLiteral("following")},
    };
    for (const Case& c : cases) {
        const layout::PageMaster found = layout::definition_for(*c.state, c.page);
        EXPECT_EQ(found.definition, c.definition) << c.page;
        EXPECT_EQ(found.name, c.name) << c.page;
    }
}

TEST(MasterPages, RegionsAndNumbersPerPage) {
    const Json numbered = master({{"footer", {"", "", ""}}, {"numbering", true}, {"pageStart", 1}, {"numberFollowing", true}});
    struct Case {
        const char* name;
        Json state;
        int page;
        Texts header;
        Texts footer;
        QString number;
    } const cases[] = {
        {"no state: the settings'", Json::object(), 2, {"Settings", "", ""}, {"", "{page}", ""}, "3"},
        {"following numbered from 1",
         {{"definitions", {{"following", numbered}}}},
         1,
         {"", "", ""},
         {"", "{page}", ""},
         "1"},
        {"following, third page",
         {{"definitions", {{"following", numbered}}}},
         2,
         {"", "", ""},
         {"", "{page}", ""},
         "2"},
        {"first page without a first master",
         {{"definitions", {{"following", numbered}}}},
         0,
         {"Settings", "", ""},
         {"", "{page}", ""},
         "1"},
        {"captured first counts from its page",
         {{"definitions", {{"first", master({{"pageStart", 1}, {"numberFollowing", false}})}}}},
         0,
         {"", "", ""},
         {"", "", ""},
         "1"},
        {"odd texts on index 0",
         {{"definitions",
           {{"first",
             master({{"headerMode", "oddEven"}, {"headerOdd", {"odd", "", ""}}, {"headerEven", {"even", "", ""}}})}}}},
         0,
         {"odd", "", ""},
         {"", "", ""},
         "0"},
        {"even texts on index 1",
         {{"definitions",
           {{"following",
             master({{"headerMode", "oddEven"}, {"headerOdd", {"odd", "", ""}}, {"headerEven", {"even", "", ""}}})}}}},
         1,
         {"even", "", ""},
         {"", "", ""},
         "1"},
        {"mode none",
         {{"definitions",
           {{"following", master({{"footerMode", "none"}, {"footer", {"x", "y", "z"}}, {"numbering", true}})}}}},
         1,
         {"", "", ""},
         {"", "", ""},
         "1"},
        {"number after a region's text",
         {{"definitions", {{"following", master({{"footer", {"", "Page", ""}}, {"numbering", true}})}}}},
         1,
         {"", "", ""},
         {"", "Page {page}", ""},
         "1"},
        {"a region that shows the number already keeps one",
         {{"definitions",
           {{"following", master({{"footer", {"", "Page {page} of {pages}", ""}}, {"numbering", true}})}}}},
         1,
         {"", "", ""},
         {"", "Page {page} of {pages}", ""},
         "1"},
        {"mirrored left number on an even page",
         {{"definitions",
           {{"following", master({{"numbering", true}, {"numberPosition", 0}, {"mirrorNumbers", true}})}}}},
         1,
         {"", "", ""},
         {"", "", "{page}"},
         "1"},
        {"mirrored left number on an odd page",
         {{"definitions",
           {{"following", master({{"numbering", true}, {"numberPosition", 0}, {"mirrorNumbers", true}})}}}},
         2,
         {"", "", ""},
         {"{page}", "", ""},
         "2"},
        {"mirrored centre stays",
         {{"definitions", {{"following", master({{"numbering", true}, {"mirrorNumbers", true}})}}}},
         3,
         {"", "", ""},
         {"", "{page}", ""},
         "3"},
        {"null assignment: the settings'",
         {{"definitions", {{"following", numbered}}}, {"assignments", {{"3", nullptr}}}},
         3,
         {"Settings", "", ""},
         {"", "{page}", ""},
         "4"},
        {"assigned but undefined: the settings'",
         {{"assignments", {{"3", "following"}}}},
         3,
         {"Settings", "", ""},
         {"", "{page}", ""},
         "4"},
        {"detached layout",
         {{"definitions", {{"following", numbered}}},
          {"assignments", {{"2", master({{"header", {"", "frozen", ""}}})}}}},
         2,
         {"", "frozen", ""},
         {"", "", ""},
         "2"},
    };
    for (const Case& c : cases) {
        SixPages fixture;
        if (!c.state.empty()) layout::write_state(fixture.document, c.state);
        BookLayout& book = fixture.open();
        book.refresh();
        ASSERT_EQ(book.pages(), 6);
        EXPECT_EQ(layout::regions_for(book, c.page, QStringLiteral("header")), c.header) << c.name;
        EXPECT_EQ(layout::regions_for(book, c.page, QStringLiteral("footer")), c.footer) << c.name;
        const layout::PageMaster found = layout::definition_for(layout::read_state(fixture.document), c.page);
        const layout::FieldValues values = layout::field_values(book, c.page, found.definition ? &*found.definition : nullptr);
        EXPECT_EQ(layout::expand(QStringLiteral("{page} of {pages}"), values), c.number + QStringLiteral(" of 6")) << c.name;
    }
}

// The settings number the footer's centre and the following pages' master numbers it too: each
// page shows its number once, on screen (the editor paints through `draw_page`) and in the PDF.
TEST(MasterPages, OneNumberPerPlace) {
    const Json numbered = master({{"footer", {"", "{page}", ""}}, {"numbering", true}, {"numberFollowing", true}});
    const Json state = {
        {"definitions",
         {{"first", master({{"footer", {"", "{page}", ""}}, {"numberFollowing", false}})}, {"following", numbered}}}};
    auto page_image = [](const Json& definitions, int page) {
        SixPages fixture;
        layout::write_state(fixture.document, definitions);
        BookLayout& book = fixture.open();
        book.refresh();
        QImage picture(int(book.width()), int(book.height()), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        book.draw_page(painter, page);
        return picture;
    };
    Json unnumbered = state;
    unnumbered["definitions"]["following"]["numbering"] = false;
    for (int page : {1, 2}) EXPECT_EQ(page_image(state, page), page_image(unnumbered, page)) << page;

    if (find_tool(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext not installed; PDF numbers not judged";
    SixPages fixture;
    layout::write_state(fixture.document, state);
    BookLayout& book = fixture.open();
    book.refresh();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbers.pdf"));
    layout::write_pdf(book, path, QStringLiteral("t"));
    const QStringList pages = pdf_pages(path);
    ASSERT_EQ(pages.size(), 6);
    // Neither master has a header; the first page's number is its own, the following pages count from 1.
    const QString expected[] = {"zero 1", "page 1 1", "page 2 2"};
    for (int page = 0; page < 3; ++page) EXPECT_EQ(pages[page].simplified(), expected[page]) << page;
}

// The layout keeps the state it read; a later change must still reach the pages.
TEST(MasterPages, AStateWrittenAfterAReadIsUsed) {
    SixPages fixture;
    BookLayout& book = fixture.open();
    book.refresh();
    EXPECT_EQ(layout::regions_for(book, 2, QStringLiteral("header")), (Texts{"Settings", "", ""}));
    layout::write_state(fixture.document, {{"definitions", {{"following", master({{"header", {"", "changed", ""}}})}}}});
    EXPECT_EQ(layout::regions_for(book, 2, QStringLiteral("header")), (Texts{"", "changed", ""}));
    layout::write_state(fixture.document, layout::empty_state());
    EXPECT_EQ(layout::regions_for(book, 2, QStringLiteral("header")), (Texts{"Settings", "", ""}));
}

TEST(MasterPages, SectionIsTheLastOutlinedHeadingOnOrBeforeThePage) {
    Book fixture;
    fixture.add(QStringLiteral("Front matter"));
    QTextBlockFormat heading;
    heading.setProperty(model::slot::STYLE_ID, QStringLiteral("heading1"));
    heading.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    fixture.add(QStringLiteral("Chapter One"), heading);
    fixture.add_page(QStringLiteral("more of one"));
    fixture.add(QStringLiteral("Chapter Two"), [&] {
        QTextBlockFormat mid = heading;
        mid.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        return mid;
    }());
    QTextBlockFormat level_only;  // a heading level without an outlined style does not count
    level_only.setHeadingLevel(1);
    level_only.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    fixture.add(QStringLiteral("Not a section"), level_only);
    BookLayout& book = fixture.open();
    book.refresh();
    ASSERT_EQ(book.pages(), 4);
    const QString expected[] = {QString(), QStringLiteral("Chapter One"), QStringLiteral("Chapter Two"),
                                QStringLiteral("Chapter Two")};
    for (int page = 3; page >= 0; --page) EXPECT_EQ(book.section_text(page), expected[page]) << page;
    EXPECT_EQ(layout::field_values(book, 2, nullptr, false)[4].second, QString()) << "not looked up when not asked";

    // A new revision drops the texts.
    QTextCursor(fixture.document.findBlockByNumber(3)).insertText(QStringLiteral("New "));
    book.refresh();
    EXPECT_EQ(book.section_text(3), QStringLiteral("New Chapter Two"));
}

TEST(MasterPages, ObjectsDrawInLayersAndStackingOrder) {
    const QString image_id = QStringLiteral("6a1e9a3c-2b8f-4e1d-9c7a-5f3e2d1c0b9a");
    const Json image = {{"id", "11111111-1111-4111-8111-111111111111"}, {"type", "image"}, {"imageId", image_id.toStdString()},
                        {"x", 10}, {"y", 10}, {"width", 40}, {"height", 40}};
    Json box = {{"id", "22222222-2222-4222-8222-222222222222"}, {"type", "textBox"}, {"text", "{page}"},
                {"x", 10}, {"y", 10}, {"width", 40}, {"height", 40}};
    Json missing = image;
    missing["imageId"] = "33333333-3333-4333-8333-333333333333";
    missing["x"] = 60;
    Json behind = image;
    behind["x"] = 60;
    behind["layout"] = "behind";
    behind["z"] = 5;

    SixPages fixture;
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    fixture.document.addResource(QTextDocument::ImageResource, QUrl(model::steps::image_resource_name(image_id)), red);
    // The box comes first in the stored order, yet at equal z the image is drawn under it.
    layout::write_state(fixture.document, {{"definitions", {{"following", master({{"objects", {box, image, missing, behind}}})}}}});
    std::vector<std::pair<QString, bool>> boxes;
    Registry registry;
    registry.install(layout::LayoutHooks{[&](QPainter& painter, const Json& record, const QRectF& rect, const QFont&,
                                             const layout::FieldValues& fields, bool night) {
        painter.fillRect(rect, Qt::green);
        boxes.emplace_back(layout::expand(json_text(record, "text", {}), fields), night);
    }});
    BookLayout& book = fixture.open(registry);
    book.refresh();

    const auto draw = [&](int page, const std::optional<QString>& layer, const std::optional<QColor>& text = std::nullopt) {
        QImage picture(int(book.width()), int(book.height()), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        if (layer) layout::draw_master(book, painter, page, false, layer);
        else book.draw_page(painter, page, {}, text);
        return picture;
    };
    const QImage front = draw(1, QStringLiteral("front"));
    EXPECT_EQ(front.pixelColor(30, 30), QColor(Qt::green));
    EXPECT_EQ(front.pixelColor(80, 30), QColor(Qt::white)) << "the missing image is left out, the one behind not drawn";
    EXPECT_EQ(draw(1, QStringLiteral("behind")).pixelColor(80, 30), QColor(Qt::red));
    EXPECT_EQ(draw(0, QStringLiteral("front")).pixelColor(30, 30), QColor(Qt::white)) << "page 0 has no master";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::pair(QStringLiteral("1"), false));

    // The page drawing puts both layers on the page and passes the night flag to master boxes.
    boxes.clear();
    const QImage page = draw(2, std::nullopt, QColor(QStringLiteral("#eeeeee")));
    EXPECT_EQ(page.pixelColor(30, 30), QColor(Qt::green));
    EXPECT_EQ(page.pixelColor(80, 30), QColor(Qt::red));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::pair(QStringLiteral("2"), true));
}

}  // namespace master_page_checks
