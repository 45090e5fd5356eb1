// `pmqtool reader`: the reader protocol's validators and records, the beta setup vocabulary and
// every operation of the reader journal, one JSON object in and one JSON value out.
#include "pmqtool.h"
#include "reader_tool.h"

#include "accounts/account_error.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "reader_integration/beta_setup.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/records.h"
#include "reader_integration/validators.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace evrelle::pmqtool {
namespace {

using namespace evrelle::reader;
using namespace reader_tool;

// Held in one constant because it is given twice below: to the registration, and to
// run_journal_command, which passes it to usage_error whenever the arguments do not fit.
const char* const READER_USAGE = "reader [--journal DIR] OPERATION [ARGS_JSON|@FILE]";

// The array follows the set's own iteration order; an empty set gives [] and not null, so a caller
// can loop over the answer without a test.
OrderedJson id_list(const IdSet& ids) {
    OrderedJson list = OrderedJson::array();
    for (const QString& id : ids) list.push_back(json_of_text(id));
    return list;
}

// Rows as the journal's columns name them.
OrderedJson as_json(const SnapshotRow& row) {
    // The payload goes out as one JSON string, not as a nested value, even when the text is itself
    // JSON. A caller who wants its fields has to parse that string again.
    return {{"seq", row.seq},
            {"id", json_of_text(row.id)},
            {"author", json_of_text(row.author)},
            {"reader", json_of_text(row.reader)},
            {"document", json_of_text(row.document)},
            {"payload", json_of_text(row.payload)},
            {"source", json_of_text(row.source)}};
}
// Identity overload for rows that are JSON objects already, so that optional_object and
// object_list can call as_json on them just as on the record structs.
OrderedJson as_json(const OrderedJson& object) { return object; }
OrderedJson as_json(const Notification& row) { return {{"annotation", row.annotation}, {"unread", row.unread}}; }
// Each text column is printed as a string, error included, so a delivery without an error shows
// whatever text the row holds and not null. Only updated keeps its own JSON type.
OrderedJson as_json(const ActionDelivery& row) {
    return {{"id", json_of_text(row.id)},           {"comment", json_of_text(row.comment)},
            {"reader", json_of_text(row.reader)},   {"document", json_of_text(row.document)},
            {"payload", json_of_text(row.payload)}, {"state", json_of_text(row.state)},
            {"updated", row.updated},             {"error", json_of_text(row.error)}};
}
// The cover's bytes are printed as base64, since a JSON string cannot carry raw bytes; it is the
// same encoding that save_beta_setup reads back through bytes_argument. A project without a cover
// gives null, which stays distinct from a cover that is present but empty.
OrderedJson as_json(const BetaProject& row) {
    return {{"document", json_of_text(row.document)},
            {"title", json_of_text(row.title)},
            {"state", json_of_text(row.state)},
            {"instructions", json_of_text(row.instructions)},
            {"deadline", json_of_text(row.deadline)},
            {"updated", row.updated},
            {"setup", json_of_text(row.setup)},
            {"cover", row.cover ? OrderedJson(row.cover->toBase64().toStdString()) : OrderedJson()}};
}
// A missing email is printed as null and not as an empty string, so the two cases stay apart in
// the output.
OrderedJson as_json(const ReaderContact& row) {
    return {{"id", json_of_text(row.id)}, {"name", json_of_text(row.name)}, {"email", json_of_optional(row.email)}};
}
// Flags in these rows are printed as 1 or 0, while flag arguments must be JSON booleans. A reader
// paused with {"paused": true} is therefore listed with "paused": 1, and sending that 1 back as an
// argument is a usage error.
OrderedJson as_json(const BetaReader& row) {
    return {{"id", json_of_text(row.id)},
            {"name", json_of_text(row.name)},
            {"email", json_of_optional(row.email)},
            {"paused", row.paused ? 1 : 0}};
}
OrderedJson as_json(const BetaRemoval& row) {
    return {{"document", json_of_text(row.document)}, {"title", json_of_text(row.title)},
            {"requested", row.requested},           {"cloud_required", row.cloud_required ? 1 : 0},
            {"cloud_done", row.cloud_done ? 1 : 0}, {"cloud_owner", json_of_text(row.cloud_owner)}};
}
// The row carries no reader id, only name and email, so its output alone does not give the
// "reader" value that acknowledge_beta_removal asks for.
OrderedJson as_json(const RemovalReader& row) {
    return {{"name", json_of_text(row.name)}, {"email", json_of_optional(row.email)},
            {"acknowledged", row.acknowledged ? 1 : 0}};
}

// Overload resolution on T picks the as_json above, and an empty optional becomes JSON null.
// Ordinary name lookup in a template sees only what is declared before it, so an as_json for a new
// row type belongs above this point.
template <class T>
OrderedJson optional_object(const std::optional<T>& value) {
    return value ? as_json(*value) : OrderedJson();
}

// Keeps the order in which the journal returned the rows. No rows give [], where optional_object
// would give null for a missing single row.
template <class T>
OrderedJson object_list(const std::vector<T>& values) {
    OrderedJson list = OrderedJson::array();
    for (const T& value : values) list.push_back(as_json(value));
    return list;
}

// Takes any range whose items convert to string_view and keeps its order. Each view is copied into
// a std::string, so the JSON owns its text.
template <class Names>
OrderedJson names(const Names& values) {
    OrderedJson list = OrderedJson::array();
    for (const std::string_view value : values) list.push_back(std::string(value));
    return list;
}

// The dispatch table, built on the first call and kept until the program ends, so the returned
// reference stays valid. Each entry gets the parsed arguments and a store pointer that is null
// without --journal. Entries that need the journal go through journal(s), which turns the null
// into BadArguments; the validators and the setup vocabulary leave the pointer unnamed and run
// without a journal.
const std::map<std::string, Operation>& operations() {
    static const std::map<std::string, Operation> all = [] {
        std::map<std::string, Operation> out = {
        // The protocol's validators and records.
        {"identifier", [](const OrderedJson& a, const ReaderStore*) { return json_of_text(identifier(argument(a, "value"))); }},
        {"text",
         [](const OrderedJson& a, const ReaderStore*) {
             // The type is tested first because get would quietly cut a fraction: a limit of 2.9
             // would be used as 2. Here it ends as a usage error instead.
             const OrderedJson& limit = argument(a, "limit");
             if (!limit.is_number_integer()) throw BadArguments{};
             // The value is passed on as JSON and not through text_argument, so a number or null
             // reaches the validator under test instead of being turned away here as a usage
             // error.
             return json_of_text(text(argument(a, "value"), limit.get<qsizetype>(), flag_argument(a, "allow_empty", true)));
         }},
        {"stamp", [](const OrderedJson& a, const ReaderStore*) { return json_of_text(stamp(argument(a, "value"))); }},
        {"utf16_length", [](const OrderedJson& a, const ReaderStore*) { return OrderedJson(utf16_length(text_argument(a, "value"))); }},
        {"utf16_slice",
         [](const OrderedJson& a, const ReaderStore*) {
             // Both bounds must be present, but their type is not checked here: null or a string
             // is handed to utf16_slice as it stands. The text itself has to be a string.
             return json_of_text(utf16_slice(text_argument(a, "value"), to_sorted(argument(a, "start")),
                                           to_sorted(argument(a, "end"))));
         }},
        {"parse_annotation", [](const OrderedJson& a, const ReaderStore*) { return Annotation::parse(argument(a, "data")).to_dict(); }},
        {"validate_anchor",
         [](const OrderedJson& a, const ReaderStore*) {
             // The annotation is parsed before its anchor is compared with the snapshot, so an
             // Error may come from either step. The null answer means that neither one threw.
             Annotation::parse(argument(a, "annotation")).validate_anchor(argument(a, "snapshot"));
             return OrderedJson();
         }},
        {"parse_comment_action",
         [](const OrderedJson& a, const ReaderStore*) { return CommentAction::parse(argument(a, "data")).to_dict(); }},
        // The beta setup vocabulary.
        {"validate_setup",
         [](const OrderedJson& a, const ReaderStore*) {
             // Without "complete" the setup is checked as an incomplete one, so a caller has to
             // ask for the full check with true.
             return validate_setup(argument(a, "value"), flag_argument(a, "complete", false));
         }},
        {"reading_commitment",
         [](const OrderedJson& a, const ReaderStore*) {
             // The key is required even when there is no count: {"words": null} is passed on as an
             // empty optional, {} is a usage error, and so is a fraction such as 1200.5.
             const OrderedJson& words = argument(a, "words");
             if (!words.is_null() && !words.is_number_integer()) throw BadArguments{};
             return json_of_text(reading_commitment(words.is_null() ? std::nullopt : std::optional<qint64>(words.get<qint64>())));
         }},
        {"setup_vocabulary",
         [](const OrderedJson&, const ReaderStore*) {
             return OrderedJson{{"STAGES", names(STAGES)},
                                {"FOCUSES", names(FOCUSES)},
                                {"EXPECTATIONS", names(EXPECTATIONS)},
                                {"GENRES", names(GENRES)},
                                {"DEFAULT_MESSAGE", std::string(DEFAULT_MESSAGE)}};
         }},
        // The journal.
        {"open",
         [](const OrderedJson&, const ReaderStore* s) {
             // The journal is already open here, because run_journal_command constructs the store
             // before it calls an operation. This entry only reports which author id and path that
             // store has.
             return OrderedJson{{"author_id", json_of_text(journal(s).author_id())}, {"path", json_of_text(journal(s).path())}};
         }},
        {"snapshot", [](const OrderedJson& a, const ReaderStore* s) { return optional_object(journal(s).snapshot(text_argument(a, "ident"))); }},
        {"latest_received",
         [](const OrderedJson& a, const ReaderStore* s) {
             return optional_object(journal(s).latest_received(text_argument(a, "reader"), text_argument(a, "document")));
         }},
        {"notifications_enabled", [](const OrderedJson&, const ReaderStore* s) { return OrderedJson(journal(s).notifications_enabled()); }},
        {"comments", [](const OrderedJson& a, const ReaderStore* s) { return object_list(journal(s).comments(text_argument(a, "document"))); }},
        {"comment", [](const OrderedJson& a, const ReaderStore* s) { return optional_object(journal(s).comment(text_argument(a, "ident"))); }},
        {"notifications", [](const OrderedJson&, const ReaderStore* s) { return object_list(journal(s).notifications()); }},
        {"mark_read",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The store arrives as a pointer to const because the methods called on it are
             // declared const; that does not mark an operation as read-only. Operations with no
             // result to show answer null, so null together with exit code 0 tells the caller that
             // the call came back without throwing.
             journal(s).mark_read(text_argument(a, "comment"));
             return OrderedJson();
         }},
        {"addressed_comments", [](const OrderedJson& a, const ReaderStore* s) { return id_list(journal(s).addressed_comments(text_argument(a, "document"))); }},
        {"resolved_comments", [](const OrderedJson& a, const ReaderStore* s) { return id_list(journal(s).resolved_comments(text_argument(a, "document"))); }},
        {"queue_comment_action",
         [](const OrderedJson& a, const ReaderStore* s) { return json_of_text(journal(s).queue_comment_action(argument(a, "action"))); }},
        {"comment_action",
         [](const OrderedJson& a, const ReaderStore* s) { return optional_object(journal(s).comment_action(text_argument(a, "ident"))); }},
        {"comment_action_deliveries", [](const OrderedJson&, const ReaderStore* s) { return object_list(journal(s).comment_action_deliveries()); }},
        {"set_comment_action_state",
         [](const OrderedJson& a, const ReaderStore* s) {
             // An absent error takes the default below, while an explicit null is passed to the
             // store as null. The value stays JSON, so its type is not checked on this side.
             const OrderedJson* error = optional_argument(a, "error");
             journal(s).set_comment_action_state(text_argument(a, "action_id"), text_argument(a, "state"),
                                                 error ? to_sorted(*error) : Json(""));
             return OrderedJson();
         }},
        {"retry_comment_action",
         [](const OrderedJson& a, const ReaderStore* s) {
             journal(s).retry_comment_action(text_argument(a, "action_id"));
             return OrderedJson();
         }},
        {"expire_comment_actions",
         [](const OrderedJson& a, const ReaderStore* s) {
             // Without "age_seconds" the limit is 120. A given value is forwarded unchecked, so
             // null or a text reaches the store and does not fall back to 120.
             const OrderedJson* age = optional_argument(a, "age_seconds");
             journal(s).expire_comment_actions(age ? to_sorted(*age) : Json(120));
             return OrderedJson();
         }},
        {"beta_project", [](const OrderedJson& a, const ReaderStore* s) { return optional_object(journal(s).beta_project(text_argument(a, "document"))); }},
        {"deleted_beta_projects", [](const OrderedJson&, const ReaderStore* s) { return id_list(journal(s).deleted_beta_projects()); }},
        {"save_beta_setup",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The three options may be left out, but a given one must have the right type:
             // {"deadline": null} is a usage error, because text_argument accepts a string or
             // absence and nothing else.
             const BetaSetupOptions options{flag_argument(a, "launch", false), text_argument(a, "instructions", QString()),
                                            text_argument(a, "deadline", QString())};
             // The cover is not optional here: leaving the key out, or sending text that is not
             // valid base64, ends as a usage error before the journal is called.
             journal(s).save_beta_setup(text_argument(a, "document"), text_argument(a, "title"), argument(a, "setup"),
                                        bytes_argument(a, "cover"), options);
             return OrderedJson();
         }},
        {"set_beta_state",
         [](const OrderedJson& a, const ReaderStore* s) {
             journal(s).set_beta_state(text_argument(a, "document"), text_argument(a, "state"));
             return OrderedJson();
         }},
        {"pause_beta_reader",
         [](const OrderedJson& a, const ReaderStore* s) {
             // Read by hand and not with flag_argument, which would need a fallback. Leaving
             // "paused" out is a usage error, so a reader is not paused or resumed by omission.
             const OrderedJson& paused = argument(a, "paused");
             if (!paused.is_boolean()) throw BadArguments{};
             journal(s).pause_beta_reader(text_argument(a, "document"), text_argument(a, "reader"), paused.get<bool>());
             return OrderedJson();
         }},
        {"beta_readers", [](const OrderedJson& a, const ReaderStore* s) { return object_list(journal(s).beta_readers(text_argument(a, "document"))); }},
        {"set_beta_invitation_removed",
         [](const OrderedJson& a, const ReaderStore* s) {
             // Leaving "removed" out means true, so a plain call removes the invitation; passing
             // false asks the journal for the opposite.
             journal(s).set_beta_invitation_removed(text_argument(a, "document"), text_argument(a, "reader"),
                                                    flag_argument(a, "removed", true));
             return OrderedJson();
         }},
        {"removed_beta_readers", [](const OrderedJson& a, const ReaderStore* s) { return id_list(journal(s).removed_beta_readers(text_argument(a, "document"))); }},
        {"readers", [](const OrderedJson&, const ReaderStore* s) { return object_list(journal(s).readers()); }},
        {"add_reader",
         [](const OrderedJson& a, const ReaderStore* s) {
             const OrderedJson* name = optional_argument(a, "name");
             // Absent and null both mean that no name is given and end as a null QString; a string
             // is used as it is, and any other type is a usage error. The is_string test in the
             // next line is what makes get_ref valid there.
             if (name && !name->is_null() && !name->is_string()) throw BadArguments{};
             const QString given = name && name->is_string() ? to_qstring(name->get_ref<const std::string&>()) : QString();
             return json_of_text(journal(s).add_reader(text_argument(a, "email"), given));
         }},
        {"request_beta_removal",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The struct is filled by position, so the empty braces hold the place of
             // cloud_readers, which is filled below. Changing the order of RemovalOptions' fields
             // would require the same change here.
             RemovalOptions options{flag_argument(a, "cloud_required", false), {}, text_argument(a, "cloud_owner", QString())};
             // An absent or null list leaves cloud_readers empty and is not an error.
             if (const OrderedJson* readers = optional_argument(a, "cloud_readers"); readers && !readers->is_null()) {
                 if (!readers->is_array()) throw BadArguments{};
                 for (const OrderedJson& reader : *readers) {
                     if (!reader.is_string()) throw BadArguments{};
                     options.cloud_readers.insert(to_qstring(reader.get_ref<const std::string&>()));
                 }
             }
             // Called only after the whole list has been checked, so one item that is not a string
             // ends the operation before any removal is requested.
             journal(s).request_beta_removal(text_argument(a, "document"), text_argument(a, "title"), options);
             return OrderedJson();
         }},
        {"beta_removal", [](const OrderedJson& a, const ReaderStore* s) { return optional_object(journal(s).beta_removal(text_argument(a, "document"))); }},
        {"removal_readers", [](const OrderedJson& a, const ReaderStore* s) { return object_list(journal(s).removal_readers(text_argument(a, "document"))); }},
        {"confirm_cloud_removal",
         [](const OrderedJson& a, const ReaderStore* s) {
             journal(s).confirm_cloud_removal(text_argument(a, "document"));
             return OrderedJson();
         }},
        {"acknowledge_beta_removal",
         [](const OrderedJson& a, const ReaderStore* s) {
             journal(s).acknowledge_beta_removal(text_argument(a, "document"), text_argument(a, "reader"));
             return OrderedJson();
         }},
        {"delete_beta_project",
         [](const OrderedJson& a, const ReaderStore* s) {
             journal(s).delete_beta_project(text_argument(a, "document"));
             return OrderedJson();
         }},
        };
        // emplace does not replace an existing key. If a name occurs twice, the entry of the table
        // above wins over the service's, and the service's over the cloud's, without any message;
        // a new operation therefore needs a name that none of the three tables uses.
        for (auto& [name, operation] : service_operations()) out.emplace(name, std::move(operation));
        for (auto& [name, operation] : cloud_operations()) out.emplace(name, std::move(operation));
        return out;
    }();
    return all;
}

// The registration is a namespace-scope object, constructed at program start. Its lambda captures
// nothing and asks for operations() only when the command runs, so other commands do not pay for
// building the table.
const Register reader_command{{"reader", READER_USAGE, [](const QStringList& given) {
    return reader_tool::run_journal_command("reader", READER_USAGE, operations(), given);
}}};

}  // namespace

// Resolves the operation, reads its arguments, opens the journal if a folder was given, runs the
// operation and prints one JSON value. It returns 0 for a result, 1 for an error that was printed
// as JSON, and 2 for an unknown operation. The name, usage text and table are parameters, so
// another command can run its own table through the same steps.
int reader_tool::run_journal_command(const char* name, const char* usage, const std::map<std::string, Operation>& operations,
                                     const QStringList& given) {
    QStringList args = given;
    std::optional<QString> folder;
    // The option counts only in first place and with a value after it. A lone "--journal" is taken
    // for an operation name and answered as unknown, while "--journal DIR" with nothing behind it
    // leaves no arguments and ends in the usage error below.
    if (args.size() >= 2 && args[0] == QLatin1String("--journal")) {
        folder = args[1];
        args = args.mid(2);
    }
    // Depends on usage_error not returning, since args[0] is read right after it.
    if (args.isEmpty() || args.size() > 2) usage_error(usage);
    const auto operation = operations.find(args[0].toStdString());
    // Tested before the arguments are parsed and the journal is opened, so a mistyped name touches
    // neither.
    if (operation == operations.end()) {
        std::fprintf(stderr, "pmqtool %s: unknown operation %s\n", name, args[0].toLocal8Bit().constData());
        return 2;
    }
    // Without a second argument the operation gets an empty object, so its optional arguments take
    // their defaults and a required one raises BadArguments.
    OrderedJson parsed = OrderedJson::object();
    if (args.size() == 2) {
        // A leading @ names a file: "@args.json" reads args.json. This cannot clash with inline
        // arguments, because a JSON object has to start with a brace. The bytes stay in a local
        // variable because the view passed to the parser points into them.
        const QByteArray text = args[1].startsWith(u'@') ? read_file(args[1].mid(1)) : args[1].toUtf8();
        const auto value = parse_ordered_json(std::string_view(text.constData(), size_t(text.size())));
        // A list, number or string is refused even when it is valid JSON, since operations look
        // their arguments up by key.
        if (!value || !value->is_object()) usage_error(usage);
        parsed = std::move(*value);
    }
    const auto print_value = [](const OrderedJson& value) {
        print(QByteArray::fromStdString(write_json(value, JsonStyle::canonical_in_order())));
    };
    try {
        // Opened inside the try so that an Error thrown while opening the journal is printed like
        // one thrown by the operation. Without a folder the pointer stays null.
        std::unique_ptr<ReaderStore> store;
        if (folder) store = std::make_unique<ReaderStore>(*folder);
        // Printing waits for the finished value, so an operation that throws halfway leaves only
        // the error object in the output.
        print_value(operation->second(parsed, store.get()));
        return 0;
    } catch (const BadArguments&) {
        usage_error(usage);
    } catch (const accounts::AccountError& error) {
        // Handlers are tried in order, so this one stands before the handler for Error to keep the
        // status in the answer. The key is printed even when the error has no status, as null.
        print_value(OrderedJson{{"error", error.message().toStdString()},
                                {"status", error.status ? OrderedJson(*error.status) : OrderedJson()}});
        return 1;
    } catch (const Error& error) {
        print_value(OrderedJson{{"error", error.message().toStdString()}});
        return 1;
    }
}

}  // namespace evrelle::pmqtool
