/*
 * Checks how a document's contents decide its page map, which objects count as exclusions, and
 * when a layout is rebuilt. choose_page_map takes the list that exclusions() builds: an exclusion
 * leads to wrap, even with a table or the setting off; without one, a table, an image or the
 * setting being off leads to plain_split, and what remains gets widow_orphan. The last test
 * switches layout off and clears lines by hand to see when ensure_complete_layout rebuilds.
 */
#include "layout_fixture.h"

#include "layout/completeness.h"
#include "layout/page_map.h"

#include <QTextImageFormat>
#include <QTextTable>
#include <functional>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
using layout::PageMapKind;

namespace {

void insert_image(QTextDocument& document, const char* image_layout) {
    QTextImageFormat format;
    format.setName(QStringLiteral("evrelle-image://00000000-0000-4000-8000-000000000001"));
    // With a null layout the property stays unset, and the image counts as inline.
    if (image_layout) format.setProperty(model::slot::IMAGE_LAYOUT, QString::fromLatin1(image_layout));
    append_image(document, format);
}

struct ChoiceCase {
    const char* name;
    // Handed straight to choose_page_map; the fixture itself is built with default settings.
    bool widow_orphan_control;
    std::function<void(QTextDocument&)> fill;
    PageMapKind expected;
};

}  // namespace

TEST(PageMapChoice, ObjectsTablesImagesAndTheSetting) {
    const ChoiceCase cases[] = {
        {"plain text", true, [](QTextDocument&) {}, PageMapKind::widow_orphan},
        {"setting off", false, [](QTextDocument&) {}, PageMapKind::plain_split},
        {"inline image", true, [](QTextDocument& d) { insert_image(d, nullptr); }, PageMapKind::plain_split},
        {"floating front image", true, [](QTextDocument& d) { insert_image(d, "front"); }, PageMapKind::plain_split},
        {"table", true, [](QTextDocument& d) { QTextCursor(&d).insertTable(2, 2); }, PageMapKind::plain_split},
        {"front text box", true, [](QTextDocument& d) { append_text_box(d, {{"layout", "front"}}); },
         PageMapKind::widow_orphan},
        {"square text box", true, [](QTextDocument& d) { append_text_box(d, {{"layout", "square"}}); }, PageMapKind::wrap},
        {"topbottom image, setting off", false, [](QTextDocument& d) { insert_image(d, "topbottom"); }, PageMapKind::wrap},
        {"square box beside a table", true,
         [](QTextDocument& d) {
             // The table alone would give plain_split; the square box outweighs it.
             QTextCursor(&d).insertTable(1, 1);
             append_text_box(d, {{"layout", "square"}});
         },
         PageMapKind::wrap},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Book fixture;
        fixture.add(QStringLiteral("Some text."));
        c.fill(fixture.document);
        EXPECT_EQ(layout::choose_page_map(fixture.document, layout::exclusions(fixture.document), c.widow_orphan_control),
                  c.expected);
    }
}

TEST(PageMapChoice, ExclusionsInDocumentOrderWithDefaults) {
    Book fixture;
    fixture.add(QStringLiteral("Text "));
    // Height and y are absent: y falls back to 0 and height to 144, while the stored width of 0 is
    // kept.
    append_text_box(fixture.document, {{"layout", "square"}, {"x", 0}, {"width", 0}, {"page", 2}});
    insert_image(fixture.document, "topbottom");
    // A box behind the text takes no room from it and yields no entry.
    append_text_box(fixture.document, {{"layout", "behind"}});
    append_text_box(fixture.document, {{"layout", "topbottom"}, {"x", 10.5}, {"y", 20}, {"width", 30}, {"height", 40}});
    QTextImageFormat placed;
    placed.setProperty(model::slot::IMAGE_LAYOUT, QStringLiteral("square"));
    placed.setProperty(model::slot::IMAGE_FLOAT_PAGE, 3);
    placed.setProperty(model::slot::IMAGE_FLOAT_X, 7.5);
    placed.setProperty(model::slot::IMAGE_FLOAT_WIDTH, 0.0);  // zero counts as missing for images
    placed.setProperty(model::slot::IMAGE_FLOAT_HEIGHT, 50.0);
    QTextCursor cursor(&fixture.document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(placed);
    QTextCharFormat not_a_box;
    // Valid JSON but an array, not an object, so this character is passed over rather than read as
    // a box.
    not_a_box.setProperty(model::slot::TEXT_BOX_DATA, QStringLiteral("[\"square\"]"));
    cursor.insertText(QStringLiteral("x"), not_a_box);

    // Fields run layout, page, x, y, width, height. Six objects went in and four come out; missing
    // image sizes become 96.
    const std::vector<layout::Exclusion> expected{
        {QStringLiteral("square"), 2, 0, 0, 0, 144},  // a stored zero stays zero for text boxes
        {QStringLiteral("topbottom"), 0, 0, 0, 96, 96},
        {QStringLiteral("topbottom"), 0, 10.5, 20, 30, 40},
        {QStringLiteral("square"), 3, 7.5, 0, 96, 50},
    };
    EXPECT_EQ(layout::exclusions(fixture.document), expected);
}

TEST(LayoutCompleteness, RebuildsOnlyWhenForcedOrIncomplete) {
    Book fixture;
    fixture.add(QStringLiteral("one"));
    fixture.add(QStringLiteral("two"));
    EXPECT_TRUE(layout::incomplete_blocks(fixture.document).empty());
    // The return value tells whether a rebuild took place.
    EXPECT_FALSE(layout::ensure_complete_layout(fixture.document));
    EXPECT_TRUE(layout::ensure_complete_layout(fixture.document, QStringLiteral("forced"), true));

    layout::set_layout_enabled(fixture.document, false);
    // Disabled layout wins over the force flag. It has to be enabled again before the steps below
    // can rebuild.
    EXPECT_FALSE(layout::ensure_complete_layout(fixture.document, QStringLiteral("forced"), true));
    layout::set_layout_enabled(fixture.document, true);

    // A hidden block without lines is not incomplete; a visible one is.
    QTextBlock second = fixture.document.lastBlock();
    second.setVisible(false);
    // clearLayout drops the block's lines without touching its text, which imitates a layout that
    // stopped short.
    second.layout()->clearLayout();
    EXPECT_TRUE(layout::incomplete_blocks(fixture.document).empty());
    QTextBlock first = fixture.document.firstBlock();
    first.layout()->clearLayout();
    EXPECT_EQ(layout::incomplete_blocks(fixture.document), std::vector<int>{0});
    EXPECT_TRUE(layout::ensure_complete_layout(fixture.document));
    EXPECT_GT(first.layout()->lineCount(), 0);
}
