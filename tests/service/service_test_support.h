#pragma once

#include "support/service/test_service.h"

#include <QDir>
#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::testing {

// Runs SQL on the service's store beside the running service, to make time pass (moving stored
// moments back) or to read what it keeps.
inline void edit_store(const TestService& service, const char* sql) {
    SQLite::Database database(QDir(service.data_dir()).filePath(QStringLiteral("service.sqlite")).toStdString(),
                              SQLite::OPEN_READWRITE, 10000);
    database.exec(sql);
}

inline Json credentials(const QString& email, const QString& password) {
    return Json{{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}};
}

}  // namespace evrelle::testing
