// Commands over the offline help articles: one article, a search, the categories and what loading
// the folder met, each as one JSON value.
#include "pmqtool.h"

#include "common/json_writer.h"
#include "help/content/help_content.h"

namespace evrelle::pmqtool {
namespace {

// Runs one subcommand on the help folder and prints a single JSON value. The --dir option is taken
// out of the arguments before the subcommand is read, because the later size checks count only
// what is left. Each accepted subcommand loads the folder anew, fills the shared result and leaves
// the printing to the end.
const char* const HELP_CONTENT_USAGE =
    "help-content [--dir DIR] get IDENT | search [--category C] [QUERY] | categories | issues";

Json text_list(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) list.push_back(json_string(text));
    return list;
}

const Register help_content_command{{"help-content", HELP_CONTENT_USAGE, [](const QStringList& arguments) {
    QStringList args = arguments;
    const QString directory = take_value(args, QStringLiteral("--dir"), HELP_CONTENT_USAGE).value_or(help::resource_directory());
    if (args.isEmpty()) usage_error(HELP_CONTENT_USAGE);
    const QString command = args.takeFirst();
    Json result;
    if (command == QLatin1String("get") && args.size() == 1) {
        const help::HelpContent content(directory);
        // When get finds nothing, null is printed and the command still ends with 0.
        result = content.get(args[0]).value_or(Json());
    } else if (command == QLatin1String("search")) {
        const QString category = take_value(args, QStringLiteral("--category"), HELP_CONTENT_USAGE).value_or(QString());
        // A query of several words has to come as one quoted argument.
        if (args.size() > 1) usage_error(HELP_CONTENT_USAGE);
        const help::HelpContent content(directory);
        result = Json::array();
        // Without a query, value(0) gives an empty string instead of failing on the missing index.
        for (const Json* article : content.search(args.value(0), category)) result.push_back((*article)["id"]);
    } else if (command == QLatin1String("categories") && args.isEmpty()) {
        result = text_list(help::HelpContent(directory).categories());
    } else if (command == QLatin1String("issues") && args.isEmpty()) {
        result = text_list(help::HelpContent(directory).issues());
    } else {
        usage_error(HELP_CONTENT_USAGE);
    }
    print(QByteArray::fromStdString(write_json(result)));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
