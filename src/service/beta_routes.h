#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;
struct Account;

// The largest canonical snapshot or event payload ("8 MiB"), as the program checks it too.
inline constexpr qsizetype MAX_BETA_PAYLOAD_BYTES = 8388608;
// A posted snapshot or event may arrive with its non-ASCII text escaped, so its body may be larger
// than its canonical form; beyond this it is refused unread.
inline constexpr qsizetype MAX_BETA_UPLOAD_BODY_BYTES = 2 * MAX_BETA_PAYLOAD_BYTES + 64 * 1024;
// Receipts and everything else below "/v1/betas/".
inline constexpr qsizetype MAX_BETA_SMALL_BODY_BYTES = 16 * 1024;
// Beta items and invitations listed per page.
inline constexpr int BETA_PAGE = 50;

// Whether a request may carry a snapshot or an event: POST "/v1/betas/{invitation}/snapshots"
// or ".../events".
bool is_beta_upload(const QByteArray& method, const QStringList& segments);

// 404 "This beta read was deleted.": what every route of a beta read answers once its author
// deleted it, to anyone but the author.
Response deleted_beta_read();

// "/v1/betas…" for both sides of an invitation: its inviter ("author") and the account whose
// verified address it names ("reader", while it is not removed). Anyone else gets 404.
Response beta_request(const Request& request, const QStringList& segments, ServiceState& state, const Account& account);

// Document ids listed in one page of finished resets, past which the page ends early.
inline constexpr qsizetype MAX_PURGE_PAGE_DOCUMENTS = 2000;

// GET "/v1/reader/purges": the account's finished resets, each {authorId, requestId, documentIds},
// a page at a time ("cursor" the last request id of the page before, "nextCursor" null on the last
// page); "requestId" lists that one reset alone.
Response purge_request(const Request& request, const QStringList& segments, ServiceState& state, const Account& account);

}  // namespace evrelle::service
