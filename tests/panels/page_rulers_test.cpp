// The rulers around the pages: conversions and snapping, which margin each edge stands for, margin
// drags with their limits and their single change notice, indent drags as one undo step, and drags
// whose release never arrives.
#include "layout/book_layout.h"
#include "panel_editor_fixture.h"

#include "editor/core/editing_core.h"
#include "editor/core/list_commands.h"
#include "model/record/project.h"
#include "editor/text_box_edit.h"
#include "panels/page_rulers.h"
#include "editor/text_box_view.h"
#include "support/paint_counter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace evrelle::panels::testing {
namespace {

// The accessors ask the editor anew at every call. Handles move with the margins, so a test must
// fetch a handle again before the next drag and not keep an old point.
class RulerTest : public PanelsTest {
protected:
    PageRuler& ruler() const { return *static_cast<PageRuler*>(editor->ruler()); }
    VerticalPageRuler& vertical() const { return *static_cast<VerticalPageRuler*>(editor->vertical_ruler()); }
    QPointF handle(const char* side) const { return ruler().margin_markers().at(QString::fromLatin1(side)).first; }
    // Margins are stored in twips. Reading with at() throws when the key is missing, so a misspelt
    // name fails the test and adds nothing to the settings.
    double setting(const char* key) const { return editor->core().project().settings.at(key).get<double>(); }
};

TEST(RulerConversions, TwipsPerScreenDistanceAtEachZoom) {
    // At zoom 1 a pixel is 15 twips, so 10 pixels give 150; at half zoom the same distance covers
    // twice as much of the page, 300. Zoom 0 gives 0 in place of a division by zero.
    const std::pair<double, int> cases[] = {{0.5, 300}, {1, 150}, {2, 75}, {0, 0}};
    for (const auto& [zoom, twips] : cases) EXPECT_EQ(screen_delta_to_twips(zoom, 10), twips) << zoom;
    // -0.1 pixel is -1.5 twips and becomes -2, so the result is rounded and not cut off towards
    // zero.
    EXPECT_EQ(screen_delta_to_twips(1, -0.1), -2);
}

TEST(RulerConversions, SnapGoesToTheNearestSixteenthWithHalvesToEven) {
    // A sixteenth of an inch is 90 twips. 1015 / 90 is about 11.3, so it snaps to 11 * 90 = 990.
    // The halves show the rule: 135 is 1.5 steps and goes up to 180, 225 is 2.5 steps and goes
    // down to 180. In precise mode the step is one twip, with the same rule for halves.
    const std::tuple<double, bool, double> cases[] = {{1000, false, 990}, {1015, false, 990}, {45, false, 0},
                                                      {135, false, 180}, {225, false, 180}, {-45, false, 0},
                                                      {1015.5, true, 1016}, {1014.5, true, 1014}};
    for (const auto& [value, precise, snapped] : cases) EXPECT_EQ(snap_twips(value, precise), snapped) << value;
}

TEST(RulerConversions, LeftEdgeIsOutsideOnOddPagesOfAMirroredLayoutOnly) {
    for (const bool mirrored : {false, true})
        for (const int page : {0, 1, 2}) {
            const auto [left, right] = margin_keys(Json{{"mirrored", mirrored}}, page);
            // Pages count from 0, so index 1 is the odd one, where a mirrored layout swaps the two
            // margins.
            const bool swapped = mirrored && page == 1;
            EXPECT_EQ(left, swapped ? "outside" : "inside") << mirrored << page;
            EXPECT_EQ(right, swapped ? "inside" : "outside") << mirrored << page;
        }
    // std::clamp has undefined behaviour when the low bound exceeds the high one, so crossed
    // bounds need a defined answer of their own.
    EXPECT_EQ(clamp_low(5, 10, 2), 10) << "crossed bounds give the lower one";
}

TEST_F(RulerTest, NamesTooltipsAndPlacement) {
    open(make_record(3, 20));
    EXPECT_EQ(ruler().accessibleName(), "Horizontal page ruler in inches");
    EXPECT_EQ(vertical().accessibleName(), "Vertical page ruler in inches");
    EXPECT_TRUE(vertical().toolTip().startsWith("Drag the top or bottom page-margin handle."));
    EXPECT_EQ(ruler().height(), PageRuler::HEIGHT);
    const PageRuler::Extent extent = *ruler().geometry_values();
    // Dividing twips by 15 gives pixels at zoom 1, which the zoom then scales to the screen.
    EXPECT_DOUBLE_EQ(extent.body_left - extent.page_left, setting("inside") / 15 * editor->zoom());
    EXPECT_EQ(handle("page_left").y(), PageRuler::MARGIN_Y);
}

TEST_F(RulerTest, FirstMoveSnapsAndShiftMovesByWholeTwips) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        double zoom;
        double dx;
        double inside;
    };
    // What snaps is the new margin, not the distance moved: 1000 + 15 = 1015 goes to 990, so a
    // step to the right can make the margin smaller. Shift keeps 1015. At 200 percent one pixel is
    // 7.5 twips and 1007.5 rounds to 1008; at 50 percent it is 30 twips, so -1 gives 970. Six
    // pixels give 1090, which snaps to 1080.
    const Case cases[] = {{Qt::NoModifier, 100, 1, 990}, {Qt::ShiftModifier, 100, 1, 1015},
                          {Qt::ShiftModifier, 200, 1, 1008}, {Qt::ShiftModifier, 50, -1, 970}, {Qt::NoModifier, 100, 6, 1080}};
    for (const Case& c : cases) {
        model::ProjectRecord project = make_record(3, 20);
        project.settings["inside"] = 1000;
        open(project);
        editor->set_zoom(c.zoom);
        QSignalSpy changed(editor.get(), &editor::PagedEditor::changed);
        // The numbers are offsets from the point of the press, not steps added together, so the
        // last one decides the margin. Two moves in one drag still give a single change notice.
        drag_x(ruler(), handle("page_left"), {c.dx / 2, c.dx}, c.modifiers);
        EXPECT_EQ(setting("inside"), c.inside) << c.zoom << " " << c.dx;
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(editor->core().document()->availableUndoSteps(), 0) << "a margin drag is no undo step";
    }
}

TEST_F(RulerTest, MirroredLeftHandleChangesTheMarginOfItsPage) {
    model::ProjectRecord project = make_record(40, 80);
    project.settings["mirrored"] = true;
    open(project);
    ASSERT_GT(editor->core().page_layout().pages(), 2);
    for (const int page : {0, 1, 2}) {
        QTextCursor cursor(editor->core().document());
        // The hit test turns a point well inside the page into a text position, which puts the
        // caret on that page. The ruler describes the caret's page, as the assertion below
        // confirms before the drag.
        cursor.setPosition(editor->core().page_layout().geometry().hitTest(editor->core().page_layout().page_to_body(page, {300, 300}),
                                                                    Qt::FuzzyHit));
        editor->core().set_cursor(cursor);
        editor->core().cursor_updated();
        ASSERT_EQ(ruler().visible_page(), page);
        // Read again for each page, because the drag on the page before has already changed one of
        // the two.
        const double inside = setting("inside"), outside = setting("outside");
        // Shift turns off the coarse snapping, so the margin cannot snap back to the value it
        // started from and look unmoved.
        drag_x(ruler(), handle("page_left"), {12}, Qt::ShiftModifier);
        const bool outside_moved = page % 2 == 1;
        EXPECT_EQ(setting("outside") != outside, outside_moved) << page;
        EXPECT_EQ(setting("inside") != inside, !outside_moved) << page;
    }
}

// A small mirrored book of two pages: after a drag on the first page, the ruler still draws that
// page's text edge, where the indent markers can be taken.
TEST_F(RulerTest, MirroredSmallBookDrawsTheCaretPagesEdgeAfterADrag) {
    model::ProjectRecord project = make_record(6, 60);
    // Inside and outside differ on purpose, 1440 against 720. With equal margins, an edge drawn
    // for the wrong side of the sheet would go unnoticed.
    project.settings.update(Json{{"width", 5760}, {"height", 7200}, {"mirrored", true}, {"inside", 1440},
                                 {"outside", 720}, {"top", 720}, {"bottom", 720}});
    open(project);
    ASSERT_GE(editor->core().page_layout().pages(), 2);
    editor->core().cursor().setPosition(0);
    editor->core().cursor_updated();
    drag_x(ruler(), handle("page_left"), {24, 48}, Qt::ShiftModifier);
    // 48 pixels at 15 twips each add 720 to the 1440 the margin began with. The same 2160 twips
    // divided by 15 are the 144 pixels expected below.
    ASSERT_EQ(setting("inside"), 2160);
    ASSERT_EQ(ruler().visible_page(), 0);
    const PageRuler::Extent extent = *ruler().geometry_values();
    EXPECT_DOUBLE_EQ(extent.body_left - extent.page_left, 144 * editor->zoom());
    EXPECT_DOUBLE_EQ(extent.page_left, editor->page_origin(0).x());
    // The hanging-indent triangle sits on that edge and a press there starts an indent drag.
    const QPointF hanging = ruler().markers().at("hanging").point;
    EXPECT_DOUBLE_EQ(hanging.x(), extent.body_left);
    drag_x(ruler(), hanging, {24});
    // The margin grows only if the press really took the marker; a press that missed it would
    // leave the paragraph at 0.
    EXPECT_GT(editor->core().document()->firstBlock().blockFormat().leftMargin(), 0);
}

// A margin drag reflows the book; the view stays on the page the author was looking at.
TEST_F(RulerTest, MarginDragKeepsTheViewOnItsPage) {
    open(make_record(120, 80));
    // Page index 10 needs pages after it, so that the view can scroll freely and is not held by
    // the end of the book.
    ASSERT_GT(editor->core().page_layout().pages(), 12);
    const int page = 10;
    QTextCursor cursor(editor->core().document());
    cursor.setPosition(editor->core().page_layout().geometry().hitTest(editor->core().page_layout().page_to_body(page, {300, 300}),
                                                                Qt::FuzzyHit));
    editor->core().set_cursor(cursor);
    editor->core().cursor_updated();
    // page_origin is measured from the view, so adding it to the scroll value brings the page's
    // top edge to 20 pixels below the top of the view.
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->value() + int(editor->page_origin(page).y()) - 20);
    // Pending events are handled before the position is recorded, and again after the drag, so
    // that both readings are taken from a settled view.
    QApplication::processEvents();
    const double before = editor->page_origin(page).y();
    // A margin wider by up to 120 pixels narrows the lines and moves text on to later pages, so an
    // unchanged scroll value alone would not show that the right page stayed in view.
    drag_x(ruler(), handle("page_left"), {60, 120});
    QApplication::processEvents();
    EXPECT_NEAR(editor->page_origin(page).y(), before, 1.0) << "the same page at the same place";
}

TEST_F(RulerTest, MarginsStopWhereValidationStillAccepts) {
    struct Case {
        const char* name;
        Json settings;
        double page;  // physical width in twips
    };
    // Landscape swaps the sides, so its physical width is the stored height, 15840. The gutter
    // takes its share of the width as well.
    const Case cases[] = {
        {"portrait", {{"width", 12240}, {"height", 15840}}, 12240},
        {"landscape", {{"width", 12240}, {"height", 15840}, {"orientation", "landscape"}}, 15840},
        {"gutter", {{"width", 12240}, {"height", 15840}, {"gutter", 360}}, 12240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = make_record(2, 20);
        project.settings.update(c.settings);
        open(project);
        const double gutter = c.settings.value("gutter", 0.0);
        drag_x(ruler(), handle("page_left"), {50, 3000});
        // Whatever the outside margin is, the drag stops with 721 twips left for the text, one
        // more than 720. The offset of 3000 pixels lies far past that limit.
        EXPECT_EQ(setting("inside"), c.page - 720 - setting("outside") - gutter - 1);
        EXPECT_NO_THROW(model::validate(editor->core().project()));
        drag_x(ruler(), handle("page_left"), {-50, -3000});
        EXPECT_EQ(setting("inside"), 0);
        // drag_x moves sideways, so the vertical ruler gets its three events one by one. The
        // handle is looked up again for the release, since the move has carried it down the page.
        send(vertical(), QEvent::MouseButtonPress, vertical().margin_markers().at("top"), Qt::LeftButton);
        send(vertical(), QEvent::MouseMove, vertical().margin_markers().at("top") + QPointF(0, 4000), Qt::LeftButton);
        send(vertical(), QEvent::MouseButtonRelease, vertical().margin_markers().at("top"), Qt::NoButton);
        // Comparing with a std::string compares the characters; two plain char pointers would
        // compare addresses. The gutter plays no part in the height.
        const double height = c.name == std::string("landscape") ? 12240 : 15840;
        EXPECT_EQ(setting("top"), height - 720 - setting("bottom") - 1);
        EXPECT_NO_THROW(model::validate(editor->core().project()));
    }
}

TEST_F(RulerTest, PressWithoutMovementAndReadOnlyPanesWriteNothing) {
    open(make_record(2, 20));
    // A copy, not a reference, so later writes to the project cannot change what the test compares
    // with.
    const Json before = editor->core().project().settings;
    QSignalSpy changed(editor.get(), &editor::PagedEditor::changed);
    send(ruler(), QEvent::MouseButtonPress, handle("page_right"), Qt::LeftButton);
    send(ruler(), QEvent::MouseButtonRelease, handle("page_right"), Qt::NoButton);
    // The press and release above are done by now, so the checks below cover both cases at once: a
    // click that never moved and a pane that may not be changed.
    editor->core().set_read_only(true);
    drag_x(ruler(), handle("page_right"), {-40});
    send(vertical(), QEvent::MouseButtonPress, vertical().margin_markers().at("top"), Qt::LeftButton);
    // In a read-only pane the press must not even begin a drag, or a later move could still write
    // a margin.
    EXPECT_FALSE(vertical().dragging());
    EXPECT_EQ(editor->core().project().settings, before);
    EXPECT_EQ(changed.count(), 0);
    // The pointer still tells where a handle is.
    send(ruler(), QEvent::MouseMove, handle("page_right") + QPointF(0, 10), Qt::NoButton);
    EXPECT_EQ(ruler().cursor().shape(), Qt::SizeHorCursor);
}

TEST_F(RulerTest, ADragWhoseReleaseNeverComesEndsAsAReleaseDoes) {
    // Four ways to lose a release: the focus goes elsewhere, the ruler is hidden, the project is
    // replaced, or a move arrives with no button held. Each must end the drag and give its one
    // change notice, or the ruler would go on following the pointer.
    enum class End { focus, hidden, project, move_without_button };
    for (const End end : {End::focus, End::hidden, End::project, End::move_without_button}) {
        // A fresh project for each case, because one of the endings replaces the project. The
        // editor is shown and given real focus, without which there would be no focus to lose.
        open(make_record(2, 20));
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->setFocus();
        QSignalSpy changed(editor.get(), &editor::PagedEditor::changed);
        // The last argument leaves out the release, so the drag is still open when the switch
        // runs.
        drag_x(ruler(), handle("page_left"), {30}, Qt::NoModifier, false);
        ASSERT_TRUE(ruler().dragging());
        switch (end) {
        case End::focus: {
            // The focus goes to another window.
            QLineEdit elsewhere;
            elsewhere.show();
            QApplication::setActiveWindow(&elsewhere);
            elsewhere.setFocus();
            break;
        }
        case End::hidden: editor->set_ruler_visible(false); break;
        case End::project: editor->set_project(make_record(1, 5)); break;
        case End::move_without_button: send(ruler(), QEvent::MouseMove, handle("page_left"), Qt::NoButton); break;
        }
        EXPECT_FALSE(ruler().dragging()) << int(end);
        EXPECT_EQ(changed.count(), 1) << int(end);
        // One of the endings hides the ruler, and the next round needs it back to start its drag.
        editor->set_ruler_visible(true);
    }
}

TEST_F(RulerTest, IndentDragMovesEachParagraphFromItsOwnFormatAsOneUndoStep) {
    model::ProjectRecord project = make_record(0);
    project.blocks.push_back(paragraph_block("First paragraph of the pair.", {{"left", 0}, {"firstLine", 0}}));
    project.blocks.push_back(paragraph_block("Second paragraph of the pair.", {{"left", 540}, {"firstLine", 0}}));
    open(project);
    QTextCursor both(editor->core().document());
    both.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    editor->core().set_cursor(both);
    std::map<QString, PageRuler::Marker> values = ruler().marker_values();
    // With several paragraphs selected the marker shows the first one's value, here 0, and is
    // flagged as mixed because the second has 540 twips. The right indents agree, so that marker
    // is not mixed.
    EXPECT_EQ(values["left"].value, 0);
    EXPECT_TRUE(values["left"].mixed);
    EXPECT_TRUE(values["hanging"].mixed);
    EXPECT_FALSE(values["right"].mixed);

    const QString before = editor->core().document()->toHtml();
    drag_x(ruler(), ruler().markers().at("left").point, {5, 12});
    EXPECT_EQ(editor->core().document()->firstBlock().blockFormat().leftMargin(), 12);
    // The second paragraph starts at 540 / 15 = 36 and ends at 48. Both move by the same 12, so
    // the difference between them survives; giving both the value 12 would lose it.
    EXPECT_EQ(editor->core().document()->lastBlock().blockFormat().leftMargin(), 48);
    // A single undo must restore both paragraphs, although the drag had two moves and touched two
    // blocks.
    editor->commands().undo();
    EXPECT_EQ(editor->core().document()->toHtml(), before);

    // The first line stops at the text area's left edge.
    editor->core().set_cursor(QTextCursor(editor->core().document()->lastBlock()));
    drag_x(ruler(), ruler().markers().at("first").point, {-100, -400});
    // The paragraph's own margin is 36, so an indent of -36 puts its first line exactly at 0,
    // however far left the pointer goes.
    EXPECT_EQ(editor->core().document()->lastBlock().blockFormat().textIndent(), -36);
    // A press and release on a marker is no step at all.
    const int steps = editor->core().document()->availableUndoSteps();
    send(ruler(), QEvent::MouseButtonPress, ruler().markers().at("right").point, Qt::LeftButton);
    send(ruler(), QEvent::MouseButtonRelease, ruler().markers().at("right").point, Qt::NoButton);
    EXPECT_EQ(editor->core().document()->availableUndoSteps(), steps);
}

TEST_F(RulerTest, ListMarkersIncludeTheListIndentButDragsMoveOnlyTheParagraphsOwnMargin) {
    open(make_record(2, 10));
    editor->core().lists().toggle_list(QStringLiteral("bullet"));
    // A QTextBlock is a handle into the document, so reading it again after the drag gives the new
    // format.
    const QTextBlock block = editor->core().cursor().block();
    ASSERT_TRUE(block.textList());
    const int indent = block.textList()->format().indent();
    // Qt draws a list item further in by the list's indent level times the document's indent
    // width. The marker has to include that offset to sit where the text starts, while the
    // paragraph's stored margin does not contain it.
    const double offset = indent * editor->core().document()->indentWidth();
    const double own = block.blockFormat().leftMargin();
    ASSERT_GT(offset, 0);
    EXPECT_DOUBLE_EQ(ruler().marker_values().at("left").value, own + offset);
    drag_x(ruler(), ruler().markers().at("left").point, {12});
    EXPECT_DOUBLE_EQ(block.blockFormat().leftMargin(), own + 12);
    // The list level stays as it was; the drag went into the paragraph's own margin.
    EXPECT_EQ(block.textList()->format().indent(), indent);
}

TEST_F(RulerTest, AnOpenTextBoxTakesTheRulerAndItsIndents) {
    open(make_record(2, 10));
    // With real focus: the press gives the editor the focus, which hands it on to the open box.
    QApplication::setActiveWindow(editor.get());
    ASSERT_TRUE(editor->text_box_view().insert_text_box());
    ASSERT_TRUE(editor->text_box_view().text_box_editor());
    // While a box is open there are no page margins to drag, and the ruler's left end is the box's
    // edge in place of the page's.
    EXPECT_TRUE(ruler().margin_markers().empty());
    const QRect box = editor->text_box_view().text_box_editor()->geometry();
    EXPECT_EQ(ruler().geometry_values()->page_left, box.left());
    const Json before = editor->core().project().settings;
    drag_x(ruler(), ruler().markers().at("left").point, {12});
    // The indent lands in the box's own text, and the page settings stay as they were.
    EXPECT_EQ(editor->text_box_view().text_box_editor()->textCursor().block().blockFormat().leftMargin(), 12);
    EXPECT_EQ(editor->core().project().settings, before);
}

// The rulers show the caret's paragraph: they repaint when the caret reaches other indents or its
// own paragraph's indents differ from those they last painted, and not for a caret that moves
// within its paragraph.
TEST_F(RulerTest, TheRulersRepaintWhenTheCaretsIndentsChangeAndOnlyThen) {
    model::ProjectRecord project = make_record(2, 10);
    project.blocks.push_back(paragraph_block("Indented paragraph.", {{"left", 540}, {"firstLine", 0}}));
    open(project);
    evrelle::testing::PaintCounter paints;
    ruler().installEventFilter(&paints);
    QTextDocument& document = *editor->core().document();
    // The first processEvents delivers paints left over from earlier work before the count is
    // reset. The second delivers those the step asked for, since an update request is painted
    // later, from the event loop.
    const auto paints_after = [&](const std::function<void()>& step) {
        QApplication::processEvents();
        paints.count = 0;
        step();
        QApplication::processEvents();
        return paints.count;
    };
    const auto caret_to = [&](const QTextBlock& block) {
        editor->core().set_cursor(QTextCursor(block));
        editor->core().cursor_updated();
    };
    caret_to(document.firstBlock());
    EXPECT_EQ(paints_after([&] {
                  // One step to the right keeps the caret in the same paragraph, whose indents the
                  // ruler already shows.
                  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                  QApplication::sendEvent(editor.get(), &right);
              }),
              0);
    EXPECT_GT(paints_after([&] { caret_to(document.lastBlock()); }), 0);
    EXPECT_DOUBLE_EQ(ruler().marker_values().at("left").value, 36);
    EXPECT_GT(paints_after([&] { caret_to(document.firstBlock()); }), 0);
    // This changes the format without telling the ruler anything; the caller decides whether
    // cursor_updated follows.
    const auto indent_caret_paragraph = [&](double left) {
        QTextCursor caret = editor->core().cursor();
        QTextBlockFormat format = caret.blockFormat();
        format.setLeftMargin(left);
        caret.setBlockFormat(format);
    };
    EXPECT_GT(paints_after([&] {
                  indent_caret_paragraph(24);
                  editor->core().cursor_updated();
              }),
              0);
    EXPECT_DOUBLE_EQ(ruler().marker_values().at("left").value, 24);
    // What counts is what the ruler last painted, whatever asked for that paint.
    indent_caret_paragraph(48);
    // repaint() paints at once, so 48 is now what the ruler shows, although no caret notice came
    // with it. Going back to 24 must paint again. A ruler that compared with its last caret
    // notice, which was also for 24, would see no difference and keep showing 48.
    ruler().repaint();
    EXPECT_GT(paints_after([&] {
                  indent_caret_paragraph(24);
                  editor->core().cursor_updated();
              }),
              0);
}

TEST_F(RulerTest, APressHalfwayBetweenHangingAndLeftTakesHangingWhichKeepsTheFirstLine) {
    open(make_record(1, 10));
    const std::map<QString, PageRuler::MarkerPoint> points = ruler().markers();
    // Both markers stand at the same x, so the height of the press alone decides which one is
    // taken.
    ASSERT_EQ(points.at("hanging").point.x(), points.at("left").point.x());
    const double indent = editor->core().cursor().block().blockFormat().textIndent();
    drag_x(ruler(), QPointF(points.at("left").point.x(), 34), {12});
    const QTextBlockFormat format = editor->core().cursor().block().blockFormat();
    EXPECT_EQ(format.leftMargin(), 12);
    // The margin gains 12 and the first-line indent loses 12. Their sum is unchanged, so the first
    // line stays in place while the other lines move.
    EXPECT_EQ(format.textIndent(), indent - 12);
}

}  // namespace
}  // namespace evrelle::panels::testing
