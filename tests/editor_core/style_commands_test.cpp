// The paragraph-style commands through the editing core: one undo step each, the registry kept in
// step with the project's settings across undo and redo, and Enter after a heading.
#include "core_fixture.h"

#include "editor/core/style_commands.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"

#include <QSignalSpy>

namespace evrelle::editor::testing {

namespace slot = model::slot;

// Style definitions live in the project's settings, outside the text document, yet they must
// follow its undo stack. The two commands are undone in reverse order, first the applied style and
// then the definition.
TEST_F(CoreTest, StyleChangesAreOneUndoStepAndTheSettingsFollow) {
    install(make_record(2, 3));
    core->typing().insert_typing_text(QStringLiteral("x"));
    // Typing one letter first fills the registry, so this copy is the full state that the second
    // undo has to return to.
    const Json before = core->project().settings["styles"];
    ASSERT_EQ(before.size(), 9u) << "the first change stores the built-ins";
    // Connected after the typing, so it counts only signals from the two style commands.
    QSignalSpy focus(core.get(), &EditingCore::focusRequested);

    // The command gets a complete definition, so the current one is copied and only its size is
    // changed.
    Json larger = model::styles::definition("normal", core->project().settings);
    larger["size"] = 13;
    core->styles().change_definition(QStringLiteral("Normal"), larger);
    core->styles().apply(QStringLiteral("Heading 3"));
    EXPECT_EQ(core->project().settings["styles"]["normal"]["size"], 13);
    EXPECT_EQ(model::styles::block_identity(block(0)), "heading3");
    EXPECT_EQ(focus.count(), 1) << "apply focuses the editor; a definition change leaves the focus";

    core->undo();
    EXPECT_EQ(model::styles::block_identity(block(0)), "normal");
    core->undo();
    EXPECT_EQ(core->project().settings["styles"], before);
    core->redo();
    EXPECT_EQ(core->project().settings["styles"]["normal"]["size"], 13);

    // A captured revision carries the registry.
    const model::ProjectRecord captured = model::capture(document(), core->project());
    EXPECT_EQ(captured.settings["styles"], core->project().settings["styles"]);
    EXPECT_EQ(captured.settings["stylesVersion"], 2);
}

TEST_F(CoreTest, EnterAfterAHeadingIsOneStepAndTypesInNormal) {
    model::ProjectRecord project = make_record(1, 2);
    project.blocks[0]["paragraph"] = Json{{"style", "Heading 1"}, {"styleId", "heading1"}};
    // The run's own size and bold would show up in the new paragraph if Enter carried the
    // character format over.
    project.blocks[0]["runs"][0]["size"] = 20;
    project.blocks[0]["runs"][0]["bold"] = true;
    install(project);
    cursor().movePosition(QTextCursor::End);
    core->typing().newline();
    core->typing().insert_typing_text(QStringLiteral("Body"));
    // The format is read from the first fragment typed, since the block's style alone would not
    // show what the letters look like.
    const QTextCharFormat typed = QTextCursor(block(1)).block().begin().fragment().charFormat();
    EXPECT_DOUBLE_EQ(typed.doubleProperty(QTextFormat::FontPixelSize), 16.0);
    EXPECT_NE(typed.fontWeight(), QFont::Bold);

    core->undo();
    // The first undo removes the typed word and the second the Enter, with its new paragraph and
    // change of style as one step.
    core->undo();
    EXPECT_EQ(document().blockCount(), 1);
    EXPECT_EQ(block(0).blockFormat().stringProperty(slot::STYLE_ID), "heading1");
}

// Creating a style reports its refusal with an empty result, while apply() returns nothing, so the
// block's style and the undo stack are checked instead.
TEST_F(CoreTest, ReadOnlyCoreIgnoresStyleCommands) {
    install(make_record(1, 3));
    core->set_read_only(true);
    EXPECT_EQ(core->styles().create_from_selection(QStringLiteral("New")), std::nullopt);
    core->styles().apply(QStringLiteral("Heading 1"));
    EXPECT_EQ(model::styles::block_identity(block(0)), "normal");
    EXPECT_FALSE(document().isUndoAvailable());
}

}  // namespace evrelle::editor::testing
