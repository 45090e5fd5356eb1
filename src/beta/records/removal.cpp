/*
 * Takes a document's removal from the recorded request, through the readers' acknowledgements, to
 * the deletion. Both entry points acknowledge on behalf of readers no alert can reach, stop while
 * a reader is still waiting, and delete the project only after the service's part, where there is
 * one, is finished and marked. The reader store holds the state they share, so the background pass
 * can pick up a request that the first job left waiting. The cloud journal beside it is only read,
 * to learn which local readers the service reached.
 */
#include "beta/records/removal.h"

#include "accounts/account_error.h"
#include "common/error.h"
#include "common/json.h"
#include "common/storage/sqlite.h"
#include "reader_integration/cloud/cloud_transport.h"

#include <QDir>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace evrelle::beta {

namespace {

// Marked noreturn, so the code after a failed check can rely on the shape that was checked.
[[noreturn]] void unexpected() { throw accounts::AccountError(QString::fromUtf8(accounts::UNEXPECTED_RESPONSE_MESSAGE)); }

// The service's removal request as these steps read it; an answer they cannot read records nothing.
struct ServiceRemoval {
    QString owner, state;
    // Kept as raw objects, because each caller reads other members: the invitation to match the
    // journal, the name and `waited` for the outcome.
    std::vector<Json> readers;
};

// The owner must be a text in every answer. The readers may be null only when `readers_required`
// is false, which then gives an empty list; a value of another type, such as a number, throws
// either way.
ServiceRemoval read_answer(const Json& answer, bool readers_required) {
    const Json& owner = json_member(answer, "authorAccountId", null_json());
    const Json& readers = json_member(answer, "readers", null_json());
    if (!owner.is_string() || (readers_required && !readers.is_array()) || (!readers.is_null() && !readers.is_array()))
        unexpected();
    ServiceRemoval out{json_text(owner), json_text(answer, "state"), {}};
    if (readers.is_array())
        for (const Json& reader : readers) {
            // One entry that is no object rejects the whole answer, rather than dropping a reader
            // who may still be waiting.
            if (!reader.is_object()) unexpected();
            out.readers.push_back(reader);
        }
    return out;
}

// Only a JSON true counts: a missing member, null or the text "true" leaves the reader waiting.
bool acknowledged(const Json& reader) { return json_member(reader, "acknowledged", null_json()) == true; }

// The local readers the cloud journal delivered to through one of `readers`' invitations, for this
// owner and document: the service tracks their acknowledgement.
reader::IdSet covered_readers(const reader::ReaderStore& store, const QString& owner, const QString& document,
                              const std::vector<Json>& readers) {
    reader::IdSet covered;
    const QString path = QDir(store.directory()).filePath(QString::fromLatin1(reader::CLOUD_JOURNAL_FILE));
    // SQLite cannot open a missing file read-only, and without a journal nothing was delivered
    // through the cloud.
    if (!QFileInfo::exists(path) || readers.empty()) return covered;
    sqlite::guarded([&] {
        SQLite::Database database(path.toStdString(), SQLite::OPEN_READONLY, reader::CLOUD_BUSY_TIMEOUT_MS);
        SQLite::Statement query(database, "SELECT DISTINCT reader FROM snapshots WHERE owner = ? AND document = ? "
                                          "AND invitation = ?");
        for (const Json& row : readers) {
            const QString invitation = json_text(row, "invitationId");
            // A row without an invitation cannot be matched to a delivery.
            if (invitation.isEmpty()) continue;
            sqlite::bind_text(query, 1, owner);
            sqlite::bind_text(query, 2, document);
            sqlite::bind_text(query, 3, invitation);
            while (query.executeStep()) covered.insert(sqlite::text(query.getColumn(0)));
            // SQLite refuses new bindings on a statement that was stepped and not reset.
            query.reset();
        }
    });
    return covered;
}

// Frozen readers still waiting whose every copy of the document went to the service's queue and never
// reached it, and none of whom received one here: the queue stops at the removal request, so the
// reading app can never show them the alert.
reader::IdSet never_uploaded(const reader::ReaderStore& store, const QString& document) {
    reader::IdSet out;
    const QString path = QDir(store.directory()).filePath(QString::fromLatin1(reader::CLOUD_JOURNAL_FILE));
    if (!QFileInfo::exists(path)) return out;
    std::vector<QString> waiting;
    for (const reader::RemovalReader& frozen : store.removal_readers(document))
        if (!frozen.acknowledged && !store.latest_received(frozen.id, document)) waiting.push_back(frozen.id);
    if (waiting.empty()) return out;
    sqlite::guarded([&] {
        SQLite::Database database(path.toStdString(), SQLite::OPEN_READONLY, reader::CLOUD_BUSY_TIMEOUT_MS);
        // One row gives both figures: the copies queued for this reader, and how many of them
        // carry a non-empty `sha`. The coalesce turns the null sum of no rows into 0. Counts of 2
        // and 0 select the reader; 2 and 1 mean that one copy got a `sha`, and 0 and 0 that none
        // was ever queued, so neither selects.
        SQLite::Statement query(database, "SELECT count(*), coalesce(sum(sha IS NOT NULL AND sha <> ''), 0) FROM snapshots "
                                          "WHERE document = ? AND reader = ?");
        for (const QString& reader : waiting) {
            sqlite::bind_text(query, 1, document);
            sqlite::bind_text(query, 2, reader);
            if (query.executeStep() && query.getColumn(0).getInt() > 0 && query.getColumn(1).getInt() == 0)
                out.insert(reader);
            query.reset();
        }
    });
    return out;
}

// A frozen reader without a delivered copy, or whose copy never left for the service, can never be
// asked by the reading app; nothing else would ever acknowledge for them.
void acknowledge_unreachable(const reader::ReaderStore& store, const QString& document) {
    for (const QString& reader : store.undelivered_removal_readers(document)) store.acknowledge_beta_removal(document, reader);
    for (const QString& reader : never_uploaded(store, document)) store.acknowledge_beta_removal(document, reader);
}

// The service goes first: if its call throws, the journal stays unmarked and a later pass asks
// again. The other way round, a failure would leave a mark for a finish that never happened, and
// the pass would skip the service.
void finish_cloud_part(const reader::ReaderStore& store, accounts::EvrelleAccountClient& client, const QString& document,
                       const QString& token) {
    client.finish_beta_removal(document, token);
    store.confirm_cloud_removal(document);
}

}  // namespace

RemovalOutcome run_beta_removal(const reader::ReaderStore& store, const QString& document, const QString& title,
                                bool cloud_listed, const AccountClients& clients) {
    const std::optional<reader::BetaRemoval> existing = store.beta_removal(document);
    // A recorded request keeps the choice it was made with; only a first one looks at the current
    // setting and the hub's list. Switching the cloud off later therefore does not drop the
    // service's readers.
    const bool cloud = existing ? existing->cloud_required : accounts::cloud_enabled() || cloud_listed;
    std::optional<accounts::EvrelleAccountClient> client;
    QString token;
    ServiceRemoval service;
    reader::IdSet covered;
    if (cloud) {
        client.emplace(clients());
        token = client->_token();
        service = read_answer(client->request_beta_removal(document, token), true);
        // Checked before this job writes to the journal, so signing in with another account
        // changes nothing there. An empty stored owner matches any account.
        if (existing && !existing->cloud_owner.isEmpty() && existing->cloud_owner != service.owner)
            throw Error(REMOVAL_OWNER_MESSAGE);
        covered = covered_readers(store, service.owner, document, service.readers);
    }
    store.request_beta_removal(document, title, {cloud, covered, cloud ? service.owner : QString()});
    // Has to follow the recording, since the frozen readers it goes through are recorded with the
    // request.
    acknowledge_unreachable(store, document);

    RemovalOutcome outcome;
    for (const reader::RemovalReader& frozen : store.removal_readers(document))
        outcome.outstanding.push_back({frozen.name, frozen.acknowledged});
    // Empty when the cloud takes no part. A missing `waited` counts as true, since only an
    // explicit false clears it.
    for (const Json& row : service.readers)
        outcome.outstanding.push_back({json_text(row, "name"), acknowledged(row), json_member(row, "waited", null_json()) != false});
    // The request stays recorded, for finish_pending_removals to complete later.
    for (const RemovalEntry& entry : outcome.outstanding)
        if (!entry.acknowledged) return outcome;
    if (cloud) finish_cloud_part(store, *client, document, token);
    store.delete_beta_project(document);
    outcome.removed = true;
    return outcome;
}

std::vector<QString> finish_pending_removals(const reader::ReaderStore& store, const AccountClients& clients) {
    std::vector<QString> removed;
    const reader::IdSet gone = store.deleted_beta_projects();
    for (const reader::BetaRemoval& request : store.beta_removals()) {
        // Requests outlive their projects in the journal; skipping these keeps them from being
        // deleted and reported again.
        if (gone.count(request.document)) continue;
        acknowledge_unreachable(store, request.document);
        bool waiting = false;
        for (const reader::RemovalReader& frozen : store.removal_readers(request.document))
            waiting = waiting || !frozen.acknowledged;
        // The local readers are settled first, so the service is not contacted while one of them
        // is still waiting.
        if (waiting) continue;
        // A pass cut short after the journal's mark finds `cloud_done` set and goes straight to
        // the deletion.
        if (request.cloud_required && !request.cloud_done) {
            accounts::EvrelleAccountClient client = clients();
            const QString token = client._token();
            const Json answer = client.beta_removal(request.document, token);
            const bool none = json_text(answer, "state") == u"none";
            // Only an answer in the state "none" may leave out its readers.
            const ServiceRemoval service = read_answer(answer, !none);
            if (!request.cloud_owner.isEmpty() && service.owner != request.cloud_owner) throw Error(REMOVAL_OWNER_MESSAGE);
            bool all_acknowledged = !none;
            for (const Json& row : service.readers) all_acknowledged = all_acknowledged && acknowledged(row);
            if (!all_acknowledged) continue;
            finish_cloud_part(store, client, request.document, token);
        }
        store.delete_beta_project(request.document);
        removed.push_back(request.document);
    }
    return removed;
}

}  // namespace evrelle::beta
