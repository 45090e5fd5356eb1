#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;

inline constexpr int DEFAULT_REPORT_DAILY_LIMIT = 50;

// "POST /v1/problem-reports": problem reports from the program, no account needed.
// The table of received reports, created by Store when it opens the database.
const char* problem_report_schema();

bool is_problem_report_path(const QStringList& segments);
// The answer to a report over its size, which the front gives from the announced length.
Response problem_report_too_large();
// Checks and stores one report. A report id is stored once: the same id with the same body again
// answers as the first time (a retry after a lost answer), with another body 409. A client
// address stores at most the daily limit of new reports per UTC day, then 429.
Response problem_report_request(const Request& request, ServiceState& state);

}  // namespace evrelle::service
