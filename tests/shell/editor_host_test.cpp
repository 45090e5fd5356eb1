// What the main window offers its editors: the session's note cursors, which a moved selection
// carries, and the personal style library of the application data folder.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "shell_fixture.h"

#include "shell/session_editor_host.h"

#include <QDir>

namespace evrelle::testing {
namespace {

using shell::DocumentSession;
using shell::MainWindow;

// Checks two things an editor gets from its host. The first test installs a manuscript with a note
// on one word, moves the text around it with a mouse click and follows the note from the live
// cursor into the anchor of the next snapshot. The second writes styles.json in several forms into
// the data folder and reads each through the library the host offers.
TEST_F(ShellTest, AMovedSelectionCarriesItsNoteIntoTheNextSnapshot) {
    model::ProjectRecord project = model::load(saved_manuscript("move.pmq", "Hello brave world"));
    project.blocks.push_back(project.blocks[0]);
    // The copied block needs an id of its own, or the note's blockId would fit both paragraphs.
    project.blocks[1]["id"] = uid().toStdString();
    project.blocks[1]["runs"][0]["text"] = "Second paragraph";
    const std::string block = project.blocks[0]["id"];
    // Offsets 6 to 11 of "Hello brave world" cover "brave".
    project.notes = Json::array({Json{{"id", "mine"}, {"text", "Check"},
                                      {"anchor", {{"blockId", block}, {"offset", 6}, {"endBlockId", block},
                                                  {"endOffset", 11}, {"affinity", "selection"}}}}});
    MainWindow& window = make_window();
    window.show_write_workspace();
    // The move ends with a real mouse click in the viewport, so the window is shown and exposed
    // first.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DocumentSession& session = *window.active_session();
    ASSERT_TRUE(window.install_project(project, std::nullopt));
    editor::PagedEditor& editor = *session.editor();
    ASSERT_EQ(editor.host()->note_cursors(), &session.note_cursors());

    QTextCursor first(editor.core().document());
    first.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);  // "Hello brave world"
    editor.core().set_cursor(first);
    editor.core().repaginate();
    QTextCursor end(editor.core().document());
    end.movePosition(QTextCursor::End);
    // Only starts the move; the click that follows chooses the end of the document as the place to
    // drop the text.
    editor.commands().start_move_selection();
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                      editor.cursor_view_rect(end).center().toPoint());
    // The first paragraph stays behind empty, hence the leading line break.
    ASSERT_EQ(editor.core().document()->toPlainText(), "\nSecond paragraphHello brave world");
    EXPECT_EQ(session.note_cursors().at("mine").selectedText(), "brave");

    // The snapshot turns the cursor back into an anchor. "Second paragraph" has 16 characters, so
    // the note now runs from 22 to 27 in the second block.
    const model::ProjectRecord captured = session.snapshot();
    const Json& anchor = captured.notes[0]["anchor"];
    EXPECT_EQ(anchor["blockId"], captured.blocks[1]["id"]);
    EXPECT_EQ(anchor["offset"], 16 + 6);
    EXPECT_EQ(anchor["endOffset"], 16 + 11);
}

TEST_F(ShellTest, ThePersonalStyleLibraryIsReadFromTheDataFolderByItsRules) {
    MainWindow& window = make_window();
    editor::PersonalStyleLibrary* library = window.editor()->host()->library();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->read(), Json::object());  // no file yet

    const QString path = QDir(data()).filePath("styles.json");
    const QString unreadable = "My Evrelle Styles could not be read. The saved file was not changed.";
    struct Case {
        const char* name;
        const char* content;
        bool readable;
    };
    // Each refused file breaks a rule that the first one keeps. The "heading2" entry has matching
    // key and id, so it is refused for being a built-in style.
    const Case cases[] = {
        {"a library", R"({"version": 1, "styles": {"custom-a": {"id": "custom-a", "displayName": "Alpha", "paragraph": {}}}})", true},
        {"a newer version", R"({"version": 2, "styles": {}})", false},
        {"an id that differs from its key", R"({"version": 1, "styles": {"custom-a": {"id": "custom-b", "displayName": "A", "paragraph": {}}}})", false},
        {"a built-in id", R"({"version": 1, "styles": {"heading2": {"id": "heading2", "displayName": "H", "paragraph": {}}}})", false},
        {"no paragraph map", R"({"version": 1, "styles": {"custom-a": {"id": "custom-a", "displayName": "A"}}})", false},
        {"no JSON", "{not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.content);
        if (c.readable) {
            EXPECT_EQ(library->read()["custom-a"]["displayName"], "Alpha");
            continue;
        }
        // A file that breaks the rules must throw; an empty result would look the same as having
        // no styles yet.
        try {
            library->read();
            ADD_FAILURE() << "read";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), unreadable);
        }
        // Reading must leave a refused file byte for byte as it was, as the message promises.
        EXPECT_EQ(read_bytes(path), QByteArray(c.content));
    }

    // A window without an application data folder offers no library.
    DocumentSession& session = *window.active_session();
    EXPECT_EQ(shell::SessionEditorHost(session, QString()).library(), nullptr);
}

}  // namespace
}  // namespace evrelle::testing
