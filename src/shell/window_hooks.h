#pragma once

#include "model/record/project.h"

#include <QString>
#include <functional>
#include <optional>

namespace evrelle::shell {

class DocumentSession;
class MainWindow;

// What the sessions ask of the Word and editing-copy workflow, installed in the program's
// registry by the Word subsystem; until it does, no manuscript has editing-copy rounds or imported
// editor notes, so forking and discarding need no extra question, Word files are not imported,
// and the Word export and editing-copy commands are disabled.
struct WindowHooks {
    // Before a copy of an open manuscript becomes a manuscript of its own: false cancels.
    std::function<bool(MainWindow& window, const model::ProjectRecord& project)> confirm_fork;
    // Before unsaved editing-copy rounds or editor notes are discarded: false keeps them.
    std::function<bool(MainWindow& window, const model::ProjectRecord& project, const std::optional<QString>& path)>
        confirm_editorial_discard;
    // Imports a Word document into the session; the result is what `open_file` returns.
    std::function<std::optional<bool>(DocumentSession& session, const QString& filename)> open_word;
    // Writes the project as a Word document at `path`, replacing it only once it is complete.
    // Throws on any failure.
    std::function<void(const model::ProjectRecord& project, const QString& path)> write_docx;
    // The "Create Editing Copy" dialog for the window's active manuscript.
    std::function<void(MainWindow& window)> create_copy;
};

}  // namespace evrelle::shell
