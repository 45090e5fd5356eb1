// Print preview and printing: the dialog, the printer it is set up with, and the pages each paint
// request draws.
#include "editor/core/editing_core.h"
#include "export_fixture.h"

#include "layout/book_layout.h"
#include "shell/export_print.h"
#include "shell/print_preview.h"
#include "support/pdf_tools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

// Puts the preview dialog through what an author would do with it. A callback in prompts->dialog
// receives the dialog, emits paintRequested with PDF printers or scrolls it, and returns Rejected.
// What it gathers goes into locals captured by reference, which are judged after print_document or
// print_preview has returned. Book sizes are in twentieths of a point, so 8640 × 12960 is 432 ×
// 648 pt. Checks that read a PDF back need pdftotext and are skipped without it; the remaining
// checks run before that skip.
TEST_F(ExportTest, PrintPreviewPaintsTheRequestedPagesFittedToThePaper) {
    MainWindow& window = export_window();
    install(window, 24, {{"width", 8640}, {"height", 12960}});
    layout::BookLayout& book = window.editor()->core().page_layout();
    book.finish();
    const int pages = book.refresh();
    // The range 3 to 5 needs pages on both sides of it: with six or more, a request that ignored
    // either end of the range would give the wrong number of pages.
    ASSERT_GE(pages, 6);
    const bool judged = !find_tool(QStringLiteral("pdftotext")).isEmpty();

    // Paints one request onto a PDF printer as the author's printer would be painted.
    const auto paint = [&](PrintPreviewDialog& dialog, const QString& name, int from, int to) {
        // Each request gets a printer of its own, so neither a page range nor a failed output file
        // carries over to the next one.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file(name));
        // Pages count from one here and both ends are included; 0, 0 is Qt's way of saying that no
        // range is set, which asks for the whole book.
        printer.setFromTo(from, to);
        emit dialog.paintRequested(&printer);
        // The file is read while the printer still exists, so the paint handler has to have
        // finished the PDF by the time the emit returns. A missing tool or file gives an empty
        // list.
        return judged && QFileInfo::exists(file(name)) ? pdf_pages(file(name)) : QStringList();
    };
    QStringList all, range;
    // Counts the calls because the expectations inside the callback would pass unnoticed if no
    // dialog were ever shown.
    int runs = 0;
    prompts->dialog = [&](QDialog& shown) {
        ++runs;
        // Casting to a reference throws std::bad_cast when another kind of dialog arrives, so the
        // test fails there instead of going on with a null pointer.
        auto& dialog = dynamic_cast<PrintPreviewDialog&>(shown);
        EXPECT_EQ(dialog.windowTitle(), "Evrelle — Print preview");
        EXPECT_EQ(dialog.size(), QSize(1000, 750));
        const QPrinter& printer = *dialog.printer();
        EXPECT_TRUE(printer.fullPage());
        EXPECT_EQ(printer.docName(), "Harbour Lights");
        EXPECT_EQ(printer.pageLayout().pageSize().name(), "Evrelle trim");
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
        EXPECT_EQ(printer.pageLayout().margins(), QMarginsF());
        EXPECT_GE(printer.resolution(), 300) << "a high-resolution printer";

        all = paint(dialog, "all.pdf", 0, 0);
        range = paint(dialog, "range.pdf", 3, 5);
        // The author prints to a printer that cannot be opened: reported for this request only.
        paint(dialog, "missing/folder.pdf", 0, 0);
        return int(QDialog::Rejected);
    };
    print_document(window);
    EXPECT_EQ(runs, 1);

    // The two good requests must add nothing here, and the assertion also guards the reads of
    // shown[0] below.
    ASSERT_EQ(prompts->shown.size(), 1u) << "one failure, one report";
    EXPECT_EQ(prompts->shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(prompts->shown[0].title, "Print preview failed");
    EXPECT_EQ(prompts->shown[0].text, "Could not open the output device");

    if (!judged) GTEST_SKIP() << "pdftotext not installed; printed pages not judged";
    ASSERT_EQ(all.size(), pages);
    ASSERT_EQ(range.size(), 3);
    for (int page = 3; page <= 5; ++page) {
        SCOPED_TRACE(page);
        // Both lists start at zero but at different pages: page 3 is range[0] and all[2], page 5
        // is range[2] and all[4].
        EXPECT_EQ(range[page - 3], all[page - 1]);
        // The word boundaries keep p3 from being found inside p30.
        EXPECT_TRUE(range[page - 3].contains(QRegularExpression(QStringLiteral("\\bp%1\\b").arg(page))));
    }
}

TEST_F(ExportTest, PreviewFitsALargePageOntoSmallerPaperAndNeverEnlarges) {
    MainWindow& window = export_window();
    // 12240 / 20 = 612 pt and 20160 / 20 = 1008 pt, so the Legal printer below matches the page
    // exactly and its word boxes serve as the unscaled reference.
    install(window, 2, {{"width", 12240}, {"height", 20160}});  // Legal
    const bool judged = !find_tool(QStringLiteral("pdftotext")).isEmpty();
    QMap<QString, QRectF> on_a4, on_legal;
    prompts->dialog = [&](QDialog& shown) {
        auto& dialog = dynamic_cast<PrintPreviewDialog&>(shown);
        // The author changes the paper in the preview's page setup.
        QPrinter a4(QPrinter::HighResolution);
        a4.setOutputFormat(QPrinter::PdfFormat);
        a4.setOutputFileName(file("a4.pdf"));
        a4.setPageSize(QPageSize(QPageSize::A4));
        emit dialog.paintRequested(&a4);
        QPrinter legal(QPrinter::HighResolution);
        legal.setOutputFormat(QPrinter::PdfFormat);
        legal.setOutputFileName(file("legal.pdf"));
        legal.setPageSize(QPageSize(QPageSize::Legal));
        emit dialog.paintRequested(&legal);
        if (judged) on_a4 = pdf_word_boxes(file("a4.pdf")), on_legal = pdf_word_boxes(file("legal.pdf"));
        return int(QDialog::Rejected);
    };
    print_preview(window);
    EXPECT_TRUE(prompts->shown.empty());
    if (!judged) GTEST_SKIP() << "pdftotext not installed; printed pages not judged";
    // Reading a missing key through QMap's operator[] inserts an empty rectangle, and two empty
    // heights would then agree with each other.
    ASSERT_TRUE(on_a4.contains("office") && on_legal.contains("office"));
    // Legal (612 × 1008 pt) on A4 (595 × 842 pt): scaled by 842 / 1008 and centred across.
    const double scale = 842.0 / 1008.0;
    // Height decides the scale: 842 / 1008 is about 0.835, while the width alone would allow 595 /
    // 612, about 0.972.
    EXPECT_NEAR(on_a4["office"].height(), on_legal["office"].height() * scale, 0.3);
    // The scaled page is about 511.2 pt wide, which leaves (595.28 - 511.2) / 2, about 42 pt, on
    // each side. A word 72 pt from the left on Legal is therefore expected at about 42 + 60.1 =
    // 102.1 pt on A4.
    EXPECT_NEAR(on_a4["office"].left(), (595.28 - 612 * scale) / 2 + on_legal["office"].left() * scale, 0.5);
}

// A long book's preview draws only the pages in view, one a turn, and lets go of those the author
// scrolled away from.
TEST_F(ExportTest, PreviewDrawsOnlyThePagesInView) {
    MainWindow& window = export_window();
    install(window, 400, {{"width", 8640}, {"height", 12960}});
    layout::BookLayout& book = window.editor()->core().page_layout();
    book.finish();
    const int pages = book.refresh();
    // With at least twenty pages, the first and the last cannot both belong to a view of fewer
    // than six.
    ASSERT_GE(pages, 20);
    // Pages are drawn from the event loop, so it is run until the dialog is idle. After 20 seconds
    // the wait gives up and returns false, which fails the expectation instead of hanging the
    // test.
    const auto settled = [](PrintPreviewDialog& dialog) {
        QElapsedTimer clock;
        clock.start();
        while (!dialog.idle() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        return dialog.idle();
    };
    // These page numbers start at zero, unlike the printer's range, so the last page is pages - 1.
    std::set<int> first, after_scroll, back;
    prompts->dialog = [&](QDialog& shown) {
        auto& dialog = dynamic_cast<PrintPreviewDialog&>(shown);
        EXPECT_TRUE(dialog.drawn_pages().empty()) << "nothing is drawn before the dialog paints";
        shown.show();
        EXPECT_TRUE(settled(dialog));
        first = dialog.drawn_pages();
        dialog.show_page(pages - 1);
        EXPECT_TRUE(settled(dialog));
        after_scroll = dialog.drawn_pages();
        dialog.show_page(0);
        EXPECT_TRUE(settled(dialog));
        back = dialog.drawn_pages();
        return int(QDialog::Rejected);
    };
    print_preview(window);
    ASSERT_FALSE(first.empty());
    // A std::set is ordered, so its first element is the lowest page drawn.
    EXPECT_EQ(*first.begin(), 0);
    EXPECT_LT(first.size(), 6u) << "only the pages in view";
    EXPECT_TRUE(after_scroll.count(pages - 1));
    EXPECT_FALSE(after_scroll.count(0)) << "pages out of view are let go";
    EXPECT_LT(after_scroll.size(), 6u);
    EXPECT_TRUE(back.count(0)) << "a page drawn again when it comes back into view";
}
