// The Rights step offscreen: the territory list shown only for selected territories, what is
// stored from it, the refusals of Continue in order, and the arrangement at its threshold.
#include "publish/rights_step.h"
#include "publish/step_base.h"
#include "step_screen_fixture.h"

#include <QCheckBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Adds to the shared screen fixture the means to find and answer this step's controls. They are
// found by type, not by name: the territory list is the QListWidget that findChild meets, and the
// confirmations keep the order of findChildren, on which the refusal cases rely when they index
// them 0 to 2. A second list or another check box on the step would disturb both.
class RightsStepTest : public evrelle::testing::StepScreenTest {
protected:
    static QListWidget* territories(QDialog& dialog) { return dialog.findChild<QListWidget*>(); }
    // Adds to the selection already there and clears nothing. Each name must be in the list, as
    // first() needs a match.
    static void select(QDialog& dialog, const QStringList& names) {
        for (const QString& name : names) territories(dialog)->findItems(name, Qt::MatchExactly).first()->setSelected(true);
    }
    static QList<QCheckBox*> confirmations(QDialog& dialog) { return dialog.findChildren<QCheckBox*>(); }
    // Leaves the territory alone: it starts as worldwide, which needs no further answer, so this
    // is enough for Continue to accept the step.
    static void answer_everything(QDialog& dialog) {
        choose(dialog, "Publishing authority", "owner");
        choose(dialog, "Previously published?", "unpublished");
        for (QCheckBox* box : confirmations(dialog)) box->setChecked(true);
    }
    // Returns a copy as the section stands at the moment of the call, so it has to be called again
    // after each showing.
    Json section() { return state().sections["rights"]; }
};

TEST_F(RightsStepTest, TerritoriesShowOnlyForSelectedAndAreStoredOnlyThen) {
    EXPECT_EQ(territory_names().size(), 20);
    expect("Rights", [&](QDialog& dialog) {
        auto* group = dialog.findChild<QGroupBox*>("SelectedTerritories");
        EXPECT_TRUE(group->isHidden());
        choose(dialog, "Territory", "selected");
        EXPECT_FALSE(group->isHidden());
        EXPECT_TRUE(territories(dialog)->isEnabled());
        select(dialog, {"Japan", "Canada"});
        // Going back to worldwide with two names still selected: the list is hidden and disabled,
        // and the check after the dialog closes shows that neither name is stored.
        choose(dialog, "Territory", "worldwide");
        EXPECT_TRUE(group->isHidden());
        EXPECT_FALSE(territories(dialog)->isEnabled());
        answer_everything(dialog);
        click(dialog, "Continue");
    });
    expect("Read Edition", [](QDialog&) {});  // the Read Edition step
    // The expectations are set up before this call because the call itself brings up the dialogs:
    // Rights first, then the step that Continue leads to.
    show_rights(window(), ACCOUNT);
    EXPECT_EQ(section()["territory"], "worldwide");
    EXPECT_EQ(section()["selectedTerritories"], Json::array());

    // A single name stored as text reopens selected; a name not in the list is dropped.
    state().sections["rights"] = {{"territory", "selected"}, {"selectedTerritories", "Japan"}};
    expect("Rights", [&](QDialog& dialog) {
        EXPECT_EQ(territories(dialog)->selectedItems().size(), 1);
        EXPECT_TRUE(territories(dialog)->findItems("Japan", Qt::MatchExactly).first()->isSelected());
        select(dialog, {"Canada"});
        // The doubled ampersand is how Qt writes a literal one in a caption; a single one would
        // mark a shortcut key.
        click(dialog, "Save && Exit");
    });
    show_rights(window(), ACCOUNT);
    // Canada was selected after Japan and is stored before it, so the order of selecting does not
    // carry over.
    EXPECT_EQ(section()["selectedTerritories"], (Json{"Canada", "Japan"}));
    state().sections["rights"]["selectedTerritories"] = {"Atlantis", "Japan"};
    // Back stores the step as well, which is how the unknown name leaves the draft without any
    // change by the author.
    expect("Rights", [&](QDialog& dialog) { click(dialog, "Back"); });
    expect("Pricing & Availability", [](QDialog&) {});  // the Pricing step
    show_rights(window(), ACCOUNT);
    EXPECT_EQ(section()["selectedTerritories"], (Json{"Japan"}));
}

TEST_F(RightsStepTest, SaveAndExitStoresWhatIsChosenAndContinueRefusesInOrder) {
    expect("Rights", [&](QDialog& dialog) { click(dialog, "Save && Exit"); });
    show_rights(window(), ACCOUNT);
    // Save and Exit demands nothing: choices not made are stored as null, boxes not ticked as
    // false, and the territory keeps its starting value.
    EXPECT_EQ(section(), (Json{{"authority", nullptr},
                               {"territory", "worldwide"},
                               {"selectedTerritories", Json::array()},
                               {"priorPublication", nullptr},
                               {"authorityConfirmed", false},
                               {"licenseConfirmed", false},
                               {"accuracyConfirmed", false}}));
    EXPECT_EQ(_publication_draft(window())["currentStep"], "rights");

    // Each row spoils one answer of a completed form and names the refusal it must bring; index 0
    // puts a list back to its unanswered entry. The rows stand in the order in which Continue
    // looks at the answers, so a new rule belongs at its own place among them.
    expect_refusals("Rights", answer_everything, {
        {[](QDialog& d) { list_named(d, "Publishing authority")->setCurrentIndex(0); }, "Choose your publishing authority."},
        {[](QDialog& d) { choose(d, "Territory", "selected"); },
         "Select at least one territory where you have distribution rights."},
        {[](QDialog& d) { list_named(d, "Previously published?")->setCurrentIndex(0); },
         "Choose the work's prior-publication status."},
        {[](QDialog& d) { confirmations(d)[0]->setChecked(false); },
         "Confirm that you have the authority needed to publish this work."},
        {[](QDialog& d) { confirmations(d)[1]->setChecked(false); },
         "Confirm that you understand the distribution permission granted to Evrelle."},
        {[](QDialog& d) { confirmations(d)[2]->setChecked(false); }, "Confirm that the rights information is accurate."},
    }, [&] { show_rights(window(), ACCOUNT); });
}

TEST_F(RightsStepTest, TheSideColumnMovesUnderBelow950) {
    expect("Rights", [&](QDialog& dialog) {
        expect_columns_switch_at(dialog, "RightsContent", 950);
        expect_no_text_cut_off(dialog);
        // The accessible name has to be the author's own statement, beginning with "I", since it
        // is what a screen reader speaks for the box.
        for (QCheckBox* box : confirmations(dialog)) EXPECT_TRUE(box->accessibleName().startsWith("I "));
    });
    show_rights(window(), ACCOUNT);
}

}  // namespace
