#pragma once

#include "common/json.h"
#include "common/payload_hash.h"
#include "common/storage/sqlite.h"
#include "reader_integration/cloud/beta_client.h"

#include <QString>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace evrelle::reader {

class ReaderService;
class ReaderStore;

inline constexpr qint64 MAX_BETA_SNAPSHOT = 8388608;
inline constexpr qint64 MAX_BETA_RESPONSE = 8392704;
inline constexpr qint64 BETA_RESPONSE_CAP = 262144;
inline constexpr int MAX_BETA_PAGES = 100;
inline constexpr int CLOUD_BUSY_TIMEOUT_MS = 5000;
inline constexpr const char* CLOUD_JOURNAL_FILE = "cloud-beta.sqlite";

// The identity the cloud echoes for an object, of a record kept in its own key order too.
using evrelle::payload_hash;
inline PayloadHash payload_hash(const OrderedJson& payload) { return evrelle::payload_hash(to_sorted(payload)); }
// Whether an answer's `sha256` and `size` are exactly the digest's.
bool confirms_digest(const Json& answer, const PayloadHash& digest);

// Invitation ids are 43 characters of the URL-safe Base64 alphabet; event sequences 16 digits.
bool invitation_shaped(const QString& text);
bool sequence_shaped(const QString& text);

// The one process-wide lock of cloud passes and of the local reset of reader workflows.
std::recursive_mutex& sync_lock();

// A queued cloud write the service refused for good: the attempt journal keeps it so the author
// can send it once more or drop it with what would send it.
struct RejectedWrite {
    QString operation, path;
    OrderedJson data;
    std::optional<int> status;
    QString error;
};

// Moves the beta data the reader journal committed between this installation and the account
// service, for one account. Cheap to make (no network work); the durable state is
// "cloud-beta.sqlite" beside the reader journal. Network work runs on workers only.
class CloudBetaTransport {
public:
    CloudBetaTransport(const ReaderService& service, BetaClient& client, QString account_id);

    const ReaderService& service() const { return service_; }
    const ReaderStore& store() const;
    BetaClient& client() { return client_; }
    const QString& account_id() const { return account_id_; }
    const QString& path() const { return path_; }

    // One connection for one use, the whole use in one transaction.
    SQLite::Database connect() const;
    template <class Body>
    auto write(Body&& body) const {
        return sqlite::guarded([&] {
            SQLite::Database database = connect();
            return sqlite::write_transaction(database, [&] { return body(database); });
        });
    }

    // The account check; gives the bearer token of the pass.
    QString begin();
    // Fails with 401 once the stored login is no longer the one this transport started with.
    void _check_session();
    // Makes the client's current login the session.
    void adopt_session();
    // A read without `data`, a journaled write with it.
    Json request(const QString& token, const QString& path, const std::optional<OrderedJson>& data = std::nullopt,
                 bool large = false);

    // Enrolls one saved snapshot for delivery; validation errors before anything is written.
    void queue_snapshot(const QString& snapshot_id, const std::optional<QString>& email,
                        const std::optional<QString>& invitation = std::nullopt);
    // One whole pass under the sync lock; raises the first collected error.
    void sync(bool force = false);
    // The rows of a paged listing, each handed to `row` before the next page is asked for.
    void pages(const QString& token, const QString& path, const char* key, const std::optional<QString>& cursor,
               const std::function<void(const Json& row)>& row);

    void import_events(const QString& token, const QString& invitation, const QString& reader);
    void send_actions(const QString& token, const QString& invitation);
    void flush_receipts(const QString& token, const QString& invitation);
    void receive_receipts(const QString& token, const QString& invitation);

    std::vector<RejectedWrite> rejected_writes() const;
    // Drops the refusal: the next pass sends the write again.
    void retry_rejected(const QString& operation) const;
    // Drops the refusal with the local item that would send the write again.
    void discard_rejected(const QString& operation) const;

    bool force = false;

private:
    std::optional<quint64> current_session();

    const ReaderService& service_;
    BetaClient& client_;
    QString account_id_;
    std::optional<quint64> session_;
    QString path_;
};

// The message an account error shows for a write a pass refused.
inline constexpr const char* REJECTED_MESSAGE =
    "This queued operation was rejected. Correct its access or data before retrying.";
inline constexpr const char* WAITING_MESSAGE = "This queued operation is waiting for its next Sync retry.";

}  // namespace evrelle::reader
