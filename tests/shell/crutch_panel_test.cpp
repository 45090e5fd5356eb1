// The crutch-words panel: loading from the manuscript, which rows it stores, the texts it shows,
// and what it asks of the session's highlighter.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "model/record/crutch_words.h"
#include "shell/crutch_highlighter.h"
#include "shell/crutch_panel.h"
#include "shell/menus.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

namespace evrelle::testing {
namespace {

// Counts what the panel asks of the highlighter.
class RecordingHighlighter : public shell::CrutchHighlighter {
public:
    using CrutchHighlighter::CrutchHighlighter;
    // Neither override calls the base class, so requests are counted and no highlighting is done.
    void schedule() override { ++scheduled; }
    void refresh() override { ++refreshed; }
    int scheduled = 0;
    int refreshed = 0;
};

// The pointers in fakes do not own their highlighters; they are valid only as long as the owner
// that received them from the factory.
class CrutchPanelTest : public ShellTest {
protected:
    // The factory has to be in the registry before the window is built, because the window makes
    // its highlighter through it while it is being set up.
    shell::MainWindow& window_with_fake() {
        registry.edit<shell::CrutchHooks>().make = [this](editor::PagedEditor& editor) {
            auto fake = std::make_unique<RecordingHighlighter>(editor);
            // The address is noted before the unique_ptr is handed over; after the return the
            // caller owns the highlighter.
            fakes.push_back(fake.get());
            return fake;
        };
        shell::WindowOptions options{manual_timings(), prompts};
        options.registry = &registry;
        windows.push_back(std::make_unique<shell::MainWindow>(data(), false, std::move(options)));
        return *windows.back();
    }
    // Relies on the first action of the crutch menu being a QWidgetAction whose default widget is
    // the panel; both casts are dereferenced without a check.
    static shell::CrutchPanel& panel(shell::MainWindow& window) {
        auto* entry = qobject_cast<QWidgetAction*>(window.menus().crutch->actions().front());
        return *qobject_cast<shell::CrutchPanel*>(entry->defaultWidget());
    }
    // The row's text as the author's last keystroke leaves it.
    static void type_into(shell::CrutchPanel& panel, int row, const QString& text) {
        QLineEdit* field = panel.crutch_rows[size_t(row)].second;
        // QLineEdit::setText does not emit textEdited, which Qt keeps for the user's own edits, so
        // the signal is emitted by hand on the next line.
        field->setText(text);
        emit field->textEdited(text);
    }
    // A manuscript without the setting gives a null Json, which the tests read as "nothing stored
    // yet".
    static Json stored(shell::MainWindow& window) { return window.editor()->core().project().settings.value("crutchWords", Json()); }

    Registry registry;
    std::vector<RecordingHighlighter*> fakes;
};

TEST_F(CrutchPanelTest, LoadsTheDefaultsAndStoresOnlyValidDistinctWords) {
    shell::MainWindow& window = window_with_fake();
    shell::CrutchPanel& crutch = panel(window);
    ASSERT_EQ(fakes.size(), 1u);
    EXPECT_TRUE(fakes[0]->session_enabled);
    EXPECT_GE(fakes[0]->scheduled, 1);
    EXPECT_EQ(window.menus().crutch_button->accessibleName(), "Crutch words");
    // Rows count from 0 and their accessible names from 1, so index 3 is "Crutch word 4".
    EXPECT_EQ(crutch.crutch_rows[3].second->accessibleName(), "Crutch word 4");
    EXPECT_EQ(crutch.crutch_rows[3].first->accessibleName(), "Enable crutch word 4");

    // Emitting the signal makes the panel load its rows without a menu popping up on the screen.
    emit window.menus().crutch->aboutToShow();
    EXPECT_TRUE(crutch.crutch_master->isChecked());
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(crutch.crutch_rows[size_t(row)].second->text(), model::DEFAULT_WORDS()[row]);
        EXPECT_TRUE(crutch.crutch_rows[size_t(row)].first->isChecked());
    }
    // Showing the defaults must not write them into the manuscript; the setting appears with the
    // first accepted change.
    EXPECT_TRUE(stored(window).is_null());

    const QString single = "Enter a single word in each row; phrases and punctuation are not accepted. Change not saved yet.";
    const QString duplicate = "Each word must be different so its color stays unambiguous. Change not saved yet.";
    // Two words in one row are refused: the message changes, but the setting, the highlighter and
    // the dirty flag stay untouched.
    type_into(crutch, 0, "well known");
    EXPECT_EQ(crutch.crutch_message->text(), single);
    EXPECT_TRUE(stored(window).is_null());
    EXPECT_EQ(fakes[0]->refreshed, 0);
    EXPECT_FALSE(window.active_session()->dirty());

    // A typographic apostrophe is accepted inside a word. This first accepted edit stores all ten
    // rows, not just the changed one, and asks for one refresh.
    type_into(crutch, 0, QStringLiteral("O\u2019Brien"));
    EXPECT_EQ(crutch.crutch_message->text(), shell::CrutchPanel::NORMAL_MESSAGE);
    EXPECT_EQ(stored(window)[0], (Json{{"word", "O\u2019Brien"}, {"enabled", true}}));
    EXPECT_EQ(stored(window).size(), 10u);
    EXPECT_EQ(fakes[0]->refreshed, 1);
    EXPECT_TRUE(window.active_session()->dirty());

    // Refused as a duplicate although typed in capitals; the stored row keeps "really".
    type_into(crutch, 4, "JUST");
    EXPECT_EQ(crutch.crutch_message->text(), duplicate);
    EXPECT_EQ(stored(window)[4]["word"], "really");
    // An empty row is no error: it is stored with an empty word and switched off.
    type_into(crutch, 4, "");
    EXPECT_EQ(stored(window)[4], (Json{{"word", ""}, {"enabled", false}}));

    crutch.crutch_master->setChecked(false);
    EXPECT_EQ(window.editor()->core().project().settings["crutchEnabled"], false);
    EXPECT_FALSE(fakes[0]->is_enabled());

    // A refused text is replaced by the stored words the next time the menu opens.
    type_into(crutch, 1, "3rd");
    emit window.menus().crutch->aboutToShow();
    EXPECT_EQ(crutch.crutch_rows[1].second->text(), "that");
    // The master switch was stored as false above, so loading again must not turn it back on.
    EXPECT_FALSE(crutch.crutch_master->isChecked());
}

TEST_F(CrutchPanelTest, AReadOnlyPaneChangesNothing) {
    shell::MainWindow& window = window_with_fake();
    shell::CrutchPanel& crutch = panel(window);
    emit window.menus().crutch->aboutToShow();
    // Set after the panel has loaded, so the controls hold real words and only the pane's state
    // can stop the two changes below.
    window.editor()->core().set_read_only(true);
    type_into(crutch, 0, "so");
    crutch.crutch_rows[2].first->setChecked(false);
    EXPECT_TRUE(stored(window).is_null());
    EXPECT_EQ(fakes[0]->refreshed, 0);
}

TEST_F(CrutchPanelTest, TheKeyboardReachesEveryControlAndClosesTheMenus) {
    shell::MainWindow& window = window_with_fake();
    shell::CrutchPanel& crutch = panel(window);
    // Author Tools carries the panel as a submenu; a stand-in menu does here.
    QMenu tools(QStringLiteral("Author Tools"));
    QMenu* menu = window.menus().crutch;
    tools.addMenu(menu);
    const auto open_by_keyboard = [&] {
        tools.popup(QPoint(10, 10));
        // Down selects the submenu's entry and Right opens it; the focus must then already be on
        // the master switch.
        QTest::keyClick(&tools, Qt::Key_Down);
        QTest::keyClick(&tools, Qt::Key_Right);
        ASSERT_TRUE(menu->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), crutch.crutch_master);
    };
    open_by_keyboard();

    // Tab goes through the master switch, each row's box and field, and "Done", then round.
    QStringList names;
    // One master switch, ten rows of two controls and "Done" make 22 stops, so the 23rd name is
    // the master switch again. Row n's field has index 2n, which puts row 10 at 20.
    for (int step = 0; step < 23; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Controls without an accessible name are taken for buttons and give their text; a text
        // field without one would make this cast null.
        names << (focused->accessibleName().isEmpty() ? qobject_cast<QAbstractButton*>(focused)->text()
                                                       : focused->accessibleName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    ASSERT_EQ(names.size(), 23);
    EXPECT_EQ(names[0], "Highlight crutch words");
    EXPECT_EQ(names[1], "Enable crutch word 1");
    EXPECT_EQ(names[2], "Crutch word 1");
    EXPECT_EQ(names[20], "Crutch word 10");
    EXPECT_EQ(names[21], "Done");
    EXPECT_EQ(names[22], "Highlight crutch words");
    // The loop's last Tab moved on from the master switch to the first row's box, so one step back
    // returns to the switch and another wraps round to "Done".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), crutch.crutch_master);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), crutch.done);
    EXPECT_TRUE(menu->isVisible());

    // A word typed by keyboard is stored; Escape then closes the panel and Author Tools alike.
    crutch.crutch_rows[0].second->setFocus();
    // End drops any selection and puts the caret behind the word, so the "s" is appended and does
    // not replace the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), "s");
    EXPECT_EQ(json_text(stored(window)[0], "word"), model::DEFAULT_WORDS()[0] + "s");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(tools.isVisible());

    // Opened a second time because Escape closed both menus; Space on "Done" must close them in
    // the same way.
    open_by_keyboard();
    crutch.done->setFocus();
    QTest::keyClick(crutch.done, Qt::Key_Space);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(tools.isVisible());
}

}  // namespace
}  // namespace evrelle::testing
