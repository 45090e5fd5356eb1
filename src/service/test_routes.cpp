/*
 * Lets a test script the answers of the service and read back what was asked of it. Posted JSON
 * becomes Fault values, which wait in a queue in the order they came. For a request passed to
 * record(), the code first writes a log entry and then looks for the first waiting fault that
 * fits. The queue, the log and its byte count are shared between handle() and record(), so both
 * touch them only while holding mutex_.
 */
#include "service/test_routes.h"

#include <QMutexLocker>
#include <QUrl>
#include <variant>

namespace evrelle::service {

namespace {

// The log keeps the latest requests only, so a long test run cannot fill the memory.
constexpr std::size_t MAX_LOGGED_REQUESTS = 2000;
// Only body bytes count towards this limit of 67,108,864; targets and headers are logged on top of
// it.
constexpr qsizetype MAX_LOGGED_BYTES = 64 * 1024 * 1024;
constexpr double MAX_DELAY_SECONDS = 600;

// Returns either the finished fault or the text of a refusal. A known member with a wrong type or
// a value out of range fails its condition and falls through to the last branch, so "status": 99
// is refused just like a misspelled name.
std::variant<Fault, QString> fault_from(const Json& value) {
    if (!value.is_object()) return QStringLiteral("Each fault must be an object.");
    Fault fault;
    int repeat = 1;
    for (const auto& [key, member] : value.items()) {
        if (key == "method" && member.is_string()) {
            fault.method = json_text(member).toUpper().toUtf8();
        } else if (key == "path" && member.is_string()) {
            fault.path = json_text(member);
        } else if (key == "query" && member.is_string()) {
            fault.query = json_text(member).toUtf8();
        } else if (key == "status" && member.is_number_integer() && member.get<int>() >= 100 && member.get<int>() <= 599) {
            fault.status = member.get<int>();
        } else if (key == "headers" && member.is_object()) {
            for (const auto& [name, header] : member.items()) {
                if (!header.is_string()) return QStringLiteral("Fault headers must be texts.");
                fault.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(header.get<std::string>())});
            }
        } else if (key == "body" && member.is_string()) {
            fault.body = QByteArray::fromStdString(member.get<std::string>());
        } else if (key == "bodyBase64" && member.is_string()) {
            // Without the abort option Qt skips invalid characters and decodes the rest, so a
            // typing error would quietly serve a different body.
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(member.get<std::string>()),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return QStringLiteral("bodyBase64 is not Base64.");
            fault.body = *decoded;
        } else if (key == "delaySeconds" && member.is_number() && member.get<double>() >= 0 &&
                   member.get<double>() <= MAX_DELAY_SECONDS) {
            fault.delay_seconds = member.get<double>();
        } else if (key == "repeat" && member.is_number_integer() && member.get<int>() >= 1 && member.get<int>() <= 64) {
            // Bodies larger than a request may carry: the given body this many times over.
            repeat = member.get<int>();
        } else if (key == "times" && member.is_number_integer() && member.get<int>() >= 1) {
            fault.times = member.get<int>();
        } else {
            return QStringLiteral("The fault member %1 is not valid.").arg(to_qstring(key));
        }
    }
    // Repeating waits until all members are read, because "repeat" may be visited before the body.
    // "ab" with repeat 3 becomes "ababab".
    fault.body = fault.body.repeated(repeat);
    return fault;
}

bool matches(const Fault& fault, const Request& request) {
    // The comparison is exact; fault_from() has already put the fault's method in upper case, so
    // "post" in a fault fits a POST request.
    if (!fault.method.isEmpty() && fault.method != request.method) return false;
    if (fault.path) {
        const QString raw = QString::fromUtf8(request.path);
        // Either spelling may be given in a fault: "/a%20b" and "/a b" both fit a request for
        // "/a%20b".
        const QString decoded = QUrl::fromPercentEncoding(request.path);
        // A path ending in "*" names every path it begins, such as the operations the client numbers.
        if (fault.path->endsWith(QLatin1Char('*'))) {
            const QString prefix = fault.path->chopped(1);
            if (!raw.startsWith(prefix) && !decoded.startsWith(prefix)) return false;
        } else if (*fault.path != raw && *fault.path != decoded) {
            return false;
        }
    }
    // The query is compared as raw bytes, without percent-decoding. A fault with an empty query
    // fits only requests whose query is empty, while one without the member fits any.
    return !fault.query || *fault.query == request.query;
}

Json logged(const Request& request) {
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) {
        Json& kept = headers[name.toStdString()];
        // A name seen for the first time starts as null and takes the value; a repeated one is
        // joined, so "a" and then "b" are logged as "a, b".
        kept = kept.is_string() ? kept.get<std::string>() + ", " + value.toStdString() : value.toStdString();
    }
    // Body bytes that are not valid UTF-8 become replacement characters, so a binary body in the
    // log is not an exact copy.
    return Json{{"method", request.method.toStdString()},
                {"target", request.target.toStdString()},
                {"headers", headers},
                {"body", QString::fromUtf8(request.body).toStdString()}};
}

}  // namespace

bool TestRoutes::is_test_path(const Request& request) { return request.path.startsWith("/test/"); }

Response TestRoutes::handle(const Request& request) {
    const QByteArray& path = request.path;
    if (path == "/test/faults" && request.method == "POST") {
        const std::optional<Json> body =
            parse_json(std::string_view(request.body.constData(), size_t(request.body.size())), 8);
        if (!body || !(body->is_object() || body->is_array())) {
            return error_response(400, QStringLiteral("Send one fault object or a list of them."));
        }
        // Faults are collected here first, so one bad entry refuses the whole list and leaves the
        // queue as it was.
        std::deque<Fault> added;
        for (const Json& item : body->is_array() ? *body : Json::array({*body})) {
            auto fault = fault_from(item);
            if (const auto* refusal = std::get_if<QString>(&fault)) return error_response(400, *refusal);
            added.push_back(std::get<Fault>(fault));
        }
        QMutexLocker lock(&mutex_);
        faults_.insert(faults_.end(), added.begin(), added.end());
        // The number covers the whole queue, not just this post: two waiting faults and one new
        // one give 3.
        return json_response(200, Json{{"faults", faults_.size()}});
    }
    if (path == "/test/requests" && request.method == "GET") {
        QMutexLocker lock(&mutex_);
        Json list = Json::array();
        for (const Json& entry : requests_) list.push_back(entry);
        return json_response(200, Json{{"requests", list}});
    }
    if (path == "/test/reset" && request.method == "POST") {
        QMutexLocker lock(&mutex_);
        // The log, its sizes and the byte total must be cleared together, since record() subtracts
        // and removes them in step.
        faults_.clear();
        requests_.clear();
        request_sizes_.clear();
        logged_bytes_ = 0;
        return json_response(200, Json::object());
    }
    return error_response(404, QStringLiteral("This test route does not exist."));
}

std::optional<Fault> TestRoutes::record(const Request& request) {
    QMutexLocker lock(&mutex_);
    requests_.push_back(logged(request));
    request_sizes_.push_back(request.body.size());
    logged_bytes_ += request.body.size();
    // The newest entry always stays, even if its body alone exceeds the limit; a 70 MiB body is
    // dropped when the next request arrives.
    while (requests_.size() > 1 && (requests_.size() > MAX_LOGGED_REQUESTS || logged_bytes_ > MAX_LOGGED_BYTES)) {
        logged_bytes_ -= request_sizes_.front();
        request_sizes_.pop_front();
        requests_.pop_front();
    }
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        if (!matches(*fault, request)) continue;
        // The copy is taken before erase() destroys the element. With times 2, the first match
        // leaves 1 and the second leaves 0, which removes the fault and lets later ones match.
        Fault taken = *fault;
        if (--fault->times <= 0) faults_.erase(fault);
        return taken;
    }
    return std::nullopt;
}

}  // namespace evrelle::service
