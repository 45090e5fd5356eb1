#include "screens_fixture.h"

#include "content_checks/ui/declaration_result_card.h"
#include "content_checks/ui/passage_review_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

using testing::finding;
using testing::Hosted;

// Encodes a small picture in memory. The buffer writes into bytes without owning it, so bytes is
// declared first and outlives it.
QByteArray png_bytes() {
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(GuidedResults, TenQuietCategoriesContinue) {
    Hosted hosted;
    // No book details and no words: the page has to fall back to a placeholder title and still
    // show a card for each category.
    hosted.review().configure_context(Json::object(), 0);
    hosted.host->load(Json::array());
    GuidedDeclarationResults& page = *hosted.review().report;
    ASSERT_EQ(page.cards.size(), 10u);
    for (const DeclarationResultCard* card : page.cards) EXPECT_EQ(card->verdict->text(), QStringLiteral("Evrelle agrees"));
    EXPECT_EQ(page.counts->text(), QStringLiteral("10 content categories checked   ·   10 appear consistent   ·   0 need "
                                                  "your review"));
    EXPECT_EQ(page.next_button->text(), QStringLiteral("Continue Publishing"));
    EXPECT_EQ(page.book_line->text(), QStringLiteral("Untitled Book has been marked as:"));
    // The page does not move on by itself; the click only reaches the host, which records it.
    page.next_button->click();
    EXPECT_EQ(hosted.host->lines, QStringList{"continue"});
    EXPECT_TRUE(page.cover->property("showsBook").toBool());
    EXPECT_EQ(page.cover->accessibleName(), QStringLiteral("Book cover"));

    // Bytes that cannot be decoded count as no cover, so the drawn book stays. Each assignment is
    // followed by refresh(), which brings the new bytes to the label.
    page.cover_bytes = QByteArray("not a picture");
    page.refresh();
    EXPECT_TRUE(page.cover->property("showsBook").toBool());
    page.cover_bytes = png_bytes();
    page.refresh();
    EXPECT_FALSE(page.cover->property("showsBook").toBool());
    EXPECT_LE(page.cover->pixmap().height(), 154);
}

// The wording and weight of a card depend on whether anything needs review. Intensity 3 against
// none gives "1 passage" and a primary button, while three harmless mentions under a strong
// declaration give "3 references" and a secondary one.
TEST(GuidedResults, CardsShowPassagesOrReferences) {
    Hosted hosted;
    hosted.host->set_ratings({{"violence", "none"}, {"substances", "strong"}});
    hosted.review().configure_context(testing::ADULT_WORK, 80000);
    hosted.host->load(Json::array({finding({.id = "1", .severity = 3}),
                                   finding({.id = "2", .category = "substances", .concepts = {"alcohol"}, .severity = 0,
                                            .occurrences = 3})}));
    GuidedDeclarationResults& page = *hosted.review().report;
    const DeclarationResultRow* violence = nullptr;
    const DeclarationResultCard* violence_card = nullptr;
    // Rows and cards run in parallel: the card at an index shows the row at the same index.
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        if (page.rows[i].key == u"violence") {
            violence = &page.rows[i];
            violence_card = page.cards[i];
        }
    }
    // Fatal, because the pointer is read right after it.
    ASSERT_TRUE(violence);
    ASSERT_EQ(violence->review_count, 1);
    EXPECT_EQ(violence_card->count->text(), QStringLiteral("1 passage"));
    EXPECT_EQ(violence_card->action_button->objectName(), QStringLiteral("ResultPrimary"));
    EXPECT_EQ(violence_card->action_button->accessibleName(), violence->action + QStringLiteral(" — Violence"));
    EXPECT_EQ(violence_card->declaration_button->accessibleName(), QStringLiteral("Edit Violence declaration: None"));
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        if (page.rows[i].key == u"substances" && page.rows[i].review_count == 0) {
            EXPECT_EQ(page.cards[i]->count->text(), QStringLiteral("3 references"));
            EXPECT_EQ(page.cards[i]->action_button->objectName(), QStringLiteral("ResultSecondary"));
        }
    }

    // The host's later `on_edit` is the one a click reaches.
    QString edited;
    page.on_edit = [&](const QString& key) { edited = key; };
    violence_card->declaration_button->click();
    EXPECT_EQ(edited, QStringLiteral("violence"));

    // A search keystroke keeps the cards.
    const std::vector<DeclarationResultCard*> before = page.cards;
    hosted.panel().search->setText(QStringLiteral("x"));
    // Compares pointers, so it proves that the very same widgets are still there and were not
    // rebuilt with equal content.
    EXPECT_EQ(page.cards, before);
}

// Tests each width limit from both sides: a card is wide from 950 and has two rows from 650, and
// the cover is shown from 550. Calling arrange() directly makes this independent of real window
// sizes.
TEST(GuidedResults, ArrangementByWidth) {
    Hosted hosted;
    hosted.review().configure_context(testing::ADULT_WORK, 1000);
    hosted.host->load(Json::array());
    GuidedDeclarationResults& page = *hosted.review().report;
    DeclarationResultCard& card = *page.cards.front();
    const std::vector<std::pair<int, DeclarationResultCard::Mode>> widths = {
        {950, DeclarationResultCard::Mode::wide},
        {949, DeclarationResultCard::Mode::two_rows},
        {650, DeclarationResultCard::Mode::two_rows},
        {649, DeclarationResultCard::Mode::column}};
    for (const auto& [width, mode] : widths) {
        card.arrange(width);
        EXPECT_EQ(card.mode(), mode) << width;
    }
    page.arrange(549);
    // isHidden() tells whether the label itself was hidden. isVisible() would not do, being false
    // for everything in a window that has not been shown.
    EXPECT_TRUE(page.cover->isHidden());
    page.arrange(550);
    EXPECT_FALSE(page.cover->isHidden());
}

// Every result card gives its wrapped texts the height they need at every width the step allows,
// no card lies over another, and a category's name breaks only between words.
TEST(GuidedResults, CardsGiveTheirTextsTheRoomTheyNeedAtEveryWidth) {
    Hosted hosted;
    hosted.host->set_ratings({{"violence", "none"}, {"discrimination", "none"}});
    hosted.review().configure_context(testing::ADULT_WORK, 80000);
    Json findings = Json::array();
    for (int n = 0; n < 6; ++n) findings.push_back(finding({.id = std::to_string(n), .severity = 3}));
    findings.push_back(finding({.id = "d", .category = "discrimination", .concepts = {"slur"}, .severity = 3}));
    hosted.host->load(findings);
    // Layouts are settled and isVisible() becomes true only once the window is shown; otherwise
    // the loop below would skip the labels it should measure.
    hosted.host->show();
    GuidedDeclarationResults& page = *hosted.review().report;
    for (const int width : {400, 560, 700, 820, 1000, 1250, 1600}) {
        SCOPED_TRACE(width);
        // As in the step's scroll area: the height the page asks for at this width.
        hosted.host->resize(width, 900);
        // A resize posts layout requests whose handling can post more, so events are processed
        // several times before anything is measured.
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        // The height is asked for only after the width has settled, because wrapped text gets
        // taller as the width shrinks.
        hosted.host->resize(width, std::max(900, hosted.host->heightForWidth(width)));
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        // Starts as a null rectangle, which intersects nothing, so the first card passes.
        QRect previous;
        for (const DeclarationResultCard* card : page.cards) {
            // Converted to the coordinates of the page, since the position of a card counts from
            // its own parent and could not be compared between cards.
            const QRect shown(card->mapTo(&page, QPoint()), card->size());
            EXPECT_FALSE(shown.intersects(previous)) << card->verdict->text().toStdString();
            previous = shown;
            for (const QLabel* label : card->findChildren<QLabel*>()) {
                // A label that does not wrap has no height that depends on its width, and a hidden
                // one has no meaningful size.
                if (!label->isVisible() || !label->wordWrap()) continue;
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->objectName().toStdString() << ": " << label->text().toStdString() << " mode " << int(card->mode());
                if (label->objectName() != QLatin1String("ResultCategory")) continue;
                for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                    // A word wider than its label would be cut or broken inside, so the label must
                    // be at least as wide as the longest word of the name.
                    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(word)) << word.toStdString();
                }
            }
        }
    }
}

// The mend: text from the book and the saved findings is never read as markup.
TEST(GuidedResults, BookTextStaysPlain) {
    Hosted hosted;
    Json work = testing::ADULT_WORK;
    work["title"] = "<b>Bold</b> <img src=\"/etc/hostname\">";
    hosted.review().configure_context(work, 1000);
    hosted.host->load(Json::array({finding({.id = "1", .section = "<b>Chapter</b> <img src=\"/tmp/x.png\">"})}));
    GuidedDeclarationResults& page = *hosted.review().report;
    // The format has to be set explicitly. By default QLabel guesses from the text and would show
    // a title with tags as rich text, loading the image it names.
    EXPECT_EQ(page.book_line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page.book_line->text().startsWith(QStringLiteral("<b>Bold</b>")));
    for (const DeclarationResultCard* card : page.cards) {
        for (const QLabel* label : card->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            }
        }
    }
    // The dialog receives pointers into the host's array, so the findings must stay in place while
    // it is open.
    PassageReviewDialog dialog(hosted.review(), {&hosted.host->findings[0]}, "Violence");
    EXPECT_EQ(dialog.w.location->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.w.location->text(), QStringLiteral("<b>Chapter</b> <img src=\"/tmp/x.png\">"));
    EXPECT_FALSE(dialog.w.excerpt->text().contains(QStringLiteral("<img")));
}

// An empty list is a valid state: the dialog opens, has no current passage, and both directions
// are disabled.
TEST(PassageDialog, EmptyList) {
    Hosted hosted;
    hosted.host->load(Json::array({finding({.id = "1"})}));
    PassageReviewDialog dialog(hosted.review(), {}, "Violence");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Violence – Evrelle"));
    EXPECT_EQ(dialog.w.position->text(), QStringLiteral("No passages"));
    EXPECT_EQ(dialog.w.progress_text->text(), QStringLiteral("0 of 0 passages"));
    EXPECT_FALSE(dialog.w.previous->isEnabled());
    EXPECT_FALSE(dialog.w.next->isEnabled());
    EXPECT_TRUE(dialog.w.passage_area->isHidden());
    EXPECT_TRUE(dialog.w.sidebar->isHidden());
    EXPECT_EQ(dialog.current(), nullptr);
}

TEST(PassageDialog, WalksMarksAndUndoes) {
    Hosted hosted;
    hosted.host->set_ratings({{"violence", "none"}});
    hosted.review().configure_context(testing::ADULT_WORK, 1000);
    hosted.host->load(Json::array({finding({.id = "1", .severity = 3}), finding({.id = "2", .severity = 3}),
                                   finding({.id = "3", .category = "violence", .concepts = {"killing"}})}));
    std::vector<Json*> all;
    // Pointers to elements of the host's array; they hold only while nothing is added to or
    // removed from it.
    for (Json& f : hosted.host->findings) all.push_back(&f);

    // An initial finding not among the passages starts at the first.
    PassageReviewDialog dialog(hosted.review(), {all[0], all[1]}, "Violence", false, std::nullopt, finding({.id = "9"}));
    EXPECT_EQ(dialog.index, 0);
    // Moving past either end leaves the index where it is, even when move() is called directly and
    // not through the buttons.
    dialog.move(-1);
    EXPECT_EQ(dialog.index, 0);
    dialog.w.next->click();
    EXPECT_EQ(dialog.index, 1);
    EXPECT_FALSE(dialog.w.next->isEnabled());
    dialog.move(1);
    EXPECT_EQ(dialog.index, 1);
    EXPECT_EQ(dialog.w.position->text(), QStringLiteral("Passage 2 of 2"));
    EXPECT_EQ(dialog.w.chooser->accessibleName(), QStringLiteral("Choose passage"));

    // Marking does not advance: the index stays at 1 while the list entry and its tooltip show the
    // decision and undo becomes available.
    dialog.mark(dialog.current(), "dismissed");
    EXPECT_EQ(dialog.w.list->item(1)->text(), QStringLiteral("2  – Manuscript"));
    EXPECT_EQ(dialog.w.list->item(1)->toolTip(), QStringLiteral("Marked not relevant"));
    EXPECT_EQ(dialog.index, 1);
    EXPECT_FALSE(dialog.w.undo->isHidden());

    // Every passage marked Relevant under a possible mismatch completes the review.
    dialog.mark(all[0], "relevant");
    // Replaces the earlier dismissal of the same passage; only the latest mark counts, which is
    // how the text below arrives at 2.
    dialog.mark(all[1], "relevant");
    EXPECT_FALSE(dialog.w.completion->isHidden());
    if (dialog.presentation->category_status != u"Mostly consistent") {
        EXPECT_EQ(dialog.w.completion->text(), QStringLiteral("All passages in this review have been reviewed. 2 marked "
                                                              "Relevant. You may want to revisit your current "
                                                              "declaration."));
    }
    EXPECT_FALSE(dialog.w.back->isHidden());

    dialog.mark(all[1], "unreviewed");
    // Clearing a mark stores "unreviewed" as a status of its own and does not remove the entry.
    EXPECT_EQ(hosted.host->statuses["publishing_check:2"], "unreviewed");
    dialog.undo_review();
    // Undo goes back one step, to the mark before the last one, not to the dismissal made earlier.
    EXPECT_EQ(hosted.host->statuses["publishing_check:2"], "relevant");

    // With an active group and not focused, another concept's passage stays out.
    hosted.review().active_group = ContentCheckReview::Group{"violence", "weapons"};
    PassageReviewDialog grouped(hosted.review(), all, "Weapons");
    // Three passages are passed in, but the third belongs to killing, so two remain.
    EXPECT_EQ(grouped.entries.size(), 2u);
}

TEST(PassageDialog, NarrowWindows) {
    Hosted hosted;
    hosted.host->load(Json::array({finding({.id = "1"})}));
    PassageReviewDialog dialog(hosted.review(), {&hosted.host->findings[0]}, "Violence");
    // From 780 the sidebar offers the list of passages; below that the chooser takes its place, so
    // exactly one of them is shown.
    dialog.arrange(779);
    EXPECT_TRUE(dialog.w.sidebar->isHidden());
    EXPECT_FALSE(dialog.w.chooser->isHidden());
    dialog.arrange(780);
    EXPECT_FALSE(dialog.w.sidebar->isHidden());
    EXPECT_TRUE(dialog.w.chooser->isHidden());
    dialog.arrange(649);
    // Finds the layout by position, as the second item beside the state label, and the cast
    // assumes a box layout. Rearranging that part of the dialog means adapting this line.
    EXPECT_EQ(static_cast<QBoxLayout*>(dialog.w.state->parentWidget()->layout()->itemAt(1)->layout())->direction(),
              QBoxLayout::TopToBottom);
}

// The host may remove the whole step while the dialog is still handling a click. open_category()
// has to return normally although the review it was called on is gone by the end.
TEST(PassageDialog, HostThatClosesTheStepInNavigate) {
    Hosted hosted;
    hosted.host->load(Json::array({finding({.id = "1"})}));
    hosted.host->close_on_navigate = true;
    hosted.prompts.dialog = [](QDialog& dialog) {
        auto* passage = dynamic_cast<PassageReviewDialog*>(&dialog);
        // A fatal assertion cannot be used in a function that returns a value, so the pointer is
        // checked again before use.
        EXPECT_TRUE(passage);
        if (passage) passage->w.view->click();
        return int(QDialog::Accepted);
    };
    hosted.review().open_category("violence", false);
    EXPECT_EQ(hosted.host->lines, QStringList{"navigate publishing_check:1"});
    EXPECT_TRUE(hosted.host->review.isNull());
}

TEST(PassageDialog, OpenCategoryReviewOnlyStartsAtTheFirstToReview) {
    Hosted hosted;
    hosted.host->set_ratings({{"violence", "none"}});
    hosted.review().configure_context(testing::ADULT_WORK, 1000);
    hosted.host->load(Json::array({finding({.id = "1", .severity = 3}), finding({.id = "2", .severity = 3})}));
    // The first passage is already decided, so a review limited to open passages has to start at
    // index 1.
    hosted.host->statuses["publishing_check:1"] = "relevant";
    hosted.review().active_group = ContentCheckReview::Group{"violence", "weapons"};
    // Stays at -1 if no dialog is opened, which no valid index could be mistaken for.
    int started = -1;
    hosted.prompts.dialog = [&](QDialog& dialog) {
        // The reference cast throws if a dialog of another type arrives, so no null check is
        // needed.
        started = dynamic_cast<PassageReviewDialog&>(dialog).index;
        return int(QDialog::Rejected);
    };
    hosted.review().open_category("violence", true);
    EXPECT_EQ(started, 1);
    // The group that was active before must still be active after the dialog closes, even though a
    // whole category was opened.
    ASSERT_TRUE(hosted.review().active_group.has_value());
    EXPECT_EQ(hosted.review().active_group->second, QStringLiteral("weapons"));
}

}  // namespace
}  // namespace evrelle::content_checks
