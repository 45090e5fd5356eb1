// Paste against hostile data in the program's own clipboard formats: nesting past the bound
// falls back as any unreadable record data does, while records nested to the bound still paste.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"

#include "common/json_writer.h"
#include "editor/core/paste_records.h"
#include "editor/core/text_box_commands.h"
#include "model/mapping/document.h"
#include "support/hostile_corpus.h"

#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

namespace evrelle::editor::testing {
namespace {

using evrelle::testing::Nesting;
using evrelle::testing::nested;

// Sets up an editor holding one short paragraph with the caret at its end, so each test can paste
// crafted clipboard data and read the outcome from the end of the text. The tests build a
// QMimeData with one of the program's formats, often with plain text beside it, and hand it to the
// paste command. Which of the two arrived shows whether the data was accepted or the paste fell
// back. A repeating timer runs beside them and closes message boxes, and the count it keeps is
// shared state that a test expecting a message must set back to zero.
class HostileClipboardTest : public EditorTest {
protected:
    // No paste here shows a message; one that does is closed and counted, so a fault fails the
    // test rather than waiting forever.
    int boxes = 0;
    QTimer closer;

    void SetUp() override {
        EditorTest::SetUp();
        closer.setInterval(20);
        // A modal message runs its own event loop, in which timers still fire, so this handler can
        // close the box while the paste that opened it is still waiting.
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        closer.start();
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(paragraph_block(QStringLiteral("Already here.")));
        install(project);
        // Pastes go in at the caret, and the tests look at the end of the text, so the caret has
        // to start there.
        editor->core().cursor().movePosition(QTextCursor::End);
    }
    // Reads the styles through a fresh capture, as a saved record would hold them; null when the
    // settings have none.
    Json styles() const { return model::capture(*editor->core().document(), editor->core().project()).settings.value("styles", Json()); }
};

// Each deep text is tried twice: first as the records themselves, where the plain text must win,
// then as the styles beside good records, where the records must win and the styles stay as they
// were.
TEST_F(HostileClipboardTest, DeepRecordDataFallsBackToTextAndDeepStylesAreIgnored) {
    std::vector<QByteArray> deep = {QByteArray::fromStdString(nested(100'000, Nesting::ARRAYS))};
    // Adds the corpus files whose names mark them as deep to the generated text of 100,000 nested
    // arrays.
    for (const auto& [name, bytes] : evrelle::testing::hostile_files(QStringLiteral("json")))
        if (name.startsWith(QLatin1String("deep-"))) deep.push_back(bytes);
    const Json records = Json::array({paragraph_block(QStringLiteral(" From records."))});
    // Captured before the first paste, so a style added by any pass shows as a difference.
    const Json registry = styles();
    for (const QByteArray& text : deep) {
        QMimeData blocks;
        blocks.setData(QString::fromLatin1(BLOCKS_MIME), text);
        blocks.setText(QStringLiteral(" Plain words."));
        editor->commands().paste(&blocks);
        // The two pastes of a pass end in different words, so this check can't be met by text left
        // over from the paste before it.
        EXPECT_TRUE(this->text().endsWith(QLatin1String("Plain words."))) << this->text().toStdString();

        QMimeData with_styles;
        with_styles.setData(QString::fromLatin1(BLOCKS_MIME), QByteArray::fromStdString(write_json(records)));
        with_styles.setData(QString::fromLatin1(STYLES_MIME), text);
        editor->commands().paste(&with_styles);
        EXPECT_TRUE(this->text().endsWith(QLatin1String("From records."))) << this->text().toStdString();
        EXPECT_EQ(styles(), registry);
    }
    EXPECT_EQ(boxes, 0);
}

TEST_F(HostileClipboardTest, RecordsNestedToTheBoundStillPaste) {
    // The block is one level of its entry and the list one more around it.
    Json block = paragraph_block(QStringLiteral(" Deep record."));
    // The result is dereferenced, so the nested text must itself be within what parse_json
    // accepts.
    block["zz"] = *parse_json(nested(MAX_JSON_DEPTH - 1, Nesting::MIXED));
    QMimeData data;
    data.setData(QString::fromLatin1(BLOCKS_MIME), QByteArray::fromStdString(write_json(Json::array({block}))));
    // Ends differently from the record's text, so a wrong fallback can't pass for a pasted record.
    data.setText(QStringLiteral(" Fallback."));
    editor->commands().paste(&data);
    EXPECT_TRUE(text().endsWith(QLatin1String("Deep record."))) << text().toStdString();
    EXPECT_EQ(boxes, 0);
}

TEST_F(HostileClipboardTest, BoxDataThatIsNoValidBoxFallsBackToTheEntryText) {
    const auto files = evrelle::testing::hostile_files(QStringLiteral("text_box"));
    // Without this an empty corpus would leave just the oversized case, and the test would pass
    // having tried almost nothing.
    ASSERT_FALSE(files.empty());
    std::map<QString, QByteArray> cases(files.begin(), files.end());
    // Well-formed JSON whose text alone is 17 × 1024 × 1024 = 17,825,792 bytes, so its size and
    // not its syntax sets it apart.
    cases[QStringLiteral("over-16-mib")] = "{\"text\": \"" + QByteArray(17 * 1024 * 1024, 'a') + "\"}";
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        // The file's name decides the expected outcome: a "valid-" file must add one box, and the
        // others must add none and paste the words instead.
        const bool valid = name.startsWith(QLatin1String("valid-"));
        // Boxes from earlier cases stay in the document, so the check compares with the count just
        // before this paste.
        const size_t before = editor->core().text_boxes().all_text_box_fragments().size();
        QMimeData data;
        data.setData(QString::fromLatin1(TEXT_BOX_MIME), bytes);
        data.setText(QStringLiteral(" Fallback words."));
        editor->commands().paste(&data);
        EXPECT_EQ(editor->core().text_boxes().all_text_box_fragments().size(), before + (valid ? 1 : 0));
        EXPECT_EQ(text().endsWith(QLatin1String("Fallback words.")), !valid);
        if (!valid) {
            // With nothing else in the entry the author is told.
            QMimeData alone;
            alone.setData(QString::fromLatin1(TEXT_BOX_MIME), bytes);
            const QString unchanged = text();
            editor->commands().paste(&alone);
            EXPECT_EQ(text(), unchanged);
            // The count rises on a tick of the timer, which may come after paste has returned, so
            // it is waited for.
            EXPECT_TRUE(wait_until([this] { return boxes > 0; }));
            // Cleared so that the next invalid case has to raise its own message, and so that the
            // final check sees just the unexpected ones.
            boxes = 0;
        }
        // Puts the caret back at the end, where the next case's fallback words must land for the
        // check on the text's end to work.
        editor->core().cursor().movePosition(QTextCursor::End);
    }
    EXPECT_EQ(boxes, 0);
}

}  // namespace
}  // namespace evrelle::editor::testing
