// The author library's engine without the window: works and dashboard books of a record list,
// the library load against the account service, a publication cover and the text helpers.
#include "pmqtool.h"

#include "author_hub/records.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "library/books.h"
#include "library/library_loader.h"
#include "library/library_text.h"
#include "library/works.h"

#include <QTimeZone>
#include <algorithm>
#include <map>

namespace evrelle::pmqtool {

namespace {

using author_hub::AuthorProject;
using author_hub::AuthorProjectKind;
using author_hub::ProjectPtr;
using author_hub::Projects;

// Runs the library engine on records given as JSON and prints what it makes of them as JSON.
// library_record turns one object into a record and is the entry for the books, cover and
// author_name actions and for the local records of load; library_record_json writes records back
// out. The books action refers to records by their place in the input list, which works because
// the grouped results share the same record objects. The dispatcher at the end checks the argument
// count before an action reads its arguments.
constexpr const char* AUTHOR_LIBRARY_USAGE =
    "author-library books RECORDS.json | author-library load [--local RECORDS.json] [--journal DIR] | "
    "author-library cover RECORD.json | author-library text human_date|author_name|split_notices JSON";

// A record by its field names; `kind` "book" or "beta", `status` one of the status texts.
ProjectPtr library_record(const Json& value) {
    if (!value.is_object()) throw Error("A record must be a JSON object.");
    ProjectPtr record = author_hub::make_project(json_text(value, "project_id"), json_text(value, "title"));
    // Any other kind, or none, leaves the record as make_project set it.
    if (json_text(value, "kind") == u"beta") record->kind = AuthorProjectKind::BETA;
    // A status that is missing or not a string keeps the default, while a string that is not a
    // known status is an error.
    if (const Json& status = json_member(value, "status", null_json()); status.is_string()) {
        const std::optional<author_hub::AuthorProjectStatus> known = author_hub::status_from_text(json_text(status));
        if (!known) throw Error(QStringLiteral("Unknown status: %1").arg(json_text(status)));
        record->status = *known;
    }
    record->subtitle = json_text(value, "subtitle");
    record->cover_path = json_text(value, "cover_path");
    record->price_text = json_text(value, "price_text");
    record->version_text = json_text(value, "version_text");
    record->readers_text = json_text(value, "readers_text");
    record->updated_text = json_text(value, "updated_text");
    record->manuscript_path = json_text(value, "manuscript_path");
    record->remote_id = json_text(value, "remote_id");
    const Json& extra = json_member(value, "extra", null_json());
    // A missing extra reads as null here and leaves the record's own extra untouched; a list,
    // number or text is refused.
    if (!extra.is_null() && !extra.is_object()) throw Error("A record's extra must be a JSON object.");
    if (extra.is_object()) record->extra = to_ordered(extra);
    return record;
}

// Keeps the order of the list, on which the indexes printed by author_books depend. One bad record
// fails the whole list.
Projects library_records(const Json& list) {
    if (!list.is_array()) throw Error("The records must be a JSON list.");
    Projects records;
    for (const Json& value : list) records.push_back(library_record(value));
    return records;
}

// Uses the member names that library_record reads, so a new field belongs in both.
Json library_record_json(const AuthorProject& record) {
    return Json{{"project_id", to_std(record.project_id)},     {"title", to_std(record.title)},
                {"kind", to_std(author_hub::kind_text(record.kind))}, {"status", to_std(author_hub::status_text(record.status))},
                {"subtitle", to_std(record.subtitle)},          {"cover_path", to_std(record.cover_path)},
                {"price_text", to_std(record.price_text)},      {"version_text", to_std(record.version_text)},
                {"readers_text", to_std(record.readers_text)},  {"updated_text", to_std(record.updated_text)},
                {"manuscript_path", to_std(record.manuscript_path)}, {"remote_id", to_std(record.remote_id)},
                {"extra", to_sorted(record.extra)}};
}

Json author_library_json(const library::AuthorLibrary& loaded) {
    Json projects = Json::array();
    for (const ProjectPtr& record : loaded.projects) projects.push_back(library_record_json(*record));
    return Json{{"state", to_std(loaded.state)},     {"beta_state", to_std(loaded.beta_state)},
                {"message", to_std(loaded.message)}, {"account", loaded.account},
                {"projects", projects}};
}

Json record_indexes(const Projects& records, const std::map<const AuthorProject*, std::size_t>& position) {
    Json list = Json::array();
    // Looks records up by address. at throws when a record is not one of the input objects, so
    // this holds only while the library passes the shared records on and does not copy them.
    for (const ProjectPtr& record : records) list.push_back(position.at(record.get()));
    return list;
}

int author_books(const QString& path) {
    const Projects records = library_records(read_json_file(path));
    std::map<const AuthorProject*, std::size_t> position;
    // Keying by address keeps two records with equal fields apart. A work made of the first and
    // third input records is printed as [0, 2].
    for (std::size_t index = 0; index < records.size(); ++index) position[records[index].get()] = index;
    Json stages = Json::array();
    for (const char* stage : library::STAGES) stages.push_back(stage);
    Json works = Json::array();
    for (const library::AuthorWork& work : library::aggregate_works(records))
        works.push_back(Json{{"key", to_std(work.key)}, {"records", record_indexes(work.records, position)}});
    // Kept in a variable because the attention rows further down are worked out from these same
    // books.
    const std::vector<library::DashboardBook> made = library::dashboard_books(records);
    Json shown = Json::array();
    for (const library::DashboardBook& book : made) {
        Json context = Json::array();
        for (const QString& line : book.context) context.push_back(to_std(line));
        Json aliases = Json::array();
        for (const QString& alias : library::aliases(book.work)) aliases.push_back(to_std(alias));
        shown.push_back(Json{{"book_id", to_std(book.book_id())},
                             {"title", to_std(book.title())},
                             {"primary_status", to_std(book.primary_status)},
                             {"destination", to_std(book.destination)},
                             {"context", context},
                             {"aliases", aliases},
                             {"records", record_indexes(book.work.records, position)}});
    }
    Json attention = Json::array();
    for (const library::AttentionRow& row : library::dashboard_attention(made))
        attention.push_back(Json{{"book", row.book},
                                 {"explanation", to_std(row.explanation)},
                                 {"action", to_std(row.action)},
                                 {"destination", to_std(row.destination)}});
    print(encoded(Json{{"stages", stages}, {"works", works}, {"books", shown}, {"attention", attention}}));
    return 0;
}

int author_load(QStringList args) {
    const std::optional<QString> local = take_value(args, QStringLiteral("--local"), AUTHOR_LIBRARY_USAGE);
    const std::optional<QString> journal = take_value(args, QStringLiteral("--journal"), AUTHOR_LIBRARY_USAGE);
    if (!args.isEmpty()) usage_error(AUTHOR_LIBRARY_USAGE);
    // Without --local the load starts from an empty list.
    const Projects records = local ? library_records(read_json_file(*local)) : Projects{};
    library::PendingLoad pending = library::load_projects_async(records, library::beta_sources(journal));
    // The load has to be over before the updates are read, so that those posted while it ran are
    // there to be taken.
    pending.result.waitForFinished();
    // Each update taken replaces the one before, so after two updates the second is printed. It
    // stays null if there was none.
    Json interim = nullptr;
    while (std::optional<library::AuthorLibrary> update = pending.dashboard_updates->take()) interim = author_library_json(*update);
    // This state is put together here, not received from the load: the projects known at the
    // start, with both states set to loading.
    library::AuthorLibrary initial;
    initial.projects = pending.initial_projects;
    initial.state = QStringLiteral("loading");
    initial.beta_state = QStringLiteral("loading");
    print(encoded(Json{{"initial", author_library_json(initial)}, {"interim", interim}, {"final", author_library_json(pending.result.result())}}));
    return 0;
}

int author_cover(const QString& path) {
    // Read outside the try, so a malformed record goes to main as an Error and is not reported as
    // a failed fetch.
    const ProjectPtr record = library_record(read_json_file(path));
    try {
        const QByteArray bytes = library::fetch_cover_for({}, library::extra_text(*record, "authorId"), *record);
        // The size and digest identify the picture without printing its bytes.
        print(encoded(Json{{"bytes", bytes.size()}, {"sha256", sha256_hex(bytes).toStdString()}}));
        return 0;
    } catch (const std::exception& failure) {
        // A failed fetch is a result of its own: it is printed as JSON like a success, and the
        // return value 1 tells the two apart.
        print(encoded(Json{{"error", to_std(error_text(failure))}}));
        return 1;
    }
}

int author_text(const QString& helper, const QString& argument) {
    // The argument has to be JSON even for plain text, so a name or date needs its own double
    // quotes inside the shell's quoting.
    const std::optional<Json> value = parse_json(argument.toUtf8());
    if (!value) throw Error("The argument is not JSON.");
    if (helper == u"human_date") {
        // A value, or {"value", "timezone"}.
        const bool zoned = value->is_object();
        const Json& date = zoned ? json_member(*value, "value", null_json()) : *value;
        // Stays empty unless the object names a timezone as a string, so human_date can tell that
        // no zone was given.
        std::optional<QTimeZone> zone;
        if (zoned && json_member(*value, "timezone", null_json()).is_string())
            zone = QTimeZone(json_text(*value, "timezone").toUtf8());
        print(encoded(Json{{"text", to_std(library::human_date(to_ordered(date), zone))}}));
        return 0;
    }
    if (helper == u"author_name") {
        // The argument here is a whole record object, under the same rules as an entry of the
        // books list.
        print(encoded(Json{{"text", to_std(library::author_name(*library_record(*value)))}}));
        return 0;
    }
    if (helper == u"split_notices") {
        // A value that is not a string is handled as empty text.
        const auto [rest, notes] = library::split_notices(value->is_string() ? json_text(*value) : QString());
        print(encoded(Json{{"message", to_std(rest)}, {"notes", to_std(notes)}}));
        return 0;
    }
    // Reached for an unknown helper name, after the argument has been parsed, so broken JSON is
    // reported first. No return follows, which relies on usage_error not coming back.
    usage_error(AUTHOR_LIBRARY_USAGE);
}

const Register author_library_command{{"author-library", AUTHOR_LIBRARY_USAGE, [](const QStringList& given) {
    QStringList args = given;
    // takeFirst needs a list that is not empty, so this check comes first.
    if (args.isEmpty()) usage_error(AUTHOR_LIBRARY_USAGE);
    const QString action = args.takeFirst();
    if (action == u"books" && args.size() == 1) return author_books(args[0]);
    // Takes options, so it checks its own arguments; the other actions have a fixed count, and a
    // wrong one falls through to the usage text.
    if (action == u"load") return author_load(args);
    if (action == u"cover" && args.size() == 1) return author_cover(args[0]);
    if (action == u"text" && args.size() == 2) return author_text(args[0], args[1]);
    usage_error(AUTHOR_LIBRARY_USAGE);
}}};

}  // namespace

}  // namespace evrelle::pmqtool
