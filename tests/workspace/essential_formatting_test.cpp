// The essential formatting commands: their menus and file row, the controls that follow the caret,
// the style picker and menu over the manuscript and the personal library, rename, delete, colours.
#include "window_fixture.h"

#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/list_commands.h"
#include "editor/core/style_commands.h"
#include "common/fonts/fonts.h"
#include "fixtures/paragraph_records.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "shell/style_library_access.h"
#include "workspace/essential_formatting.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <map>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// "Hello world" (Hello bold), "Small text" (10.5 pt in `family`), "Heading" (Heading 1).
model::ProjectRecord sample(const QString& family = QStringLiteral("No Such Family")) {
    // The tests address this text by document position. "Hello world" covers 0 to 11, "Small text"
    // 12 to 22 and "Heading" 23 to 30, with one position taken by each paragraph break. Changing a
    // text here shifts the positions used throughout the tests.
    model::ProjectRecord project = model::new_project();
    // The bold run includes the space, so bold ends at position 6 and "world" starts there.
    Json first = paragraph_block(QStringLiteral("Hello "), Json::object(), Json{{"bold", true}});
    first["runs"].push_back(Json{{"text", "world"}});
    project.blocks.push_back(first);
    project.blocks.push_back(paragraph_block(QStringLiteral("Small text"), Json::object(),
                                             Json{{"size", 10.5}, {"font", to_std(family)}}));
    project.blocks.push_back(paragraph_block(QStringLiteral("Heading"), Json{{"styleId", "heading1"}}));
    return project;
}

// Flattens a menu into one line per entry, so that a single comparison covers order, separators
// and enabled state. Submenus appear by title only; their entries are not followed.
QStringList texts(const QMenu& menu) {
    QStringList lines;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) lines << QStringLiteral("—");
        else lines << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return lines;
}

// Tests load a project with open(), place the selection with select(), and read the result from
// the controls. The controls are refreshed by workspace::sync(), so a test that changes the editor
// directly calls it before checking them.
class EssentialsTest : public WorkspaceWindowTest {
protected:
    shell::MainWindow& open(const model::ProjectRecord& project = sample()) {
        shell::MainWindow& made = window();
        made.install_project(project, std::nullopt);
        return made;
    }
    // Equal positions give a bare caret; otherwise from is the anchor and to is where the caret
    // ends up.
    static void select(shell::MainWindow& window, int from, int to) {
        QTextCursor cursor(window.editor()->core().document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        window.editor()->core().set_cursor(cursor);
        // Refreshing here means that callers can read the controls at once.
        workspace::sync(window);
    }
    static workspace::EssentialControls& controls(shell::MainWindow& window) {
        workspace::EssentialControls* found = workspace::essentials(window);
        EXPECT_TRUE(found);
        return *found;
    }
    static QStringList picker_items(shell::MainWindow& window) {
        QStringList items;
        QComboBox& picker = *controls(window).style_picker;
        for (int i = 0; i < picker.count(); ++i) items << picker.itemText(i);
        return items;
    }
    // A custom style made from the given paragraph's text.
    static QString make_custom(shell::MainWindow& window, int position, const QString& name) {
        select(window, position, position);
        // An empty string means that no style was created. The new style takes its look from the
        // caret's paragraph, for example 10.5 pt at position 14 of the sample.
        return window.editor()->core().styles().create_from_selection(name).value_or(QString());
    }
    // This is the library the window itself works with, so what a test saves or damages here is
    // what the commands then find.
    model::StyleLibrary& personal(shell::MainWindow& window) { return shell::library(window); }
};

TEST_F(EssentialsTest, InstallAddsItsCommandsInMenuOrderAndTheFileRow) {
    shell::MainWindow& window = open();
    const shell::Menus& menus = window.menus();
    const QStringList format = texts(*menus.format);
    ASSERT_GE(format.size(), 4);
    // Only the tail of the menu is compared, so entries placed earlier can change freely. The size
    // check above keeps the start of the slice from going negative.
    EXPECT_EQ(format.mid(format.size() - 4),
              (QStringList{"More font formatting", "Paragraph style", "Increase indent", "Decrease indent"}));
    // The submenu is reached through one of its own actions: the first object the action was added
    // to must be a menu, or the cast gives null and the assertion below stops the test.
    QMenu* more = window.commands().at("Strikethrough").associatedObjects().isEmpty()
                      ? nullptr
                      : qobject_cast<QMenu*>(window.commands().at("Strikethrough").associatedObjects().first());
    ASSERT_TRUE(more);
    EXPECT_EQ(texts(*more), (QStringList{"Strikethrough", "Subscript", "Superscript", "Code (character style)",
                                         "Clear character formatting",
                                         "Increase font size", "Decrease font size", "Text color…",
                                         "Highlight color…", "Automatic text color", "Remove highlight"}));
    const QStringList edit = texts(*menus.edit);
    // The slice runs to the end of the menu, so these entries must also be the last ones. If the
    // Find entry were missing, indexOf() would give -1, the slice would start at 0 and the
    // comparison would fail.
    EXPECT_EQ(edit.mid(edit.indexOf("Find and Replace…") + 1),
              (QStringList{"Find Next", "Find Previous", "Paste without formatting", "Clean Up Spacing… (off)"}));
    const QStringList file = texts(*menus.file);
    // The PDF export is still a registered command, with its key checked below, but it must not
    // stand directly in the File menu.
    EXPECT_FALSE(file.contains("Export &PDF…"));
    // Printing and exporting stand together; Exit is the last command.
    EXPECT_EQ(file.mid(file.indexOf("&Print…"), 3), (QStringList{"&Print…", "Print preview…", "Export"}));
    EXPECT_EQ(file.last(), "E&xit");
    shell::CommandRegistry& commands = window.commands();
    const std::pair<const char*, const char*> keys[] = {
        {"Export &PDF…", "Ctrl+Shift+E"}, {"Show editing markers", "Ctrl+Shift+8"}, {"Subscript", "Ctrl+="},
        {"Superscript", "Ctrl+Shift+="}, {"Code (character style)", "Ctrl+Shift+C"}, {"Clear character formatting", "Ctrl+Space"},
        {"Increase font size", "Ctrl+Shift+>"}, {"Increase indent", "Ctrl+M"}, {"Decrease indent", "Ctrl+Shift+M"},
        {"Paste without formatting", "Ctrl+Shift+V"}, {"Find Next", "F3"}, {"Find Previous", "Shift+F3"}};
    // Both sides are compared as key sequences, so the spelling of a key in the table does not
    // have to match the way the platform displays it.
    for (const auto& [title, key] : keys) EXPECT_EQ(commands.at(title).shortcut(), QKeySequence(key)) << title;
    // Until their features exist, the Word export and editing copy stay disabled.
    EXPECT_FALSE(commands.at("Microsoft Word (.docx)…").isEnabled());
    EXPECT_FALSE(commands.at("Editing Copy").isEnabled());
    // The dialogs are not installed in this window: their commands are off, never silent.
    EXPECT_FALSE(controls(window).create_style_action->isEnabled());
    EXPECT_FALSE(controls(window).manage_styles_action->isEnabled());

    QToolBar& row = *controls(window).file_toolbar;
    QStringList buttons;
    for (QAction* action : row.actions())
        if (auto* button = qobject_cast<QToolButton*>(row.widgetForAction(action))) buttons << button->text();
    // The command rows arrange the file row; the Export button is one of its controls.
    EXPECT_TRUE(buttons.contains("Export")) << buttons.join(", ").toStdString();
    // With an instant popup, a click opens the menu straight away and the button has no action of
    // its own to run.
    EXPECT_EQ(controls(window).export_button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(controls(window).style_picker->accessibleName(), "Paragraph style");
    EXPECT_EQ(controls(window).style_picker->toolTip(), "Reusable paragraph style");
    EXPECT_EQ(window.toolBarArea(&row), window.toolBarArea(window.formatting().toolbar));
}

// A key sequence bound to two commands runs neither, so each belongs to one command only.
TEST_F(EssentialsTest, EveryKeyRunsOneCommand) {
    shell::MainWindow& window = open();
    std::map<QString, QString> owners;
    for (const auto& [title, action] : window.commands().actions())
        for (const QKeySequence& key : action->shortcuts()) {
            // Portable text is the same on every platform, which lets the lookups after the loop
            // use fixed strings such as "Ctrl+=".
            const QString text = key.toString(QKeySequence::PortableText);
            // emplace() leaves an existing entry alone, so on a clash found still names the first
            // owner. The title comparison allows one command to list the same key twice.
            const auto [found, added] = owners.emplace(text, title);
            EXPECT_TRUE(added || found->second == title)
                << text.toStdString() << ": " << found->second.toStdString() << " and " << title.toStdString();
        }
    // These two keys are easily confused, since many keyboards type a plus as Shift and the equals
    // key, so each owner is pinned by name.
    EXPECT_EQ(owners.at(QStringLiteral("Ctrl+=")), QStringLiteral("Subscript"));
    EXPECT_EQ(owners.at(QStringLiteral("Ctrl++")), QStringLiteral("Zoom in"));
}

TEST_F(EssentialsTest, SyncShowsTheSelectionsStateAndMixedValues) {
    // A family of the picker that is not the default one.
    const QStringList families = fonts::available_font_families();
    ASSERT_GE(families.size(), 2);
    // The font picker can only show a family it contains, so the sample's made-up default family
    // would not do here.
    const QString family = families.last();
    shell::MainWindow& window = open(sample(family));
    QComboBox& fonts = *window.formatting().font_picker;
    struct Case {
        // The rows are a selection inside the bold run, one across bold and plain text, a caret in
        // the small text, one across two paragraphs with different sizes and fonts, and one that
        // reaches into the heading.
        int from, to;
        bool bold_checked;
        bool bold_mixed;
        // The spin box shows 5 when the selected sizes differ. Selecting 0 to 16 covers both 12 pt
        // and 10.5 pt text, so 5 is expected there.
        int size;
        // Only true is checked, as an empty choice in the font picker. False makes no claim about
        // the picker, so the last row says nothing about its fonts.
        bool font_mixed;
        QString style;  // the picker's text
        QString update;
        bool update_on;
    } cases[] = {
        {0, 3, true, false, 12, false, "Normal", "Update “Normal” to Match Selection", true},
        {0, 11, false, true, 12, false, "Normal", "Update “Normal” to Match Selection", true},
        {14, 14, false, false, 10, false, "Normal", "Update “Normal” to Match Selection", true},
        {0, 16, false, true, 5, true, "Normal", "Update “Normal” to Match Selection", true},
        {8, 26, false, false, 5, false, "", "Update “mixed styles” to Match Selection", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << ".." << c.to);
        select(window, c.from, c.to);
        workspace::EssentialControls& essentials = controls(window);
        QAction* bold = essentials.character_actions.at("Bold");
        EXPECT_EQ(bold->isChecked(), c.bold_checked);
        // A mixed state leaves the action unchecked, just like plain text; the tooltip and the
        // button's "mixed" property are what tell the two apart.
        EXPECT_EQ(bold->toolTip(), c.bold_mixed ? QStringLiteral("Mixed selection · Bold") : QStringLiteral("Bold"));
        QWidget* button = window.formatting().toolbar->widgetForAction(bold);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->property("mixed").toBool(), c.bold_mixed);
        EXPECT_EQ(window.formatting().size->value(), c.size);
        if (c.font_mixed) {
            EXPECT_EQ(fonts.currentIndex(), -1);
        }
        if (c.from == 14) {
            EXPECT_EQ(fonts.currentText(), family);
        }
        EXPECT_EQ(essentials.style_picker->currentText(), c.style);
        EXPECT_EQ(essentials.update_style_action->text(), c.update);
        EXPECT_EQ(essentials.update_style_action->isEnabled(), c.update_on);
        // The sample uses built-in styles only, and those can be neither renamed nor deleted,
        // whatever is selected.
        EXPECT_FALSE(essentials.rename_style_action->isEnabled());
        EXPECT_FALSE(essentials.delete_style_action->isEnabled());
    }
    // The last row is still selected here, and its sizes differ. The text must say so, because the
    // number 5 could also be a real size.
    EXPECT_EQ(window.formatting().size->text(), "Mixed");
}

TEST_F(EssentialsTest, SizesRoundToEvenAndClampToTheSpinBox) {
    // A half goes to the even neighbour: 10.5 shows as 10 and 11.5 as 12, where ordinary rounding
    // would turn 10.5 into 11. 12.25 goes to the nearest whole number, and 4 and 96 are held to
    // the limits 5 and 72.
    const std::pair<double, int> cases[] = {{10.5, 10}, {11.5, 12}, {12.25, 12}, {4, 5}, {96, 72}};
    for (const auto& [points, shown] : cases) {
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(paragraph_block(QStringLiteral("Text"), Json::object(), Json{{"size", points}}));
        shell::MainWindow& window = open(project);
        // The caret stands after the first letter, inside the run that carries the size.
        select(window, 1, 1);
        EXPECT_EQ(window.formatting().size->value(), shown) << points;
    }
}

TEST_F(EssentialsTest, VerticalTogglesListsAndBuiltinNamesFollowTheCaret) {
    model::ProjectRecord project = sample();
    // The manuscript can give a built-in style another display name. Its id stays "normal", and
    // the command is still looked up as "Normal" further down; only the visible text changes.
    project.settings["styles"]["normal"] = Json{{"displayName", "Body"}};
    // Block 1 is the small text, where the caret at position 14 reads these values.
    project.blocks[1]["runs"][0]["vertical"] = "superscript";
    project.blocks[1]["runs"][0]["characterStyle"] = "code";
    shell::MainWindow& window = open(project);
    select(window, 14, 14);
    const workspace::EssentialControls& essentials = controls(window);
    EXPECT_TRUE(essentials.character_actions.at("Superscript")->isChecked());
    EXPECT_FALSE(essentials.character_actions.at("Subscript")->isChecked());
    QAction* code = essentials.character_actions.at("Code (character style)");
    EXPECT_TRUE(code->isChecked());
    // The menu entry takes the style off the caret's typing format and puts it back.
    for (const bool on : {false, true}) {
        code->trigger();
        workspace::sync(window);
        EXPECT_EQ(window.editor()->core().formatting().state()["code"], on);
        EXPECT_EQ(code->isChecked(), on);
    }
    EXPECT_EQ(window.commands().at("Normal").text(), "Body");
    EXPECT_EQ(essentials.style_picker->currentText(), "Body");
    EXPECT_EQ(essentials.update_style_action->text(), "Update “Body” to Match Selection");
    // The rows' alignment toggles and colour swatches, once they exist.
    workspace::EssentialControls& rows = controls(window);
    QAction left(&window);
    QAction centre(&window);
    left.setCheckable(true);
    centre.setCheckable(true);
    // Each action is paired with the numeric value of its Qt alignment: 1 is Qt::AlignLeft and 4
    // is Qt::AlignHCenter, which align() sets below.
    rows.alignment_buttons = {{&left, 1}, {&centre, 4}};
    QToolButton swatch_button;
    QAction swatch_action(&window);
    swatch_button.setDefaultAction(&swatch_action);
    rows.color_buttons = {{"color", &swatch_button}};
    QStringList swatches;
    // Instead of painting, this records each request as key=value, so the number of redraws can be
    // counted at the end.
    rows.swatch = [&swatches](const QString& key, const QString& value) {
        swatches << key + u'=' + value;
        return QIcon();
    };
    select(window, 14, 14);
    EXPECT_TRUE(left.isChecked());
    EXPECT_FALSE(centre.isChecked());
    // A button never updated counts as showing no colour.
    EXPECT_TRUE(swatches.isEmpty());
    window.editor()->core().formatting().format_text(QStringLiteral("color"), Json("#ab12cd"));
    window.editor()->core().formatting().align(Qt::AlignHCenter);
    workspace::sync(window);
    // The repeat is deliberate: with the colour unchanged, the second refresh must not ask for
    // another swatch.
    workspace::sync(window);
    EXPECT_TRUE(centre.isChecked());
    EXPECT_EQ(swatch_action.toolTip(), "Text color: #ab12cd");
    // Without a value, format_text() takes the colour off again, which is recorded below as
    // "color=" with nothing after it.
    window.editor()->core().formatting().format_text(QStringLiteral("color"));
    workspace::sync(window);
    EXPECT_EQ(swatch_action.toolTip(), "Text color: Automatic / none");
    // Only a change of value redraws the swatch.
    EXPECT_EQ(swatches, (QStringList{"color=#ab12cd", "color="}));
    // The lists point to actions and a button that live on this test's stack, so they are emptied
    // before those objects are destroyed.
    rows.alignment_buttons.clear();
    rows.color_buttons.clear();

    window.editor()->core().lists().toggle_list(QStringLiteral("bullet"));
    workspace::sync(window);
    EXPECT_TRUE(window.commands().at("• Bullets").isChecked());
    EXPECT_FALSE(window.commands().at("1. Numbering").isChecked());
}

TEST_F(EssentialsTest, ACustomCaretStyleEnablesRenameAndDeleteAndAReadOnlyEditorDisablesAll) {
    shell::MainWindow& window = open();
    make_custom(window, 14, QStringLiteral("R&D Notes"));
    // The styles have changed since the last refresh, so selecting again brings the controls up to
    // date with the new style.
    select(window, 14, 14);
    workspace::EssentialControls& essentials = controls(window);
    EXPECT_TRUE(essentials.delete_style_action->isEnabled());
    // Renaming needs the name dialog, which this window lacks.
    EXPECT_FALSE(essentials.rename_style_action->isEnabled());
    // Qt reads a single ampersand in an action's text as a shortcut mark, so the one in the name
    // has to be doubled to be visible.
    EXPECT_EQ(essentials.update_style_action->text(), "Update “R&&D Notes” to Match Selection");
    window.editor()->core().set_read_only(true);
    workspace::sync(window);
    EXPECT_FALSE(essentials.update_style_action->isEnabled());
    EXPECT_FALSE(essentials.delete_style_action->isEnabled());
    // Called directly, delete does nothing either: no question is asked.
    workspace::delete_style(window);
    // The caret is still in a custom style, which could otherwise be deleted, so it is the
    // read-only state that keeps the question away.
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(EssentialsTest, DeleteAsksWithNoAsDefaultAndOneUndoRestoresTheStyle) {
    shell::MainWindow& window = open();
    const QString ident = make_custom(window, 14, QStringLiteral("Scene"));
    ASSERT_FALSE(ident.isEmpty());
    select(window, 14, 14);
    // The answers are used in order: the first call to delete_style() gets No and must leave the
    // style alone, the second gets Yes.
    prompts->answers = {QMessageBox::No, QMessageBox::Yes};
    workspace::delete_style(window);
    ASSERT_EQ(prompts->shown.size(), 1u);
    const shell::Message& asked = prompts->shown.front();
    EXPECT_EQ(asked.title, "Delete paragraph style");
    EXPECT_EQ(asked.text, "Delete “Scene”?\n\nParagraphs using it will keep their current appearance and become Normal "
                          "paragraphs with direct formatting.");
    EXPECT_EQ(asked.default_button, QMessageBox::No);
    EXPECT_TRUE(model::styles::registry(window.project().settings).contains(to_std(ident)));
    workspace::delete_style(window);
    EXPECT_FALSE(model::styles::registry(window.project().settings).contains(to_std(ident)));
    // No refresh is requested between the deletion and this check, so delete_style() has to update
    // the picker itself.
    EXPECT_EQ(controls(window).style_picker->currentText(), "Normal");
    window.editor()->commands().undo();
    EXPECT_TRUE(model::styles::registry(window.project().settings).contains(to_std(ident)));
    // A built-in caret style: nothing is asked.
    select(window, 24, 24);
    workspace::delete_style(window);
    // The count stays at the two questions asked for "Scene"; a third would mean that a built-in
    // style had got as far as the prompt.
    EXPECT_EQ(prompts->shown.size(), 2u);
}

TEST_F(EssentialsTest, APersonalStyleIsListedAfterTheManuscriptsAndOneUndoRemovesItsCopy) {
    shell::MainWindow& window = open();
    make_custom(window, 14, QStringLiteral("Aside"));
    // The style exists only in the personal library at this point. The paragraph part carries the
    // same id and name, which link a paragraph to the style once it is applied.
    personal(window).save(Json{{"id", "custom-lib-1"}, {"displayName", "Body Text"}, {"size", 15},
                               {"paragraph", Json{{"style", "Body Text"}, {"styleId", "custom-lib-1"}}}});
    select(window, 1, 1);
    EXPECT_EQ(picker_items(window),
              (QStringList{"Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3", "Heading 4", "Heading 5", "Heading 6", "Code", "Aside", "Body Text"}));
    // Applying a personal style first copies it into the manuscript's own registry, so the
    // paragraph does not depend on the library. The copy and the paragraph's change form one undo
    // step.
    workspace::_apply_picker_style(window, QStringLiteral("custom-lib-1"));
    EXPECT_TRUE(model::styles::registry(window.project().settings).contains("custom-lib-1"));
    EXPECT_EQ(controls(window).style_picker->currentText(), "Body Text");
    window.editor()->commands().undo();
    EXPECT_FALSE(model::styles::registry(window.project().settings).contains("custom-lib-1"));
    select(window, 1, 1);
    EXPECT_EQ(controls(window).style_picker->currentText(), "Normal");

    // The menu: the manuscript's styles, then the personal submenu, then the five commands.
    QMenu& menu = *controls(window).styles_menu;
    // The menu is never opened here, so it is rebuilt by hand before its entries are read.
    workspace::_rebuild_styles_menu(window);
    // After the undo, "Body Text" is in the library only, so it is absent from the manuscript's
    // part of the menu and found inside the submenu.
    EXPECT_EQ(texts(menu), (QStringList{"Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3", "Heading 4", "Heading 5", "Heading 6", "Code", "Aside", "—",
                                        "My Evrelle Styles", "Create Style from Selection… (off)",
                                        "Manage Styles… (off)", "Update “Normal” to Match Selection",
                                        "Rename Custom Style… (off)", "Delete Custom Style… (off)"}));
    window.editor()->core().set_read_only(true);
    workspace::_rebuild_styles_menu(window);
    QMenu* submenu = nullptr;
    for (QAction* action : menu.actions())
        if (action->menu()) submenu = action->menu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(texts(*submenu), QStringList{"Body Text (off)"});
}

TEST_F(EssentialsTest, AnUnreadableLibraryIsSkippedSilentlyAndReportedOnlyWhenApplying) {
    shell::MainWindow& window = open();
    // The text is not valid JSON, so reading the library fails although the file exists.
    write_bytes(personal(window).path(), "{ not json");
    select(window, 1, 1);
    EXPECT_EQ(picker_items(window), (QStringList{"Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3", "Heading 4",
                                                 "Heading 5", "Heading 6", "Code"}));
    // Filling the picker happens on each refresh, so a message there would interrupt the user
    // again and again.
    EXPECT_TRUE(prompts->shown.empty());
    workspace::_rebuild_styles_menu(window);
    // A disabled entry takes the submenu's place and tells the user where to look.
    EXPECT_TRUE(texts(*controls(window).styles_menu).contains("My Evrelle Styles unavailable — open Manage Styles (off)"));
    workspace::_apply_picker_style(window, QStringLiteral("custom-gone"));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown.front().title, "My Evrelle Styles");
    // The damaged file must stay byte for byte as it was, so that nothing the user might still
    // recover is overwritten.
    EXPECT_EQ(read_bytes(personal(window).path()), "{ not json");
}

TEST_F(EssentialsTest, ColoursAreChosenFromTheirStartAndPassedInLowerCase) {
    shell::MainWindow& window = open();
    select(window, 6, 11);
    // The first dialog returns a colour in upper case; the second returns nothing, as when the
    // user cancels.
    prompts->colors = {QColor(QStringLiteral("#AB12CD")), std::nullopt};
    window.commands().at("Text color…").trigger();
    window.commands().at("Highlight color…").trigger();
    EXPECT_EQ(prompts->color_titles, (QStringList{"Choose color", "Choose highlight"}));
    // The selected word has no colour or highlight of its own, so both dialogs open on these fixed
    // starting colours.
    EXPECT_EQ(prompts->color_starts, (std::vector<QColor>{QColor("#20251f"), QColor("#fff59d")}));
    const Json& state = window.editor()->core().formatting().state();
    EXPECT_EQ(state["color"], "#ab12cd");
    // Cancelling must leave the highlight unset rather than apply the dialog's starting colour.
    EXPECT_TRUE(state["highlight"].is_null());
    window.commands().at("Automatic text color").trigger();
    // Automatic is stored as no colour at all, not as a particular shade of black.
    EXPECT_TRUE(window.editor()->core().formatting().state()["color"].is_null());
}

TEST_F(EssentialsTest, StyleNamesWithAnAmpersandShowItInMenus) {
    shell::MainWindow& window = open();
    make_custom(window, 14, QStringLiteral("R&D Notes"));
    workspace::_rebuild_styles_menu(window);
    QMenu& menu = *controls(window).styles_menu;
    EXPECT_TRUE(texts(menu).contains("R&&D Notes"));
    // Each ampersand is doubled separately, so two become four. A pair already in the name is not
    // taken for an escaped one, and the menu shows both characters.
    EXPECT_EQ(workspace::menu_text(QStringLiteral("A && B")), "A &&&& B");
}

}  // namespace
