#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;
struct Account;

// The largest invitation body: room for a cover preview, far below the service's general limit.
inline constexpr qsizetype MAX_INVITATION_BYTES = 256 * 1024;
// The largest opportunity body, and the largest cover preview in it (decoded bytes): the
// 240 x 360 JPEG the program sends is a small part of either.
inline constexpr qsizetype MAX_OPPORTUNITY_BYTES = 256 * 1024;
inline constexpr qsizetype MAX_OPPORTUNITY_COVER_BYTES = 128 * 1024;
// Publications per page of the author's library.
inline constexpr int PUBLICATION_PAGE = 50;
// Insights reports per page of the owner's list, reports listed with a book's current results, and
// books one comparison may ask for.
inline constexpr int INSIGHTS_SNAPSHOT_PAGE = 20;
inline constexpr int INSIGHTS_LISTED_SNAPSHOTS = 200;
inline constexpr int INSIGHTS_COMPARED_BOOKS = 25;
// Rows of authored content one debug-reset request deletes at most.
inline constexpr int DEBUG_RESET_BATCH = 100;

// The author's side of the account service for the token's owner: publications ("/author/…"),
// insights, beta invitations, opportunities and applications. Another account's id answers as
// unknown.
Response author_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account);

// Test build only, "POST /test/insights": stores what the daily processing would have made for one
// owner and book: {accountId, bookId, context ("published" unless given), current (a payload; null
// removes it), snapshots (payloads with snapshotId, createdAt, bookTitle, readerCount,
// sampleSize)}; each member only when given.
Response insights_test_request(const Request& request, ServiceState& state);

}  // namespace evrelle::service
