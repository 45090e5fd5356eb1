/*
 * Invites a list of readers to one beta read and reports an outcome for each. The input and the
 * signed-in account are checked before any reader is saved. Each reader is then saved, reactivated
 * and given queued snapshots, with failures kept to that reader's result. A single sync then
 * covers the whole batch, and the cloud journal is read afterwards to tell which copies arrived
 * and which invitation belongs to each reader. The result, reader id and snapshot lists run in
 * parallel by index.
 */
#include "reader_integration/cloud/invite.h"

#include "accounts/account_error.h"
#include "common/error.h"
#include "common/storage/sqlite.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/validators.h"

#include <map>

namespace evrelle::reader {

namespace {

constexpr qsizetype MAX_INVITE_EMAIL = 254;
constexpr qsizetype MAX_INVITE_NAME = 200;

struct Entry {
    QString email;
    QString name;
    std::optional<QString> invitation;
};

// An address for which code_points gives no length is refused. Exactly 254 is still accepted.
bool invite_address(const QString& address) {
    const std::optional<qsizetype> length = code_points(address);
    return length && *length <= MAX_INVITE_EMAIL && reader_email_shaped(address);
}

// Every entry checked before anything changes; a later entry of the same address takes the first
// one's place with its own name and invitation.
std::vector<Entry> checked_entries(const std::vector<InviteEntry>& readers) {
    std::vector<Entry> entries;
    std::map<QString, size_t> places;
    for (const InviteEntry& reader : readers) {
        const QString address = reader.email.trimmed().toLower();
        const QString name = reader.name.trimmed();
        const std::optional<qsizetype> name_length = code_points(name);
        if (!invite_address(address) || !name_length || *name_length > MAX_INVITE_NAME)
            throw Error("Enter a valid reader name and email.");
        // emplace keeps the first index for a repeated address. Given a, b, A, the map holds a at
        // 0 and b at 1; the third entry lowercases to a, so it overwrites slot 0 and two entries
        // remain.
        const auto [place, fresh] = places.emplace(address, entries.size());
        if (fresh)
            entries.push_back({address, name, reader.invitation_id});
        else
            entries[place->second] = {address, name, reader.invitation_id};
    }
    return entries;
}

// Entry emails are already trimmed and lowercased, so only the contact's side is normalized here.
// A matching contact keeps its saved name; the entry's name is used only when a reader is added.
QString saved_reader(const ReaderStore& store, const Entry& entry) {
    for (const ReaderContact& contact : store.readers())
        if (contact.email && contact.email->trimmed().toLower() == entry.email) return contact.id;
    return store.add_reader(entry.email, entry.name);
}

std::optional<QString> newest_invitation(const CloudBetaTransport& transport, const QString& document,
                                         const QString& reader) {
    return sqlite::guarded([&]() -> std::optional<QString> {
        SQLite::Database database = transport.connect();
        // One reader can have several snapshots of a document, each with its own route; the
        // highest rowid picks the latest row. This needs snapshots to remain an ordinary rowid
        // table.
        SQLite::Statement query(database,
                                "SELECT invitation FROM snapshots WHERE owner = ? AND document = ? AND reader = ? "
                                "AND invitation IS NOT NULL AND invitation <> '' ORDER BY rowid DESC LIMIT 1");
        sqlite::bind_text(query, 1, transport.account_id());
        sqlite::bind_text(query, 2, document);
        sqlite::bind_text(query, 3, reader);
        if (!query.executeStep()) return std::nullopt;
        return sqlite::text(query.getColumn(0));
    });
}

// Whether the service holds each of the snapshots: its invitation made and the manuscript uploaded.
bool delivered(const CloudBetaTransport& transport, const std::vector<QString>& snapshots) {
    // Without this test an empty list would pass the loop below and count as delivered.
    if (snapshots.empty()) return false;
    return sqlite::guarded([&] {
        SQLite::Database database = transport.connect();
        SQLite::Statement query(database,
                                "SELECT 1 FROM snapshots WHERE owner = ? AND id = ? AND invitation IS NOT NULL "
                                "AND invitation <> '' AND sha IS NOT NULL AND sha <> ''");
        for (const QString& snapshot : snapshots) {
            sqlite::bind_text(query, 1, transport.account_id());
            sqlite::bind_text(query, 2, snapshot);
            const bool held = query.executeStep();
            // SQLite refuses new bindings on a statement that has been stepped but not reset, so
            // the reset must come before the next round and before the early return is considered.
            query.reset();
            if (!held) return false;
        }
        return true;
    });
}

}  // namespace

// Only an AccountError's own text is shown; any other failure, such as a database error, becomes
// the general message.
QString delivery_error_message(const std::exception& error) {
    if (dynamic_cast<const accounts::AccountError*>(&error)) return error_text(error);
    return QStringLiteral("Couldn’t complete beta delivery. Check your connection and try again.");
}

std::vector<OrderedJson> invite_and_deliver(const ReaderService& service, const ClientFactory& clients,
                                            const QString& project_id, const std::vector<InviteEntry>& readers,
                                            const PushPayload& payload) {
    if (payload.document_id != project_id) throw Error("The source manuscript does not match this beta read.");
    const std::vector<Entry> entries = checked_entries(readers);
    if (entries.empty()) throw Error("Select at least one reader.");

    // An empty factory falls back to the account's own client. The client is declared before the
    // transport, which holds a reference to it, and is therefore destroyed after it.
    const std::unique_ptr<BetaClient> client = clients ? clients() : account_beta_client();
    if (!client || !client->refresh_token()) throw Error("Sign in with your verified author account first.");
    const Json profile = client->profile();
    const Json& account = json_member(profile, "account", null_json());
    const QString account_id = json_text(account, "accountId");
    // Comparing with Json(true) refuses a missing, null or string value as well as false.
    if (account_id.isEmpty() || json_member(account, "emailVerified", null_json()) != Json(true))
        throw Error("Sign in with your verified author account first.");
    CloudBetaTransport transport(service, *client, account_id);

    const ReaderStore& store = service.store();
    std::vector<OrderedJson> results;
    std::vector<QString> reader_ids;
    std::vector<std::vector<QString>> queued_snapshots;
    for (const Entry& entry : entries) {
        OrderedJson result = OrderedJson::object();
        result["email"] = to_std(entry.email);
        QString reader_id;
        std::vector<QString> snapshots;
        try {
            reader_id = saved_reader(store, entry);
            // Unpausing must come before queueing, because queue_snapshot refuses a paused reader.
            store.pause_beta_reader(project_id, reader_id, false);
            store.set_beta_invitation_removed(project_id, reader_id, false);
            for (const Snapshot& snapshot : service.prepare(payload, {reader_id})) {
                transport.queue_snapshot(snapshot.snapshot_id, entry.email, entry.invitation);
                snapshots.push_back(snapshot.snapshot_id);
            }
            result["readerId"] = to_std(reader_id);
            result["queued"] = true;
        } catch (const std::exception& failure) {
            // What was committed for this reader stays; the next reader goes on.
            result = OrderedJson::object();
            result["email"] = to_std(entry.email);
            result["error"] = to_std(delivery_error_message(failure));
            reader_id.clear();
        }
        // One element goes into each list even when the reader failed, which keeps the indexes
        // aligned. A failed reader has no "queued" member, and the later loops skip it by that.
        results.push_back(std::move(result));
        reader_ids.push_back(reader_id);
        queued_snapshots.push_back(std::move(snapshots));
    }

    try {
        transport.sync(true);
    } catch (const std::exception& failure) {
        // The pass fails on any write still waiting, an older one of another book too: a reader whose
        // copy the service now holds was reached all the same.
        const std::string retry = to_std(QStringLiteral("Saved for retry. ") + delivery_error_message(failure));
        // A reader that failed before the sync keeps its own error. One that was queued but not
        // delivered ends with both "queued" and "error", meaning its work is saved for a later
        // pass.
        for (size_t index = 0; index < results.size(); ++index)
            if (results[index].contains("queued") && !delivered(transport, queued_snapshots[index]))
                results[index]["error"] = retry;
    }
    for (size_t index = 0; index < results.size(); ++index) {
        OrderedJson& result = results[index];
        // Only readers queued without an error get an invitationId, and it is left out when the
        // journal holds no invitation for them.
        if (!result.contains("queued") || result.contains("error")) continue;
        if (const std::optional<QString> invitation = newest_invitation(transport, project_id, reader_ids[index]))
            result["invitationId"] = to_std(*invitation);
    }
    return results;
}

}  // namespace evrelle::reader
