// The text menu: what a right-click does to the caret, which entries show in which situation and
// with which enabled and checked states, spelling, styles, and the formatting submenus.
#include "editor/core/editing_core.h"
#include "model/mapping/style_document.h"
#include "editor_fixture.h"
#include "editor_support/menu_support.h"

#include "common/error.h"
#include "editor/core/document_state.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document_format.h"
#include "editor/context_menu_view.h"
#include "editor/overlay_view.h"

#include <QClipboard>
#include <QMimeData>
#include <QTextList>
#include <QTextTable>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// Opens the text menu at chosen characters and compares its entries, line by line, with what the
// selection, the read-only state, the spelling and the host call for. Fakes stand in for the
// spelling checker, the host, the style library and the table commands; they record what reaches
// them or switch entries on. The common fixture installs two short paragraphs, the first with a
// misspelled word, and turns text positions into click points. Some tests only read the lines,
// others choose an entry and check the document, its undo history or the fake's record. The
// submenus for formatting are also built directly, without a click.
class FakeChecker : public Spellchecker {
public:
    QStringList calls;
    bool misspelled(const QString& word) override { return word == QLatin1String("wrold"); }
    QStringList suggestions(const QString&) override { return {QStringLiteral("world"), QStringLiteral("wold")}; }
    void ignore_once(const QTextCursor& cursor) override { calls << "once " + cursor.selectedText(); }
    void ignore(const QString& word) override { calls << "ignore " + word; }
    void add(const QString& word) override { calls << "add " + word; }
    QStringList personal_words() override { return {}; }
    void remove(const QString& word) override { calls << "remove " + word; }
    bool enabled() const override { return true; }
    void set_enabled(bool) override {}
    void schedule() override {}
    void forget_ignored() override {}
};

// Holds personal styles in memory and can be told to fail. The tests change it between two
// openings of the menu, so the menu has to read it afresh each time.
class FakeLibrary : public PersonalStyleLibrary {
public:
    Json styles = Json::object();
    bool unreadable = false;
    Json read() override {
        // Reports failure by throwing, so that the menu's handling of an unreadable library can be
        // tested.
        if (unreadable) throw Error("My Evrelle Styles could not be read. The saved file was not changed.");
        return styles;
    }
};

// A host whose offers are off by default: no notes, no extra entries and no style library. A test
// switches on what it needs.
class FakeHost : public EditorHost {
public:
    bool notes = false;
    bool tools = false;
    FakeLibrary* styles = nullptr;
    int toolbar_syncs = 0;
    QString noted;
    bool has_add_note() const override { return notes; }
    void add_note(const QTextCursor& selection) override { noted = selection.selectedText(); }
    void sync_toolbar() override { ++toolbar_syncs; }
    // The return value tells the menu whether anything was added; when it was, a separator follows
    // the host's entries, as the test of host entries expects.
    bool add_context_actions(QMenu& menu, PagedEditor&, int) override {
        if (!tools) return false;
        menu.addAction(QStringLiteral("Why was this flagged?"));
        return true;
    }
    PersonalStyleLibrary* library() override { return styles; }
};

class ContextMenuTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        model::ProjectRecord project = model::new_project();
        // Positions used throughout: "Hello" is 0 to 5, "wrold" 6 to 11, the paragraph ends at 18,
        // and the second one begins at 19.
        project.blocks.push_back(paragraph_block(QStringLiteral("Hello wrold again.")));
        project.blocks.push_back(paragraph_block(QStringLiteral("Second line here.")));
        install(project);
        editor->overlay_view().set_spellchecker(&checker);
        // Text on the clipboard keeps the Paste entries enabled, which the expected lists rely on.
        QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    }
    // A viewport point over the character after `position`.
    QPoint at(int position) {
        QTextCursor c(editor->core().document());
        c.setPosition(position);
        return (editor->cursor_view_rect(c).center() + QPointF(2, 0)).toPoint();
    }
    // The cursor built here is separate from the editor's until set_cursor() hands it over. The
    // caret ends up at `position`, the other end of the selection at `anchor`.
    void select(int anchor, int position) {
        QTextCursor c(editor->core().document());
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        editor->core().set_cursor(c);
    }

    FakeChecker checker;
};

// Runs one table of clicks against the full list of entries, so an entry that is added, dropped or
// moved shows up. A trailing hyphen stands for a disabled entry, ">" for a submenu.
TEST_F(ContextMenuTest, EntriesFollowWhatWasClicked) {
    // The common ending of the menus that lack the commands for a selection.
    const QStringList edit_tail = {"---", "Format >", "Paragraph >", "---", "Select all"};
    struct Case {
        const char* name;
        int anchor, position;  // the selection before the click
        int click;
        bool read_only;
        QStringList lines;
    };
    // The first case clicks at 8 while 19 to 25 is selected, so the selection goes, and Cut and
    // Copy with it. The third selects 0 to 12, which holds the clicked word: it gets the spelling
    // entries and the selection's commands together. Read-only keeps Copy but offers neither Move
    // Selection nor Apply Style.
    const Case cases[] = {
        {"a misspelled word outside the selection drops it",
         19, 25, 8, false,
         QStringList{"Master Pages >", "world", "wold", "---", "Ignore this occurrence", "Ignore all occurrences", "Add to dictionary",
                     "---", "Undo -", "Redo -", "---", "Cut -", "Copy -", "Paste", "Paste without formatting"} +
             edit_tail},
        {"inside the selection keeps it",
         0, 5, 2, false,
         QStringList{"Master Pages >", "Undo -", "Redo -", "---", "Cut", "Copy", "Paste", "Paste without formatting", "---",
                     "Move Selection", "Apply Style >", "---", "Format >", "Paragraph >", "---",
                     "Add Note to Selection -", "---", "Select all"}},
        {"a misspelled word inside the selection still offers spelling",
         0, 12, 8, false,
         QStringList{"Master Pages >", "world", "wold", "---", "Ignore this occurrence", "Ignore all occurrences", "Add to dictionary",
                     "---", "Undo -", "Redo -", "---", "Cut", "Copy", "Paste", "Paste without formatting", "---",
                     "Move Selection", "Apply Style >", "---", "Format >", "Paragraph >", "---",
                     "Add Note to Selection -", "---", "Select all"}},
        {"read-only offers no editing",
         0, 5, 2, true,
         QStringList{"Master Pages >", "Undo -", "Redo -", "---", "Cut -", "Copy", "Paste -", "Paste without formatting -"} + edit_tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every pass, so that no case depends on the one before it.
        editor->core().set_read_only(c.read_only);
        select(c.anchor, c.position);
        EXPECT_EQ(context_menu_lines(*editor, at(c.click)), c.lines);
        // Both ends count as inside the selection, for the click as well as for this expectation.
        const bool inside = c.anchor <= c.click && c.click <= c.position;
        EXPECT_EQ(editor->core().cursor().hasSelection(), inside);
        if (!inside) {
            // After a click outside, the caret stands where the editor's own hit test puts that
            // point.
            EXPECT_EQ(editor->core().cursor().position(), editor->hit(at(c.click)));
        }
    }
}

TEST_F(ContextMenuTest, HostEntriesTablesAndUndoShowWhenTheyApply) {
    FakeHost host;
    host.notes = true;
    host.tools = true;
    editor->set_host(&host);
    editor->core().cursor().setPosition(0);
    // Typing one letter gives Undo something to take back and shifts the text by one, so "Hello"
    // now runs from 1 to 6.
    editor->core().typing().insert_typing_text(QStringLiteral("A"));
    select(1, 6);
    const QStringList lines = context_menu_lines(*editor, at(3));
    ASSERT_GE(lines.size(), 3);
    // The host's own entries come right after Master Pages and are closed off by a separator. Undo
    // has no hyphen because of the typed letter.
    EXPECT_EQ(lines.mid(0, 4), QStringList({"Master Pages >", "Why was this flagged?", "---", "Undo"}));
    EXPECT_TRUE(lines.contains("Add Note to Selection"));
    ASSERT_TRUE(choose_from_context_menu(*editor, at(3), {"Add Note to Selection"}));
    // The host receives a cursor that still holds the selection the menu was opened on.
    EXPECT_EQ(host.noted, "Hello");
    // The host lives on this function's stack while the editor belongs to the fixture, so it is
    // detached before it goes.
    editor->set_host(nullptr);
}

// Counts how often its menu is asked for. It finds no table under a point and handles no
// navigation, so the test covers the menu alone.
class FakeTables : public TableCommands {
public:
    int shown = 0;
    std::optional<QTextCursor> cursor_at(const QPoint&) override { return std::nullopt; }
    bool navigate(bool) override { return false; }
    void menu(QMenu& menu) override {
        ++shown;
        menu.addAction(QStringLiteral("Select Table"));
    }
    void properties() override {}
};

// Builds an editor of its own, because the table commands are registered in the registry before
// the editor is constructed with it.
TEST(ContextMenuTables, TheTableGroupComesFirstInsideATable) {
    evrelle::testing::ensure_bundled_fonts();
    Registry registry;
    FakeTables* tables = nullptr;
    // The factory keeps a pointer to the object it hands over, so that the test can read its
    // counter later.
    registry.edit<Attachments>().tables = [&](PagedEditor&) { return tables = new FakeTables; };
    PagedEditor editor(nullptr, registry);
    editor.resize(900, 700);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.set_project(make_record(1, 3));
    QTextCursor end(editor.core().document());
    end.movePosition(QTextCursor::End);
    QTextTable* table = end.insertTable(1, 2);
    table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("cell"));
    // The table went straight into the document, so the pages are laid out again before a position
    // inside it is turned into a point.
    editor.core().repaginate();
    QTextCursor in_cell(editor.core().document());
    // One past the first position lies between the "c" and the "e" of "cell", clear of the cell's
    // edge.
    in_cell.setPosition(table->cellAt(0, 1).firstPosition() + 1);
    const QPoint point = editor.cursor_view_rect(in_cell).center().toPoint();
    const QStringList lines = context_menu_lines(editor, point);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 5), QStringList({"Table >", "Table Properties…", "---", "Master Pages >", "Undo"}));
    // One opening of the menu asks the table commands for their entries exactly once.
    EXPECT_EQ(tables->shown, 1);
}

TEST_F(ContextMenuTest, SuggestionsReplaceTheWordAndTheOtherSpellingEntriesReachTheChecker) {
    ASSERT_TRUE(choose_from_context_menu(*editor, at(8), {"world"}));
    EXPECT_EQ(editor->core().document()->firstBlock().text(), "Hello world again.");
    // The word starts at 6 and the replacement has 5 letters, so the caret lands at 11.
    EXPECT_EQ(editor->core().cursor().position(), 11);  // after the replacement
    EXPECT_FALSE(editor->core().cursor().hasSelection());
    editor->commands().undo();
    EXPECT_EQ(editor->core().document()->firstBlock().text(), "Hello wrold again.");
    // A single undo empties the history, so the replacement was one step and not a deletion
    // followed by an insertion.
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());

    // None of these entries alters the text, and the fake still reports the word as misspelled
    // afterwards, so the same click offers them again.
    for (const char* entry : {"Ignore this occurrence", "Ignore all occurrences", "Add to dictionary"})
        ASSERT_TRUE(choose_from_context_menu(*editor, at(8), {entry}));
    // "once" receives a cursor and logs its selected text, which shows that the cursor arrives
    // with the whole word selected; the other two receive the word itself.
    EXPECT_EQ(checker.calls, QStringList({"once wrold", "ignore wrold", "add wrold"}));

    // Read-only: the suggestions still show and change nothing.
    editor->core().set_read_only(true);
    ASSERT_TRUE(choose_from_context_menu(*editor, at(8), {"world"}));
    EXPECT_EQ(editor->core().document()->firstBlock().text(), "Hello wrold again.");
}

TEST_F(ContextMenuTest, ApplyStyleListsDocumentAndPersonalStyles) {
    const QStringList builtins = {"Normal",    "No Spacing", "Heading 1", "Heading 2", "Heading 3",
                                  "Heading 4", "Heading 5",  "Heading 6", "Code"};
    // Apply Style shows for a click inside a selection, so 0 to 5 is selected anew before each
    // opening. If the entry were missing, the list would come back empty.
    const auto style_lines = [&] {
        QStringList lines;
        select(0, 5);
        with_context_menu(*editor, at(2), [&](QMenu& menu) {
            if (QAction* styles = menu_action(menu, {"Apply Style"})) lines = menu_lines(*styles->menu());
        });
        // The built-in styles come first in all situations; what follows them depends on the
        // library.
        return lines;
    };
    // Without a host there is no library to read.
    EXPECT_EQ(style_lines(), builtins + QStringList({"Styles unavailable -"}));

    FakeLibrary library;
    FakeHost host;
    host.styles = &library;
    editor->set_host(&host);
    EXPECT_EQ(style_lines(), builtins);
    // A library that throws is treated like an empty one, so the note about unavailable styles
    // does not appear, unlike the case without a host.
    library.unreadable = true;  // counts as empty
    EXPECT_EQ(style_lines(), builtins);
    library.unreadable = false;
    library.styles = Json{{"custom-b", {{"id", "custom-b"}, {"displayName", "beta"}, {"paragraph", Json::object()}}},
                          {"custom-a", {{"id", "custom-a"}, {"displayName", "Alpha"}, {"paragraph", Json::object()}}}};
    EXPECT_EQ(style_lines(), builtins + QStringList({"---", "My Evrelle Styles >"}));
    // An array is no valid style. The two good ones remain on offer, and the disabled note is
    // added behind their submenu.
    library.styles["custom-c"] = Json::array();
    EXPECT_EQ(style_lines(), builtins + QStringList({"---", "My Evrelle Styles >", "Styles unavailable -"}));
    editor->set_host(nullptr);
}

// Applying a personal style makes two undo steps: its definition enters the document's own styles,
// then the paragraph is formatted with it.
TEST_F(ContextMenuTest, APersonalStyleFromTheMenuThenTwoUndos) {
    FakeLibrary library;
    // Alignment 2 is the value of Qt::AlignRight, which the check on the paragraph below confirms.
    library.styles = Json{{"custom-a", {{"id", "custom-a"}, {"displayName", "Alpha"}, {"bold", true},
                                        {"paragraph", {{"alignment", 2}}}}}};
    FakeHost host;
    host.styles = &library;
    editor->set_host(&host);
    select(0, 5);
    ASSERT_TRUE(choose_from_context_menu(*editor, at(2), {"Apply Style", "My Evrelle Styles", "Alpha"}));
    const QTextBlock first = editor->core().document()->firstBlock();
    EXPECT_EQ(first.blockFormat().stringProperty(slot::STYLE_ID), "custom-a");
    EXPECT_EQ(first.blockFormat().alignment(), Qt::AlignRight);
    EXPECT_TRUE(editor->core().project().settings["styles"].contains("custom-a"));
    // The toolbar is brought up to date once per applied style.
    EXPECT_EQ(host.toolbar_syncs, 1);
    // The focus is handed back to the editor; whether its window is the active one depends on what
    // earlier tests left open.
    EXPECT_EQ(editor->window()->focusWidget(), static_cast<QWidget*>(editor.get()));
    // The first undo takes the style off the paragraph but leaves its definition in the document.
    editor->commands().undo();
    EXPECT_NE(editor->core().document()->firstBlock().blockFormat().stringProperty(slot::STYLE_ID), "custom-a");
    EXPECT_TRUE(model::styles::registry_text(*editor->core().document()).contains("custom-a"));
    // The second removes the definition as well.
    editor->commands().undo();
    EXPECT_FALSE(model::styles::registry_text(*editor->core().document()).contains("custom-a"));
    editor->set_host(nullptr);
}

TEST_F(ContextMenuTest, HeadingOneFromTheMenuLeavesNoItalicWord) {
    model::ProjectRecord project = model::new_project();
    // The paragraph reads "An italic word." in three runs, with the middle one in italics from 3
    // to 9.
    Json block = paragraph_block(QStringLiteral("An "));
    block["runs"].push_back(Json{{"text", "italic"}, {"italic", true}});
    block["runs"].push_back(Json{{"text", " word."}});
    project.blocks.push_back(block);
    install(project);
    // The selection ends after the "i" of the italic word. The heading style still has to reach
    // the whole paragraph, so the rest of that word must lose its italics too.
    select(0, 4);
    ASSERT_TRUE(choose_from_context_menu(*editor, at(1), {"Apply Style", "Heading 1"}));
    const QTextBlock first = editor->core().document()->firstBlock();
    EXPECT_EQ(first.blockFormat().stringProperty(slot::STYLE_ID), "heading1");
    // Walks through all fragments of the paragraph, since a leftover would survive as a fragment
    // of its own.
    for (auto it = first.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().fontItalic());
}

TEST_F(ContextMenuTest, FormatAndParagraphEntriesFormatTheSelection) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block(QStringLiteral("Some words here.")));
    install(project);
    // Answers at once in place of the colour dialog, which would otherwise wait for input.
    editor->context_menu_view().set_color_chooser([](QWidget*, const QString&, const QColor&) { return QColor(QStringLiteral("#aa0000")); });
    // A cursor without selection reports the format of the character before it, here the "e" of
    // "Some", which lies within the selection made below.
    const auto at_four = [&] {
        QTextCursor cursor(editor->core().document());
        cursor.setPosition(4);
        return cursor.charFormat();
    };
    // Selected just once: the entries that follow rely on the selection surviving each click
    // inside it.
    select(0, 10);
    ASSERT_TRUE(choose_from_context_menu(*editor, at(1), {"Format", "Bold"}));
    ASSERT_TRUE(choose_from_context_menu(*editor, at(1), {"Format", "Font Size", "14 pt"}));
    ASSERT_TRUE(choose_from_context_menu(*editor, at(1), {"Format", "Text Color…"}));
    EXPECT_EQ(at_four().fontWeight(), QFont::Bold);
    // Sizes are chosen in points but stored in pixels: 14 * 96 / 72 is about 18.67.
    EXPECT_NEAR(at_four().doubleProperty(QTextFormat::FontPixelSize), 14 * 96.0 / 72.0, 1e-9);
    EXPECT_EQ(at_four().foreground().color(), QColor(QStringLiteral("#aa0000")));
    ASSERT_TRUE(choose_from_context_menu(*editor, at(1), {"Format", "Clear Character Formatting"}));
    EXPECT_EQ(at_four().fontWeight(), QFont::Normal);
    // The property itself must be gone. A stored default colour would look the same but stay as
    // formatting of its own.
    EXPECT_FALSE(at_four().hasProperty(QTextFormat::ForegroundBrush));
    ASSERT_TRUE(choose_from_context_menu(*editor, at(1), {"Paragraph", "Align Right"}));
    // The mask strips vertical flags, so the comparison concerns the horizontal alignment alone.
    EXPECT_EQ(editor->core().document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_F(ContextMenuTest, FormatAndParagraphChecksComeFromTheCaret) {
    struct Case {
        const char* name;
        std::function<void(QTextCharFormat&)> set;
        const char* checked;  // the Font Size entry checked, or none
    };
    // Pixel sizes are turned into points by 72 / 96 before an entry is matched. A size between the
    // entries, like 13, checks none instead of the nearest.
    const Case cases[] = {
        {"14 px is 10.5 pt, rounded to even", [](QTextCharFormat& f) { f.setProperty(QTextFormat::FontPixelSize, 14.0); }, "10 pt"},
        {"16 px is 12 pt", [](QTextCharFormat& f) { f.setProperty(QTextFormat::FontPixelSize, 16.0); }, "12 pt"},
        {"13 pt is no entry", [](QTextCharFormat& f) { f.setFontPointSize(13); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        c.set(format);
        QTextCursor caret(editor->core().document());
        // With nothing selected, setCharFormat() sets the format carried by the cursor and leaves
        // the text as it is. Handing that cursor to the core makes it the caret's format.
        caret.setCharFormat(format);
        editor->core().set_cursor(caret);
        QMenu parent;
        QMenu* menu = editor->context_menu_view().build_context_format_menu(parent);
        QStringList checked;
        for (QAction* action : menu_action(*menu, {"Font Size"})->menu()->actions())
            if (action->isChecked()) checked << action->text();
        // The full list is compared, so a second checked size would fail as well.
        EXPECT_EQ(checked, c.checked ? QStringList{c.checked} : QStringList{});
        EXPECT_TRUE(menu_action(*menu, {"Bold"})->isChecked());
        EXPECT_FALSE(menu_action(*menu, {"Italic"})->isChecked());
    }

    // The Font submenu shows each family in its own face and checks the caret's family.
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("EB Garamond")});
    QTextCursor caret(editor->core().document());
    caret.setCharFormat(format);
    editor->core().set_cursor(caret);
    QMenu parent;
    QMenu* fonts = menu_action(*editor->context_menu_view().build_context_format_menu(parent), {"Font"})->menu();
    ASSERT_FALSE(fonts->actions().isEmpty());
    for (QAction* action : fonts->actions()) {
        EXPECT_EQ(action->font().family(), action->text());
        // One family is checked, the caret's; the others must stay unchecked.
        EXPECT_EQ(action->isChecked(), action->text() == "EB Garamond");
    }

    // Alignment checks are exact; the list kind checks Bullets or Numbering.
    QTextCursor paragraph(editor->core().document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    paragraph.mergeBlockFormat(centred);
    QTextListFormat bullets;
    // Circles are not the plain disc, yet the list still counts as Bullets.
    bullets.setStyle(QTextListFormat::ListCircle);
    paragraph.createList(bullets);
    editor->core().set_cursor(paragraph);
    QMenu holder;
    const QStringList lines = menu_lines(*editor->context_menu_view().build_context_paragraph_menu(holder));
    // The asterisk marks a checked entry. "Bullets - *" is thus both disabled and checked, so a
    // state is shown even where the entry cannot be chosen.
    EXPECT_EQ(lines, QStringList({"Align Left", "Center *", "Align Right", "Justify", "---", "Bullets - *",
                                  "Numbering -", "---", "Paragraph Settings… -"}));
}

TEST_F(ContextMenuTest, ColourChoosersGiveLowerCaseNamesAndCancelGivesNone) {
    QStringList asked;
    QColor answer(QStringLiteral("#AABBCC"));
    // Notes the title and the starting colour of each request, then returns whatever `answer`
    // holds at that moment.
    editor->context_menu_view().set_color_chooser([&](QWidget*, const QString& title, const QColor& initial) {
        asked << title + " " + initial.name();
        return answer;
    });
    EXPECT_EQ(editor->context_menu_view().choose_context_text_color(), "#aabbcc");
    EXPECT_EQ(editor->context_menu_view().choose_context_highlight_color(), "#aabbcc");
    // Without colours of its own, the text starts from the colour of the editor's look and the
    // highlight from a fixed one.
    EXPECT_EQ(asked, QStringList({"Text Color " + editor->look().text.name(), "Highlight Color #ffe49a"}));

    QTextCharFormat coloured;
    coloured.setForeground(QColor(QStringLiteral("#123456")));
    coloured.setBackground(QColor(QStringLiteral("#654321")));
    QTextCursor caret(editor->core().document());
    caret.setCharFormat(coloured);
    editor->core().set_cursor(caret);
    // An invalid colour is how Qt's colour dialog reports that it was cancelled.
    answer = QColor();  // cancelled
    EXPECT_EQ(editor->context_menu_view().choose_context_text_color(), std::nullopt);
    EXPECT_EQ(editor->context_menu_view().choose_context_highlight_color(), std::nullopt);
    // The starting colours now come from the caret's format.
    EXPECT_EQ(asked.mid(2), QStringList({"Text Color #123456", "Highlight Color #654321"}));

    editor->core().set_read_only(true);
    // The answer is valid again, so an empty result can only be due to read-only.
    answer = QColor(Qt::red);
    EXPECT_EQ(editor->context_menu_view().choose_context_text_color(), std::nullopt);
    // Still four requests: in a read-only document the chooser is not even opened.
    EXPECT_EQ(asked.size(), 4);
}

TEST_F(ContextMenuTest, TheMenuKeyOpensTheMenuAtTheCaret) {
    editor->setFocus();
    select(0, 5);
    // Adding the viewport's position turns the caret's point from viewport into editor
    // coordinates, which is where this keyboard event is placed.
    const QPoint caret = (editor->caret_rect().center() + QPointF(editor->viewport()->pos())).toPoint();
    QStringList lines;
    ASSERT_TRUE(with_context_menu(
        *editor, caret, [&](QMenu& menu) { lines = menu_lines(menu); }, QContextMenuEvent::Keyboard));
    EXPECT_TRUE(lines.contains("Move Selection"));  // the caret lies on the selection's edge
}

}  // namespace
}  // namespace evrelle::editor::testing
