// The context menu's own commands: Apply Style as first styling, personal styles registered as an
// undo step of their own, the order of the document's styles, and the paragraphs a selection touches.
#include "core_fixture.h"

#include "editor/core/context_commands.h"
#include "editor/core/document_state.h"
#include "model/mapping/selected_blocks.h"
#include "model/mapping/style_document.h"
#include "layout/completeness.h"
#include "model/mapping/document_format.h"

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// Paragraph 0 "Plain and italic words." with "italic" set in italic at 14 points and coloured.
model::ProjectRecord italic_record() {
    model::ProjectRecord project = model::new_project();
    Json block = paragraph_block(QStringLiteral("Plain and "));
    // The run differs from its neighbours in three properties, so it forms a fragment of its own,
    // at index 1 of the first paragraph.
    block["runs"].push_back(Json{{"text", "italic"}, {"italic", true}, {"size", 14}, {"color", "#aa0000"}});
    block["runs"].push_back(Json{{"text", " words."}});
    project.blocks.push_back(block);
    project.blocks.push_back(paragraph_block(QStringLiteral("Second paragraph.")));
    return project;
}

// Reads the character values of each fragment, a stretch of text with one format. After a style is
// applied, formerly different runs may merge, so callers loop over the result instead of expecting
// a fixed number.
std::vector<Json> fragments_values(const QTextBlock& block) {
    std::vector<Json> values;
    for (auto it = block.begin(); !it.atEnd(); ++it) values.push_back(model::styles::character(it.fragment().charFormat()));
    return values;
}

TEST_F(CoreTest, ApplyStyleDropsInlineFormattingAndIsOneUndoStep) {
    install(italic_record());
    const QString before = text();
    cursor().setPosition(3);
    cursor().setPosition(block(1).position(), QTextCursor::KeepAnchor);  // ends at the second's start
    // Index 2 follows the fixed order of the list, Normal, No Spacing, Heading 1. The name check
    // after it stops the test if that order ever changes.
    const Json heading = core->context().document_styles()[2];
    ASSERT_EQ(json_text(heading, "displayName"), "Heading 1");
    ASSERT_TRUE(core->context().apply_style(heading, false));

    EXPECT_EQ(block(0).blockFormat().stringProperty(slot::STYLE_ID), "heading1");
    EXPECT_NE(block(1).blockFormat().stringProperty(slot::STYLE_ID), "heading1");  // not touched
    for (const Json& values : fragments_values(block(0))) {
        EXPECT_EQ(values["italic"], false);
        EXPECT_EQ(values["color"], nullptr);
        // The italic run had its own size of 14. Matching the heading's size shows that the direct
        // formatting gave way to the style instead of staying on top of it.
        EXPECT_EQ(values["size"], heading["size"]);
    }
    EXPECT_TRUE(layout::layout_enabled(document()));
    EXPECT_EQ(text(), before);
    core->undo();
    EXPECT_NE(block(0).blockFormat().stringProperty(slot::STYLE_ID), "heading1");
    EXPECT_EQ(fragments_values(block(0))[1]["italic"], true);
    // No step is left after a single undo, which proves that the paragraph style and the removal
    // of inline formatting were one step.
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(CoreTest, APersonalStyleIsRegisteredFirstAsAnUndoStepOfItsOwn) {
    install(italic_record());
    const Json personal{{"id", "custom-11111111-2222-4333-8444-555555555555"},
                        {"displayName", "Epigraph"},
                        {"italic", true},
                        {"paragraph", {{"alignment", 4}}}};
    cursor().setPosition(0);
    cursor().setPosition(5, QTextCursor::KeepAnchor);
    ASSERT_TRUE(core->context().apply_style(personal, true));
    const std::string id = personal["id"];
    // The style must be in the project's registry by now, because the paragraph stores nothing but
    // its id and depends on the definition being found there.
    ASSERT_TRUE(core->project().settings["styles"].contains(id));
    EXPECT_EQ(core->project().settings["stylesVersion"], 2);
    EXPECT_EQ(block(0).blockFormat().stringProperty(slot::STYLE_ID), to_qstring(id));
    EXPECT_EQ(block(0).blockFormat().alignment(), Qt::AlignHCenter);
    for (const Json& values : fragments_values(block(0))) EXPECT_EQ(values["italic"], true);

    // Applied again, a style the document already has is not registered a second time.
    ASSERT_TRUE(core->context().apply_style(personal, true));
    // Each application is a step of its own, even when it repeats the previous one. After two
    // undos the paragraph has lost the style, but the registry still holds it.
    core->undo();
    core->undo();  // the first application
    EXPECT_NE(block(0).blockFormat().stringProperty(slot::STYLE_ID), to_qstring(id));
    EXPECT_TRUE(model::styles::registry_text(document()).contains(to_qstring(id)));
    core->undo();  // the registration
    EXPECT_FALSE(model::styles::registry_text(document()).contains(to_qstring(id)));
    // Three undos empty the stack: two applications and one registration. A second registration
    // would have left a step over.
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(CoreTest, ApplyStyleRefusesWithoutSelectionIdOrWhenReadOnly) {
    install(italic_record());
    const Json normal = core->context().document_styles()[0];
    EXPECT_FALSE(core->context().apply_style(normal, false));  // nothing selected
    cursor().setPosition(0);
    cursor().setPosition(5, QTextCursor::KeepAnchor);
    // An id made of spaces counts as missing. The selection is valid by now, so the id is the sole
    // reason for this refusal.
    EXPECT_FALSE(core->context().apply_style(Json{{"id", "  "}, {"displayName", "Blank"}}, true));
    core->set_read_only(true);
    // Repeats the first call, now with a selection, so that read-only mode is what refuses it.
    EXPECT_FALSE(core->context().apply_style(normal, false));
    // Covers all three refusals at once: none of them may leave an undo step behind.
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(CoreTest, StylesAreListedBuiltInsFirstThenCustomByFoldedName) {
    model::ProjectRecord project = model::new_project();
    // Case folding turns "straße" into "strasse", the same as "STRASSE", so these two tie and
    // custom-b comes before custom-c. Plain code-point order would have put the capitalised names
    // before "apple".
    project.settings["styles"] = Json{{"custom-b", {{"displayName", "straße"}}},
                                      {"custom-a", {{"displayName", "Zebra"}}},
                                      {"custom-c", {{"displayName", "STRASSE"}}},
                                      {"custom-d", {{"displayName", "apple"}}}};
    install(project);
    QStringList names;
    for (const Json& style : core->context().document_styles()) names << json_text(style, "displayName");
    EXPECT_EQ(names, QStringList({"Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3", "Heading 4",
                                  "Heading 5", "Heading 6", "Code", "apple", "straße", "STRASSE", "Zebra"}));

    bool unusable = false;
    // The entries are sorted by name and not by key, so "Alpha" under y comes before "beta" under
    // x.
    const std::vector<Json> personal = personal_style_entries(
        Json{{"x", {{"id", "x"}, {"displayName", "beta"}}}, {"y", {{"id", "y"}, {"displayName", "Alpha"}}}}, unusable);
    ASSERT_EQ(personal.size(), 2u);
    EXPECT_EQ(personal[0]["displayName"], "Alpha");
    EXPECT_FALSE(unusable);
    // An entry that is a number and not an object is skipped, and the flag reports it, so a caller
    // can tell damaged data from an empty collection.
    EXPECT_TRUE(personal_style_entries(Json{{"z", 3}}, unusable).empty());
    EXPECT_TRUE(unusable);
}

TEST_F(CoreTest, SelectedBlocksFollowTheSelectionRule) {
    install(make_record(3, 2));
    struct Case {
        // The anchor is where the selection starts and the position where the caret ends. Equal
        // values mean a plain caret.
        int anchor, position;
        size_t count;
    };
    const int second = block(1).position();
    const Case cases[] = {
        {second + 1, second + 1, 1},       // a caret touches its paragraph
        {0, second, 1},                    // ending at a paragraph's start does not touch it
        {second, second + 1, 1},           // starting at a paragraph's start touches it
        {second - 1, block(2).position() + 1, 3},
    };
    for (const Case& c : cases) {
        // Setting the position without KeepAnchor drops the selection of the previous case, and
        // the next call extends from this new anchor. The last case starts at the end of the first
        // paragraph and reaches into the third, so it counts 3.
        cursor().setPosition(c.anchor);
        cursor().setPosition(c.position, QTextCursor::KeepAnchor);
        EXPECT_EQ(model::selected_blocks(document(), cursor()).size(), c.count) << c.anchor << ".." << c.position;
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
