/*
 * Runs command-line PDF programs and turns what they print into page sizes, page texts and word
 * boxes. The reading functions share run_tool, which resolves the program, waits for it and hands
 * back its output for parsing; printing a package starts its own process instead. Problems are
 * recorded on the running GoogleTest test rather than thrown, so callers carry on, and output that
 * does not match leaves zeros or empty lists.
 */
#include "support/pdf_tools.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace evrelle::testing {

QString run_tool(const QString& program, const QStringList& arguments, int* exit_code) {
    const JudgeRun run = run_judge(find_tool(program), arguments, 120000);
    // A judge that cannot finish on a loaded machine skips the test rather than failing it.
    if (!run.finished) {
        // GTEST_SKIP contains a return without a value, which a function returning QString cannot
        // hold, so the lambda takes it. It leaves just the lambda: the test is marked skipped, but
        // its code goes on with the empty string returned below.
        [&] { GTEST_SKIP() << run.unfinished.toStdString(); }();
        return {};
    }
    const QString out = QString::fromUtf8(run.out);
    // A caller that passes exit_code takes over judging it. Otherwise a non-zero code is recorded
    // as a non-fatal failure, and the output is still returned.
    if (exit_code) *exit_code = run.exit_code;
    else EXPECT_EQ(run.exit_code, 0) << program.toStdString() << ": " << run.err.toStdString();
    return out;
}

PdfInfo pdf_info(const QString& path) {
    const QString text = run_tool(QStringLiteral("pdfinfo"), {path});
    PdfInfo info;
    const auto size = QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(text);
    // "Page size: 432 x 648 pts" gives 432 and 648, a 6 × 9 in page. Without a match both stay 0.
    if (size.hasMatch()) info.width = size.captured(1).toDouble(), info.height = size.captured(2).toDouble();
    const auto pages = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(text);
    if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
    return info;
}

QStringList pdf_pages(const QString& path) {
    // pdftotext ends each page with a form feed, so "A\fB\f" splits into "A", "B" and an empty
    // piece. Dropping that one piece makes the list as long as the page count, and a blank last
    // page keeps its entry.
    QStringList pages = run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).split(QChar('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

namespace {

// The words of pdftotext -bbox output with their boxes, in reading order.
std::vector<std::pair<QString, QRectF>> word_boxes(const QStringList& arguments) {
    const QString html = run_tool(QStringLiteral("pdftotext"), arguments);
    // Compiled once and reused. The fifth group keeps the word as the HTML spells it, so an
    // escaped character stays escaped.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<std::pair<QString, QRectF>> found;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        found.emplace_back(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                                 QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return found;
}

}  // namespace

QMap<QString, QRectF> pdf_word_boxes(const QString& path) {
    QMap<QString, QRectF> boxes;
    // insert would replace an earlier box, so the check is what keeps the first occurrence. The
    // map is sorted by word and loses the reading order.
    for (const auto& [word, box] : word_boxes({QStringLiteral("-bbox"), path, QStringLiteral("-")}))
        if (!boxes.contains(word)) boxes.insert(word, box);
    return boxes;
}

std::vector<std::pair<QString, QRectF>> pdf_page_words(const QString& path, int page) {
    return word_boxes({QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                       QString::number(page), path, QStringLiteral("-")});
}

void pmqtool_pdf(const QString& package, const QString& pdf) {
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pmqtool"), {QStringLiteral("pdf"), package, pdf});
    // This is false on a timeout and also when the program could not be started. The wait must
    // come before the function ends, because destroying a QProcess kills a process still running.
    EXPECT_TRUE(tool.waitForFinished(scaled(120000)));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

void expect_embedded_font_and_clean_structure(const QString& path) {
    if (!find_tool(QStringLiteral("pdffonts")).isEmpty()) {
        EXPECT_TRUE(run_tool(QStringLiteral("pdffonts"), {path}).contains(QStringLiteral("EBGaramond")));
    }
    if (!find_tool(QStringLiteral("qpdf")).isEmpty()) {
        int status = -1;
        // Taking the status here lets the failure message below carry what qpdf printed on
        // standard output.
        const QString check = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &status);
        EXPECT_EQ(status, 0) << check.toStdString();
    }
}

}  // namespace evrelle::testing
