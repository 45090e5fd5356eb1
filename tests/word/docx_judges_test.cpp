// Outside readers judge the export when they are installed: xmllint reads every part, and
// LibreOffice turns the document into a PDF whose text holds the manuscript's words.
#include "fixtures/manuscript.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"
#include "word/docx_import.h"
#include "word/word_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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
    const evrelle::testing::JudgeRun convert =
        evrelle::testing::run_judge(office, {"-env:UserInstallation=file://" + folder.filePath("profile"), "--headless",
                                             "--convert-to", "pdf", "--outdir", folder.path(), path()},
                                    120000);
    if (!convert.finished) GTEST_SKIP() << convert.unfinished.toStdString();
    ASSERT_TRUE(QFile::exists(folder.filePath("out.pdf"))) << convert.err.toStdString();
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

// A python3 that has python-docx, when one is installed; Debian's may sit behind another python3.
QString python_with_docx() {
    for (const QString& python : {find_tool(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")}) {
        if (python.isEmpty() || !QFile::exists(python)) continue;
        const evrelle::testing::JudgeRun probe =
            evrelle::testing::run_judge(python, {QStringLiteral("-c"), QStringLiteral("import docx")}, 30000);
        if (probe.finished && probe.exit_code == 0) return python;
    }
    return {};
}

// A document as python-docx writes it (its own template and numbering): headings, bold and
// italic runs, two list styles, a table with a merged cell and a page break.
TEST(PythonDocx, ADocumentMadeByPythonDocxImports) {
    const QString python = python_with_docx();
    if (python.isEmpty()) GTEST_SKIP() << "python-docx is not installed (python3-docx)";
    QTemporaryDir folder;
    const QString script = folder.filePath("make.py");
    write_bytes(script, R"(import sys
import docx
from docx.enum.text import WD_BREAK
d = docx.Document()
d.add_heading('The Harbour', level=1)
p = d.add_paragraph('Plain, ')
p.add_run('bold').bold = True
p.add_run(' and ')
p.add_run('italic').italic = True
d.add_paragraph('First point', style='List Bullet')
t = d.add_table(rows=2, cols=3)
t.cell(0, 0).merge(t.cell(0, 1)).text = 'Merged'
t.cell(0, 2).text = 'Right'
for c in range(3):
    t.cell(1, c).text = 'r%d' % c
d.add_paragraph('Before the break').add_run().add_break(WD_BREAK.PAGE)
d.add_heading('Second Part', level=2)
d.add_paragraph('The end.')
d.save(sys.argv[1])
)");
    const QString made = folder.filePath("python.docx");
    const evrelle::testing::JudgeRun run = evrelle::testing::run_judge(python, {script, made}, 60000);
    if (!run.finished) GTEST_SKIP() << run.unfinished.toStdString();
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();

    const word::ImportResult result = word::import_docx(made);
    QStringList texts;
    std::map<QString, Json> by_text;
    for (const Json& block : result.project.blocks) {
        QString text;
        for (const Json& item : block["runs"]) text += json_text(item, "text");
        texts << text;
        by_text[text] = block;
    }
    EXPECT_EQ(texts, (QStringList{"The Harbour", "Plain, bold and italic", "First point", "Merged", "Right", "r0", "r1",
                                  "r2", "Before the break", "Second Part", "The end."}));
    EXPECT_EQ(by_text["The Harbour"]["paragraph"]["styleId"], "heading1");
    EXPECT_EQ(by_text["Second Part"]["paragraph"]["styleId"], "heading2");
    EXPECT_EQ(by_text["Second Part"]["paragraph"]["pageBreakBefore"], true);
    const Json& runs = by_text["Plain, bold and italic"]["runs"];
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1]["bold"], true);
    EXPECT_EQ(runs[3]["italic"], true);
    EXPECT_EQ(by_text["First point"]["list"]["style"], "bullet");
    EXPECT_EQ(by_text["Merged"]["tableCell"]["column"], 0);
    EXPECT_EQ(by_text["Right"]["tableCell"]["column"], 2);
    EXPECT_NO_THROW(model::validate(result.project));
}

}  // namespace
}  // namespace evrelle::testing
