// The key map: keys reach their commands of the core, page keys step by the viewport, Tab stays
// in the editor, and read-only editors move and copy but never edit.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "fixtures/pictures.h"
#include "layout/book_layout.h"
#include "editor/core/special_text_commands.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QTextLayout>
#include <QTextList>

namespace evrelle::editor::testing {
namespace {

class KeyboardTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor->setFocus();
    }
    void type(const QString& text) { QTest::keyClicks(editor.get(), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(editor.get(), key, modifiers); }
};

TEST_F(KeyboardTest, KeysReachTheirCommands) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
    constexpr Qt::KeyboardModifiers control = Qt::ControlModifier;
    struct Case {
        const char* name;
        int caret;  // in "one two three"
        Keys keys;
        QString expected;
    };
    // Each case starts from a fresh copy of the 13-character paragraph. For "caret keys", End goes
    // to 13, Control+Left back to 8 before "three", and the x lands there. For "cut and paste",
    // Shift+Right selects the first o, Control+X removes it, and End and Control+V put it back at
    // the end: "ne two threeo". Control with Alt counts as text because AltGr arrives that way,
    // while Control alone does not.
    const std::vector<Case> cases = {
        {"typed text", 3, {{Qt::Key_X, none}}, "onex two three"},
        {"AltGr text", 3, {{Qt::Key_X, control | Qt::AltModifier}}, "onex two three"},
        {"Control text is no text", 3, {{Qt::Key_K, control}}, "one two three"},
        {"Escape is no text", 3, {{Qt::Key_Escape, none}}, "one two three"},
        {"Return", 3, {{Qt::Key_Return, none}}, QStringLiteral("one\u2029 two three")},
        {"Shift+Return", 3, {{Qt::Key_Return, Qt::ShiftModifier}}, QStringLiteral("one\u2028 two three")},
        {"Backspace", 3, {{Qt::Key_Backspace, none}}, "on two three"},
        {"Delete", 3, {{Qt::Key_Delete, none}}, "onetwo three"},
        {"Control+Backspace", 13, {{Qt::Key_Backspace, control}}, "one two "},
        {"Control+Delete", 0, {{Qt::Key_Delete, control}}, "two three"},
        {"caret keys", 0, {{Qt::Key_End, none}, {Qt::Key_Left, control}, {Qt::Key_X, none}}, "one two xthree"},
        {"select all and delete", 3, {{Qt::Key_A, control}, {Qt::Key_Delete, none}}, ""},
        {"cut and paste", 0, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_X, control}, {Qt::Key_End, none},
                              {Qt::Key_V, control}}, "ne two threeo"},
        {"undo and redo", 3, {{Qt::Key_X, none}, {Qt::Key_Z, control}}, "one two three"},
    };
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block(QStringLiteral("one two three")));
    for (const Case& c : cases) {
        install(project);
        editor->core().cursor().setPosition(c.caret);
        for (const auto& [pressed, modifiers] : c.keys) key(pressed, modifiers);
        // Raw text tells a paragraph break (U+2029) from a line break (U+2028).
        EXPECT_EQ(editor->core().document()->toRawText(), c.expected) << c.name;
    }
}

// Every paragraph fits on one line, so the block number counts the lines moved, and 200 of them
// keep the caret from reaching the end. The step is the viewport's height over the zoomed line
// height: 660 pixels give 30 lines at 100% and 15 at 200%, and a viewport lower than one line
// still moves by 1.
TEST_F(KeyboardTest, PageKeysMoveByTheViewportInLines) {
    model::ProjectRecord project = model::new_project();
    for (int i = 0; i < 200; ++i) project.blocks.push_back(paragraph_block(QStringLiteral("line %1").arg(i)));
    install(project);
    const auto lines_moved = [&](int height, double zoom) {
        editor->set_zoom(zoom * 100);
        // The editor can be taller than its viewport, so the difference is added to get the wanted
        // viewport height; the next line checks that it worked.
        editor->resize(1900, height + (editor->height() - viewport()->height()));
        EXPECT_EQ(viewport()->height(), height);
        editor->core().cursor().setPosition(0);
        key(Qt::Key_PageDown);
        return editor->core().cursor().blockNumber();
    };
    EXPECT_EQ(lines_moved(660, 1.0), 30);
    EXPECT_EQ(lines_moved(660, 2.0), 15);
    EXPECT_EQ(lines_moved(10, 1.0), 1);
}

// The flow keeps its own text layout for a paragraph beside a picture, apart from the one in the
// document. End, Down and Home must go by the flow's lines; keys that asked the document's layout
// would land in the wrong place, because its lines are longer.
TEST_F(KeyboardTest, CaretKeysFollowTheLinesWrappedAroundAPicture) {
    model::ProjectRecord project = make_record(2, 160);
    const QString id = uid();
    project.extra.set("images/" + to_std(id), evrelle::testing::picture_bytes({100, 100}));
    project.blocks[1]["runs"].push_back(Json{{"image", {{"id", to_std(id)}, {"layout", "square"}, {"x", 100.0}, {"y", 100.0},
                                                        {"page", 0}, {"floatWidth", 3600}, {"floatHeight", 3600}}}});
    install(project);
    const layout::ImageFlow* flow = editor->core().page_layout().wrapped();
    ASSERT_NE(flow, nullptr);
    const QTextBlock block = editor->core().document()->firstBlock();
    const QTextLayout* lines = flow->text_layout(block);
    ASSERT_NE(lines, block.layout());
    // The picture narrows the first lines, so they end earlier than the document's own lines.
    const QTextLine first = lines->lineAt(0);
    ASSERT_LT(first.textLength(), block.layout()->lineAt(0).textLength());

    editor->core().cursor().setPosition(block.position() + 2);
    key(Qt::Key_End);
    // End stops one short of the line's full length, since the position after its last character
    // is already the start of the next line. A line of 40 characters starting at 0 would give 39.
    EXPECT_EQ(editor->core().cursor().position(), block.position() + first.textStart() + first.textLength() - 1);
    key(Qt::Key_Down, Qt::ShiftModifier);
    const int below = editor->core().cursor().position() - block.position();
    EXPECT_EQ(lines->lineForTextPosition(below).lineNumber(), 1);
    EXPECT_TRUE(editor->core().cursor().hasSelection());
    // Without Shift, Home drops the selection and goes to the start of the second wrapped line,
    // where Down had left the caret.
    key(Qt::Key_Home);
    EXPECT_EQ(editor->core().cursor().position(), block.position() + lines->lineAt(1).textStart());
    EXPECT_FALSE(editor->core().cursor().hasSelection());
}

TEST_F(KeyboardTest, TabOutsideTablesAndListsInsertsATab) {
    type("a");
    key(Qt::Key_Tab);
    // With no list or table around the caret, Shift+Tab types a tab as well, hence two tabs;
    // neither key may move the focus away.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(text(), "a\t\t");
    EXPECT_TRUE(editor->hasFocus());
}

TEST_F(KeyboardTest, TabAndShiftTabInAListChangeItsLevel) {
    model::ProjectRecord project = model::new_project();
    for (const char* text : {"one", "two"}) {
        project.blocks.push_back(paragraph_block(QString::fromLatin1(text)));
        project.blocks.back()["list"] = {{"id", "L"}, {"level", 1}, {"style", "number"}};
    }
    install(project);
    editor->core().cursor().setPosition(editor->core().document()->lastBlock().position());
    key(Qt::Key_Tab);
    EXPECT_EQ(editor->core().document()->lastBlock().textList()->format().indent(), 2);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    // Going back to level 1 must rejoin the first paragraph's list, not make a second one that
    // looks alike, so the list objects themselves are compared.
    EXPECT_EQ(editor->core().document()->lastBlock().textList(), editor->core().document()->firstBlock().textList());
    EXPECT_EQ(text(), "one\ntwo") << "no tab is typed";
}

TEST_F(KeyboardTest, AltWithoutControlNeverTypes) {
    // On Linux Alt with a letter still carries the letter; Ctrl+Alt is how AltGr arrives elsewhere.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        const char* text;
        bool typed;
    };
    for (bool read_only : {false, true}) {
        editor->core().set_read_only(read_only);
        for (const Case& c : {Case{Qt::AltModifier, "q", false}, Case{Qt::AltModifier | Qt::ShiftModifier, "Q", false},
                              Case{Qt::ControlModifier | Qt::AltModifier, "@", true},
                              Case{Qt::ControlModifier, "q", false}, Case{Qt::NoModifier, "q", true}}) {
            const QString before = text();
            // The event is built by hand so that its text can be chosen apart from the key and the
            // modifiers, such as a q carried along with Alt.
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
    editor->core().set_read_only(true);
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ShiftModifier);
    // Right moves to 1 and Shift+Right extends to 2, so the second character is selected; mid(1,
    // 1) picks out the same one for the clipboard check.
    EXPECT_EQ(editor->core().cursor().position(), 2);
    EXPECT_TRUE(editor->core().cursor().hasSelection());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), before.mid(1, 1));
    type("zz");
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Delete, Qt::Key_Backspace}) key(k);
    // These two calls do not pass through the key map, so read-only has to hold in the commands
    // themselves and not just in the key handling.
    editor->core().special_text().insert_break(QStringLiteral("pageBreak"));
    EXPECT_FALSE(editor->commands().insert_special_character(QStringLiteral("§")));
    EXPECT_EQ(text(), before);
    // An undo step would betray an edit even if the text came out the same.
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());
}

}  // namespace
}  // namespace evrelle::editor::testing
