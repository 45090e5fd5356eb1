// Page setup: the size and margin presets, the custom size, untouched values kept exactly, the
// refusal of an invalid page and the new page in the live document and the saved file.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "shell/page_setup_dialog.h"
#include "shell/settings_hooks.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>

namespace evrelle::testing {
namespace {

using shell::PageSetupDialog;

Json manifest_of(const char* type) { return Json{{"documentType", type}}; }

// Sizes here are in twips, 1440 to the inch, so 12240 × 15840 is 8.5 × 11 in. The margins, gutter
// and other settings stay those of a new project, which the margin preset checks below depend on.
Json settings_of(int width, int height) {
    Json settings = model::new_project().settings;
    settings["width"] = width;
    settings["height"] = height;
    return settings;
}

QStringList items(const QComboBox& box) {
    QStringList list;
    for (int index = 0; index < box.count(); ++index) list << box.itemText(index);
    return list;
}

// Finds the row by its field widget, since the label is a separate widget in the same row.
// itemAt() gives null for a role a row does not fill, hence the check on both items. The label has
// to be a QLabel, and a field found in no row gives an empty string.
QString label_of(const QFormLayout& form, const QWidget* field) {
    for (int row = 0; row < form.rowCount(); ++row) {
        const QLayoutItem* item = form.itemAt(row, QFormLayout::FieldRole);
        const QLayoutItem* label = form.itemAt(row, QFormLayout::LabelRole);
        if (item && label && item->widget() == field) return qobject_cast<QLabel*>(label->widget())->text();
    }
    return {};
}

TEST(PageSetupDialog, OpensOnTheStoredSizeAndKeepsAnUnlistedTrim) {
    // A listed size is chosen by name. An unlisted one falls to "Custom…" in a document, so 10080
    // × 14400 (7 × 10 in) enables the size fields. In a book it gets an extra last entry made from
    // the stored size: 8500 ÷ 1440 = 5.903 and 11000 ÷ 1440 = 7.639.
    const struct {
        const char* type;
        int width, height;
        const char* title;
        const char* current;
        bool custom_enabled;
        const char* last_item;
    } cases[] = {
        {"document", 12240, 15840, "Page setup", "Letter — 8.5 × 11 in", false, "Custom…"},
        {"document", 10080, 14400, "Page setup", "Custom…", true, "Custom…"},
        {"book", 8640, 12960, "Book page setup", "6 × 9 in", false, "6 × 9 in"},
        {"book", 8500, 11000, "Book page setup", "Current — 5.903 × 7.639 in", false, "Current — 5.903 × 7.639 in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width));
        PageSetupDialog dialog(manifest_of(c.type), settings_of(c.width, c.height), shell::plain_help_field);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.size->currentText(), c.current);
        EXPECT_EQ(items(*dialog.size).last(), c.last_item);
        const bool book = QLatin1String(c.type) == QLatin1String("book");
        EXPECT_EQ(label_of(*dialog.form, dialog.size), book ? "Trim size" : "Paper size");
        // The gutter pointer is null for a plain document, so code that uses it must know it has a
        // book.
        EXPECT_EQ(dialog.gutter != nullptr, book);
        EXPECT_EQ(label_of(*dialog.form, dialog.inside), book ? "Inside" : "Left");
        if (!book) {
            EXPECT_EQ(dialog.custom_width->isEnabled(), c.custom_enabled);
            // Exact comparison of doubles works here because the document cases are whole or half
            // inches: 8.5, 11, 7 and 10.
            EXPECT_EQ(dialog.custom_width->value(), c.width / 1440.0);
            EXPECT_EQ(dialog.custom_height->value(), c.height / 1440.0);
        }
        // Accepted untouched, the page is the stored one.
        const Json settings = dialog.settings();
        EXPECT_EQ(settings["width"], c.width);
        EXPECT_EQ(settings["height"], c.height);
    }
    // Letter is a listed trim, so no "Current" entry is added to the five. The order matters
    // beyond this test: the window test below picks 5.5 × 8.5 in by its index, 3.
    PageSetupDialog book(manifest_of("book"), settings_of(12240, 15840), shell::plain_help_field);
    EXPECT_EQ(items(*book.size), (QStringList{"Letter — 8.5 × 11 in", "5 × 8 in", "5.25 × 8 in", "5.5 × 8.5 in", "6 × 9 in"}));
    EXPECT_EQ(book.size->property(shell::HELP_CONTEXT).toString(), "formatter.trim_size");
    EXPECT_EQ(book.top->property(shell::HELP_CONTEXT).toString(), "formatter.margins");
    EXPECT_EQ(book.gutter->property(shell::HELP_CONTEXT).toString(), "formatter.gutter");
    EXPECT_EQ(book.margin_preset->accessibleName(), "Margin preset");
}

TEST(PageSetupDialog, CustomSizesAndMarginPresets) {
    PageSetupDialog dialog(manifest_of("document"), settings_of(12240, 15840), shell::plain_help_field);
    // "Custom…" is the last entry of a document's list, and choosing it is what unlocks the two
    // size fields.
    dialog.size->setCurrentIndex(dialog.size->count() - 1);
    ASSERT_TRUE(dialog.custom_width->isEnabled());
    // The field clamps to its maximum instead of refusing the value: 30 becomes 22.75, and 22.75 ×
    // 1440 = 32760 twips.
    dialog.custom_width->setValue(30);
    EXPECT_EQ(dialog.custom_width->value(), 22.75) << "no larger page can be stored";
    dialog.custom_height->setValue(10);
    EXPECT_EQ(dialog.settings()["width"], 32760);
    EXPECT_EQ(dialog.settings()["height"], 14400);
    dialog.size->setCurrentIndex(1);  // A4 copies its size into the fields
    EXPECT_FALSE(dialog.custom_width->isEnabled());
    // The field holds a rounded number of inches (11906 ÷ 1440 = 8.26805…), so it is compared
    // within half a thousandth. The stored width checked next must still be the exact 11906.
    EXPECT_NEAR(dialog.custom_width->value(), 11906 / 1440.0, 0.0005);
    EXPECT_EQ(dialog.settings()["width"], 11906);

    EXPECT_EQ(dialog.margin_preset->currentText(), "Standard — 1 in");
    // The preset name follows the four margin fields. It reads "Comfortable" once all of them hold
    // 1.25, and a single field at 1.3 turns it to "Custom".
    for (QDoubleSpinBox* box : {dialog.top, dialog.bottom, dialog.inside, dialog.outside}) box->setValue(1.25);
    EXPECT_EQ(dialog.margin_preset->currentText(), "Comfortable — 1.25 in");
    dialog.outside->setValue(1.3);
    EXPECT_EQ(dialog.margin_preset->currentText(), "Custom");
    // Choosing a preset sets all four; "Custom" changes nothing.
    dialog.margin_preset->activated(0);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice by the user, so the
    // test emits that signal itself. Moving the index must leave the 0.5 in margins just set in
    // place.
    dialog.margin_preset->setCurrentIndex(0);
    for (QDoubleSpinBox* box : {dialog.top, dialog.bottom, dialog.inside, dialog.outside}) EXPECT_EQ(box->value(), 0.5);
    // Index 4 is "Custom". It has no margins of its own, so activating it must leave the 0.5 of
    // the preset before it.
    dialog.margin_preset->setCurrentIndex(4);
    dialog.margin_preset->activated(4);
    EXPECT_EQ(dialog.top->value(), 0.5);

    // Orientation is stored as a setting of its own. Width and height are not swapped for
    // landscape, so code that reads the settings has to combine the two. The inside margin is 0.5
    // × 1440 = 720.
    dialog.orientation->setCurrentIndex(1);
    const Json settings = dialog.settings();
    EXPECT_EQ(settings["orientation"], "landscape");
    EXPECT_EQ(settings["width"], 11906) << "the portrait size stays";
    EXPECT_EQ(settings["inside"], 720);
}

TEST(PageSetupDialog, TheGutterNeverMovesThePresetAndUntouchedMarginsKeepTheirTwips) {
    Json stored = settings_of(8640, 12960);
    // 1442 ÷ 1440 = 1.00139, shown as 1.001. Converting 1.001 back gives 1441.44, so a plain round
    // trip through the field would lose a twip.
    stored["top"] = 1442;  // not a whole thousandth of an inch
    stored["gutter"] = 0;
    PageSetupDialog dialog(manifest_of("book"), stored, shell::plain_help_field);
    EXPECT_EQ(dialog.margin_preset->currentText(), "Custom") << "1.001 in is no preset";
    dialog.top->setValue(1);
    EXPECT_EQ(dialog.margin_preset->currentText(), "Standard — 1 in");
    // The gutter is no part of a margin preset, so even 2 in (2880 twips) leaves "Standard" in
    // place.
    dialog.gutter->setValue(2);
    EXPECT_EQ(dialog.margin_preset->currentText(), "Standard — 1 in");
    // The field was changed to 1 and is now back at its first value, and the stored 1442 must come
    // back too. A flag that merely remembers an edit would not be enough for this.
    dialog.top->setValue(1442 / 1440.0);
    Json settings = dialog.settings();
    EXPECT_EQ(settings["top"], 1442);
    EXPECT_EQ(settings["gutter"], 2880);
    // A value that really differs is converted from inches: 1.125 × 1440 = 1620.
    dialog.top->setValue(1.125);
    settings = dialog.settings();
    EXPECT_EQ(settings["top"], 1620);
}

class PageSetupWindowTest : public ShellTest {
protected:
    // Answers the next dialog with `fill` and OK.
    void answer(std::function<void(PageSetupDialog&)> fill) {
        // The hook runs later, when page_setup() shows its dialog, so it owns `fill` by move. The
        // number it returns stands for the dialog's result.
        prompts->dialog = [fill = std::move(fill)](QDialog& shown) {
            auto* dialog = dynamic_cast<PageSetupDialog*>(&shown);
            // The hook receives whichever dialog is shown. One of another type fails the test and
            // is rejected, so `fill` never runs on it.
            if (!dialog) {
                ADD_FAILURE() << "not page setup: " << shown.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            fill(*dialog);
            return int(QDialog::Accepted);
        };
    }
};

TEST_F(PageSetupWindowTest, AnInvalidPageIsRefusedAndAValidOneRepaginatesAndIsSaved) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    type(session, "Call me Ishmael.");
    // Typing marked the session as changed. Clearing that lets the later dirty() check speak for
    // the refused page setup alone.
    session.set_dirty(false);
    const Json before = session.project().settings;

    // The two margins take 9 in together, which leaves too little text width on the page. The
    // dialog itself is accepted, so the refusal has to come after OK.
    answer([](PageSetupDialog& dialog) {
        dialog.inside->setValue(4.5);
        dialog.outside->setValue(4.5);
    });
    window.dialogs().page_setup();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts->shown[0].title, "Invalid page setup");
    EXPECT_EQ(prompts->shown[0].text, "Margins leave less than half an inch of text width");
    // Comparing the whole settings object also catches a partly applied page, such as one margin
    // written before the check failed.
    EXPECT_EQ(session.project().settings, before);
    EXPECT_FALSE(session.dirty());

    // A 5.5 × 8.5 in trim with mirrored margins.
    answer([](PageSetupDialog& dialog) {
        dialog.size->setCurrentIndex(3);
        dialog.inside->setValue(0.875);
        dialog.outside->setValue(0.625);
        dialog.gutter->setValue(0.125);
    });
    const int undo_steps = session.editor()->core().document()->availableUndoSteps();
    window.dialogs().page_setup();
    // The list of shown prompts still holds the first warning, so a count of 1 means that the
    // valid page raised no second one.
    EXPECT_EQ(prompts->shown.size(), 1u);
    const Json& settings = session.project().settings;
    // Index 3 is 5.5 × 8.5 in, which is 7920 × 12240 twips. The margins convert the same way:
    // 0.875 in is 1260, 0.625 in is 900 and the 0.125 in gutter is 180.
    EXPECT_EQ(settings["width"], 7920);
    EXPECT_EQ(settings["height"], 12240);
    EXPECT_EQ(settings["inside"], 1260);
    EXPECT_EQ(settings["outside"], 900);
    EXPECT_EQ(settings["gutter"], 180);
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(session.editor()->core().document()->availableUndoSteps(), undo_steps + 1) << "the new page is one undo step";
    // The text area of the new page: (7920 − 1260 − 900 − 180) ÷ 15 px.
    EXPECT_EQ(session.editor()->core().document()->pageSize().width(), 372);
    window.refresh_now();
    EXPECT_EQ(window.page_size_status()->text(), "Page: 5.5 × 8.5 in  ▾");

    // Queues the file name for save() to receive when it asks for one. Loading that file again
    // then checks what was written, not what the session holds.
    prompts->save_names.push_back(file("trim.pmq"));
    ASSERT_TRUE(window.save());
    const model::ProjectRecord saved = model::load(file("trim.pmq"));
    EXPECT_EQ(saved.settings["width"], 7920);
    EXPECT_EQ(saved.settings["inside"], 1260);

    // A read-only manuscript is not even asked about.
    session.editor()->core().set_read_only(true);
    prompts->dialog = [](QDialog&) {
        ADD_FAILURE() << "no dialog on a read-only manuscript";
        return int(QDialog::Rejected);
    };
    window.dialogs().page_setup();
}

TEST_F(PageSetupWindowTest, AnUnlistedTrimSurvivesOkAndTheDialogClosesWithItsManuscript) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    model::ProjectRecord project = model::new_project();
    project.settings["width"] = 8391;  // a trim from a Word file
    // To a thousandth of an inch this height is 8.465, which converts back to 12190. The stored
    // twips survive OK only if they are kept and not worked out again from inches.
    project.settings["height"] = 12189;
    ASSERT_TRUE(window.install_project(project, std::nullopt));
    // An empty `fill` means OK with no field touched.
    answer([](PageSetupDialog&) {});
    window.dialogs().page_setup();
    EXPECT_EQ(session.project().settings["width"], 8391);
    EXPECT_EQ(session.project().settings["height"], 12189);

    // Replacing the manuscript closes the dialog without applying it.
    prompts->dialog = [&session](QDialog& dialog) {
        // Another size is picked first, so that applying the dialog by mistake would change the
        // width of 8391 and be noticed.
        dynamic_cast<PageSetupDialog&>(dialog).size->setCurrentIndex(0);
        // Sent while the dialog is open, as when another manuscript takes this one's place. The
        // hook then returns the result the dialog has been given by that signal, not one chosen by
        // the test.
        emit session.replacing();
        return dialog.result();
    };
    window.dialogs().page_setup();
    EXPECT_EQ(session.project().settings["width"], 8391);
}

}  // namespace
}  // namespace evrelle::testing
