#pragma once

#include "service/database.h"
#include "support/service/test_service.h"

#include <cstdint>
#include <string>

namespace evrelle::testing {

// Runs SQL on the service's store beside the running service, to make time pass (moving stored
// moments back) or to read what it keeps; on whichever engine the service uses.
inline void edit_store(const TestService& service, const char* sql) {
    service::db::open(service.database())->script(sql);
}

// The one number a query such as "SELECT count(*) FROM …" answers.
inline std::int64_t store_number(const TestService& service, const std::string& sql) {
    const auto database = service::db::open(service.database());
    service::db::Statement query(*database, sql);
    return query.step() ? query.column(0).integer() : -1;
}

inline Json credentials(const QString& email, const QString& password) {
    return Json{{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}};
}

}  // namespace evrelle::testing
