/*
 * Checks text boxes as objects: creating, updating, duplicating, copying, pasting, arranging and
 * nudging them, and what read-only mode and a lock refuse. The commands act on the selected box,
 * and creating, duplicating or pasting selects the new one, so record() reads the latest result.
 * Clipboard tests pass the record as JSON under TEXT_BOX_MIME, either straight to paste_text_box
 * or through ClipboardCommands, which can fall back to the entry's plain text.
 */
#include "editor/core/text_box_commands.h"

#include "common/json_writer.h"
#include "editor/core/clipboard_commands.h"
#include "editor_core/image_fixture.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace evrelle::editor::testing {
namespace {

class BoxObjectTest : public ImageTest {
protected:
    TextBoxCommands& boxes() { return core->text_boxes(); }
    Json record() { return boxes().selected_text_box().record; }
    int anchors() { return int(text().count(QChar(model::TEXT_BOX_CHARACTER))); }
    // A long book with the caret at its end, on the last page.
    void install_long_book() {
        install(book(40, 60));
        // One test puts a box on page 2, counted from 0, so three pages are the least that will
        // do. A failed ASSERT ends just this helper and not the test that called it.
        ASSERT_GE(core->page_layout().pages(), 3);
        cursor().movePosition(QTextCursor::End);
    }
    int last_page() { return core->page_layout().pages() - 1; }
    static Json box_at(double x, double y, int page) {
        return Json{{"page", page}, {"x", x}, {"y", y}, {"width", 200.0}, {"height", 100.0}};
    }
    std::unique_ptr<QMimeData> mime_of(const QByteArray& bytes, const QString& plain = {}) {
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(TEXT_BOX_MIME), bytes);
        if (!plain.isEmpty()) data->setText(plain);
        return data;
    }
};

TEST_F(BoxObjectTest, CreatingFillsDefaultsAndAnchorsAtTheCaretWhateverThePage) {
    install_long_book();
    const int caret = cursor().position();
    ASSERT_TRUE(boxes().create_text_box(box_at(30, 40, 0)));
    const Json box = record();
    EXPECT_EQ(boxes().selected_position(), caret);
    EXPECT_EQ(box["page"], 0) << "the record keeps the page it names";
    EXPECT_EQ(box["layout"], "front");
    EXPECT_EQ(box["z"], 0);
    EXPECT_EQ(box["text"], "");
    EXPECT_TRUE(box["linkTo"].is_null() && box["linkFrom"].is_null());
    EXPECT_EQ(box["font"], core->project().settings["font"]);
    EXPECT_EQ(box["id"].get<std::string>().size(), 36u);
    EXPECT_FALSE(model::text_box_data(cursor().charFormat())) << "typing after it carries no box";
    core->undo();
    EXPECT_EQ(anchors(), 0) << "one undo step";
}

TEST_F(BoxObjectTest, UpdateLaysChangesOverTheRecordInOneStep) {
    install(book());
    ASSERT_TRUE(boxes().create_text_box(Json{{"page", 0}, {"x", 1.0}, {"y", 2.0}, {"width", 100.0}, {"height", 50.0},
                                             {"fillColor", "#ff0000"}, {"styles", {{"a", {{"b", 1}}}}}}));
    // The merge is one level deep: styles becomes {"c": 2} and loses its key a, x becomes 5.5, and
    // y, which is not named, stays 2.
    ASSERT_TRUE(boxes().update_text_box(Json{{"fillColor", nullptr}, {"styles", {{"c", 2}}}, {"x", 5.5}}));
    Json box = record();
    // contains is asked first because operator[] on a non-const Json adds a missing key as null,
    // and the null check alone would then pass.
    EXPECT_TRUE(box.contains("fillColor") && box["fillColor"].is_null()) << "null is stored as null";
    EXPECT_EQ(box["styles"], (Json{{"c", 2}})) << "a key in the changes replaces the whole value";
    EXPECT_EQ(box["x"], 5.5);
    EXPECT_EQ(box["y"], 2.0);
    core->undo();
    EXPECT_EQ(record()["fillColor"], "#ff0000");
    EXPECT_EQ(record()["x"], 1.0);
}

TEST_F(BoxObjectTest, DuplicateAndPasteOffsetTheCopyAndRenewItsIdentity) {
    install_long_book();
    ASSERT_TRUE(boxes().create_text_box(Json{{"page", 2}, {"x", 100.0}, {"y", 50.0}, {"width", 200.0}, {"height", 100.0},
                                             {"linkTo", "x"}, {"text", "Grüße"}}));
    const Json original = record();
    // The copy is shifted by 12 both ways, from 100, 50 to 112, 62. It gets a new id and loses
    // linkTo, so two boxes do not claim the same link.
    ASSERT_TRUE(boxes().duplicate_text_box());
    const Json copy = record();
    EXPECT_EQ(copy["page"], 2);
    EXPECT_EQ(copy["x"], 112.0);
    EXPECT_EQ(copy["y"], 62.0);
    EXPECT_NE(copy["id"], original["id"]);
    EXPECT_TRUE(copy["linkTo"].is_null());
    EXPECT_EQ(anchors(), 2);

    // The clipboard entry: the record with sorted keys and spaced separators, non-ASCII kept.
    boxes().select(boxes().all_text_box_fragments().front().position);
    core->set_read_only(true);
    const std::unique_ptr<QMimeData> data = boxes().text_box_mime();
    core->set_read_only(false);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(QString::fromLatin1(TEXT_BOX_MIME)).toStdString(),
              write_json(original, JsonStyle::sorted_spaced()));
    EXPECT_TRUE(data->data(QString::fromLatin1(TEXT_BOX_MIME)).contains("\"text\": \"Grüße\""));
    EXPECT_EQ(data->text(), QStringLiteral("Grüße"));
    EXPECT_FALSE(data->hasHtml()) << "no HTML entry for a box without html";

    // Pasted twice with the caret on the last page: two boxes there, at the same place.
    cursor().movePosition(QTextCursor::End);
    std::vector<std::string> ids;
    // The page comes from the caret and the position from the entry plus 12. The offset does not
    // add up over pastes, so both boxes land at 112, 62, each with a new id.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(boxes().paste_text_box(*data), BoxPaste::pasted);
        EXPECT_EQ(record()["page"], last_page());
        EXPECT_EQ(record()["x"], 112.0);
        EXPECT_EQ(record()["y"], 62.0);
        ids.push_back(record()["id"]);
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], original["id"].get<std::string>());
}

TEST_F(BoxObjectTest, HostileOrInvalidBoxDataIsRefusedWithoutAChange) {
    install(book());
    std::string deep_styles = "{\"width\": 100, \"height\": 50, \"styles\": ";
    for (int i = 0; i < 70; ++i) deep_styles += "{\"a\": ";
    // Closes the 70 nested objects and the outer one, so the JSON is well formed and the depth is
    // what gets it refused.
    deep_styles += "1" + std::string(70, '}') + "}";
    // Width 23 and height 9601 are one step outside the limits; the paste after the loop takes 24
    // and 9600, which fixes both bounds.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "{width: 100"},
        {"an array", "[1, 2]"},
        {"width 23", R"({"width": 23, "height": 50})"},
        {"height above the maximum", R"({"width": 100, "height": 9601})"},
        {"nested 70 levels in styles", QByteArray::fromStdString(deep_styles)},
        {"100,000 levels", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"over 16 MiB", "{\"text\": \"" + QByteArray(20 * 1024 * 1024, 'a') + "\"}"},
    };
    const QString before = text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxes().paste_text_box(*mime_of(c.bytes)), BoxPaste::refused);
        EXPECT_EQ(text(), before);
        // Undo is unavailable after install, so a paste that inserted the box and then deleted it
        // again would fail here, though the text would be the same.
        EXPECT_FALSE(document().isUndoAvailable());
    }
    // A valid box still goes in, and the editor's paste takes the entry's text when the box fails.
    EXPECT_EQ(boxes().paste_text_box(*mime_of(R"({"width": 24, "height": 9600})")), BoxPaste::pasted);
    ClipboardCommands clipboard(*core);
    cursor().movePosition(QTextCursor::End);
    // An empty optional means no notice: the box entry fails, but the plain text beside it is
    // pasted instead. The second entry below has no plain text to fall back on, so that paste
    // returns a notice.
    EXPECT_FALSE(clipboard.paste(mime_of("[]", QStringLiteral("plain words")).get()));
    EXPECT_TRUE(text().contains(QStringLiteral("plain words")));
    const std::optional<Notice> notice = clipboard.paste(mime_of("[]").get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Paste"));
    EXPECT_EQ(notice->text, QStringLiteral("The clipboard contains an unsupported document structure."));
}

TEST_F(BoxObjectTest, ArrangingGoesPastEveryBoxAndImage) {
    model::ProjectRecord project = book();
    add_image(project, Json{{"width", 1500}, {"height", 1500}, {"layout", "front"}, {"z", 7}});
    for (int z : {0, 1, 2}) {
        Json box = box_at(10, 10, 0);
        box["id"] = to_std(uid());
        box["z"] = z;
        project.blocks[1]["runs"].push_back(Json{{"textBox", box}});
    }
    install(project);
    const std::vector<TextBoxFragment> all = boxes().all_text_box_fragments();
    ASSERT_EQ(all.size(), 3u);
    boxes().select(all[1].position);
    // The image at 7 is the highest of all, so the box at 1 goes to 8. Sent back, it goes below
    // the lowest other box, 0 - 1 = -1.
    ASSERT_TRUE(boxes().arrange_text_box(true));
    EXPECT_EQ(record()["z"], 8);
    ASSERT_TRUE(boxes().arrange_text_box(false));
    EXPECT_EQ(record()["z"], -1) << "below the box at 0";

    install(book());
    ASSERT_TRUE(boxes().create_text_box(box_at(10, 10, 0)));
    ASSERT_TRUE(boxes().arrange_text_box(false));
    EXPECT_EQ(record()["z"], -1);
}

TEST_F(BoxObjectTest, ReadOnlyAllowsOnlyCopyingAndLockedBoxesSwallowNudges) {
    install(book());
    ASSERT_TRUE(boxes().create_text_box(box_at(10, 10, 0)));
    ASSERT_TRUE(boxes().nudge_text_box(-10, 1));
    EXPECT_EQ(record()["x"], 0.0);
    EXPECT_EQ(record()["y"], 11.0);
    core->undo();
    EXPECT_EQ(record()["x"], 10.0) << "one step per nudge";

    const auto data = boxes().text_box_mime();
    core->set_read_only(true);
    EXPECT_TRUE(boxes().text_box_mime());
    EXPECT_FALSE(boxes().create_text_box(box_at(1, 1, 0)));
    EXPECT_FALSE(boxes().update_text_box(Json{{"x", 1}}));
    EXPECT_FALSE(boxes().duplicate_text_box());
    EXPECT_FALSE(boxes().arrange_text_box(true));
    // The entry is valid, so the answer is none and not refused, which stands for bad box data.
    EXPECT_EQ(boxes().paste_text_box(*data), BoxPaste::none);
    core->set_read_only(false);

    ASSERT_TRUE(boxes().update_text_box(Json{{"locked", true}}));
    // True means that the key was taken, not that the box moved: the lock leaves x at 10. With no
    // box selected the answer is false, and the key is free for other use.
    EXPECT_TRUE(boxes().nudge_text_box(1, 0)) << "the key is the box's";
    EXPECT_EQ(record()["x"], 10.0);
    boxes().clear_selection();
    EXPECT_FALSE(boxes().nudge_text_box(1, 0));
}

TEST_F(BoxObjectTest, CopyAndCutOfASelectedBoxUseTheBoxEntry) {
    install(book());
    ASSERT_TRUE(boxes().create_text_box(box_at(10, 10, 0)));
    ClipboardCommands clipboard(*core);
    clipboard.cut();
    EXPECT_EQ(anchors(), 0);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(TEXT_BOX_MIME)));
    core->undo();
    EXPECT_EQ(anchors(), 1) << "cut is one step";
    // paste() without an argument reads the system clipboard, which still holds the box from the
    // cut, as undo does not touch the clipboard.
    EXPECT_FALSE(clipboard.paste());
    EXPECT_EQ(anchors(), 2);

    // Text selected after the box was is what copying takes.
    cursor().setPosition(0);
    cursor().setPosition(3, QTextCursor::KeepAnchor);
    // The box is still selected, yet the later text selection decides. The clipboard still held
    // the box entry, so copying has to replace it for the last check to pass.
    ASSERT_TRUE(boxes().selected_text_box().valid());
    clipboard.copy();
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(TEXT_BOX_MIME)));
}

}  // namespace
}  // namespace evrelle::editor::testing
