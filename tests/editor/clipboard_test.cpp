// The clipboard commands live in the core; the editor shows a refused paste as an information box.
#include "editor_fixture.h"

#include "common/json_writer.h"
#include "editor/core/paste_records.h"
#include "support/answer_dialog.h"

#include <QMessageBox>
#include <QMimeData>

namespace evrelle::editor::testing {
namespace {

using evrelle::testing::answer_dialog;

// Hands a malformed block list straight to the paste command, so the system clipboard plays no
// part. The command opens a message box, whose title and text are noted before it is accepted;
// afterwards the manuscript must read as it did before.
TEST_F(EditorTest, ARefusedPasteShowsWhyInAnInformationBox) {
    install(make_record(1, 2));
    const QString before = text();
    QMimeData data;
    // The JSON is well formed and has the right format name, so the refusal comes from its
    // content.
    data.setData(QString::fromLatin1(BLOCKS_MIME), QByteArray::fromStdString(write_json(Json::array({Json{{"id", "x"}}}))));
    QString title, message;
    answer_dialog<QMessageBox>([&] { editor->commands().paste(&data); },
                               [&](QMessageBox& box) {
                                   title = box.windowTitle();
                                   message = box.text();
                                   box.accept();
                               });
    EXPECT_EQ(title, "Paste");
    EXPECT_EQ(message, "The clipboard contains an unsupported document structure.");
    EXPECT_EQ(text(), before);
}

}  // namespace
}  // namespace evrelle::editor::testing
