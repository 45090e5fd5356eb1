// Committing allowed repeated-word pairs to a pane's manuscript, and the refusals the author sees.
#include "aids/exemption_dialog.h"
#include "aids/repetition_exemptions.h"
#include "exemption_fixture.h"

#include <QDir>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>

namespace evrelle::aids {
namespace {

// Exercises the way an exemption reaches the manuscript: update_project normalises and stores the
// whole set or throws, allow_pair adds one pair and turns a refusal into a message, and
// ExemptionDialog does the same work behind a list. The settings of the active pane's project are
// the shared state, so each test checks stored() after a step, and prompts holds the messages
// shown and the scripted answers.
TEST_F(ExemptionsTest, AnEditablePaneStoresTheSortedSetAndStartsAnAutosave) {
    // Compares addresses: it must be the pane's own record, since changes to a copy would never be
    // saved.
    EXPECT_EQ(project_for(*window), &session().editor()->core().project());
    EXPECT_FALSE(session().dirty());
    update_project(*window, {"the THE", QStringLiteral(u"\u00E9t\u00E9 \u00E9t\u00E9"), "is is", "The the"});
    EXPECT_EQ(stored(), Json::array({"is is", "the the", "\u00e9t\u00e9 \u00e9t\u00e9"}));
    EXPECT_TRUE(session().dirty());
    EXPECT_NE(session().pending(), nullptr);

    // A refused value stores nothing.
    EXPECT_EQ(evrelle::testing::error_of([&] { update_project(session(), {"is is", "was"}); }),
              QStringLiteral(u"Enter exactly two identical words, such as \u201Cis is\u201D."));
    // "is is" was valid in the refused call, yet the earlier three pairs remain: the set is
    // checked before any of it is stored.
    EXPECT_EQ(stored().size(), 3u);

    // A plain record has no pane to mark.
    model::ProjectRecord plain = model::new_project();
    update_project(plain, {"a a"});
    EXPECT_EQ(plain.settings[repeated_words::KEY], Json::array({"a a"}));
}

TEST_F(ExemptionsTest, AReadOnlyPaneRefusesAndAllowShowsTheSentence) {
    update_project(*window, {"is is"});
    session().editor()->core().set_read_only(true);
    EXPECT_EQ(evrelle::testing::error_of([&] { update_project(*window, {"is is", "the the"}); }),
              "This manuscript is read-only.");
    EXPECT_EQ(stored(), Json::array({"is is"}));

    // Allowed from a card or a button, the refusal is the author's, shown in place, not an error.
    EXPECT_FALSE(allow_pair(*window, nullptr, "the the"));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Repeated-word exemptions");
    EXPECT_EQ(prompts->shown[0].text, "This manuscript is read-only.");
    EXPECT_EQ(prompts->shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(stored(), Json::array({"is is"}));
    EXPECT_FALSE(QDir(folder.filePath("data")).exists("application-error.log"));

    session().editor()->core().set_read_only(false);
    // The same call succeeds once the pane is editable, and it adds to the stored set instead of
    // replacing it.
    EXPECT_TRUE(allow_pair(*window, nullptr, "the the"));
    EXPECT_EQ(stored(), Json::array({"is is", "the the"}));
}

QStringList listed(const ExemptionDialog& dialog) {
    QStringList rows;
    for (int row = 0; row < dialog.list()->count(); ++row) rows << dialog.list()->item(row)->text();
    return rows;
}

TEST_F(ExemptionsTest, TheDialogAddsAndRemovesThroughTheManuscript) {
    const QString two_words = QStringLiteral(u"Enter exactly two identical words, such as \u201Cis is\u201D.");
    int changes = 0;
    // Queues the answer to one coming input prompt. The entry is captured by value because the
    // script runs later, after this lambda has returned; the reference cast throws if some other
    // dialog opens.
    const auto answer = [this](const QString& entry) {
        prompts->scripts.push_back([entry](QDialog& dialog) {
            auto& input = dynamic_cast<QInputDialog&>(dialog);
            EXPECT_EQ(input.windowTitle(), "Add exemption");
            EXPECT_EQ(input.labelText(), "Repeated phrase (for example, is is):");
            input.setTextValue(entry);
            return int(QDialog::Accepted);
        });
    };
    ExemptionDialog dialog(*window, window.get(), [&] { ++changes; });
    EXPECT_EQ(dialog.windowTitle(), "Repeated-word exemptions");
    for (const char* entry : {"Is   IS", "the the", "is is"}) {
        answer(entry);
        dialog.add_exemption();
    }
    EXPECT_EQ(listed(dialog), QStringList({"is is", "the the"}));
    // The third entry repeats the first after folding, so the list has two rows, yet the callback
    // ran for each accepted entry.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(session().dirty());

    // The set is reread from the manuscript: a pair stored meanwhile stays.
    update_project(*window, {"is is", "the the", "a a"});
    for (const char* entry : {"is, is", ""}) {
        answer(entry);
        dialog.add_exemption();
    }
    EXPECT_EQ(prompts->texts(), QStringList({"Separate the two words with spaces only.", two_words}));
    EXPECT_EQ(prompts->shown[0].title, "Repeated-word exemptions");
    // A refused entry does not refresh the list, so "a a", stored behind the dialog's back, is not
    // shown yet.
    EXPECT_EQ(listed(dialog), QStringList({"is is", "the the"}));
    dialog.list()->setCurrentRow(1);
    dialog.remove_exemption();
    // Removing row 1, "the the", starts from the stored set and not from the visible rows;
    // otherwise "a a" would have been lost here.
    EXPECT_EQ(listed(dialog), QStringList({"a a", "is is"}));
    EXPECT_EQ(stored(), Json::array({"a a", "is is"}));
    EXPECT_EQ(changes, 4);

    session().editor()->core().set_read_only(true);
    answer("to to");
    dialog.add_exemption();
    dialog.list()->setCurrentRow(0);
    dialog.remove_exemption();
    // Skips the two messages from the refused entries above, leaving one for the add and one for
    // the removal.
    EXPECT_EQ(prompts->texts().mid(2), QStringList({"This manuscript is read-only.", "This manuscript is read-only."}));
    EXPECT_EQ(stored(), Json::array({"a a", "is is"}));
    EXPECT_EQ(changes, 4);

    // Run modally through the window's prompts; "Done" closes it.
    prompts->scripts.push_back([](QDialog& shown) {
        for (QPushButton* button : shown.findChildren<QPushButton*>())
            if (button->text() == "Done") button->click();
        return shown.result();
    });
    manage_exemptions(*window, window.get());
    // An empty queue proves that the dialog really ran through the prompts and used up the script
    // that closes it.
    EXPECT_TRUE(prompts->scripts.empty());
}

}  // namespace
}  // namespace evrelle::aids
