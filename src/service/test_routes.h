#pragma once

#include "service/http.h"

#include <QMutex>
#include <deque>
#include <optional>

namespace evrelle::service {

// A scripted answer for tests: requests that match `method`, `path` and `query` (each when given)
// get `status`, `headers` and `body` after `delay_seconds`, `times` times; a fault without a
// status only delays the ordinary answer. A fault given with "repeat" N serves its body N times
// over, so that a test can be answered with more than a request may carry.
struct Fault {
    QByteArray method;
    std::optional<QString> path;
    std::optional<QByteArray> query;
    std::optional<int> status;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double delay_seconds = 0;
    int times = 1;
};

// The routes of a service started with --test-faults: "POST /test/faults" adds faults,
// "GET /test/requests" lists the requests received (oldest first, "/test/…" left out),
// "POST /test/reset" clears both. Thread-safe.
class TestRoutes {
public:
    static bool is_test_path(const Request& request);
    Response handle(const Request& request);
    // Records the request and takes the first fault that matches it, if any.
    std::optional<Fault> record(const Request& request);

private:
    QMutex mutex_;
    std::deque<Fault> faults_;
    std::deque<Json> requests_;
    std::deque<qsizetype> request_sizes_;
    qsizetype logged_bytes_ = 0;
};

}  // namespace evrelle::service
