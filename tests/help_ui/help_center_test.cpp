// The help centre over a folder the test writes: history and Back, search and pins, categories and
// product sections, and article text that stays text: no markup, no picture, no followed link.
#include "help/content/help_content.h"
#include "help/help_center.h"
#include "theme/plain_text.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

// Builds one article record as help.json holds it. The keys of extra win over those set here,
// because update() replaces existing ones: the margins topic swaps its "About …" summary for its
// own, while fonts keeps "About Fonts.".
Json topic(const std::string& id, const std::string& title, const std::string& category, Json extra = Json::object()) {
    Json record = {{"id", id}, {"title", title}, {"category", category}, {"summary", "About " + title + "."}};
    record.update(extra);
    return record;
}

// Each test gets its own folder, content and window. A failed ASSERT in SetUp ends it early and
// googletest then skips the test body, so the tests may use center without checking it.
class HelpCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // A real, loadable picture, so that its absence from an article cannot be put down to a
        // missing file.
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        picture = folder.filePath(QStringLiteral("secret.png"));
        ASSERT_TRUE(red.save(picture));
        // Seven topics. Welcome names one related entry that no topic has and one that is the
        // context_id of margins, not its id. The margins title holds both a tag and an entity,
        // which would look different if it were read as HTML.
        const Json list = Json::array({
            topic("welcome", "Welcome", "Getting Started", {{"related", {"missing", "editor.margins"}}}),
            topic("help_basics", "Help basics", "Getting Started"),
            topic("margins", "Margins <b>&amp; gutters", "Formatting",
                  {{"context_id", "editor.margins"}, {"summary", "<b>Wide</b> <img src=\"" + picture.toStdString() + "\">"}}),
            topic("fonts", "Fonts", "Formatting"),
            topic("beta", "Beta reads", "Author"),
            topic("app", "The app", "Evrelle Read"),
            topic("terms_of_service", "Terms", "Account",
                  {{"markdown", "# Terms\n\n![x](" + picture.toStdString() + ") [web](https://example.com)\n"}}),
        });
        QFile file(folder.filePath(QStringLiteral("help.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(list.dump()));
        // Closing writes out what QFile still buffers; HelpContent reads the folder right after.
        file.close();
        content = std::make_unique<HelpContent>(folder.path());
        ASSERT_TRUE(content->issues().isEmpty());
        // The second argument is an empty function, and with it the report button is expected to
        // be disabled.
        center = std::make_unique<HelpCenter>(*content, std::function<void()>{});
    }

    // The texts of a list from top to bottom. A row that is both without flags and without text is
    // a dividing line and becomes "---"; a disabled row with a text, such as "Evrelle Read", keeps
    // that text.
    QStringList rows(const QListWidget& list) const {
        QStringList texts;
        for (int row = 0; row < list.count(); ++row)
            texts << (list.item(row)->flags() == Qt::NoItemFlags && list.item(row)->text().isEmpty() ? QStringLiteral("---")
                                                                                                     : list.item(row)->text());
        return texts;
    }
    // Selects a category by its exact label. The ASSERT leaves only this helper, so after a wrong
    // label the calling test runs on with the old category.
    void choose_category(const QString& label) {
        const QList<QListWidgetItem*> found = center->category_list()->findItems(label, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        center->category_list()->setCurrentItem(found[0]);
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // window goes before the content it was built on, and the folder is removed last.
    QTemporaryDir folder;
    QString picture;
    std::unique_ptr<HelpContent> content;
    std::unique_ptr<HelpCenter> center;
};

TEST_F(HelpCenterTest, OpensAtWelcomeWithTheWindowsTexts) {
    EXPECT_EQ(center->windowTitle(), "Evrelle Help");
    EXPECT_EQ(center->size(), QSize(980, 660));
    EXPECT_EQ(center->minimumSize(), QSize(600, 400));
    EXPECT_EQ(center->search_field()->placeholderText(), "Search Evrelle Help…");
    EXPECT_EQ(center->search_field()->accessibleName(), "Search Evrelle Help");
    EXPECT_EQ(center->category_list()->accessibleName(), "Help categories");
    EXPECT_EQ(center->result_list()->accessibleName(), "Help articles");
    EXPECT_EQ(center->article_view()->accessibleName(), "Help article content");
    EXPECT_FALSE(center->report_button()->isEnabled());
    // Nothing was asked for, so the window chose Welcome itself; with no article before it, Back
    // has nowhere to go.
    EXPECT_EQ(center->current_id(), "welcome");
    EXPECT_FALSE(center->back_button()->isEnabled());
    // The count is of articles; the dividing line in the result list, which makes eight rows, is
    // not counted.
    EXPECT_EQ(center->status_label()->text(), "7 topics · Available offline");

    // Categories: the known order first, the others sorted, the product sections after a line;
    // "Evrelle Read" is only a product section, and that one cannot be chosen.
    EXPECT_EQ(rows(*center->category_list()),
              (QStringList{"All topics", "Getting Started", "Formatting", "Author", "Account", "---", "Book Formatter",
                           "Beta Reading", "Evrelle Read"}));
    // Rows count from 0 and the dividing line takes one, number 5, so the last of the nine rows is
    // 8.
    QListWidgetItem* read = center->category_list()->item(8);
    EXPECT_EQ(read->flags(), Qt::NoItemFlags);
    EXPECT_EQ(read->toolTip(), "Help for this product is not available in this beta.");
    // Pins first with a line after them, under All topics with a blank search only.
    EXPECT_EQ(rows(*center->result_list()),
              (QStringList{"Welcome", "Help basics", "---", "Beta reads", "Fonts", "Margins <b>&amp; gutters", "Terms", "The app"}));
    // Any text in the field is enough to drop the line after the pins, even with All topics still
    // chosen.
    center->search_field()->setText(QStringLiteral("e"));
    EXPECT_FALSE(rows(*center->result_list()).contains(QStringLiteral("---")));
    // The field is emptied again so that the lists below depend on the category alone.
    center->search_field()->clear();
    choose_category(QStringLiteral("Beta Reading"));
    // A product section gathers articles by their category: "Beta reads" is filed under Author,
    // and Book Formatter below shows the Formatting ones.
    EXPECT_EQ(rows(*center->result_list()), QStringList{"Beta reads"});
    // The wording stays plural for a single article.
    EXPECT_EQ(center->status_label()->text(), "1 topics · Available offline");
    choose_category(QStringLiteral("Book Formatter"));
    // Sorted by title, not in the order of the file, where margins comes before fonts.
    EXPECT_EQ(rows(*center->result_list()), (QStringList{"Fonts", "Margins <b>&amp; gutters"}));
}

TEST_F(HelpCenterTest, TheLookFollowsTheApplicationsPalette) {
    // As night mode changes it: the application's palette, then the windows'.
    const QPalette day = QApplication::palette();
    // Night differs from day in the Base colour only, so that colour's name in the style sheet
    // tells which palette it was made from.
    QPalette night = day;
    night.setColor(QPalette::Base, QColor(QStringLiteral("#101418")));
    // Dark comes first, so the second pass also checks that the night colour leaves the style
    // sheet again.
    for (const bool dark : {true, false}) {
        QApplication::setPalette(dark ? night : day);
        center->setPalette(dark ? night : day);
        EXPECT_EQ(center->styleSheet().contains(QStringLiteral("#101418")), dark);
    }
    // The palette belongs to the application and outlives the fixture, so later tests need it back
    // as it was.
    QApplication::setPalette(day);
}

TEST_F(HelpCenterTest, BackWalksTheArticlesShownBefore) {
    // The welcome article links only the related entries that resolve, by their article id.
    EXPECT_TRUE(center->article_view()->toHtml().contains(QStringLiteral("evrelle://help/margins")));
    EXPECT_FALSE(center->article_view()->toHtml().contains(QStringLiteral("missing")));
    // Leaving Welcome this way records it, which is what enables Back.
    center->follow_link(QUrl(QStringLiteral("evrelle://help/margins")));
    EXPECT_EQ(center->current_id(), "margins");
    EXPECT_TRUE(center->back_button()->isEnabled());

    // A search shows its first match and remembers the article before it.
    center->search_field()->setText(QStringLiteral("FONT"));
    // Case does not matter in a search: "FONT" finds "Fonts".
    EXPECT_EQ(center->current_id(), "fonts");
    // History holds the articles left behind, oldest first, without the one on screen.
    EXPECT_EQ(center->history(), (std::vector<QString>{"welcome", "margins"}));
    // No match: nothing on screen, so the next article adds nothing.
    center->search_field()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(center->current_id(), std::nullopt);
    EXPECT_EQ(center->article_view()->toPlainText(), "No matching help topics. Try another word or choose All topics.");
    center->search_field()->setText(QStringLiteral("beta"));
    // The empty search took fonts off the screen without recording it, so fonts is missing here
    // and Back will not return to it.
    EXPECT_EQ(center->history(), (std::vector<QString>{"welcome", "margins"}));

    // An unknown topic: all topics, nothing selected, the unavailable text, and Back still knows.
    center->open_article(QStringLiteral("nowhere"));
    // Unlike an empty search, which leaves no current id, an unknown topic keeps the id that was
    // asked for.
    EXPECT_EQ(center->current_id(), "nowhere");
    EXPECT_EQ(center->result_list()->currentItem(), nullptr);
    EXPECT_TRUE(center->search_field()->text().isEmpty());
    EXPECT_EQ(center->article_view()->toPlainText(),
              "This help topic is currently unavailable. Choose Home or search for another topic.");
    // The beta article was on screen when the unknown topic was asked for, so it was recorded.
    EXPECT_EQ(center->history().back(), "beta");

    // History is now welcome, margins, beta, and Back takes from its end. Each step also selects
    // the article's row in the result list, and after the third nothing is left.
    for (const char* expected : {"beta", "margins", "welcome"}) {
        center->back_button()->click();
        EXPECT_EQ(center->current_id(), expected);
        EXPECT_EQ(center->result_list()->currentItem()->data(HELP_ID_ROLE).toString(), expected);
    }
    EXPECT_FALSE(center->back_button()->isEnabled());
}

TEST_F(HelpCenterTest, ArticleTextStaysTextAndLinksOutsideDoNothing) {
    // Opened by its context_id, the article is then known by its own id.
    center->open_article(QStringLiteral("editor.margins"));
    EXPECT_EQ(center->current_id(), "margins");
    // Read as HTML, the title would come out as "Margins & gutters", so the tag and the entity
    // must survive in the plain text.
    EXPECT_TRUE(center->article_view()->toPlainText().startsWith(QStringLiteral("Margins <b>&amp; gutters")));
    EXPECT_EQ(center->result_list()->currentItem()->text(), "Margins <b>&amp; gutters");
    // Its summary, the result's tool tip, is shown as written too.
    const QString summary = QStringLiteral("<b>Wide</b> <img src=\"%1\">").arg(picture);
    EXPECT_EQ(center->result_list()->currentItem()->toolTip(), workspace::plain_tooltip(summary));
    // Qt shows a tool tip that looks like markup as rich text, so no raw tag may reach it.
    EXPECT_FALSE(center->result_list()->currentItem()->toolTip().contains(QStringLiteral("<img")));

    // The terms show as Markdown without their picture; the view follows no link by itself.
    center->open_article(QStringLiteral("terms_of_service"));
    // With openLinks off a QTextBrowser only emits anchorClicked and loads nothing, which leaves
    // the decision to the help centre.
    EXPECT_FALSE(center->article_view()->openLinks());
    EXPECT_FALSE(center->article_view()->openExternalLinks());
    const QTextDocument& document = *center->article_view()->document();
    EXPECT_EQ(document.firstBlock().text(), "Terms");
    // An image in a QTextDocument is a fragment with an image format, so walking the fragments of
    // every block would find one wherever it stands.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    // Emitting the signal does what a click on the web link would do; the next line hands over a
    // local file directly. Neither may change the article or add to the history, whose last entry
    // is still the one recorded when the terms opened.
    emit center->article_view()->anchorClicked(QUrl(QStringLiteral("https://example.com")));
    center->follow_link(QUrl::fromLocalFile(picture));
    EXPECT_EQ(center->current_id(), "terms_of_service");
    EXPECT_EQ(center->history().back(), "margins");
}

}  // namespace
}  // namespace evrelle::help
