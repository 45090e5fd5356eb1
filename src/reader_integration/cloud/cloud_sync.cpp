// The cloud pass: purges, enrollments, uploads, and per invitation the import of reader events,
// the author's actions, the receipts this side owes and the readers' receipts.
#include "accounts/purges.h"
#include "common/error.h"
#include "common/json.h"
#include "reader_integration/cloud/cloud_purge.h"
#include "reader_integration/cloud/cloud_rows.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"

#include <exception>
#include <map>
#include <set>
#include <utility>

namespace evrelle::reader {

namespace {

using cloud::fail;
using cloud::text_member;

// Holds back a manuscript when the journal has a removal for it, its project is in a state other
// than active, or its reader is paused. A document without a project isn't blocked by that test.
// The pass asks only before a first upload, so routes already confirmed go on exchanging feedback.
bool blocked(const ReaderStore& journal, const cloud::Route& row) {
    if (journal.beta_removal(row.document)) return true;
    if (const auto project = journal.beta_project(row.document); project && project->state != u"active") return true;
    for (const BetaReader& reader : journal.beta_readers(row.document))
        if (reader.id == row.reader && reader.paused) return true;
    return false;
}

// Collects a step's failure so the pass can go on with the next item.
template <class Step>
void collect(std::vector<std::exception_ptr>& errors, Step&& step) {
    // Keeps the exception itself, so sync can rethrow it with its type and message. Something
    // thrown that isn't a std::exception passes through and ends the pass.
    try {
        step();
    } catch (const std::exception&) {
        errors.push_back(std::current_exception());
    }
}

}  // namespace

// The stages feed one another: purges delete rows first, enrollments then give routes their
// invitation, uploads give them a digest, and only such routes exchange feedback. The lock is held
// for the whole pass, which keeps reset_reader_workflows out.
void CloudBetaTransport::sync(bool force_pass) {
    const std::lock_guard<std::recursive_mutex> lock(sync_lock());
    force = force_pass;
    const QString token = begin();

    // Runs outside collect, so a failed purge ends the pass before an enrollment or upload is sent
    // from rows that should have been forgotten.
    accounts::read_purges([&](const QString& path) { return request(token, path); },
                          [this](const Json& purge) { apply_purge(*this, purge); },
                          QStringLiteral("Invalid ecosystem reset response."));

    std::vector<std::exception_ptr> errors;
    const ReaderStore& journal = store();

    // The rows are copied out first, so the requests below run outside the database transaction.
    std::vector<std::pair<QString, QString>> enrollments;
    write([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT snapshot, payload FROM enrollments WHERE owner = ?");
        sqlite::bind_text(query, 1, account_id_);
        while (query.executeStep())
            enrollments.emplace_back(sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)));
    });
    for (const auto& [snapshot, payload] : enrollments) {
        // The init captures name the pair's parts explicitly, because C++17 lambdas can't capture
        // structured bindings.
        collect(errors, [&, &snapshot = snapshot, &payload = payload] {
            // The journal no longer has the manuscript, so its enrollment is dropped without
            // asking the service for an invitation.
            if (!journal.snapshot(snapshot)) {
                write([&](SQLite::Database& database) {
                    cloud::run(database, "DELETE FROM enrollments WHERE owner = ? AND snapshot = ?", account_id_, {snapshot});
                });
                return;
            }
            const std::optional<OrderedJson> body = parse_ordered_json(payload.toStdString());
            if (!body || !body->is_object()) fail("The cloud did not confirm the beta invitation.");
            const Json answer = request(token, QStringLiteral("/v1/invitations"), *body);
            const QString invitation = text_member(answer, "invitationId");
            // The id becomes part of the request paths later, so a wrongly shaped one is refused
            // before it is stored. The enrollment then stays queued for another pass.
            if (!invitation_shaped(invitation)) fail("The cloud did not confirm the beta invitation.");
            // The invitation is stored and the enrollment removed in one transaction; apart, a
            // stop between them could lose the invitation or ask for it twice. Routes are read
            // after this loop, so the manuscript can upload in the same pass.
            write([&](SQLite::Database& database) {
                cloud::run(database, "UPDATE snapshots SET invitation = ?2 WHERE owner = ?1 AND id = ?3", account_id_,
                           {invitation, snapshot});
                cloud::run(database, "DELETE FROM enrollments WHERE owner = ? AND snapshot = ?", account_id_, {snapshot});
            });
        });
    }

    // Routes in the order first made; a later row of an invitation replaces the earlier one.
    std::vector<QString> order;
    // The map sorts by invitation, so the order of first appearance is kept separately. Rows for
    // A, B and A again give the order A, B, with the third row as A's route.
    std::map<QString, cloud::Route> routes;
    const std::vector<cloud::Route> rows = write([&](SQLite::Database& database) { return cloud::routes(database, account_id_); });
    for (const cloud::Route& row : rows) {
        if (row.invitation.isEmpty()) continue;
        collect(errors, [&] {
            cloud::Route routed = row;
            // An empty digest means the upload isn't confirmed yet. A blocked route, a missing
            // snapshot or a failed upload leaves here before the route is registered, so this row
            // brings no feedback exchange for its invitation.
            if (routed.sha.isEmpty()) {
                if (blocked(journal, row)) return;
                const std::optional<OrderedJson> snapshot = journal.snapshot(row.snapshot);
                if (!snapshot) return;
                OrderedJson body = OrderedJson::object();
                body["snapshot"] = *snapshot;
                const QString path = QStringLiteral("/v1/betas/") + row.invitation + QStringLiteral("/snapshots");
                if (!invitation_shaped(row.invitation)) fail("Invalid cloud invitation.");
                const Json answer = request(token, path, body);
                const PayloadHash digest = payload_hash(*snapshot);
                // The answer must repeat the snapshot's id and agree with the digest computed here
                // from the local copy. Without both, the digest stays NULL and the next pass tries
                // the upload again.
                if (text_member(answer, "id") != row.snapshot || !confirms_digest(answer, digest))
                    fail("The cloud did not confirm this beta manuscript.");
                // The stored digest also serves later: receive_receipts uses it to find which
                // manuscript a reader's receipt confirms.
                write([&](SQLite::Database& database) {
                    cloud::run(database, "UPDATE snapshots SET sha = ?2 WHERE owner = ?1 AND id = ?3", account_id_,
                               {QString::fromLatin1(digest.sha256), row.snapshot});
                });
                routed.sha = QString::fromLatin1(digest.sha256);
            }
            if (!routes.count(routed.invitation)) order.push_back(routed.invitation);
            routes[routed.invitation] = routed;
        });
    }

    // The order matters: importing events records the comments that send_actions needs and the
    // receipts that flush_receipts sends. Each step is collected on its own, so a failed import
    // still lets the actions, receipts and next invitations run.
    for (const QString& invitation : order) {
        const cloud::Route& routed = routes.at(invitation);
        collect(errors, [&] { import_events(token, invitation, routed.reader); });
        collect(errors, [&] { send_actions(token, invitation); });
        collect(errors, [&] { flush_receipts(token, invitation); });
        collect(errors, [&] { receive_receipts(token, invitation); });
    }
    // The author sees only the first failure, and only after the remaining items have had their
    // turn.
    if (!errors.empty()) std::rethrow_exception(errors.front());
}

// Reads the events after the stored cursor, checks each against its list entry, hands it to the
// service or journal, and only then moves the cursor. An exception stops at that event, and the
// next pass starts with it again.
void CloudBetaTransport::import_events(const QString& token, const QString& invitation, const QString& reader) {
    const QString events = QStringLiteral("/v1/betas/") + invitation + QStringLiteral("/events");
    if (!invitation_shaped(invitation)) fail("Invalid cloud invitation.");
    const std::vector<QString> stored = write([&](SQLite::Database& database) {
        return cloud::texts(database, "SELECT sequence FROM cursors WHERE owner = ? AND invitation = ?", account_id_,
                            {invitation});
    });
    std::optional<QString> cursor;
    if (!stored.empty() && !stored.front().isEmpty()) cursor = stored.front();
    // Starting from the stored cursor makes the first listed event lie beyond the last one
    // imported.
    std::optional<QString> previous = cursor;
    pages(token, events, "events", cursor, [&](const Json& row) {
        const QString sequence = text_member(row, "sequence");
        // Sequences are compared as text and must strictly rise across pages too, so a repeated
        // one fails just like an earlier one.
        if (!sequence_shaped(sequence) || (previous && !(sequence > *previous)))
            fail("The cloud returned unordered beta history.");
        previous = sequence;
        const Json event = request(token, events + u'/' + sequence, std::nullopt, true);
        const Json& payload = json_member(event, "payload", null_json());
        bool same = true;
        // The downloaded event must agree with its list entry in all five members; one absent from
        // both counts as equal. The payload's own digest is then checked against the entry, so a
        // change between listing and download is caught.
        for (const char* key : {"id", "kind", "sequence", "sha256", "size"})
            same = same && json_member(event, key, null_json()) == json_member(row, key, null_json());
        if (!same || !confirms_digest(row, payload_hash(payload)))
            fail("Cloud feedback is incomplete or changed during download.");

        const QString kind = text_member(event, "kind");
        if (kind == u"comment") {
            service_.receive_comment(reader, to_ordered(payload));
            // Ties the comment to this invitation, which is how send_actions knows where an
            // author's reply belongs. OR IGNORE allows the same comment to come again after a stop
            // before the cursor moved.
            write([&](SQLite::Database& database) {
                cloud::run(database, "INSERT OR IGNORE INTO comments (owner, invitation, id) VALUES (?, ?, ?)",
                           account_id_, {invitation, text_member(payload, "comment_id")});
            });
        } else if (kind == u"readerReply") {
            // The identifying members come from the comment already held for this reader, not from
            // the payload, which supplies only the comment id to look up and the reply itself.
            const OrderedJson original = service_.original_comment(reader, text_member(payload, "comment_id"));
            OrderedJson envelope = OrderedJson::object();
            for (const char* key : {"comment_id", "snapshot_id", "document_id", "reader_id"}) envelope[key] = original[key];
            envelope["reply"] = to_ordered(json_member(payload, "reply", null_json()));
            service_.receive_reply(reader, envelope);
        } else if (kind == u"authorAction") {
            // The author's own actions come back in the event list. One that the journal lacks or
            // holds with other content stops the import here, and the cursor stays before it. Both
            // sides are compared in sorted form, so member order doesn't count.
            const std::optional<OrderedJson> local = store().comment_action(text_member(payload, "action_id"));
            if (!local || to_sorted(*local) != payload)
                fail("An author action needs local history recovery before continuing cloud sync.");
        } else {
            // Fails instead of skipping, since moving the cursor past an unknown event would leave
            // it unimported.
            fail("Unsupported cloud beta event.");
        }
        // The owed receipt and the new cursor are written in one transaction, after the import. A
        // cursor moved alone would lose the receipt, as the event isn't listed again.
        write([&](SQLite::Database& database) {
            cloud::run(database, "INSERT OR REPLACE INTO receipts (owner, invitation, sequence, sha) VALUES (?, ?, ?, ?)",
                       account_id_, {invitation, sequence, text_member(row, "sha256")});
            cloud::run(database, "INSERT OR REPLACE INTO cursors (owner, invitation, sequence) VALUES (?, ?, ?)",
                       account_id_, {invitation, sequence});
        });
    });
}

// Sends the journal's author actions that answer a comment of this invitation and aren't yet
// recorded as handled, in journal order. The first refusal or wrong confirmation ends the loop, so
// later actions wait.
void CloudBetaTransport::send_actions(const QString& token, const QString& invitation) {
    const QString path = QStringLiteral("/v1/betas/") + invitation + QStringLiteral("/events");
    if (!invitation_shaped(invitation)) fail("Invalid cloud invitation.");
    std::set<QString> comments, sent;
    write([&](SQLite::Database& database) {
        for (const QString& id : cloud::texts(database, "SELECT id FROM comments WHERE owner = ? AND invitation = ?",
                                              account_id_, {invitation}))
            comments.insert(id);
        // Read for the whole account, not just this invitation. It includes actions the author
        // discarded after a refusal, which carry no digest.
        for (const QString& id : cloud::texts(database, "SELECT id FROM actions WHERE owner = ?", account_id_))
            sent.insert(id);
    });
    const std::vector<QString> payloads = store().read([](SQLite::Database& database) {
        std::vector<QString> found;
        SQLite::Statement query(database, "SELECT payload FROM comment_actions ORDER BY seq");
        while (query.executeStep()) found.push_back(sqlite::text(query.getColumn(0)));
        return found;
    });
    for (const QString& text : payloads) {
        const std::optional<OrderedJson> action = parse_ordered_json(text.toStdString());
        if (!action || !action->is_object()) continue;
        const Json sorted = to_sorted(*action);
        const QString comment = text_member(sorted, "comment_id");
        const QString action_id = text_member(sorted, "action_id");
        // The journal query returns actions for all its comments, so this test picks out those
        // whose comment was imported through this invitation.
        if (!comments.count(comment) || action_id.isEmpty() || sent.count(action_id)) continue;
        OrderedJson body = OrderedJson::object();
        body["kind"] = "authorAction";
        body["payload"] = *action;
        const Json answer = request(token, path, body);
        const PayloadHash digest = payload_hash(sorted);
        if (text_member(answer, "id") != action_id || !confirms_digest(answer, digest))
            fail("The cloud did not confirm this author reply.");
        // Recorded before the journal state changes, so a failure in between doesn't send the
        // action again. The digest lets receive_receipts match a reader's receipt to it.
        write([&](SQLite::Database& database) {
            cloud::run(database, "INSERT OR REPLACE INTO actions (owner, invitation, id, sha) VALUES (?, ?, ?, ?)",
                       account_id_, {invitation, action_id, QString::fromLatin1(digest.sha256)});
        });
        // Keeps a second journal row with the same action id from being sent in this loop.
        sent.insert(action_id);
        store().set_comment_action_state(action_id, QStringLiteral("sent"));
    }
}

// An owed receipt is deleted only after the service confirms it, so a stop between the answer and
// the deletion sends it once more rather than losing it. The first failure leaves it and those
// after it owed.
void CloudBetaTransport::flush_receipts(const QString& token, const QString& invitation) {
    const QString path = QStringLiteral("/v1/betas/") + invitation + QStringLiteral("/receipts");
    if (!invitation_shaped(invitation)) fail("Invalid cloud invitation.");
    std::vector<std::pair<QString, QString>> owed;
    write([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT sequence, sha FROM receipts WHERE owner = ? AND invitation = ? "
                                          "ORDER BY sequence");
        sqlite::bind_text(query, 1, account_id_);
        sqlite::bind_text(query, 2, invitation);
        while (query.executeStep()) owed.emplace_back(sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)));
    });
    for (const auto& [sequence, sha] : owed) {
        OrderedJson body = OrderedJson::object();
        body["kind"] = "event";
        body["id"] = sequence.toStdString();
        body["sha256"] = sha.toStdString();
        body["deviceId"] = store().author_id().toStdString();
        body["role"] = "author";
        const Json answer = request(token, path, body);
        const Json& received = json_member(answer, "received", null_json());
        // The type is tested before the value is read, because get<bool> throws on other types.
        // Only a true "received" with the same digest counts.
        if (!received.is_boolean() || !received.get<bool>() || text_member(answer, "sha256") != sha)
            fail("The cloud did not confirm this feedback receipt.");
        write([&, &sequence = sequence](SQLite::Database& database) {
            cloud::run(database, "DELETE FROM receipts WHERE owner = ? AND invitation = ? AND sequence = ?", account_id_,
                       {invitation, sequence});
        });
    }
}

// Starts at the first page in each pass because no cursor is kept for receipts, so the same
// receipt can be applied again in later passes.
void CloudBetaTransport::receive_receipts(const QString& token, const QString& invitation) {
    const QString path = QStringLiteral("/v1/betas/") + invitation + QStringLiteral("/receipts");
    if (!invitation_shaped(invitation)) fail("Invalid cloud invitation.");
    pages(token, path, "receipts", std::nullopt, [&](const Json& receipt) {
        // Only readers' receipts count here; those this side sends carry the role "author".
        if (text_member(receipt, "role") != u"reader") return;
        const QString sha = text_member(receipt, "sha256");
        if (sha.isEmpty()) return;
        std::vector<std::pair<QString, QString>> snapshots;
        std::vector<QString> actions;
        // The digest alone tells what was received, so it is looked up among both manuscripts and
        // actions. A discarded action has a NULL digest, which no comparison matches, so it keeps
        // its "failed" state.
        write([&](SQLite::Database& database) {
            SQLite::Statement query(database, "SELECT reader, id FROM snapshots WHERE owner = ? AND invitation = ? AND sha = ?");
            sqlite::bind_text(query, 1, account_id_);
            sqlite::bind_text(query, 2, invitation);
            sqlite::bind_text(query, 3, sha);
            while (query.executeStep())
                snapshots.emplace_back(sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)));
            actions = cloud::texts(database, "SELECT id FROM actions WHERE owner = ? AND invitation = ? AND sha = ?",
                                   account_id_, {invitation, sha});
        });
        // Runs after the transaction has ended, on the ids collected in it. A digest that matches
        // nothing local changes nothing.
        for (const auto& [reader, snapshot] : snapshots) service_.acknowledge(reader, snapshot);
        for (const QString& action : actions) store().set_comment_action_state(action, QStringLiteral("received"));
    });
}

}  // namespace evrelle::reader
