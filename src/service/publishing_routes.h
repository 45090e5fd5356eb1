#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;

// Request bodies of the publishing paths: a reading edition travels as Base64 in the prepare body
// (12 MiB of package, a third more as text), a cover in the cover body.
inline constexpr qsizetype MAX_PREPARE_BODY_BYTES = 17 * 1024 * 1024;
inline constexpr qsizetype MAX_COVER_BODY_BYTES = 6 * 1024 * 1024;

// The refusal of a write for another account's book.
inline constexpr const char* OTHER_OWNER = "This book belongs to another Evrelle account.";

// "/v1/publishing/…"
bool is_publishing_path(const QStringList& segments);
// The largest body the path takes.
qsizetype publishing_body_cap(const QStringList& segments);

// Where a prepared edition is kept, by the SHA-256 of its package: a file of the data folder. With
// a shared PostgreSQL database the file is this instance's copy of what the database holds,
// fetched when missing, since another instance may have prepared the edition.
QString package_path(ServiceState& state, const QString& sha256);
// Keeps a prepared edition where every instance finds it.
void keep_package(ServiceState& state, const QString& sha256, const QByteArray& package);

// The publishing side for the bearer token's account: the account copy of a book's publish draft,
// its cover by checksum, and the publish operation (prepare, status, cancel, activate). A book
// belongs to the account that first wrote for it; every other account is refused alike.
Response publishing_request(const Request& request, const QStringList& segments, ServiceState& state);

}  // namespace evrelle::service
