// The kept hostile Word documents: each ends with its own sentence or imports, never a crash.
#include "support/test_support.h"
#include "word/docx_import.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

namespace evrelle::testing {
namespace {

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
        {"zip-bomb.docx", "The package exceeds safe loading limits."},
    };
    const QDir folder(QStringLiteral(EVRELLE_FIXTURES_DIR "/hostile/word"));
    const QStringList files = folder.entryList({QStringLiteral("*.docx")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString outcome = error_of([&] { word::import_docx(folder.filePath(file)); });
        if (const auto expected = outcomes.find(file); expected != outcomes.end()) EXPECT_EQ(outcome, expected->second);
        else EXPECT_NE(outcome, "(no error)");  // anything else is refused with some sentence
    }
}

}  // namespace
}  // namespace evrelle::testing
