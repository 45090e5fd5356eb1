#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace evrelle::service {

// The largest request body the service reads; a larger one is refused with 413.
inline constexpr qsizetype MAX_BODY_BYTES = 1024 * 1024;

// One request as it arrived, copied so that it can cross to a worker thread.
struct Request {
    QByteArray method;                              // upper case: "GET", "POST", …
    QByteArray target;                              // path and query as received
    QByteArray path;                                // percent-encoded, as received
    QByteArray query;                               // without the "?"
    QList<QPair<QByteArray, QByteArray>> headers;   // names in lower case
    QByteArray body;
    QString client;                                 // the client as `client_key` names it; empty in the process
    QString group;                                  // its address group (`slot_group`); empty in the process
    // Set once the front has checked the bearer token of the head (see bearer_account), so that
    // the route and the answer's accounting do not check it again.
    bool bearer_checked = false;
    std::optional<QString> bearer;                  // the account it names, when checked

    // A request made in the process (benchmarks, fuzzing): `target` is the path with its query.
    static Request make(const QByteArray& method, const QByteArray& target, const QByteArray& body = {});

    QByteArray header(const QByteArray& lower_case_name) const;
    // The decoded value of a query key; empty when absent.
    QString query_value(const QString& key) const;
    // The path split at "/" and each segment decoded once, so an id holding an encoded "/" or "?"
    // stays one segment. The leading empty segment is left out.
    QStringList segments() const;
};

struct Response {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A JSON answer (UTF-8, non-ASCII kept).
Response json_response(int status, const Json& body);
// The error shape both services answer with: {"error":{"code":STATUS,"message":MESSAGE}}; the
// identity service puts its key in MESSAGE, the account service a sentence.
Response error_response(int status, const QString& message);
// 503 with Retry-After: the service has no room for this request just now.
Response busy_response();

// The body as a JSON object, or nullopt for anything else (not JSON, too deep, not an object).
std::optional<Json> json_body(const Request& request);
// The pairs of an application/x-www-form-urlencoded body, decoded; nullopt when the body is no
// such text.
std::optional<QList<QPair<QString, QString>>> form_body(const Request& request);

// The text cut to at most `limit` code points, ending in "…" when it was cut: for texts the service
// did not write itself (titles) where an answer bounds them.
QString shortened(const QString& text, qsizetype limit);

// The client a request counts for in the limits per client: an IPv4 address (also one mapped
// into IPv6) by itself, an IPv6 address by its /64, which one host or home gets whole.
QString client_key(const QHostAddress& address);
// The group whose connections share the slots one client may hold: all of loopback (127/8,
// ::1), an IPv4 /24, an IPv6 /64.
QString slot_group(const QHostAddress& address);

// Whether a text holds no control character (line breaks and tabs allowed when `multiline`):
// stored texts refuse them, since each would grow to six bytes in every answer's JSON.
bool plain_text(const QString& text, bool multiline = false);

}  // namespace evrelle::service
