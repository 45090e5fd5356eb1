// Commands over the Format engine: the edition record, picture checks and composition.
#include "pmqtool.h"

#include "common/error.h"
#include <QFileInfo>
#include "common/json_writer.h"
#include "model/storage/package.h"
#include "publishing/book.h"
#include "publishing/composition.h"
#include "publishing/edition_record.h"
#include "publishing/image_info.h"
#include "publishing/preflight.h"

namespace evrelle::pmqtool {

// A .pmq is opened as the program opens it; anything else is the tool's record form, read
// through the bounded reader and left unvalidated, so damaged records can be tried.
model::ProjectRecord read_manuscript(const QString& path) {
    // The file name alone decides, in any letter case: "Book.PMQ" is loaded as a manuscript, and
    // the contents are not looked at.
    if (path.endsWith(QStringLiteral(".pmq"), Qt::CaseInsensitive)) return model::load(path);
    return read_record(path);
}

// Gives nothing when the option is absent, and a usage error when it stands last and has no value.
// Only the first occurrence is taken; a second one stays in the list, where the caller's count of
// arguments catches it.
std::optional<QString> take_value(QStringList& args, const QString& option, const char* usage) {
    const qsizetype at = args.indexOf(option);
    if (at < 0) return std::nullopt;
    if (at + 1 >= args.size()) usage_error(usage);
    // Copied before the removal. With "a.pmq --edition e1" the option is at 1, "e1" is returned
    // and "a.pmq" is all that remains.
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

std::optional<QString> take_edition(QStringList& args, const char* usage) {
    return take_value(args, QStringLiteral("--edition"), usage);
}

// The result refers into `record`, so the record must outlive it. When two editions share an id,
// the first is returned.
const Json& find_edition(const Json& record, const QString& id) {
    for (const Json& edition : record["editions"])
        if (json_text(edition, "id") == id) return edition;
    throw Error(QStringLiteral("No edition has the id %1.").arg(id));
}

// Returns a copy, because the metadata record it is taken from lives only inside this function.
Json stored_edition(const model::ProjectRecord& project, const std::optional<QString>& id) {
    const Json record = publishing::metadata(project);
    // An id that is not found is an error; it does not fall back to the first edition.
    if (id) return find_edition(record, *id);
    const Json& editions = record["editions"];
    if (editions.empty()) throw Error("The manuscript has no Format edition.");
    return editions.front();
}

namespace {

constexpr const char* FORMAT_RECORD_USAGE = "format-record IN.pmq|IN.json [--edition ID]";

const Register format_record_command{{"format-record", FORMAT_RECORD_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, FORMAT_RECORD_USAGE);
    if (args.size() != 1) usage_error(FORMAT_RECORD_USAGE);
    const model::ProjectRecord project = read_manuscript(args[0]);
    const Json record = publishing::metadata(project);
    // Stays empty without `--edition`. The setup checked below is then the record's own, and the
    // book metadata is worked out without an edition.
    std::optional<Json> edition;
    if (edition_id) edition = find_edition(record, *edition_id);
    // Null means that the setup was accepted. A refusal is stored as its message and printed with
    // the rest, so the command still succeeds.
    Json verdict = nullptr;
    try {
        publishing::validate_setup(json_member(edition ? *edition : record, "setup", null_json()));
    } catch (const Error& error) {
        verdict = json_string(error.message());
    }
    const Json result = {{"source_revision", to_std(publishing::source_revision(project))},
                         {"metadata", record},
                         {"book_metadata", publishing::to_map(publishing::publishing_metadata(project, edition))},
                         {"validate_setup", verdict}};
    print(encoded(result));
    return 0;
}}};

const Register image_info_command{{"image-info", "image-info FILE", [](const QStringList& args) {
    if (args.size() != 1) usage_error("image-info FILE");
    // A file that is not there is absent data, as a missing picture entry is.
    const std::optional<QByteArray> data =
        QFileInfo(args[0]).isFile() ? std::optional<QByteArray>(read_file(args[0])) : std::nullopt;
    // isFile() is false for a folder as well, so a folder also reaches this call as absent data.
    const publishing::ImageInfo info = publishing::image_info(data);
    print(QStringLiteral("%1 %2 %3").arg(info.width).arg(info.height).arg(info.media_type).toUtf8());
    return 0;
}}};

constexpr const char* COMPOSE_USAGE = "compose BOOK.json EDITION.json [print|epub|read]";

const Register compose_command{{"compose", COMPOSE_USAGE, [](const QStringList& args) {
    if (args.size() < 2 || args.size() > 3) usage_error(COMPOSE_USAGE);
    const QString output = args.size() == 3 ? args[2] : QStringLiteral("print");
    // The output kind is checked before either file is read, so a mistyped kind gives the usage
    // text whatever the files hold.
    if (output != QLatin1String("print") && output != QLatin1String("epub") && output != QLatin1String("read"))
        usage_error(COMPOSE_USAGE);
    // The book comes straight from its JSON form, so composition can be tried without a
    // manuscript.
    const publishing::Book book = publishing::book_from_map(read_json_file(args[0]));
    const publishing::Book composed = publishing::compose(book, read_json_file(args[1]), output);
    print(encoded(publishing::to_map(composed)));
    return 0;
}}};

constexpr const char* PREFLIGHT_USAGE = "preflight IN.pmq|IN.json [--edition ID|read-current]";

const Register preflight_command{{"preflight", PREFLIGHT_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, PREFLIGHT_USAGE);
    if (args.size() != 1) usage_error(PREFLIGHT_USAGE);
    const model::ProjectRecord project = read_manuscript(args[0]);
    // Three cases: without the option the parser gets no edition, "read-current" passes the whole
    // metadata record in place of one, and another value is looked up as an id. The edition is a
    // copy, since the record ends with the block below.
    std::optional<Json> edition;
    if (edition_id) {
        const Json record = publishing::metadata(project);
        edition = *edition_id == QLatin1String("read-current") ? record : find_edition(record, *edition_id);
    }
    const publishing::Book book = publishing::parse(project, std::nullopt, edition);
    Json result = publishing::to_map(book);
    // Added beside the book's own members. A blocked book is still a result, and the exit status
    // stays 0.
    result["blocked"] = publishing::blocked(book);
    print(encoded(result));
    return 0;
}}};

}  // namespace

}  // namespace evrelle::pmqtool
