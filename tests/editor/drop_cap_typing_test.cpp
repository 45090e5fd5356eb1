// Typing beside a drop cap: keys typed right after the hidden letter take the body text's format.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"

#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/drop_caps.h"

#include <QTextFragment>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// The format of the character at a document position.
QTextCharFormat format_at(const QTextDocument& document, int position) {
    // Qt splits a block into fragments, each a run of characters that share one format, so the
    // character's format is that of the fragment covering its position.
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // The range is half open: a position where two fragments meet belongs to the one that
        // starts there, not to the one that ends.
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    // Reached when no fragment covers the position, as at the separator that ends a paragraph. The
    // empty format has no pixel size, so the size check below would read 0 and fail.
    return {};
}

TEST_F(EditorTest, TypingAfterTheHiddenLetterUsesTheBodyFormat) {
    model::ProjectRecord project = make_record(0);
    const Json drop_cap = {{"dropCapLines", 3}};
    Json tale = paragraph_block(QStringLiteral("T"), drop_cap);
    // The body after the letter is italic at 14 points, which differs from the letter's own run,
    // so a format taken from the wrong side shows up.
    tale["runs"].push_back({{"text", "ale"}, {"italic", true}, {"size", 14}});
    project.blocks.push_back(tale);
    // Here two spaces and an opening quote stand before the letter, everything is bold and no body
    // text follows, so there is no next character to take a format from.
    project.blocks.push_back(paragraph_block(QStringLiteral("  \u201CI"), drop_cap, {{"bold", true}}));
    install(project);
    editor->setFocus();

    struct Case {
        int paragraph;
        bool italic;
        double pixels;
    };
    // Before more text, the next character's format; at the paragraph's end, the default font.
    const Case cases[] = {{0, true, 14 * 96.0 / 72.0}, {1, false, double(editor->core().document()->defaultFont().pixelSize())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paragraph);
        // The block is looked up afresh in each pass, because the two characters typed into
        // paragraph 0 shift the positions of paragraph 1.
        const QTextBlock block = editor->core().document()->findBlockByNumber(c.paragraph);
        // Taken before typing, so the typed x and y are expected at end and end + 1.
        const int end = model::drop_cap_span_end(block);
        QTextCursor caret(editor->core().document());
        caret.setPosition(end);
        editor->core().set_cursor(caret);
        editor->core().cursor_updated();
        QTest::keyClicks(editor.get(), QStringLiteral("xy"));

        for (const int position : {end, end + 1}) {
            const QTextCharFormat typed = format_at(*editor->core().document(), position);
            EXPECT_FALSE(typed.hasProperty(slot::DROP_CAP_SOURCE_DATA));
            EXPECT_EQ(typed.fontItalic(), c.italic);
            EXPECT_FALSE(typed.fontWeight() >= QFont::Bold) << "not the bold letter's format";
            // For paragraph 0 this is 14 × 96 / 72, about 18.67 pixels.
            EXPECT_DOUBLE_EQ(typed.property(QTextFormat::FontPixelSize).toDouble(), c.pixels);
        }
    }
    // The record must still hold the letter as text, with the typed keys directly behind it: T,
    // then xy, then ale.
    const model::ProjectRecord captured = model::capture(*editor->core().document(), editor->core().project());
    QStringList texts;
    for (const Json& block : captured.blocks) {
        QString text;
        // Runs are joined first, so the check holds however the typed text is divided into runs.
        for (const Json& run : block["runs"]) text += json_text(run, "text");
        texts << text;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Txyale"), QStringLiteral("  \u201CIxy")}));
}

}  // namespace
}  // namespace evrelle::editor::testing
