#include "support/pdf_tools.h"

#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace evrelle::testing {

QString run_tool(const QString& program, const QStringList& arguments, int* exit_code) {
    QProcess process;
    process.start(find_tool(program), arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (exit_code) *exit_code = process.exitCode();
    else EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return out;
}

PdfInfo pdf_info(const QString& path) {
    const QString text = run_tool(QStringLiteral("pdfinfo"), {path});
    PdfInfo info;
    const auto size = QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(text);
    if (size.hasMatch()) info.width = size.captured(1).toDouble(), info.height = size.captured(2).toDouble();
    const auto pages = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(text);
    if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
    return info;
}

QStringList pdf_pages(const QString& path) {
    QStringList pages = run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).split(QChar('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QMap<QString, QRectF> pdf_word_boxes(const QString& path) {
    const QString html = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QMap<QString, QRectF> boxes;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (boxes.contains(m.captured(5))) continue;
        boxes.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return boxes;
}

void expect_embedded_font_and_clean_structure(const QString& path) {
    if (!find_tool(QStringLiteral("pdffonts")).isEmpty()) {
        EXPECT_TRUE(run_tool(QStringLiteral("pdffonts"), {path}).contains(QStringLiteral("EBGaramond")));
    }
    if (!find_tool(QStringLiteral("qpdf")).isEmpty()) {
        int status = -1;
        const QString check = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &status);
        EXPECT_EQ(status, 0) << check.toStdString();
    }
}

}  // namespace evrelle::testing
