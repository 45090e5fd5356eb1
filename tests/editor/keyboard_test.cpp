// Keyboard and typing: undo grouping, paragraph and break commands, caret keys, read-only.
#include "editor_fixture.h"

#include "model/mapping/document_format.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QTextList>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

class KeyboardTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor->setFocus();
    }
    void type(const QString& text) { QTest::keyClicks(editor.get(), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(editor.get(), key, modifiers); }
    int undo_steps() {
        int steps = 0;
        while (editor->document()->isUndoAvailable()) editor->undo(), ++steps;
        return steps;
    }
    QString block_id(int index) const {
        return editor->document()->findBlockByNumber(index).blockFormat().stringProperty(slot::BLOCK_ID);
    }
};

TEST_F(KeyboardTest, TypingIsGroupedIntoUndoStepsByPausesAndOtherCommands) {
    type("abc");
    QTest::qWait(1400);  // a pause longer than the typing group
    type("def");
    EXPECT_EQ(text(), "abcdef");
    EXPECT_EQ(undo_steps(), 2);
    EXPECT_EQ(text(), "");

    type("abc");
    key(Qt::Key_Left);
    type("x");
    EXPECT_EQ(text(), "abxc");
    EXPECT_EQ(undo_steps(), 2);

    // A long burst without a pause is one step.
    for (int i = 0; i < 8; ++i) {
        type("word ");
        QTest::qWait(150);
    }
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_EQ(text(), "");
}

TEST_F(KeyboardTest, EnterSplitsAndBackspaceJoinsParagraphs) {
    install(make_record(1, 3));
    const QString original = text();
    const QString first_id = block_id(0);
    editor->cursor().setPosition(7);
    key(Qt::Key_Return);
    ASSERT_EQ(editor->document()->blockCount(), 2);
    EXPECT_EQ(block_id(0), first_id);
    EXPECT_NE(block_id(1), first_id);
    EXPECT_FALSE(block_id(1).isEmpty());
    EXPECT_EQ(editor->document()->findBlockByNumber(1).blockFormat().textIndent(),
              editor->document()->findBlockByNumber(0).blockFormat().textIndent());
    key(Qt::Key_Backspace);
    EXPECT_EQ(editor->document()->blockCount(), 1);
    EXPECT_EQ(text(), original);

    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor->document()->blockCount(), 1);
    EXPECT_TRUE(editor->document()->findBlockByNumber(0).text().contains(QChar(0x2028)));
}

TEST_F(KeyboardTest, EnterAfterAHeadingContinuesInNormal) {
    model::ProjectRecord project = make_record(1, 2);
    project.blocks[0]["paragraph"] = Json{{"style", "Heading 2"}, {"styleId", "heading2"}};
    install(project);
    editor->cursor().movePosition(QTextCursor::End);
    key(Qt::Key_Return);
    const QTextBlockFormat format = editor->cursor().block().blockFormat();
    EXPECT_EQ(format.stringProperty(slot::STYLE_ID), "normal");
    EXPECT_EQ(format.headingLevel(), 0);
    EXPECT_EQ(editor->document()->findBlockByNumber(0).blockFormat().stringProperty(slot::STYLE_ID), "heading2");
}

TEST_F(KeyboardTest, EnterOnAPageBreakGivesAPlainParagraph) {
    model::ProjectRecord project = make_record(2, 3);
    project.blocks[1]["type"] = "pageBreak";
    project.blocks[1]["paragraph"] = Json{{"suppressHeader", true}, {"dropCapLines", 3}};
    install(project);
    editor->cursor().movePosition(QTextCursor::End);
    key(Qt::Key_Return);
    const QTextBlockFormat format = editor->cursor().block().blockFormat();
    EXPECT_EQ(format.stringProperty(slot::BLOCK_KIND), "paragraph");
    EXPECT_FALSE(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_FALSE(format.boolProperty(slot::SUPPRESS_HEADER));
    EXPECT_FALSE(format.hasProperty(slot::DROP_CAP_LINES));
}

TEST_F(KeyboardTest, EnterInAnEmptyListItemEndsTheList) {
    install(make_record(1, 2));
    editor->cursor().movePosition(QTextCursor::End);
    editor->cursor().createList(QTextListFormat::ListDisc);
    key(Qt::Key_Return);
    EXPECT_TRUE(editor->cursor().block().textList());  // a non-empty item continues its list
    key(Qt::Key_Return);
    EXPECT_FALSE(editor->cursor().block().textList());
    EXPECT_EQ(editor->document()->blockCount(), 2);
}

TEST_F(KeyboardTest, SceneBreaksNeverSplitAParagraphAndTypingLeavesThem) {
    install(make_record(1, 4));
    const QString paragraph = editor->document()->firstBlock().text();
    editor->cursor().setPosition(5);
    editor->insert_break(QStringLiteral("sceneBreak"));
    ASSERT_EQ(editor->document()->blockCount(), 3);
    EXPECT_EQ(editor->document()->findBlockByNumber(0).text(), paragraph);
    EXPECT_EQ(editor->document()->findBlockByNumber(1).text(), "* * *");
    EXPECT_EQ(editor->document()->findBlockByNumber(1).blockFormat().stringProperty(slot::BLOCK_KIND), "sceneBreak");
    EXPECT_EQ(editor->cursor().blockNumber(), 2);

    // Typing on the break line goes into a new paragraph after it; one undo removes both.
    editor->cursor().setPosition(editor->document()->findBlockByNumber(1).position() + 2);
    type("Hi");
    ASSERT_EQ(editor->document()->blockCount(), 4);
    EXPECT_EQ(editor->document()->findBlockByNumber(1).text(), "* * *");
    EXPECT_EQ(editor->document()->findBlockByNumber(2).text(), "Hi");
    editor->undo();
    EXPECT_EQ(editor->document()->blockCount(), 3);
}

TEST_F(KeyboardTest, PageBreakMovesTheRestOntoANewPage) {
    install(make_record(1, 4));
    editor->cursor().setPosition(5);
    editor->insert_break(QStringLiteral("pageBreak"));
    ASSERT_EQ(editor->document()->blockCount(), 2);
    const QTextBlock second = editor->document()->findBlockByNumber(1);
    EXPECT_EQ(second.blockFormat().stringProperty(slot::BLOCK_KIND), "pageBreak");
    EXPECT_FALSE(second.text().isEmpty());
    editor->repaginate();
    EXPECT_EQ(editor->page_layout().pages(), 2);
}

TEST_F(KeyboardTest, PageKeysMoveByTheViewportInLines) {
    model::ProjectRecord project = model::new_project();
    for (int i = 0; i < 200; ++i) project.blocks.push_back(paragraph_block(QStringLiteral("line %1").arg(i)));
    install(project);
    const auto lines_moved = [&](int height, double zoom) {
        editor->set_zoom(zoom * 100);
        editor->resize(1900, height + (editor->height() - viewport()->height()));
        EXPECT_EQ(viewport()->height(), height);
        editor->cursor().setPosition(0);
        key(Qt::Key_PageDown);
        return editor->cursor().blockNumber();
    };
    EXPECT_EQ(lines_moved(660, 1.0), 30);
    EXPECT_EQ(lines_moved(660, 2.0), 15);
    EXPECT_EQ(lines_moved(10, 1.0), 1);
}

TEST_F(KeyboardTest, TabOutsideTablesAndListsInsertsATab) {
    type("a");
    key(Qt::Key_Tab);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(text(), "a\t\t");
    EXPECT_TRUE(editor->hasFocus());
}

TEST_F(KeyboardTest, ControlBackspaceAndDeleteRemoveWords) {
    type("one two three");
    key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(text(), "one two ");
    key(Qt::Key_Home);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(text(), "two ");
}

TEST_F(KeyboardTest, AltWithoutControlNeverTypes) {
    // On Linux Alt with a letter still carries the letter; Ctrl+Alt is how AltGr arrives elsewhere.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        const char* text;
        bool typed;
    };
    for (bool read_only : {false, true}) {
        editor->set_read_only(read_only);
        for (const Case& c : {Case{Qt::AltModifier, "q", false}, Case{Qt::AltModifier | Qt::ShiftModifier, "Q", false},
                              Case{Qt::ControlModifier | Qt::AltModifier, "@", true},
                              Case{Qt::ControlModifier, "q", false}, Case{Qt::NoModifier, "q", true}}) {
            const QString before = text();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, c.modifiers, QString::fromLatin1(c.text));
            QApplication::sendEvent(editor.get(), &press);
            const bool typed = c.typed && !read_only;
            EXPECT_EQ(text(), typed ? before + c.text : before) << c.text << int(c.modifiers) << read_only;
            if (!c.typed) {
                EXPECT_FALSE(press.isAccepted()) << "left to the menus and shortcuts: " << c.text;
            }
        }
    }
}

TEST_F(KeyboardTest, ReadOnlyEditorsMoveButNeverEdit) {
    install(make_record(2, 3));
    const QString before = text();
    editor->set_read_only(true);
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(editor->cursor().position(), 2);
    EXPECT_TRUE(editor->cursor().hasSelection());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), before.mid(1, 1));
    type("zz");
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Delete, Qt::Key_Backspace}) key(k);
    editor->insert_break(QStringLiteral("pageBreak"));
    EXPECT_FALSE(editor->insert_special_character(QStringLiteral("§")));
    EXPECT_EQ(text(), before);
    EXPECT_FALSE(editor->document()->isUndoAvailable());
}

TEST_F(KeyboardTest, OptionalHyphensAreInsertedAndRemovedPerParagraph) {
    install(make_record(2, 3));
    QTextCursor& cursor = editor->cursor();
    cursor.setPosition(3);
    editor->insert_optional_hyphen();
    const int second = editor->document()->findBlockByNumber(1).position();
    cursor.setPosition(second + 3);
    editor->insert_optional_hyphen();
    EXPECT_EQ(text().count(QChar(0x00AD)), 2);

    editor->remove_optional_hyphens();  // only the caret's paragraph
    EXPECT_EQ(text().count(QChar(0x00AD)), 1);
    EXPECT_FALSE(editor->document()->findBlockByNumber(1).text().contains(QChar(0x00AD)));

    cursor.setPosition(second + 1);
    const int undo_before = editor->document()->availableUndoSteps();
    editor->remove_optional_hyphens();  // nothing to remove: no undo step
    EXPECT_EQ(editor->document()->availableUndoSteps(), undo_before);
}

TEST_F(KeyboardTest, TypingAfterATextBoxAnchorUsesTheManuscriptFont) {
    install(make_record(1, 2));
    QTextCharFormat box;
    box.setProperty(slot::TEXT_BOX_DATA, QStringLiteral(R"({"id":"x","text":"box"})"));
    box.setProperty(QTextFormat::FontPixelSize, 1.0);
    editor->cursor().movePosition(QTextCursor::End);
    editor->cursor().insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), box);
    editor->cursor_updated();
    type("after");
    const QTextCursor probe = [&] {
        QTextCursor c(editor->document());
        c.movePosition(QTextCursor::End);
        return c;
    }();
    EXPECT_FALSE(probe.charFormat().hasProperty(slot::TEXT_BOX_DATA));
    EXPECT_TRUE(text().endsWith("after"));
}

}  // namespace
}  // namespace evrelle::editor::testing
