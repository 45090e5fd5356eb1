// Paragraph settings, removing space between paragraphs and the header and footer suppression
// flags: only the values asked for change, one undo step, the caret stays.
#include "core_fixture.h"

#include "editor/core/paragraph_commands.h"
#include "editor/core/special_text_commands.h"
#include "model/mapping/document_format.h"

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// A heading with its own spacing, two body paragraphs and a scene break.
model::ProjectRecord heading_and_body() {
    model::ProjectRecord project = model::new_project();
    // Spacing is stored in units of which 15 make one in the document's formats: 720 becomes a top
    // margin of 48, 360 an indent of 24 and 120 a bottom margin of 8. The tests below compare with
    // those converted values.
    project.blocks = Json::array(
        {paragraph_block(QStringLiteral("Chapter One"), {{"before", 720}, {"after", 360}, {"firstLine", 0}, {"alignment", 4}}),
         paragraph_block(filler(1, 30), {{"before", 0}, {"after", 120}, {"firstLine", 360}}),
         paragraph_block(filler(2, 30), {{"before", 0}, {"after", 120}, {"firstLine", 360}})});
    return project;
}

// Equality lets a whole paragraph be compared at once, and the stream operator lets a failed check
// print the four numbers.
struct Spacing {
    double first_line, before, after, line_height;
    friend bool operator==(const Spacing&, const Spacing&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Spacing& s) {
        return out << s.first_line << '/' << s.before << '/' << s.after << '/' << s.line_height;
    }
};

// lineHeight gives only the number; whether it means a percentage or a fixed height is in
// lineHeightType, which has to be checked on its own.
Spacing spacing(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    return {format.textIndent(), format.topMargin(), format.bottomMargin(), format.lineHeight()};
}

TEST_F(CoreTest, ParagraphSettingsChangeOnlyWhatWasAskedEverywhereInOneStep) {
    install(heading_and_body());
    // A bare caret in the second paragraph, so a change reaching the other two can only come from
    // asking for the whole manuscript.
    cursor().setPosition(block(1).position() + 4);
    const int caret = cursor().position();
    std::vector<Spacing> before;
    for (int index = 0; index < 3; ++index) before.push_back(spacing(block(index)));

    // Only the line height is named; the fields left out must leave each paragraph's values alone.
    // With proportional height, 200 means double spacing.
    ASSERT_TRUE(core->paragraphs().apply({.line_height = 200.0}, true));
    for (int index = 0; index < 3; ++index) {
        // Starts from the paragraph's own earlier values, so a heading flattened to body spacing
        // would fail here.
        Spacing expected = before[std::size_t(index)];
        expected.line_height = 200;
        EXPECT_EQ(spacing(block(index)), expected) << "paragraph " << index << " keeps its own indents and spacing";
        EXPECT_EQ(block(index).blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight);
    }
    EXPECT_EQ(cursor().position(), caret);
    core->undo();
    for (int index = 0; index < 3; ++index) EXPECT_EQ(spacing(block(index)), before[std::size_t(index)]) << index;

    // Without "whole" only the touched paragraphs change: a hanging indent on the caret's.
    cursor().setPosition(block(1).position() + 4);
    // A hanging indent: the first line starts at 48 - 48 = 0 and the lines after it at 48.
    ASSERT_TRUE(core->paragraphs().apply({.first_line = -48.0, .left = 48.0}, false));
    EXPECT_EQ(block(1).blockFormat().textIndent(), -48);
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 48);
    EXPECT_EQ(block(2).blockFormat().leftMargin(), 0);

    core->set_read_only(true);
    EXPECT_FALSE(core->paragraphs().apply({.left = 96.0}, true));
    EXPECT_FALSE(core->paragraphs().remove_spacing(true));
    // Still 0, so the refused call did not write its 96 before giving up.
    EXPECT_EQ(block(2).blockFormat().leftMargin(), 0);
}

TEST_F(CoreTest, RemovingParagraphSpacingKeepsTextAndCaret) {
    for (const bool whole : {false, true}) {
        install(heading_and_body());
        cursor().setPosition(block(1).position() + 2);
        // The selection covers only part of each body paragraph, yet both count as touched in
        // full. The heading lies outside it and loses its spacing only when the whole manuscript
        // is asked for.
        cursor().setPosition(block(2).position() + 2, QTextCursor::KeepAnchor);
        const QString before = text();
        ASSERT_TRUE(core->paragraphs().remove_spacing(whole));
        EXPECT_EQ(text(), before);
        // The caret is the moving end of the selection, in the third paragraph.
        EXPECT_EQ(cursor().position(), block(2).position() + 2);
        EXPECT_EQ(spacing(block(0)).before, whole ? 0 : 48) << whole;
        for (int index = 1; index < 3; ++index) {
            EXPECT_EQ(spacing(block(index)).before, 0);
            EXPECT_EQ(spacing(block(index)).after, 0);
            EXPECT_EQ(spacing(block(index)).first_line, 24) << "indents stay";
        }
        core->undo();
        EXPECT_EQ(spacing(block(1)).after, 8) << "one undo step";
        EXPECT_EQ(spacing(block(0)).before, 48);
    }
}

TEST_F(CoreTest, SuppressionFlagsAreWrittenBothWaysOnTheTouchedParagraphs) {
    install(heading_and_body());
    cursor().setPosition(block(0).position());
    // Both flags are written on every call, so a false clears a flag that was set before, as the
    // second call does with the header.
    ASSERT_TRUE(core->paragraphs().set_suppression(true, false));
    EXPECT_TRUE(block(0).blockFormat().boolProperty(slot::SUPPRESS_HEADER));
    EXPECT_FALSE(block(0).blockFormat().boolProperty(slot::SUPPRESS_FOOTER));
    EXPECT_FALSE(block(1).blockFormat().boolProperty(slot::SUPPRESS_HEADER));
    core->paragraphs().set_suppression(false, true);
    EXPECT_FALSE(block(0).blockFormat().boolProperty(slot::SUPPRESS_HEADER));
    EXPECT_TRUE(block(0).blockFormat().boolProperty(slot::SUPPRESS_FOOTER));
    // Takes back the second call only, so the header flag from the first one returns: each call is
    // its own undo step.
    core->undo();
    EXPECT_TRUE(block(0).blockFormat().boolProperty(slot::SUPPRESS_HEADER));
}

TEST_F(CoreTest, SpecialCharactersPassTheTypedTextFilter) {
    // Object replacement characters, control characters, tabs and line or paragraph separators are
    // dropped and the rest goes in: "x", bell, "y", tab, "y" becomes "xyy". If nothing is left,
    // the call refuses.
    const struct {
        const char16_t* given;
        const char16_t* inserted;  // null: refused
    } cases[] = {
        {u"\u00E9", u"\u00E9"},
        {u"ab", u"ab"},
        {u"a\uFFFCb", u"ab"},
        {u"x\u0007y\ty", u"xyy"},
        {u"one\ntwo\u2029three\u2028four", u"onetwothreefour"},
        {u"\uFFFC\u2029", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        install(make_record(1, 2));
        // With the caret at the very start, the expected text is simply the filtered input
        // followed by the old text.
        cursor().setPosition(0);
        const QString before = text();
        const int blocks = document().blockCount();
        const bool inserted = core->special_text().insert_special_character(QString::fromUtf16(c.given));
        EXPECT_EQ(inserted, c.inserted != nullptr) << QString::fromUtf16(c.given).toStdString();
        const QString expected = c.inserted ? QString::fromUtf16(c.inserted) + before : before;
        EXPECT_EQ(text(), expected);
        // A separator that slipped through could split the paragraph, which the block count would
        // show.
        EXPECT_EQ(document().blockCount(), blocks);
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
