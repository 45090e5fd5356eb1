/*
 * Answers posted problem reports and stores them in a table of their own. A request is checked
 * field by field and the first failed check is the answer, so the database is reached only by a
 * report that passed them all. One write transaction then tells a repeat from a conflict, applies
 * the daily limit and inserts the row.
 */
#include "service/problem_report_routes.h"

#include "common/digest.h"
#include "common/ids.h"
#include "common/problem_report.h"
#include "service/database.h"
#include "service/state.h"
#include "service/store.h"

#include <QDateTime>

namespace evrelle::service {

namespace {

// Beside the store's own tables, created here so that reports stay in their own files.
const char* const REPORT_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS problem_reports(
  id TEXT PRIMARY KEY,
  body_sha256 TEXT NOT NULL,
  report TEXT NOT NULL,
  client TEXT NOT NULL,
  day TEXT NOT NULL,
  received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS problem_reports_by_client ON problem_reports(client, day);
)sql";

}  // namespace

const char* problem_report_schema() { return REPORT_TABLES; }

namespace {

Response refusal(const char* message) { return error_response(400, QString::fromUtf8(message)); }

// A missing key reads as JSON null and so fails the text test; both descriptions are therefore
// required.
bool description(const Json& report, const char* key) {
    const Json& value = json_member(report, key, null_json());
    return value.is_string() && description_acceptable(json_text(value));
}

// Accepts an empty object, but not a missing one, which arrives here as null. One unknown name or
// one value that is not text refuses the whole report.
bool known_diagnostics(const Json& diagnostics) {
    if (!diagnostics.is_object()) return false;
    for (const auto& [key, value] : diagnostics.items())
        if (!value.is_string() || !diagnostic_keys().contains(to_qstring(key))) return false;
    return true;
}

Response accepted(const QString& id) { return json_response(200, Json{{"ok", true}, {"id", id.toStdString()}}); }

}  // namespace

// Matches the whole path: a further segment after "problem-reports" makes it another path.
bool is_problem_report_path(const QStringList& segments) {
    return segments == QStringList{QStringLiteral("v1"), QStringLiteral("problem-reports")};
}

Response problem_report_too_large() {
    return error_response(413, QStringLiteral("The problem report is larger than 24576 bytes."));
}

Response problem_report_request(const Request& request, ServiceState& state) {
    if (request.method != "POST") return error_response(405, QStringLiteral("Problem reports are sent with POST."));
    if (request.body.size() > MAX_PROBLEM_REPORT_BYTES) return problem_report_too_large();
    const std::optional<Json> report = json_body(request);
    if (!report) return refusal("The problem report must be a JSON object.");
    const Json& schema = json_member(*report, "schemaVersion", null_json());
    // The type is tested before the value is taken, because get would throw on a text. A 1.0 is
    // refused too: it parses as a floating-point number.
    if (!schema.is_number_integer() || schema.get<long long>() != PROBLEM_REPORT_SCHEMA)
        return refusal("The problem report's schemaVersion must be 1.");
    const Json& area = json_member(*report, "area", null_json());
    if (!area.is_string() || !problem_report_areas().contains(json_text(area)))
        return refusal("The problem report names no known area.");
    if (!description(*report, "trying") || !description(*report, "happened"))
        return refusal("Check both descriptions: each needs 3–4000 characters.");
    if (!known_diagnostics(json_member(*report, "diagnostics", null_json())))
        return refusal("The diagnostics must be texts under the known diagnostic names.");
    const QString sent_id = json_text(*report, "id");
    if (!is_random_uuid(sent_id)) return refusal("The report id must be a version-4 UUID.");
    // The dereference relies on the is_random_uuid check just above. The normalized form is the
    // one stored and answered, so two spellings of one id meet in the same row.
    const QString id = *normalized_uuid(sent_id);

    // Taken over the raw bytes, not the parsed JSON: a retry must send the identical body, and a
    // mere change of spacing makes it another report.
    const QString digest = QString::fromLatin1(sha256_hex(request.body));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Fixed once, before the transaction, so that the turn, the count and the inserted row agree
    // on the day even when midnight passes while waiting.
    const QString day = now.toString(QStringLiteral("yyyy-MM-dd"));
    const int limit = state.settings().report_daily_limit;
    db::Connection& database = state.store().database();
    // Reports of one client take turns: each counts what the others of the day wrote.
    return db::write_transaction(database, ("problem-reports/" + request.client + '/' + day).toStdString(), [&]() -> Response {
        // Looked up before the limit is counted: a client that has used up its day still gets 200
        // for a retry of a stored report. The search goes by id alone, whichever address sent it.
        db::Statement existing(database, "SELECT body_sha256 FROM problem_reports WHERE id = ?");
        existing.bind(1, id);
        if (existing.step()) {
            if (existing.column(0).text() == digest) return accepted(id);
            return error_response(409, QStringLiteral("This report id was already used for another report."));
        }
        db::Statement count(database, "SELECT COUNT(*) FROM problem_reports WHERE client = ? AND day = ?");
        count.bind(1, request.client);
        count.bind(2, day);
        // COUNT(*) gives exactly one row, also when nothing matches, so the result of step needs
        // no test.
        count.step();
        // With a limit of 50, a count of 49 lets the fiftieth report in and a count of 50 refuses
        // the next.
        if (count.column(0).integer() >= limit)
            return error_response(429, QStringLiteral("The daily problem-report limit for this address was reached."));
        db::Statement insert(database,
                                 "INSERT INTO problem_reports(id, body_sha256, report, client, day, received_at) "
                                 "VALUES(?, ?, ?, ?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, digest);
        insert.bind(3, QString::fromUtf8(request.body));
        insert.bind(4, request.client);
        insert.bind(5, day);
        insert.bind(6, now.toString(Qt::ISODate));
        insert.run();
        return accepted(id);
    });
}

}  // namespace evrelle::service
