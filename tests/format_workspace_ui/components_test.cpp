/*
 * Tests the small widgets of the format workspace by driving them directly and reading back their
 * public state, with no application window around them. Signals are recorded by spies or by
 * lambdas that play the window's part, and an accessibility helper sends the same "Toggle" action
 * that a screen reader would. The page canvas tests share a fixture that lays out a sample book,
 * hands the canvas a bare pointer to it and renders into an image filled with a marker colour. In
 * those tests the canvas must be refreshed after its page or layout changes and before it is
 * rendered, because the image takes its size from the canvas.
 */
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/print/print_layout.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::format_workspace {
namespace {

// A one-chapter book of `words` words of prose, laid out in the default print
// setup.
std::unique_ptr<publishing::PrintLayout> chapter_layout(int words, bool build = true) {
    evrelle::testing::ensure_bundled_fonts();
    publishing::Element paragraph;
    paragraph.id = "p";
    paragraph.kind = "BodyParagraph";
    QStringList text;
    // Every third word, counting from the first, is "lantern": four words give "lantern river
    // river lantern".
    for (int i = 0; i < words; ++i) text << (i % 3 ? "river" : "lantern");
    paragraph.text = text.join(' ');
    // The single run repeats the paragraph's text, so the two descriptions of the paragraph agree;
    // change both together.
    paragraph.runs = Json::array({Json{{"text", to_std(paragraph.text)}}});
    publishing::Section chapter;
    chapter.id = "c";
    chapter.kind = "Chapter";
    chapter.region = "body";
    chapter.heading.id = "c:heading";
    chapter.heading.kind = "ChapterHeading";
    chapter.heading.text = "Chapter";
    chapter.elements = {paragraph};
    publishing::Book book;
    book.source_revision = "rev";
    book.metadata.language = "en-US";
    book.sections = {chapter};
    const Json edition = {{"id", "ed"},
                          {"type", "print"},
                          {"setup", publishing::default_setup({{"title", "Night Roads"}, {"author", "R. Vale"}})},
                          {"frontMatter", Json::array()},
                          {"backMatter", Json::array()},
                          {"overrides", Json::array()}};
    auto layout = std::make_unique<publishing::PrintLayout>(book, edition);
    // The layout is built in steps, and next() returns false once no step is left. With `build`
    // false the steps are never requested, which gives the painting test a layout that is not
    // complete.
    if (build) {
        auto steps = layout->build();
        while (steps.next()) {
        }
    }
    return layout;
}

TEST(FormatStepIndicator, EmitsPageIndicesAndMarksOnlyFinishedStepsThatAreNotCurrent) {
    FormatStepIndicator indicator;
    QSignalSpy requested(&indicator, &FormatStepIndicator::requested);
    // These are page indices, not positions. The last two are swapped because Book Review is page
    // 6 but stands fifth in the row, ahead of Export, which is page 5.
    const int emitted[] = {1, 2, 3, 4, 6, 5};
    for (int position = 0; position < 6; ++position) {
        indicator.buttons[size_t(position)]->click();
        // takeFirst() empties the spy on each turn, so a click that emitted twice would leave a
        // stray entry behind and shift the comparison for the next button.
        EXPECT_EQ(requested.takeFirst().at(0).toInt(), emitted[position]) << "button " << position + 1;
    }

    // Export (page 5) is current and completed: it keeps its number; Book Review
    // (page 6) is done.
    indicator.update_steps(5, [](int step) { return step != 3; }, {1, 5, 6});
    // The printed number is the position plus one and not the page index, so Export reads "6"
    // although it is page 5. Page 3 is disabled because the predicate refuses it, and pages 2 and
    // 4 keep their numbers because they are not in the finished list.
    const struct {
        int position;
        QString text;
        bool checked;
        bool enabled;
    } cases[] = {
        {0, "✓  Review", false, true}, {1, "2  Design", false, true},      {2, "3  Book Matter", false, false},
        {3, "4  Ebook", false, true},  {4, "✓  Book Review", false, true}, {5, "6  Export", true, true},
    };
    for (const auto& expected : cases) {
        QPushButton* step = indicator.buttons[size_t(expected.position)];
        EXPECT_EQ(step->text(), expected.text);
        EXPECT_EQ(step->isChecked(), expected.checked) << expected.position;
        EXPECT_EQ(step->isEnabled(), expected.enabled) << expected.position;
    }
}

// What assistive technology does with a checkable button: its one action, "Toggle".
void toggle_as_assistive_technology(QAbstractButton* button) {
    // ASSERT macros return only from this helper. A failure here is recorded, but the calling test
    // goes on with its next line.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(access, nullptr);
    QAccessibleActionInterface* actions = access->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Its one action that acts (besides moving the focus); no "Press" stands beside it.
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    ASSERT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

TEST(FormatStepIndicator, ToggleAndClickActOnlyThroughTheWindowAndKeepExactlyTheCurrentStepChecked) {
    FormatStepIndicator indicator;
    int current = 5;
    bool follows = true;  // whether the window opens a requested step
    // The lambda plays the window: a request changes the current step, and only the call back into
    // update_steps() moves the check mark. The click delivers the signal synchronously, so the
    // locals captured by reference are up to date as soon as click() returns.
    QObject::connect(&indicator, &FormatStepIndicator::requested, &indicator, [&](int step) {
        // Returning here means update_steps() is not called, so the indicator itself has to put
        // the check mark back after the button's own toggling.
        if (!follows) return;
        current = step;
        indicator.update_steps(current, [](int) { return true; }, {});
    });
    indicator.update_steps(current, [](int) { return true; }, {});
    // Collects page indices rather than positions, so a result of {2} shows both that Design is
    // checked and that no other button is.
    const auto checked = [&] {
        QList<int> result;
        for (size_t position = 0; position < indicator.buttons.size(); ++position)
            if (indicator.buttons[position]->isChecked()) result << indicator.indices[position];
        return result;
    };
    // Toggle on Design while Export shows opens Design.
    toggle_as_assistive_technology(indicator.buttons[1]);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(checked(), QList<int>{2});
    // Toggle or a click on the current step leaves it current and checked.
    toggle_as_assistive_technology(indicator.buttons[1]);
    indicator.buttons[1]->click();
    EXPECT_EQ(current, 2);
    EXPECT_EQ(checked(), QList<int>{2});
    // A step the window does not open leaves the current one checked.
    follows = false;
    toggle_as_assistive_technology(indicator.buttons[5]);
    indicator.buttons[3]->click();
    EXPECT_EQ(current, 2);
    EXPECT_EQ(checked(), QList<int>{2});
}

// Returns a combo box without a parent, so the caller must give it one to have it deleted.
// "Inter", item 1, is current from the start, so a card that merely marked the first item would be
// noticed.
QComboBox* fonts_combo() {
    auto* combo = new QComboBox;
    combo->addItems({"Lora", "Inter", "Roboto", "Caveat"});
    combo->setCurrentIndex(1);
    return combo;
}

TEST(OptionCards, OnlyListedItemsHaveCardsAndTheComboStaysTheHolder) {
    QWidget host;
    QComboBox* combo = fonts_combo();
    combo->setParent(&host);
    // Only items 1 and 3 get cards, so a card's slot differs from its item index: slot 0 is
    // "Inter" and slot 1 is "Caveat".
    OptionCards cards(combo, 2, {}, QList<int>{1, 3});
    ASSERT_EQ(cards.cards.size(), 2u);
    // The host is never shown, so isVisible() would be false whatever the cards did. isHidden()
    // tells whether the combo itself was hidden.
    EXPECT_TRUE(combo->isHidden());
    EXPECT_EQ(cards.cards[0]->text(), "✓ Inter");
    EXPECT_TRUE(cards.cards[0]->isChecked());
    EXPECT_EQ(cards.cards[1]->accessibleName(), "Caveat");

    // A click on slot 1 has to arrive in the combo as item 3. The texts below then show that the
    // tick mark followed the combo's new value.
    cards.cards[1]->click();
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_EQ(cards.cards[0]->text(), "Inter");
    EXPECT_EQ(cards.cards[1]->text(), "✓ Caveat");

    // Item 0 exists but has no card, and -1 means that nothing is chosen. In both cases no card
    // may stay checked or keep its tick, so the cards cannot insist on one being chosen.
    for (int uncarded : {0, -1}) {
        combo->setCurrentIndex(uncarded);
        for (QAbstractButton* card : cards.cards) {
            EXPECT_FALSE(card->isChecked()) << uncarded;
            EXPECT_FALSE(card->text().startsWith("✓")) << uncarded;
        }
    }
}

TEST(OptionCards, ToggleChoosesTheItemAndExactlyTheChosenCardStaysChecked) {
    QWidget host;
    QComboBox* combo = fonts_combo();
    combo->setParent(&host);
    // Without a list of items each of the four fonts gets a card, so here slot and item index are
    // the same number.
    OptionCards cards(combo, 2);
    QSignalSpy changed(combo, &QComboBox::currentIndexChanged);
    const auto checked = [&] {
        QList<int> result;
        for (size_t slot = 0; slot < cards.cards.size(); ++slot)
            if (cards.cards[slot]->isChecked()) result << int(slot);
        return result;
    };
    toggle_as_assistive_technology(cards.cards[2]);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(checked(), QList<int>{2});
    EXPECT_EQ(cards.cards[2]->text(), "✓ Roboto");
    // The chosen card cannot be unchosen, by Toggle or by a click.
    toggle_as_assistive_technology(cards.cards[2]);
    cards.cards[2]->click();
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(checked(), QList<int>{2});
    // Choosing the same item again leaves the combo's index as it was, so the count is still the 1
    // from the first toggle.
    EXPECT_EQ(changed.count(), 1);
}

TEST(OptionCards, ThumbnailCardsTakeTheItemData) {
    QComboBox combo;
    combo.addItem("Classic", "classic");
    combo.addItem("Modern", "modern");
    QStringList asked;
    // The maker is called once per item, in item order, with that item's data ("classic") and not
    // its label ("Classic").
    OptionCards cards(&combo, 3, [&](const QVariant& data) {
        asked << data.toString();
        return style_thumbnail(data.toString());
    });
    EXPECT_EQ(asked, QStringList({"classic", "modern"}));
    // A combo box makes the first item added to it current, so the first card starts out checked
    // without any call to setCurrentIndex().
    EXPECT_TRUE(cards.cards[0]->isChecked());
}

TEST(StyleThumbnail, BodyLinesStartWhereTheDesignSetsItsText) {
    // Each row gives the height at which the first body line is drawn. The lines are 7 pixels
    // apart: for "classic" the first is at 70, the fourth at 70 + 21 = 91 and the fifth at 70 + 28
    // = 98. Column 90 is inked on the fourth line but white on the fifth, which ends before it.
    const struct {
        const char* design;
        int first_line;
    } designs[] = {{"classic", 70}, {"modern", 53}, {"compact", 42}};
    for (const auto& design : designs) {
        const QImage image = style_thumbnail(design.design).toImage();
        // The size is asserted first so that the pixel reads below stay inside the image.
        ASSERT_EQ(image.size(), QSize(120, 140));
        EXPECT_NE(image.pixelColor(60, design.first_line), QColor(Qt::white)) << design.design;
        EXPECT_EQ(image.pixelColor(60, design.first_line + 3), QColor(Qt::white)) << design.design;
        // The fifth line is shorter than the others.
        EXPECT_NE(image.pixelColor(90, design.first_line + 21), QColor(Qt::white)) << design.design;
        EXPECT_EQ(image.pixelColor(90, design.first_line + 28), QColor(Qt::white)) << design.design;
    }
}

TEST(FormatComponents, LabelsShowMarkupLiterallyAndTheFooterShowsTheReadyGroupOnlyInReview) {
    QLabel* title = text("<b>Night</b> Roads", "cardTitle");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // The second argument of text() becomes a dynamic property with the value true. The label has
    // no parent, so the test deletes it by hand.
    EXPECT_TRUE(title->property("cardTitle").toBool());
    delete title;
    std::unique_ptr<QLabel> plain(label("<i>x</i>"));
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);

    int backs = 0;
    int forwards = 0;
    FormatFooterNavigation footer([&] { ++backs; }, [&] { ++forwards; });
    footer.back->click();
    footer.forward->click();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(forwards, 1);
    footer.set_review_presentation(false);
    // As the footer itself is never shown, only isHidden() can tell a group hidden on purpose from
    // one whose parent is not on screen.
    EXPECT_TRUE(footer.ready_group->isHidden());
    footer.set_review_presentation(true);
    EXPECT_FALSE(footer.ready_group->isHidden());
    EXPECT_EQ(footer.ready->objectName(), "ContinueTitle");
}

TEST(EditionCard, ActionsReachTheirCallbacks) {
    QStringList calls;
    EditionCard card(
        "Paperback", "6 × 9 in", "Ready", [&] { calls << "edit"; }, [&] { calls << "preview"; },
        [&] { calls << "duplicate"; });
    card.edit->click();
    card.preview->click();
    // The duplicate action has no button of its own. It is reached through the menu of the "more"
    // button, which must exist before its entries are read.
    ASSERT_NE(card.more->menu(), nullptr);
    EXPECT_EQ(card.more->accessibleName(), "Edition actions");
    const auto entries = card.more->menu()->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), "Duplicate Edition");
    entries[0]->trigger();
    EXPECT_EQ(calls, QStringList({"edit", "preview", "duplicate"}));
}

TEST(PageCanvas, SpreadsPairAnOddPageWithTheNext) {
    PageCanvas canvas;
    // Page indices start at 0 and -1 stands for an empty side. In a facing view page 0 stands
    // alone on the right, and after it each odd index is the left side: pages 1 and 2 both show
    // {1, 2}, and page 5 shows {5, 6}. The canvas has no layout here, so the pairing does not stop
    // at the end of a book.
    const struct {
        int page;
        bool facing;
        std::vector<int> shown;
    } cases[] = {{0, false, {0}},   {3, false, {3}},   {0, true, {-1, 0}},
                 {1, true, {1, 2}}, {2, true, {1, 2}}, {5, true, {5, 6}}};
    for (const auto& expected : cases) {
        canvas.page = expected.page;
        canvas.facing = expected.facing;
        EXPECT_EQ(canvas.visible_pages(), expected.shown) << expected.page << " " << expected.facing;
    }
}

// A colour that the expectations below do not use for paper, pages or the fold, so a pixel that
// still has it was not painted.
const QColor SENTINEL(1, 2, 3);
const QColor PAPER("#fffdf9");

// Renders the canvas over the marker colour. Passing DrawChildren alone leaves out the window
// background, which would otherwise cover the marker and hide what the canvas left unpainted. Call
// refresh() first when the page or layout has changed, because the image is as large as the canvas
// is now.
QImage painted(PageCanvas& canvas) {
    QImage image(canvas.size(), QImage::Format_RGB32);
    image.fill(SENTINEL);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class PageCanvasPainting : public ::testing::Test {
protected:
    void SetUp() override {
        // Long enough for an even page count, so the last page stands on the left
        // of its spread.
        layout = chapter_layout(1200);
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
        // complete layout with at least two pages.
        ASSERT_TRUE(layout->complete());
        pages = int(layout->pages().size());
        ASSERT_GE(pages, 2);
        canvas.rendering = layout.get();
    }
    // Declared before the canvas and so destroyed after it: the canvas holds only a bare pointer
    // to this layout.
    std::unique_ptr<publishing::PrintLayout> layout;
    int pages = 0;
    PageCanvas canvas;
};

TEST_F(PageCanvasPainting, BlankPaperFillsTheMissingSideOfASpread) {
    canvas.facing = true;
    canvas.page = 0;
    canvas.refresh();
    // The spread is doubled before it is rounded. A page 396.5 wide gives 793, while rounding
    // first would give 794.
    EXPECT_EQ(canvas.width(), int(std::lround(layout->width() * 2)));
    EXPECT_EQ(canvas.height(), int(std::lround(layout->height())));
    // The samples sit in the middle of each half's outer part and two rows below the top edge,
    // clear of the text. With a width of 400, `quarter` is 100 and the samples are at 50 and 350.
    const int quarter = canvas.width() / 4;
    const int middle_y = canvas.height() / 2;
    QImage image = painted(canvas);
    EXPECT_EQ(image.pixelColor(quarter / 2, 2), PAPER);
    EXPECT_EQ(image.pixelColor(3 * quarter + quarter / 2, 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(canvas.width() / 2, middle_y), QColor("#d4c9bd"));

    // The last page of an even count has an odd index and stands on the left.
    ASSERT_EQ(pages % 2, 0) << "the sample book needs an even page count";
    // With 8 pages the last index is 7, which pairs with index 8. No such page exists, so the
    // right side is filled with blank paper.
    canvas.page = pages - 1;
    canvas.refresh();
    image = painted(canvas);
    EXPECT_EQ(image.pixelColor(quarter / 2, 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(3 * quarter + quarter / 2, 2), PAPER);
}

TEST_F(PageCanvasPainting, PaintsNothingOutsideThePagesOrBeforeTheLayoutIsComplete) {
    // These are the two indices just outside the book, one before the first page and one after the
    // last.
    for (int page : {-1, pages}) {
        canvas.page = page;
        canvas.refresh();
        const QImage image = painted(canvas);
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), SENTINEL) << page;
        EXPECT_EQ(image.pixelColor(2, 2), SENTINEL) << page;
    }

    const auto unbuilt = chapter_layout(10, false);
    canvas.rendering = unbuilt.get();
    // Page 0 is a valid index, so an untouched image here can only come from the layout not being
    // complete.
    canvas.page = 0;
    canvas.refresh();
    EXPECT_EQ(painted(canvas).pixelColor(2, 2), SENTINEL);
}

}  // namespace
}  // namespace evrelle::format_workspace
