// Outside readers judge the export when they are installed: xmllint reads every part, and
// LibreOffice turns the document into a PDF whose text holds the manuscript's words.
#include "fixtures/manuscript.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"
#include "word/word_fixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace evrelle::testing {
namespace {

class JudgeTest : public WordTest {
protected:
    void SetUp() override {
        ManuscriptShape shape;
        shape.chapters = 3;
        shape.words = 1500;
        shape.images = 2;
        shape.tables = true;
        shape.text_boxes = true;
        shape.masters = true;
        project = generate_manuscript(shape);
        project.manifest["title"] = "Judged Harbour";
        ensure_bundled_fonts();
    }
};

TEST_F(JudgeTest, XmllintReadsEveryPart) {
    const QString xmllint = find_tool(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
    const DocxPackage package = exported();
    int index = 0;
    for (const auto& [name, data] : package.entries) {
        const QString entry = QString::fromStdString(name);
        if (!entry.endsWith(".xml") && !entry.endsWith(".rels")) continue;
        const QString part = folder.filePath(QStringLiteral("part%1.xml").arg(index++));
        write_bytes(part, data);
        int status = -1;
        run_tool(xmllint, {QStringLiteral("--noout"), part}, &status);
        EXPECT_EQ(status, 0) << name;
    }
}

TEST_F(JudgeTest, LibreOfficeMakesAPdfHoldingTheWords) {
    const QString office = find_tool(QStringLiteral("soffice"));
    if (office.isEmpty() || find_tool(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed (libreoffice-writer-nogui, poppler-utils)";
    project.settings["masterPages"]["definitions"]["following"]["footer"] = Json::array({"", "Page {page} of {pages}", ""});
    project.settings["masterPages"]["definitions"]["following"]["numbering"] = false;
    project.settings["masterPages"]["definitions"]["following"]["numberFollowing"] = false;
    word::write_docx(project, path());
    QProcess convert;
    convert.start(office, {"-env:UserInstallation=file://" + folder.filePath("profile"), "--headless", "--convert-to",
                           "pdf", "--outdir", folder.path(), path()});
    ASSERT_TRUE(convert.waitForFinished(120000));
    ASSERT_TRUE(QFile::exists(folder.filePath("out.pdf"))) << convert.readAllStandardError().toStdString();
    const QStringList pages = pdf_pages(folder.filePath("out.pdf"));
    ASSERT_FALSE(pages.isEmpty());
    QString text = pages.join(' ');
    text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    // Every word of every paragraph, in any layout LibreOffice chooses.
    QStringList missing;
    for (const Json& member : project.blocks)
        for (const Json& item : member["runs"])
            for (const QString& word : json_text(item, "text").split(QRegularExpression("[^\\w]+"), Qt::SkipEmptyParts))
                if (!text.contains(word)) missing << word;
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').left(400).toStdString();
    for (int page = 0; page < pages.size(); ++page)
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages.size()))) << page;
}

}  // namespace
}  // namespace evrelle::testing
