// Text boxes on screen: hit tests, presses, keys and border drags, and editing a box in place.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"

#include "editor/core/formatting_commands.h"
#include "editor/text_box_edit.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QTextEdit>

namespace evrelle::editor::testing {
namespace {

// Shows books whose first paragraph carries text boxes and works on them by mouse, keys and
// commands. A box is part of a text run in the manuscript; selecting it makes its record current
// in the core, and editing opens a text widget over its frame. What is typed stays in that widget
// until the edit ends, when it is written to the manuscript as one undo step, while a new project
// discards it. on_page() maps page units through zoom and scroll, so points must be computed again
// after either changes.
class TextBoxesOnScreen : public EditorTest {
protected:
    // A book of `paragraphs` paragraphs whose first paragraph ends with the given boxes.
    void install_with(const std::vector<Json>& boxes, int paragraphs = 3) {
        model::ProjectRecord project = make_record(paragraphs, 40);
        // Boxes are appended as runs of their own, so their order in the vector is their order in
        // the text and matches the index taken by box().
        for (const Json& box : boxes) project.blocks[0]["runs"].push_back(Json{{"textBox", box}});
        install(project);
    }
    // Reads the boxes anew on each call, so the result follows edits and undo. An index past the
    // end gives an empty fragment whose valid() is false, which is how the tests see that a box is
    // gone.
    TextBoxFragment box(size_t index) {
        const std::vector<TextBoxFragment> all = editor->core().text_boxes().all_text_box_fragments();
        return index < all.size() ? all[index] : TextBoxFragment{};
    }
    QPointF on_page(double x, double y, int page = 0) { return editor->page_origin(page) + QPointF(x, y) * editor->zoom(); }
    void press(const QPointF& point) { QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    void release(const QPointF& point) { QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    // The left button counts as held unless told otherwise; tests of mere hovering pass no button.
    void move(const QPointF& point, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void click(const QPointF& point) {
        press(point);
        release(point);
    }
    Json selected() { return editor->core().text_boxes().selected_text_box().record; }
    // Null while no box is being edited. type() and escape() send their keys to this widget, so an
    // edit must be open before they are called.
    QTextEdit* open_edit() { return editor->text_box_view().text_box_editor(); }
    void type(const QString& text) { QTest::keyClicks(open_edit(), text); }
    void escape() { QTest::keyClick(open_edit(), Qt::Key_Escape); }
};

TEST_F(TextBoxesOnScreen, HitTestsFollowZoomStackingAndDocumentOrder) {
    install_with({box_record(100, 100, {{"width", 40}, {"height", 30}}), box_record(300, 300, {{"z", 2}}),
                  box_record(350, 320), box_record(320, 500), box_record(340, 520)});
    editor->set_zoom(50);
    // At half size 40 x 30 would be only 20 x 15 pixels, so both sides are raised to the minimum
    // of 24.
    const QRectF small = editor->text_box_view().text_box_rect(box(0).record);
    EXPECT_EQ(small.size(), QSizeF(24, 24)) << "never smaller than 24 x 24 on screen";
    // An offset of 22 pixels is outside the scaled 20 x 15 but inside the raised frame, so the hit
    // test has to use the same enlarged rectangle.
    EXPECT_EQ(editor->text_box_view().text_box_at_point(on_page(100, 100) + QPointF(22, 22))->box.position, box(0).position);
    editor->set_zoom(100);
    // The higher stacking order wins where boxes overlap; at equal order the first in the text.
    EXPECT_EQ(editor->text_box_view().text_box_at_point(on_page(360, 330))->box.position, box(1).position);
    // The point lies in both the box at 320, 500 and the one at 340, 520. They have the same
    // order, so the earlier one in the text is found.
    EXPECT_EQ(editor->text_box_view().text_box_at_point(on_page(350, 530))->box.position, box(3).position);
    EXPECT_FALSE(editor->text_box_view().text_box_at_point(on_page(50, 600)));
    // A turned box is hit by its turned frame.
    EXPECT_TRUE(editor->text_box_view().text_box_at_point(on_page(110, 115)));
}

TEST_F(TextBoxesOnScreen, APressOpensTheBoxAndEscapeWritesTheTextAsOneStep) {
    install_with({box_record(100, 300, {{"text", "Old"}})});
    const int steps = editor->core().document()->availableUndoSteps();
    click(on_page(150, 350));
    ASSERT_TRUE(open_edit());
    EXPECT_TRUE(open_edit()->isVisible());
    EXPECT_TRUE(open_edit()->hasFocus());
    // The widget sits one pixel inside the frame on each side.
    EXPECT_EQ(open_edit()->geometry(), editor->text_box_view().text_box_rect(selected()).adjusted(1, 1, -1, -1).toRect());
    escape();
    EXPECT_FALSE(open_edit());
    EXPECT_EQ(editor->core().document()->availableUndoSteps(), steps) << "nothing typed, nothing written";
    // Ending the edit does not clear the selection, so the edit can be started again without
    // another press.
    EXPECT_EQ(editor->core().text_boxes().selected_text_box().position, box(0).position) << "the box stays selected";

    EXPECT_TRUE(editor->text_box_view().start_text_box_edit());
    QTextEdit* widget = open_edit();
    type(QStringLiteral(" and new"));
    EXPECT_TRUE(editor->text_box_view().start_text_box_edit()) << "an open edit stays open";
    EXPECT_EQ(open_edit(), widget);
    // Typing goes to the undo history of the widget's own document until the edit is closed.
    EXPECT_TRUE(open_edit()->document()->isUndoAvailable());
    escape();
    EXPECT_EQ(selected()["text"], "Old and new");
    EXPECT_NE(selected()["html"].get<std::string>().find("and new"), std::string::npos);
    EXPECT_EQ(selected()["x"], 100.0) << "geometry untouched";
    // This box came without styles of its own, so writing its text also stores the project's set
    // with it.
    EXPECT_EQ(selected()["styles"], editor->core().project().settings["styles"]) << "the manuscript's registry came along";
    // One undo takes back text, HTML and styles together, since they were written as a single
    // step.
    editor->commands().undo();
    EXPECT_EQ(selected()["text"], "Old");
}

TEST_F(TextBoxesOnScreen, ABoxKeepsItsOwnStylesWhenOnlyItsTextChanges) {
    // Unlike in the test before, the box brings its own styles. They must survive the write and
    // not be replaced by the project's.
    const Json styles{{"quote", {{"name", "Quote"}, {"italic", true}}}};
    install_with({box_record(100, 300, {{"text", "Said"}, {"styles", styles}, {"paragraphStyles", {{"0", "quote"}}}})});
    editor->text_box_view().select_text_box(box(0));
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    // The caret starts behind the existing text, so the typed letters follow it.
    type(QStringLiteral(" so"));
    escape();
    EXPECT_EQ(selected()["text"], "Said so");
    EXPECT_EQ(selected()["styles"], styles);
    EXPECT_EQ(selected()["paragraphStyles"], Json({{"0", "quote"}}));
}

TEST_F(TextBoxesOnScreen, InsertTypeEscapeThenTwoUndosRemoveTextAndBox) {
    install_with({});
    // The caret position becomes the box's anchor; the last check looks at the same place.
    editor->core().cursor().setPosition(5);
    // Inserting also opens the new box for typing, so no press is needed.
    ASSERT_TRUE(editor->text_box_view().insert_text_box());
    ASSERT_TRUE(open_edit());
    type(QStringLiteral("Note"));
    // Undo steps back inside the box while it has something to undo, then closes it.
    editor->commands().undo();
    EXPECT_TRUE(open_edit());
    // The four keystrokes are taken back by one undo inside the widget. The box stays open
    // although it is empty again.
    EXPECT_EQ(open_edit()->toPlainText(), "");
    type(QStringLiteral("Note"));
    escape();
    EXPECT_EQ(selected()["text"], "Note");
    // With the box closed, undo works on the manuscript: the first one removes the written text,
    // the second the box itself.
    editor->commands().undo();
    EXPECT_EQ(selected()["text"], "");
    editor->commands().undo();
    EXPECT_FALSE(box(0).valid());
    EXPECT_FALSE(editor->core().text_boxes().selected_text_box().valid());
    // Typing next to where the box was carries no box data.
    QTest::keyClicks(editor.get(), QStringLiteral("x"));
    // Text typed beside a removed box could inherit its character format, and with it the box's
    // data, so the format at that position is checked.
    EXPECT_FALSE(model::text_box_data(model::char_format_at(*editor->core().document(), 5)));
}

TEST_F(TextBoxesOnScreen, BorderDragsAreOneStepOntoAnotherPageAndKeepToThePage) {
    // Forty paragraphs give a second page to drag to. The second box is locked for the last part
    // of the test.
    install_with({box_record(100, 300), box_record(100, 600, {{"locked", true}})}, 40);
    ASSERT_GE(editor->core().page_layout().pages(), 2);
    editor->text_box_view().select_text_box(box(0));
    const int steps = editor->core().document()->availableUndoSteps();
    // On the left edge between the nw and w handles.
    const QPointF edge = on_page(100, 325);
    move(edge, Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeAllCursor);
    move(on_page(150, 350), Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);

    // A press and release without motion leaves no step.
    click(edge);
    // A press on the border prepares a drag, but only real motion may leave something to undo.
    EXPECT_EQ(editor->core().document()->availableUndoSteps(), steps);

    const int anchor = box(0).position;
    // Scrolls before the press, because the points of the drag are computed from the scroll
    // position and have to agree with each other.
    editor->verticalScrollBar()->setValue(int(editor->page_origin(1).y()) - 200);
    press(on_page(100, 325));
    move(on_page(100, 120, 1));
    release(on_page(100, 120, 1));
    EXPECT_EQ(selected()["page"], 1);
    // The box was grabbed 25 below its top, and that offset is kept: the pointer at 120 puts the
    // top at 95.
    EXPECT_NEAR(selected()["y"].get<double>(), 120 - 25, 1);
    EXPECT_EQ(box(0).position, anchor) << "the anchor stays in the text";

    // The box now starts at 95 on page 1, so its left handles are at 95 and 145, and 110 is again
    // on the bare border.
    press(on_page(100, 110, 1));
    move(on_page(5000, 120, 1));
    release(on_page(5000, 120, 1));
    // The pointer goes far beyond the page, but the box stops when its right edge meets the
    // page's: the page width less its own width of 200.
    EXPECT_EQ(selected()["x"], editor->core().page_layout().width() - 200);
    // Two drags, two undos: each drag is one step, including the one that changed the page.
    editor->commands().undo();
    editor->commands().undo();
    EXPECT_EQ(selected()["page"], 0);
    EXPECT_EQ(selected()["y"], 300.0);

    // A locked box is selected by its band but does not move.
    editor->verticalScrollBar()->setValue(0);
    editor->text_box_view().select_text_box(box(1));
    press(on_page(100, 650));
    move(on_page(200, 700));
    release(on_page(200, 700));
    EXPECT_EQ(selected()["x"], 100.0);
}

TEST_F(TextBoxesOnScreen, KeysOnASelectedBox) {
    install_with({box_record(100, 300, {{"text", "Box"}})});
    editor->text_box_view().select_text_box(box(0));
    // A letter typed at a selected box opens it and is itself entered, so the first keystroke is
    // not lost.
    QTest::keyClick(editor.get(), Qt::Key_A);
    ASSERT_TRUE(open_edit());
    EXPECT_EQ(open_edit()->toPlainText(), "Boxa") << "typed after the box's text";
    escape();
    // Return opens the box as well.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    ASSERT_TRUE(open_edit());
    escape();

    editor->core().set_read_only(true);
    const QString before = text();
    // In a read-only editor the key must neither remove the box nor fall through and delete
    // manuscript text next to it.
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    EXPECT_EQ(text(), before) << "consumed, nothing deleted";
    EXPECT_TRUE(box(0).valid());
    editor->core().set_read_only(false);
    // Once editing is allowed again, Backspace removes the selected box as a whole.
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    EXPECT_FALSE(box(0).valid());
}

TEST_F(TextBoxesOnScreen, CommandsOfTheEditorActInTheOpenBox) {
    install_with({box_record(100, 300, {{"text", "Box"}})});
    editor->text_box_view().select_text_box(box(0));
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    // Taken while the box is open and compared at the end, so any command that reached the
    // manuscript by mistake would show.
    const QString manuscript = text();
    editor->commands().select_all();
    EXPECT_EQ(open_edit()->textCursor().selectedText(), "Box");
    // Pasted HTML never fetches a picture or style sheet from disk.
    QMimeData data;
    // Names local files in a style sheet link and in pictures, both as a plain path and as a file
    // address, next to one word of real text.
    data.setHtml(QStringLiteral("<link rel=\"stylesheet\" href=\"file:///etc/hostname\"><p>New <img src=\"/etc/hostname\"> "
                                "<img src=\"file:///etc/hostname\"></p>"));
    editor->commands().paste(&data);
    // The paste replaced the selected word, so only New is left. An inserted picture would appear
    // in the plain text as an object character and break the comparison.
    EXPECT_EQ(open_edit()->toPlainText().trimmed(), "New");
    EXPECT_TRUE(editor->commands().insert_special_character(QStringLiteral("§")));
    EXPECT_TRUE(open_edit()->toPlainText().endsWith("§"));
    editor->core().formatting().format_text(QStringLiteral("bold"));
    // The formatting state is also read from the open box, not from the caret in the manuscript.
    EXPECT_EQ(editor->core().formatting().state()["bold"], true);
    EXPECT_EQ(text(), manuscript) << "the manuscript is untouched while the box is open";
}

TEST_F(TextBoxesOnScreen, DeletingWhileEditingIsTwoSteps) {
    install_with({box_record(100, 300)});
    editor->text_box_view().select_text_box(box(0));
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    type(QStringLiteral("typed"));
    // Deleting first closes the edit, which writes the typed text as one step, and then removes
    // the box as another. So the first undo brings the box back with its text and the second
    // empties it.
    ASSERT_TRUE(editor->text_box_view().delete_selected_text_box());
    EXPECT_FALSE(open_edit());
    EXPECT_FALSE(box(0).valid());
    editor->commands().undo();
    EXPECT_EQ(box(0).record["text"], "typed");
    editor->commands().undo();
    // A default is given because the record of an empty box may have no text entry at all.
    EXPECT_EQ(box(0).record.value("text", std::string()), "");
}

TEST_F(TextBoxesOnScreen, APressNearTheFramesEdgeInsideTheWidgetEndsTheEditAndDrags) {
    install_with({box_record(100, 300), box_record(400, 300, {{"locked", true}})});
    editor->text_box_view().select_text_box(box(0));
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    type(QStringLiteral("kept"));
    // The point is 4 units inside the left edge. The widget starts one pixel inside the frame, so
    // it and not the editor's viewport receives this press; mapFrom() converts the point to the
    // widget's coordinates.
    QTest::mousePress(open_edit()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      open_edit()->viewport()->mapFrom(viewport(), on_page(104, 340).toPoint()));
    EXPECT_FALSE(open_edit());
    EXPECT_TRUE(editor->core().text_boxes().moving());
    // From here the moves go to the editor's viewport, since the press has closed the widget and
    // handed the drag over.
    move(on_page(154, 360));
    release(on_page(154, 360));
    // The pointer moved from 104 to 154, so the box goes from 100 to 150. The typed text was
    // written before the drag began.
    EXPECT_NEAR(selected()["x"].get<double>(), 150, 1);
    EXPECT_EQ(selected()["text"], "kept");

    // A locked box only ends its edit.
    editor->text_box_view().select_text_box(box(1));
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    QTest::mousePress(open_edit()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      open_edit()->viewport()->mapFrom(viewport(), on_page(404, 340).toPoint()));
    EXPECT_FALSE(open_edit());
    EXPECT_FALSE(editor->core().text_boxes().moving());
    // If the viewport held the mouse grab after this press, later mouse events would go to it
    // although nothing is being dragged.
    EXPECT_NE(QWidget::mouseGrabber(), viewport());
}

TEST_F(TextBoxesOnScreen, TheWidgetFollowsZoomAndAnotherProjectDropsIt) {
    install_with({box_record(100, 300, {{"fontSize", 15}})});
    editor->text_box_view().select_text_box(box(0));
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    editor->set_zoom(200);
    // At 200 percent the box of 200 x 100 covers 400 x 200 pixels, less one pixel on each side for
    // the widget.
    EXPECT_EQ(open_edit()->geometry().size(), QSize(398, 198));
    EXPECT_DOUBLE_EQ(open_edit()->document()->defaultFont().pointSizeF(), 15) << "the text is not zoomed";
    type(QStringLiteral("lost"));
    // Installing another project closes the widget without writing it. The new project has a box
    // at the same place, so text carried over by mistake would show up in it.
    install_with({box_record(100, 300)});
    EXPECT_FALSE(open_edit());
    EXPECT_FALSE(editor->core().text_boxes().selected_text_box().valid());
    EXPECT_EQ(box(0).record.value("text", ""), "");
}

TEST_F(TextBoxesOnScreen, BoxesArePaintedWithTheirFill) {
    install_with({box_record(100, 300, {{"fillColor", "#3366cc"}}), box_record(100, 500, {{"fillColor", "#cc3366"}, {"layout", "behind"}})});
    const QImage shown = editor->viewport()->grab().toImage();
    // The point is 10 units in from the lower right corner, inside the frame and clear of its
    // edge, so the pixel shows the plain fill.
    EXPECT_EQ(shown.pixelColor(on_page(290, 390).toPoint()), QColor(QStringLiteral("#3366cc")));
    // The second box is laid out behind the text, and its fill has to be painted all the same.
    EXPECT_EQ(shown.pixelColor(on_page(290, 590).toPoint()), QColor(QStringLiteral("#cc3366")));
}

}  // namespace
}  // namespace evrelle::editor::testing
