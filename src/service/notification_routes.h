#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;
struct Account;

// Notifications listed per page at most, and the bytes a page stays under (the program reads
// answers of up to 256 KiB).
inline constexpr int NOTIFICATION_PAGE = 50;
inline constexpr qsizetype NOTIFICATION_PAGE_BYTES = 192 * 1024;
// The most ids one state change names.
inline constexpr int MAX_NOTIFICATION_STATE_IDS = 50;
inline constexpr qsizetype MAX_NOTIFICATION_BODY_BYTES = 64 * 1024;

// "/v1/notifications…" for the token's owner: the page after a cursor, read and dismiss marks,
// a device's acknowledgement of a checkpoint and where a notification leads.
Response notification_request(const Request& request, const QStringList& segments, ServiceState& state, const Account& account);

}  // namespace evrelle::service
