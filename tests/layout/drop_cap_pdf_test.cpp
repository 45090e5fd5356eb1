// A drop cap in PDF output: drawn as a picture, its letters still text in reading order.
#include "support/pdf_tools.h"

#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;

// Lays out three paragraphs, with drop caps of three lines, two lines and none, writes them to a
// PDF and judges that file through two command line tools. pdfimages shows what was drawn as a
// picture, pdftotext what can still be read as text.
TEST(DropCapPdf, PictureIsAnImageAndTheLettersAreInvisibleTextInOrder) {
    if (find_tool(QStringLiteral("pdftotext")).isEmpty() || find_tool(QStringLiteral("pdfimages")).isEmpty())
        GTEST_SKIP() << "pdftotext/pdfimages not installed; drop caps in PDF not judged";
    ensure_bundled_fonts();
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    const auto paragraph = [](const std::string& text, int drop_cap_lines) {
        Json keys = {{"firstLine", 0}};
        // The key is left out for zero, so the third paragraph carries no drop cap setting at all.
        if (drop_cap_lines) keys["dropCapLines"] = drop_cap_lines;
        return Json{{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", keys},
                    {"runs", Json::array({{{"text", text}, {"font", "EB Garamond"}, {"size", 12}}})}};
    };
    const std::string tail = " said the keeper of the lighthouse, and the harbour lamps came on one by one "
                             "along the quay while the boats turned for home in the dusk.";
    project.blocks.push_back(paragraph("\u201CHello," + tail, 3));
    project.blocks.push_back(paragraph("Quiet followed." + tail, 2));
    project.blocks.push_back(paragraph("No drop cap here.", 0));

    QTextDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("dropcaps.pdf"));
    layout::write_pdf(book, path, QStringLiteral("Drop caps"));

    // One picture per drop cap.
    const QString listed = run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QStringList types;  // the third column: "image", or "smask" for a picture's transparency
    // The first two lines of the listing are its heading and a rule, hence mid(2). Asking for more
    // than two columns drops the empty piece after the last line break.
    for (const QString& line : listed.split(QLatin1Char('\n')).mid(2))
        if (const QStringList columns = line.simplified().split(QLatin1Char(' ')); columns.size() > 2) types << columns[2];
    // Two drop caps give two pictures, each followed by its mask; the third paragraph must add
    // nothing.
    EXPECT_EQ(types, (QStringList{"image", "smask", "image", "smask"})) << listed.toStdString();

    // Content order reads the hidden letters where they belong, never twice.
    const QString raw = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    // The tail begins with a space, so the hidden letters must join it as one phrase.
    EXPECT_TRUE(raw.contains(QStringLiteral("\u201CHello, said"))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QStringLiteral("Quiet followed."))) << raw.toStdString();
    EXPECT_EQ(raw.count(QStringLiteral("Hello")), 1);
    // Line breaks become spaces here, so a phrase broken over two lines is still found. The checks
    // above have shown that Hello and Quiet are present; otherwise indexOf would give -1 and pass
    // as earliest.
    const QString flat = raw.simplified();
    EXPECT_LT(flat.indexOf(QStringLiteral("Hello")), flat.indexOf(QStringLiteral("Quiet")));
    EXPECT_LT(flat.indexOf(QStringLiteral("Quiet")), flat.indexOf(QStringLiteral("No drop cap here.")));
}
