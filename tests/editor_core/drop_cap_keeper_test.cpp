// Drop caps stay consistent through the editor's edits: deleting the hidden letter, typing before
// it, pasting, splitting, undo and redo; and the guarded document shows their pictures.
#include "core_fixture.h"

#include "editor/core/clipboard_commands.h"
#include "model/mapping/safe_document.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/drop_caps.h"

#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextFragment>
#include <QUrl>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// Sets block properties and adds no picture or hidden letters itself; those appear once the block
// has been loaded into a document.
Json drop_cap_paragraph(const QString& text, int lines = 3) {
    return paragraph_block(text, Json{{"dropCapLines", lines}, {"firstLine", 0}});
}

// With several pictures in a block, the count goes up for each one but the image kept is the last.
// With none, the image stays null.
struct CapState {
    int pictures = 0;
    QString hidden;  // the hidden letters, in order
    QImage picture;
};

// Walks the fragments of one block. The image is looked up by name in the document, so a picture
// character whose resource is missing still counts in pictures but leaves a null image. That lets
// a test tell "no picture" from "picture without its image".
CapState cap_state(const QTextDocument& document, const QTextBlock& block) {
    CapState state;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat() && format.boolProperty(slot::DROP_CAP_RENDER)) {
            ++state.pictures;
            state.picture = document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                                .value<QImage>();
        } else if (auto source = model::drop_cap_source_data(format)) {
            // A hidden fragment holds exactly the letter its data records.
            EXPECT_EQ(fragment.text(), json_text(*source, "text"));
            state.hidden += fragment.text();
        }
    }
    return state;
}

// The paragraph opens with a quotation mark, so two characters are hidden, the mark and the H. A
// second, plain paragraph follows, so the drop cap block is not the last one.
class DropCapEditing : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        model::ProjectRecord project = make_record(0);
        project.blocks.push_back(drop_cap_paragraph(QStringLiteral("\u201CHello there,\u201D she said.")));
        project.blocks.push_back(paragraph_block(QStringLiteral("Plain text follows.")));
        install(project);
    }
    CapState first() const { return cap_state(document(), block(0)); }
    // The caret just after the hidden letters of the first paragraph.
    void caret_after_letters() {
        // Moving a QTextCursor tells nobody, so the core is informed by hand, as a view would have
        // to do after a caret move.
        cursor().setPosition(model::drop_cap_span_end(block(0)));
        core->cursor_updated();
    }
};

TEST_F(DropCapEditing, DeletingTheHiddenLetterDropsTheNextOne) {
    const QImage before = first().picture;
    caret_after_letters();
    // The caret stands behind the H, so erasing backward takes the H. The text then goes on with
    // "ello", and the hidden letters become the mark and the e.
    core->typing().erase(TypingCommands::Direction::backward, false);
    core->cursor_updated();
    const CapState after = first();
    EXPECT_EQ(after.pictures, 1);
    EXPECT_EQ(after.hidden, QStringLiteral("\u201C" "e"));
    EXPECT_NE(after.picture, before) << "the picture shows the new letter";
    const model::ProjectRecord captured = model::capture(document(), core->project());
    // Hidden letters are still text for the record. Run 0 holds the quotation mark and run 1 the
    // new letter, so saving loses nothing.
    EXPECT_EQ(captured.blocks[0]["runs"][1]["text"], "e");

    // Qt keeps document resources outside the undo stack. Comparing the image as well as the
    // letters therefore proves that the right picture is shown after each undo and redo.
    core->undo();
    EXPECT_EQ(first().hidden, QStringLiteral("\u201CH"));
    EXPECT_EQ(first().picture, before) << "undo shows the earlier picture again";
    core->redo();
    EXPECT_EQ(first().hidden, QStringLiteral("\u201C" "e"));
    EXPECT_EQ(first().picture, after.picture);
}

TEST_F(DropCapEditing, PastingInFrontOfTheLetterMakesANewDropCapUndoneInOneStep) {
    const QImage before = first().picture;
    const QString text_before = text();
    // The picture takes up one character position at the start of the block, so the text begins
    // one position later.
    cursor().setPosition(block(0).position() + 1);  // after the picture, before the quote
    core->cursor_updated();
    QMimeData data;
    data.setText(QStringLiteral("Well, "));
    // A false result does not prove that text went in, since a read-only core returns false for a
    // paste too. The checks that follow show the insertion.
    ASSERT_FALSE(core->clipboard().paste(&data));
    const CapState pasted = first();
    EXPECT_EQ(pasted.pictures, 1);
    // The text now starts with "Well, ", which has no opening mark, so one letter is hidden. The
    // old mark and the H become visible text again.
    EXPECT_EQ(pasted.hidden, QStringLiteral("W"));
    EXPECT_EQ(model::capture(document(), core->project()).blocks[0]["runs"][0]["text"], "W");

    // A single undo must take back both the pasted text and the changed drop cap. If the two were
    // separate steps, the text or the hidden letters would still differ here.
    core->undo();
    EXPECT_EQ(text(), text_before);
    EXPECT_EQ(first().hidden, QStringLiteral("\u201CH"));
    EXPECT_EQ(first().picture, before);
}

TEST_F(DropCapEditing, PastedDropCapParagraphsShowTheirOwnPictures) {
    cursor().setPosition(block(0).position());
    // A block's length counts its paragraph separator, so one less is the end of its text. The
    // selection covers the picture, the hidden letters and the rest of the paragraph.
    cursor().setPosition(block(0).position() + block(0).length() - 1, QTextCursor::KeepAnchor);
    const std::unique_ptr<QMimeData> copied = core->clipboard().selection_mime();
    // Moving without KeepAnchor drops the selection, so the new line replaces nothing. It opens
    // block 2 at the end of the document, and the paste lands there.
    cursor().movePosition(QTextCursor::End);
    core->typing().newline();
    ASSERT_FALSE(core->clipboard().paste(copied.get()));

    const CapState copy = cap_state(document(), block(2));
    EXPECT_EQ(copy.pictures, 1);
    EXPECT_EQ(copy.hidden, QStringLiteral("\u201CH"));
    EXPECT_FALSE(copy.picture.isNull()) << "the pasted picture is installed in this document";
    // QImage compares contents, so a separate copy of the same drawing counts as equal.
    EXPECT_EQ(copy.picture, first().picture);
    const model::ProjectRecord captured = model::capture(document(), core->project());
    EXPECT_EQ(captured.blocks[2]["runs"], captured.blocks[0]["runs"]);
}

TEST_F(DropCapEditing, SplittingBeforeThePictureLeavesNoHiddenLetters) {
    cursor().setPosition(block(0).position());
    core->cursor_updated();
    // The split at the very start leaves an empty block 0 and moves the whole text to block 1.
    // Neither may keep a picture or hidden letters.
    core->typing().newline();
    core->cursor_updated();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CapState state = cap_state(document(), block(i));
        EXPECT_EQ(state.pictures, 0);
        EXPECT_TRUE(state.hidden.isEmpty());
    }
    // The text must begin with the mark itself. A picture character left behind would come first
    // and fail this check.
    EXPECT_TRUE(block(1).text().startsWith(QStringLiteral("\u201CHello")));
}

TEST_F(DropCapEditing, TypingBeforeThePictureOrAfterTheLettersKeepsEveryCharacter) {
    caret_after_letters();
    // Two insertions on either side of the drop cap: the e behind the H gives "Heello", then "A "
    // goes in front of the picture. The new first letter, A, takes over as the hidden one.
    core->typing().insert_typing_text(QStringLiteral("e"));
    core->cursor_updated();
    cursor().setPosition(block(0).position());
    core->cursor_updated();
    core->typing().insert_typing_text(QStringLiteral("A "));
    core->cursor_updated();
    EXPECT_EQ(first().hidden, QStringLiteral("A"));
    const model::ProjectRecord captured = model::capture(document(), core->project());
    QString plain;
    // Joining the runs makes the check independent of how the text is divided into them. It also
    // shows that the picture adds no character to the record.
    for (const Json& run : captured.blocks[0]["runs"]) plain += json_text(run, "text");
    EXPECT_EQ(plain, QStringLiteral("A \u201CHeello there,\u201D she said."));
}

TEST_F(DropCapEditing, FormatChangesNeverShowTheHiddenLettersOrKeepAStalePicture) {
    const QImage before = first().picture;
    // Emphasis and a new size over the whole paragraph, hidden letters included.
    QTextCursor paragraph(block(0));
    paragraph.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat emphasis;
    emphasis.setFontItalic(true);
    // The merge also reaches the hidden letters and gives them 24 pixels, which would make them
    // visible unless their own size is put back.
    emphasis.setProperty(QTextFormat::FontPixelSize, 24.0);
    // The edit block makes the change one step for the document, in the way a formatting command
    // would.
    paragraph.beginEditBlock();
    paragraph.mergeCharFormat(emphasis);
    paragraph.endEditBlock();
    core->cursor_updated();
    EXPECT_EQ(first().hidden, QStringLiteral("\u201CH"));
    EXPECT_NE(first().picture, before) << "drawn for the larger body text";
    for (auto it = block(0).begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().hasProperty(slot::DROP_CAP_SOURCE_DATA)) {
            // Hidden letters are set at a size of one pixel. They must return to it after the
            // merge, while the visible text may keep the new size.
            EXPECT_DOUBLE_EQ(it.fragment().charFormat().doubleProperty(QTextFormat::FontPixelSize), 1.0);
        }

    // The paragraph loses its drop cap: the letters show again and the picture goes.
    QTextBlockFormat format = block(0).blockFormat();
    format.clearProperty(slot::DROP_CAP_LINES);
    // setBlockFormat replaces the whole format, so the cleared property really goes. Merging the
    // format would leave the old value in place.
    QTextCursor(block(0)).setBlockFormat(format);
    core->cursor_updated();
    EXPECT_EQ(first().pictures, 0);
    EXPECT_TRUE(first().hidden.isEmpty());
    EXPECT_TRUE(block(0).text().startsWith(QStringLiteral("\u201CHello")));
}

TEST(GuardedDocument, ShowsDropCapPicturesAndStillLoadsNothingByName) {
    // This test has no fixture, so it has to ask for the fonts itself before a letter is drawn.
    evrelle::testing::ensure_bundled_fonts();
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("letter.png"));
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The file must really exist. Otherwise the refusals at the end would hold for any document,
    // simply because there was nothing to load.
    ASSERT_TRUE(image.save(file));

    model::ProjectRecord project = make_record(0);
    const Json paragraph = drop_cap_paragraph(QStringLiteral("Guarded"));
    project.blocks.push_back(paragraph);
    model::SafeDocument document;
    model::populate(document, project);
    // The picture's name is built from the paragraph's id, so this lookup depends on the id
    // staying the same between record and document.
    const QUrl picture(QStringLiteral("evrelle-dropcap://") + json_text(paragraph["id"]));
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, picture).value<QImage>().isNull());
    // The same file is asked for as a file URL and as a bare path, since the two are different
    // URLs and either could be written into a document.
    for (const QUrl& outside : {QUrl::fromLocalFile(file), QUrl(file)})
        EXPECT_FALSE(document.resource(QTextDocument::ImageResource, outside).isValid()) << outside.toString().toStdString();
}

}  // namespace
}  // namespace evrelle::editor::testing
