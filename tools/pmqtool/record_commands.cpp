// Commands over bare records: make one, validate one.
#include "pmqtool.h"

#include "common/error.h"
#include "model/record/project.h"

namespace evrelle::pmqtool {
namespace {

// Builds a new record or checks an existing one, through handlers that receive only the arguments
// after the command name. The word after --mode goes to new_project as given, and "ok" is printed
// only when validate returns normally.
const Register new_command{{"new", "new [--mode book|document]", [](const QStringList& args) {
    QString mode = QStringLiteral("book");
    if (args.size() == 2 && args[0] == QLatin1String("--mode")) mode = args[1];
    else if (!args.isEmpty()) usage_error("new [--mode book|document]");
    print(record_text(model::new_project(mode)));
    return 0;
}}};

const Register validate_command{{"validate", "validate FILE.json", [](const QStringList& args) {
    if (args.size() != 1) usage_error("validate FILE.json");
    model::validate(read_record(args[0]));
    print("ok");
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
