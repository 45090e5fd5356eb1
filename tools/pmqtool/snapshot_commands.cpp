// Commands over snapshots inside a package and over the publication identity.
#include "pmqtool.h"

#include "model/storage/identity.h"
#include "model/storage/package.h"
#include "model/storage/snapshots.h"
#include "word/copies/editor_notes.h"

#include <optional>

namespace evrelle::pmqtool {
namespace {

// Takes, lists and restores snapshots held in a package, and prints a record's publication
// identity. Taking and restoring load one package and save the result under the output name, so
// the input keeps its content unless both names are the same. The other two commands print their
// result and make no save call of their own.
const char* const SNAPSHOT_USAGE = "snapshot IN.pmq OUT.pmq [--name TEXT] [--description TEXT] [--purpose TEXT]";

const Register snapshot_command{{"snapshot", SNAPSHOT_USAGE, [](const QStringList& args) {
    // Options follow the two file names as flag and value, so the total has to be even. This keeps
    // args[i + 1] in range: with 4 arguments the loop reads 2 and 3, while 5 would make it read
    // past the end.
    if (args.size() < 2 || args.size() % 2 != 0) usage_error(SNAPSHOT_USAGE);
    QString name, description;
    std::optional<QString> purpose;
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (args[i] == QLatin1String("--name")) name = args[i + 1];
        else if (args[i] == QLatin1String("--description")) description = args[i + 1];
        else if (args[i] == QLatin1String("--purpose")) purpose = args[i + 1];
        else usage_error(SNAPSHOT_USAGE);
    }
    // A purpose that was not given arrives as nullopt, distinct from one given as empty text.
    const model::ProjectRecord taken = model::snapshots::create(model::load(args[0]), name, description, purpose);
    model::safe_save(args[1], taken);
    // Relies on the listing putting the newest snapshot last. It runs after the save, so a save
    // that throws prints no entry.
    print(sorted_text(model::snapshots::listing(taken).back()));
    return 0;
}}};

const Register snapshots_command{{"snapshots", "snapshots IN.pmq", [](const QStringList& args) {
    if (args.size() != 1) usage_error("snapshots IN.pmq");
    print(sorted_text(model::snapshots::listing(model::load(args[0]))));
    return 0;
}}};

const Register restore_command{{"restore-snapshot", "restore-snapshot IN.pmq ID OUT.pmq", [](const QStringList& args) {
    if (args.size() != 3) usage_error("restore-snapshot IN.pmq ID OUT.pmq");
    // Editor notes kept across the restore are placed on the restored text as the program does.
    Registry registry;
    // Has to come before restore, which is handed this registry.
    editing_copies::install_workflow(registry);
    model::safe_save(args[2], model::snapshots::restore(model::load(args[0]), args[1], registry));
    return 0;
}}};

const Register identity_command{{"identity", "identity OPEN.json [SAVED.pmq]", [](const QStringList& args) {
    if (args.isEmpty() || args.size() > 2) usage_error("identity OPEN.json [SAVED.pmq]");
    model::ProjectRecord open = read_record(args[0]);
    const std::optional<QString> saved = args.size() == 2 ? std::optional(args[1]) : std::nullopt;
    print(sorted_text(model::ensure_identity(open, saved).to_json()));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
