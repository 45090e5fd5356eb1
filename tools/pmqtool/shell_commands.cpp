// Commands over the window's shared rules that need no window.
#include "pmqtool.h"

#include "shell/saved_manuscript_gate.h"

namespace evrelle::pmqtool {
namespace {

constexpr const char* GATE_USAGE = "gate RECORD.json FILE WORKFLOW";

// Whether a workflow may take the manuscript as saved at FILE: "ok", or what the author is told
// before the save is offered (exit status 1).
const Register gate_command{{"gate", GATE_USAGE, [](const QStringList& args) {
    if (args.size() != 3) usage_error(GATE_USAGE);
    const model::ProjectRecord project = read_record(args[0]);
    const std::optional<QString> path = args[1].isEmpty() ? std::nullopt : std::optional<QString>(args[1]);
    const shell::SavedCheck check = shell::check_saved_manuscript(project, path);
    if (check.passes) {
        print("ok");
        return 0;
    }
    print(shell::save_first_explanation(check, args[2]).toUtf8());
    return 1;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
