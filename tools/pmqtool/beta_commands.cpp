// `pmqtool beta`: the beta reads as hub records, the beta dashboard's data and texts, and the
// beta cover pictures, one JSON object in and one JSON value out. Records by field name; bytes and
// pictures as Base64.
#include "pmqtool.h"
#include "reader_tool.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "author_hub/records.h"
#include "beta/cover_images.h"
#include "beta/records/beta_entries.h"
#include "beta/records/dashboard_data.h"
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/json_writer.h"
#include "common/paths.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/reader_service.h"

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <memory>

namespace evrelle::pmqtool {
namespace {

using namespace reader_tool;
using author_hub::AuthorProject;
using author_hub::AuthorProjectKind;
using author_hub::ProjectPtr;
using author_hub::Projects;

const char* const BETA_USAGE = "beta [--journal DIR] OPERATION [ARGS_JSON|@FILE]";

// Writes a project under the field names that project_of reads, so the output of one operation can
// be fed into another. A new text field has to be added in both functions to survive that round
// trip.
OrderedJson project_json(const AuthorProject& project) {
    return OrderedJson{{"project_id", json_of_text(project.project_id)},
                       {"title", json_of_text(project.title)},
                       {"kind", json_of_text(author_hub::kind_text(project.kind))},
                       {"status", json_of_text(author_hub::status_text(project.status))},
                       {"subtitle", json_of_text(project.subtitle)},
                       {"cover_path", json_of_text(project.cover_path)},
                       {"price_text", json_of_text(project.price_text)},
                       {"version_text", json_of_text(project.version_text)},
                       {"readers_text", json_of_text(project.readers_text)},
                       {"updated_text", json_of_text(project.updated_text)},
                       {"manuscript_path", json_of_text(project.manuscript_path)},
                       {"remote_id", json_of_text(project.remote_id)},
                       {"extra", project.extra}};
}

OrderedJson projects_json(const Projects& projects) {
    OrderedJson list = OrderedJson::array();
    for (const ProjectPtr& project : projects) list.push_back(project_json(*project));
    return list;
}

// Builds a hub record from JSON. Only project_id is asked for without a fallback; the other texts
// may be left out and then become empty or take the default given here.
ProjectPtr project_of(const OrderedJson& record) {
    if (!record.is_object()) throw BadArguments{};
    ProjectPtr project = author_hub::make_project(text_argument(record, "project_id"), text_argument(record, "title", QString()));
    // Any kind other than "book" becomes a beta, including a misspelt one.
    project->kind = text_argument(record, "kind", QStringLiteral("beta")) == u"book" ? AuthorProjectKind::BOOK : AuthorProjectKind::BETA;
    // A missing status and an unrecognised one end differently: leaving it out reads as "Draft",
    // while a text that status_from_text does not know becomes UNKNOWN.
    project->status = author_hub::status_from_text(text_argument(record, "status", QStringLiteral("Draft")))
                          .value_or(author_hub::AuthorProjectStatus::UNKNOWN);
    // Pairs each JSON key with a pointer to the member it fills, so one assignment serves all the
    // plain text fields. The first entry spells out std::pair to fix the element type, which lets
    // the others be bare braces.
    for (auto [key, field] : {std::pair{"subtitle", &AuthorProject::subtitle}, {"cover_path", &AuthorProject::cover_path},
                              {"price_text", &AuthorProject::price_text}, {"version_text", &AuthorProject::version_text},
                              {"readers_text", &AuthorProject::readers_text}, {"updated_text", &AuthorProject::updated_text},
                              {"manuscript_path", &AuthorProject::manuscript_path}, {"remote_id", &AuthorProject::remote_id}})
        (*project).*field = text_argument(record, key, QString());
    // Extra data must be an object when it is given, and it replaces the record's own as a whole.
    // When it is absent, whatever make_project set up stays.
    if (const OrderedJson* extra = optional_argument(record, "extra")) {
        if (!extra->is_object()) throw BadArguments{};
        project->extra = *extra;
    }
    return project;
}

// One bad record makes the whole list fail, because project_of throws out of the loop and no
// partial list is returned.
Projects projects_of(const OrderedJson& list) {
    if (!list.is_array()) throw BadArguments{};
    Projects projects;
    for (const OrderedJson& record : list) projects.push_back(project_of(record));
    return projects;
}

// QImage recognises the format from the data itself and yields a null image when it cannot decode
// it, so that case is turned into an error before any operation uses the picture.
QImage image_argument(const OrderedJson& args, const char* key) {
    const QImage image = QImage::fromData(bytes_argument(args, key));
    if (image.isNull()) throw Error("The picture could not be read.");
    return image;
}

OrderedJson base64_json(const QByteArray& bytes) { return OrderedJson(bytes.toBase64().toStdString()); }

// Maps operation names to functions that take the JSON arguments and the reader store. Only
// projects, dashboard_load and dashboard open the journal from that store; the others leave the
// pointer unused.
std::map<std::string, Operation> beta_operations() {
    return {
        {"projects", [](const OrderedJson&, const ReaderStore* s) { return projects_json(beta::beta_projects(journal(s))); }},
        {"cloud_projects",
         [](const OrderedJson&, const ReaderStore*) {
             // The list is fetched through the account client alone, without reading the local
             // journal. The merge operation joins such a list with local projects passed in by the
             // caller.
             accounts::EvrelleAccountClient client = accounts::account_client();
             return projects_json(beta::cloud_beta_projects(client));
         }},
        {"merge",
         [](const OrderedJson& a, const ReaderStore*) {
             return projects_json(beta::merge_betas(projects_of(argument(a, "projects")), projects_of(argument(a, "cloud"))));
         }},
        {"dashboard_load",
         [](const OrderedJson& a, const ReaderStore* s) {
             // Needs both the journal and an account client. Syncing is on unless the arguments
             // turn it off with "sync": false.
             const reader::ReaderService service(journal(s));
             reader::AccountBetaClient client(accounts::account_client());
             return beta::load_cloud_dashboard(service, client, text_argument(a, "document"), flag_argument(a, "sync", true));
         }},
        {"dashboard",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The cloud record is taken from the arguments and no client is made here, so the
             // dashboard can be worked out from prepared data. An absent record and an explicit
             // null both leave the optional empty, while any other value that is not an object is
             // refused.
             const OrderedJson* cloud = optional_argument(a, "cloud");
             std::optional<beta::CloudDashboard> record;
             if (cloud && !cloud->is_null()) {
                 if (!cloud->is_object()) throw BadArguments{};
                 record = *cloud;
             }
             return beta::dashboard_json(beta::aggregate_dashboard(journal(s), *project_of(argument(a, "document")), record));
         }},
        {"relative_time",
         [](const OrderedJson& a, const ReaderStore*) {
             // The reference time can be fixed through "now", which makes the answer repeatable;
             // otherwise the current UTC time is used. A given time that is not valid ISO text is
             // an error and does not fall back to the clock. A missing "value" is passed on as an
             // empty string.
             QDateTime now = QDateTime::currentDateTimeUtc();
             if (const std::optional<QString> given = optional_text(a, "now")) {
                 now = QDateTime::fromString(*given, Qt::ISODateWithMs);
                 if (!now.isValid()) throw BadArguments{};
             }
             return json_of_text(beta::relative_time(optional_text(a, "value").value_or(QString()), now));
         }},
        {"decline_summary",
         [](const OrderedJson& a, const ReaderStore*) { return json_of_text(beta::decline_summary(argument(a, "reader"))); }},
        {"image_bytes",
         [](const OrderedJson& a, const ReaderStore*) { return base64_json(beta::image_bytes(image_argument(a, "data"))); }},
        {"placeholder",
         [](const OrderedJson& a, const ReaderStore*) {
             // Drawn in the program's own faces, not whatever the system would put in their place.
             fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
             const QImage cover = beta::placeholder(text_argument(a, "title", QString()), text_argument(a, "author", QString()),
                                                    text_argument(a, "edition_label", QString::fromLatin1(beta::BETA_EDITION_LABEL)));
             // The PNG is encoded in memory: the buffer writes straight into this byte array, so
             // the array must outlive it, and it has to be open for writing before save is called.
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             cover.save(&buffer, "PNG");
             return base64_json(png);
         }},
    };
}

// The operation table is built afresh for the call and handed to the shared runner together with
// the raw arguments.
const Register beta_command{{"beta", BETA_USAGE, [](const QStringList& given) {
    return reader_tool::run_journal_command("beta", BETA_USAGE, beta_operations(), given);
}}};

}  // namespace
}  // namespace evrelle::pmqtool
