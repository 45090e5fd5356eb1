// The paragraph-style commands on a live document, through a plain editor over a populated record.
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/layout_suspension.h"
#include "model/mapping/style_document.h"
#include "model/record/project.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "model/styles/style_editor.h"
#include "model/styles/style_operations.h"
#include "fixtures/paragraph_records.h"
#include "support/test_support.h"

#include "common/error.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <functional>

using namespace evrelle;
using namespace evrelle::model;
namespace ops = evrelle::model::styles;

namespace {

// The least an editor offers: a document populated from a record, its cursor and settings.
class PlainEditor : public styles::StyleEditor {
public:
    // The cursor is made anew after populate, because one made earlier is carried along as text
    // goes in. The new one starts at position 0 without a selection.
    explicit PlainEditor(const ProjectRecord& project) : settings_(project.settings), cursor_(&document_) {
        populate(document_, project);
        cursor_ = QTextCursor(&document_);
    }
    QTextDocument& document() override { return document_; }
    QTextCursor& cursor() override { return cursor_; }
    Json& settings() override { return settings_; }
    bool read_only() const override { return read_only_; }
    std::optional<QString>& style_registry_key() override { return key_; }
    void end_typing_undo_group() override {}
    // The switch lets a test make an operation fail after it has begun its work.
    std::vector<QTextBlock> selected_blocks() override {
        if (fail_listing) throw Error("listing failed");
        return StyleEditor::selected_blocks();
    }
    void cursor_updated() override { ++updates; }
    void focus() override { ++focused; }
    std::unique_ptr<StyleEditor> text_box_context() override {
        // Null means that no text box is being edited, and the commands then work on this editor
        // itself.
        if (!box) return nullptr;
        // A stand-in that shares the box's document but none of the redirect.
        struct Forward : PlainEditor {
            PlainEditor& inner;
            // The base is built over a throwaway project, and the overrides below send document,
            // cursor, settings and key to the box. Whatever a command changes through this object
            // therefore stays in the box after it is destroyed.
            explicit Forward(PlainEditor& box) : PlainEditor(new_project()), inner(box) {}
            QTextDocument& document() override { return inner.document(); }
            QTextCursor& cursor() override { return inner.cursor(); }
            Json& settings() override { return inner.settings(); }
            std::optional<QString>& style_registry_key() override { return inner.style_registry_key(); }
        };
        return std::make_unique<Forward>(*box);
    }

    // The anchor may be the larger number, which gives a backwards selection.
    void select(int anchor, int position) {
        cursor_.setPosition(anchor);
        cursor_.setPosition(position, QTextCursor::KeepAnchor);
    }
    QTextBlock block(int n) const { return document_.findBlockByNumber(n); }
    // The format of the character at `offset` in paragraph `n`.
    QTextCharFormat char_at(int n, int offset) const {
        QTextCursor at(block(n));
        // charFormat describes the character before the cursor, hence the extra 1: for offset 0
        // the cursor stands after the first character.
        at.setPosition(block(n).position() + offset + 1);
        return at.charFormat();
    }

    // These switches and counters are public so that tests can set and read them directly.
    bool read_only_ = false;
    bool fail_listing = false;
    // Not owned: the box must outlive every command run while this is set.
    PlainEditor* box = nullptr;
    int updates = 0, focused = 0;

private:
    // Declared before the cursor, which is built on it and has to be destroyed first.
    QTextDocument document_;
    Json settings_;
    QTextCursor cursor_;
    std::optional<QString> key_;
};

// A size given by the caller is kept, while text and font are always set here.
Json run(const char* text, Json keys = Json::object()) {
    keys["text"] = text;
    if (!keys.contains("size")) keys["size"] = 12;
    keys["font"] = "EB Garamond";
    return keys;
}

// Fills in the normal style and no first-line indent unless the caller gave its own, so a test
// names only the values it is about.
Json styled_block(Json runs, Json paragraph = Json::object()) {
    Json block = evrelle::testing::paragraph_block(QString());
    if (!paragraph.contains("styleId")) paragraph["styleId"] = "normal";
    if (!paragraph.contains("firstLine")) paragraph["firstLine"] = 0;
    block["paragraph"] = paragraph;
    block["runs"] = std::move(runs);
    return block;
}

ProjectRecord record(std::vector<Json> blocks) {
    ProjectRecord project = new_project();
    // The same size as run() gives by default, so ordinary text agrees with the normal style and
    // does not count as an override.
    project.settings["fontSize"] = 12;
    for (Json& block : blocks) project.blocks.push_back(std::move(block));
    return project;
}

// Sizes are kept in pixels in the document; the tests state them in points.
double points(const QTextCharFormat& format) { return pixels_to_points(format.doubleProperty(QTextFormat::FontPixelSize)); }


}  // namespace

class StyleOperations : public ::testing::Test {
protected:
    // The runs ask for a bundled font, which has to be available before a document is populated.
    void SetUp() override { evrelle::testing::ensure_bundled_fonts(); }
};

TEST_F(StyleOperations, ApplyKeepsOnlyInlineDifferencesFromTheOldStyle) {
    // "slanted" begins at offset 6, after "Plain " with its space. Only part of this paragraph is
    // italic, while the second is italic throughout; that difference decides what survives.
    PlainEditor editor(record({styled_block({run("Plain "), run("slanted", {{"italic", true}}), run(" text")},
                                            {{"firstLine", 360}}),
                               styled_block({run("All italic", {{"italic", true}})})}));
    // Ends three characters into the second paragraph. A paragraph style still takes in the whole
    // paragraph.
    editor.select(0, editor.block(1).position() + 3);
    // A style can be given by its displayed name, as here, or by its id, as in the second call.
    ops::apply(editor, "Heading 1");

    for (int n : {0, 1}) {
        const QTextBlockFormat format = editor.block(n).blockFormat();
        EXPECT_EQ(format.stringProperty(slot::STYLE_ID), "heading1");
        EXPECT_EQ(format.headingLevel(), 1);
        EXPECT_DOUBLE_EQ(format.topMargin(), 16.0);
        EXPECT_DOUBLE_EQ(format.bottomMargin(), 8.0);
        EXPECT_DOUBLE_EQ(format.textIndent(), 0.0) << "the paragraph's own indent gives way to the style's";
    }
    EXPECT_EQ(editor.char_at(0, 0).fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 20.0);
    EXPECT_FALSE(editor.char_at(0, 0).fontItalic());
    // Offset 7 lies inside "slanted". The word gains the heading's weight and keeps its slant,
    // because only the slant differed from the old style.
    EXPECT_TRUE(editor.char_at(0, 7).fontItalic()) << "the one italic word stays italic";
    EXPECT_EQ(editor.char_at(0, 7).fontWeight(), QFont::Bold);

    // A paragraph set entirely in italic takes the new style's posture.
    editor.select(editor.block(1).position(), editor.block(1).position() + 2);
    ops::apply(editor, "normal");
    EXPECT_FALSE(editor.char_at(1, 0).fontItalic());
    EXPECT_EQ(editor.char_at(1, 0).fontWeight(), QFont::Normal);
    // One update and one return of focus for each of the two calls, however many paragraphs were
    // restyled.
    EXPECT_EQ(editor.updates, 2);
    EXPECT_EQ(editor.focused, 2);
}

TEST_F(StyleOperations, ObjectFragmentsAreNeitherReadNorRestyled) {
    // In the text a box is a single anchor character. After the four letters of "Bold" it stands
    // at offset 4.
    const Json box = {{"textBox", {{"id", "b1000000-0000-4000-8000-000000000000"}, {"page", 0}, {"x", 10}, {"y", 10},
                                   {"width", 100}, {"height", 50}}}};
    PlainEditor editor(record({styled_block({run("Bold", {{"bold", true}}), box})}));
    // Covers the four letters and the anchor behind them.
    editor.select(0, 5);
    EXPECT_EQ(ops::selection_definition(editor)["bold"], true) << "the anchor's format is not counted";
    ops::apply(editor, "Heading 2");
    const QTextCharFormat anchor = editor.char_at(0, 4);
    // Shows that offset 4 really is the anchor; otherwise the size check below would look at
    // ordinary text.
    ASSERT_TRUE(anchor.hasProperty(slot::TEXT_BOX_DATA));
    // The anchor keeps its size of 1 pixel while the text beside it takes the heading's 16 points.
    EXPECT_DOUBLE_EQ(anchor.doubleProperty(QTextFormat::FontPixelSize), 1.0);
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 16.0);
}

TEST_F(StyleOperations, PageBreakBeforeIsKeptAddedButNeverAddedByFirstStyling) {
    struct Case {
        bool paragraph_break, style_break;
        ops::Restyle mode;
        bool expected;
    };
    // A break on the paragraph itself survives both application and first styling. A break in the
    // style is added by application only. With neither there is nothing to add.
    const Case cases[] = {
        {true, false, ops::Restyle::application, true},  {false, true, ops::Restyle::application, true},
        {false, true, ops::Restyle::first, false},       {true, false, ops::Restyle::first, true},
        {false, false, ops::Restyle::keep_overrides, false},
    };
    for (const Case& c : cases) {
        PlainEditor editor(record({styled_block({run("Chapter")}, {{"pageBreakBefore", c.paragraph_break}})}));
        // The new definition differs from the old one passed below in the page break alone.
        Json spec = ops::definition("normal", editor.settings());
        spec["paragraph"]["pageBreakBefore"] = c.style_break;
        ops::apply_block(editor, editor.block(0), spec, ops::definition("normal", editor.settings()), c.mode);
        // The policy is a set of flags, so the one in question is picked out before it is
        // compared.
        EXPECT_EQ(bool(editor.block(0).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore), c.expected)
            << c.paragraph_break << c.style_break << int(c.mode);
    }
}

TEST_F(StyleOperations, ApplyWithoutSelectionSetsTheTypingFormat) {
    PlainEditor editor(record({styled_block({run("Body")})}));
    ops::apply(editor, "Heading 2");
    // Nothing is selected, so the next typed character depends on the cursor's own format; it has
    // to match the heading already.
    EXPECT_DOUBLE_EQ(points(editor.cursor().charFormat()), 16.0);
    EXPECT_EQ(editor.cursor().charFormat().fontWeight(), QFont::Bold);
}

TEST_F(StyleOperations, ChangingADefinitionKeepsOverridesAndUndoesInOneStep) {
    // Three kinds of paragraph: one in the normal style with a word of another size, one with an
    // indent of its own, and one in a different style.
    PlainEditor editor(record({styled_block({run("Twelve "), run("fifteen", {{"size", 15}})}),
                               styled_block({run("Indented")}, {{"left", 720}}),
                               styled_block({run("Heading", {{"size", 20}})}, {{"styleId", "heading1"}, {"style", "Heading 1"}})}));
    const QString before = ops::registry_text(editor.document());
    Json bigger = ops::definition("normal", editor.settings());
    // Text at the old 12 points follows to 13. The word at 15 differed from the old style and
    // therefore stays.
    bigger["size"] = 13;
    ops::change_definition(editor, "Normal", bigger);

    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 13.0);
    // "Twelve " is seven characters long, so offset 8 lies inside "fifteen".
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 8)), 15.0);
    EXPECT_DOUBLE_EQ(points(editor.char_at(1, 0)), 13.0);
    // Indents are stored in twentieths of a point: 720 / 15 = 48 pixels.
    EXPECT_DOUBLE_EQ(editor.block(1).blockFormat().leftMargin(), 48.0);
    EXPECT_DOUBLE_EQ(points(editor.char_at(2, 0)), 20.0) << "other styles stay";
    EXPECT_EQ(editor.settings()["styles"]["normal"]["size"], 13);
    EXPECT_EQ(editor.settings()["stylesVersion"], 2);
    // Layout is suspended while paragraphs are restyled and must be on again afterwards.
    EXPECT_TRUE(model::layout_enabled(editor.document()));

    // A single undo has to take back the registry and the text of both paragraphs together.
    editor.document().undo();
    EXPECT_EQ(ops::registry_text(editor.document()), before);
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 12.0);
    EXPECT_DOUBLE_EQ(points(editor.char_at(1, 0)), 12.0);
    // Undo reaches the document only. The settings are a separate copy and still say 13 until they
    // are brought in line with the document's registry.
    ops::sync_registry(editor);
    EXPECT_EQ(editor.settings()["styles"]["normal"]["size"], 12);
}

TEST_F(StyleOperations, NamesAndBuiltinsAreRefusedBeforeAnythingChanges) {
    PlainEditor editor(record({styled_block({run("Body")})}));
    // An empty result would mean that the command was refused; value() then throws and ends the
    // test.
    const QString custom = ops::create_from_selection(editor, QStringLiteral(" Epigraph ")).value();
    const QString registry = ops::registry_text(editor.document());
    // Counted after the one successful command, so that a refused one cannot leave even an empty
    // undo step unnoticed.
    const int steps = editor.document().availableUndoSteps();
    // Names clash whatever their case, with built-in and custom styles alike, and 81 characters is
    // one over the longest allowed. Built-in styles are recognised by displayed name as well as by
    // id.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { ops::create_from_selection(editor, QStringLiteral("NORMAL")); },
         "Another style in this document already uses that name."},
        {[&] { ops::duplicate(editor, "heading1", QString(81, QLatin1Char('h'))); },
         "Enter a style name between 1 and 80 characters."},
        {[&] { ops::rename(editor, "Heading 1", QStringLiteral("Title")); }, "Built-in styles cannot be renamed."},
        {[&] { ops::delete_style(editor, "noSpacing"); }, "Built-in styles cannot be deleted."},
        {[&] { ops::rename(editor, json_string(custom), QStringLiteral("no spacing")); },
         "Another style in this document already uses that name."},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(evrelle::testing::error_of(call), expected);
    EXPECT_EQ(ops::registry_text(editor.document()), registry);
    EXPECT_EQ(editor.document().availableUndoSteps(), steps);

    // The clash here is with the style itself, so a change of capitals alone is accepted.
    ops::rename(editor, "epigraph", QStringLiteral("EPIGRAPH"));
    EXPECT_EQ(ops::definition(json_string(custom), editor.settings())["displayName"], "EPIGRAPH");
    // Creating the style also applied it to this paragraph, and the rename has to reach the name
    // stored there.
    EXPECT_EQ(editor.block(0).blockFormat().stringProperty(slot::PARAGRAPH_STYLE), "EPIGRAPH");
}

TEST_F(StyleOperations, CreateAndDuplicate) {
    PlainEditor editor(record({styled_block({run("Quoted", {{"italic", true}, {"color", "#aa0000"}})}),
                               styled_block(Json::array())}));
    editor.select(0, 6);
    const QString id = ops::create_from_selection(editor, QStringLiteral("Quote")).value();
    // The prefix is seven characters long, and the rest must be a valid id.
    ASSERT_TRUE(id.startsWith(QLatin1String("custom-")) && is_uuid(id.mid(7)));
    const Json quote = ops::definition(json_string(id), editor.settings());
    EXPECT_EQ(quote["italic"], true);
    EXPECT_EQ(quote["color"], "#aa0000");
    // The new style is applied to the selected paragraph at once.
    EXPECT_EQ(ops::block_identity(editor.block(0)), id);
    EXPECT_TRUE(editor.char_at(0, 0).fontItalic());

    // In an empty paragraph the caret's typing format describes the selection.
    editor.cursor().setPosition(editor.block(1).position());
    QTextCharFormat typing;
    typing.setFontWeight(QFont::Bold);
    // 24 pixels are 18 points, the size expected of the style below.
    typing.setProperty(QTextFormat::FontPixelSize, 24.0);
    editor.cursor().setCharFormat(typing);
    const Json loud = ops::definition(json_string(ops::create_from_selection(editor, QStringLiteral("Loud")).value()),
                                      editor.settings());
    EXPECT_EQ(loud["bold"], true);
    EXPECT_EQ(loud["size"], 18.0);

    const QString copy = ops::duplicate(editor, "Heading 2", QStringLiteral("Part Title")).value();
    const Json duplicated = ops::definition(json_string(copy), editor.settings());
    EXPECT_EQ(duplicated["outlineLevel"], 2);
    EXPECT_EQ(duplicated["size"], 16);
    // The copied paragraph values must name the new style. With the old id left in them, text in
    // the copy would be tied to Heading 2.
    EXPECT_EQ(duplicated["paragraph"]["styleId"], to_std(copy));
}

TEST_F(StyleOperations, LibraryErrorsLeaveTheDocumentUnchanged) {
    QTemporaryDir folder;
    StyleLibrary library(folder.path());
    PlainEditor editor(record({styled_block({run("Body")})}));
    // With a library given, the new style is saved there as well as in the document.
    const QString first = ops::create_from_selection(editor, QStringLiteral("Saved"), &library).value();
    EXPECT_TRUE(library.read().contains(to_std(first)));

    // Another manuscript has its own "Saved": the library refuses the name before the document changes.
    PlainEditor other(record({styled_block({run("Body")})}));
    const QString registry = ops::registry_text(other.document());
    // This document has no style of that name, so the refusal can come only from the library,
    // which also ignores case.
    EXPECT_EQ(evrelle::testing::error_of([&] { ops::create_from_selection(other, QStringLiteral("saved"), &library); }),
              "My Evrelle Styles already contains that name.");
    EXPECT_EQ(ops::registry_text(other.document()), registry);
    // The library is asked before the first edit, so there is no step to undo.
    EXPECT_FALSE(other.document().isUndoAvailable());
}

TEST_F(StyleOperations, DeleteKeepsTheLookAndOneUndoBringsTheStyleBack) {
    PlainEditor editor(record({styled_block({run("Body")})}));
    // Built on the normal style, then given a smaller size, an indent and an outline level, so
    // that each can be followed through the deletion.
    Json spec = ops::definition("normal", editor.settings());
    spec["displayName"] = "Aside";
    spec["size"] = 9;
    spec["paragraph"]["left"] = 720;
    spec["outlineLevel"] = 2;
    const QString id = ops::create_from_selection(editor, QStringLiteral("Aside")).value();
    // The style is created from the selection first and only then given these values, which also
    // restyles the paragraph that uses it.
    ops::change_definition(editor, json_string(id), spec);
    ASSERT_EQ(editor.block(0).blockFormat().headingLevel(), 2);

    ops::delete_style(editor, "aside");
    const QTextBlockFormat format = editor.block(0).blockFormat();
    // The paragraph falls back to the normal style and loses its heading level. The look stays as
    // formatting of its own: 720 / 15 = 48 pixels of indent, and 9 points.
    EXPECT_EQ(format.stringProperty(slot::STYLE_ID), "normal");
    EXPECT_EQ(format.stringProperty(slot::PARAGRAPH_STYLE), "Normal");
    EXPECT_EQ(format.headingLevel(), 0);
    EXPECT_DOUBLE_EQ(format.leftMargin(), 48.0);
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 9.0);
    EXPECT_FALSE(editor.settings()["styles"].contains(to_std(id)));

    editor.document().undo();
    EXPECT_EQ(editor.block(0).blockFormat().stringProperty(slot::STYLE_ID), id);
    // The undo has restored the registry in the document; the settings follow only with this call.
    ops::sync_registry(editor);
    EXPECT_TRUE(editor.settings()["styles"].contains(to_std(id)));

    ops::delete_style(editor, "custom-none");  // nothing to delete: nothing happens
    EXPECT_TRUE(editor.settings()["styles"].contains(to_std(id)));
}

TEST_F(StyleOperations, ApplySavedUsesTheDocumentsOwnCopy) {
    PlainEditor editor(record({styled_block({run("Body")})}));
    const QString id = ops::create_from_selection(editor, QStringLiteral("Mine")).value();
    const Json own = ops::definition(json_string(id), editor.settings());
    Json saved = own;
    // Same id, other size: the library's version has drifted from the one in the document.
    saved["size"] = 30;
    ops::apply_saved(editor, saved);
    EXPECT_EQ(ops::definition(json_string(id), editor.settings()), own);
    // The text stays at the document's 12 points; the 30 from the library is ignored.
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 12.0);

    Json library_style = own;
    // An id the document does not know, so this style has to be embedded before it can be applied.
    library_style["id"] = "custom-from-library";
    library_style["displayName"] = "Borrowed";
    library_style["size"] = 10;
    // Taken before the style is embedded, to compare with the registry after the undo.
    const QString registry = ops::registry_text(editor.document());
    ops::apply_saved(editor, library_style);
    EXPECT_EQ(ops::block_identity(editor.block(0)), "custom-from-library");
    EXPECT_DOUBLE_EQ(points(editor.char_at(0, 0)), 10.0);
    editor.document().undo();  // embedding and applying are one step
    EXPECT_EQ(ops::block_identity(editor.block(0)), id);
    EXPECT_EQ(ops::registry_text(editor.document()), registry);
}

TEST_F(StyleOperations, LayoutAndEditBlockAreRestoredWhenTheRestyleFails) {
    PlainEditor editor(record({styled_block({run("Body")})}));
    // Makes selected_blocks throw inside the command.
    editor.fail_listing = true;
    EXPECT_EQ(evrelle::testing::error_of([&] { ops::apply(editor, "Heading 1"); }), "listing failed");
    EXPECT_TRUE(model::layout_enabled(editor.document()));
    // Qt holds this signal back while an edit block is open. Had the failed command left one open,
    // the insertion below would give a count of 0.
    QSignalSpy changed(&editor.document(), &QTextDocument::contentsChanged);
    QTextCursor(&editor.document()).insertText(QStringLiteral("x"));
    EXPECT_EQ(changed.count(), 1) << "the edit block was closed";
}

TEST_F(StyleOperations, ReadOnlyAndTextBoxEditorsRedirectOrRefuse) {
    PlainEditor editor(record({styled_block({run("Manuscript")})}));
    editor.read_only_ = true;
    // A command that returns an id answers a read-only editor with no value, without throwing.
    EXPECT_EQ(ops::create_from_selection(editor, QStringLiteral("Any")), std::nullopt);
    ops::apply(editor, "Heading 1");
    ops::apply_saved(editor, ops::definition("heading1", editor.settings()));
    // Neither of the two apply calls has changed the paragraph, and they leave no undo step
    // either.
    EXPECT_EQ(ops::block_identity(editor.block(0)), "normal");
    EXPECT_FALSE(editor.document().isUndoAvailable());

    editor.read_only_ = false;
    PlainEditor box(record({styled_block({run("In the box")})}));
    // From here on every command goes to the box, though it is still called with the outer editor.
    editor.box = &box;
    const QString id = ops::create_from_selection(editor, QStringLiteral("Boxed")).value();
    ops::apply(editor, "Heading 1");
    EXPECT_TRUE(box.settings()["styles"].contains(to_std(id)));
    EXPECT_EQ(ops::block_identity(box.block(0)), "heading1");
    // The settings may have no styles at all, so that is asked before the id is looked up.
    EXPECT_FALSE(editor.settings().contains("styles") && editor.settings()["styles"].contains(to_std(id)));
    EXPECT_EQ(ops::block_identity(editor.block(0)), "normal");
    EXPECT_FALSE(editor.document().isUndoAvailable());
}
