// Commands over the document mapping: a record through a live document and back.
#include "pmqtool.h"

#include "model/mapping/document.h"
#include "model/record/project.h"

#include <QTextDocument>

namespace evrelle::pmqtool {
namespace {

const Register roundtrip_command{{"roundtrip", "roundtrip IN.json OUT.json", [](const QStringList& args) {
    if (args.size() != 2) usage_error("roundtrip IN.json OUT.json");
    // Populating expects a valid record; check it here, as opening a file would.
    const model::ProjectRecord project = model::validate(read_record(args[0]));
    QTextDocument doc;
    model::populate(doc, project);
    write_file(args[1], record_text(model::capture(doc, project)));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
