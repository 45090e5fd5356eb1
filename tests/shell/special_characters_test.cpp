// The special-character picker: its groups, the grid, the selection rules and insertion.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "shell/special_characters.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace evrelle::testing {
namespace {

using shell::SpecialCharactersDialog;

TEST(SpecialCharacters, GroupsHoldTheirCharactersInOrder) {
    std::vector<char32_t> typography = {0x201C, 0x201D, 0x2018, 0x2019, 0x2014, 0x2013, 0x2026, 0x2022, 0x00B7, 0x00A9,
                                        0x00AE, 0x2122, 0x00A7, 0x00B6, 0x2020, 0x2021, 0x2032, 0x2033, 0x00B0, 0x2116};
    std::vector<char32_t> symbols = {0x20AC, 0x00A3, 0x00A5, 0x00A2, 0x00B1, 0x00D7, 0x00F7, 0x2260, 0x2264, 0x2265, 0x2248,
                                     0x221E, 0x221A, 0x2211, 0x220F, 0x2206, 0x00B5, 0x2030, 0x0025, 0x00B0, 0x00AC, 0x00A6};
    // Each range spans 25 code points and leaves one out: 0x3A2, which is unassigned, and 0x3C2,
    // the final sigma. That makes 24 capitals and 24 small letters, 48 in all.
    std::vector<char32_t> greek;
    for (char32_t c = 0x391; c <= 0x3A9; ++c)
        if (c != 0x3A2) greek.push_back(c);
    for (char32_t c = 0x3B1; c <= 0x3C9; ++c)
        if (c != 0x3C2) greek.push_back(c);
    const auto code_points = [](int group) {
        std::vector<char32_t> points;
        // Goes through UTF-32 so that each entry is a whole code point, comparable with the lists
        // above.
        for (const char32_t c : QString::fromUtf16(shell::CHARACTER_GROUPS[std::size_t(group)].characters).toUcs4())
            points.push_back(c);
        return points;
    };
    EXPECT_EQ(code_points(0), typography);
    EXPECT_EQ(code_points(2), symbols);
    EXPECT_EQ(code_points(4), greek);
    const QString latin = QString::fromUtf16(shell::CHARACTER_GROUPS[1].characters);
    EXPECT_EQ(latin.size(), 60);
    // The ligatures must directly follow the slashed O of the same case, in capitals and in small
    // letters.
    EXPECT_EQ(latin.indexOf(QChar(0x0152)), latin.indexOf(QChar(0x00D8)) + 1);
    EXPECT_EQ(latin.indexOf(QChar(0x0153)), latin.indexOf(QChar(0x00F8)) + 1);
    EXPECT_EQ(code_points(3).size(), 24u);
    EXPECT_EQ(code_points(3)[6], 0x2713u);
    QStringList names;
    for (const auto& group : shell::CHARACTER_GROUPS) names << QString::fromUtf8(group.name);
    EXPECT_EQ(names, (QStringList{"Typography", "Accented Latin", "Symbols & Math", "Arrows & Marks", "Greek"}));
}

TEST(SpecialCharacters, SelectionRulesAndInsertion) {
    QStringList inserted;
    // Stands in for the editor: it records each text and reports success.
    SpecialCharactersDialog dialog([&](const QString& text) {
        inserted << text;
        return true;
    });
    EXPECT_EQ(dialog.windowTitle(), "Special Characters");
    EXPECT_EQ(dialog.size(), QSize(540, 390));
    QList<QPushButton*> buttons = dialog.buttons();
    // The first group has 20 characters. With 11 to a row they fill columns 0 to 10 and then 0 to
    // 8, which gives the two rows checked below.
    ASSERT_EQ(buttons.size(), 20);
    int rows = 0, row = 0, column = 0, span = 0;
    for (int index = 0; index < dialog.grid->count(); ++index) {
        dialog.grid->getItemPosition(index, &row, &column, &span, &span);
        rows = std::max(rows, row + 1);
        EXPECT_EQ(column, index % 11);
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(buttons[0]->toolTip(), "Insert \u201C");
    EXPECT_EQ(buttons[0]->accessibleName(), "Special character \u201C");
    EXPECT_FALSE(dialog.insert_button->isEnabled());
    EXPECT_EQ(dialog.preview->text(), "Selected: —");

    // Typed text is selected whole, inserted, and cleared with the field.
    dialog.custom->setText("ab");
    EXPECT_EQ(dialog.preview->text(), "Selected: ab");
    // A successful insert empties the field, and since the selection came from the field it goes
    // too, which disables the button again.
    dialog.insert_button->click();
    EXPECT_EQ(inserted, QStringList{"ab"});
    EXPECT_EQ(dialog.custom->text(), "");
    EXPECT_EQ(dialog.preview->text(), "Selected: —");
    EXPECT_FALSE(dialog.insert_button->isEnabled());

    // A grid choice stays for repeated insertion, also when the field is emptied after it.
    dialog.category->setCurrentIndex(1);
    dialog.custom->setText("x");
    // The buttons are fetched anew because the grid now shows another group. A button's place
    // equals its character's place in the group string, so the index finds the right one. The
    // click replaces the typed "x" as the selection.
    dialog.buttons()[QString::fromUtf16(shell::CHARACTER_GROUPS[1].characters).indexOf(u'é')]->click();
    EXPECT_EQ(dialog.selected(), "é");
    dialog.insert_button->click();
    // The second click inserts the same character again, so inserting must not drop a choice made
    // in the grid.
    dialog.insert_button->click();
    EXPECT_EQ(inserted, (QStringList{"ab", "é", "é"}));
    EXPECT_EQ(dialog.selected(), "é");

    // Switching the group clears the selection, whatever the field holds.
    dialog.custom->setText("q");
    dialog.category->setCurrentIndex(4);
    EXPECT_EQ(dialog.buttons().size(), 48);
    EXPECT_EQ(dialog.selected(), "");
    // Typing after the switch makes a new selection, so the cleared state does not block the
    // field.
    dialog.custom->setText("qr");
    EXPECT_EQ(dialog.selected(), "qr");

    // Nothing that the editor would drop can be inserted.
    dialog.custom->setText(QString(QChar(0xFFFC)) + QChar(0x2029));
    EXPECT_FALSE(dialog.insert_button->isEnabled());
}

TEST_F(ShellTest, SpecialCharactersGoToTheCaretAndNotIntoAReadOnlyPane) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    type(session, "Cafe");
    prompts->dialog = [](QDialog& shown) {
        auto& dialog = dynamic_cast<SpecialCharactersDialog&>(shown);
        dialog.custom->setText(QStringLiteral("\u00E9\uFFFC\n!"));  // pasted with an object mark and a break
        // Inserting happens while the dialog is open, so the text stays even though the dialog is
        // then rejected. The object mark and the line break are dropped, and "Cafe" becomes
        // "Cafeé!" in a single block.
        dialog.insert_button->click();
        return int(QDialog::Rejected);
    };
    window.commands().at("Special Character…").trigger();
    EXPECT_EQ(text_of(session), "Cafe\u00E9!");
    EXPECT_EQ(session.editor()->core().document()->blockCount(), 1);

    session.editor()->core().set_read_only(true);
    prompts->dialog = [](QDialog&) {
        ADD_FAILURE() << "no picker on a read-only pane";
        return int(QDialog::Rejected);
    };
    // Called directly and not through the menu action, so the read-only check has to sit in the
    // dialog call itself.
    window.dialogs().special_character_dialog();
}

}  // namespace
}  // namespace evrelle::testing
