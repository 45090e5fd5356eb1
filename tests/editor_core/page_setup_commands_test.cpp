// New page settings keep every floating image and text box on its page, in one undo step with
// the settings themselves.
#include "editor/core/page_setup_commands.h"

#include "editor/core/text_box_commands.h"
#include "editor_core/image_fixture.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/record/project.h"

namespace evrelle::editor::testing {
namespace {

TEST(FitInsidePage, MovesAndShrinksOnlyWhatLeavesThePage) {
    // 5.5 × 8.5 inches at 96 units to the inch. A rectangle that fits is only shifted: the one at
    // y 801 with height 100 would end at 901, so it moves to 816 - 100 = 716. One larger than the
    // page is scaled first: width 1056 needs the factor 528 / 1056 = 0.5, which also takes its
    // height from 100 to 50.
    const QSizeF page(528, 816);
    const struct {
        const char* name;
        QRectF rect, expected;
    } cases[] = {
        {"inside stays", {10, 20, 100, 50}, {10, 20, 100, 50}},
        {"below the page moves up", {100, 801, 200, 100}, {100, 716, 200, 100}},
        {"right of the page moves left", {500, 10, 100, 50}, {428, 10, 100, 50}},
        {"above and left", {-30, -5, 100, 50}, {0, 0, 100, 50}},
        {"too wide shrinks keeping proportions", {0, 0, 1056, 100}, {0, 0, 528, 50}},
        {"too tall shrinks keeping proportions", {40, 40, 100, 1632}, {40, 0, 50, 816}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_inside_page(c.rect, page), c.expected) << c.name;
}

class PageSetupTest : public ImageTest {
protected:
    // A US Letter book of a few pages with a square-wrapped picture and a text box low on page 1.
    void install_letter_book() {
        model::ProjectRecord project = make_record(12, 60);
        // The picture ends at x 400 + 180 = 580 and y 600 + 120 = 720, so on a page of 528 × 816
        // it sticks out on the right only.
        add_image(project, {{"layout", "square"}, {"x", 400.0}, {"y", 600.0}, {"page", 0}, {"floatWidth", 180.0},
                            {"floatHeight", 120.0}});
        install(project);
        // The box ends at 600 and 901, beyond the smaller page in both directions.
        ASSERT_TRUE(core->text_boxes().create_text_box(
            Json{{"page", 0}, {"x", 400.0}, {"y", 801.0}, {"width", 200.0}, {"height", 100.0}}));
        core->repaginate();
    }
    layout::PageRect image_rect() { return *core->images().floating_image_rect(first_image()); }
    // Reads the first box without checking that there is one, so install_letter_book has to run
    // before it.
    layout::PageRect box_rect() {
        return ImageCommands::text_box_rect(core->text_boxes().all_text_box_fragments().front().record);
    }
    // The settings come in by value and only the page size is replaced; 7920 / 1440 = 5.5 inches,
    // which the layout shows as 528.
    static Json trade_settings(Json settings) {
        settings["width"] = 7920;  // 5.5 × 8.5 in
        settings["height"] = 12240;
        return settings;
    }
};

TEST_F(PageSetupTest, ASmallerPageBringsObjectsInsideInOneUndoStep) {
    install_letter_book();
    const Json letter = core->project().settings;
    const layout::PageRect image_before = image_rect();
    const layout::PageRect box_before = box_rect();
    // Makes sure the box really would leave the narrower page; otherwise the checks below could
    // pass without anything having moved.
    ASSERT_GT(box_before.rect.right(), 528);

    ASSERT_TRUE(core->page_setup().apply(trade_settings(letter)));
    const QRectF page(0, 0, 528, 816);
    EXPECT_EQ(core->page_layout().width(), 528);
    EXPECT_TRUE(page.contains(image_rect().rect)) << image_rect().rect.x() << "," << image_rect().rect.y();
    EXPECT_TRUE(page.contains(box_rect().rect));
    // The 200 × 100 box fits the new page, so it is shifted and not scaled.
    EXPECT_EQ(box_rect().rect.size(), box_before.rect.size());
    EXPECT_EQ(image_rect().page, image_before.page);
    // What is saved holds the same places.
    const model::ProjectRecord saved = captured();
    EXPECT_NO_THROW(model::validate(saved));
    EXPECT_EQ(saved.settings["width"], 7920);

    // One undo has to bring back the settings, the laid-out width and both objects together.
    core->undo();
    EXPECT_EQ(core->project().settings, letter);
    EXPECT_EQ(core->page_layout().width(), 816);
    EXPECT_EQ(box_rect().rect, box_before.rect);
    EXPECT_EQ(image_rect().rect, image_before.rect);
    core->redo();
    EXPECT_EQ(core->project().settings["width"], 7920);
    EXPECT_TRUE(page.contains(box_rect().rect));
}

TEST_F(PageSetupTest, ReadOnlyRefusesAndObjectsInsideStayPut) {
    install_letter_book();
    core->set_read_only(true);
    EXPECT_FALSE(core->page_setup().apply(trade_settings(core->project().settings)));
    core->set_read_only(false);
    // Taken after the refused call, while the page still has its old size.
    const layout::PageRect image_before = image_rect();
    Json taller = core->project().settings;
    // Only the height grows, to 20160 / 1440 = 14 inches, so nothing leaves the page and the
    // picture must not move.
    taller["height"] = 20160;
    ASSERT_TRUE(core->page_setup().apply(taller));
    EXPECT_EQ(image_rect().rect, image_before.rect);
}

}  // namespace
}  // namespace evrelle::editor::testing
