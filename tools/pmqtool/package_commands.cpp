// Commands over package files: write a record as a package, read a package back as a record.
#include "pmqtool.h"

#include "model/storage/package.h"

namespace evrelle::pmqtool {
namespace {

const Register save_command{{"save", "save IN.json OUT.pmq", [](const QStringList& args) {
    if (args.size() != 2) usage_error("save IN.json OUT.pmq");
    model::safe_save(args[1], read_record(args[0]));
    return 0;
}}};

const Register load_command{{"load", "load IN.pmq", [](const QStringList& args) {
    if (args.size() != 1) usage_error("load IN.pmq");
    print(record_text(model::load(args[0])));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
