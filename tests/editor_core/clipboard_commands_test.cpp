// Clipboard, undo and paste: the program's own formats, foreign HTML and text, identities, styles,
// tables, images, refusals, and a round trip through capture, save and load.
#include "core_fixture.h"

#include "common/json_writer.h"
#include "editor/core/clipboard_commands.h"
#include "editor/core/document_state.h"
#include "editor/core/paste_records.h"
#include "model/mapping/safe_document.h"
#include "editor/core/selection_commands.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/mapping/tables.h"
#include "model/storage/package.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextList>
#include <QTextTable>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// The helpers let a test build clipboard data as an object and hand it straight to paste(), so the
// system clipboard takes part only in the plain-text tests that call copy(), cut() or
// paste_plain(). Inherited members such as core, cursor(), block() and install() supply the
// document being edited.
class ClipboardTest : public CoreTest {
protected:
    // Walks the blocks in document order and reads the identity stored in each block format. A
    // block without that property contributes an empty string, so two blocks lacking an identity
    // would also show up as a duplicate in the uniqueness check of the paste test.
    static QStringList ids(const EditingCore& target) {
        QStringList found;
        for (QTextBlock b = target.document()->begin(); b.isValid(); b = b.next())
            found << b.blockFormat().stringProperty(slot::BLOCK_ID);
        return found;
    }
    // Selects from the start of one paragraph to the end of another and returns what a copy would
    // offer, without touching the system clipboard. The selection stays on the core's cursor
    // afterwards, so a test has to move the caret before pasting.
    std::unique_ptr<QMimeData> copy_blocks(int first, int last) {
        cursor().setPosition(block(first).position());
        const QTextBlock end = block(last);
        // A block's length counts its closing separator, hence the minus one: a paragraph at
        // position 10 with 5 characters has length 6, and the selection ends at 15. One position
        // further would reach the start of the next paragraph.
        cursor().setPosition(end.position() + end.length() - 1, QTextCursor::KeepAnchor);
        return core->clipboard().selection_mime();
    }
    // Builds clipboard data by hand, which allows records that a normal copy would not produce.
    // The text "fallback" is always present, so a paste that passed over the records would leave
    // that word in the document.
    static std::unique_ptr<QMimeData> blocks_mime(const Json& blocks, const std::optional<Json>& styles = std::nullopt) {
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(BLOCKS_MIME), QByteArray::fromStdString(write_json(blocks)));
        if (styles) data->setData(QString::fromLatin1(STYLES_MIME), QByteArray::fromStdString(write_json(*styles)));
        data->setText(QStringLiteral("fallback"));
        return data;
    }
    // Puts the caret into a new empty paragraph at the end of a core's document.
    static void new_paragraph_at_end(EditingCore& target) {
        // The caret must be at the very end first, because newline() splits the paragraph where
        // the caret stands. Afterwards the caret is in the new last paragraph, whose number the
        // callers read before they paste.
        target.cursor().movePosition(QTextCursor::End);
        target.typing().newline();
    }
};

TEST_F(ClipboardTest, SelectAllCopyCutPasteRestoresExactlyThePlainText) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block(QStringLiteral("Beta clipboard writing")));
    install(project);
    core->selection().select_all();
    core->clipboard().copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Beta clipboard writing");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(BLOCKS_MIME)));
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(STYLES_MIME)));
    // The selection made by select_all() is still in force, since copy() does not give it up, so
    // the cut takes the whole text.
    core->clipboard().cut();
    EXPECT_EQ(text(), "");
    // paste() returns an optional notice. An empty result means that nothing was refused, not that
    // nothing was pasted.
    EXPECT_FALSE(core->clipboard().paste());
    EXPECT_EQ(text(), "Beta clipboard writing");
    // One undo takes back the paste alone. The cut before it stays in effect, so the text is empty
    // again rather than restored.
    core->undo();
    EXPECT_EQ(text(), "");
}

TEST_F(ClipboardTest, CopiedRecordsAreWrittenAsOrdinaryJsonWithTheirStyles) {
    model::ProjectRecord project = make_record(2, 3);
    project.blocks[0]["paragraph"] = Json{{"style", "Heading 1"}, {"styleId", "heading1"}};
    // The é is the one non-ASCII character planted in the records, so the escape check below has
    // something to find.
    project.blocks[1]["runs"][0]["text"] = "Café";
    install(project);
    std::unique_ptr<QMimeData> data = copy_blocks(0, 1);
    ASSERT_TRUE(data);
    const QByteArray bytes = data->data(QString::fromLatin1(BLOCKS_MIME));
    EXPECT_TRUE(bytes.contains("\\u00e9"));  // non-ASCII escaped
    // Looks for a comma followed by a space between two strings, which pins the spacing of the
    // written JSON as well as its content.
    EXPECT_TRUE(bytes.contains("\", \""));
    const Json blocks = parse_json(bytes).value();
    ASSERT_EQ(blocks.size(), 2u);
    // Copying keeps the source's identities in the data. Fresh ones are given at paste time, which
    // is why the same data can be pasted more than once.
    EXPECT_EQ(blocks[0]["id"], project.blocks[0]["id"]);
    const Json styles = parse_json(data->data(QString::fromLatin1(STYLES_MIME))).value();
    EXPECT_TRUE(styles.contains("heading1"));
    EXPECT_TRUE(styles.contains("normal"));
    // Together with the two checks above, the count proves that the data carries exactly the
    // styles these paragraphs need and not the whole style registry.
    EXPECT_EQ(styles.size(), 2u);
}

TEST_F(ClipboardTest, PasteWithinAndBetweenManuscriptsKeepsFormatsAndGivesFreshIdentities) {
    model::ProjectRecord project = make_record(3, 4);
    project.blocks[1]["paragraph"] = Json{{"alignment", 4}, {"firstLine", 0}, {"before", 240}};
    project.blocks[2]["paragraph"] = Json{{"alignment", 8}, {"after", 120}};
    // Both paragraphs get the same list id, so the test can tell whether the paste keeps the
    // grouping while replacing the id itself.
    const Json list{{"id", to_std(uid())}, {"level", 1}, {"style", "bullet"}};
    project.blocks[1]["list"] = list;
    project.blocks[2]["list"] = list;
    install(project);
    std::unique_ptr<QMimeData> data = copy_blocks(1, 2);

    // Pastes into an empty paragraph at the end; returns the captured pasted blocks.
    const auto paste_at_end = [&](EditingCore& target) {
        new_paragraph_at_end(target);
        // Taken before the paste, because the first pasted paragraph fills this empty one instead
        // of adding a block after it.
        const int first = target.cursor().blockNumber();
        target.clipboard().paste(data.get());
        const QStringList all = ids(target);
        // A set drops duplicates, so its size equals the list's size only when no two blocks share
        // an identity. The check covers the old paragraphs as well as the pasted ones.
        EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size()) << "every paragraph id unique";
        const QTextBlock pasted = target.document()->findBlockByNumber(first);
        EXPECT_EQ(pasted.blockFormat().alignment(), Qt::AlignHCenter);
        // The record holds 240 in its own unit, while the block format holds the result of
        // model::units(), so the expected value goes through the same conversion.
        EXPECT_DOUBLE_EQ(pasted.blockFormat().topMargin(), model::units(240));
        EXPECT_EQ(pasted.next().blockFormat().alignment(), Qt::AlignJustify);
        // Block numbers can index the captured records here because these documents contain no
        // tables and each paragraph yields one record.
        const Json blocks = model::capture(*target.document(), target.project()).blocks;
        return Json{blocks[first], blocks[first + 1]};
    };
    // The same data is pasted twice into one document, the hardest case for identities: a paste
    // that kept those of the source, or reused those of the previous paste, would collide here.
    const Json once = paste_at_end(*core);
    const Json twice = paste_at_end(*core);
    for (const Json& pasted : {once, twice}) {
        EXPECT_NE(pasted[0]["id"], project.blocks[1]["id"]);
        EXPECT_EQ(pasted[0]["list"]["id"], pasted[1]["list"]["id"]) << "items that shared a list still share one";
        EXPECT_NE(pasted[0]["list"]["id"], list["id"]);
    }
    EXPECT_NE(once[0]["list"]["id"], twice[0]["list"]["id"]) << "each paste makes its own list";

    // A second core with its own project stands for another manuscript. It knows nothing of the
    // source document, so whatever arrives must come from the clipboard data.
    EditingCore other;
    other.set_project(make_record(1, 2));
    const Json between = paste_at_end(other);
    // The margin has gone from 240 to layout units and back through capture, and must return as
    // exactly the same number.
    EXPECT_EQ(between[0]["paragraph"]["before"], 240);
}

TEST_F(ClipboardTest, AConflictingHeadingBecomesACustomStyleUndoneWithThePaste) {
    model::ProjectRecord source = make_record(1, 2);
    source.blocks[0]["paragraph"] = Json{{"style", "Heading 1"}, {"styleId", "heading1"}};
    // The source redefines heading1 with size 30. The target installed later has no such override,
    // so one style id stands for two different looks.
    source.settings["styles"] = Json{{"heading1", {{"size", 30}}}};
    install(source);
    std::unique_ptr<QMimeData> data = copy_blocks(0, 0);

    // Replaces the document the data was copied from. The data has to stand on its own from here
    // on.
    install(make_record(1, 2));
    new_paragraph_at_end(*core);
    core->clipboard().paste(data.get());
    // This refers to the live project settings and not to a copy, so it is read before the undo
    // below changes the registry.
    const Json& styles = core->project().settings["styles"];
    QString custom;
    for (const auto& [id, definition] : styles.items())
        if (QString::fromStdString(id).startsWith("custom-")) custom = QString::fromStdString(id);
    ASSERT_FALSE(custom.isEmpty());
    EXPECT_EQ(styles[to_std(custom)]["displayName"], "Heading 1");
    EXPECT_EQ(styles[to_std(custom)]["size"], 30);
    // The target's own heading1 must not take over the pasted size, or headings already in the
    // manuscript would change their look.
    EXPECT_NE(styles["heading1"]["size"], 30);
    // The caret ends up in the pasted paragraph, which has to point at the new custom style rather
    // than at heading1.
    EXPECT_EQ(cursor().block().blockFormat().stringProperty(slot::STYLE_ID), custom);

    core->undo();
    // Two blocks remain, the original and the empty paragraph: undo reverses the paste but not the
    // newline before it. The custom style must go in that same step, or an unused definition would
    // stay behind.
    EXPECT_EQ(document().blockCount(), 2);
    EXPECT_FALSE(model::styles::registry_text(document()).contains(custom));
}

TEST_F(ClipboardTest, PastedRecordsAreCleanedAndClamped) {
    install(make_record(1, 2));
    Json blocks = Json::array();
    // U+FFFC is the character Qt uses in the text to mark an embedded object. Left in pasted text
    // it would stand for an object that does not exist.
    blocks.push_back(paragraph_block(QStringLiteral("tiny\uFFFC"), Json::object(), Json{{"size", 4}}));
    blocks.push_back(paragraph_block(QStringLiteral("huge"), Json::object(), Json{{"size", 96}}));
    new_paragraph_at_end(*core);
    // The temporary owner lives until the end of the full expression, so the raw pointer stays
    // valid throughout the call.
    core->clipboard().paste(blocks_mime(blocks).get());
    EXPECT_FALSE(text().contains(QChar(0xFFFC)));
    const model::ProjectRecord captured = model::capture(document(), core->project());
    // Three records: the original, "tiny" in the formerly empty paragraph, and "huge" after it.
    ASSERT_EQ(captured.blocks.size(), 3u);
    // Sizes outside the range are pulled to its nearest limit: 4 becomes 6 and 96 becomes 72.
    EXPECT_EQ(captured.blocks[1]["runs"][0]["size"], 6.0);
    EXPECT_EQ(captured.blocks[2]["runs"][0]["size"], 72.0);
    EXPECT_NE(captured.blocks[1]["id"], blocks[0]["id"]);
}

TEST_F(ClipboardTest, MalformedRecordsAreRefusedAndBrokenRecordDataFallsBackToText) {
    install(make_record(1, 2));
    const QString before = text();
    // This is valid JSON, but the record has nothing except an id. Readable data with a wrong
    // structure gives a notice, and the text that comes along is not used in its place.
    const std::optional<Notice> notice = core->clipboard().paste(blocks_mime(Json::array({Json{{"id", "x"}}})).get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Paste");
    EXPECT_EQ(notice->text, "The clipboard contains an unsupported document structure.");
    EXPECT_EQ(text(), before);

    QMimeData broken;
    // This cannot be parsed at all, so the paste treats it differently from a malformed record: it
    // gives no notice and takes the plain text.
    broken.setData(QString::fromLatin1(BLOCKS_MIME), "{not json");
    broken.setText(QStringLiteral("plain words"));
    cursor().movePosition(QTextCursor::End);
    EXPECT_FALSE(core->clipboard().paste(&broken));
    EXPECT_TRUE(text().endsWith("plain words"));
}

TEST_F(ClipboardTest, ForeignHtmlPastesTextWithoutImagesOrLoading) {
    install(make_record(1, 2));
    QMimeData data;
    // Covers three ways of naming an outside resource: a double-quoted image source, a
    // single-quoted one in a self-closing tag, and a table background.
    data.setHtml(QStringLiteral("<p>Before <img src=\"file:///etc/hostname\"> middle "
                                "<img src='https://example.invalid/x.png'/> after</p>"
                                "<table background=\"file:///etc/hostname\"><tr><td>cell</td></tr></table>"));
    new_paragraph_at_end(*core);
    core->clipboard().paste(&data);
    // The pattern accepts any number of spaces, since removing an image leaves the spaces from
    // both of its sides.
    EXPECT_TRUE(text().contains(QRegularExpression(QStringLiteral("Before +middle +after")))) << text().toStdString();
    EXPECT_FALSE(text().contains(QChar(0xFFFC)));

    const QString stripped = model::strip_external_images(data.html());
    EXPECT_FALSE(stripped.contains("file:"));
    EXPECT_FALSE(stripped.contains("https:"));
    // The program's own image scheme has to pass through unchanged, otherwise pictures belonging
    // to the manuscript would be stripped along with foreign ones.
    EXPECT_EQ(model::strip_external_images(QStringLiteral("<img src=\"evrelle-image://abc\">")),
              "<img src=\"evrelle-image://abc\">");
}

TEST_F(ClipboardTest, AListFromAnotherProgramArrivesAsOneListWithOneFreshId) {
    install(make_record(1, 2));
    QMimeData data;
    data.setHtml(QStringLiteral("<ol><li>first</li><li>second</li></ol>"));
    new_paragraph_at_end(*core);
    const int first = cursor().blockNumber();
    core->clipboard().paste(&data);
    ASSERT_EQ(document().blockCount(), first + 2) << "the first item takes the empty paragraph's place";
    const QTextBlock item = block(first);
    EXPECT_EQ(item.text(), "first");
    ASSERT_TRUE(item.textList());
    // Compares list objects, not looks: two separate lists with one item each would also show
    // numbering but fail here.
    EXPECT_EQ(item.textList(), item.next().textList());
    const Json blocks = model::capture(document(), core->project()).blocks;
    const Json& id = blocks[size_t(first)]["list"]["id"];
    ASSERT_TRUE(id.is_string());
    EXPECT_FALSE(id.get<std::string>().empty());
    EXPECT_EQ(blocks[size_t(first) + 1]["list"]["id"], id);
    EXPECT_EQ(blocks[size_t(first)]["list"]["numberFormat"], "decimal");
    core->undo();
    // The empty paragraph made beforehand survives, so with first equal to 1 the count goes from 3
    // back to 2.
    EXPECT_EQ(document().blockCount(), first + 1) << "one undo step";
    EXPECT_FALSE(block(first).textList());
}

TEST_F(ClipboardTest, ImageOnlyDataFromAnotherProgramDoesNothing) {
    install(make_record(1, 2));
    QMimeData data;
    data.setImageData(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_FALSE(core->clipboard().paste(&data));
    // An unchanged text would not be enough here. An empty edit could still leave an undo step,
    // and this rules that out.
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(ClipboardTest, NestedTablesAndTablesInsideTablesAreRefused) {
    install(make_record(1, 2));
    QMimeData nested;
    nested.setHtml(QStringLiteral("<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>"));
    std::optional<Notice> notice = core->clipboard().paste(&nested);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Paste Table");
    EXPECT_EQ(notice->text, "Nested tables are not supported; use separate tables.");

    // Table records are refused while the caret is in a table; plain cell text pastes normally.
    QTextCursor end(&document());
    end.movePosition(QTextCursor::End);
    QTextTable* table = end.insertTable(1, 2);
    cursor().setPosition(table->cellAt(0, 1).firstPosition());
    Json cell = paragraph_block(QStringLiteral("cell"));
    // The tableCell entry is what makes this paragraph record part of a table, and so subject to
    // the refusal.
    cell["tableCell"] = Json{{"table", to_std(uid())}, {"row", 0}, {"column", 0}};
    const QString before = text();
    notice = core->clipboard().paste(blocks_mime(Json::array({cell})).get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Paste Table");
    EXPECT_EQ(notice->text, "Place the cursor outside the current table to paste another table. "
                            "Cell text can be pasted normally.");
    EXPECT_EQ(text(), before);
    QMimeData words;
    words.setText(QStringLiteral("plain"));
    core->clipboard().paste(&words);
    EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().block().text(), "plain");
}

TEST_F(ClipboardTest, CopiedTablePastesWithItsStructureOutsideTables) {
    const Json spec = {{"rows", 2}, {"columns", 3}, {"headerRows", 1}, {"border", 15}, {"widths", {{2, 20}, {2, 30}, {2, 50}}}};
    install(evrelle::testing::table_record(spec));
    auto table_texts = [](const QTextTable& table) {
        QStringList texts;
        for (const QTextTableCell& cell : model::cells(table)) texts << cell.firstCursorPosition().block().text();
        return texts;
    };
    const QTextTable& source = *model::tables(document()).front();
    // Taken as a value before any paste, so the later comparisons do not depend on the source
    // table staying as it is.
    const Json described = model::describe(source);

    // The whole table, and a selection from the paragraph before it to the one after it.
    cursor().setPosition(source.cellAt(0, 1).firstPosition());
    ASSERT_TRUE(core->selection().select_current_table());
    const std::unique_ptr<QMimeData> table_only = core->clipboard().selection_mime();
    cursor().setPosition(0);
    cursor().movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Both selections are captured before the first paste, so the wider one holds a single table
    // even though the document gains more later.
    const std::unique_ptr<QMimeData> around = core->clipboard().selection_mime();

    for (const QMimeData* data : {table_only.get(), around.get()}) {
        new_paragraph_at_end(*core);
        ASSERT_FALSE(core->clipboard().paste(data));
    }
    const std::vector<QTextTable*> found = model::tables(document());
    // The source and one table from each paste. A table split in two, or merged with its
    // neighbour, would change this count.
    ASSERT_EQ(found.size(), 3u);
    for (const QTextTable* table : found) {
        EXPECT_EQ(model::describe(*table), described);
        // The structure alone does not show where text ended up. The names give row and column, so
        // a cell in the wrong place breaks the order.
        EXPECT_EQ(table_texts(*table), QStringList({"r0c0", "r0c1", "r0c2", "r1c0", "r1c1", "r1c2"}));
    }
    const model::ProjectRecord captured = model::capture(document(), core->project());
    EXPECT_NO_THROW(model::validate(captured));

    // Inside a table the same data is refused.
    cursor().setPosition(found[1]->cellAt(1, 1).firstPosition());
    const QString before = text();
    const std::optional<Notice> notice = core->clipboard().paste(table_only.get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Paste Table");
    EXPECT_EQ(text(), before);
}

TEST_F(ClipboardTest, PastingOnASceneBreakGoesIntoTheParagraphAfterIt) {
    install(make_record(1, 2));
    cursor().movePosition(QTextCursor::End);
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    // One position past the start puts the caret inside the break's own text, where a plain
    // insertion would alter the "* * *".
    cursor().setPosition(block(1).position() + 1);
    QMimeData data;
    data.setText(QStringLiteral("pasted"));
    core->clipboard().paste(&data);
    EXPECT_EQ(block(1).text(), "* * *");
    EXPECT_EQ(block(2).text(), "pasted");
}

TEST_F(ClipboardTest, CopiedImageParagraphsCarryTheirPictures) {
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    pixel.save(&buffer, "PNG");
    const QString image_id = uid();
    model::ProjectRecord project = make_record(2, 3);
    // The picture's bytes are stored under a key made from its id, and the run added next refers
    // to them by that id alone. The two must match for the image to be found.
    project.extra.set("images/" + to_std(image_id), png);
    project.blocks[1]["runs"].push_back(Json{{"image", {{"id", to_std(image_id)}, {"width", 300}, {"height", 300}}}});
    install(project);
    std::unique_ptr<QMimeData> data = copy_blocks(1, 1);
    ASSERT_TRUE(data);

    new_paragraph_at_end(*core);
    core->clipboard().paste(data.get());
    const model::ProjectRecord captured = model::capture(document(), core->project());
    // The one pasted paragraph joins the empty caret paragraph.
    ASSERT_EQ(captured.blocks.size(), 3u);
    // Within the same manuscript the picture keeps its id, unlike paragraphs and lists, which get
    // fresh ones.
    EXPECT_EQ(captured.blocks[2]["runs"].back()["image"]["id"], to_std(image_id));

    // Another manuscript embeds the picture that came with the paragraphs, and can save it.
    EditingCore other;
    other.set_project(make_record(1, 2));
    new_paragraph_at_end(other);
    other.clipboard().paste(data.get());
    const model::ProjectRecord embedded = model::capture(*other.document(), other.project());
    EXPECT_EQ(embedded.blocks[1]["runs"].back()["image"]["id"], to_std(image_id));
    ASSERT_TRUE(embedded.extra.get("images/" + to_std(image_id)));
    // The stored bytes must equal the original PNG exactly, so the picture may not be encoded anew
    // on its way through the clipboard.
    EXPECT_EQ(*embedded.extra.get("images/" + to_std(image_id)), png);
    EXPECT_NO_THROW(model::validate(embedded));

    // Without the pictures (or with bytes that are no picture) the text comes and the image stays out.
    for (const QByteArray& pictures : {QByteArray(), QByteArray("{\"" + image_id.toUtf8() + "\": \"bm90IGFuIGltYWdl\"}")}) {
        SCOPED_TRACE(pictures.toStdString());
        QMimeData stripped;
        // Copies each format except the pictures, so the records still name an image whose bytes
        // are absent or, in the second round, unusable.
        for (const QString& format : data->formats())
            if (format != QLatin1String(BLOCK_IMAGES_MIME)) stripped.setData(format, data->data(format));
        if (!pictures.isEmpty()) stripped.setData(QString::fromLatin1(BLOCK_IMAGES_MIME), pictures);
        EditingCore third;
        third.set_project(make_record(1, 2));
        new_paragraph_at_end(third);
        third.clipboard().paste(&stripped);
        EXPECT_EQ(third.document()->blockCount(), 2);
        const model::ProjectRecord captured_third = model::capture(*third.document(), third.project());
        for (const Json& run : captured_third.blocks[1]["runs"]) EXPECT_FALSE(run.contains("image"));
        // Nothing may be stored for the picture that was left out, or the project would keep data
        // to which no paragraph refers.
        EXPECT_TRUE(captured_third.extra.empty());
    }
}

TEST_F(ClipboardTest, PastePlainInsertsLinesAsParagraphsInOneStep) {
    install(make_record(1, 2));
    // Mixes both line endings on purpose. If the carriage return were taken as a break of its own,
    // an extra empty paragraph would appear.
    QGuiApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\nthree"));
    cursor().movePosition(QTextCursor::End);
    core->clipboard().paste_plain();
    // The first line continues the paragraph at the caret, so three lines add two blocks to the
    // one already there.
    EXPECT_EQ(document().blockCount(), 3);
    EXPECT_TRUE(text().endsWith("one\ntwo\nthree"));
    core->undo();
    EXPECT_EQ(document().blockCount(), 1);
}

TEST_F(ClipboardTest, TypedTextSurvivesCaptureSaveLoadAndPopulate) {
    install(make_record(1, 3));
    cursor().movePosition(QTextCursor::End);
    TypingCommands& typing = core->typing();
    typing.insert_typing_text(QStringLiteral("Typed"));
    typing.newline();
    typing.insert_typing_text(QStringLiteral("Second line"));
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    // No newline is typed after the break, because insert_break() leaves the caret in a paragraph
    // that can take text.
    typing.insert_typing_text(QStringLiteral("After"));

    const model::ProjectRecord captured = model::capture(document(), core->project());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("round.pmq"));
    model::safe_save(path, captured);
    const model::ProjectRecord loaded = model::load(path);
    model::SafeDocument reloaded;
    model::populate(reloaded, loaded);
    EXPECT_EQ(reloaded.toPlainText(), text());
    const model::ProjectRecord again = model::capture(reloaded, loaded);
    // A fatal check, because the loop below uses the same index for both lists and would read past
    // the end of a shorter one.
    ASSERT_EQ(again.blocks.size(), captured.blocks.size());
    for (size_t i = 0; i < again.blocks.size(); ++i) {
        // Formatting, text and block type are compared field by field. Identities are not part of
        // this comparison.
        EXPECT_EQ(again.blocks[i]["paragraph"], captured.blocks[i]["paragraph"]) << i;
        EXPECT_EQ(again.blocks[i]["runs"], captured.blocks[i]["runs"]) << i;
        EXPECT_EQ(again.blocks[i]["type"], captured.blocks[i]["type"]) << i;
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
