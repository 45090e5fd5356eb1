// Commands over the built-in document templates and the author's own templates.
#include "pmqtool.h"

#include "common/json_writer.h"
#include "model/storage/package.h"
#include "templates/document_templates.h"
#include "templates/user_templates.h"

namespace evrelle::pmqtool {
namespace {

namespace templates = workspace::templates;

// Prints documents made from built-in templates, and saves, lists or opens the author's own
// templates at a given location. The user-template command chooses among its three actions by the
// first word together with the argument count. Each matching block returns, and whatever is left
// ends in the usage error. Documents are printed with record_text, template entries as JSON built
// by listing.
const char* const TEMPLATE_USAGE = "template ID";
const char* const USER_TEMPLATE_USAGE =
    "user-template save LOCATION IN.pmq NAME [--description TEXT] [--no-content] | user-template list LOCATION | "
    "user-template create LOCATION ID";

// Shared by save, which prints one such object, and list, which prints an array of them, so a
// change of keys here reaches both outputs.
Json listing(const templates::UserTemplate& entry) {
    return {{"id", to_std(entry.id)},
            {"name", to_std(entry.name)},
            {"description", to_std(entry.description)},
            {"path", to_std(entry.path)},
            {"hasContent", entry.has_content}};
}

const Register template_command{{"template", TEMPLATE_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(TEMPLATE_USAGE);
    print(record_text(templates::create_document(args[0])));
    return 0;
}}};

const Register user_template_command{{"user-template", USER_TEMPLATE_USAGE, [](const QStringList& args) {
    if (args.size() >= 4 && args[0] == QLatin1String("save")) {
        QString description;
        bool content = true;
        // Options start after the four fixed words. In "save LOC IN.pmq NAME --description X
        // --no-content", index 4 takes X from index 5 and the loop goes on at 6.
        for (qsizetype i = 4; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--no-content")) content = false;
            else if (args[i] == QLatin1String("--description") && i + 1 < args.size()) description = args[++i];
            else usage_error(USER_TEMPLATE_USAGE);
        }
        const templates::UserTemplate saved =
            templates::save_user_template(args[1], model::load(args[2]), args[3], description, content);
        print(QByteArray::fromStdString(write_json(listing(saved))));
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("list")) {
        // Starting from an array makes a location without templates print [] and not null.
        Json listed = Json::array();
        for (const templates::UserTemplate& entry : templates::list_user_templates(args[1])) listed.push_back(listing(entry));
        print(QByteArray::fromStdString(write_json(listed)));
        return 0;
    }
    if (args.size() == 3 && args[0] == QLatin1String("create")) {
        print(record_text(templates::create_user_document(args[1], args[2])));
        return 0;
    }
    // No return follows, so the handler depends on usage_error never coming back.
    usage_error(USER_TEMPLATE_USAGE);
}}};

}  // namespace
}  // namespace evrelle::pmqtool
