#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::editor {
class PagedEditor;
}
namespace evrelle::model {
class StyleLibrary;
}
namespace evrelle::publishing {
class PrintLayout;
}

namespace evrelle::pmqtool {

struct Command {
    const char* name;
    const char* usage;
    std::function<int(const QStringList& args)> run;  // returns the exit status; may throw Error
};

// Every command, in the order the usage lists them. Commands of each area live in their own file
// and add themselves here.
std::vector<Command>& commands();
struct Register {
    explicit Register(Command command) { commands().push_back(std::move(command)); }
};

// Commands of `pmqtool edit`: each runs one editing command of the program on a manuscript
// installed in an offscreen editor. Each area adds its own, as with the top-level commands.
struct EditContext {
    editor::PagedEditor& editor;
    model::StyleLibrary* library;  // from --library, or null
    std::optional<OrderedJson> output = std::nullopt;  // written to OUT instead of the record when set
};
struct EditCommand {
    const char* name;
    const char* usage;  // the command's own arguments, as the usage lists them
    int arguments;
    std::function<void(EditContext& context, const QStringList& args)> run;  // may throw Error
    int optional_arguments = 0;  // taken after the required ones
};
std::vector<EditCommand>& edit_commands();
struct RegisterEdit {
    explicit RegisterEdit(EditCommand command) { edit_commands().push_back(std::move(command)); }
};

// Shared I/O helpers.
QByteArray read_file(const QString& path);
// A JSON file through the one bounded reader; "PATH is not JSON" when it cannot be read as JSON.
Json read_json_file(const QString& path);
void write_file(const QString& path, const QByteArray& data);
void print(const QByteArray& text);
// A JSON file through the bounded reader; Error "PATH is not JSON" otherwise.
Json read_json_file(const QString& path);  // to stdout, with a trailing newline
// A record in the tool's JSON form, read from a file, and written to stdout or a file.
model::ProjectRecord read_record(const QString& path);
QByteArray record_text(const model::ProjectRecord& project);
QByteArray ordered_text(const OrderedJson& value);  // canonical JSON, keys in insertion order
QByteArray sorted_text(const Json& value);  // canonical JSON, keys sorted
[[noreturn]] void usage_error(const char* usage);

// Format engine commands: a .pmq as the program opens it, else the tool's record form (unvalidated).
model::ProjectRecord read_manuscript(const QString& path);
// The value after `option`, removed from the arguments.
std::optional<QString> take_value(QStringList& args, const QString& option, const char* usage);
// The value after `--edition`, removed from the arguments.
std::optional<QString> take_edition(QStringList& args, const char* usage);
// The edition of the Format record with that id; Error when none has it.
const Json& find_edition(const Json& record, const QString& id);
// The edition with the id, else the first one, as stored; Error when there is none.
Json stored_edition(const model::ProjectRecord& project, const std::optional<QString>& id);

// A manuscript's edition (by id, else the first) laid out with the package's entries as resources
// and the bundled fonts registered, its build stepped to the end by the Format workspace's driver.
struct Built {
    model::ProjectRecord project;
    Json edition;
    std::unique_ptr<publishing::PrintLayout> layout;
};
Built build_layout(const QString& path, const std::optional<QString>& edition_id, bool runts = true);

}  // namespace evrelle::pmqtool
