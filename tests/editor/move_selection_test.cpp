// Moving a selection on screen: lifted from the context menu, carried by the pointer alone,
// dropped by a click or Return, put back by Escape or a right-click, edge autoscroll, key and
// pointer routing while lifted, and what is painted.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "editor_support/menu_support.h"

#include <QMimeData>
#include <QMouseEvent>

namespace evrelle::editor::testing {
namespace {

// Lifts a selection, carries it with the pointer and checks the text, the selection, the pointer
// shape, the scroll bar and the painted pixels. The fixture installs one paragraph of three
// sentences; select sets the editor's cursor, and lift starts the move from the context menu. A
// click or Return at a valid target then drops the text, while Escape, a right-click or a paste
// ends the move without a drop. NotesHost keeps the note cursors itself and lends them to the
// editor by pointer, so a test can see whether a note travels with its text.
class NotesHost : public EditorHost {
public:
    NoteCursors notes;
    int refreshed = 0;
    NoteCursors* note_cursors() override { return &notes; }
    void refresh_notes() override { ++refreshed; }
};

class MoveSelectionTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        model::ProjectRecord project = model::new_project();
        // The sentences start at 0, 16 and 33 and the text ends at 48; the positions used in the
        // tests rest on these numbers.
        project.blocks.push_back(paragraph_block(QStringLiteral("First sentence. Second sentence. Third sentence.")));
        install(project);
        editor->setFocus();
    }
    // Uses a cursor of its own, so asking for a place does not move the editor's caret. The point
    // holds only until the text or the scroll position changes.
    QPoint at(int position) {
        QTextCursor c(editor->core().document());
        c.setPosition(position);
        return editor->cursor_view_rect(c).center().toPoint();
    }
    // The first setPosition places both ends, the second moves only the position; in the other
    // order the anchor would be lost.
    void select(int anchor, int position) {
        QTextCursor c(editor->core().document());
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        editor->core().set_cursor(c);
    }
    // No button is held: a lifted selection follows the bare pointer, unlike a drag.
    void move_pointer(const QPointF& point) {
        QMouseEvent event(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void key(int code) { QTest::keyClick(editor.get(), Qt::Key(code)); }
    // Lifts "Second sentence. " (16..33) through the context menu.
    void lift() {
        select(16, 33);
        // Position 20 is inside the selection, so the menu opens on the selected text. ASSERT
        // needs a function that returns void, as this one does.
        ASSERT_TRUE(choose_from_context_menu(*editor, at(20), {"Move Selection"}));
        ASSERT_TRUE(editor->commands().moving_selection());
    }
    const QString original = QStringLiteral("First sentence. Second sentence. Third sentence.");
};

TEST_F(MoveSelectionTest, AClickBeforeTheFirstSentenceDropsTheLiftedOneThere) {
    NotesHost host;
    QTextCursor note(editor->core().document());
    // The note starts 7 characters into the lifted sentence: 16 + 7 = 23.
    note.setPosition(23);
    note.setPosition(31, QTextCursor::KeepAnchor);  // "sentence"
    host.notes["n"] = note;
    editor->set_host(&host);
    lift();
    EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeAllCursor);
    move_pointer(at(0));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(0));
    EXPECT_FALSE(editor->commands().moving_selection());
    EXPECT_EQ(text(), "Second sentence. First sentence. Third sentence.");
    EXPECT_EQ(editor->core().cursor().selectedText(), "Second sentence. ");
    EXPECT_EQ(host.notes["n"].selectedText(), "sentence");
    // The sentence moved from 16 to 0, so the note went from 23 to 7 with it.
    EXPECT_EQ(host.notes["n"].selectionStart(), 7);
    EXPECT_EQ(host.refreshed, 1);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);
    // One undo must take back the whole drop, removal and insertion together.
    editor->commands().undo();
    EXPECT_EQ(text(), original);
    // The host dies with this test's scope while the editor belongs to the fixture, so it is
    // detached first.
    editor->set_host(nullptr);
}

TEST_F(MoveSelectionTest, InvalidDropsBeepAndTheMoveGoesOnUntilEscape) {
    lift();
    // The two ends, 16 and 33, count as inside too: a drop there would leave the text as it was.
    for (int inside : {16, 20, 33}) {
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(inside));
        EXPECT_TRUE(editor->commands().moving_selection()) << inside;
    }
    key(Qt::Key_Return);  // the target is still inside: beeps
    key(Qt::Key_X);       // swallowed
    key(Qt::Key_Delete);  // swallowed
    // Position 2 would be a valid target for a click, so only the missing press keeps the text in
    // place.
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, at(2));  // a release drops nothing
    EXPECT_TRUE(editor->commands().moving_selection());
    EXPECT_EQ(text(), original);

    editor->clearFocus();  // losing the focus keeps the move
    EXPECT_TRUE(editor->commands().moving_selection());
    editor->setFocus();
    key(Qt::Key_Escape);
    EXPECT_FALSE(editor->commands().moving_selection());
    EXPECT_EQ(text(), original);
    EXPECT_EQ(editor->core().cursor().selectedText(), "Second sentence. ");
    // Lifting and cancelling must leave nothing to undo: the document is not edited before a drop.
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());
}

TEST_F(MoveSelectionTest, ReturnDropsAtAValidTargetAndARightClickPutsTheTextBack) {
    lift();
    move_pointer(at(48));
    // Key_Enter is the keypad's key; it drops just as Key_Return does.
    key(Qt::Key_Enter);
    // The text moves exactly as selected, with its trailing space, and no space is added before
    // it.
    EXPECT_EQ(text(), "First sentence. Third sentence.Second sentence. ");

    select(0, 6);
    editor->commands().start_move_selection(at(3));
    ASSERT_TRUE(editor->commands().moving_selection());
    const QString before = text();
    // The right press is swallowed and the context-menu event that follows shows no menu.
    QTest::mousePress(viewport(), Qt::RightButton, Qt::NoModifier, at(10));
    EXPECT_TRUE(context_menu_lines(*editor, at(10)).isEmpty());
    EXPECT_FALSE(editor->commands().moving_selection());
    EXPECT_EQ(text(), before);
    EXPECT_EQ(editor->core().cursor().selectedText(), "First ");
}

TEST_F(MoveSelectionTest, APasteThroughTheWindowWhileLiftedCancelsTheMove) {
    lift();
    QMimeData data;
    data.setText(QStringLiteral("pasted"));
    editor->commands().paste(&data);
    EXPECT_FALSE(editor->commands().moving_selection());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);
    // Must be an ordinary click by now. Were the move still on, it would drop "Second sentence. "
    // at the start and the last check would fail.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(0));
    EXPECT_TRUE(text().contains("pasted"));
    EXPECT_TRUE(text().startsWith("First sentence."));
}

TEST_F(MoveSelectionTest, ReadOnlyEditorsNeverLift) {
    select(0, 6);
    // Set after the selection is made, so that being read-only is what stops both the command and
    // the menu entry.
    editor->core().set_read_only(true);
    editor->commands().start_move_selection();
    EXPECT_FALSE(editor->commands().moving_selection());
    QStringList lines = context_menu_lines(*editor, at(3));
    EXPECT_FALSE(lines.contains("Move Selection"));
}

TEST_F(MoveSelectionTest, ThePointerNearTheBottomEdgeScrollsInStepsUntilItMovesAway) {
    // Replaces the short paragraph with a record long enough to scroll.
    install(make_record(40));
    editor->setFocus();
    select(0, 10);
    editor->commands().start_move_selection(at(3));
    ASSERT_TRUE(editor->commands().moving_selection());
    QScrollBar* bar = editor->verticalScrollBar();
    const int start = bar->value();
    const QPointF bottom(viewport()->width() / 2.0, viewport()->height() - 10);
    move_pointer(bottom);
    // The expected step is two single steps but at least 18: a single step of 5 gives 18, one of
    // 20 gives 40.
    const int step = std::max(18, 2 * bar->singleStep());
    // The timer's ticks are counted, not timed: a loaded machine gives fewer of them.
    EXPECT_TRUE(wait_until([&] { return bar->value() - start >= 2 * step; }));
    // Read once, as further ticks may come while the pointer stays near the edge.
    const int scrolled = bar->value() - start;
    EXPECT_EQ(scrolled % step, 0);

    move_pointer(QPointF(bottom.x(), viewport()->height() / 2.0));
    const int stopped = bar->value();
    QTest::qWait(150);
    EXPECT_EQ(bar->value(), stopped);

    // At the end of the view the timer stops by itself.
    bar->setValue(bar->maximum() - 5);
    // Only 5 pixels are left, less than the smallest step of 18, so the last step must stop at the
    // maximum.
    move_pointer(bottom);
    QTest::qWait(150);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Running out of room ends the scrolling, not the move.
    EXPECT_TRUE(editor->commands().moving_selection());
    editor->commands().cancel_move_selection();
}

TEST_F(MoveSelectionTest, TheLiftedTextShowsAsAFaintGapWithAMarkerAtTheTarget) {
    lift();
    editor->repaint();
    // Taken with the text already lifted, so the difference below comes from moving the target.
    const QImage before = viewport()->grab().toImage();
    move_pointer(at(0));
    viewport()->repaint();
    const QImage image = viewport()->grab().toImage();
    // The marker is drawn in its own colour at the caret position of the target.
    QTextCursor target(editor->core().document());
    // A new cursor stands at position 0, the place the pointer was moved to.
    const QRectF caret = editor->cursor_view_rect(target);
    int marker = 0;
    // The grabbed image is in device pixels: at a ratio of 2, view position 100 is read at pixel
    // 200.
    const double ratio = image.devicePixelRatio();
    for (int y = int(caret.top()); y < int(caret.bottom()); ++y)
        for (int x = int(caret.left()) - 2; x <= int(caret.left()) + 2; ++x) {
            const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
            // Each channel may be off by less than 30, which leaves room for blended edges.
            if (std::abs(pixel.red() - 0x24) < 30 && std::abs(pixel.green() - 0x7a) < 30 &&
                std::abs(pixel.blue() - 0x68) < 30)
                ++marker;
        }
    // The scan is five pixels wide, so more than 5 matches need more than one row.
    EXPECT_GT(marker, 5);
    EXPECT_NE(image, before);
    editor->commands().cancel_move_selection();
}

}  // namespace
}  // namespace evrelle::editor::testing
