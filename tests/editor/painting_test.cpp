// Painting: screenshots of the surface at two zooms, readable text on highlights, night mode.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "editor/core/table_edits.h"
#include "editor/overlay_view.h"
#include "layout/book_layout.h"
#include "support/paint_counter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextLayout>
#include <functional>
#include <utility>
#include <vector>

namespace evrelle::editor::testing {
namespace {

TEST_F(EditorTest, ScreenshotsAtFullAndHalfZoomShowThePagesWhereTheGridSays) {
    install(make_record(12));
    ASSERT_EQ(editor->core().page_layout().pages(), 3);
    const QString folder = QString::fromStdString(::testing::TempDir()) + QStringLiteral("evrelle-editor-screens");
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const int percent : {100, 50}) {
        editor->set_zoom(percent);
        editor->verticalScrollBar()->setValue(0);
        QTest::qWait(5);
        const QString path = folder + QStringLiteral("/editor-%1.png").arg(percent);
        ASSERT_TRUE(viewport()->grab().save(path)) << path.toStdString();
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), viewport()->size());

        const double zoom = percent / 100.0;
        const QSizeF size(editor->core().page_layout().width() * zoom, editor->core().page_layout().height() * zoom);
        EXPECT_EQ(editor->layout_size(), size);
        const double left = std::max(24.0, (viewport()->width() - size.width()) / 2);
        for (int page = 0; page < 3; ++page)
            EXPECT_EQ(editor->page_origin(page), QPointF(left, 28 + page * (size.height() + 28))) << percent;
        // At half size more than one page fits the viewport.
        const auto [first, last] = editor->visible_pages();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, percent == 100 ? 1 : 2);
        std::cout << "screenshot: " << path.toStdString() << "\n";
    }
}

// Lines of every paragraph and the page count: what marks must never change.
std::pair<int, std::vector<int>> line_breaks(PagedEditor& editor) {
    std::vector<int> lines;
    for (QTextBlock block = editor.core().document()->begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            lines.push_back(block.position() + block.layout()->lineAt(i).textStart());
    return {editor.core().page_layout().pages(), lines};
}

// What the editor's viewport shows on screen. A focused editor blinks its caret, so the caret's
// place is left out of the picture.
QImage on_screen(PagedEditor& editor) {
    const QWidget& viewport = *editor.viewport();
    const QPoint corner = viewport.mapTo(&editor, QPoint());
    QImage image =
        editor.screen()->grabWindow(editor.winId(), corner.x(), corner.y(), viewport.width(), viewport.height()).toImage();
    if (editor.hasFocus()) QPainter(&image).fillRect(editor.caret_rect().adjusted(-3, -3, 3, 3), Qt::black);
    return image;
}

TEST_F(EditorTest, FormattingMarksArePaintedOverThePageOnly) {
    model::ProjectRecord project = make_record(6);
    project.blocks[2]["paragraph"]["pageBreakBefore"] = true;
    install(project);
    const auto before = line_breaks(*editor);
    const auto grab = [&](bool markers) {
        editor->look().markers = markers;
        viewport()->repaint();
        return viewport()->grab().toImage();
    };
    const QImage plain = grab(false);
    const QImage marked = grab(true);
    EXPECT_NE(plain, marked);
    EXPECT_EQ(line_breaks(*editor), before);
    EXPECT_EQ(editor->core().document()->isModified(), false);

    // Small pages of the multiple-pages view show no marks.
    editor->set_multiple_pages(true);
    editor->set_zoom(50);
    EXPECT_EQ(grab(true), grab(false));
    EXPECT_EQ(line_breaks(*editor), before);
}

// Highlights are handed to the renderer only for the pages painted; scrolling far away still shows
// the ones there.
TEST_F(EditorTest, HighlightsShowOnWhicheverPagesArePainted) {
    install(make_record(400));
    ASSERT_GT(editor->core().page_layout().pages(), 4);
    const QColor mark(0, 255, 0);
    Selections& layer = editor->overlay_view().spelling();
    QTextBlock last = editor->core().document()->lastBlock();
    while (last.text().isEmpty()) last = last.previous();
    for (const QTextBlock& block : {editor->core().document()->firstBlock(), last}) {
        QTextCursor passage(block);
        passage.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(mark);
        layer.append({passage, format});
    }
    const auto marked_pixels = [&] {
        viewport()->repaint();
        const QImage image = viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (image.pixelColor(x, y) == mark) ++count;
        return count;
    };
    EXPECT_GT(marked_pixels(), 0);
    QScrollBar& bar = *editor->verticalScrollBar();
    bar.setValue(bar.value() + int(editor->cursor_view_rect(QTextCursor(last)).top()) - 50);
    EXPECT_GT(marked_pixels(), 0);
}

using evrelle::testing::PaintRegions;

// After an edit only what it changed is painted again (one letter: its paragraph, or only its changed
// lines where no box stands over the text); what the screen then shows is what a paint of the whole
// view shows, boxes over the text included, also after edits that move the lines below.
TEST_F(EditorTest, WhatAnEditRepaintsLeavesTheScreenAsAWholePaintWould) {
    for (const bool boxes : {true, false}) {
        model::ProjectRecord project = make_record(6);
        // A turned box over the typed paragraph, and one far from it.
        if (boxes)
            for (const Json& box : {box_record(300, 430, {{"text", "Over"}, {"rotation", 30}, {"fillColor", "#3366cc"}}),
                                    box_record(100, 40, {{"text", "Top"}})})
                project.blocks[0]["runs"].push_back(Json{{"textBox", box}});
        install(project);
        editor->clearFocus();  // no blinking caret between the two screenshots
        PaintRegions paints;
        viewport()->installEventFilter(&paints);
        const QString long_text = filler(1, 40);
        const std::vector<std::pair<const char*, std::function<void(QTextCursor&)>>> edits = {
            {"a letter", [](QTextCursor& at) { at.insertText(QStringLiteral("x")); }},
            {"a letter removed", [](QTextCursor& at) { at.deleteChar(); }},
            {"lines added", [&](QTextCursor& at) { at.insertText(long_text); }},
            {"a paragraph split", [](QTextCursor& at) { at.insertBlock(); }},
        };
        for (const auto& [name, edit] : edits) {
            QTextCursor& caret = editor->core().cursor();
            caret.setPosition(editor->core().document()->findBlockByNumber(2).position() + 12);
            editor->core().cursor_updated();
            QApplication::processEvents();
            edit(caret);
            editor->core().cursor_updated();
            paints.seen.clear();
            QApplication::processEvents();
            ASSERT_FALSE(paints.seen.empty()) << name;
            if (std::string(name) == "a letter") {
                EXPECT_LT(paints.seen.front().height(), viewport()->height() / 2) << "only the paragraph is painted";
            }
            const QImage shown = on_screen(*editor);
            viewport()->repaint();
            EXPECT_EQ(shown, on_screen(*editor)) << name << (boxes ? ", boxes over the text" : "");
        }
        viewport()->removeEventFilter(&paints);
    }
}

// A row added to a table on the second page moves the lines below it but none before it: the view
// is painted again from that page down, and shows what a paint of the whole view shows.
TEST_F(EditorTest, ARowAddedToATablePaintsFromItsPageDown) {
    install(make_record(12));
    ASSERT_EQ(editor->core().page_layout().pages(), 3);
    editor->resize(900, 1100);
    editor->set_zoom(50);
    editor->verticalScrollBar()->setValue(0);
    EditingCore& core = editor->core();
    const QPointF inside_second = editor->page_origin(1) + QPointF(editor->layout_size().width() / 2, 60);
    core.cursor().setPosition(editor->hit(inside_second));
    ASSERT_TRUE(core.table_edits().insert(3, 2));
    editor->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(core.page_layout().body_to_page(core.cursor_body_rect().topLeft()).page, 1);
    const double second_top = editor->page_origin(1).y();
    ASSERT_LT(second_top, viewport()->height() - 200);

    PaintRegions paints;
    viewport()->installEventFilter(&paints);
    ASSERT_TRUE(core.table_edits().command(QStringLiteral("below")));
    QApplication::processEvents();
    ASSERT_FALSE(paints.seen.empty());
    for (const QRect& painted : paints.seen) EXPECT_GE(painted.top(), int(second_top) - 1) << "the first page stands";
    const QImage after_edit = on_screen(*editor);
    viewport()->repaint();
    EXPECT_EQ(after_edit, on_screen(*editor));

    // Undone, the row goes the same way.
    paints.seen.clear();
    core.undo();
    QApplication::processEvents();
    const QImage after_undo = on_screen(*editor);
    viewport()->repaint();
    EXPECT_EQ(after_undo, on_screen(*editor));
}

// Letters replaced by as many others at the end of a page, with the caret left where it was: no
// line moves, and once the pages are cut again the page of the edit is painted again all the same.
TEST_F(EditorTest, AnEditThatKeepsItsLinesRepaintsItsOwnPage) {
    model::ProjectRecord project = make_record(6);
    project.blocks[2]["paragraph"]["pageBreakBefore"] = true;
    install(project);
    editor->resize(900, 1100);
    editor->set_zoom(50);
    editor->verticalScrollBar()->setValue(0);
    editor->setFocus();
    QApplication::processEvents();
    EditingCore& core = editor->core();
    const QTextBlock last_of_first_page = core.document()->findBlockByNumber(1);
    const auto before = line_breaks(*editor);

    QTextCursor cursor(last_of_first_page);
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 3);
    const QString old = cursor.selectedText();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(old == QStringLiteral("MMM") ? QStringLiteral("iii") : QStringLiteral("MMM"));
    cursor.endEditBlock();
    QElapsedTimer waited;
    waited.start();
    while (core.reflow_pending() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QApplication::processEvents();
    ASSERT_EQ(line_breaks(*editor), before);
    const QImage after_edit = on_screen(*editor);
    viewport()->repaint();
    EXPECT_EQ(after_edit, on_screen(*editor));
}

class NightWindow : public QMainWindow, public EditorHost {
public:
    std::optional<bool> night_mode() const override { return true; }
};

TEST(NightMode, PaintsWithoutChangingTheDocument) {
    NightWindow window;
    PagedEditor* editor = show_in(window);
    ASSERT_NE(editor, nullptr);
    editor->set_host(&window);

    model::ProjectRecord project = make_record(3);
    project.blocks[1]["runs"][0]["highlight"] = "#ffff00";
    editor->set_project(project);
    const int revision = editor->core().document()->revision();
    const QString html = editor->core().document()->toHtml();
    editor->viewport()->repaint();
    EXPECT_EQ(editor->core().document()->revision(), revision);
    EXPECT_EQ(editor->core().document()->toHtml(), html);
}

// At night text painted in a colour of its own is painted in the night colour as well, so that no
// run is lost on the dark paper; the rest takes the night colour from the palette.
TEST(NightMode, TextWithAColourOfItsOwnStaysReadable) {
    NightWindow window;
    PagedEditor* editor = show_in(window);
    ASSERT_NE(editor, nullptr);
    editor->set_host(&window);
    editor->look().paper = QColor(QStringLiteral("#292f2d"));
    model::ProjectRecord project = make_record(2);
    project.blocks[0]["runs"][0]["color"] = "#000000";
    editor->set_project(project);
    editor->viewport()->repaint();
    const QImage shot = editor->viewport()->grab().toImage();
    const QRectF page(editor->page_origin(0), editor->layout_size());
    int dark = 0, light = 0;
    for (int y = int(page.top()) + 4; y < std::min(shot.height(), int(page.bottom()) - 4); ++y)
        for (int x = int(page.left()) + 4; x < std::min(shot.width(), int(page.right()) - 4); ++x) {
            const int lightness = shot.pixelColor(x, y).lightness();
            dark += lightness < 25;
            light += lightness > 200;
        }
    EXPECT_EQ(dark, 0) << "no text is drawn darker than the paper";
    EXPECT_GT(light, 50) << "the text is drawn in the night colour";
}

}  // namespace
}  // namespace evrelle::editor::testing
