// The kept hostile Word documents: each ends with its own sentence or imports, never a crash.
#include "support/test_support.h"
#include "word/docx_import.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

namespace evrelle::testing {
namespace {

// The loop is driven by the folder and not by the table, so a new .docx dropped there is tested at
// once. It needs an entry here when it must import or must fail with one exact sentence; without
// one, any error is enough.
TEST(HostileWord, EveryKeptCaseEndsAsItMust) {
    const std::map<QString, QString> outcomes{
        {"control.docx", "(no error)"},
        {"deep-elements.docx", "The document nests too deeply."},
        {"deep-tables.docx", "The document nests too deeply."},
        {"doctype.docx", "The document contains unsupported XML declarations."},
        {"doctype-main-named-bin.docx", "The document contains unsupported XML declarations."},
        {"no-main-part.docx", "The Word document has no main document part."},
        {"not-xml.docx", "The Word document is damaged."},
        {"table-101-columns.docx", "Word table exceeds supported dimensions"},
        {"table-1001-rows-of-100.docx", "Word table exceeds supported dimensions"},
        {"unended-fields.docx", "(no error)"},
        {"zip-bomb.docx", "This Word document is larger than Evrelle reads: unpacked, it would take more than 256 MB."},
    };
    const QDir folder(QStringLiteral(EVRELLE_FIXTURES_DIR "/hostile/word"));
    const QStringList files = folder.entryList({QStringLiteral("*.docx")}, QDir::Files);
    // A missing or empty folder would run the loop zero times and pass, so it has to stop the test
    // here.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString outcome = error_of([&] { word::import_docx(folder.filePath(file)); });
        if (const auto expected = outcomes.find(file); expected != outcomes.end()) { EXPECT_EQ(outcome, expected->second); }
        else EXPECT_NE(outcome, "(no error)");  // anything else is refused with some sentence
    }
}

// Each refusal says why, from the file's bytes: cut short, not a Word document (and what it looks
// like instead), too large.
TEST(HostileWord, RefusalsSayWhy) {
    // The lambda returns a value, so it can use EXPECT but not ASSERT, whose bare return compiles
    // only in a void function. A failed read comes out as an empty array and is caught by the size
    // check below.
    const QByteArray control = [] {
        QFile file(QStringLiteral(EVRELLE_FIXTURES_DIR "/hostile/word/control.docx"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    // Both cut cases need bytes left after cutting; with an empty control they would expect the
    // damaged sentence for what is really the empty-file case.
    ASSERT_GT(control.size(), 200);
    const QString damaged = "This Word document is damaged or incomplete: the file ends before its list of contents. "
                            "It may not have finished copying or downloading.";
    // Bytes that contain zeros are built with an explicit length, since QByteArray would otherwise
    // stop at the first zero: the 5-byte binary case would shrink to 3.
    const struct {
        const char* name;
        QByteArray bytes;
        QString sentence;
    } cases[] = {
        {"cut in half", control.left(control.size() / 2), damaged},
        {"cut before the end record", control.left(control.size() - 10), damaged},
        {"empty file", QByteArray(), "This file is empty: it is not a Word document."},
        {"text named .docx", "Chapter One\n\nIt was a dark night.\n",
         "This file is not a Word document: it looks like plain text."},
        {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", "This file is not a Word document: it looks like a PDF."},
        {"old .doc", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'),
         "This file is not a Word document: it looks like an old Word 97-2003 .doc file or a password-protected "
         "document. Open it in Word or LibreOffice and save it as .docx first."},
        {"RTF", "{\\rtf1\\ansi Hello}", "This file is not a Word document: it looks like a Rich Text (.rtf) file."},
        {"binary", QByteArray("\x01\x02\x03\x00\xff", 5), "This file is not a Word document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path ends in .docx for each case and the bytes come from memory, so the differing
        // sentences can only come from the content.
        EXPECT_EQ(error_of([&] { word::import_docx_bytes(c.bytes, QStringLiteral("/tmp/Story.docx")); }), c.sentence);
    }
}

}  // namespace
}  // namespace evrelle::testing
