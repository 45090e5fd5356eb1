// Placing publishing findings in the active pane, and an edit clearing them.
#include "aids/publishing_placement.h"
#include "aids/repetition_exemptions.h"
#include "editor/attachments.h"
#include "exemption_fixture.h"
#include "fixtures/paragraph_records.h"
#include "editor/overlay_view.h"

namespace evrelle::aids {
namespace {

TEST_F(ExemptionsTest, FindingsArePlacedAsNotesAndHighlightsUntilTheTextChanges) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(evrelle::testing::paragraph_block("He went to the the store."));
    ASSERT_TRUE(window->install_project(project, std::nullopt));
    const Json findings = Json::array({
        Json{{"id", "a"}, {"start", 11}, {"end", 18}, {"matchedText", "the the"}, {"category", "quality"}},
        Json{{"id", "b"}, {"start", 11}, {"end", 19}, {"matchedText", "the  the"}, {"category", "quality"}},
    });
    replace_findings(*window, findings, true);
    const shell::PublishingFindings& placed = session().publishing();
    ASSERT_EQ(placed.notes.size(), 1u);
    EXPECT_TRUE(placed.deferred);
    ASSERT_EQ(placed.cursors.count("a"), 1u);
    EXPECT_EQ(placed.cursors.at("a").selectedText(), "the the");
    const editor::Selections shown = session().editor()->overlay_view().overlays()->selections();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].format.background().color(), QColor(225, 169, 55, 95));

    // A new exemption changes settings only and keeps them; typing clears them.
    update_project(*window, {"the the"});
    EXPECT_EQ(session().publishing().notes.size(), 1u);
    QTextCursor end(session().editor()->core().document());
    end.movePosition(QTextCursor::End);
    end.insertText("x");
    session().on_change();
    EXPECT_TRUE(session().publishing().notes.empty());
    EXPECT_TRUE(session().editor()->overlay_view().overlays()->selections().isEmpty());
}

}  // namespace
}  // namespace evrelle::aids
