// Direct character and paragraph formatting: toggles, sizes, clearing, indent and alignment, on
// the manuscript and on a text box's own document.
#include "image_fixture.h"

#include "editor/core/formatting_commands.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/style_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"

#include <QTextFragment>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// What the formatting state reports for a key when the selected text or paragraphs do not agree on
// one value.
const Json MIXED_VALUE = "mixed";

// A paragraph of "bold " (bold) then "plain".
model::ProjectRecord bold_then_plain() {
    // The ten characters split evenly: 0 to 4 are bold and 5 to 9 are regular. The positions used
    // in the tests below rest on this.
    model::ProjectRecord project = make_record(2, 4);
    project.blocks[0]["runs"] = Json::array({Json{{"text", "bold "}, {"bold", true}}, Json{{"text", "plain"}}});
    return project;
}

// A cursor reports the format of the character before it, so reading the character at a position
// needs the cursor one further on. Position 4 puts it at 5 and reads the space after "bold". The
// const_cast is there because QTextCursor wants a non-const document; nothing is changed through
// it.
QTextCharFormat format_at(const QTextDocument& document, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

class FormattingTest : public ImageTest {
protected:
    FormattingCommands& formatting() { return core->formatting(); }
    // The first argument becomes the anchor and the second the caret, so passing the larger one
    // first makes a backward selection. Some commands read the format at the caret, which makes
    // the direction matter.
    void select(int from, int to) {
        cursor().setPosition(from);
        cursor().setPosition(to, QTextCursor::KeepAnchor);
    }
};

TEST_F(FormattingTest, BoldIsDecidedFromTheCaretRunAndIsOneUndoStep) {
    install(bold_then_plain());
    select(0, 10);  // the caret sits after regular text
    // The character before the caret is regular, so the command turns bold on for the whole range,
    // although its first half is bold already. The second call finds bold at the caret and turns
    // it off throughout.
    formatting().format_text(QStringLiteral("bold"));
    for (int position : {0, 4, 5, 9}) EXPECT_EQ(format_at(document(), position).fontWeight(), QFont::Bold) << position;
    formatting().format_text(QStringLiteral("bold"));
    for (int position : {0, 9}) EXPECT_EQ(format_at(document(), position).fontWeight(), QFont::Normal) << position;
    // Each undo takes back one command. The first returns to all bold, and the second to the
    // original mix, in which positions 0 and 9 differ again.
    core->undo();
    EXPECT_EQ(format_at(document(), 9).fontWeight(), QFont::Bold);
    core->undo();
    EXPECT_EQ(format_at(document(), 0).fontWeight(), QFont::Bold);
    EXPECT_EQ(format_at(document(), 9).fontWeight(), QFont::Normal);
}

TEST_F(FormattingTest, CodeStyleSetsTheCodeFaceAndGivesTheParagraphFaceBack) {
    install(bold_then_plain());
    const auto code = [&](int position) { return model::has_code_style(format_at(document(), position)); };
    const auto face = [&](int position) { return format_at(document(), position).fontFamilies().toStringList().value(0); };
    // Remembered before any change, so the test can later check that leaving code brings back this
    // face and not some default.
    const QString plain_face = face(7);
    select(5, 10);
    formatting().format_text(QStringLiteral("code"));
    EXPECT_TRUE(code(7));
    EXPECT_EQ(face(7), "DejaVu Sans Mono");
    EXPECT_FALSE(code(2));
    EXPECT_EQ(formatting().state()["code"], true);
    // The code style also has to reach the run data, since the face alone would not tell code from
    // text merely set in that font.
    EXPECT_EQ(model::text_run_data(format_at(document(), 7), QStringLiteral("x"))["characterStyle"], "code");

    // A selection only partly code becomes code throughout; all code turns back to plain text.
    select(2, 10);
    EXPECT_EQ(formatting().state()["code"], MIXED_VALUE);
    // Unlike bold, code is not decided from the caret. The caret at 10 follows code text, so the
    // rule used for bold would switch code off here, yet the whole selection becomes code.
    formatting().format_text(QStringLiteral("code"));
    EXPECT_TRUE(code(2) && code(7));
    EXPECT_EQ(format_at(document(), 2).fontWeight(), QFont::Bold);  // the rest of the format stays
    formatting().format_text(QStringLiteral("code"));
    EXPECT_FALSE(code(2) || code(7));
    EXPECT_EQ(face(7), plain_face);
    // The key must be absent from plain text, not present with an empty value.
    EXPECT_FALSE(model::text_run_data(format_at(document(), 7), QStringLiteral("x")).contains("characterStyle"));

    // Each change is one undo step; the caret alone sets the typing format.
    core->undo();
    EXPECT_TRUE(code(2) && code(7));
    // Without a selection, the caret at 3 takes its format from the code character before it. The
    // command then switches code off for the next typed text.
    cursor().setPosition(3);
    formatting().format_text(QStringLiteral("code"));
    EXPECT_FALSE(model::has_code_style(cursor().charFormat()));
}

TEST_F(FormattingTest, CharacterCommandsSwitchTheirProperty) {
    struct Case {
        const char* name;
        // Reads the property back from the format, so each command is checked by its effect and
        // not by the state record.
        std::function<bool(const QTextCharFormat&)> on;
    };
    const std::vector<Case> cases = {
        {"italic", [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {"underline", [](const QTextCharFormat& f) { return f.fontUnderline(); }},
        {"strike", [](const QTextCharFormat& f) { return f.fontStrikeOut(); }},
        {"subscript", [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSubScript; }},
        {"superscript", [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSuperScript; }},
    };
    install(bold_then_plain());
    for (const Case& c : cases) {
        // Selects the regular half, so position 2 lies outside the range and shows that the
        // command stays within it.
        select(5, 10);
        formatting().format_text(QString::fromLatin1(c.name));
        EXPECT_TRUE(c.on(format_at(document(), 7))) << c.name;
        EXPECT_FALSE(c.on(format_at(document(), 2))) << c.name;
        EXPECT_EQ(format_at(document(), 7).fontWeight(), QFont::Normal) << c.name;
        // The second call must switch the property off again, which also leaves the text ready for
        // the next case. Subscript and superscript share one alignment property and would
        // otherwise overlap.
        formatting().format_text(QString::fromLatin1(c.name));
        EXPECT_FALSE(c.on(format_at(document(), 7))) << c.name;
    }
    // An unknown name must not even leave an empty undo step, which the user would notice as an
    // undo that does nothing.
    const int steps = document().availableUndoSteps();
    formatting().format_text(QStringLiteral("unknown"), "x");
    EXPECT_EQ(document().availableUndoSteps(), steps);
}

TEST_F(FormattingTest, EmptyColourValuesGiveTheAutomaticColour) {
    install(bold_then_plain());
    for (const char* name : {"color", "highlight"}) {
        // Text colour and highlight are two brush properties of the same format, so one loop body
        // can check both.
        const int property = std::string(name) == "color" ? QTextFormat::ForegroundBrush : QTextFormat::BackgroundBrush;
        select(0, 10);
        formatting().format_text(QString::fromLatin1(name), "#ff0000");
        EXPECT_EQ(format_at(document(), 3).brushProperty(property).color(), QColor("#ff0000")) << name;
        for (const Json& empty : {Json(""), Json(nullptr)}) {
            // Sets a colour again before each round, so the second round also has one to remove.
            formatting().format_text(QString::fromLatin1(name), "#00ff00");
            formatting().format_text(QString::fromLatin1(name), empty);
            // The property itself must be gone. A brush with some default colour would look
            // similar but would still fix the colour.
            EXPECT_FALSE(format_at(document(), 3).hasProperty(property)) << name;
            EXPECT_FALSE(format_at(document(), 8).hasProperty(property)) << name;
        }
    }
}

TEST_F(FormattingTest, SizeKeepsEveryOtherPropertyAndSelectsTheRangeAgain) {
    model::ProjectRecord project = make_record(2, 4);
    project.blocks[0]["runs"] = Json::array({Json{{"text", "bold "}, {"bold", true}, {"size", 10}},
                                             Json{{"text", "italic"}, {"italic", true}}});
    install(project);
    // Selected backward, from 11 to 2, across the border between the two runs. The range starts
    // inside "bold " and ends with "italic".
    select(11, 2);
    formatting().format_text(QStringLiteral("size"), 14);
    for (int position : {2, 4, 5, 10}) {
        const QTextCharFormat format = format_at(document(), position);
        // Sizes are given in points and stored in pixels: 14 * 96 / 72 is about 18.67, hence the
        // comparison with a tolerance.
        EXPECT_NEAR(format.doubleProperty(QTextFormat::FontPixelSize), 14 * 96.0 / 72.0, 1e-9) << position;
        // No point size may remain beside the pixel size, or the format would carry two sizes.
        EXPECT_FALSE(format.hasProperty(QTextFormat::FontPointSize)) << position;
    }
    EXPECT_EQ(format_at(document(), 3).fontWeight(), QFont::Bold);
    EXPECT_TRUE(format_at(document(), 8).fontItalic());
    // The same range is selected afterwards, but forward: the anchor is now the lower end and the
    // caret the upper one.
    EXPECT_EQ(cursor().anchor(), 2);
    EXPECT_EQ(cursor().position(), 11);
    core->undo();
    EXPECT_NE(format_at(document(), 8).doubleProperty(QTextFormat::FontPixelSize), 14 * 96.0 / 72.0);
}

TEST_F(FormattingTest, SizeStepsAreClampedAndStartFromTheProjectSize) {
    struct Case {
        Json run_size;
        double delta;
        double expected;
    };
    // The first two rows start at the limits, 72 and 6, and must stay there. A null size falls
    // back on the project's 13 points, so a step up gives 14 and a step down 12.
    const std::vector<Case> cases = {{72, 1, 72}, {6, -1, 6}, {10, 1, 11}, {nullptr, 1, 14}, {nullptr, -1, 12}};
    for (const Case& c : cases) {
        model::ProjectRecord project = make_record(1, 4);
        project.settings["fontSize"] = 13;
        Json run = {{"text", "words"}};
        if (!c.run_size.is_null()) run["size"] = c.run_size;
        project.blocks[0]["runs"] = Json::array({run});
        project.blocks[0]["paragraph"] = Json::object();
        install(project);
        // A run without any size: the caret format carries neither size property.
        if (c.run_size.is_null()) {
            select(0, 5);
            QTextCharFormat bare = cursor().charFormat();
            bare.clearProperty(QTextFormat::FontPixelSize);
            bare.clearProperty(QTextFormat::FontPointSize);
            // setCharFormat replaces the format of the selected text, so the cleared sizes really
            // disappear. A merge would leave them as they were.
            cursor().setCharFormat(bare);
        }
        // Selects the word anew for both kinds of case, so the caret format is read from the text
        // as it now stands.
        select(0, 5);
        formatting().change_size(c.delta);
        EXPECT_NEAR(format_at(document(), 2).doubleProperty(QTextFormat::FontPixelSize), c.expected * 96.0 / 72.0, 1e-9)
            << c.run_size << " " << c.delta;
    }
}

TEST_F(FormattingTest, ClearGivesTheStyleFormatAndLeavesImagesAlone) {
    model::ProjectRecord project = book();
    add_image(project, Json{{"width", 100}, {"height", 60}});
    install(project);
    core->styles().apply(QStringLiteral("Heading 1"));
    const int end = block(0).position() + block(0).length() - 1;
    // Puts italic on three characters, so clearing has direct formatting to remove on top of the
    // heading style.
    select(0, 3);
    formatting().format_text(QStringLiteral("italic"));
    // The range runs to the end of the paragraph's content and so includes the image.
    select(0, end);
    formatting().format_text(QStringLiteral("clear"));
    // The expected format comes from the style's definition in the project's settings, so the test
    // does not fix the heading's weight itself.
    const QTextCharFormat heading =
        model::char_format(model::styles::definition(Json("heading1"), core->project().settings));
    int images = 0;
    for (auto it = block(0).begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // An image is a character whose format holds its name and size. Comparing it with the
        // heading's format would make no sense, so it is counted instead.
        if (format.isImageFormat()) {
            ++images;
            continue;
        }
        EXPECT_EQ(format.fontWeight(), heading.fontWeight());
        EXPECT_FALSE(format.fontItalic());
    }
    // Clearing must not replace the image's format. If it did, the fragment would no longer count
    // as an image and this number would be 0.
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(first_image().valid());
}

TEST_F(FormattingTest, AnUnsupportedFamilyBecomesTheDefaultFont) {
    install(bold_then_plain());
    select(0, 10);
    // The family is replaced before it is stored, so the document never holds the unknown name.
    // The other properties, such as bold, stay.
    formatting().format_text(QStringLiteral("font"), "No Such Family");
    EXPECT_EQ(format_at(document(), 7).fontFamilies().toStringList(), QStringList{"EB Garamond"});
    EXPECT_EQ(format_at(document(), 2).fontWeight(), QFont::Bold);
}

TEST_F(FormattingTest, AnEmptyParagraphTypesInTheNewFormat) {
    model::ProjectRecord project = make_record(1, 4);
    project.blocks.push_back(paragraph_block(QString()));
    install(project);
    cursor().setPosition(block(1).position());
    formatting().format_text(QStringLiteral("italic"));
    // An empty paragraph has no character to carry the format, so the block's own character format
    // must hold it. The caret's format is checked too, because the next typed text uses it.
    EXPECT_TRUE(block(1).charFormat().fontItalic());
    EXPECT_TRUE(cursor().charFormat().fontItalic());
}

TEST_F(FormattingTest, IndentStepsStayWithinTheBody) {
    install(book(3, 4));
    // The largest indent leaves 96 pixels of the body's width for text.
    const double limit = core->page_layout().body_width() - 96;
    select(0, block(2).position());  // ends exactly at the third paragraph's start
    formatting().change_indent(1);
    // One step is 48 pixels. The third paragraph stays at 0, because a selection that ends at its
    // start holds none of its text.
    EXPECT_EQ(block(0).blockFormat().leftMargin(), 48);
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 48);
    EXPECT_EQ(block(2).blockFormat().leftMargin(), 0);
    // Both paragraphs go back with one undo, so the command makes a single step for the whole
    // selection.
    core->undo();
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 0);
    core->redo();
    select(0, block(2).position());
    // Twenty steps ask for more than the body allows. The margin must stop exactly at the limit,
    // even where that is not a multiple of 48; stepping back likewise stops at 0.
    for (int step = 0; step < 20; ++step) formatting().change_indent(1);
    EXPECT_EQ(block(0).blockFormat().leftMargin(), limit);
    for (int step = 0; step < 20; ++step) formatting().change_indent(-1);
    EXPECT_EQ(block(0).blockFormat().leftMargin(), 0);
}

TEST_F(FormattingTest, AlignmentLeavesSceneBreaksCentred) {
    install(make_record(2, 4));
    // The break goes in at the end of the first paragraph and becomes block 1, which puts it
    // inside the selection made below.
    cursor().setPosition(block(0).position() + block(0).length() - 1);
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    ASSERT_EQ(block(1).blockFormat().stringProperty(slot::BLOCK_KIND), "sceneBreak");
    const int last = document().blockCount() - 1;
    // Ends at the start of the last paragraph, which therefore does not count as selected and must
    // keep its alignment.
    select(0, block(last).position());
    formatting().align(Qt::AlignRight);
    // The mask leaves out the vertical flags that an alignment value can hold as well.
    EXPECT_EQ(block(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(block(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_NE(block(last).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    core->undo();
    EXPECT_NE(block(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_F(FormattingTest, AReadOnlyCoreIgnoresEveryCommand) {
    install(bold_then_plain());
    core->set_read_only(true);
    // With text selected, each of the commands below would change the document if the core allowed
    // it.
    select(5, 10);
    formatting().format_text(QStringLiteral("bold"));
    formatting().change_size(1);
    formatting().change_indent(1);
    formatting().align(Qt::AlignRight);
    // Installing a project leaves no undo step, so one found here could come only from a command
    // that was not refused.
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(FormattingTest, StateReadsMixedWhereTheSelectionDisagrees) {
    model::ProjectRecord project = bold_then_plain();
    // Makes the second paragraph a heading, so a selection reaching into it covers two styles.
    project.blocks[1]["paragraph"] = Json{{"styleId", "heading1"}};
    install(project);
    struct Case {
        int from;
        int to;
        Json bold;
        Json style;
    };
    const int second = block(1).position();
    // The last two rows differ by two characters. Up to the start of the second paragraph the
    // style is still "normal"; two characters into it the style is mixed, while bold stays false.
    const std::vector<Case> cases = {
        {2, 2, true, "normal"},         // the caret's format and paragraph
        {0, 4, true, "normal"},
        {0, 10, MIXED_VALUE, "normal"},
        {7, second, false, "normal"},   // ends at the next paragraph's start
        {7, second + 2, false, MIXED_VALUE},
    };
    for (const Case& c : cases) {
        select(c.from, c.to);
        const Json& state = formatting().state();
        EXPECT_EQ(state["bold"], c.bold) << c.from << ".." << c.to;
        EXPECT_EQ(state["style"], c.style) << c.from << ".." << c.to;
        EXPECT_EQ(state["alignment"], 1);
        EXPECT_EQ(state["list"], nullptr);
        // The record has the full set of keys whatever is selected. A key without a value, such as
        // the list here, is null and not missing.
        EXPECT_EQ(state.size(), STATE_KEYS.size());
    }
    // Two reads in a row give the same record; a format-only edit gives a new one.
    select(5, 10);
    const Json* first = &formatting().state();
    // Compares addresses, not contents: the record is kept between reads and not built anew.
    EXPECT_EQ(first, &formatting().state());
    EXPECT_EQ(formatting().state()["bold"], false);
    // Changes neither the text nor the caret, so a record kept on the strength of those two alone
    // would now be out of date.
    formatting().format_text(QStringLiteral("bold"));
    EXPECT_EQ(formatting().state()["bold"], true);
    // Typing format alone, without a selection.
    cursor().setPosition(7);
    formatting().format_text(QStringLiteral("italic"));
    // The caret's typing format belongs to the cursor and not to the text, so the state has to
    // read it from there.
    EXPECT_EQ(formatting().state()["italic"], true);
}

TEST_F(FormattingTest, StateCountsAnImageLikeText) {
    model::ProjectRecord project = book();
    project.blocks[0]["runs"][0]["font"] = "Inter";
    add_image(project, Json{{"width", 100}, {"height", 60}});
    install(project);
    // The length includes the image and the paragraph separator, so this range stops just before
    // the image and covers text in one font.
    select(0, block(0).length() - 2);
    EXPECT_EQ(formatting().state()["font"], "Inter");
    // One character more takes in the image, which does not share the text's font, so the font
    // reads as mixed.
    select(0, block(0).length() - 1);
    EXPECT_EQ(formatting().selection_state(document(), cursor(), false)["font"], MIXED_VALUE);
}

TEST(TextBoxFormatting, PointSizesClearAndFamiliesFollowTheBoxRules) {
    QTextDocument box;
    QTextCursor cursor(&box);
    cursor.insertText(QStringLiteral("one"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    cursor.setPosition(0);
    // The two words and the separator between them make 3 + 1 + 3 = 7 positions, so both
    // paragraphs are selected.
    cursor.setPosition(7, QTextCursor::KeepAnchor);

    // The box commands are static and work on the given cursor, with no core behind them. The size
    // of 100 is cut to the upper limit of 72.
    FormattingCommands::format_box_text(cursor, QStringLiteral("size"), 100);
    EXPECT_EQ(format_at(box, 5).fontPointSize(), 72);
    // A box stores its sizes in points, where the manuscript stores pixels. Code shared by the two
    // must not mix them.
    EXPECT_FALSE(format_at(box, 5).hasProperty(QTextFormat::FontPixelSize));
    FormattingCommands::change_box_size(cursor, 1);
    EXPECT_EQ(format_at(box, 1).fontPointSize(), 72);

    FormattingCommands::format_box_text(cursor, QStringLiteral("font"), "No Such Family");
    // Here the family is kept as given, while the manuscript would replace an unknown one with its
    // default font.
    EXPECT_EQ(format_at(box, 1).fontFamilies().toStringList(), QStringList{"No Such Family"});
    FormattingCommands::format_box_text(cursor, QStringLiteral("bold"));
    EXPECT_EQ(format_at(box, 1).fontWeight(), QFont::Bold);
    FormattingCommands::format_box_text(cursor, QStringLiteral("clear"));
    // A box has no paragraph style to return to, so clearing leaves a format without a single
    // property.
    EXPECT_EQ(format_at(box, 1).properties().size(), 0);

    FormattingCommands::change_box_indent(cursor, 1);
    FormattingCommands::change_box_indent(cursor, 1);
    // Two steps of 48 add up to 96. Reading the last paragraph shows that the command reached the
    // far end of the selection.
    EXPECT_EQ(box.lastBlock().blockFormat().leftMargin(), 96);
    // Five steps back would give 96 - 240 = -144, so the margin is held at 0.
    FormattingCommands::change_box_indent(cursor, -5);
    EXPECT_EQ(box.firstBlock().blockFormat().leftMargin(), 0);
    FormattingCommands::align_box(cursor, Qt::AlignHCenter);
    EXPECT_EQ(box.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

}  // namespace
}  // namespace evrelle::editor::testing
