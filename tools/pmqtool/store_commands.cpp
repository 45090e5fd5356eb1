// Commands over the recovery slots and the revision history, so both stores can be exercised
// and inspected from outside the program.
#include "pmqtool.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"

namespace evrelle::pmqtool {
namespace {

// Writes to and lists the recovery slots and the revision history. Every command takes the store's
// folder as its first argument and opens the store just for that call. The two writing commands
// read a record from a JSON file and print what came of it, a slot path or a version id. The two
// listing commands build an array of ordered objects and print it through listing_text, which all
// listings share so that they have one layout.
QByteArray listing_text(const OrderedJson& value) {
    return QByteArray::fromStdString(write_json(value, JsonStyle{false, ",", ": ", false, 2, false, true}));
}

const char* const CHECKPOINT_USAGE = "recovery-checkpoint FOLDER IN.json [MANUAL.pmq]";
const Register checkpoint_command{{"recovery-checkpoint", CHECKPOINT_USAGE, [](const QStringList& args) {
    if (args.size() != 2 && args.size() != 3) usage_error(CHECKPOINT_USAGE);
    model::RecoveryStore store(args[0]);
    const model::ProjectRecord project = read_record(args[1]);
    // Without MANUAL.pmq the store is given nullopt, not an empty path.
    store.checkpoint(project, args.size() == 3 ? std::optional<QString>(args[2]) : std::nullopt);
    // The slot's path is looked up by the projectId in the record's own manifest, not by the name
    // of the input file.
    print(store.path(json_text(project.manifest, std::string_view("projectId"))).toUtf8());
    return 0;
}}};

const char* const CANDIDATES_USAGE = "recovery-candidates FOLDER";
const Register candidates_command{{"recovery-candidates", CANDIDATES_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(CANDIDATES_USAGE);
    OrderedJson list = OrderedJson::array();
    // Before C++23 the temporary store is destroyed before the loop body runs, so the list from
    // candidates() must not depend on it. The same holds for the listing in history-versions.
    for (const auto& candidate : model::RecoveryStore(args[0]).candidates()) {
        OrderedJson entry = OrderedJson::object();
        // A candidate without a record stays in the list, with slot and error in place of the
        // record's fields, so one such slot does not hide the rest. Its manual_path is then
        // printed as the slot.
        if (candidate.project) {
            const Json& manifest = candidate.project->manifest;
            // A key missing from the manifest is written as null, so every entry with a record has
            // the same keys.
            for (const char* key : {"projectId", "title", "revision", "revisionId", "modified"})
                entry[key] = to_ordered(json_member(manifest, key, null_json()));
            entry["blocks"] = candidate.project->blocks.size();
            entry["manualPath"] = candidate.manual_path.toStdString();
        } else {
            entry["slot"] = candidate.manual_path.toStdString();
            entry["error"] = candidate.error.value_or(QString()).toStdString();
        }
        list.push_back(std::move(entry));
    }
    print(listing_text(list));
    return 0;
}}};

const char* const APPEND_USAGE = "history-append FOLDER IN.json [--name TEXT] [--note TEXT] [--force] [--at UNIX_SECONDS]";
const Register append_command{{"history-append", APPEND_USAGE, [](const QStringList& args) {
    if (args.size() < 2) usage_error(APPEND_USAGE);
    QString name, note;
    bool force = false;
    std::optional<double> at;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& option = args[i];
        // A trailing --name, --note or --at has no value and ends in the usage error. Otherwise
        // the next word is taken whatever it is: "--name --force" sets the name to "--force" and
        // leaves force false.
        const bool has_value = i + 1 < args.size();
        if (option == QLatin1String("--force")) {
            force = true;
        } else if (option == QLatin1String("--name") && has_value) {
            name = args[++i];
        } else if (option == QLatin1String("--note") && has_value) {
            note = args[++i];
        } else if (option == QLatin1String("--at") && has_value) {
            bool ok = false;
            at = args[++i].toDouble(&ok);
            if (!ok) usage_error(APPEND_USAGE);
        } else {
            usage_error(APPEND_USAGE);
        }
    }
    model::HistoryStore store(args[0]);
    const auto version = store.append(read_record(args[1]), name, note, force, at);
    // An append that yields no version prints the bare word null and still exits with 0, so a
    // caller has to read the output to tell the two outcomes apart.
    print(version ? version->toUtf8() : QByteArray("null"));
    return 0;
}}};

const char* const VERSIONS_USAGE = "history-versions FOLDER PROJECT_ID";
const Register versions_command{{"history-versions", VERSIONS_USAGE, [](const QStringList& args) {
    if (args.size() != 2) usage_error(VERSIONS_USAGE);
    OrderedJson list = OrderedJson::array();
    for (const auto& version : model::HistoryStore(args[0]).listing(args[1])) {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = version.id.toStdString();
        entry["created"] = version.created;
        entry["words"] = version.words;
        entry["name"] = version.name.toStdString();
        entry["note"] = version.note.toStdString();
        entry["important"] = version.important;
        entry["added"] = version.added;
        entry["removed"] = version.removed;
        list.push_back(std::move(entry));
    }
    print(listing_text(list));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
