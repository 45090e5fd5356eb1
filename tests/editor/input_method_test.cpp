// Input-method events and queries: composition shown but never in the document, commits as
// undo steps of their own, read-only editors, and the answers about the caret's paragraph.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"

#include <QInputMethodEvent>

namespace evrelle::editor::testing {
namespace {

class InputMethodTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor->setFocus();
    }
    // Sends one input-method event straight to the editor; sendEvent returns only after it is
    // handled, so the checks can follow at once. The start counts from the caret and the length
    // gives the characters the commit replaces, so the defaults of 0 and 0 insert at the caret.
    void compose(const QString& preedit, const QString& commit = {}, int start = 0, int length = 0) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit, start, length);
        QApplication::sendEvent(editor.get(), &event);
    }
};

TEST_F(InputMethodTest, ACompositionShowsWithoutChangingTheDocumentUntilItIsCommitted) {
    QTest::keyClicks(editor.get(), QStringLiteral("ab"));
    // Equal text could hide an insertion that was taken back; the document's revision grows with
    // each edit and would show it.
    const int revision = editor->core().document()->revision();
    compose(QStringLiteral("´"));
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(editor->core().document()->revision(), revision);
    EXPECT_EQ(editor->preedit(), "´");
    compose({}, QStringLiteral("é"));
    EXPECT_EQ(text(), "abé");
    EXPECT_TRUE(editor->preedit().isEmpty());
    // The first undo takes back only the é and the second the typed "ab", so a commit must not be
    // merged into the typing before it.
    editor->commands().undo();
    EXPECT_EQ(text(), "ab");
    editor->commands().undo();
    EXPECT_EQ(text(), "");
}

TEST_F(InputMethodTest, ReadOnlyEditorsTakeNoCommitAndSayTheyAreNotEnabled) {
    install(make_record(1, 3));
    editor->core().set_read_only(true);
    const QString before = text();
    compose(QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(text(), before);
    EXPECT_TRUE(editor->preedit().isEmpty());
    EXPECT_FALSE(editor->inputMethodQuery(Qt::ImEnabled).toBool());
    editor->core().set_read_only(false);
    EXPECT_TRUE(editor->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(InputMethodTest, QueriesDescribeTheCaretsParagraph) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block(QStringLiteral("First one.")));
    project.blocks.push_back(paragraph_block(QStringLiteral("Second one.")));
    install(project);
    QTextCursor selection(editor->core().document());
    selection.setPosition(6);                                // "one." of the first paragraph
    // "First one." has 10 characters and its paragraph break takes one more, so the second
    // paragraph starts at 11 and the caret lands after "Second".
    selection.setPosition(11 + 6, QTextCursor::KeepAnchor);  // into the second
    editor->core().set_cursor(selection);
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImSurroundingText).toString(), "Second one.");
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImCursorPosition).toInt(), 6);
    // Counted from the start of the caret's paragraph: the anchor is at 6 in the document, which
    // gives 6 - 11 = -5.
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImAnchorPosition).toInt(), -5);
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImCurrentSelection).toString(),
              QStringLiteral("one.") + QChar(QChar::ParagraphSeparator) + "Second");
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImCursorRectangle).toRectF(),
              editor->caret_rect().translated(editor->viewport()->pos()));
}

}  // namespace
}  // namespace evrelle::editor::testing
