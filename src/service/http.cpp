/*
 * Splits and decodes HTTP requests, builds JSON answers, and names clients by address for the
 * limits. The connection makes a Request from the request line, then fills in headers, body and
 * the names from client_key and slot_group. Path, query and form body stay encoded until they are
 * read, and are split before they are decoded, so an encoded separator stays part of its value.
 */
#include "service/http.h"

#include "common/text.h"

#include <QUrl>
#include <QUrlQuery>

namespace evrelle::service {

namespace {

// Deeper than any body of this protocol needs, far below the reader's own bound.
constexpr int BODY_DEPTH = 16;

QString decoded_component(const QByteArray& encoded) {
    // "+" is a space only in form bodies and queries, which are read apart.
    return QUrl::fromPercentEncoding(encoded);
}

}  // namespace

Request Request::make(const QByteArray& method, const QByteArray& target, const QByteArray& body) {
    Request request;
    request.method = method;
    request.target = target;
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    request.body = body;
    return request;
}

QByteArray Request::header(const QByteArray& lower_case_name) const {
    for (const auto& [name, value] : headers) {
        // An exact comparison, so the caller must pass the name in lower case. Of a repeated
        // header the first value counts, and an absent header looks the same as an empty one.
        if (name == lower_case_name) return value;
    }
    return {};
}

QString Request::query_value(const QString& key) const {
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Replaced before decoding, so that an encoded plus survives: "a%2Bb+c" becomes "a+b c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        if (decoded_component(name) == key) return decoded_component(value);
    }
    return {};
}

QStringList Request::segments() const {
    QStringList result;
    const QList<QByteArray> parts = path.split('/');
    // Starts at 1 to skip the empty part before the leading slash. A trailing slash leaves an
    // empty last segment: "/a/b%2Fc/" gives "a", "b/c" and "".
    for (qsizetype index = 1; index < parts.size(); ++index) result.append(decoded_component(parts[index]));
    return result;
}

Response json_response(int status, const Json& body) {
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    // Compact output; with the replace handler, invalid UTF-8 in a string becomes U+FFFD instead
    // of making dump throw.
    response.body = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    return response;
}

Response error_response(int status, const QString& message) {
    return json_response(status, Json{{"error", {{"code", status}, {"message", message.toStdString()}}}});
}

Response busy_response() {
    Response response = error_response(503, QStringLiteral("The service is busy. Please try again in a moment."));
    response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    return response;
}

std::optional<Json> json_body(const Request& request) {
    std::optional<Json> body = parse_json(std::string_view(request.body.constData(), size_t(request.body.size())),
                                          BODY_DEPTH);
    if (!body || !body->is_object()) return std::nullopt;
    return body;
}

std::optional<QList<QPair<QString, QString>>> form_body(const Request& request) {
    QList<QPair<QString, QString>> pairs;
    if (request.body.isEmpty()) return pairs;
    for (QByteArray pair : request.body.split('&')) {
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        // One pair without "=" refuses the whole body, even the empty pair after a trailing "&",
        // whereas query_value reads such a pair as a key with an empty value.
        if (equals < 0) return std::nullopt;
        pairs.append({decoded_component(pair.left(equals)), decoded_component(pair.mid(equals + 1))});
    }
    return pairs;
}

QString shortened(const QString& text, qsizetype limit) {
    if (code_point_count(text) <= limit) return text;
    // The ellipsis takes one of the places, so limit must be at least 1: "abcdef" with limit 4
    // becomes "abc…".
    return first_code_points(text, limit - 1) + QChar(0x2026);
}

namespace {

std::optional<quint32> ipv4_of(const QHostAddress& address) {
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    return ok ? std::optional<quint32>(ipv4) : std::nullopt;
}

QString ipv6_prefix(const QHostAddress& address) {
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    QStringList groups;
    // Joins the first eight bytes in pairs, high byte first: 0x0d and 0xb8 give "db8".
    for (int index = 0; index < 8; index += 2) groups.append(QString::number((bytes[index] << 8) | bytes[index + 1], 16));
    return groups.join(QLatin1Char(':')) + QStringLiteral("::/64");
}

}  // namespace

QString client_key(const QHostAddress& address) {
    if (const std::optional<quint32> ipv4 = ipv4_of(address)) return QHostAddress(*ipv4).toString();
    // Without this, ::1 would be named by its /64 like any other IPv6 address.
    if (address.isLoopback() || address.isNull()) return address.toString();
    return ipv6_prefix(address);
}

QString slot_group(const QHostAddress& address) {
    if (address.isLoopback()) return QStringLiteral("loopback");
    if (const std::optional<quint32> ipv4 = ipv4_of(address)) return QHostAddress(*ipv4 & 0xFFFFFF00u).toString() + QStringLiteral("/24");
    if (address.isNull()) return QString();
    return ipv6_prefix(address);
}

bool plain_text(const QString& text, bool multiline) {
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (multiline && (unit == u'\n' || unit == u'\r' || unit == u'\t')) continue;
        // Surrogate halves lie far above these values, so checking single UTF-16 units is enough.
        if (unit < 0x20 || unit == 0x7f) return false;
    }
    return true;
}

}  // namespace evrelle::service
