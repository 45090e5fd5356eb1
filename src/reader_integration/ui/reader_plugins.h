#pragma once

#include <QString>
#include <memory>

namespace evrelle {
class Registry;
}

namespace evrelle::shell {
class MainWindow;
class ReaderController;
}  // namespace evrelle::shell

namespace evrelle::reader {

inline constexpr int READER_POLL_MS = 1500;
inline constexpr int READER_UNAVAILABLE_STATUS_MS = 10000;

// The composition root: opens the reader journal under the window's data folder, builds the
// reader controller over it and asks for the run's first sync; when the journal cannot be opened the window gains
// the "&Reader" menu with its one command and editing goes on.
std::unique_ptr<shell::ReaderController> install(shell::MainWindow& window);

// Fills the shell's reader hooks.
void install(Registry& registry);

}  // namespace evrelle::reader
