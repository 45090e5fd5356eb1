#pragma once

#include "service/http.h"

namespace evrelle::service {

class Store;
struct Account;

// An administrators' request ("/v1/admin/…"); the caller has checked that `admin` holds ADMIN.
Response admin_request(const Request& request, const QStringList& segments, Store& store, const Account& admin);

// Adds ADMIN to the account with this address (trimmed, any case); false when there is none.
bool grant_admin(Store& store, const QString& email);

}  // namespace evrelle::service
