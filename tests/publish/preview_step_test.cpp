// The Preview step: the store listing's texts, the reading column, full screen keeping the reading
// position, the free sample of a paid novel, and a reading preview that cannot be built.
#include "fixtures/paragraph_records.h"
#include "publish/preview_listing.h"
#include "publish/preview_step.h"
#include "step_screen_fixture.h"

#include <QFrame>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// A listing is built from a few sections at a time, so an expected text can come from no other
// section than the ones given. The price table runs first, then the series line, then one larger
// draft whose content and metadata lines are compared whole.
TEST(PreviewListing, TextsComeFromTheSections) {
    const struct {
        const char* name;
        Json pricing;
        QString price;
    } prices[] = {
        {"free", {{"saleType", "free"}, {"price", "0.00"}}, "Free"},
        {"paid", {{"saleType", "paid"}, {"price", 4.5}}, "$4.50"},
        {"paid text", {{"saleType", "paid"}, {"price", "4.5"}}, "$4.50"},
        {"paid without a price", {{"saleType", "paid"}}, ""},
        {"unreadable", {{"saleType", "paid"}, {"price", "cheap"}}, "$cheap"},
    };
    // Word and chapter counts are passed as 0 because the price doesn't depend on them. A number
    // and a numeric text give the same "$4.50", a missing price gives an empty text, and an
    // unreadable price is shown as typed after the dollar sign.
    for (const auto& c : prices)
        EXPECT_EQ(store_listing({{"pricing", c.pricing}}, 0, 0).price, c.price) << c.name;

    // The number is joined to the series with a middle dot and "Book". Without a number, the next
    // check expects the bare series name with no separator left hanging.
    EXPECT_EQ(store_listing({{"workDetails", {{"series", "North"}, {"seriesNumber", "2"}}}}, 0, 0).series,
              QString::fromUtf8("North · Book 2"));
    EXPECT_EQ(store_listing({{"workDetails", {{"series", "North"}}}}, 0, 0).series, "North");

    // The ratings mix levels that must vanish from the listing ("None" and "Not Present") with
    // levels that must stay, and key forms that need different captions: "death_grief" becomes
    // "Death / grief" while "war/peril" becomes "War / Peril".
    const Json sections = {
        {"workDetails", {{"ageRange", "young_adult"}, {"editingStatus", "professionally_edited"}, {"authorProfile", {{"name", "W"}}}}},
        {"contentDeclaration",
         {{"ratings",
           {{"violence", "None"}, {"nudity", "Not Present"}, {"sexual_content", "mild"}, {"abuse", "strong"},
            {"death_grief", "mild"}, {"war/peril", "moderate"}}},
          {"additionalNotes", "Notes as typed"}}},
        {"rights", {{"territory", "selected"}, {"selectedTerritories", {"US", "CA"}}}},
        {"cover", {{"aiDeclaration", "none"}}},
    };
    // 12345 is large enough to need a thousands separator, so the first content line must read
    // "12,345 words".
    const StoreListing listing = store_listing(sections, 12345, 3);
    EXPECT_EQ(listing.byline, "W");
    // The list is compared in order: counts, audience, the ratings that remain, then the notes
    // unchanged. Violence and nudity are missing from it because their levels say there is nothing
    // to declare.
    EXPECT_EQ(listing.content, QStringList({"12,345 words", "3 chapters", "Recommended audience: Young Adult",
                                            "Sexual content: mild", "Abuse: strong", "Death / grief: mild",
                                            "War / Peril: moderate", "Notes as typed"}));
    // The size check must be fatal, because the lines below index into the vector.
    ASSERT_EQ(listing.metadata.size(), 3u);
    // A "selected" territory is shown as its list of codes joined with a comma and a space, not as
    // the word stored in the section.
    EXPECT_EQ(listing.metadata[0], (std::pair<QString, QString>("Available in", "US, CA")));
    EXPECT_EQ(listing.metadata[1], (std::pair<QString, QString>("Editing", "Professionally Edited")));
    // Unlike a rating of "None", a cover declaration of "none" is information for the reader and
    // keeps its line.
    EXPECT_EQ(listing.metadata[2], (std::pair<QString, QString>("Cover AI use", "None")));
    // Zero counts add no lines at all, so an empty draft doesn't advertise "0 words" or "0
    // chapters".
    EXPECT_TRUE(store_listing(Json::object(), 0, 0).content.isEmpty());
}

// Small pure functions are tested on plain values here, without a window. In the first sentence
// the four words are "It’s", "a", "well-known" and "'quoted'"; the runs of dashes add nothing.
TEST(PreviewListing, CountsMarginsAndTheSampleStatus) {
    // The program's one word: "fact_1" is code, no word, as the status bar counts it.
    EXPECT_EQ(preview_word_count(QString::fromUtf8("It’s a well-known -- fact_1 'quoted' ---")), 4);
    // Four of the five records have either a chapter-like text or a Heading 1 style, yet the count
    // is three. A change that starts counting both signs freely would give four and fail here.
    EXPECT_EQ(chapter_count(Json::array({{{"text", "Chapter 1"}}, {{"text", "Chapter Two: Home"}}, {{"text", "Prologue"}, {"style", "Heading 1"}},
                                         {{"text", "Text"}}, {{"text", "Chapter 3"}}})),
              3);
    // The figures fit a column of 820 with the rest split over both sides: (1000 - 820) / 2 = 90.
    // A view narrower than that gets 0, not a negative margin, and at 821 the single spare pixel
    // halves down to 0.
    EXPECT_EQ(reading_margin(1000), 90);
    EXPECT_EQ(reading_margin(700), 0);
    EXPECT_EQ(reading_margin(821), 0);

    // Builds one manuscript record with the three fields these cases rely on. The id matters
    // because a stored boundary refers to records by it.
    const auto opener = [](const char* id, const char* kind, const QString& text) {
        return Json{{"id", id}, {"kind", kind}, {"text", to_std(text)}};
    };
    // The spaces around the first chapter's text must not reach the status line. With no stored
    // boundary, the sample defaults to the first chapter because a second one follows to stop at.
    const Json novel = Json::array({opener("c1", "chapter", " Chapter One "), opener("p", "paragraph", "Text"),
                                    opener("c2", "chapter", "Chapter Two")});
    EXPECT_EQ(sample_status(novel, Json()), "Free sample ends after Chapter One");
    // A confirmed boundary may end at an ordinary paragraph. The status then quotes the text the
    // sample stops before, cut from 80 characters to 65 so that it stays a short caption.
    const Json ending_in_prose = Json::array({opener("c1", "chapter", "Chapter One"), opener("p", "paragraph", QString(80, 'x'))});
    EXPECT_EQ(sample_status(ending_in_prose, {{"startId", "c1"}, {"endId", "p"}, {"authorConfirmed", true}}),
              "Free sample ends before " + QString(65, 'x'));
    // A single chapter has no later opening where a sample could stop, so there is no default to
    // offer and the author is asked to confirm one.
    EXPECT_EQ(sample_status(Json::array({opener("c1", "chapter", "Chapter One")}), Json()), "Confirm free sample boundary");
}

// Tests prepare the manuscript and the draft sections first, then call run, which opens the step
// and hands the dialog to the given checks. What the step stored is read after run returns.
class PreviewStepTest : public evrelle::testing::StepScreenTest {
protected:
    // A failed ASSERT leaves this helper but not the test that called it, so the test body carries
    // on after a manuscript that was not installed.
    void open_manuscript(const model::ProjectRecord& project) { ASSERT_TRUE(window().install_project(project, std::nullopt)); }
    // The script has to be registered before show_preview, since the dialog is driven while that
    // call is under way.
    void run(const std::function<void(QDialog&)>& act) {
        expect("Preview", act);
        show_preview(window(), ACCOUNT);
    }
    // Collects the texts of the labels sharing an object name, so a repeated line can be compared
    // as a list. If no label has the name, the result is an empty list and the comparison fails
    // with a readable message.
    static QStringList texts(QDialog& dialog, const QString& name) {
        QStringList result;
        for (QLabel* label : dialog.findChildren<QLabel*>(name)) result << label->text();
        return result;
    }
};

TEST_F(PreviewStepTest, TheListingCountsChaptersByTheirOpeningRole) {
    // Chapter headings count towards the words, numerals included: 2 + 3 for the first chapter, 2
    // + 1 for the second and 2 + 1 for the third make the 11 expected below.
    open_manuscript(evrelle::testing::manuscript_of({"Chapter 1", "One two three.", "Chapter 2", "Four.", "Chapter 3", "Five."}));
    state().sections["workDetails"] = {{"title", "Night Tide"}, {"type", "novel"}};
    state().sections["pricing"] = {{"saleType", "free"}};
    run([&](QDialog& dialog) {
        EXPECT_EQ(texts(dialog, "ListingContentLine").mid(0, 2), QStringList({"11 words", "3 chapters"}));
        EXPECT_EQ(texts(dialog, "ListingPrice"), QStringList({"Free"}));
        EXPECT_FALSE(dialog.findChild<QWidget*>("FreeSampleStrip"));  // a free novel has no sample
        auto* listing = dynamic_cast<StoreListingContent*>(dialog.findChild<QWidget*>("StoreListingContent"));
        // Even with 1200 to spread over, the listing stays in one column, because this draft has
        // no cover to put beside the text.
        listing->arrange(1200);
        EXPECT_FALSE(listing->has_cover());
        EXPECT_FALSE(listing->side_by_side());
        auto* tabs = dialog.findChild<QTabWidget*>("PreviewTabs");
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(tabs->tabText(1), "Reading Preview");
        for (QAbstractButton* each : dialog.findChildren<QAbstractButton*>()) EXPECT_NE(each->text(), "Cancel");
    });
}

TEST_F(PreviewStepTest, APaidNovelShowsWhereTheSampleEndsAndTheDialogRefusesAnEmptyRange) {
    open_manuscript(evrelle::testing::manuscript_of({"Chapter One", "Text one.", "Chapter Two", "Text two."}));
    state().sections["workDetails"] = {{"title", "Night Tide"}, {"type", "novel"}};
    state().sections["pricing"] = {{"saleType", "paid"}, {"price", "3"}};
    // The section starts with a theme and no boundary, so the boundary read at the end must have
    // come from the sample dialog.
    state().sections["readEdition"] = {{"theme", "Classic"}};
    run([&](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLabel*>("FreeSampleStatus")->text(), "Free sample ends after Chapter One");
        // The sample dialog opens from inside the Preview dialog, so its script is queued here,
        // before the button that opens it is clicked further down.
        prompts->scripts.push_back([](QDialog& sample) {
            EXPECT_EQ(sample.windowTitle(), "Preview Free Sample");
            auto* start = sample.findChild<QListWidget*>("SampleStart");
            auto* stop = sample.findChild<QListWidget*>("SampleStop");
            EXPECT_EQ(start->count(), 2);
            stop->setCurrentRow(0);  // the same opening as the start
            // With start and stop on the same opening the range is empty, and the preview shows an
            // instruction in place of a sample.
            EXPECT_EQ(sample.findChild<QTextBrowser*>("SamplePreview")->toPlainText(),
                      "Choose a start and a later protected opening. No sample is approved yet.");
            for (QAbstractButton* each : sample.findChildren<QAbstractButton*>())
                if (each->text() == "Use This Sample Boundary") each->click();
            // 0 is the result of a dialog that has not been accepted, so the click on an empty
            // range must have had no effect.
            EXPECT_EQ(sample.result(), 0);
            // Row 1 is the second chapter's opening. The range then covers the first chapter,
            // whose text appears in the preview, and the same button may accept it.
            stop->setCurrentRow(1);
            EXPECT_TRUE(sample.findChild<QTextBrowser*>("SamplePreview")->toPlainText().contains("Text one."));
            for (QAbstractButton* each : sample.findChildren<QAbstractButton*>())
                if (each->text() == "Use This Sample Boundary") each->click();
            return sample.result();
        });
        for (QAbstractButton* each : dialog.findChildren<QAbstractButton*>())
            if (each->accessibleName() == "Change free sample boundary") each->click();
        // The doubled ampersand is Qt's way to write a literal one in a button caption; the test
        // has to match the caption as stored.
        click(dialog, "Save Draft && Close");
    });
    // Read after the dialog has closed. The comparison with the publication draft below shows that
    // the boundary was saved and not just held in the wizard's sections.
    const Json boundary = state().sections["readEdition"]["sampleBoundary"];
    EXPECT_EQ(boundary["authorConfirmed"], true);
    EXPECT_EQ(_publication_draft(window())["readEdition"]["sampleBoundary"], boundary);
}

// The sample strip sits in the tab bar's corner, which is no taller than the bar: it must fit
// there with its button whole.
TEST_F(PreviewStepTest, TheSampleStripFitsTheTabBarWithItsButtonWhole) {
    open_manuscript(evrelle::testing::manuscript_of({"Chapter One", "Text one.", "Chapter Two", "Text two."}));
    state().sections["workDetails"] = {{"title", "Night Tide"}, {"type", "novel"}};
    state().sections["pricing"] = {{"saleType", "paid"}, {"price", "3"}};
    run([&](QDialog& dialog) {
        // Sizes are settled by the layout and by pending events, so both must run before heights
        // are measured.
        dialog.layout()->activate();
        QApplication::processEvents();
        auto* tabs = dialog.findChild<QTabWidget*>("PreviewTabs");
        auto* strip = dialog.findChild<QWidget*>("FreeSampleStrip");
        ASSERT_TRUE(tabs && strip);
        QPushButton* change = nullptr;
        for (auto* each : strip->findChildren<QPushButton*>())
            if (each->accessibleName() == "Change free sample boundary") change = each;
        ASSERT_TRUE(change);
        EXPECT_GE(strip->height(), strip->sizeHint().height());
        EXPECT_LE(strip->height(), tabs->tabBar()->height());
        EXPECT_GE(change->height(), change->sizeHint().height());
        // A child's geometry is given in its parent's coordinates, which is what makes it
        // comparable with the strip's own rectangle. This catches a button of full height that is
        // pushed partly outside the strip.
        EXPECT_TRUE(strip->rect().contains(change->geometry())) << change->geometry().bottom() << " " << strip->height();
    });
}

// However narrow the page, every footer button keeps its whole caption; Continue goes below the
// others when one row is too narrow.
TEST_F(PreviewStepTest, TheFooterNeverCutsACaption) {
    open_manuscript(evrelle::testing::manuscript_of({"Chapter One", "Text one."}));
    state().sections["workDetails"] = {{"title", "Night Tide"}};
    run([&](QDialog& dialog) {
        auto* footer = dialog.findChild<QFrame*>("PreviewFooter");
        ASSERT_TRUE(footer);
        // The widths go from roomy to narrow on one dialog, so the footer must also cope with
        // being rearranged after it was laid out once.
        for (const int width : {1280, 700, 480}) {
            dialog.resize(width, dialog.height());
            // Twice: a footer that went to two rows asks its dialog for the height again.
            for (int pass = 0; pass < 2; ++pass) {
                dialog.layout()->activate();
                QApplication::processEvents();
            }
            for (QPushButton* button : footer->findChildren<QPushButton*>()) {
                // The painted caption has one ampersand where the stored text has two. Measuring
                // the stored text would demand more width than the caption needs.
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text().replace("&&", "&")))
                    << width << " " << button->text().toStdString();
                EXPECT_TRUE(footer->rect().contains(button->geometry())) << width << " " << button->text().toStdString();
            }
        }
    });
}

TEST_F(PreviewStepTest, AReadingPreviewThatCannotBeBuiltIsShownAsItsSentence) {
    model::ProjectRecord project = evrelle::testing::make_record(2, 20);
    // The text box in the second block is what makes the reading edition impossible to build; the
    // rest of the manuscript is ordinary filler.
    project.blocks[1]["runs"].push_back(evrelle::testing::text_box_run("A note."));
    project.settings["publishing"] = {{"version", 1}};
    open_manuscript(project);
    state().sections["workDetails"] = {{"title", "Night Tide"}};
    state().sections["bookDetails"] = {{"enabled", Json::object()}};
    run([&](QDialog& dialog) {
        auto* reading = dialog.findChild<QTextBrowser*>("ReadingPreview");
        // The refusal takes the place of the book text inside the reading view. The listing title
        // and the save below must still work, so one failed preview doesn't block the step.
        EXPECT_EQ(reading->toPlainText(), "Text boxes are not supported in private Read editions yet. Convert them to "
                                          "paragraphs before publishing.");
        EXPECT_EQ(texts(dialog, "ListingTitle"), QStringList({"Night Tide"}));
        click(dialog, "Save Draft && Close");
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(_publication_draft(window())["currentStep"], "preview");
}

TEST_F(PreviewStepTest, FullScreenKeepsTheReadingPositionAndTheColumnStaysCentred) {
    QStringList paragraphs;
    // The text has to be much longer than the view. Without a scroll range, half of the maximum
    // would be 0 and the position checks would prove nothing.
    for (int index = 0; index < 300; ++index) paragraphs << evrelle::testing::filler(index, 20);
    open_manuscript(evrelle::testing::manuscript_of(paragraphs));
    state().sections["readEdition"] = {{"theme", "Classic"}};
    run([&](QDialog& dialog) {
        dialog.resize(1280, 900);
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>("PreviewTabs");
        tabs->setCurrentIndex(1);
        auto* reading = dynamic_cast<ReadingView*>(dialog.findChild<QTextBrowser*>("ReadingPreview"));
        ASSERT_TRUE(reading);
        // The same widths as in the margin function's test, now through a real resize. Going wide,
        // narrow and wide again shows that the margin follows the current width.
        reading->resize(1000, 600);
        EXPECT_EQ(reading->side_margin(), 90);
        reading->resize(700, 600);
        EXPECT_EQ(reading->side_margin(), 0);
        reading->resize(1000, 600);
        QApplication::processEvents();
        EXPECT_EQ(reading->verticalScrollBar()->value(), 0);  // the publication opens at its beginning
        reading->verticalScrollBar()->setValue(reading->verticalScrollBar()->maximum() / 2);
        // The position is noted as the paragraph at the view's top left corner, not as a scroll
        // value, because a different width wraps the lines anew and gives the same value another
        // meaning.
        const int before = reading->cursorForPosition(QPoint(0, 0)).block().blockNumber();
        click(dialog, "Full Screen Preview");
        QApplication::processEvents();
        EXPECT_FALSE(dialog.findChild<QWidget*>("PreviewFooter")->isVisible());
        EXPECT_EQ(reading->cursorForPosition(QPoint(0, 0)).block().blockNumber(), before);
        // Escape normally rejects a QDialog. Here it must just leave full screen, so the dialog
        // stays visible, the footer returns and the same paragraph is still at the top.
        QTest::keyClick(reading, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.findChild<QWidget*>("PreviewFooter")->isVisible());
        EXPECT_EQ(reading->cursorForPosition(QPoint(0, 0)).block().blockNumber(), before);
        EXPECT_TRUE(button(dialog, "Full Screen Preview"));
    });
}

}  // namespace
