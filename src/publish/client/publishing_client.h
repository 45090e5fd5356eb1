#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace evrelle::accounts {
class EvrelleAccountClient;
}

// The Publish wizard's requests to the account service: the account copy of the publish draft and
// of its cover, and the publish operation of a prepared reading edition. Every function blocks;
// callers run it on a worker with a client made on that worker.
namespace evrelle::publish {

inline constexpr double COVER_UPLOAD_TIMEOUT = 60.0;
inline constexpr qint64 COVER_DOWNLOAD_CAP = 6291456;
inline constexpr double PREPARE_TIMEOUT = 90.0;
inline constexpr double CANCEL_TIMEOUT = 60.0;
inline constexpr double ACTIVATE_TIMEOUT = 90.0;

inline constexpr const char* UPLOAD_STAGE = "Uploading and validating the private Read edition…";
inline constexpr const char* ACTIVATE_STAGE = "Activating the verified edition…";

// Receives progress texts; may be empty.
using StageFunction = std::function<void(const QString& text)>;
// Whether the author asked to cancel; may be empty.
using CancelledFunction = std::function<bool()>;

// The SHA-256 hex of the draft's content keys (its sections and identity, never its bookkeeping)
// as sorted JSON with every non-ASCII character escaped, so that moving between steps alone never
// makes a save sync. Throws JsonValueError for a value JSON cannot hold.
QString draft_fingerprint(const Json& draft);

// endpoint + "/v1/publishing/" + the id as one encoded segment + "/" + action.
QString publication_url(const accounts::EvrelleAccountClient& client, const QString& publication_id, const QString& action);

// {"draft": the account copy or null, "publication": the live publication or null}.
Json load_draft(accounts::EvrelleAccountClient& client, const QString& publication_id);

// Sends the draft as the account copy, based on `revision` and `version` (either may be null),
// uploading `cover` first when its digest differs from the one the cover section stores. The
// draft's device-only keys (its manuscript path and its prepared operation) stay on this device,
// and the content check goes as its summary. With `account_id`, the token must be that account's
// and the answer must name it as owner. Gives the answer with `cover` set to the section as sent.
Json save_draft(accounts::EvrelleAccountClient& client, const QString& publication_id, const Json& draft,
                const Json& revision, const Json& version, const std::optional<QByteArray>& cover = std::nullopt,
                const std::optional<QString>& account_id = std::nullopt);

// The cover stored under `checksum`, verified against it.
QByteArray load_cover(accounts::EvrelleAccountClient& client, const QString& publication_id, const QString& checksum);

// Uploads a prepared edition under the caller's operation id, activates it once the service
// validated it and gives the published record after checking that it names this edition. A failure
// that leaves the operation unpublished carries its state (`AccountError::operation_state`).
Json publish(accounts::EvrelleAccountClient& client, const QString& account_id, const QByteArray& package,
             const Json& manifest, const Json& draft, const QString& operation_id, const Json& revision,
             const Json& base_version, qint64 base_number = 0, const StageFunction& stage = {},
             const CancelledFunction& cancelled = {});

}  // namespace evrelle::publish
