#pragma once

#include "service/database.h"

namespace evrelle::service::db {

// The engines behind `open`.
std::unique_ptr<Connection> open_sqlite(const QString& path);
std::unique_ptr<Connection> open_postgresql(const QString& uri);

}  // namespace evrelle::service::db
