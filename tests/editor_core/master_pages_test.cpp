/*
 * Turns the objects of a page into a master definition and checks what becomes of the text, the
 * pages and undo. Tests build a record, install it, call the core's MasterPages and read its JSON
 * state back. That state has definitions by name and assignments by page index, where null means
 * no master and an object is a detached layout of the page's own. It lives in the document, so
 * undo covers it, and the project's settings follow it. Page indexes start at 0.
 */
#include "editor/core/master_pages.h"
#include "image_fixture.h"
#include "layout/book_layout.h"
#include "layout/header_footer.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/storage/package.h"

#include <QTextLayout>

namespace evrelle::editor::testing {

namespace slot = model::slot;

class MasterPagesTest : public ImageTest {
protected:
    MasterPages& masters() { return core->masters(); }
    Json state() { return masters().master_state(); }
    // A missing member gives null instead of throwing, so a test can ask for a definition that
    // undo has taken away.
    Json definition(const char* name) { return json_member(json_member(state(), "definitions", null_json()), name, null_json()); }

    // Line starts of the first paragraph, to see that the text did not reflow.
    std::vector<int> line_starts() {
        std::vector<int> starts;
        // Without a layout for the block the loop does not run and the result is empty.
        const QTextLayout* layout = core->page_layout().text_layout(block(0));
        for (int i = 0; layout && i < layout->lineCount(); ++i) starts.push_back(layout->lineAt(i).textStart());
        return starts;
    }
};

TEST_F(MasterPagesTest, CapturingAnInlinePictureLeavesASpacerAndUndoesInOneStep) {
    model::ProjectRecord project = book(3, 60);
    const QString id = add_image(project, {{"width", 3000}, {"height", 2000}});
    project.settings["header"] = {"{title}", "", ""};
    install(project);
    const std::vector<int> before = line_starts();
    const QString before_text = text();
    // Measured before the capture, because afterwards the picture is no longer among the image
    // fragments. The master object must sit exactly where the picture was shown.
    const std::optional<layout::PageRect> shown = core->images().image_page_rect(first_image());
    ASSERT_TRUE(shown);

    ASSERT_TRUE(masters().capture_master(0, QStringLiteral("first")));
    const Json first = definition("first");
    ASSERT_EQ(first["objects"].size(), 1u);
    const Json& object = first["objects"][0];
    EXPECT_EQ(object["type"], "image");
    EXPECT_EQ(object["imageId"], to_std(id));
    // A master object has a fixed place on the page, so the inline picture turns into one in front
    // of the text.
    EXPECT_EQ(object["layout"], "front");
    EXPECT_DOUBLE_EQ(object["x"].get<double>(), shown->rect.x());
    EXPECT_DOUBLE_EQ(object["width"].get<double>(), shown->rect.width());
    EXPECT_EQ(first["numberFollowing"], false);
    EXPECT_EQ(first["numbering"], false);
    // The definition takes over the header the project's settings gave the page, with {title}
    // still unexpanded.
    EXPECT_EQ(first["header"], Json::array({"{title}", "", ""}));
    EXPECT_TRUE(core->images().all_image_fragments().empty()) << "the spacer is no image of the manuscript";

    // The spacer: the character stays with the picture's size, so the lines break as before.
    EXPECT_EQ(text(), before_text);
    EXPECT_EQ(line_starts(), before);
    QTextCursor at(&document());
    // A block's length counts its separator, so this is the position just after the last
    // character. A cursor's charFormat() describes the character before it, which here is the
    // spacer.
    at.setPosition(block(0).position() + block(0).length() - 1);
    const QTextImageFormat spacer = at.charFormat().toImageFormat();
    EXPECT_TRUE(spacer.boolProperty(slot::IMAGE_MASTER_SPACER));
    const std::optional<QString> spacer_id = model::steps::image_id_from_resource(spacer.name());
    ASSERT_TRUE(spacer_id);
    const QImage pixel = QImage::fromData(*core->project().extra.get(model::steps::image_extra_name(*spacer_id)));
    EXPECT_EQ(pixel.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(pixel.pixel(0, 0)), 0);

    // The whole capture is one undo step.
    core->undo();
    EXPECT_TRUE(definition("first").is_null());
    ASSERT_EQ(core->images().all_image_fragments().size(), 1u);
    // Undo must bring back the original picture by its own id, not just any image in that place.
    EXPECT_EQ(first_image().format.name(), model::steps::image_resource_name(id));
}

// Floating objects take no room in the lines, so unlike an inline picture they leave no spacer:
// their characters are deleted from the text.
TEST_F(MasterPagesTest, CapturingFloatingObjectsRemovesThemAndReplacesEarlierObjects) {
    model::ProjectRecord project = book(2, 4);
    // Both objects name page 1 while their anchor paragraphs are on page 0. Capture goes by the
    // page an object is shown on, not by where its character stands.
    add_image(project, {{"layout", "behind"}, {"x", 50}, {"y", 60}, {"page", 1}, {"z", 3},
                        {"floatWidth", 1500}, {"floatHeight", 1500}});
    project.blocks[1]["runs"].push_back({{"textBox", {{"id", uid().toStdString()}, {"page", 1}, {"x", 10}, {"y", 20},
                                                      {"width", 100}, {"height", 50}, {"text", "{page}"}}}});
    project.blocks.push_back(paragraph_block("last"));
    // The page break gives the book its page 1, the one captured below.
    project.blocks.back()["paragraph"]["pageBreakBefore"] = true;
    project.settings["masterPages"] = {{"version", 1},
                                       {"definitions", {{"following", {{"id", uid().toStdString()},
                                                                       {"objects", Json::array({{{"id", uid().toStdString()}}})}}}}},
                                       {"assignments", Json::object()}};
    install(project);
    const QString before = text();

    ASSERT_TRUE(masters().capture_master(1, QStringLiteral("following")));
    const Json objects = definition("following")["objects"];
    // The definition started with one object and the page holds two; adding instead of replacing
    // would give 3.
    ASSERT_EQ(objects.size(), 2u) << "the earlier object is replaced";
    EXPECT_EQ(objects[0]["type"], "textBox");
    // The text box was on page 1, but as a master object it belongs to no single page, so its page
    // is reset to 0 and masterId names the definition.
    EXPECT_EQ(objects[0]["page"], 0);
    EXPECT_EQ(objects[0]["masterId"], "following");
    EXPECT_EQ(objects[1]["type"], "image");
    EXPECT_EQ(objects[1]["layout"], "behind");
    EXPECT_EQ(objects[1]["z"], 3);
    // An object takes up one character in the text, so two captured objects shorten it by 2.
    EXPECT_EQ(text().size(), before.size() - 2) << "both object characters left the text";
    EXPECT_TRUE(core->images().object_fragments().empty());

    core->undo();
    EXPECT_EQ(text(), before);
    EXPECT_EQ(definition("following")["objects"].size(), 1u);
}

// One paragraph and five page breaks give six pages, 0 to 5. The calls build on each other: page 5
// is detached, page 3 gets the master, page 4 gets none, and clearing the master must then treat
// the three differently.
TEST_F(MasterPagesTest, AssigningDetachingAndClearing) {
    model::ProjectRecord project = book(1, 4);
    for (int i = 0; i < 5; ++i) {
        project.blocks.push_back(paragraph_block("page"));
        project.blocks.back()["paragraph"]["pageBreakBefore"] = true;
    }
    const Json following = {{"id", uid().toStdString()}, {"footer", {"", "", "Page"}}, {"numbering", true},
                            {"numberPosition", 2}, {"pageStart", 1}, {"numberFollowing", true},
                            {"objects", Json::array({{{"id", uid().toStdString()}, {"type", "textBox"}, {"masterId", "following"},
                                                      {"x", 0}, {"y", 0}, {"width", 50}, {"height", 50}, {"text", "{page}/{pages}"}}})}};
    project.settings["masterPages"] = {{"version", 1}, {"definitions", {{"following", following}}}, {"assignments", Json::object()}};
    install(project);
    ASSERT_EQ(core->page_layout().pages(), 6);

    EXPECT_FALSE(masters().apply_master(2, QStringLiteral("first"))) << "not defined";
    EXPECT_FALSE(masters().detach_master(0)) << "page 0 has no master";
    // Refused calls must not leave an empty undo step behind.
    EXPECT_FALSE(document().isUndoAvailable());

    ASSERT_TRUE(masters().detach_master(5));
    const Json detached = state()["assignments"]["5"];
    // numberPosition 2 is the third footer cell, so "Page" there becomes "Page 5". Numbering is
    // switched off along with it, or the number would be added a second time.
    EXPECT_EQ(detached["footer"], Json::array({"", "", "Page 5"})) << "the number is frozen";
    EXPECT_EQ(detached["numbering"], false);
    EXPECT_EQ(detached["footerMode"], "same");
    // Placeholders are filled in for this page: {page} gives 5 and {pages} gives 6.
    EXPECT_EQ(detached["objects"][0]["text"], "5/6");
    EXPECT_FALSE(detached["objects"][0].contains("masterId"));
    // The detached object is a copy with an id of its own and no masterId, so it no longer depends
    // on the definition.
    EXPECT_NE(detached["objects"][0]["id"], following["objects"][0]["id"]);
    EXPECT_EQ(layout::definition_for(state(), 5).name, QStringLiteral("detached"));

    ASSERT_TRUE(masters().apply_master(3, QStringLiteral("following")));
    ASSERT_TRUE(masters().apply_master(4, std::nullopt));
    // Assigning no master is stored as null for the page.
    EXPECT_TRUE(state()["assignments"]["4"].is_null());
    ASSERT_TRUE(masters().clear_master(QStringLiteral("following")));
    const Json cleared = state();
    EXPECT_FALSE(cleared["definitions"].contains("following"));
    // Page 3 pointed to the cleared definition, so its assignment becomes null instead of naming
    // something that is gone.
    EXPECT_TRUE(cleared["assignments"]["3"].is_null());
    EXPECT_TRUE(cleared["assignments"]["5"].is_object()) << "a detached layout stays";
    EXPECT_EQ(core->project().settings["masterPages"], cleared) << "the settings follow the document";

    core->undo();
    EXPECT_TRUE(state()["definitions"].contains("following"));

    core->set_read_only(true);
    // The state is noted first, so the five refused calls are checked by their effect as well as
    // by their result.
    const Json kept = state();
    EXPECT_FALSE(masters().change_masters(layout::empty_state()));
    EXPECT_FALSE(masters().capture_master(1, QStringLiteral("following")));
    EXPECT_FALSE(masters().apply_master(1, std::nullopt));
    EXPECT_FALSE(masters().detach_master(1));
    EXPECT_FALSE(masters().clear_master(QStringLiteral("following")));
    EXPECT_EQ(state(), kept);
}

// The stored state has neither a version nor assignments. Commands have to add what they need, and
// the record captured after each change must pass validate, which throws on a bad one.
TEST_F(MasterPagesTest, ChangesOfASparseStateStayValid) {
    model::ProjectRecord project = book(1, 4);
    project.blocks.push_back(paragraph_block("second page"));
    project.blocks.back()["paragraph"]["pageBreakBefore"] = true;
    project.settings["masterPages"] = {{"definitions", {{"following", {{"id", uid().toStdString()}}}}}};
    install(project);
    ASSERT_TRUE(masters().detach_master(1));
    EXPECT_NO_THROW(model::validate(captured()));
    ASSERT_TRUE(masters().clear_master(QStringLiteral("following")));
    EXPECT_NO_THROW(model::validate(captured()));
    // Two undos return to the sparse state. Clearing from there has no assignments to update and
    // must not create the member.
    core->undo();
    core->undo();
    ASSERT_TRUE(masters().clear_master(QStringLiteral("following")));
    EXPECT_FALSE(state().contains("assignments"));
    EXPECT_NO_THROW(model::validate(captured()));
}

TEST_F(MasterPagesTest, MastersSpacersAndDetachedLayoutsSurviveSavingAndOpening) {
    model::ProjectRecord project = book(2, 60);
    add_image(project, {{"width", 3000}, {"height", 2000}});
    project.blocks.push_back(paragraph_block("second page"));
    project.blocks.back()["paragraph"]["pageBreakBefore"] = true;
    install(project);
    // The third argument hands capture a definition to fill, here with numbering on, in place of
    // the one it would otherwise start from.
    ASSERT_TRUE(masters().capture_master(0, QStringLiteral("first"),
                                         Json{{"id", uid().toStdString()}, {"objects", Json::array()}, {"numbering", true}}));
    ASSERT_TRUE(masters().detach_master(1));
    const Json state_before = state();

    const QString path = folder.filePath("masters.pmq");
    model::safe_save(path, captured());
    const model::ProjectRecord loaded = model::load(path);
    EXPECT_EQ(loaded.settings["masterPages"], state_before);
    const Json& runs = loaded.blocks[0]["runs"];
    ASSERT_FALSE(runs.empty());
    // add_image appends its run to the first paragraph, so the spacer is the last run there. It
    // needs both its mark and its pixel data in the file: without the mark it would come back as
    // an image of the manuscript.
    const Json& spacer = runs.back()["image"];
    EXPECT_EQ(spacer["masterSpacer"], true);
    EXPECT_NE(loaded.extra.get("images/" + spacer["id"].get<std::string>()), nullptr);

    // Installing the loaded record shows that the file alone is enough to restore the masters, the
    // hidden spacer and the detached page.
    install(loaded);
    EXPECT_EQ(state(), state_before);
    EXPECT_TRUE(core->images().all_image_fragments().empty());
    EXPECT_EQ(layout::definition_for(state(), 1).name, QStringLiteral("detached"));
    // Entry 1 is the middle one of the footer's three cells.
    EXPECT_EQ(layout::regions_for(core->page_layout(), 1, QStringLiteral("footer"))[1], QStringLiteral("1"));
}

}  // namespace evrelle::editor::testing
