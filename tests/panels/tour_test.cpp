// The author's everyday road through the whole window, on one manuscript that holds every kind of
// object: headings, lists, tables, pictures inline and wrapped, text boxes, a master page, notes
// and drop caps. After each step nothing is lost and nothing is left off its page.
#include "layout/book_layout.h"
#include "panels_fixture.h"

#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/core/text_box_commands.h"
#include "editor_support/menu_support.h"
#include "fixtures/manuscript.h"
#include "model/mapping/tables.h"
#include "model/storage/package.h"
#include "shell/export_print.h"
#include "shell/page_setup_dialog.h"
#include "support/answer_dialog.h"
#include "support/pdf_tools.h"
#include "workspace/command_rows.h"
#include "workspace/find_replace.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>

namespace evrelle::testing {
namespace {

using editor::ImageCommands;
using editor::ImageFragment;

// The object counts taken after opening serve as the yardstick for the whole road. After each step
// expect_whole counts again and then measures every floating object against its page, so a step
// that drops, doubles or displaces something is named in the failure.
class Tour : public PanelsWindowTest {
protected:
    // census() fills these by position, so the order of the fields has to match the order of its
    // four counts.
    struct Census {
        size_t images = 0, boxes = 0, tables = 0, notes = 0;
        bool operator==(const Census&) const = default;
    };
    editor::PagedEditor& editor() { return *main->editor(); }
    editor::EditingCore& core() { return editor().core(); }
    Census census() {
        return {core().images().all_image_fragments().size(), core().text_boxes().all_text_box_fragments().size(),
                model::tables(*editor().core().document()).size(), main->active_session()->note_cursors().size()};
    }
    // Every floating picture and text box lies inside its page.
    void expect_on_pages(const char* step) {
        // Refreshed first, so the rectangles are measured against the layout as it stands after
        // the step.
        layout::BookLayout& pages = core().page_layout();
        pages.refresh();
        // The hundredth of a unit absorbs rounding for an object that ends exactly on the right or
        // bottom edge.
        const QRectF page(0, 0, pages.width() + 0.01, pages.height() + 0.01);
        // A picture without a floating rectangle yields no value and is passed over; it still
        // counts in the census.
        for (const ImageFragment& image : core().images().all_image_fragments())
            if (const std::optional<layout::PageRect> placed = core().images().floating_image_rect(image)) {
                EXPECT_TRUE(page.contains(placed->rect)) << step << ": picture at " << placed->rect.x() << ","
                                                         << placed->rect.y();
            }
        for (const editor::TextBoxFragment& box : core().text_boxes().all_text_box_fragments()) {
            const QRectF rect = ImageCommands::text_box_rect(box.record).rect;
            EXPECT_TRUE(page.contains(rect)) << step << ": box at " << rect.x() << "," << rect.y();
        }
    }
    void expect_whole(const char* step, const Census& expected) {
        EXPECT_EQ(census(), expected) << step;
        expect_on_pages(step);
    }
    // Accepts the modal dialog that `run` opens; false when none opened and closed.
    static bool accepting_dialog(const std::function<void()>& run) {
        return evrelle::testing::answer_dialog<QDialog>(run, [](QDialog& dialog) { dialog.accept(); });
    }
    // Looks through every tool button of the command rows' toolbar by accessible name; null when
    // none matches.
    QToolButton* row_button(const QString& name) {
        for (QToolButton* button : workspace::command_rows(*main)->toolbar->findChildren<QToolButton*>())
            if (button->accessibleName() == name) return button;
        return nullptr;
    }
    // The centre of a page rectangle in viewport pixels, scrolled into the middle of the view.
    QPoint on_screen(const QRectF& page_rect, int page) {
        // A lambda because the answer changes with scrolling. With the centre at y 1000 in a
        // viewport 800 high, the bar moves on by 600 and the second call finds the centre at 400.
        // Near either end of the document the bar stops short, and the second call still gives the
        // true place.
        const auto centre = [&] { return (editor().page_origin(page) + page_rect.center() * editor().zoom()).toPoint(); };
        QScrollBar* bar = editor().verticalScrollBar();
        bar->setValue(bar->value() + centre().y() - editor().viewport()->height() / 2);
        return centre();
    }

    // Null until the test has opened the window; editor(), core() and census() all go through it.
    shell::MainWindow* main = nullptr;
};

TEST_F(Tour, TheEverydayRoadKeepsEveryObjectWholeAndOnItsPage) {
    ManuscriptShape shape;
    shape.chapters = 3;
    shape.words = 6000;
    shape.images = 2;
    shape.tables = true;
    shape.text_boxes = true;
    shape.masters = true;
    shape.notes = 4;
    shape.drop_cap_lines = 3;
    main = &window();
    main->resize(1200, 900);
    main->show();
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(main->install_project(generate_manuscript(shape), std::nullopt));
    editor().core().repaginate();
    // Every later expect_whole compares with these counts. The lower bounds below make sure the
    // manuscript really holds each kind of object, as a census of zeros would prove nothing.
    Census whole = census();
    // Kept from before any edit, so that the undo run can show that the page setup was taken back
    // as well.
    const Json trim = core().project().settings["width"];
    ASSERT_GE(whole.images, 2u);
    ASSERT_GE(whole.boxes, 1u);
    ASSERT_GE(whole.tables, 1u);
    ASSERT_GE(whole.notes, 1u);
    expect_whole("opened", whole);

    // Type at the end of the first paragraph, then a bulleted line.
    QTextCursor end(editor().core().document());
    // The document's first block is passed over; the typing goes to the end of the second.
    end.setPosition(editor().core().document()->begin().next().position());
    end.movePosition(QTextCursor::EndOfBlock);
    editor().core().set_cursor(end);
    editor().setFocus();
    QTest::keyClicks(&editor(), QStringLiteral(" Morning came"));
    QTest::keyClick(&editor(), Qt::Key_Return);
    QToolButton* bullets = row_button(QStringLiteral("• Bullets"));
    ASSERT_TRUE(bullets);
    QTest::mouseClick(bullets, Qt::LeftButton);
    // The keys go to whichever widget has the focus after the click, so the text reaches the new
    // line only if the button left the focus with the editor or gave it back.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Bread"));
    EXPECT_EQ(core().cursor().block().text(), "Bread");
    EXPECT_TRUE(core().cursor().block().textList());
    expect_whole("typed", whole);

    // The first inline picture wraps square beside its text.
    const std::vector<ImageFragment> pictures = core().images().all_image_fragments();
    const ImageFragment inline_picture = pictures.front();
    // Taken while the picture is still inline; the right-click has to land on the place where it
    // is drawn now.
    const layout::PageRect shown = *core().images().image_page_rect(inline_picture);
    ASSERT_TRUE(editor::testing::choose_from_context_menu(editor(), on_screen(shown.rect, shown.page),
                                                          {QStringLiteral("Image Layout"), QStringLiteral("Wrap Text")}));
    EXPECT_EQ(core().page_layout().page_map(), layout::PageMapKind::wrap);
    expect_whole("wrapped", whole);

    // Replace All with the wrap layout in play.
    workspace::search_dialog(*main, true);
    auto* find = main->findChild<workspace::FindDialog*>();
    ASSERT_TRUE(find);
    find->find_field()->setText(QStringLiteral("the"));
    find->replace_field()->setText(QStringLiteral("teh"));
    // The button is found by its caption. If the caption changed nothing would be clicked, and the
    // message check below would fail.
    for (QPushButton* button : find->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Replace all")) button->click();
    EXPECT_TRUE(find->message()->text().startsWith("Replaced ")) << find->message()->text().toStdString();
    EXPECT_TRUE(editor().core().document()->toPlainText().contains("teh"));
    find->close();
    expect_whole("replaced", whole);

    // Tab out of the last cell of the first table: a new row with the table's borders.
    QTextTable* table = model::tables(*editor().core().document()).front();
    // Rows count from zero, so the old total is also the index of the new row: with 4 rows, Tab in
    // row 3 adds row 4, whose bottom border is then compared with that of row 3.
    const int rows = table->rows();
    editor().core().set_cursor(table->cellAt(rows - 1, table->columns() - 1).lastCursorPosition());
    QTest::keyClick(&editor(), Qt::Key_Tab);
    EXPECT_EQ(table->rows(), rows + 1);
    EXPECT_EQ(table->cellAt(rows, 0).format().toTableCellFormat().bottomBorder(),
              table->cellAt(rows - 1, 0).format().toTableCellFormat().bottomBorder());
    expect_whole("table row", whole);

    // Page setup to a 5.5 × 8.5 in trim: every floating object comes back inside the smaller page.
    prompts->steps[QStringLiteral("Book page setup")] = [](QDialog& shown_dialog) {
        static_cast<shell::PageSetupDialog&>(shown_dialog).size->setCurrentIndex(3);
        return int(QDialog::Accepted);
    };
    main->dialogs().page_setup();
    // The width is stored in twentieths of a point, 1440 to the inch: 5.5 × 1440 = 7920.
    EXPECT_EQ(core().project().settings["width"], 7920);
    expect_whole("smaller trim", whole);

    // A dialog from the picture's menu and one from a box's.
    const ImageFragment picture = core().images().all_image_fragments().front();
    const layout::PageRect picture_place = *core().images().image_page_rect(picture);
    EXPECT_TRUE(accepting_dialog([&] {
        editor::testing::choose_from_context_menu(editor(), on_screen(picture_place.rect, picture_place.page),
                                                  {QStringLiteral("Image Properties…")});
    }));
    expect_whole("picture properties", whole);
    const editor::TextBoxFragment box = core().text_boxes().all_text_box_fragments().front();
    const layout::PageRect box_place = ImageCommands::text_box_rect(box.record);
    EXPECT_TRUE(accepting_dialog([&] {
        // The box's menu opens without blocking; its entries run once it has closed.
        const QPoint point = on_screen(box_place.rect, box_place.page);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, editor().viewport()->mapToGlobal(point));
        QApplication::sendEvent(editor().viewport(), &event);
        // The entry is looked up while the menu is still showing, and triggered only after the
        // menu has closed.
        for (QMenu* menu : editor().findChildren<QMenu*>())
            if (menu->isVisible()) {
                QAction* format = editor::testing::menu_action(*menu, {QStringLiteral("Format Text Box…")});
                menu->close();
                // A failed assertion leaves only this lambda. No dialog opens then, so
                // accepting_dialog returns false and the expectation around it fails too.
                ASSERT_TRUE(format);
                format->trigger();
            }
    }));
    expect_whole("box format", whole);

    // Every step undone.
    for (int step = 0; step < 500 && editor().core().document()->isUndoAvailable(); ++step) editor().commands().undo();
    EXPECT_FALSE(editor().core().document()->isUndoAvailable());
    // Page setup has to sit on the same undo stack as the typing, or the width would still be 7920
    // here.
    EXPECT_EQ(core().project().settings["width"], trim);
    EXPECT_FALSE(editor().core().document()->toPlainText().contains("Morning came"));
    expect_whole("undone", whole);

    // Redone, saved, reopened and printed to PDF.
    for (int step = 0; step < 500 && editor().core().document()->isRedoAvailable(); ++step) editor().commands().redo();
    expect_whole("redone", whole);
    const QString saved = folder.filePath(QStringLiteral("tour.pmq"));
    // Answers the file prompt that the save is about to raise.
    prompts->save_names = {saved};
    ASSERT_TRUE(main->save(true));
    // The result is optional; no answer counts as a failure just like false.
    ASSERT_TRUE(main->open_file(saved).value_or(false));
    editor().core().repaginate();
    expect_whole("reopened", whole);
    // The new trim and the typed bullet must come back from the file, not from memory of the
    // window's earlier state.
    EXPECT_EQ(core().project().settings["width"], 7920);
    EXPECT_TRUE(editor().core().document()->toPlainText().contains("Bread"));

    const QString pdf = folder.filePath(QStringLiteral("tour.pdf"));
    prompts->save_names = {pdf};
    shell::export_pdf(*main);
    ASSERT_TRUE(QFile::exists(pdf));
    // Comes after every other check, so a machine without the tool loses only the reading of the
    // printed text.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed: the PDF's text was not read";
    // Joined with a space, so the last word of one page does not run into the first of the next.
    const QString printed = pdf_pages(pdf).join(u' ');
    // Each text box prints with its text.
    for (const editor::TextBoxFragment& each : core().text_boxes().all_text_box_fragments()) {
        // The stored HTML becomes plain text with its white space collapsed. Only the first word
        // is looked for, because a longer phrase may be broken across lines in the PDF. A box
        // without text is skipped.
        const QString text =
            QTextDocumentFragment::fromHtml(json_text(each.record, "html")).toPlainText().simplified();
        const QString first_word = text.section(u' ', 0, 0);
        if (!first_word.isEmpty()) {
            EXPECT_TRUE(printed.contains(first_word)) << first_word.toStdString();
        }
    }
}

}  // namespace
}  // namespace evrelle::testing
