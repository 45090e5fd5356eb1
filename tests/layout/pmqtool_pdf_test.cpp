// The widow and orphan rules as a reader meets them: a manuscript package through `pmqtool pdf`,
// read back page by page with pdftotext.
#include "support/pdf_tools.h"

#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "model/storage/package.h"
#include "support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// A paragraph of exactly `lines` lines: a line separator after each, every line one token "PpLl".
Json paragraph_of_lines(int paragraph, int lines, Json format = Json::object()) {
    QStringList tokens;
    for (int line = 0; line < lines; ++line) tokens << QStringLiteral("P%1L%2").arg(paragraph).arg(line);
    return {{"id", uid().toStdString()}, {"type", "paragraph"}, {"paragraph", std::move(format)},
            {"runs", Json::array({{{"text", tokens.join(QChar(0x2028)).toStdString()}}})}};
}

model::ProjectRecord book_of(const Json& blocks, bool widow_orphan_control) {
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    project.settings["width"] = 8640;
    project.settings["height"] = 12960;
    project.settings["top"] = 1080;
    project.settings["bottom"] = 1080;
    project.settings["widowOrphanControl"] = widow_orphan_control;
    project.blocks = blocks;
    return project;
}

// How many lines of the book's uniform body paragraphs fit one page: line height h, advance a,
// n lines fit while (n - 1) a + h ≤ body height + 0.01.
int lines_per_page(const model::ProjectRecord& project) {
    QTextDocument document;
    model::populate(document, project);
    document.setPageSize(QSizeF(document.pageSize().width(), -1));
    document.documentLayout()->documentSize();
    const QTextBlock block = document.firstBlock();
    const double h = block.layout()->lineAt(0).height();
    const double a = std::nearbyint(std::max(h, block.blockFormat().lineHeight(h, 1)) * 64) / 64;
    return int(std::floor((model::body_size(project.settings).height() + 0.01 - h) / a)) + 1;
}

// The pages of the PDF that `pmqtool pdf` writes for the project: the tokens of each page.
std::vector<QStringList> pdf_tokens(const model::ProjectRecord& project, const QRegularExpression& token) {
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("book.pmq"));
    const QString pdf = dir.filePath(QStringLiteral("book.pdf"));
    model::safe_save(package, project);
    pmqtool_pdf(package, pdf);
    std::vector<QStringList> pages;
    for (const QString& text : pdf_pages(pdf)) {
        QStringList tokens;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (token.match(word).hasMatch()) tokens << word;
        pages.push_back(tokens);
    }
    return pages;
}

// The rule table over paragraphs of uniform lines, `capacity` to a page: which page each line of
// each paragraph stands on.
std::vector<QStringList> expected_pages(const std::vector<int>& paragraphs, int capacity) {
    std::vector<QStringList> pages(1);
    int used = 0;
    auto next_page = [&] { pages.emplace_back(), used = 0; };
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        int line = 0;
        const int count = paragraphs[p];
        while (line < count) {
            int fit = std::min(capacity - used, count - line);
            const int remaining = count - line;
            if (used > 0 && (fit == 0 || (fit == 1 && remaining > 1) || (fit == 2 && remaining == 3))) {
                next_page();
                continue;
            }
            if (remaining - fit == 1 && fit >= 3) --fit;
            for (int i = 0; i < fit; ++i, ++line) pages.back() << QStringLiteral("P%1L%2").arg(p).arg(line);
            used += fit;
            if (line < count) next_page();
        }
    }
    return pages;
}

bool have_pdf_tools() {
    return !find_tool(QStringLiteral("pdftotext")).isEmpty() &&
           QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/pmqtool"));
}

}  // namespace

TEST(PmqtoolPdf, EveryLineStandsOnThePageTheRulesGive) {
    if (!have_pdf_tools()) GTEST_SKIP() << "pdftotext or pmqtool missing; PDF output not judged";
    ensure_bundled_fonts();
    const int capacity = lines_per_page(book_of(Json::array({paragraph_of_lines(0, 3)}), true));
    ASSERT_GE(capacity, 8);
    const int c = capacity;
    // Each case fills the page up to a known room, then judges one paragraph.
    const std::vector<int> paragraphs = {
        c - 1, 2,      // two lines, room for one: moves whole
        c - 2, 3,      // three lines, room for two: moves whole (page 2 then holds 3)
        c - 6, 4,      // four lines, room for three: two and two
        c - 5, 5,      // five lines, room for four: three and two
        c - 4, 2 * c,  // longer than two pages' room
        c + 1,         // from a page top, one line too many: the widow rule leaves two
        1, c - 1, 1,   // single lines and a full page
    };
    Json blocks = Json::array();
    for (size_t p = 0; p < paragraphs.size(); ++p) blocks.push_back(paragraph_of_lines(int(p), paragraphs[p]));
    const std::vector<QStringList> found = pdf_tokens(book_of(blocks, true), QRegularExpression(QStringLiteral("^P\\d+L\\d+$")));
    const std::vector<QStringList> expected = expected_pages(paragraphs, capacity);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t page = 0; page < expected.size(); ++page) EXPECT_EQ(found[page], expected[page]) << "page " << page;
}

TEST(PmqtoolPdf, KeepTogetherKeepsEveryWordAndNoEmptyFirstPage) {
    if (!have_pdf_tools()) GTEST_SKIP() << "pdftotext or pmqtool missing; PDF output not judged";
    ensure_bundled_fonts();
    QStringList words;
    for (int i = 0; i < 1200; ++i) words << QStringLiteral("k%1").arg(i);
    const QRegularExpression word(QStringLiteral("^k\\d+$"));
    for (const bool widow_orphan : {true, false}) {
        SCOPED_TRACE(widow_orphan ? "widow and orphan map" : "plain split");
        Json kept = {{"id", uid().toStdString()}, {"type", "paragraph"},
                     {"paragraph", {{"keepTogether", true}, {"pageBreakBefore", true}}},
                     {"runs", Json::array({{{"text", words.join(' ').toStdString()}}})}};
        const std::vector<QStringList> pages = pdf_tokens(book_of(Json::array({kept}), widow_orphan), word);
        ASSERT_GE(pages.size(), 2u);
        EXPECT_FALSE(pages.front().isEmpty()) << "the leading page break makes no empty first page";
        QStringList all;
        for (const QStringList& page : pages) all += page;
        EXPECT_EQ(all, words) << "every word once, in order";
    }
}
