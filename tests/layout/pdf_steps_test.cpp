// The PDF export in short steps: a book that holds only its first pages is laid out first, then
// written a few pages a step, and comes out as the export at once does; given up half-way, it
// leaves the earlier file and no temporary file behind.
#include "layout_fixture.h"

#include "fixtures/manuscript.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "support/pdf_tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

bool poppler_for_steps() {
    return !find_tool(QStringLiteral("pdfinfo")).isEmpty() && !find_tool(QStringLiteral("pdftotext")).isEmpty();
}

struct SteppedBook {
    model::ProjectRecord project;
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;
    explicit SteppedBook(std::optional<int> first_pages) {
        ensure_bundled_fonts();
        project = generate_manuscript({.chapters = 3, .words = 9000, .images = 2});
        model::populate(document, project);
        book = std::make_unique<layout::BookLayout>(document, project, Registry::empty(), first_pages);
    }
};

}  // namespace

TEST(PdfSteps, LaysTheRestOutThenWritesAFewPagesAStepAsTheWholeExportDoes) {
    QTemporaryDir dir;
    SteppedBook whole(std::nullopt), opened(2);
    ASSERT_FALSE(opened.book->complete());
    const QString at_once = dir.filePath(QStringLiteral("whole.pdf"));
    layout::write_pdf(*whole.book, at_once, QStringLiteral("Harbour"));

    const QString stepped = dir.filePath(QStringLiteral("stepped.pdf"));
    layout::PdfSteps steps(*opened.book, stepped, QStringLiteral("Harbour"));
    int laying_out = 0, writing = 0, written = 0;
    while (!steps.step(0)) {
        if (!steps.writing()) {
            ++laying_out;
            EXPECT_EQ(writing, 0) << "laid out again after writing began";
        } else {
            ++writing;
            EXPECT_GE(steps.pages_written(), written);
            written = steps.pages_written();
            EXPECT_FALSE(QFile::exists(stepped));
        }
        ASSERT_LT(laying_out + writing, 10000);
    }
    EXPECT_GT(laying_out, 0);
    EXPECT_GT(writing, 3);
    EXPECT_EQ(steps.pages_written(), whole.book->pages());
    ASSERT_TRUE(QFile::exists(stepped));
    if (poppler_for_steps()) {
        EXPECT_EQ(pdf_pages(stepped), pdf_pages(at_once));
    }
}

TEST(PdfSteps, GivenUpHalfWayLeavesTheEarlierFileAndNoTemporaryFile) {
    // Given up while pages are written, and once every page is out while the file is finished.
    for (const bool pages_out : {false, true}) {
        SCOPED_TRACE(pages_out ? "finishing the file" : "writing pages");
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("book.pdf"));
        {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("an earlier export");
        }
        SteppedBook opened(2);
        {
            layout::PdfSteps steps(*opened.book, target, QStringLiteral("Harbour"));
            const auto far_enough = [&] {
                return steps.writing() && steps.pages_written() >= (pages_out ? steps.pages() : 2);
            };
            while (!far_enough()) ASSERT_FALSE(steps.step(0));
        }
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("an earlier export"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("book.pdf")});
    }
}
