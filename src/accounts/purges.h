#pragma once
// The account service's list of finished author resets (GET /v1/reader/purges). The service keeps
// every finished reset, so the list comes in pages that a reader follows by cursor.

#include "common/json.h"

#include <QString>
#include <functional>

namespace evrelle::accounts {

// Pages read in one pass before the list counts as invalid: far more than any account's resets fill.
inline constexpr int MAX_PURGE_PAGES = 1000;

// Reads the list page by page: `fetch` asks for a path (with its query) and answers the page;
// `each` takes every reset listed. With a `request_id` only that reset is asked for. A page
// without its list, a cursor that is no text or comes again, or more than MAX_PURGE_PAGES pages
// throws Error(`invalid`).
void read_purges(const std::function<Json(const QString& path)>& fetch, const std::function<void(const Json& purge)>& each,
                 const QString& invalid, const QString& request_id = {});

}  // namespace evrelle::accounts
