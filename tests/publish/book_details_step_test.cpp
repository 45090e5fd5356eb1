// The Book Details step offscreen: the switches follow the pages that exist, the pager wraps, the
// tabs jump, the editors store what the pages read, and the preview card moves below the list.
#include "publish/book_details.h"
#include "publish/book_details_step.h"
#include "publish/wizard_steps.h"
#include "shell/document_session.h"
#include "step_screen_fixture.h"

#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextBrowser>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// A test hands run() a function that works on the open step, while further dialogs opened from
// that step, such as the page editors, take their scripts from the prompts queue. Results are read
// from the wizard state, from the content widget itself or from the draft left after the step
// closes.
class BookDetailsStepTest : public evrelle::testing::StepScreenTest {
protected:
    void SetUp() override {
        StepScreenTest::SetUp();
        state().sections["workDetails"] = {{"title", "Night Tide"}};
        state().sections["authorProfile"] = {{"name", "N"}};
    }
    // Runs the step; `act` works on its body.
    void run(const std::function<void(QDialog&, DetailsContent&)>& act) {
        // The script is queued before the step opens. Checking the body first keeps every test
        // from using a null pointer.
        expect("Book Details", [act](QDialog& dialog) {
            auto* content = dialog.findChild<DetailsContent*>("DetailsContent");
            ASSERT_TRUE(content);
            act(dialog, *content);
        });
        show_book_details(window(), ACCOUNT);
    }
    // The next editor titled `title` gets `text` typed and is saved.
    void type_in_editor(const QString& title, const QString& text) {
        // Title and text are captured by value because the script runs later, when content.edit()
        // opens the editor and this method has already returned. Returning Accepted is what makes
        // the typed text count as saved.
        prompts->scripts.push_back([title, text](QDialog& editor) {
            EXPECT_EQ(editor.windowTitle(), title);
            auto* box = editor.findChild<QPlainTextEdit*>();
            EXPECT_GE(box->minimumWidth(), 440);
            box->setPlainText(text);
            return int(QDialog::Accepted);
        });
    }
    // Returns a copy, so it must be called again after each change.
    Json details() { return state().sections["bookDetails"]; }
    static QStringList kinds(const DetailsContent& content) {
        QStringList result;
        for (const auto& page : content.included()) result << page.kind;
        return result;
    }
};

TEST_F(BookDetailsStepTest, TheDedicationSwitchIsOnOnlyOnceItHasText) {
    run([&](QDialog&, DetailsContent& content) {
        IncludedSwitch* dedication = content.switch_of("Dedication");
        EXPECT_EQ(dedication->accessibleName(), "Include Dedication");
        EXPECT_FALSE(dedication->isChecked());
        // The click stores the wish in "enabled", but the switch shows whether the page exists.
        // With no text there is no page, so the switch stays off while the stored value is true.
        dedication->click();
        EXPECT_FALSE(dedication->isChecked());
        EXPECT_EQ(details()["enabled"]["Dedication"], true);
        // The script goes in before edit(), which opens the editor at once. The earlier wish is
        // still stored, so the text alone turns the switch on without a second click.
        type_in_editor("Edit Dedication", "For A.");
        content.edit("Dedication");
        EXPECT_TRUE(dedication->isChecked());
        EXPECT_TRUE(kinds(content).contains("Dedication"));
        // The fixture's author has no bio, so the hint asks for one.
        EXPECT_TRUE(content.hint_of("About the Author")->text().endsWith("\nAdd bio"));
    });
}

TEST_F(BookDetailsStepTest, EveryPageOffLeavesAnEmptyPreviewAndThePagerWraps) {
    run([&](QDialog&, DetailsContent& content) {
        EXPECT_EQ(kinds(content), QStringList({"Title page", "Copyright"}));
        EXPECT_EQ(content.counter()->text(), "1 of 2");
        // With two pages the index goes 0, 1, 0, and a step back from 0 lands on 1. The counter
        // starts from one, so index 1 reads "2 of 2".
        content.move(1);
        content.move(1);  // past the last page: the first again
        EXPECT_EQ(content.index(), 0);
        content.move(-1);
        EXPECT_EQ(content.counter()->text(), "2 of 2");
        for (const char* kind : {"Title page", "Copyright"}) content.toggle(kind, false);
        EXPECT_EQ(content.viewer()->toPlainText(), "No book details pages are included.");
        EXPECT_EQ(content.counter()->text(), "0 of 0");
        // With no pages there is nothing to wrap around, so a move must leave the counter alone.
        content.move(1);
        EXPECT_EQ(content.counter()->text(), "0 of 0");
    });
}

TEST_F(BookDetailsStepTest, TabsJumpToTheirFirstPageOrKeepTheCurrentOne) {
    state().sections["authorProfile"]["bio"] = "Writes at night.";
    run([&](QDialog&, DetailsContent& content) {
        EXPECT_EQ(kinds(content), QStringList({"Title page", "Copyright", "About the Author"}));
        // Choosing a tab without an included page leaves the pager where it was and sets the tab
        // bar back to the current page's tab, so the two never disagree.
        content.tabs()->setCurrentIndex(2);  // Dedication: none included
        EXPECT_EQ(content.index(), 0);
        EXPECT_EQ(content.tabs()->currentIndex(), 0);
        // Tab and page positions differ: tab 3 leads to the author page, which is third in the
        // pager at index 2, because the Dedication tab has no page.
        content.tabs()->setCurrentIndex(3);
        EXPECT_EQ(content.counter()->text(), "3 of 3");
        EXPECT_TRUE(content.viewer()->toPlainText().startsWith("About the Author"));
        EXPECT_FALSE(content.hint_of("About the Author")->text().contains("Add bio"));
    });
}

TEST_F(BookDetailsStepTest, TheCopyrightFormAndTheOtherBooksAreStoredAsTheRulesSay) {
    run([&](QDialog&, DetailsContent& content) {
        prompts->scripts.push_back([](QDialog& editor) {
            EXPECT_EQ(editor.windowTitle(), "Edit Copyright");
            // The lines are told apart by accessible name, so renaming one in the form would leave
            // its edit silently undone here and show up only in the record checks below.
            for (QLineEdit* line : editor.findChildren<QLineEdit*>()) {
                if (line->accessibleName() == "Edition statement") {
                    // The edition is filled in beforehand and left untouched, so finding it in the
                    // record later shows that shown defaults are stored too.
                    EXPECT_EQ(line->text(), "First Edition");
                }
                if (line->accessibleName() == "Copyright year") line->clear();
                if (line->accessibleName() == "Copyright holder") line->setText("  Holder  ");
            }
            return int(QDialog::Accepted);
        });
        content.edit("Copyright");
        const Json& record = book_details::copyright_entry(window());
        // A cleared year is stored as empty, not replaced by the current one. The current year is
        // put in only when the page text is built.
        EXPECT_EQ(record["fields"]["year"], "");
        EXPECT_EQ(record["fields"]["holder"], "Holder");
        EXPECT_EQ(record["fields"]["edition"], "First Edition");
        EXPECT_TRUE(window().active_session()->dirty());
        // The notice never goes without a year.
        EXPECT_TRUE(content.included()[1].text.startsWith(
            QString::fromUtf8("© %1 Holder\n\n").arg(QDate::currentDate().year())));

        // The text is split into lines, each is trimmed and blank ones are dropped, so these five
        // lines give two titles.
        type_in_editor("Edit More by This Author", "\n  Dawn  \n\n Dusk\n ");
        content.edit("Also By");
        EXPECT_EQ(details()["titles"], Json::array({"Dawn", "Dusk"}));
    });
}

TEST_F(BookDetailsStepTest, ThePreviewCardStandsBelowThePagesUnder850Pixels) {
    run([&](QDialog& dialog, DetailsContent&) { expect_columns_switch_at(dialog, "DetailsContent", 850); });
}

TEST_F(BookDetailsStepTest, ContinueSavesTheDraftWithTheCopyrightRecord) {
    run([&](QDialog& dialog, DetailsContent&) { click(dialog, QString::fromUtf8("Continue to Preview →")); });
    // run() returns only after the step has closed, so the draft is read once Continue has
    // finished writing it.
    const Json draft = _publication_draft(window());
    EXPECT_EQ(draft["currentStep"], "preview");
    EXPECT_EQ(draft["formatterCopyright"]["id"], "publish-copyright");
    EXPECT_EQ(json_text(draft["bookDetails"], "copyrightBaseline"),
              book_details::record_hash(draft["formatterCopyright"]));
}

// However narrow the step is held, its buttons keep the width their words need: Continue goes
// below the others rather than lose its first letter.
TEST_F(BookDetailsStepTest, TheButtonsAreNeverCutAtNarrowWidths) {
    run([&](QDialog& dialog, DetailsContent&) {
        // The cast is unchecked, so it relies on this step being a StepDialog.
        auto& step = static_cast<StepDialog&>(dialog);
        QPushButton* next = step.continue_button();
        EXPECT_EQ(next->text(), QString::fromUtf8("Continue to Preview →"));
        dialog.show();  // a hidden dialog hears of its new size only once shown
        for (const int width : {1120, 700, 440}) {
            dialog.resize(width, dialog.height());
            // Activating the layout and handling pending events settles the new geometry, which
            // would otherwise be measured at its old size.
            dialog.layout()->activate();
            QApplication::processEvents();
            for (QPushButton* button : {step.back_button(), step.save_exit_button(), step.cancel_button(), next}) {
                // A hidden button is not laid out, so its size says nothing.
                if (button->isHidden()) continue;
                EXPECT_GE(button->width(), button->sizeHint().width()) << width << ": " << button->text().toStdString();
                // mapTo() turns the button's corner into dialog coordinates, since the button may
                // sit inside a nested widget.
                EXPECT_TRUE(dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint()), button->size())))
                    << width << ": " << button->text().toStdString();
            }
            // Beside the others while they fit, below them once they do not.
            const bool below = next->y() > step.cancel_button()->y();
            // Of the three widths only 440 is too narrow for one row. y() is relative to the
            // parent widget, so the comparison needs both buttons to share one.
            EXPECT_EQ(below, width == 440) << width;
        }
    });
}

}  // namespace
