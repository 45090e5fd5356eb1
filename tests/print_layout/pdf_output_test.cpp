/*
 * Drives the page-by-page PDF export over small synthetic books and checks what lands on disk. A
 * finished layout goes into the generator, step pulls the page numbers out of it, and the folder
 * listing shows any working file left beside the target. The export works only inside the steps,
 * so a generator that is refused or dropped early must leave the target as it was. Checks that
 * need poppler tools are passed over where those are not installed.
 */
#include "print_layout/layout_fixtures.h"
#include "publishing/print/format_check.h"
#include "publishing/print/pdf_output.h"
#include "support/pdf_tools.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace evrelle;
using namespace evrelle::publishing;
using namespace evrelle::publishing::testing;

namespace pdf_cases {

// Each paragraph opens with words holding ffi, fl, ff and ffl, the sequences a font would join, so
// the ligature test has something to find. Ids count from 0 but chapter labels from 1: section c0
// is labelled Chapter 1.
std::unique_ptr<PrintLayout> chapters(int count, const Json& setup = print_setup(), int paragraphs = 1) {
    std::vector<Section> sections;
    for (int c = 0; c < count; ++c) {
        std::vector<Element> elements;
        for (int p = 0; p < paragraphs; ++p)
            elements.push_back(paragraph(QStringLiteral("p%1-%2").arg(c).arg(p),
                                         QStringLiteral("office fluffy affluent ") + prose(40, p)));
        sections.push_back(section(QStringLiteral("c%1").arg(c), "Chapter", "body", elements, QStringLiteral("Chapter %1").arg(c + 1)));
    }
    Json edition = print_edition(setup);
    edition["sourceRevision"] = "rev";  // the revision of book_of's books
    return built(book_of(std::move(sections)), edition);
}

// Steps the generator to its end (or `stop` pages); the values it yielded.
std::vector<int> step(Generator<int>& pages, int stop = -1) {
    // The limit is tested before next(), so step(pages, 3) does not ask for a fourth page and
    // leaves the generator suspended in mid export. A negative stop runs until next() reports the
    // end.
    std::vector<int> yielded;
    while ((stop < 0 || int(yielded.size()) < stop) && pages.next()) yielded.push_back(pages.value());
    return yielded;
}

// Hidden files are listed too, because a working file with a leading dot would otherwise go
// unnoticed.
QStringList files(const QTemporaryDir& folder) { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

}  // namespace pdf_cases
using namespace pdf_cases;

TEST(PdfPages, OnePagePerStepAtTheTrim) {
    // Expected sizes are in points, 72 to the inch: 5.25 x 8 gives 378 x 576.
    const struct {
        const char* trim;
        double width, height;
    } trims[] = {{"5x8", 360, 576}, {"5.25x8", 378, 576}, {"5.5x8.5", 396, 612}, {"6x9", 432, 648}};
    for (const auto& trim : trims) {
        Json setup = print_setup();
        setup["trim"] = trim.trim;
        const auto layout = chapters(1, setup);
        ASSERT_EQ(layout->pages().size(), 1u) << trim.trim;
        QTemporaryDir folder;
        const QString target = folder.filePath("book.pdf");
        Generator<int> pages = pdf_pages(*layout, target);
        EXPECT_FALSE(QFileInfo::exists(target)) << "nothing happens before the first step";
        EXPECT_EQ(step(pages), std::vector<int>{1});
        EXPECT_EQ(files(folder), QStringList{"book.pdf"});
        if (evrelle::testing::find_tool("pdfinfo").isEmpty()) continue;
        const evrelle::testing::PdfInfo info = evrelle::testing::pdf_info(target);
        EXPECT_EQ(info.pages, 1);
        EXPECT_NEAR(info.width, trim.width, 0.01) << trim.trim;
        EXPECT_NEAR(info.height, trim.height, 0.01) << trim.trim;
        const QString details = evrelle::testing::run_tool("pdfinfo", {target});
        EXPECT_TRUE(details.contains(QRegularExpression("Creator: +Evrelle Format\n"))) << details.toStdString();
        EXPECT_TRUE(details.contains(QRegularExpression("Title: +Night Roads\n"))) << details.toStdString();
    }
}

TEST(PdfPages, TextWithoutLigaturesAndEveryFontEmbedded) {
    if (evrelle::testing::find_tool("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const auto layout = chapters(3, print_setup(), 4);
    QTemporaryDir folder;
    const QString target = folder.filePath("book.pdf");
    Generator<int> pages = pdf_pages(*layout, target);
    EXPECT_EQ(int(step(pages).size()), int(layout->pages().size()));
    const QString text = evrelle::testing::pdf_pages(target).join('\n');
    EXPECT_TRUE(text.contains("fluffy"));
    // U+FB00 to U+FB06 are the Latin ligature characters; one of them in the text layer would make
    // a search for a plain word such as fluffy miss.
    for (char16_t ligature = 0xFB00; ligature <= 0xFB06; ++ligature) EXPECT_FALSE(text.contains(QChar(ligature)));
    evrelle::testing::expect_embedded_font_and_clean_structure(target);
    if (!evrelle::testing::find_tool("pdffonts").isEmpty()) {
        // Every font line ends its "emb" column with "yes".
        const QStringList lines = evrelle::testing::run_tool("pdffonts", {target}).split('\n', Qt::SkipEmptyParts).mid(2);
        // The column is counted from the end because a font type such as CID TrueType contains
        // spaces: emb, sub, uni and the two numbers of the object ID are the last five fields, so
        // emb sits at size - 5.
        for (const QString& line : lines) EXPECT_EQ(line.split(' ', Qt::SkipEmptyParts).value(line.split(' ', Qt::SkipEmptyParts).size() - 5), "yes") << line.toStdString();
    }
}

TEST(PdfPages, RoadsThatDoNotFinishKeepTheTarget) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<PrintLayout>()> layout;
        QString message;  // empty: the caller drops the generator after 3 pages
    };
    const Case cases[] = {
        {"incomplete layout",
         [] {
             evrelle::testing::ensure_bundled_fonts();
             return std::make_unique<PrintLayout>(book_of({section("c", "Chapter", "body", {paragraph("p", "Text.")})}),
                                                  print_edition());
         },
         "Finish the book preview before exporting it."},
        {"another revision",
         [] {
             auto layout = chapters(1);
             Json edition = layout->edition();
             edition["sourceRevision"] = "older";
             layout->set_edition(edition);
             return layout;
         },
         "The manuscript changed. Update the edition before exporting."},
        {"closed after three pages", [] { return chapters(6); }, ""},
    };
    for (const Case& c : cases) {
        const auto layout = c.layout();
        if (c.message.isEmpty()) {
            // With at least five pages, stopping after three is sure to leave the export
            // unfinished.
            ASSERT_GE(layout->pages().size(), 5u);
        }
        QTemporaryDir folder;
        const QString target = folder.filePath("book.pdf");
        evrelle::testing::write_bytes(target, "previous");
        {
            // The inner scope destroys the generator before the folder is inspected; in the
            // dropped case that destruction is what ends the export. pdf_pages is called outside
            // error_of, so a refusal has to come from a step.
            Generator<int> pages = pdf_pages(*layout, target);
            if (c.message.isEmpty())
                EXPECT_EQ(step(pages, 3), (std::vector<int>{1, 2, 3}));
            else
                EXPECT_EQ(evrelle::testing::error_of([&] { step(pages); }), c.message) << c.name;
        }
        EXPECT_EQ(evrelle::testing::read_bytes(target), "previous") << c.name;
        EXPECT_EQ(files(folder), QStringList{"book.pdf"}) << c.name;
    }
}

TEST(FormatCheck, FlagsOfTheSyntheticBook) {
    evrelle::testing::ensure_bundled_fonts();
    QTemporaryDir folder;
    // Neither format nor inner exists in the new folder, so the check has to create both levels.
    // Comparing the whole map catches a missing or extra flag as well as a false one.
    const std::map<QString, bool> flags = check(folder.filePath("format/inner"));
    EXPECT_EQ(flags, (std::map<QString, bool>{{"formatImages", true}, {"formatResources", true}, {"formatSections", true}}));
    EXPECT_TRUE(QDir(folder.filePath("format/inner")).exists());
}
