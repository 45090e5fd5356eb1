// Paragraph settings, headers and footers with the page-number token, title and author, and
// the page-number toggle, as the window runs them on the active manuscript.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "fixtures/paragraph_records.h"
#include "model/mapping/document_format.h"
#include "shell/form_dialog.h"
#include "shell/header_footer_dialog.h"
#include "shell/paragraph_dialog.h"
#include "shell/settings_hooks.h"
#include "shell/status_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QSpinBox>
#include <QTextBlock>

namespace evrelle::testing {
namespace {

// Shared steps for the settings tests: script a dialog's answer, open a small book, read a block,
// and save and reload. The tests run real window commands and then check the live document, the
// settings or the saved file.
class SettingsDialogTest : public ShellTest {
protected:
    // Answers the next dialog of type D with `fill` and OK.
    template <class D>
    void answer(std::function<void(D&)> fill) {
        // The handler stands in for the user at the dialog. It takes over `fill` by move, because
        // the dialog opens later, after `answer` has returned.
        prompts->dialog = [fill = std::move(fill)](QDialog& shown) {
            auto* dialog = dynamic_cast<D*>(&shown);
            // A dialog of another type is recorded as a failure and rejected, so the test goes on
            // without calling `fill` on a null pointer.
            if (!dialog) {
                ADD_FAILURE() << "unexpected dialog " << shown.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            fill(*dialog);
            return int(QDialog::Accepted);
        };
    }
    // A window showing a heading and two body paragraphs.
    shell::DocumentSession& open_book(shell::MainWindow& window) {
        // The records store lengths in twentieths of a point, 1440 to the inch. The heading's 720
        // before is half an inch, which reads back as a top margin of 48 at 96 units to the inch.
        // The heading has no indent and the body paragraphs have 360, so a setting that leaks from
        // one to the other shows up.
        model::ProjectRecord project = model::new_project();
        project.blocks = Json::array(
            {paragraph_block(QStringLiteral("Chapter One"), {{"before", 720}, {"after", 360}, {"firstLine", 0}, {"alignment", 4}}),
             paragraph_block(filler(1, 20), {{"before", 0}, {"after", 120}, {"firstLine", 360}}),
             paragraph_block(filler(2, 20), {{"before", 0}, {"after", 120}, {"firstLine", 360}})});
        EXPECT_TRUE(window.install_project(project, std::nullopt));
        return *window.active_session();
    }
    // Looks the block up by number each time, so the format read from it is the document's present
    // one. Block 0 is the heading, 1 and 2 are the body paragraphs.
    static QTextBlock block(shell::DocumentSession& session, int index) {
        return session.editor()->core().document()->findBlockByNumber(index);
    }
    // Saves through the window and loads the file again, so the checks see what reached the disk
    // and not the project in memory. The file name has to be queued before save() asks for it.
    model::ProjectRecord saved(shell::MainWindow& window, const char* name) {
        prompts->save_names.push_back(file(name));
        EXPECT_TRUE(window.save());
        return model::load(file(name));
    }
};

TEST_F(SettingsDialogTest, ParagraphSettingsShowTheCaretParagraphAndMergeOnlyChangedValues) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = open_book(window);
    editor::PagedEditor& editor = *session.editor();
    QTextCursor caret(editor.core().document());
    // Three characters into the first body paragraph, so that a caret moved to the start of the
    // block or to another block would be noticed.
    caret.setPosition(block(session, 1).position() + 3);
    editor.core().set_cursor(caret);

    answer<shell::ParagraphDialog>([](shell::ParagraphDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Paragraph settings");
        // The dialog shows the caret paragraph in the user's units: 360 / 1440 gives 0.25 inch,
        // 120 / 20 gives 6 points, and a line height of 120 percent gives 1.2.
        EXPECT_EQ(dialog.first_line->value(), 0.25);
        EXPECT_EQ(dialog.after->value(), 6);
        EXPECT_EQ(dialog.line_spacing->value(), 1.2);
        EXPECT_EQ(dialog.tab_interval->value(), 0.5);
        EXPECT_TRUE(dialog.widows->isChecked());
        EXPECT_EQ(dialog.before->accessibleName(), "Space before");
        EXPECT_EQ(dialog.line_spacing->property(shell::HELP_CONTEXT).toString(), "formatter.line_spacing");
        EXPECT_EQ(dialog.widows->property(shell::HELP_CONTEXT).toString(), "formatter.widows_orphans");
        dialog.line_spacing->setValue(1.15);
        // Index 1 applies the change to the whole manuscript; the checks below find it in all
        // three blocks although the caret is in one.
        dialog.scope->setCurrentIndex(1);
        // Widow control is a setting of the project, not of a paragraph, so it is looked for under
        // the record's settings after the save.
        dialog.widows->setChecked(false);
    });
    window.dialogs().paragraph_dialog();
    EXPECT_EQ(editor.core().cursor().position(), block(session, 1).position() + 3) << "the caret stays";
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(block(session, index).blockFormat().lineHeight(), 115) << index;
    // The dialog showed the caret paragraph's 0 before and 0.25 inch indent. Had it written every
    // field to all blocks, the heading would have lost its 48 and gained an indent; only the
    // fields the user changed may be written.
    EXPECT_EQ(block(session, 0).blockFormat().topMargin(), 48) << "the heading keeps its spacing";
    EXPECT_EQ(block(session, 0).blockFormat().textIndent(), 0) << "and its indent";
    EXPECT_TRUE(session.dirty());
    const model::ProjectRecord record = saved(window, "spacing.pmq");
    // Line spacing is stored in percent, so 1.15 becomes 115, while the untouched space before
    // comes back as the same 720 it was opened with.
    EXPECT_EQ(record.blocks[0]["paragraph"]["lineSpacing"], 115);
    EXPECT_EQ(record.blocks[0]["paragraph"]["before"], 720);
    EXPECT_EQ(record.settings["widowOrphanControl"], false);
    EXPECT_EQ(record.settings["tabWidth"], 720);

    // A single undo has to take the line spacing back in the first and the last block alike, so
    // the change to all blocks must form one edit.
    editor.commands().undo();
    EXPECT_EQ(block(session, 0).blockFormat().lineHeight(), 120) << "one undo step";
    EXPECT_EQ(block(session, 2).blockFormat().lineHeight(), 120);

    // A hanging indent on the caret's paragraph only.
    answer<shell::ParagraphDialog>([](shell::ParagraphDialog& dialog) {
        // Minus half an inch is -48 and the left margin is 48, so the first line starts at 0 and
        // the following lines at 48. The scope is left alone here, which limits the change to the
        // caret's paragraph.
        dialog.first_line->setValue(-0.5);
        dialog.left->setValue(0.5);
    });
    // Puts the caret back in the first body paragraph, so the dialog's target does not depend on
    // where the undo left it.
    editor.core().set_cursor(caret);
    window.dialogs().paragraph_dialog();
    EXPECT_EQ(block(session, 1).blockFormat().textIndent(), -48);
    EXPECT_EQ(block(session, 1).blockFormat().leftMargin(), 48);
    EXPECT_EQ(block(session, 2).blockFormat().leftMargin(), 0);
}

// Every form opens with the keyboard in its first field, so typing never lands on OK.
TEST_F(SettingsDialogTest, FormsOpenWithTheKeyboardInTheirFirstField) {
    shell::MainWindow& window = make_window();
    open_book(window);
    std::vector<QString> seen;
    prompts->dialog = [&seen](QDialog& shown) {
        auto* form = dynamic_cast<shell::FormDialog*>(&shown);
        // A dialog that is not a form is turned away before its title is recorded, so the count at
        // the end comes out short and the test fails.
        if (!form) return int(QDialog::Rejected);
        seen.push_back(shown.windowTitle());
        // Keyboard focus exists only in an active window, so the handler shows the dialog itself
        // and waits for activation before it asks which widget has the focus.
        shown.show();
        QApplication::setActiveWindow(&shown);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown)) << shown.windowTitle().toStdString();
        QWidget* focused = QApplication::focusWidget();
        // The null check matters: with no focused widget the button check below would pass, since
        // casting a null pointer gives null.
        EXPECT_TRUE(focused && focused == form->first_field()) << shown.windowTitle().toStdString();
        EXPECT_FALSE(qobject_cast<QPushButton*>(focused)) << shown.windowTitle().toStdString();
        shown.hide();
        // Rejecting leaves the manuscript as it was, so each of the three forms opens on the same
        // book.
        return int(QDialog::Rejected);
    };
    window.dialogs().page_setup();
    window.dialogs().paragraph_dialog();
    window.dialogs().header_dialog();
    EXPECT_EQ(seen.size(), 3u);
}

TEST(PageNumberToken, IsAddedToTheCentreFooterAndRemovedWithItsWhiteSpace) {
    // Adding trims the centre footer and joins the token with one space: "  Chapter " becomes
    // "Chapter {page}". A token already in any field, as in the third case, means nothing is
    // added. Removing closes the gap: "Page {page}  of X" becomes "Page of X". The fourth case has
    // no header and four footer texts, and both must come out with exactly three.
    const struct {
        Json header, footer;
        bool enabled;
        Json expected_header, expected_footer;
    } cases[] = {
        {{"", "", ""}, {"", "", ""}, true, {"", "", ""}, {"", "{page}", ""}},
        {{"", "", ""}, {"", "  Chapter ", ""}, true, {"", "", ""}, {"", "Chapter {page}", ""}},
        {{"{page}", "", ""}, {"", "x", ""}, true, {"{page}", "", ""}, {"", "x", ""}},
        {nullptr, {"a", "b", "c", "d"}, true, {"", "", ""}, {"a", "b {page}", "c"}},
        {{"Page {page}  of X", "{page}", ""}, {"", "", " {page}"}, false, {"Page of X", "", ""}, {"", "", ""}},
    };
    for (const auto& c : cases) {
        Json settings = Json::object();
        // A null header in the table means the key is left out altogether, which tests that a
        // missing header is filled in with three empty texts.
        if (!c.header.is_null()) settings["header"] = c.header;
        settings["footer"] = c.footer;
        shell::set_page_numbers_enabled(settings, c.enabled);
        EXPECT_EQ(settings["header"], c.expected_header) << c.footer.dump();
        EXPECT_EQ(settings["footer"], c.expected_footer) << c.footer.dump();
        EXPECT_EQ(shell::page_numbers_enabled(settings), c.enabled);
    }
}

TEST_F(SettingsDialogTest, HeadersAndFootersWriteTextsTokenStartAndSuppression) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = open_book(window);
    editor::PagedEditor& editor = *session.editor();
    // Written straight into the project, past the dialog, because the dialog's own field could not
    // produce this value.
    editor.core().project().settings["pageStart"] = 0;  // outside the field's range, from elsewhere
    editor.core().project().settings["header"] = Json::array({"{title}", "", ""});

    answer<shell::HeaderFooterDialog>([](shell::HeaderFooterDialog& dialog) {
        EXPECT_FALSE(dialog.page_numbers->isChecked());
        EXPECT_FALSE(dialog.page_start->isEnabled());
        EXPECT_EQ(dialog.texts[0]->text(), "{title}");
        EXPECT_EQ(dialog.page_numbers->property(shell::HELP_CONTEXT).toString(), "formatter.page_numbers");
        EXPECT_EQ(dialog.texts[5]->property(shell::HELP_CONTEXT).toString(), "formatter.running_headers");
        QStringList labels;
        // Rows without a label item are skipped, so the list holds the labelled rows in their
        // order on the form. That order also gives the index into `texts`: 0 to 2 are the header
        // fields and 3 to 5 the footer fields.
        for (int row = 0; row < dialog.form->rowCount(); ++row)
            if (auto* item = dialog.form->itemAt(row, QFormLayout::LabelRole))
                labels << qobject_cast<QLabel*>(item->widget())->text();
        EXPECT_EQ(labels, (QStringList{"Header left", "Header center", "Header right", "Footer left", "Footer center",
                                       "Footer right", "Start numbering at"}));
        QStringList hints;
        // Word wrap is what tells the hint from the field labels, so exactly one wrapping label
        // may exist in the dialog.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->wordWrap()) hints << label->text();
        EXPECT_EQ(hints, QStringList{"You can also place {page} manually in any header or footer field. Use {title} "
                                     "and {author} for book details."});
        dialog.texts[2]->setText("{author}");
        // Ticking the box enables the start field at once, but the token reaches the centre footer
        // only through the accepted dialog.
        dialog.page_numbers->setChecked(true);
        EXPECT_TRUE(dialog.page_start->isEnabled());
        dialog.omit_header->setChecked(true);
    });
    window.dialogs().header_dialog();
    // Kept by reference and read again after the second dialog, so both dialogs must change this
    // project's settings in place.
    const Json& settings = session.project().settings;
    EXPECT_EQ(settings["header"], (Json{"{title}", "", "{author}"}));
    EXPECT_EQ(settings["footer"], (Json{"", "{page}", ""}));
    EXPECT_EQ(settings["pageStart"], 0) << "an untouched start stays";
    // Leaving out the header is stored on the first block's format and not in the settings, and
    // the footer has a flag of its own that must stay unset.
    EXPECT_TRUE(block(session, 0).blockFormat().boolProperty(model::slot::SUPPRESS_HEADER));
    EXPECT_FALSE(block(session, 0).blockFormat().boolProperty(model::slot::SUPPRESS_FOOTER));
    window.refresh_now();
    EXPECT_TRUE(window.menus().page_numbers_action->isChecked());

    // Turning them off removes the token the author typed anywhere; the number is written once touched.
    editor.core().project().settings["header"] = Json::array({"Page {page}", "", ""});
    answer<shell::HeaderFooterDialog>([](shell::HeaderFooterDialog& dialog) {
        EXPECT_TRUE(dialog.page_numbers->isChecked());
        EXPECT_TRUE(dialog.omit_header->isChecked());
        // Removal reaches both places: "Page {page}" in the header becomes "Page" and the centre
        // footer becomes empty.
        dialog.page_numbers->setChecked(false);
        // The start number is written because it was changed, even though page numbers are
        // switched off in the same dialog.
        dialog.page_start->setValue(5);
    });
    window.dialogs().header_dialog();
    EXPECT_EQ(settings["header"], (Json{"Page", "", ""}));
    EXPECT_EQ(settings["footer"], (Json{"", "", ""}));
    EXPECT_EQ(settings["pageStart"], 5);
    window.refresh_now();
    EXPECT_FALSE(window.menus().page_numbers_action->isChecked());
}

TEST_F(SettingsDialogTest, PageNumbersToggleAndTitleAndAuthor) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    QAction& numbers = window.commands().at("Page Numbers");
    numbers.trigger();
    EXPECT_EQ(session.project().settings["footer"], (Json{"", "{page}", ""}));
    EXPECT_TRUE(numbers.isChecked());
    numbers.trigger();
    EXPECT_EQ(session.project().settings["footer"], (Json{"", "", ""}));

    // Read-only: the check mark goes back and nothing changes.
    session.editor()->core().set_read_only(true);
    // Cleared after the two toggles, so that a dirty session below could come only from the
    // trigger on the read-only manuscript.
    session.set_dirty(false);
    // Triggering a checkable action flips its mark before the command runs, so a refused command
    // has to put the mark back itself.
    numbers.trigger();
    EXPECT_FALSE(numbers.isChecked());
    EXPECT_EQ(session.project().settings["footer"], (Json{"", "", ""}));
    EXPECT_FALSE(session.dirty());
    session.editor()->core().set_read_only(false);

    answer<shell::FormDialog>([](shell::FormDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Project details");
        const QList<QLineEdit*> fields = dialog.findChildren<QLineEdit*>();
        // Guards the two index accesses. The assertion leaves only this callback, so the test goes
        // on and the dialog is still accepted.
        ASSERT_EQ(fields.size(), 2);
        fields[0]->setText("");
        fields[1]->setText("  A. Writer ");
    });
    window.commands().at("Title and author…").trigger();
    EXPECT_EQ(session.project().manifest["title"], "");
    EXPECT_EQ(session.project().manifest["author"], "  A. Writer ") << "kept as typed";
    EXPECT_TRUE(session.dirty());
}

TEST_F(SettingsDialogTest, RemovingParagraphSpacingFromTheMenus) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = open_book(window);
    QTextCursor caret(session.editor()->core().document());
    caret.setPosition(block(session, 1).position());
    session.editor()->core().set_cursor(caret);
    // Works on the caret's paragraph: its bottom margin drops to 0 while the heading keeps its 48.
    // The whole-manuscript command below clears the heading too and leaves the caret where it was.
    window.commands().at("Remove Space Between Paragraphs").trigger();
    EXPECT_EQ(block(session, 1).blockFormat().bottomMargin(), 0);
    EXPECT_EQ(block(session, 0).blockFormat().topMargin(), 48);
    window.commands().at("Remove Paragraph Spacing — Whole Manuscript").trigger();
    EXPECT_EQ(block(session, 0).blockFormat().topMargin(), 0);
    EXPECT_EQ(session.editor()->core().cursor().position(), block(session, 1).position());
    EXPECT_TRUE(session.dirty());
}

TEST_F(SettingsDialogTest, WhileABoxTextIsEditedTheBoxTakesTheParagraphCommands) {
    Registry registry;
    QStringList calls;
    bool editing = true;
    // The three hooks say whether a box is being edited, open the box's paragraph dialog and
    // remove its spacing. Each of the last two notes its call, so the order and the `whole` flag
    // can be compared at the end.
    registry.install(shell::TextBoxEditing{
        [&](editor::PagedEditor&) { return editing; },
        [&](editor::PagedEditor&) { calls << "paragraph dialog"; },
        [&](editor::PagedEditor&, bool whole) { calls << (whole ? "remove all" : "remove selected"); }});
    windows.push_back(std::make_unique<shell::MainWindow>(data(), false, shell::WindowOptions{manual_timings(), prompts, &registry}));
    shell::MainWindow& window = *windows.back();
    shell::DocumentSession& session = open_book(window);
    prompts->dialog = [](QDialog& dialog) {
        ADD_FAILURE() << "the manuscript's dialog opened: " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
    };
    session.editor()->core().set_read_only(true);
    window.dialogs().paragraph_dialog();  // the box's own dialog, even on a read-only manuscript
    window.dialogs().remove_paragraph_spacing(true);  // but no edit of a read-only manuscript
    session.editor()->core().set_read_only(false);
    window.dialogs().remove_paragraph_spacing(true);
    window.dialogs().remove_paragraph_spacing();
    // Four commands leave three entries, because the removal on the read-only manuscript must not
    // reach the box. Passing true gives "remove all" and the default gives "remove selected".
    EXPECT_EQ(calls, (QStringList{"paragraph dialog", "remove all", "remove selected"}));
    EXPECT_EQ(block(session, 0).blockFormat().topMargin(), 48) << "the manuscript is untouched";
}

}  // namespace
}  // namespace evrelle::testing
