#pragma once
// Manuscript preparation: the one explicit, undoable step that gives the manuscript's body
// paragraphs the standard body formatting, never touching their text; and the Format engine's
// entry point for the window.
#include "model/record/project.h"

#include <QStringList>
#include <vector>

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}  // namespace evrelle::shell

namespace evrelle::publishing {

// The name of the protective snapshot stored before the edit.
inline constexpr const char* PREPARATION_SNAPSHOT = "Before standard body formatting";

// The blocks preparation would change, in manuscript order: paragraphs the preflight reads as
// body text, not blank, that no blocking finding concerns, without pictures or text boxes.
std::vector<Json> body_blocks(const model::ProjectRecord& project);

// Gives the session's body paragraphs the standard body formatting in one undoable edit, kept only
// with a protective snapshot of the manuscript as it was (made on the storage worker meanwhile),
// and queues a recovery checkpoint of that state with its snapshot there (the autosave takes the
// change, as it takes any edit); returns the number of paragraphs changed (0, and nothing stored,
// when there is none). Throws Error: a snapshot that cannot be made undoes the edit; another error
// after the edit began leaves what was applied as one undoable step. Interface thread.
int apply_to_manuscript(shell::DocumentSession& session);

// Opens the Format workspace for the window's active manuscript.
void open_formatter(shell::MainWindow& window);

}  // namespace evrelle::publishing
