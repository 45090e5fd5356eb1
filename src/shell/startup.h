#pragma once

#include "common/registry.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace evrelle::shell {

// How the program was started: a normal start (maybe with a manuscript to open) or the
// packaged self-check writing its results into a folder.
struct CommandLine {
    bool self_check = false;
    QString self_check_dir;
    std::optional<QString> filename;
};
// Exactly two arguments with "--smoke-test" first select the self-check; otherwise the first
// argument, if any, is the manuscript to open and the rest are ignored.
CommandLine parse_command_line(const QStringList& arguments);

// What the start-up sequence builds and calls, installed in the program's registry; the
// executable wires the real window in.
struct StartupSteps {
    // Builds the main window with its own recovery offer switched off.
    std::function<std::unique_ptr<QMainWindow>()> build_window;
    // Shows the writing workspace, opens the file when given and focuses the editor.
    std::function<void(QMainWindow& window, const std::optional<QString>& filename)> open_startup_editor;
    // Offers recovery copies left by an earlier run.
    std::function<void(QMainWindow& window)> offer_recovery;
    // Runs the packaged self-check into the folder; returns the exit status.
    std::function<int(const QString& folder)> self_check;
};

// How long the self-check may run before its watchdog ends it with status 1.
inline constexpr int SELF_CHECK_LIMIT_SECONDS = 300;

// Registers every "*.ttf" under ROOT/assets/fonts; throws Error with the exact start-up texts.
void load_fonts();

// The whole entry: parses the command line, installs the error handler, runs the start and the
// event loop, and turns a failed start into its log and message. Returns the exit status.
int run_program(int argc, char** argv, const Registry& registry);

}  // namespace evrelle::shell
