// The clipboard commands live in the core; the editor shows a refused paste as an information box.
#include "editor_fixture.h"

#include "common/json_writer.h"
#include "editor/core/paste_records.h"

#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

namespace evrelle::editor::testing {
namespace {

// Accepts the next message box and remembers its title and text.
struct MessageCatcher {
    QString title, text;
    MessageCatcher() { arm(); }
    void arm() {
        QTimer::singleShot(20, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            } else {
                arm();
            }
        });
    }
};

TEST_F(EditorTest, ARefusedPasteShowsWhyInAnInformationBox) {
    install(make_record(1, 2));
    const QString before = text();
    QMimeData data;
    data.setData(QString::fromLatin1(BLOCKS_MIME), QByteArray::fromStdString(write_json(Json::array({Json{{"id", "x"}}}))));
    MessageCatcher message;
    editor->commands().paste(&data);
    EXPECT_EQ(message.title, "Paste");
    EXPECT_EQ(message.text, "The clipboard contains an unsupported document structure.");
    EXPECT_EQ(text(), before);
}

}  // namespace
}  // namespace evrelle::editor::testing
