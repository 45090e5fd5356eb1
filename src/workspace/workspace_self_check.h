#pragma once

#include <QString>

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}  // namespace evrelle::shell

namespace evrelle::workspace {

// The self-check's parts that reach into the workspace's own classes.

// Imports `picture` as the session's writing-workspace background and waits for it to be
// prepared (10 s at most); true when 11 frames and a shadow are ready.
bool background_check(shell::DocumentSession& session, const QString& picture);
// Whether the file row and the format row are both visible, each with at least one action.
bool primary_rows_check(const shell::MainWindow& window);
// Selects the appearance preset "Night Mode" when the window has the page appearance.
void select_night_mode(shell::MainWindow& window);

}  // namespace evrelle::workspace
