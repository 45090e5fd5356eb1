// Images on screen: presses that select and drag them, the handle, pointer shapes, keys, the
// painted layers and the properties dialog.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "editor_support/menu_support.h"

#include "common/ids.h"
#include "editor/image_properties_dialog.h"
#include "fixtures/pictures.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "support/answer_dialog.h"
#include "editor/core/image_commands.h"
#include "editor/image_view.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <functional>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;
using evrelle::testing::answer_dialog;

// Drives images in a shown editor through real mouse and key events, then checks the selection,
// geometry, undo steps and painted pixels that result. A test first installs a record with its
// images at the end of the first paragraph, then refers to them by their index in document order.
// Fragments and rectangles are read again after each edit, since a change to the document can move
// them. Points given in page pixels pass through on_page before an event is sent, while rectangles
// from the image view are already in viewport coordinates.
class ImagesOnScreen : public EditorTest {
protected:
    // A 6 × 9 in book (432 px column) whose first paragraph ends with the given images.
    void install_with(const std::vector<Json>& images, int paragraphs = 3) {
        model::ProjectRecord project = make_record(paragraphs, 40);
        // Sizes are in 1/1440 inch: 8640 is 6 inches, and less two margins of 1080 it leaves 6480,
        // which is 4.5 inches or 432 pixels at 96 per inch.
        project.settings["width"] = 8640;
        project.settings["height"] = 12960;
        project.settings["inside"] = 1080;
        project.settings["outside"] = 1080;
        for (Json image : images) {
            const QString id = uid();
            image["id"] = to_std(id);
            // The same new id goes into the run and into the key of the picture's bytes; that is
            // what ties the two together, so both must change together.
            project.blocks[0]["runs"].push_back(Json{{"image", image}});
            project.extra.set("images/" + to_std(id), evrelle::testing::picture_bytes({300, 200}));
        }
        install(project);
    }
    // Looks the image up again on each call, so the answer follows edits. Past the last image it
    // gives an empty fragment, which the tests read as "the image is gone" through valid().
    ImageFragment image(size_t index) {
        const std::vector<ImageFragment> all = editor->core().images().all_image_fragments();
        return index < all.size() ? all[index] : ImageFragment{};
    }
    // Page pixels are scaled by the zoom and then shifted by the first page's origin in the
    // viewport.
    QPointF on_page(double x, double y) { return editor->page_origin(0) + QPointF(x, y) * editor->zoom(); }
    void press(const QPointF& point) { QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    void release(const QPointF& point) { QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    // Builds the event by hand so that the held buttons can be chosen: the left one for a drag,
    // none for a hover or for the first move after a lost release.
    void move(const QPointF& point, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    std::optional<int> selected() { return editor->core().images().selected_position(); }
    // For floating images alone: the result is dereferenced without a check, and an inline image
    // has no floating rectangle.
    QRectF float_rect(size_t index) { return editor->core().images().floating_image_rect(image(index))->rect; }
};

// A record for a square floating image: 1500 / 1440 × 96 makes each side 100 pixels, with x and y
// given in page pixels.
Json floating(const char* layout, double x, double y, int z) {
    return {{"layout", layout}, {"x", x}, {"y", y}, {"page", 0}, {"floatWidth", 1500}, {"floatHeight", 1500}, {"z", z}};
}

TEST_F(ImagesOnScreen, APressPicksTheTopmostObjectWithinItsMargin) {
    // The squares cover 100 to 200 and 150 to 250 on both axes, so (170, 170) lies in both. The
    // third image has no layout field and stays inline.
    install_with({floating("behind", 100, 100, 10), floating("front", 150, 150, 0),
                  {{"width", 1500}, {"height", 750}}});
    // Where a behind image at order 10 and a front image at order 0 overlap, the front one wins.
    press(on_page(170, 170));
    release(on_page(170, 170));
    EXPECT_EQ(selected(), image(1).position());
    // 2 pixels outside an edge still counts.
    press(on_page(98, 120));
    release(on_page(98, 120));
    EXPECT_EQ(selected(), image(0).position());

    // An inline image is selected with the caret at its character; a press elsewhere drops it.
    const QRectF inline_rect = *editor->image_view().image_view_rect(image(2));
    // This rectangle is already in viewport coordinates, so it must not go through on_page.
    press(inline_rect.center());
    release(inline_rect.center());
    EXPECT_EQ(selected(), image(2).position());
    EXPECT_EQ(editor->core().cursor().position(), image(2).position());
    // Page point (400, 700) is clear of all three images, so this press lands on none of them and
    // the selection goes.
    press(on_page(400, 700));
    release(on_page(400, 700));
    EXPECT_FALSE(selected());
    EXPECT_FALSE(editor->dragging());
}

TEST_F(ImagesOnScreen, PointerShapesOverImages) {
    install_with({floating("front", 300, 300, 0), {{"width", 1500}, {"height", 750}}});
    const QRectF inline_rect = *editor->image_view().image_view_rect(image(1));
    move(on_page(320, 320), Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::OpenHandCursor);
    move(inline_rect.center(), Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
    // The handle's rectangle belongs to the selected image, so the selection must come before the
    // next line dereferences it.
    editor->core().images().select_image(image(0));
    // Three pixels off the handle's centre on both axes must still count as the handle.
    move(editor->image_view().image_handle_rect()->center() + QPointF(3, 3), Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeFDiagCursor);
    move(on_page(450, 700), Qt::NoButton);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(ImagesOnScreen, DragsAreOneUndoStepEvenWithoutTheirRelease) {
    install_with({floating("front", 100, 100, 0)});
    // The press takes hold 20 pixels inside the corner on both axes. The release at (320, 270)
    // therefore leaves the corner at (300, 250).
    press(on_page(120, 120));
    move(on_page(220, 170));
    // A second move in the same drag, so that one undo step for each move would be noticed below.
    move(on_page(320, 270));
    release(on_page(320, 270));
    EXPECT_EQ(float_rect(0).topLeft(), QPointF(300, 250));
    EXPECT_EQ(viewport()->cursor().shape(), Qt::OpenHandCursor);

    // The handle resizes; this release never arrives, and the next move without a button ends it.
    const QPointF handle = editor->image_view().image_handle_rect()->center();
    press(handle);
    move(handle + QPointF(50, 0));
    // The same point with no button held: the resize must end here and keep the width already
    // reached, 100 + 50 = 150.
    move(handle + QPointF(50, 0), Qt::NoButton);
    EXPECT_FALSE(editor->core().images().resizing());
    EXPECT_DOUBLE_EQ(float_rect(0).width(), 150);

    // Two drags must give exactly two steps: the first undo takes back the width and leaves the
    // new place, the second takes back the place, and nothing remains to undo.
    editor->commands().undo();
    EXPECT_DOUBLE_EQ(float_rect(0).width(), 100);
    EXPECT_EQ(float_rect(0).topLeft(), QPointF(300, 250));
    editor->commands().undo();
    EXPECT_EQ(float_rect(0).topLeft(), QPointF(100, 100));
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());

    // A key, too, ends a drag whose release was lost.
    press(on_page(120, 120));
    move(on_page(140, 120));
    QTest::keyClick(editor.get(), Qt::Key_Right);
    EXPECT_FALSE(editor->core().images().moving());
    // One undo brings the picture back to (100, 100), so the interrupted drag was closed as a step
    // of its own.
    editor->commands().undo();
    EXPECT_EQ(float_rect(0).topLeft(), QPointF(100, 100));
}

TEST_F(ImagesOnScreen, BackspaceDeletesTheSelectedImageAndReadOnlyRefuses) {
    install_with({{{"width", 1500}, {"height", 750}}});
    editor->core().images().select_image(image(0));
    // The image stays selected and its handle is still there in read-only mode, so the key, the
    // drag and the dialog below are each refused on their own account.
    editor->core().set_read_only(true);
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    EXPECT_TRUE(image(0).valid());
    const QRectF handle = *editor->image_view().image_handle_rect();
    press(handle.center());
    move(handle.center() + QPointF(80, 0));
    release(handle.center() + QPointF(80, 0));
    // Were the drag accepted, the width would have grown from 100 by the 80 pixels moved.
    EXPECT_DOUBLE_EQ(image(0).format.width(), 100);
    EXPECT_FALSE(editor->image_view().image_properties());

    editor->core().set_read_only(false);
    const int length = editor->core().document()->characterCount();
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    // An image is a single character in the document, so deleting it shortens the text by exactly
    // one.
    EXPECT_EQ(editor->core().document()->characterCount(), length - 1);
    EXPECT_FALSE(image(0).valid());
}

TEST_F(ImagesOnScreen, ACaretKeyLeavesTheSelectedPictureAndDeleteThenEditsText) {
    install_with({{{"width", 1500}, {"height", 750}}});
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_End, Qt::Key_Down}) {
        // The key before has dropped the selection, so the picture is selected anew for each key.
        editor->core().images().select_image(image(0));
        ASSERT_TRUE(selected());
        // Created after the selection, so the signals it counts come from the key and not from
        // select_image.
        QSignalSpy moved(editor.get(), &PagedEditor::positionChanged);
        QTest::keyClick(editor.get(), key);
        EXPECT_FALSE(selected()) << key;
        EXPECT_GE(moved.count(), 1) << key;
    }
    const int length = editor->core().document()->characterCount();
    // With the picture no longer selected, Backspace removes the character before the caret; one
    // character goes and the picture stays.
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    EXPECT_EQ(editor->core().document()->characterCount(), length - 1);
    EXPECT_TRUE(image(0).valid());
}

TEST_F(ImagesOnScreen, FloatingPicturesAndTheSelectionArePainted) {
    install_with({floating("front", 100, 100, 0)});
    editor->core().images().select_image(image(0));
    editor->setFocus();
    const QImage shot = editor->viewport()->grab().toImage();
    const QPointF inside = on_page(120, 150);     // the red left half of the picture
    const QPointF frame = on_page(100, 160);      // on the selection frame
    // The picture spans 100 to 200 across the page, so x = 120 is within its left half, 100 to
    // 150.
    EXPECT_EQ(QColor(shot.pixel(inside.toPoint())).red(), 255);
    EXPECT_EQ(QColor(shot.pixel(editor->image_view().image_handle_rect()->center().toPoint())), QColor("#247a68"));
    const QColor edge = shot.pixel(frame.toPoint());
    // The picture's red half would give 255 here, so a value below 120 shows that the darker frame
    // lies on top. A bound leaves room for the line blending with its surroundings.
    EXPECT_LT(edge.red(), 120);
}

TEST_F(ImagesOnScreen, ThePropertiesDialogKeepsRatioAndWritesOnlyChanges) {
    install_with({{{"width", 1500}, {"height", 750}, {"altText", "Old"}}});
    editor->core().images().select_image(image(0));

    // Opening and pressing OK changes nothing (100 px would become 1.04 in and then 99.84 px).
    const auto properties = [this](const std::function<void(ImagePropertiesDialog&)>& answer) {
        // Filled in by the first callback, which answer_dialog runs while the second one answers
        // the open dialog. It tells whether the dialog was accepted, even when nothing in the
        // image changed.
        bool changed = false;
        answer_dialog<ImagePropertiesDialog>([&] { changed = editor->image_view().image_properties(); }, answer);
        return changed;
    };
    EXPECT_TRUE(properties([](ImagePropertiesDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Image Properties - Evrelle");
        EXPECT_EQ(dialog.width_field()->text(), "1.04 in");
        dialog.accept();
    }));
    EXPECT_DOUBLE_EQ(image(0).format.width(), 100);
    // Accepting untouched fields must leave no undo step, though the call itself returned true.
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());

    EXPECT_TRUE(properties([](ImagePropertiesDialog& dialog) {
        // The picture is 100 by 50 pixels, a ratio of 2 to 1, so a width of 3.0 inches sets the
        // height to 1.50.
        dialog.width_field()->setValue(3.0);
        EXPECT_EQ(dialog.height_field()->text(), "1.50 in");
        // The locked partner stays within what a record holds.
        dialog.width_field()->setValue(30);
        EXPECT_EQ(dialog.width_field()->value(), ImagePropertiesDialog::MAX_INCHES);
        // The height follows the limited width, not the 30 typed: it is half the maximum, rounded
        // to the field's two decimals.
        EXPECT_DOUBLE_EQ(dialog.height_field()->value(), 11.38);
        dialog.width_field()->setValue(3.0);
        dialog.alt_field()->clear();
        dialog.accept();
    }));
    // 3.0 and 1.5 inches at 96 pixels each give 288 and 144.
    EXPECT_DOUBLE_EQ(image(0).format.width(), 288);
    EXPECT_DOUBLE_EQ(image(0).format.height(), 144);
    // Emptying the field does not remove the stored text: the old description is still there after
    // accepting.
    EXPECT_EQ(image(0).format.stringProperty(slot::IMAGE_ALT_TEXT), "Old");

    EXPECT_FALSE(properties([](ImagePropertiesDialog& dialog) {
        // With the lock off, a height of 0.5 leaves the width at 3.00.
        dialog.lock()->setChecked(false);
        dialog.height_field()->setValue(0.5);
        EXPECT_EQ(dialog.width_field()->text(), "3.00 in");
        dialog.reject();
    }));
    // Rejecting drops the edit: the height stays at 144 and does not become 0.5 × 96 = 48.
    EXPECT_DOUBLE_EQ(image(0).format.height(), 144);
}

// A right-click on an inline picture or a floating one opens the image menu with that picture
// selected; its entries follow the picture's layout.
TEST_F(ImagesOnScreen, ARightClickOnAPictureOpensTheImageMenu) {
    // Both images go into the first paragraph, so index 0 is the inline one and index 1 the
    // floating one, and they share that paragraph's alignment.
    install_with({{{"width", 1500}, {"height", 750}}, floating("square", 250, 400, 0)});
    const QPoint inline_point = editor->image_view().image_view_rect(image(0))->center().toPoint();
    const QStringList inline_lines = context_menu_lines(*editor, inline_point);
    EXPECT_EQ(selected(), image(0).position());
    // The first line is left out here and checked by its beginning below.
    EXPECT_EQ(inline_lines.mid(1), QStringList({"Copy Image", "Cut Image", "Delete Image", "---", "Image Properties…",
                                                "Image Layout >", "Image Alignment >", "---"}));
    EXPECT_TRUE(inline_lines.front().startsWith("Master Pages")) << inline_lines.front().toStdString();
    with_context_menu(*editor, inline_point, [](QMenu& menu) {
        EXPECT_EQ(menu_lines(*menu_action(menu, {"Image Layout"})->menu()),
                  QStringList({"In Line with Text *", "Wrap Text", "Top and Bottom", "In Front of Text", "Behind Text"}));
        EXPECT_EQ(menu_lines(*menu_action(menu, {"Image Alignment"})->menu()), QStringList({"Left *", "Center", "Right"}));
    });
    // For an inline picture the choice acts on the paragraph around it, which is why the check
    // reads the block's alignment and not the image's format.
    ASSERT_TRUE(choose_from_context_menu(*editor, inline_point, {"Image Alignment", "Center"}));
    QTextCursor paragraph(editor->core().document());
    paragraph.setPosition(image(0).position());
    // The mask drops the vertical flags, so just the horizontal alignment is compared.
    EXPECT_EQ(paragraph.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // Read after the paragraph was centred, so the point fits the layout as it now is.
    const QPoint floating_point = editor->image_view().floating_image_view_rect(image(1))->center().toPoint();
    with_context_menu(*editor, floating_point, [](QMenu& menu) {
        EXPECT_EQ(menu_lines(*menu_action(menu, {"Image Layout"})->menu()),
                  QStringList({"In Line with Text", "Wrap Text *", "Top and Bottom", "In Front of Text", "Behind Text",
                               "---", "Bring Forward", "Send Backward"}));
        // Center is the marked entry because the inline picture's menu has just centred the
        // paragraph both pictures stand in.
        EXPECT_EQ(menu_lines(*menu_action(menu, {"Image Alignment"})->menu()), QStringList({"Left -", "Center - *", "Right -"}));
    });
    EXPECT_EQ(selected(), image(1).position());
    ASSERT_TRUE(choose_from_context_menu(*editor, floating_point, {"Delete Image"}));
    // Deleting the floating picture must leave the inline one in place.
    EXPECT_EQ(editor->core().images().all_image_fragments().size(), 1u);

    // Off the pictures the text menu opens as before.
    EXPECT_TRUE(context_menu_lines(*editor, editor->page_origin(0).toPoint() + QPoint(200, 600)).contains("Select all"));
}

}  // namespace
}  // namespace evrelle::editor::testing
