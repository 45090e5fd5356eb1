#pragma once

#include "common/json.h"
#include "common/registry.h"
#include "model/record/project.h"
#include "shell/prompts.h"

#include <QString>
#include <functional>
#include <map>
#include <string>

namespace evrelle::shell {

class DocumentSession;
class MainWindow;

// Checks of the packaged self-check that belong to subsystems above the shell, installed in the
// program's registry. A check left empty is skipped and its keys stay out of the result.
struct SelfCheckHooks {
    // Draws the template gallery and every built-in template into `folder`; returns 0. A failed
    // verification throws.
    std::function<int(const QString& folder)> template_check;
    // Writes the invoice tables' package, PDFs and picture into `folder` and verifies them, and
    // sends them through Word when the Word interchange is installed; its result joins the result
    // only then.
    std::function<bool(const QString& folder)> table_check;
    // Writes the project as a Word document at `path` and imports that file again. Throws Error.
    std::function<model::ProjectRecord(const model::ProjectRecord& project, const QString& path)> word_round_trip;
    // Imports `picture` as the session's workspace background and waits for it (10 s at most);
    // true when its frames and shadow are prepared.
    std::function<bool(DocumentSession& session, const QString& picture)> workspace_background;
    // Whether the file row and the format row are visible, each with at least one action. The
    // rows also bring the command icons.
    std::function<bool(const MainWindow& window)> primary_rows;
    // Selects the appearance preset "Night Mode".
    std::function<void(MainWindow& window)> night_mode;
    // Whether focus mode's way out is shown; focus mode itself comes through the chrome hooks.
    std::function<bool(const MainWindow& window)> focus_exit_visible;
    // The layers of the writing analysis's observations on one paragraph `text` at position 0
    // with the layers `enabled` on, each once.
    std::function<QStringList(const QString& text, const QStringList& enabled)> analysis_layers;
    // The Format engine's check in `folder`: "formatResources", "formatImages" and
    // "formatSections". What it throws ends the run as a start-up error.
    std::function<std::map<QString, bool>(const QString& folder)> format_check;
    // The reader integration's check on the built window with its manuscript open: the five
    // "reader…" flags. What it throws ends the run as a start-up error.
    std::function<std::map<QString, bool>(MainWindow& window)> reader_check;
};

// Every key the result may hold, in the order it is written.
const QStringList& SELF_CHECK_KEYS();

// The values found so far, by key.
using SelfCheckValues = std::map<QString, Json>;

// "result.json": the keys present among SELF_CHECK_KEYS, in that order, indented by 2.
std::string self_check_result(const SelfCheckValues& values);
// 0 when every value is truthy (true, or a number other than zero), else 1.
int self_check_status(const SelfCheckValues& values);

// Ends an unattended run at once with status 1, writing `record` to "startup-error.txt" in the
// run's folder (set by `begin_self_check`). Never returns.
[[noreturn]] void end_self_check(const QString& record);
// Remembers the run's folder for `end_self_check` and makes an error that escapes a command end
// the run through it.
void begin_self_check(const QString& folder);

// An unattended run has nobody to answer: any message, question or file dialog ends it.
class SelfCheckPrompts : public Prompts {
public:
    QMessageBox::StandardButton message(QWidget* parent, const Message& message) override;
    std::optional<QString> save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                          const QString& filter) override;
    std::optional<QString> open_file_name(QWidget* parent, const QString& title, const QString& filter) override;
    int run(QDialog& dialog) override;
};

// The packaged self-check into `folder`: builds the window on it, runs every check whose
// subsystem is present, writes "result.json" last and returns the exit status.
int run_self_check(const QString& folder, const Registry& registry);

}  // namespace evrelle::shell
