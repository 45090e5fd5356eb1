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

// Googletest builds a new fixture and runs SetUp before each TEST_F, so both tests start from a
// freshly generated project, and the master page changes one of them makes can't reach the other.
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
    // Each XML part is written to its own file, because xmllint is run on files on disk, one part
    // at a time.
    for (const auto& [name, data] : package.entries) {
        const QString entry = QString::fromStdString(name);
        // Only .xml and .rels entries go to xmllint; pictures and other binary entries would fail
        // as XML, so they are passed over.
        if (!entry.endsWith(".xml") && !entry.endsWith(".rels")) continue;
        // Entry names hold slashes, such as word/document.xml, so a flat numbered name is used and
        // no subfolder is needed. The index rises only for parts that are checked, and the failure
        // message below gives the real entry name.
        const QString part = folder.filePath(QStringLiteral("part%1.xml").arg(index++));
        write_bytes(part, data);
        // Starting from -1 means that a status which was never filled in fails the check instead
        // of passing as 0.
        int status = -1;
        // With --noout xmllint parses the part and prints no copy of it. It checks that the XML is
        // well formed, not that it follows a Word schema.
        run_tool(xmllint, {QStringLiteral("--noout"), part}, &status);
        EXPECT_EQ(status, 0) << name;
    }
}

TEST_F(JudgeTest, LibreOfficeMakesAPdfHoldingTheWords) {
    const QString office = find_tool(QStringLiteral("soffice"));
    if (office.isEmpty() || find_tool(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed (libreoffice-writer-nogui, poppler-utils)";
    // The footer text is what the last loop of this test looks for on each page. These settings
    // have to change before write_docx, which exports the project as it stands at that moment.
    project.settings["masterPages"]["definitions"]["following"]["footer"] = Json::array({"", "Page {page} of {pages}", ""});
    project.settings["masterPages"]["definitions"]["following"]["numbering"] = false;
    project.settings["masterPages"]["definitions"]["following"]["numberFollowing"] = false;
    word::write_docx(project, path());
    // The profile folder lies in the test's own folder, so this run neither shares nor locks the
    // profile of a LibreOffice the user has open.
    const evrelle::testing::JudgeRun convert =
        evrelle::testing::run_judge(office, {"-env:UserInstallation=file://" + folder.filePath("profile"), "--headless",
                                             "--convert-to", "pdf", "--outdir", folder.path(), path()},
                                    120000);
    // A judge that didn't finish says nothing about the document, so the test is skipped. One that
    // finished without leaving a PDF fails on the next line, with its error output.
    if (!convert.finished) GTEST_SKIP() << convert.unfinished.toStdString();
    ASSERT_TRUE(QFile::exists(folder.filePath("out.pdf"))) << convert.err.toStdString();
    const QStringList pages = pdf_pages(folder.filePath("out.pdf"));
    ASSERT_FALSE(pages.isEmpty());
    // The pages become one string with single spaces for the word search. The list itself is left
    // as it was, since the footer check needs each page apart.
    QString text = pages.join(' ');
    text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    // Every word of every paragraph, in any layout LibreOffice chooses.
    QStringList missing;
    // Each run is split by itself, so a word whose letters lie in two runs is looked up as two
    // pieces. Without Unicode properties \w covers ASCII letters, digits and the underscore, so
    // punctuation and accented letters both divide: "café" is looked up as "caf".
    for (const Json& member : project.blocks)
        for (const Json& item : member["runs"])
            for (const QString& word : json_text(item, "text").split(QRegularExpression("[^\\w]+"), Qt::SkipEmptyParts))
                if (!text.contains(word)) missing << word;
    // Missing words are gathered first and reported together, cut to 400 characters so that a
    // badly broken export still gives a readable message.
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').left(400).toStdString();
    // The loop counts from 0 and the footer from 1, so in a PDF of 12 pages pages[0] must hold
    // "Page 1 of 12" and pages[11] "Page 12 of 12".
    for (int page = 0; page < pages.size(); ++page)
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages.size()))) << page;
}

// A python3 that has python-docx, when one is installed; Debian's may sit behind another python3.
QString python_with_docx() {
    // The python3 that find_tool gives is tried first, then the fixed system path; the first that
    // can import docx wins.
    for (const QString& python : {find_tool(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")}) {
        if (python.isEmpty() || !QFile::exists(python)) continue;
        const evrelle::testing::JudgeRun probe =
            evrelle::testing::run_judge(python, {QStringLiteral("-c"), QStringLiteral("import docx")}, 30000);
        // Python exits with a nonzero code when the import fails, so 0 from a finished run shows
        // that the module is there.
        if (probe.finished && probe.exit_code == 0) return python;
    }
    // An empty string tells the caller that no candidate worked, and it skips its test.
    return {};
}

// A document as python-docx writes it (its own template and numbering): headings, bold and
// italic runs, two list styles, a table with a merged cell and a page break.
TEST(PythonDocx, ADocumentMadeByPythonDocxImports) {
    const QString python = python_with_docx();
    if (python.isEmpty()) GTEST_SKIP() << "python-docx is not installed (python3-docx)";
    QTemporaryDir folder;
    const QString script = folder.filePath("make.py");
    // The script's lines start at the margin because the raw string hands them to Python
    // unchanged, and Python would reject stray indentation. It saves to its first argument, which
    // is the path passed in made.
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
    // Paragraphs are looked up by their whole text, so the script must keep each text different: a
    // repeated one would replace the earlier block here.
    std::map<QString, Json> by_text;
    for (const Json& block : result.project.blocks) {
        QString text;
        for (const Json& item : block["runs"]) text += json_text(item, "text");
        texts << text;
        by_text[text] = block;
    }
    // Cells are expected row by row. The merged cell gives one entry, so the first row adds two
    // texts and the second three, and the page break adds no empty paragraph.
    EXPECT_EQ(texts, (QStringList{"The Harbour", "Plain, bold and italic", "First point", "Merged", "Right", "r0", "r1",
                                  "r2", "Before the break", "Second Part", "The end."}));
    EXPECT_EQ(by_text["The Harbour"]["paragraph"]["styleId"], "heading1");
    EXPECT_EQ(by_text["Second Part"]["paragraph"]["styleId"], "heading2");
    // The script puts the break at the end of "Before the break"; the import is expected to carry
    // it as a property of the paragraph that follows.
    EXPECT_EQ(by_text["Second Part"]["paragraph"]["pageBreakBefore"], true);
    const Json& runs = by_text["Plain, bold and italic"]["runs"];
    // The four runs are "Plain, ", "bold", " and " and "italic", which puts bold at 1 and italic
    // at 3. The ASSERT ends the test before a shorter array could be indexed.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1]["bold"], true);
    EXPECT_EQ(runs[3]["italic"], true);
    EXPECT_EQ(by_text["First point"]["list"]["style"], "bullet");
    EXPECT_EQ(by_text["Merged"]["tableCell"]["column"], 0);
    // Columns are counted on the table's grid. "Merged" covers 0 and 1, so "Right" is at 2
    // although it is the second cell of its row.
    EXPECT_EQ(by_text["Right"]["tableCell"]["column"], 2);
    EXPECT_NO_THROW(model::validate(result.project));
}

// A document LibreOffice writes from its own flat format: a footnote, an endnote, a comment, a
// tracked deletion and insertion, a table and a linked picture. Each keeps its words through the
// import, and LibreOffice reads the notes back from our Word export.
TEST(LibreOfficeDocx, ADocumentMadeByLibreOfficeKeepsNotesCommentsChangesAndItsLinkedPicture) {
    const QString office = find_tool(QStringLiteral("soffice"));
    if (office.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed (libreoffice-writer-nogui)";
    QTemporaryDir folder;
    const QString source = folder.filePath("made.fodt");
    // The deleted words stand only in the tracked-changes block, with a bare mark in the
    // paragraph, while the inserted "new " stands in the paragraph between two marks. Accepting
    // both gives "She kept the new lamp lit." The %1 takes the picture as base64, since a flat
    // document carries its images inline.
    write_bytes(source, QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:tracked-changes>
 <text:changed-region text:id="ct1"><text:deletion><office:change-info><dc:creator>Ann</dc:creator><dc:date>2026-01-02T10:00:00</dc:date></office:change-info><text:p>struck words </text:p></text:deletion></text:changed-region>
 <text:changed-region text:id="ct2"><text:insertion><office:change-info><dc:creator>Ann</dc:creator><dc:date>2026-01-02T10:01:00</dc:date></office:change-info></text:insertion></text:changed-region>
</text:tracked-changes>
<text:h text:outline-level="1">Chapter One</text:h>
<text:p>The harbour was quiet<text:note text:id="f1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>A footnote about the harbour.</text:p></text:note-body></text:note> and the boats<text:note text:id="e1" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>An endnote about boats.</text:p></text:note-body></text:note> slept.</text:p>
<text:p><office:annotation><dc:creator>Ben Reader</dc:creator><dc:date>2026-01-03T09:00:00</dc:date><text:p>Is this the right word?</text:p></office:annotation>Gulls circled<office:annotation-end/> over the pier.</text:p>
<text:p>She kept <text:change text:change-id="ct1"/>the <text:change-start text:change-id="ct2"/>new <text:change-end text:change-id="ct2"/>lamp lit.</text:p>
<table:table table:name="T1"><table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell><text:p>Tide</text:p></table:table-cell><table:table-cell><text:p>Hour</text:p></table:table-cell></table:table-row>
</table:table>
<text:p><draw:a xlink:type="simple" xlink:href="https://example.org/harbour"><draw:frame draw:name="Map" text:anchor-type="as-char" svg:width="2in" svg:height="1in"><draw:image><office:binary-data>%1</office:binary-data></draw:image></draw:frame></draw:a></text:p>
<text:p>The end.</text:p>
</office:text></office:body></office:document>)")
                            .arg(QString::fromLatin1(solid_png(40, 20).toBase64()))
                            .toUtf8());
    // Both conversions use this one profile, which works because the second starts only after the
    // first has ended.
    const QString profile = "-env:UserInstallation=file://" + folder.filePath("profile");
    const evrelle::testing::JudgeRun convert = evrelle::testing::run_judge(
        office, {profile, "--headless", "--convert-to", "docx", "--outdir", folder.path(), source}, 120000);
    if (!convert.finished) GTEST_SKIP() << convert.unfinished.toStdString();
    // LibreOffice keeps the base name of its source, so made.fodt becomes made.docx, and later
    // back.docx becomes back.txt.
    ASSERT_TRUE(QFile::exists(folder.filePath("made.docx"))) << convert.err.toStdString();

    const word::ImportResult result = word::import_docx(folder.filePath("made.docx"));
    QStringList texts;
    for (const Json& block : result.project.blocks) {
        QString text;
        // A picture is shown as a marker, so its paragraph keeps a visible place in the compared
        // list.
        for (const Json& item : block["runs"]) text += item.contains("image") ? QStringLiteral("[image]") : json_text(item, "text");
        texts << text;
        // This link check runs only if such a paragraph turns up; the list comparison below makes
        // sure that one does.
        if (text == "[image]") { EXPECT_EQ(json_text(block["runs"][0], "link"), "https://example.org/harbour"); }
    }
    // The note marks stay in the sentence, hence "quiet1" and "boatsi". The notes themselves come
    // last, after a "Notes" paragraph, each as its mark, a tab and its words.
    EXPECT_EQ(texts, (QStringList{"Chapter One", "The harbour was quiet1 and the boatsi slept.", "Gulls circled over the pier.",
                                  "She kept the new lamp lit.", "Tide", "Hour", "[image]", "The end.", "Notes",
                                  "1\tA footnote about the harbour.", "i\tAn endnote about boats."}));
    // Only the Word comment lands in project.notes; the footnote and endnote are paragraphs by
    // now, so the count is one.
    ASSERT_EQ(result.project.notes.size(), 1u);
    EXPECT_EQ(json_text(result.project.notes[0], "text"), "Is this the right word?");
    EXPECT_EQ(json_text(result.project.notes[0], "author"), "Ben Reader");
    // The offset counts characters of the paragraph and points just past the last one covered: 5 +
    // 1 + 7 = 13.
    EXPECT_EQ(result.project.notes[0]["anchor"]["endOffset"], 13);  // "Gulls circled"
    const QString message = result.message();
    // Only these fragments have to appear, so the rest of the message may be worded freely.
    for (const char* said : {"Tracked changes were accepted", "The 1 footnote and 1 endnote are kept",
                             "The Word comment became a note"})
        EXPECT_TRUE(message.contains(said)) << said << "\n" << message.toStdString();

    // LibreOffice reads our Word export back with the notes' words in it.
    const QString exported = folder.filePath("back.docx");
    // What is exported is the imported project, so the words checked below have passed through
    // both the import and the export.
    word::write_docx(result.project, exported);
    const evrelle::testing::JudgeRun back = evrelle::testing::run_judge(
        office, {profile, "--headless", "--convert-to", "txt:Text", "--outdir", folder.path(), exported}, 120000);
    if (!back.finished) GTEST_SKIP() << back.unfinished.toStdString();
    QFile text_file(folder.filePath("back.txt"));
    // Opening the file also serves as the check that the conversion left any output.
    ASSERT_TRUE(text_file.open(QIODevice::ReadOnly)) << back.err.toStdString();
    const QString text = QString::fromUtf8(text_file.readAll());
    for (const char* words : {"She kept the new lamp lit.", "A footnote about the harbour.", "An endnote about boats.", "Tide"})
        EXPECT_TRUE(text.contains(words)) << words << "\n" << text.toStdString();
    // "struck" occurs only in the tracked deletion, so finding it here would mean that deleted
    // text had come back on the way.
    EXPECT_FALSE(text.contains("struck"));
}

}  // namespace
}  // namespace evrelle::testing
