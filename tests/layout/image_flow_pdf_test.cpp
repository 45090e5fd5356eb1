// Text wrapped around a square picture as a reader meets it: a manuscript package through
// `pmqtool pdf`, read back with pdftotext -bbox.
#include "support/pdf_tools.h"

#include "common/ids.h"
#include "fixtures/pictures.h"
#include "model/storage/package.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace evrelle;
using namespace evrelle::testing;

TEST(ImageFlowPdf, LinesBesideASquarePictureStartPastItsClearance) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // A 6 × 9 in page with 0.75 in margins: the body starts 72 px from the paper's left and top.
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    const Json settings = {{"width", 8640},  {"height", 12960}, {"top", 1080},        {"bottom", 1080},
                           {"inside", 1080}, {"outside", 1080}, {"gutter", 0},        {"mirrored", false},
                           {"header", Json::array({"", "", ""})}, {"footer", Json::array({"", "", ""})}};
    for (const auto& [key, value] : settings.items()) project.settings[key] = value;
    constexpr int WORDS = 420;
    QStringList text;
    for (int i = 0; i < WORDS; ++i) text << QStringLiteral("w%1").arg(i);
    project.blocks = Json::array({{{"id", to_std(uid())},
                                   {"type", "paragraph"},
                                   {"paragraph", {{"firstLine", 0}, {"alignment", 0}}},
                                   {"runs", Json::array({{{"text", to_std(text.join(' '))}}})}}});
    // A 200 × 150 px picture at the body's top-left corner of page 1.
    const QString id = uid();
    project.extra.set("images/" + to_std(id), picture_bytes({200, 150}));
    project.blocks[0]["runs"].push_back(Json{{"image", {{"id", to_std(id)}, {"layout", "square"}, {"x", 72.0}, {"y", 72.0},
                                                        {"page", 0}, {"floatWidth", 3000}, {"floatHeight", 2250}}}});

    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("book.pmq"));
    const QString pdf = dir.filePath(QStringLiteral("book.pdf"));
    model::safe_save(package, project);
    pmqtool_pdf(package, pdf);
    ASSERT_FALSE(HasFailure());

    // Lines grouped by their words' tops; each line's left edge, in points (96 px = 72 pt).
    std::map<double, double> line_starts;
    for (const auto& [word, box] : pdf_page_words(pdf, 1)) {
        const double top = std::round(box.top() * 2) / 2;
        const auto found = line_starts.find(top);
        line_starts[top] = found == line_starts.end() ? box.left() : std::min(found->second, box.left());
    }
    const double margin = 72 * 0.75;
    const double beside = (72 + 200 + 12) * 0.75;  // the picture's right edge plus the clearance
    const double clear_below = (72 + 150 + 12) * 0.75;
    int beside_lines = 0, lines_below = 0;
    for (const auto& [top, start] : line_starts) {
        if (top + 14 < clear_below) {
            EXPECT_NEAR(start, beside, 1.5) << top;
            ++beside_lines;
        } else if (top > clear_below) {
            EXPECT_NEAR(start, margin, 1.5) << top;
            ++lines_below;
        }
    }
    EXPECT_GE(beside_lines, 5);
    EXPECT_GE(lines_below, 5);

    // Every word once, in order.
    QStringList read;
    for (const QString& page : pdf_pages(pdf))
        for (const QString& token : page.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            read << token;
    EXPECT_EQ(read, text);
}
