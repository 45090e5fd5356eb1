// Templates from outside: `pmqtool template` and `pmqtool user-template`, and the novel
// manuscript's pages as a reader of its PDF meets them.
#include "common/json.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// What one run of the tool leaves behind. Standard output is kept as raw bytes, since the tests
// parse it as JSON or write it to a file unchanged.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QString error;  // the last line of standard error
};

// Runs the tool that lies beside the test program and blocks until it ends, for at most two
// minutes.
ToolRun pmqtool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pmqtool"), arguments);
    EXPECT_TRUE(tool.waitForFinished(120000));
    // Empty parts are skipped, because the line break that ends the output would otherwise make
    // the last line an empty string.
    const QStringList lines = QString::fromUtf8(tool.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {tool.exitCode(), tool.readAllStandardOutput(), lines.isEmpty() ? QString() : lines.back()};
}

class PmqtoolTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own for the tool.
        if (!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/pmqtool")))
            GTEST_SKIP() << "pmqtool not built";
    }
    QTemporaryDir folder;
};

// One chain in which each step feeds the next: the built-in template is printed as JSON, saved as
// a package, stored as a user template, listed, and made into a document again by the id from the
// list.
TEST_F(PmqtoolTemplates, TemplateUserTemplateAndFailures) {
    const ToolRun novel = pmqtool({QStringLiteral("template"), QStringLiteral("novel-manuscript")});
    ASSERT_EQ(novel.status, 0) << novel.error.toStdString();
    const std::optional<Json> record = parse_json(novel.out);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["blocks"].size(), 9u);

    const QString record_file = folder.filePath(QStringLiteral("novel.json"));
    const QString package = folder.filePath(QStringLiteral("novel.pmq"));
    write_bytes(record_file, novel.out);
    ASSERT_EQ(pmqtool({QStringLiteral("save"), record_file, package}).status, 0);
    const QString location = folder.filePath(QStringLiteral("data"));
    // The name is passed with spaces around it and has to come back trimmed from the list. With
    // --no-content only the settings are to be kept, not the text.
    const ToolRun saved = pmqtool({QStringLiteral("user-template"), QStringLiteral("save"), location, package,
                               QStringLiteral(" Manuscript "), QStringLiteral("--no-content")});
    ASSERT_EQ(saved.status, 0) << saved.error.toStdString();
    const ToolRun listed = pmqtool({QStringLiteral("user-template"), QStringLiteral("list"), location});
    const std::optional<Json> list = parse_json(listed.out);
    // Fatal, and the size is part of the condition, because the lines below read the first entry.
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ((*list)[0]["name"], "Manuscript");
    EXPECT_EQ((*list)[0]["hasContent"], false);
    const ToolRun made = pmqtool({QStringLiteral("user-template"), QStringLiteral("create"), location,
                              json_text((*list)[0], "id")});
    ASSERT_EQ(made.status, 0) << made.error.toStdString();
    const std::optional<Json> document = parse_json(made.out);
    ASSERT_TRUE(document);
    // The nine blocks of the novel are gone, but its font is still there: the template was stored
    // without content and with its settings.
    EXPECT_TRUE((*document)["blocks"].empty());
    EXPECT_EQ((*document)["settings"]["font"], "Noto Serif");

    // A name of spaces only counts as missing, which fits the trimming seen above. The other two
    // rows ask for a template that does not exist, one built-in and one stored by the user.
    const struct {
        QStringList arguments;
        QString message;
    } failures[] = {
        {{QStringLiteral("template"), QStringLiteral("Blank")}, QStringLiteral("Unknown document template: Blank")},
        {{QStringLiteral("user-template"), QStringLiteral("save"), location, package, QStringLiteral("  ")},
         QStringLiteral("Template name is required")},
        {{QStringLiteral("user-template"), QStringLiteral("create"), location, QStringLiteral("blank")},
         QStringLiteral("Unknown user template")},
    };
    // A failure has three signs for a calling script: exit status 1, the message as the last line
    // of standard error, and nothing on standard output that could be taken for a result.
    for (const auto& failure : failures) {
        const ToolRun run = pmqtool(failure.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.error, failure.message);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(PmqtoolTemplates, NovelManuscriptHeaderStartsOnPageTwo) {
    // Without pdftotext the pages cannot be read back as text, so the test is skipped and not
    // failed.
    if (find_tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext missing; PDF not judged";
    const QString record_file = folder.filePath(QStringLiteral("novel.json"));
    const QString package = folder.filePath(QStringLiteral("novel.pmq"));
    const QString pdf = folder.filePath(QStringLiteral("novel.pdf"));
    write_bytes(record_file, pmqtool({QStringLiteral("template"), QStringLiteral("novel-manuscript")}).out);
    ASSERT_EQ(pmqtool({QStringLiteral("save"), record_file, package}).status, 0);
    ASSERT_EQ(pmqtool({QStringLiteral("pdf"), package, pdf}).status, 0);
    const QStringList pages = pdf_pages(pdf);
    // Both pages are indexed below, so a wrong page count has to end the test here.
    ASSERT_EQ(pages.size(), 2);
    // The running header holds the surname, so its absence shows that page one has no header and
    // opens with the author's details. On page two the header comes first and ends with the page
    // number, 2.
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Surname")));
    EXPECT_TRUE(pages[0].trimmed().startsWith(QStringLiteral("Author Name")));
    EXPECT_TRUE(pages[1].trimmed().startsWith(QStringLiteral("Surname / Title / 2")));
}

}  // namespace
}  // namespace evrelle::testing
