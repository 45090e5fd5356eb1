// The personal dictionary and the spelling toggle against the editor's spell checker.
#include "shell_fixture.h"

#include "common/text.h"
#include "editor/spellchecker.h"
#include "shell/personal_dictionary.h"
#include "editor/overlay_view.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace evrelle::testing {
namespace {

// A checker kept in memory. The dictionary words, the switch and a removal that can be made to
// fail have real behaviour; the rest does nothing, as these tests need no marking of text.
class FakeChecker : public editor::Spellchecker {
public:
    QStringList words = {"Straße", "evrelle", "Zoë"};
    bool failing = false;
    bool on = true;
    bool misspelled(const QString&) override { return false; }
    QStringList suggestions(const QString&) override { return {}; }
    void ignore_once(const QTextCursor&) override {}
    void ignore(const QString&) override {}
    void add(const QString&) override {}
    QStringList personal_words() override { return words; }
    void remove(const QString& word) override {
        // Throws before the word is taken out, so a failed removal leaves the dictionary as it
        // was.
        if (failing) throw Error("Permission denied: custom-dictionary.txt");
        words.removeAll(word);
    }
    bool enabled() const override { return on; }
    void set_enabled(bool enabled) override { on = enabled; }
    void schedule() override {}
    void forget_ignored() override {}
};

QStringList listed(const QListWidget& list) {
    QStringList items;
    for (int row = 0; row < list.count(); ++row) items << list.item(row)->text();
    return items;
}

TEST_F(ShellTest, PersonalDictionarySearchesByCaseFoldingAndRemovesWords) {
    shell::MainWindow& window = make_window();
    QAction& spelling = window.commands().at("Spellcheck (English, US)");
    window.commands().at("Personal dictionary…").trigger();
    // Without a checker the command shows a message in place of the dialog. The assertion protects
    // the index accesses below.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Personal dictionary");
    EXPECT_EQ(prompts->shown[0].text, "Spellcheck is unavailable.");
    EXPECT_FALSE(spelling.isEnabled()) << "no checker, nothing to switch";

    FakeChecker checker;
    window.editor()->overlay_view().set_spellchecker(&checker);
    // Brings the action's enabled state up to date now that the editor has a checker.
    window.update_status();
    EXPECT_TRUE(spelling.isEnabled());
    spelling.trigger();
    EXPECT_FALSE(checker.on);
    spelling.trigger();
    EXPECT_TRUE(checker.on);

    // Proves that the handler ran; otherwise a dialog that never opened would skip all the checks
    // inside it unnoticed.
    bool ran = false;
    prompts->dialog = [&](QDialog& shown) {
        ran = true;
        auto& dialog = dynamic_cast<shell::PersonalDictionaryDialog&>(shown);
        EXPECT_EQ(dialog.size(), QSize(420, 480));
        EXPECT_EQ(dialog.search->placeholderText(), "Search added words");
        EXPECT_EQ(listed(*dialog.words), checker.words);
        // Full case folding turns ß into ss, so both sides become "strasse". Comparing letter by
        // letter without regard to case would find nothing.
        dialog.search->setText("STRASSE");
        EXPECT_EQ(listed(*dialog.words), QStringList{"Straße"});

        dialog.remove->click();  // nothing current: nothing happens
        EXPECT_EQ(checker.words.size(), 3);
        dialog.words->setCurrentRow(0);
        checker.failing = true;
        dialog.remove->click();
        // The second message counts from the "unavailable" one at the start of the test.
        EXPECT_EQ(prompts->shown.size(), 2u);
        EXPECT_EQ(prompts->shown.back().icon, QMessageBox::Warning);
        EXPECT_EQ(prompts->shown.back().text, "Permission denied: custom-dictionary.txt");
        EXPECT_EQ(listed(*dialog.words), QStringList{"Straße"}) << "the list stays";
        checker.failing = false;
        // The row is not chosen again, so it must have stayed current through the failed attempt.
        dialog.remove->click();
        EXPECT_TRUE(listed(*dialog.words).isEmpty());
        // The filter still held after the removal, so the list was empty; clearing it brings back
        // the two remaining words in their old order.
        dialog.search->clear();
        EXPECT_EQ(listed(*dialog.words), (QStringList{"evrelle", "Zoë"}));
        return int(QDialog::Accepted);
    };
    window.dialogs().personal_dictionary();
    EXPECT_TRUE(ran);
    // The checker is local to this test while the window belongs to the fixture and lives longer,
    // so the editor must let go of the pointer first.
    window.editor()->overlay_view().set_spellchecker(nullptr);
}

}  // namespace
}  // namespace evrelle::testing
