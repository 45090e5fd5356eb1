// Text boxes as objects on screen: drawing, handles, nudges, the box menu and its dialogs.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "editor_support/menu_support.h"

#include "common/ids.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_dialogs.h"
#include "editor/text_box_edit.h"
#include "fixtures/pictures.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "support/answer_dialog.h"
#include "editor/core/image_commands.h"
#include "editor/text_box_view.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QDoubleSpinBox>
#include <QImage>
#include <QMimeData>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextList>

namespace evrelle::editor::testing {
namespace {

using evrelle::testing::answer_dialog;

// Drives text boxes through a real editor widget with synthetic mouse, key and menu events, then
// reads the outcome back from the stored box record, the layout or the undo count. A test usually
// installs a project whose first block carries the given boxes, selects one, acts on the viewport
// and compares the record. Points on the page pass through the page origin and the zoom before
// they become events. Undo is the recurring yardstick: a gesture, menu command or dialog has to
// come back with a single undo, and edits inside an open box must leave the manuscript's own
// history alone.
class BoxObjectsOnScreen : public EditorTest {
protected:
    // Appends each box as a run behind what block 0 already holds. An empty list gives a
    // manuscript without boxes, which is where the drawing tests start.
    void install_with(const std::vector<Json>& boxes) {
        model::ProjectRecord project = make_record(3, 20);
        for (const Json& box : boxes) project.blocks[0]["runs"].push_back(Json{{"textBox", box}});
        install(project);
    }
    // Needs at least one box in the layout, since it takes the element at index 0. The lookup is
    // repeated on each call, so the fragment matches the current layout.
    TextBoxFragment first() { return editor->core().text_boxes().all_text_box_fragments().at(0); }
    // Hands out a copy of the record as it is now, which is why the tests call it again after a
    // gesture instead of keeping the earlier result.
    Json selected() { return editor->core().text_boxes().selected_text_box().record; }
    // Turns page units into viewport pixels: at 200 percent the page point (30, 40) lies 60 pixels
    // right of the page origin and 80 below it.
    QPointF on_page(double x, double y) { return editor->page_origin(0) + QPointF(x, y) * editor->zoom(); }
    // Follows Qt's rules for mouse events: a move names no button but reports the left one as
    // held, while a release names the left button and reports none held. A move without a held
    // button would count as hovering, which the handle test below uses on purpose.
    void mouse(QEvent::Type type, const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, viewport()->mapToGlobal(point), button, held, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    // The modifiers go with the move and the release but not with the press, as if Shift were
    // pressed once the drag is under way.
    void drag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to, modifiers);
        mouse(QEvent::MouseButtonRelease, to, modifiers);
    }
    // Looks the handle up by name at its present place, so it has to be called again after the box
    // has moved or turned. An unknown name fails the test but still returns the point (0, 0), and
    // the test runs on.
    QPointF handle(const QString& name) {
        for (const auto& [handle_name, square] : editor->text_box_view().box_handles())
            if (handle_name == name) return square.center();
        ADD_FAILURE() << "no handle " << name.toStdString();
        return {};
    }
    // Counts the manuscript's undo steps; the text of an open box has a document and a history of
    // its own.
    int steps() { return editor->core().document()->availableUndoSteps(); }
};

TEST_F(BoxObjectsOnScreen, DrawingKeepsToThePageAndItsMinimumAtEveryZoom) {
    install_with({});
    // The minimum is measured in page units, not in pixels: 40 pixels at 200 percent are 20 units
    // and too narrow, 48 pixels are 24 units and just enough. The refused cases are 100 pixels
    // high, so it is the width alone that rules them out.
    const struct {
        int zoom;
        QSizeF drawn;  // viewport pixels
        bool made;
    } cases[] = {{100, {20, 100}, false}, {100, {24, 24}, true}, {200, {40, 100}, false}, {200, {48, 48}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        // Starts each case from an empty page, since the count of boxes below is compared with 0
        // or 1.
        install_with({});
        editor->set_zoom(c.zoom);
        // Both scroll bars go back to the start so that the drawn rectangle lies in view at either
        // zoom.
        editor->verticalScrollBar()->setValue(0);
        editor->horizontalScrollBar()->setValue(0);
        ASSERT_TRUE(editor->text_box_view().begin_draw_text_box());
        const QPointF start = on_page(30, 40);
        drag(start, start + QPointF(c.drawn.width(), c.drawn.height()));
        // Drawing mode ends after one attempt, even when the rectangle was too small to make a
        // box.
        EXPECT_FALSE(editor->text_box_view().drawing_text_box());
        EXPECT_EQ(editor->core().text_boxes().all_text_box_fragments().size(), c.made ? 1u : 0u);
        if (!c.made) continue;
        EXPECT_NEAR(selected()["x"].get<double>(), 30, 0.6);
        // Converts pixels back to page units: 48 * 100 / 200 gives 24.
        EXPECT_NEAR(selected()["width"].get<double>(), c.drawn.width() * 100 / c.zoom, 0.01);
        EXPECT_TRUE(editor->text_box_view().text_box_editor()) << "a single box opens for typing";
    }
    // Past the page's right edge the rectangle is cut there.
    install_with({});
    editor->set_zoom(100);
    const double width = editor->core().page_layout().width();
    ASSERT_TRUE(editor->text_box_view().begin_draw_text_box());
    // The drag is 300 units wide, but only the first 100 lie on the page, so the box gets a width
    // of 100.
    drag(on_page(width - 100, 50), on_page(width + 200, 150));
    EXPECT_NEAR(selected()["width"].get<double>(), 100, 0.6);
    // The box just drawn is open for typing; its editing is closed before the next drawing begins.
    editor->text_box_view().finish_text_box_edit();
    ASSERT_TRUE(editor->text_box_view().begin_draw_text_box());
    // Here 20 units remain after the cut, below the minimum. The minimum is thus applied to the
    // cut rectangle and not to the 220 units that were dragged, and the count stays at the one box
    // from before.
    drag(on_page(width - 20, 50), on_page(width + 200, 150));
    EXPECT_EQ(editor->core().text_boxes().all_text_box_fragments().size(), 1u) << "what remains is too narrow";
}

TEST_F(BoxObjectsOnScreen, DrawingSeveralBoxesOpensNoneAndEscapeEndsIt) {
    install_with({});
    // With true, drawing mode outlasts each box, so a second drag needs no new call. Opening a box
    // for typing would get in the way of that, hence no text editor appears.
    ASSERT_TRUE(editor->text_box_view().begin_draw_text_box(true));
    drag(on_page(30, 40), on_page(130, 140));
    drag(on_page(230, 40), on_page(330, 140));
    EXPECT_EQ(editor->core().text_boxes().all_text_box_fragments().size(), 2u);
    EXPECT_FALSE(editor->text_box_view().text_box_editor());
    EXPECT_TRUE(editor->text_box_view().drawing_text_box());
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_FALSE(editor->text_box_view().drawing_text_box());
    // In a read-only document drawing is refused at the start, before any mouse event.
    editor->core().set_read_only(true);
    EXPECT_FALSE(editor->text_box_view().begin_draw_text_box());
}

TEST_F(BoxObjectsOnScreen, AHandleDragIsOneStepAndNoneWithoutMotion) {
    // The box is 200 wide and 100 high, so its centre lies at (200, 150) and stays there under
    // rotation.
    install_with({box_record(100, 100, {{"rotation", 90}})});
    editor->text_box_view().select_text_box(first());
    ASSERT_EQ(editor->text_box_view().box_handles().size(), 9u);
    const int before = steps();
    const QPointF e = handle(QStringLiteral("e"));
    // A press and release on the same spot must not leave an empty undo step behind.
    drag(e, e);
    EXPECT_EQ(steps(), before);

    // Turned by 90 degrees, `e` points down: dragging it down grows the box while its other end stays.
    mouse(QEvent::MouseButtonPress, e);
    mouse(QEvent::MouseMove, e + QPointF(0, 30));
    mouse(QEvent::MouseMove, e + QPointF(0, 60));
    mouse(QEvent::MouseButtonRelease, e + QPointF(0, 60));
    // The pull of 60 goes into the width, 200 + 60. The opposite end stays fixed, so the centre
    // moves by half of it, from y 150 to 180, while its x remains 200. The centre is compared
    // because x and y describe the unrotated rectangle and both change.
    EXPECT_NEAR(selected()["width"].get<double>(), 260, 1e-6);
    EXPECT_NEAR(selected()["x"].get<double>() + selected()["width"].get<double>() / 2, 200, 1e-6);
    EXPECT_NEAR(selected()["y"].get<double>() + selected()["height"].get<double>() / 2, 180, 1e-6);
    // There were two moves in the drag, to 30 and to 60; a step for each would leave a width of
    // 230 after one undo.
    editor->commands().undo();
    EXPECT_EQ(selected()["width"], 200.0) << "the whole drag is one step";

    // The rotate handle: straight right of the centre is 90, Shift snaps to 15 degrees.
    const QPointF centre = editor->text_box_view().text_box_rect(selected()).center();
    drag(handle(QStringLiteral("rotate")), centre + QPointF(100, 0));
    EXPECT_NEAR(selected()["rotation"].get<double>(), 180 - 90, 1e-6);
    // The point lies about 6.8 degrees below the horizontal through the centre, since 12 / 100 is
    // the tangent. That makes roughly 96.8 degrees, and the nearest multiple of 15 is 90.
    drag(handle(QStringLiteral("rotate")), centre + QPointF(100, 12), Qt::ShiftModifier);
    EXPECT_NEAR(selected()["rotation"].get<double>(), 90, 1e-6);

    // With the box upright again, `s` points straight down and a pull of 20 adds exactly 20 to the
    // height.
    editor->text_box_view().update_text_box(Json{{"rotation", 0}});
    // A drag whose release never arrived ends at the next motion without the button, in one step.
    const QPointF s = handle(QStringLiteral("s"));
    mouse(QEvent::MouseButtonPress, s);
    mouse(QEvent::MouseMove, s + QPointF(0, 20));
    const QPointF later = s + QPointF(0, 10);
    // Built by hand because the mouse() helper reports the left button as held during a move.
    QMouseEvent hover(QEvent::MouseMove, later, viewport()->mapToGlobal(later), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &hover);
    const double dragged = selected()["height"].get<double>();
    // The height is 100 + 20 from the last move with the button down. The hover at 10 ends the
    // drag without resizing to its own point, which would give 110.
    EXPECT_EQ(dragged, 120.0);
    // If the drag were still open, this change could be merged into its step and the undo would
    // take the height back too.
    editor->text_box_view().update_text_box(Json{{"opacity", 0.5}});
    editor->commands().undo();
    EXPECT_EQ(selected()["height"], dragged) << "later changes are steps of their own";

    // The width never passes what validation accepts.
    drag(handle(QStringLiteral("e")), handle(QStringLiteral("e")) + QPointF(20000, 0));
    EXPECT_EQ(selected()["width"], 9600.0);
}

TEST_F(BoxObjectsOnScreen, NudgesLocksAndControls) {
    install_with({box_record(100, 100)});
    editor->text_box_view().select_text_box(first());
    // An arrow key moves the selected box by 1 unit, and with Shift by 10: x goes from 100 to 101,
    // y from 100 to 90.
    QTest::keyClick(editor.get(), Qt::Key_Right);
    QTest::keyClick(editor.get(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selected()["x"], 101.0);
    EXPECT_EQ(selected()["y"], 90.0);
    // Remembered to prove that an arrow key on a locked box does not fall through to the text and
    // move the caret.
    const int caret = editor->core().cursor().position();

    editor->text_box_view().update_text_box(Json{{"locked", true}});
    EXPECT_TRUE(editor->text_box_view().box_handles().empty());
    QTest::keyClick(editor.get(), Qt::Key_Left);
    EXPECT_EQ(selected()["x"], 101.0);
    EXPECT_EQ(editor->core().cursor().position(), caret) << "the key is swallowed";

    // The outline of a locked box is dashed: fewer of its pixels are painted than of a solid one.
    const auto control_pixels = [this] {
        const QImage image = viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = image.pixelColor(x, y);
                count += std::abs(color.red() - 36) + std::abs(color.green() - 122) + std::abs(color.blue() - 104) < 40;
            }
        return count;
    };
    const int dashed = control_pixels();
    editor->text_box_view().update_text_box(Json{{"locked", false}});
    const int solid = control_pixels();
    EXPECT_GT(dashed, 0);
    // The margin of 40 pixels asks for a clear difference, so that a few blended pixels cannot
    // decide the result.
    EXPECT_GT(solid, dashed + 40) << "handles and a solid line";

    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_FALSE(editor->core().text_boxes().selected_text_box().valid());
}

TEST_F(BoxObjectsOnScreen, HoverShowsHandleShapesAndOverflow) {
    // The first box is 30 high and spans y 100 to 130, too low for its text; the second has room.
    // The hover points at y 115 and y 450 lie inside the first and the second.
    install_with({box_record(100, 100, {{"height", 30.0}, {"text", "Far more words than a box this low can ever show."}}),
                  box_record(100, 400, {{"text", "Fits."}})});
    editor->text_box_view().select_text_box(first());
    mouse(QEvent::MouseMove, handle(QStringLiteral("ne")));
    EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeBDiagCursor);
    mouse(QEvent::MouseMove, handle(QStringLiteral("s")));
    EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeVerCursor);
    mouse(QEvent::MouseMove, on_page(150, 115));
    EXPECT_EQ(viewport()->toolTip(), "Text continues beyond this text box.");
    mouse(QEvent::MouseMove, on_page(150, 450));
    // Moving on to a box whose text fits has to clear the tip left by the first.
    EXPECT_TRUE(viewport()->toolTip().isEmpty());
}

TEST_F(BoxObjectsOnScreen, TheBoxMenuOnARightClick) {
    install_with({box_record(100, 100, {{"locked", true}})});
    const QPoint inside = on_page(150, 150).toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, viewport()->mapToGlobal(inside));
    QApplication::sendEvent(viewport(), &event);
    QMenu* menu = nullptr;
    // The menu is a child of the editor, which may hold other menus as well, so the visible one is
    // picked.
    for (QMenu* candidate : editor->findChildren<QMenu*>())
        if (candidate->isVisible()) menu = candidate;
    ASSERT_TRUE(menu);
    // The right-click itself selects the box, even a locked one.
    EXPECT_TRUE(editor->core().text_boxes().selected_text_box().valid());
    const QStringList lines = menu_lines(*menu);
    EXPECT_EQ(lines.mid(0, 6), QStringList({"Edit Text", "Format Text Box…", "Copy", "Cut", "Duplicate", "Delete"}));
    // Entry 6 is left out of both comparisons. A trailing hyphen in these lines marks a disabled
    // entry.
    EXPECT_EQ(lines.mid(7), QStringList({"---", "Bring Forward", "Send Backward", "Bring to Front", "Send to Back",
                                         "Unlock Position", "---", "Group -", "Ungroup -", "Link Text Boxes -"}));
    EXPECT_EQ(menu_action(*menu, {"Group"})->toolTip(), "Reserved for a future multi-object / linked-flow update");
    menu_action(*menu, {"Unlock Position"})->trigger();
    menu->close();
    // Lets work that was queued behind the closing of the menu run before the record is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(selected()["locked"], false);
    editor->commands().undo();
    EXPECT_EQ(selected()["locked"], true) << "one step";

    // Cut leaves the box on the clipboard and takes it away in one step.
    QMenu plain;
    // Fills a menu that is not shown, which is enough to test the commands without a click; they
    // act on the box that is still selected.
    editor->text_box_view().box_menu(plain);
    menu_action(plain, {"Cut"})->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->core().text_boxes().all_text_box_fragments().empty());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(TEXT_BOX_MIME)));
    editor->commands().undo();
    ASSERT_EQ(editor->core().text_boxes().all_text_box_fragments().size(), 1u);

    // Read-only: only Copy among the commands.
    editor->text_box_view().select_text_box(first());
    editor->core().set_read_only(true);
    QMenu read_only;
    editor->text_box_view().box_menu(read_only);
    for (const QAction* action : read_only.actions())
        if (!action->isSeparator()) {
            EXPECT_EQ(action->isEnabled(), action->text() == "Copy") << action->text().toStdString();
        }
}

// The box menu disposes of itself once hidden; its dialogs run after it is gone, never inside
// the handler of a menu that is freed while they run.
TEST_F(BoxObjectsOnScreen, AFormDialogFromTheBoxMenuRunsOnceTheMenuIsGone) {
    install_with({box_record(100, 100)});
    const QPoint inside = on_page(150, 150).toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, viewport()->mapToGlobal(inside));
    QApplication::sendEvent(viewport(), &event);
    // A QPointer turns null when its object is destroyed, so it can tell safely whether the menu
    // still exists.
    QPointer<QMenu> menu;
    for (QMenu* candidate : editor->findChildren<QMenu*>())
        if (candidate->isVisible()) menu = candidate;
    ASSERT_TRUE(menu);
    // Starts as true, so the final check also fails if the dialog never appeared.
    bool menu_alive = true;
    // The dialog opens only once the menu has gone.
    EXPECT_TRUE(answer_dialog<QDialog>(
        [&] {
            menu_action(*menu, {"Format Text Box…"})->trigger();
            menu->close();
            // Qt carries out a deleteLater() only when control returns to a suitable event loop.
            // Sending these events directly frees the closed menu now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        },
        [&](QDialog& dialog) {
            menu_alive = !menu.isNull();
            dialog.reject();
        }));
    EXPECT_FALSE(menu_alive);
}

TEST_F(BoxObjectsOnScreen, ARightClickOnASelectedImageBeneathABoxKeepsTheImage) {
    model::ProjectRecord project = make_record(3, 20);
    const QString id = uid();
    // Image and box overlap at (150, 150), and the box has the higher z. With nothing selected the
    // click could go to the box; the selected image takes precedence.
    const Json image{{"id", to_std(id)}, {"layout", "front"}, {"x", 100}, {"y", 100},
                     {"page", 0},        {"floatWidth", 1500}, {"floatHeight", 1500}};
    project.blocks[0]["runs"].push_back(Json{{"image", image}});
    project.extra.set("images/" + to_std(id), evrelle::testing::picture_bytes({300, 200}));
    project.blocks[0]["runs"].push_back(Json{{"textBox", box_record(80, 80, {{"z", 5}})}});
    install(project);
    const QPoint point = on_page(150, 150).toPoint();
    editor->core().images().select_image(editor->core().images().all_image_fragments().at(0));
    const QStringList lines = context_menu_lines(*editor, point);
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_FALSE(lines.contains("Edit Text"));
    EXPECT_FALSE(editor->core().text_boxes().selected_text_box().valid());
}

TEST_F(BoxObjectsOnScreen, TheFormatDialogShowsStoredValuesWithinItsRangesAndWritesEveryKey) {
    // Each value needs correcting for display: 400 is cut to 360, 12000 to 9600, 12.3456 is
    // rounded to two decimals, and the unknown shape falls back to Rectangle. The missing height
    // shows the default of 144.
    const Json stored{{"rotation", 400}, {"width", 12000}, {"x", 12.3456}, {"shape", "star"}, {"columns", 3}};
    FormatTextBoxDialog dialog(stored, {});
    EXPECT_EQ(dialog.number_field("rotation")->value(), 360);
    EXPECT_EQ(dialog.number_field("width")->value(), 9600);
    EXPECT_DOUBLE_EQ(dialog.number_field("x")->value(), 12.35);
    EXPECT_EQ(dialog.number_field("height")->value(), 144);
    EXPECT_EQ(dialog.choice_field("shape")->currentText(), "Rectangle");
    EXPECT_EQ(dialog.color_button("fillColor")->text(), "#ffffff");
    EXPECT_FALSE(dialog.transparent_fill()->isChecked());
    const Json changes = dialog.changes();
    EXPECT_EQ(changes["rotation"], 360.0);
    EXPECT_EQ(changes["x"], 12.35);
    EXPECT_EQ(changes["shape"], "rectangle");
    EXPECT_EQ(changes["columns"], 3);
    // The column count must stay an integer in the record, although the other numbers here are
    // written as doubles.
    EXPECT_TRUE(changes["columns"].is_number_integer());
    EXPECT_EQ(changes["fillColor"], "#ffffff") << "a box without fill gets a white one";
    EXPECT_EQ(changes["borderColor"], "#4d5559");
    EXPECT_EQ(changes["layout"], "front");
    EXPECT_EQ(changes["verticalAlignment"], "top");
    EXPECT_EQ(changes["locked"], false);
    // Every key is written, changed or not, so a form that gains or loses a field changes this
    // count.
    EXPECT_EQ(changes.size(), 18u);

    // A null fill shows as transparent; a chosen colour is written with its alpha first.
    QString title;
    // The second argument replaces the colour dialog; it notes the title it was asked with and
    // returns a half-transparent colour.
    FormatTextBoxDialog transparent(Json{{"fillColor", nullptr}, {"locked", true}},
                                    [&title](QWidget*, const QString& asked, const QColor&) {
                                        title = asked;
                                        return QColor(0x11, 0x22, 0x33, 0x80);
                                    });
    EXPECT_TRUE(transparent.transparent_fill()->isChecked());
    EXPECT_EQ(transparent.color_button("fillColor")->text(), "Transparent");
    transparent.transparent_fill()->setChecked(false);
    EXPECT_TRUE(transparent.changes()["fillColor"].is_null()) << "unchecking alone keeps no fill";
    transparent.color_button("borderColor")->click();
    EXPECT_EQ(title, "Choose borderColor");
    // Alpha 0x80 comes before 11, 22 and 33. Without the alpha the stored colour would turn
    // opaque.
    EXPECT_EQ(transparent.changes()["borderColor"], "#80112233");
    EXPECT_EQ(transparent.changes()["locked"], true);

    // Through the editor, OK is one step.
    install_with({box_record(10, 10)});
    editor->text_box_view().select_text_box(first());
    // The first function opens the dialog, the second answers it while it is open.
    answer_dialog<FormatTextBoxDialog>([&] { editor->text_box_view().format_box_dialog(); },
                                       [](FormatTextBoxDialog& open) { open.accept(); });
    EXPECT_EQ(selected()["fillColor"], "#ffffff");
    EXPECT_EQ(selected()["opacity"], 1.0);
    editor->commands().undo();
    EXPECT_FALSE(selected().contains("fillColor")) << "one step";
}

TEST_F(BoxObjectsOnScreen, ParagraphSettingsAndListsActInTheOpenBox) {
    install_with({box_record(100, 100, {{"text", "One\nTwo"}})});
    editor->text_box_view().select_text_box(first());
    ASSERT_TRUE(editor->text_box_view().start_text_box_edit());
    TextBoxEdit* box = editor->text_box_view().text_box_editor();
    // The manuscript's count is kept as a baseline: all that follows belongs to the box's own
    // document.
    const int manuscript_steps = steps();
    answer_dialog<TextBoxParagraphDialog>([&] { editor->text_box_view().box_paragraph_dialog(); },
                                          [](TextBoxParagraphDialog& open) {
                                              EXPECT_EQ(open.field(5)->value(), 100);
                                              open.accept();
                                          });
    const QTextBlockFormat format = box->textCursor().blockFormat();
    // Accepting the untouched form still writes explicit values: 100 tab stops, the last at 100
    // times the default distance, and a proportional line height of 100 percent.
    ASSERT_EQ(format.tabPositions().size(), 100);
    EXPECT_DOUBLE_EQ(format.tabPositions().back().position, 100 * box->document()->defaultTextOption().tabStopDistance());
    EXPECT_EQ(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    EXPECT_EQ(format.lineHeight(), 100);
    EXPECT_TRUE(box->document()->isUndoAvailable());
    EXPECT_EQ(steps(), manuscript_steps);

    // The general list command is routed to the open box instead of the manuscript.
    editor->commands().toggle_list(QStringLiteral("bullet"));
    EXPECT_TRUE(box->textCursor().block().textList());
    // The same pointer means that the box was neither closed nor opened anew by the command.
    EXPECT_EQ(editor->text_box_view().text_box_editor(), box);
    EXPECT_EQ(steps(), manuscript_steps) << "the manuscript's history is untouched";
    // The editor's Undo takes it back in the box, which stays open.
    editor->commands().undo();
    EXPECT_FALSE(box->textCursor().block().textList());
    EXPECT_EQ(editor->text_box_view().text_box_editor(), box);

    // Removing paragraph spacing from the whole box text, in the box's own history.
    QTextCursor spaced(box->document());
    spaced.select(QTextCursor::Document);
    QTextBlockFormat margins;
    margins.setTopMargin(12);
    margins.setBottomMargin(9);
    // The selection covers both paragraphs, "One" and "Two", so each gets the margins that are to
    // be removed.
    spaced.mergeBlockFormat(margins);
    editor->text_box_view().remove_box_paragraph_spacing(true);
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().topMargin(), 0);
        EXPECT_EQ(block.blockFormat().bottomMargin(), 0);
    }
    EXPECT_EQ(steps(), manuscript_steps);
    editor->commands().undo();
    // One undo takes back the removal alone. Had the two changes been joined, the margin would be
    // 0 here and not 12.
    EXPECT_EQ(box->document()->lastBlock().blockFormat().topMargin(), 12);
}

}  // namespace
}  // namespace evrelle::editor::testing
