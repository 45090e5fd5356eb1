#pragma once

#include "common/json.h"
#include "common/problem_report.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <optional>

namespace evrelle::help {

// Problem reports without widgets: what is collected, how a report reads and travels, and the
// draft that keeps it on this computer until the author sends it.

// Diagnostics in their fixed order: name, value.
using Diagnostics = QList<QPair<QString, QString>>;

// The most of an answer that is read.
inline constexpr qsizetype MAX_ANSWER_BYTES = 4096;
inline constexpr int SUBMISSION_TIMEOUT_MS = 20000;

inline constexpr const char* PRIVACY =
    "Your manuscript text is not included in diagnostic information. Only descriptions you enter here are added to "
    "the report. Do not paste private writing.";
inline constexpr const char* ENDPOINT_REFUSAL = "Feedback needs a public HTTPS endpoint";

// The report areas in the order the dialog offers them.
inline const QStringList& report_areas() { return problem_report_areas(); }
// The product's support address, fixed when the program is built.
QString support_address();

// "https", a host and no user information.
bool public_https_endpoint(const QString& url);

// "feedback.json" under the installation's assets, or, while it names no endpoint, the per-user
// "service/feedback.json" of a local service; read again for every submission. Throws Error
// (ENDPOINT_REFUSAL for an endpoint that is not a public HTTPS address).
struct FeedbackConfiguration {
    QString endpoint;
    QList<QSslCertificate> trusted;  // beside the system's authorities
};
FeedbackConfiguration configuration();

// Facts about the program and the computer, never about the writing.
Diagnostics collect_diagnostics(const QString& theme = QStringLiteral("System"), bool night = false);
// The plain-text report; without diagnostics it says so.
QString format_report(const QString& area, const QString& trying, const QString& happened,
                      const std::optional<Diagnostics>& diagnostics);

// A new report id: a random UUID, lower case.
QString new_id();

// The request without `id`, keys in their fixed order.
OrderedJson report_request(const QString& area, const QString& trying, const QString& happened,
                           const std::optional<Diagnostics>& diagnostics);
// The request's text with keys sorted and everything outside ASCII escaped: what decides
// whether a report is the one sent before.
QString request_signature(const OrderedJson& request);
// The bytes that travel: keys in order, ", " and ": ", non-ASCII as it is.
QByteArray encode_request(const OrderedJson& request);

// A request ready to send: `id` is the stored one when the signature did not change.
struct PreparedRequest {
    OrderedJson payload;  // with `id`
    QByteArray body;
    QString id;
    QString signature;
};
PreparedRequest prepare_request(const OrderedJson& request_without_id, const QString& stored_signature,
                                const QString& stored_id);

// One stored report.
struct FeedbackDraft {
    QString trying;
    QString happened;
    QString area;
    bool include = true;
    Diagnostics facts;
    QString id;
    QString signature;
    bool submitted = false;
};

// "draft.json" in "feedback" of the per-user data folder.
QString draft_path();
// The draft file that a dialog writes to when the stored one cannot be read.
QString recovered_draft_path(const QString& draft);
QByteArray encode_draft(const FeedbackDraft& draft);
// Writes the draft whole or not at all; throws Error "Cannot open feedback draft: …" or
// "Cannot save feedback draft: …", leaving the previous draft as it was.
void save_draft(const QString& path, const FeedbackDraft& draft);
// Deletes a draft the service confirmed; a missing one is fine. Throws Error
// "Cannot delete feedback draft: …".
void remove_draft(const QString& path);

// What reading a stored draft found: the draft, nothing (no file), or the reason it was refused.
struct DraftReading {
    std::optional<FeedbackDraft> draft;
    QString failure;  // empty unless the draft is unreadable
    bool unreadable() const { return !failure.isEmpty(); }
};
DraftReading read_draft(const QString& path);
// The acceptance rules on a draft's bytes; the reason for a refusal ("Invalid draft",
// "Invalid draft diagnostics", "Invalid draft state", "Invalid draft identity").
DraftReading accept_draft(const QByteArray& bytes);

}  // namespace evrelle::help
