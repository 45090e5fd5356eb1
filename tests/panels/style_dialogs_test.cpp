// The paragraph-style dialogs: the name dialog, Create Style from Selection, Modify Style and
// Manage Styles over the manuscript, an open text box and the personal library.
#include "panels_fixture.h"

#include "common/fonts/fonts.h"
#include "editor/core/editing_core.h"
#include "editor/core/style_commands.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "panels/style_dialogs.h"
#include "theme/popup_style.h"
#include "workspace/essential_formatting.h"
#include "editor/text_box_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// Matches the exact caption and returns the first hit among all descendants of the dialog, at
// whatever depth. The callers use the pointer without a check, so the recorded failure is what
// names the caption that was not found.
QAbstractButton* button(QDialog& dialog, const QString& text) {
    for (QAbstractButton* each : dialog.findChildren<QAbstractButton*>())
        if (each->text() == text) return each;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The field of a form row by its label.
template <class W>
W* row(QDialog& dialog, const QString& label) {
    // Goes from the label to its buddy, so a row is found only when the dialog has tied the two
    // together. A label with the right text but a buddy of another type is passed over and the
    // search goes on.
    for (QLabel* each : dialog.findChildren<QLabel*>())
        if (each->text() == label)
            if (auto* field = qobject_cast<W*>(each->buddy())) return field;
    ADD_FAILURE() << "no row " << label.toStdString();
    return nullptr;
}

// The line-spacing row, whose label follows the mode.
QLabel* spacing_label(QDialog& dialog) {
    // Matches the prefix because the unit in the brackets changes between points and percent. The
    // opening bracket belongs to the prefix, since without it the "Line spacing mode" label would
    // match too.
    for (QLabel* each : dialog.findChildren<QLabel*>())
        if (each->text().startsWith("Line spacing (")) return each;
    ADD_FAILURE() << "no line spacing row";
    return nullptr;
}

// Each test scripts its dialogs by window title, starts the command or panel function that opens
// them, and then checks the recorded messages, the project settings or the library file. A call to
// script() replaces the whole map of steps, so dialogs that open inside one another must be
// scripted together.
class StyleDialogsTest : public PanelsWindowTest {
protected:
    // Tests call this first and keep the reference, because the commands, the editor, the project
    // settings and the personal library are all reached through the window.
    shell::MainWindow& open() {
        shell::MainWindow& made = window();
        made.install_project(make_record(3, 5), std::nullopt);
        return made;
    }
    // Fills the name dialog and accepts it through the step's return value, without clicking Save.
    // Scope 0 is the open document and 1 the personal library. The null check lets the same helper
    // serve Rename Style, which has no scope box.
    static int save_name(QDialog& dialog, const QString& name, int scope = 0) {
        dialog.findChild<QLineEdit*>("popupInput")->setText(name);
        if (auto* where = dialog.findChild<QComboBox*>("popupCombo")) where->setCurrentIndex(scope);
        return QDialog::Accepted;
    }
};

// The widget checks run inside the step, while name_dialog is still waiting for its answer. The
// trimming and the scope flag can be checked only afterwards, on the pair it returns.
TEST_F(StyleDialogsTest, NameDialogSavesOnlyATrimmedNonBlankNameOfAtMostEightyCodePoints) {
    shell::MainWindow& window = open();
    std::optional<std::pair<QString, bool>> answer;
    script({{"Name", [](QDialog& dialog) {
                 EXPECT_EQ(dialog.objectName(), "evrellePopup");
                 EXPECT_GE(dialog.minimumWidth(), 460);
                 EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(22, 18, 22, 18));
                 EXPECT_EQ(dialog.font().family(), fonts::interface_font_family());
                 // The pop-up look first, the workflow theme's rules after it.
                 EXPECT_TRUE(dialog.styleSheet().startsWith(workspace::EVRELLE_POPUP_STYLE.trimmed()));
                 auto* name = dialog.findChild<QLineEdit*>("popupInput");
                 QAbstractButton* save = button(dialog, "Save");
                 EXPECT_EQ(save->objectName(), "popupPrimary");
                 EXPECT_EQ(button(dialog, "Cancel")->objectName(), "popupSecondary");
                 EXPECT_FALSE(save->isEnabled());
                 // Three spaces trim to nothing, so they must leave Save disabled just as the
                 // empty field does.
                 name->setText("   ");
                 EXPECT_FALSE(save->isEnabled());
                 // Eighty emoji fill the field; an eighty-first cannot be typed.
                 QString emoji;
                 // This emoji lies outside the basic plane and takes two UTF-16 units, so eighty
                 // of them are 160 units long. A limit counted in units instead of code points
                 // would cut the text at forty.
                 for (int i = 0; i < 80; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
                 name->setText(emoji);
                 // Moves to the end without selecting. With a selection the next key would replace
                 // text, and the length would stay within the limit for the wrong reason.
                 name->end(false);
                 // The whole surrogate pair travels as the text of one key event, so the field
                 // sees one typed character and not two halves.
                 QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(U"\U0001F600", 1));
                 QApplication::sendEvent(name, &typed);
                 // Counts code points through toUcs4, since the size of the QString itself would
                 // be 160 here.
                 EXPECT_EQ(name->text().toUcs4().size(), 80);
                 // A plain one-unit letter must be turned away as well, which shows that the limit
                 // holds for any further code point and not just for wide ones.
                 QTest::keyClicks(name, "x");
                 EXPECT_EQ(name->text().toUcs4().size(), 80);
                 name->setText("  Scene Break  ");
                 EXPECT_TRUE(save->isEnabled());
                 // Index 1 picks the personal library and comes back as true in the second half of
                 // the answer.
                 dialog.findChild<QComboBox*>("popupCombo")->setCurrentIndex(1);
                 return int(QDialog::Accepted);
             }}});
    answer = panels::name_dialog(&window, "Name");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, "Scene Break");
    EXPECT_TRUE(answer->second);
    // With no step left for the title, the dialog gives no answer. The prefilled "Kept" must then
    // not be returned as if it had been confirmed.
    script({});
    EXPECT_FALSE(panels::name_dialog(&window, "Name", "Kept"));
}

// The stored style is "Body Text" and the one asked for is "body text", so the clash has to be
// found without regard to case.
TEST_F(StyleDialogsTest, CreatingUnderANameTheLibraryHoldsChangesNeitherManuscriptNorFile) {
    shell::MainWindow& window = open();
    panels::library(window).save(Json{{"id", "custom-lib"}, {"displayName", "Body Text"},
                                      {"paragraph", Json{{"style", "Body Text"}, {"styleId", "custom-lib"}}}});
    // Both snapshots are taken after the library has been filled and before the command runs, so
    // any difference later comes from the refused creation.
    const QByteArray file = read_bytes(panels::library(window).path());
    const Json settings = window.project().settings;
    script({{"Create Style from Selection", [](QDialog& dialog) { return save_name(dialog, "body text", 1); }}});
    window.commands().at("Create Style from Selection…").trigger();
    // Stops the test when no message came, because the next lines index the first entry.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Create style");
    EXPECT_EQ(prompts->shown[0].text, "My Evrelle Styles already contains that name.");
    EXPECT_EQ(window.project().settings, settings);
    EXPECT_EQ(read_bytes(panels::library(window).path()), file);

    // The same name in this document only.
    script({{"Create Style from Selection", [](QDialog& dialog) { return save_name(dialog, "Body Text"); }}});
    // Runs with scope 0 this time. The library's name does not block a style that lives only in
    // the manuscript, so the command goes through.
    window.commands().at("Create Style from Selection…").trigger();
    // Refreshes before the picker is read, so the check does not depend on when the window would
    // next update itself.
    window.refresh_now();
    EXPECT_EQ(workspace::essentials(window)->style_picker->currentText(), "Body Text");
}

// The dialog shows points while the definition stores twentieths of a point, so the test follows
// the values both ways. 280 is shown as 14 and 240 as 12, and on the way back 15.5 becomes 310.
TEST_F(StyleDialogsTest, ModifyShowsPointsAndLineSpacingModesAndStoresColoursAsHex) {
    shell::MainWindow& window = open();
    Json spec = model::styles::definition(Json("normal"), window.project().settings);
    spec["paragraph"]["lineSpacingExact"] = 280;
    spec["paragraph"]["before"] = 240;
    spec["color"] = "#112233";
    // The same title opens twice, so one step serves both visits. The count tells the first, which
    // enters a bad colour, from the second, which corrects it.
    int shown = 0;
    script({{"Modify Style — Normal", [&](QDialog& dialog) {
                 auto* mode = row<QComboBox>(dialog, "Line spacing mode");
                 // Found through the label's current text, as the caption cannot be known before
                 // the mode is. The pointer stays in use after the mode changes, when the label
                 // has a new text.
                 auto* spacing = qobject_cast<QDoubleSpinBox*>(spacing_label(dialog)->buddy());
                 auto* colour = row<QLineEdit>(dialog, "Text color");
                 if (shown++ == 0) {
                     EXPECT_EQ(mode->currentText(), "Exactly (pt)");
                     EXPECT_EQ(spacing_label(dialog)->text(), "Line spacing (pt)");
                     EXPECT_DOUBLE_EQ(spacing->value(), 14);
                     EXPECT_EQ(spacing->minimum(), 1);
                     EXPECT_DOUBLE_EQ(row<QDoubleSpinBox>(dialog, "Space before (pt)")->value(), 12);
                     EXPECT_EQ(colour->placeholderText(), "Automatic / none, or #RRGGBB");
                     // Index 0 is the percent mode. The switch must change the label and the value
                     // together, so that 14 points is not left standing as 14 percent.
                     mode->setCurrentIndex(0);
                     EXPECT_EQ(spacing_label(dialog)->text(), "Line spacing (%)");
                     EXPECT_DOUBLE_EQ(spacing->value(), 120);
                     // The last character is not a hexadecimal digit, so the text is no colour and
                     // accepting it has to bring up the warning.
                     colour->setText("#12345g");
                     return int(QDialog::Accepted);
                 }
                 // Reopened after the warning with the entries as they were.
                 EXPECT_EQ(colour->text(), "#12345g");
                 EXPECT_EQ(mode->currentIndex(), 0);
                 colour->setText("Red");
                 // Qt reads eight digits as alpha, red, green and blue. The leading 80 is dropped
                 // when the colour is stored, so this entry and the name "Red" both end as
                 // #ff0000.
                 row<QLineEdit>(dialog, "Highlight")->setText("#80FF0000");
                 return int(QDialog::Accepted);
             }}});
    const std::optional<Json> result = panels::edit_definition(&window, spec);
    ASSERT_TRUE(result);
    // One message for two visits: the second acceptance passed without a warning.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Style formatting");
    EXPECT_EQ(prompts->shown[0].text, "Enter a font and valid colors, or leave colors empty.");
    const Json& paragraph = (*result)["paragraph"];
    EXPECT_EQ(paragraph["lineSpacing"], 120);
    // Choosing percent must empty the other two spacing entries, or the 280 that came in would
    // survive beside the new 120.
    EXPECT_TRUE(paragraph["lineSpacingExact"].is_null());
    EXPECT_TRUE(paragraph["lineSpacingMinimum"].is_null());
    // The untouched spacing makes the round trip from 240 to 12 points and back without loss.
    EXPECT_EQ(paragraph["before"], 240);
    EXPECT_EQ((*result)["color"], "#ff0000");
    EXPECT_EQ((*result)["highlight"], "#ff0000");

    // An empty colour stores none; an exact spacing in points goes back in twips.
    script({{"Modify Style — Normal", [&](QDialog& dialog) {
                 // The definition passed in still holds #112233, so the missing key in the result
                 // can come only from clearing this field.
                 row<QLineEdit>(dialog, "Text color")->clear();
                 row<QComboBox>(dialog, "Line spacing mode")->setCurrentIndex(1);
                 // The row is looked up by its points label, so the exact mode has to be in force
                 // before this line.
                 row<QDoubleSpinBox>(dialog, "Line spacing (pt)")->setValue(15.5);
                 return int(QDialog::Accepted);
             }}});
    const std::optional<Json> exact = panels::edit_definition(&window, spec);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->contains("color"));
    // 15.5 points times 20 gives 310. The percent value stays in the definition next to it.
    EXPECT_EQ((*exact)["paragraph"]["lineSpacingExact"], 310);
    EXPECT_EQ((*exact)["paragraph"]["lineSpacing"], 120);
}

TEST_F(StyleDialogsTest, ManageEnablesActionsPerScopeAndCompletesPartialPersonalStyles) {
    shell::MainWindow& window = open();
    // The saved style has a name and an identity but no size or line spacing, so Modify has to
    // fill those in from elsewhere.
    panels::library(window).save(Json{{"id", "custom-lib"}, {"displayName", "Sparse"},
                                      {"paragraph", Json{{"style", "Sparse"}, {"styleId", "custom-lib"}}}});
    // The states are collected while the dialog is open and compared as whole maps afterwards, so
    // one failure shows all five buttons of a scope.
    std::map<QString, bool> document;
    std::map<QString, bool> personal;
    double size = 0;
    double spacing = 0;
    script({{"Manage Styles",
             [&](QDialog& dialog) {
                 auto* list = dialog.findChild<QListWidget*>("popupList");
                 // The list opens on a built-in style, which may be modified and duplicated but
                 // neither renamed nor deleted.
                 EXPECT_EQ(list->currentItem()->text(), "Normal");
                 for (const char* title : {"Modify", "Rename", "Duplicate", "Delete", "Save to My Styles"})
                     document[title] = button(dialog, title)->isEnabled();
                 // Switching the scope refills the list from the personal library and makes its
                 // single style current, with no row chosen by the test.
                 dialog.findChild<QComboBox*>("popupCombo")->setCurrentIndex(1);
                 EXPECT_EQ(list->currentItem()->text(), "Sparse");
                 for (const char* title : {"Modify", "Rename", "Duplicate", "Delete", "Save to My Styles"})
                     personal[title] = button(dialog, title)->isEnabled();
                 // The click opens the second dialog and its step runs before click() returns,
                 // which is why both steps stand in one script.
                 button(dialog, "Modify")->click();
                 return int(QDialog::Accepted);
             }},
            {"Modify Style — Sparse", [&](QDialog& dialog) {
                 size = row<QDoubleSpinBox>(dialog, "Size (pt)")->value();
                 spacing = row<QDoubleSpinBox>(dialog, "Line spacing (%)")->value();
                 // Rejecting ends the visit after the values have been read, with no edit
                 // accepted.
                 return int(QDialog::Rejected);
             }}});
    window.commands().at("Manage Styles…").trigger();
    EXPECT_EQ(document, (std::map<QString, bool>{{"Modify", true}, {"Rename", false}, {"Duplicate", true},
                                                  {"Delete", false}, {"Save to My Styles", false}}));
    EXPECT_EQ(personal, (std::map<QString, bool>{{"Modify", true}, {"Rename", true}, {"Duplicate", true},
                                                  {"Delete", true}, {"Save to My Styles", false}}));
    // The gaps are expected to be filled from the manuscript's own Normal, so the wanted numbers
    // are taken from there and not written out.
    const Json normal = model::styles::definition(Json("normal"), window.project().settings);
    EXPECT_DOUBLE_EQ(size, json_number(normal["size"]).value());
    EXPECT_DOUBLE_EQ(spacing, json_number(normal["paragraph"]["lineSpacing"]).value());
}

// The first visit makes a custom style and renames it, and the second deletes it. Between them the
// style is applied to text, so the deletion has a paragraph to deal with and the undo a real
// change to reverse.
TEST_F(StyleDialogsTest, ManageDuplicatesRenamesAndDeletesAndOneUndoRestoresADeletedStyle) {
    shell::MainWindow& window = open();
    QString proposed;
    script({{"Manage Styles",
             [&](QDialog& dialog) {
                 auto* list = dialog.findChild<QListWidget*>("popupList");
                 list->setCurrentRow(2);  // Heading 1
                 // The duplicate becomes the current row, so the buttons that follow act on the
                 // copy and not on Heading 1.
                 button(dialog, "Duplicate")->click();
                 EXPECT_EQ(list->currentItem()->text(), "Chapter");
                 EXPECT_TRUE(button(dialog, "Save to My Styles")->isEnabled());
                 button(dialog, "Rename")->click();
                 EXPECT_EQ(list->currentItem()->text(), "Chapter Title");
                 return int(QDialog::Accepted);
             }},
            {"Duplicate Style",
             [&](QDialog& dialog) {
                 // The suggested name has to be read before save_name overwrites the field.
                 proposed = dialog.findChild<QLineEdit*>("popupInput")->text();
                 return save_name(dialog, "Chapter");
             }},
            {"Rename Style", [](QDialog& dialog) { return save_name(dialog, "Chapter Title"); }}});
    window.commands().at("Manage Styles…").trigger();
    EXPECT_EQ(proposed, "Heading 1 Copy");
    // Looks the identity up by the new display name. The later checks use the identity, which the
    // registry is keyed by.
    const QString ident = model::styles::resolve_identity(Json("Chapter Title"), window.project().settings);
    ASSERT_TRUE(ident.startsWith("custom-"));

    window.editor()->core().styles().apply(ident);
    // The confirmation has to be answered here, because an unanswered question counts as Cancel in
    // this fixture and the style would stay.
    prompts->answers = {QMessageBox::Yes};
    script({{"Manage Styles", [&](QDialog& dialog) {
                 auto* list = dialog.findChild<QListWidget*>("popupList");
                 // The one custom style stands after the built-ins, so the last row is the one to
                 // delete.
                 list->setCurrentRow(list->count() - 1);
                 button(dialog, "Delete")->click();
                 EXPECT_EQ(list->count(), int(model::styles::IDS.size())) << "the built-ins are left";
                 return int(QDialog::Accepted);
             }}});
    window.commands().at("Manage Styles…").trigger();
    // Reads the newest message, as the record keeps growing over the whole test.
    EXPECT_EQ(prompts->shown.back().title, "Delete Style");
    EXPECT_EQ(prompts->shown.back().text, "Delete this style? Paragraphs will keep their appearance as direct formatting.");
    EXPECT_FALSE(model::styles::registry(window.project().settings).contains(to_std(ident)));
    // A single undo must bring the definition back, so the deletion and the change to its
    // paragraphs have to form one step.
    window.editor()->commands().undo();
    EXPECT_TRUE(model::styles::registry(window.project().settings).contains(to_std(ident)));
}

TEST_F(StyleDialogsTest, PersonalRenameClashIsReportedUnderStyles) {
    shell::MainWindow& window = open();
    // Two personal styles are needed, one to rename and one whose name is already taken.
    for (const char* name : {"Alpha", "Beta"}) {
        const std::string id = std::string("custom-") + name;
        panels::library(window).save(
            Json{{"id", id}, {"displayName", name}, {"paragraph", Json{{"style", name}, {"styleId", id}}}});
    }
    script({{"Manage Styles",
             [&](QDialog& dialog) {
                 dialog.findChild<QComboBox*>("popupCombo")->setCurrentIndex(1);
                 // No row is selected by hand. The clash arises only if Alpha is current after the
                 // switch, since "beta" would be no other style's name if Beta itself were being
                 // renamed.
                 button(dialog, "Rename")->click();
                 return int(QDialog::Accepted);
             }},
            {"Rename Style", [](QDialog& dialog) { return save_name(dialog, "beta"); }}});
    window.commands().at("Manage Styles…").trigger();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Styles");
    EXPECT_EQ(prompts->shown[0].text, "My Evrelle Styles already contains that name.");
}

TEST_F(StyleDialogsTest, ReplacingTheManuscriptClosesManageStyles) {
    shell::MainWindow& window = open();
    // Both start at values the test rejects, so a step that never runs cannot pass unnoticed.
    bool visible_after = true;
    int result = -1;
    script({{"Manage Styles", [&](QDialog& dialog) {
                 // Shows the dialog explicitly, so that finding it hidden two lines later proves
                 // it was closed.
                 dialog.show();
                 // Visibility and result are read straight after this call, so the dialog has to
                 // close during the installation and not at some later event.
                 window.install_project(make_record(1, 3), std::nullopt);
                 visible_after = dialog.isVisible();
                 result = dialog.result();
                 // Hands on the dialog's own result, so the command sees the rejection and not an
                 // acceptance made up by the script.
                 return dialog.result();
             }}});
    window.commands().at("Manage Styles…").trigger();
    EXPECT_FALSE(visible_after);
    EXPECT_EQ(result, int(QDialog::Rejected));
}

// While a text box is open the first scope stands for the box, and its styles are kept apart from
// those of the manuscript.
TEST_F(StyleDialogsTest, WhileATextBoxIsEditedManageWorksOnItsStyles) {
    shell::MainWindow& window = open();
    ASSERT_TRUE(window.editor()->text_box_view().insert_text_box());
    // Taken after the box has been inserted, so the insertion itself does not count as a change to
    // the manuscript.
    const Json manuscript = window.project().settings;
    QString scope;
    script({{"Manage Styles",
             [&](QDialog& dialog) {
                 scope = dialog.findChild<QComboBox*>("popupCombo")->itemText(0);
                 button(dialog, "Duplicate")->click();
                 return int(QDialog::Accepted);
             }},
            {"Duplicate Style", [](QDialog& dialog) { return save_name(dialog, "Caption"); }}});
    window.commands().at("Manage Styles…").trigger();
    EXPECT_EQ(scope, "This Text Box");
    EXPECT_EQ(window.project().settings, manuscript);
    // ActiveSettings gives the settings of whatever is being edited, here the box. Searching the
    // dumped text finds the new name without relying on the key that holds it.
    EXPECT_EQ(workspace::ActiveSettings(window).settings().dump().find("Caption") != std::string::npos, true);
}

}  // namespace

namespace {

TEST_F(StyleDialogsTest, RenameFromTheMenuAsksForTheNameAndReportsARefusal) {
    shell::MainWindow& window = open();
    // A refused creation turns into an empty string, which the next line catches before the rename
    // is tried.
    const QString ident = window.editor()->core().styles().create_from_selection("Aside").value_or(QString());
    ASSERT_FALSE(ident.isEmpty());
    // Brings the commands up to date with the new style under the caret, as the rename action has
    // to be enabled before it is triggered.
    workspace::sync(window);
    QAction& rename = window.commands().at("Rename Custom Style…");
    ASSERT_TRUE(rename.isEnabled());
    QString prefilled;
    // Starts as true so that the later check fails if the step did not run.
    bool scoped = true;
    script({{"Rename Style", [&](QDialog& dialog) {
                 prefilled = dialog.findChild<QLineEdit*>("popupInput")->text();
                 scoped = dialog.findChild<QComboBox*>("popupCombo") != nullptr;
                 // The name of a built-in style is taken too, so this first rename must be refused
                 // with a message and leave "Aside" in place for the second.
                 return save_name(dialog, "Heading 1");
             }}});
    rename.trigger();
    EXPECT_EQ(prefilled, "Aside");
    EXPECT_FALSE(scoped);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Style name");
    EXPECT_EQ(prompts->shown[0].text, "Another style in this document already uses that name.");
    script({{"Rename Style", [](QDialog& dialog) { return save_name(dialog, "Side Note"); }}});
    rename.trigger();
    EXPECT_EQ(workspace::essentials(window)->style_picker->currentText(), "Side Note");
    // Renaming changes the shown name but not the identity, so the paragraph stays tied to its
    // style without being rewritten.
    EXPECT_EQ(model::styles::block_identity(window.editor()->core().document()->firstBlock()), ident);
}

}  // namespace

namespace {

TEST_F(StyleDialogsTest, AnUnreadableLibraryIsReportedWhenManageListsItAndTheFileStays) {
    shell::MainWindow& window = open();
    // The array is never closed, so the file cannot be parsed. Its exact bytes are compared at the
    // end.
    write_bytes(panels::library(window).path(), "[1, 2");
    // Starts below zero, so an empty list can be told from a step that never ran.
    int rows = -1;
    script({{"Manage Styles", [&](QDialog& dialog) {
                 dialog.findChild<QComboBox*>("popupCombo")->setCurrentIndex(1);
                 rows = dialog.findChild<QListWidget*>("popupList")->count();
                 // With no row to act on, Modify must be off.
                 EXPECT_FALSE(button(dialog, "Modify")->isEnabled());
                 return int(QDialog::Accepted);
             }}});
    window.commands().at("Manage Styles…").trigger();
    EXPECT_EQ(rows, 0);
    // Listing the library must report the trouble once, not again for each look at the file.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "My Evrelle Styles");
    EXPECT_EQ(prompts->shown[0].text, "My Evrelle Styles could not be read. The saved file was not changed.");
    EXPECT_EQ(read_bytes(panels::library(window).path()), "[1, 2");
}

}  // namespace
