#pragma once

#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace evrelle::testing {

// Runs an outside tool and returns its standard output; fails the current test on a non-zero exit.
QString run_tool(const QString& program, const QStringList& arguments, int* exit_code = nullptr);

// pdfinfo's "Page size" (points) and "Pages".
struct PdfInfo {
    double width = 0;
    double height = 0;
    int pages = 0;
};
PdfInfo pdf_info(const QString& path);

// The text of each page, as pdftotext reads it in reading order.
QStringList pdf_pages(const QString& path);

// The box (points) of the first occurrence of each word, from pdftotext -bbox.
QMap<QString, QRectF> pdf_word_boxes(const QString& path);

// Every word of one page (1-based) with its box (points), in pdftotext -bbox order.
std::vector<std::pair<QString, QRectF>> pdf_page_words(const QString& path, int page);

// Prints the manuscript package `package` to `pdf` with the `pmqtool` built beside the test binary.
void pmqtool_pdf(const QString& package, const QString& pdf);

// EB Garamond embedded (pdffonts) and a clean structure (qpdf --check), each judged only where
// the tool is installed.
void expect_embedded_font_and_clean_structure(const QString& path);

}  // namespace evrelle::testing
