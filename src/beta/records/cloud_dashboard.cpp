// The cloud side of a beta dashboard, loaded on the reader worker.
#include "accounts/account_client.h"
#include "beta/records/beta_entries.h"
#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "common/error.h"
#include "common/storage/sqlite.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"

#include <QHash>
#include <QRegularExpression>
#include <SQLiteCpp/Statement.h>
#include <map>
#include <set>
#include <unordered_map>

namespace evrelle::beta {

namespace {

// The next cursor of a page: none at the end; `failure` for an empty, repeated or endless one.
std::optional<QString> next_cursor(const OrderedJson& page, std::set<QString>& seen, int pages, const char* failure) {
    // A null nextCursor marks the last page, and both paging loops stop on the empty optional
    // returned for it.
    const OrderedJson& next = member(page, "nextCursor");
    if (next.is_null()) return std::nullopt;
    // A cursor of another JSON type becomes an empty text here, so the check below turns it into
    // the same failure as an empty one.
    const QString cursor = next.is_string() ? to_qstring(next.get_ref<const std::string&>()) : QString();
    // The insert both records the cursor and detects a repeat, since a loop of cursors would
    // otherwise fetch the same pages again. `pages` counts the pages already read, so the last
    // allowed page may end the listing, but a further cursor on it throws.
    if (cursor.isEmpty() || !seen.insert(cursor).second || pages >= MAX_BETA_LISTING_PAGES) throw Error(failure);
    return cursor;
}

// The document's invitations in listing order, each as the service sent it.
std::vector<OrderedJson> document_invitations(accounts::EvrelleAccountClient& client, const QString& token,
                                              const QString& document) {
    // Invitations gather here across pages and are returned only once the listing ends. A failure
    // on a later page throws and drops what was gathered, so the caller gets the full list or
    // none.
    std::vector<OrderedJson> kept;
    std::set<QString> seen;
    QString cursor;
    // Pages count from 1 because next_cursor compares the number of pages already read with its
    // limit.
    for (int page = 1;; ++page) {
        const OrderedJson answer = client.author_betas(cursor, token);
        const OrderedJson& invitations = member(answer, "invitations");
        // An answer without an invitations list is an error rather than an empty page; otherwise a
        // malformed answer would look like a document without readers.
        if (!invitations.is_array()) throw Error(INVALID_INVITATION_RESPONSE);
        for (const OrderedJson& invitation : invitations)
            if (member_text(invitation, "documentId") == document) kept.push_back(invitation);
        // The cursor is checked after this page's invitations are kept, so the last page, which
        // carries no cursor, still contributes.
        const std::optional<QString> next = next_cursor(answer, seen, page, INVALID_INVITATION_CURSOR);
        if (!next) return kept;
        cursor = *next;
    }
}

// The author's actions on the document's invitations that the service refused for good; each
// waits in Reader Sync until the author sends it again or drops it.
qint64 refused_actions(const reader::ReaderService& service, reader::AccountBetaClient& client,
                       const QString& account_id, const std::vector<OrderedJson>& invitations) {
    // A rejected write names its invitation only in its path, so the ids of this document's
    // invitations are what tie a write to this dashboard.
    std::set<QString> ids;
    for (const OrderedJson& invitation : invitations) ids.insert(member_text(invitation, "invitationId"));
    // The pattern is anchored at both ends and captures the 43-character id, so a longer path or
    // another endpoint does not match. Being static, it is compiled once for all calls.
    static const QRegularExpression events(QStringLiteral("^/v1/betas/([A-Za-z0-9_-]{43})/events$"));
    qint64 refused = 0;
    for (const reader::RejectedWrite& write : reader::CloudBetaTransport(service, client, account_id).rejected_writes()) {
        const QRegularExpressionMatch match = events.match(write.path);
        // The condition adds 1 or 0. A write to another path, or for an invitation of another
        // document, adds nothing.
        refused += match.hasMatch() && ids.count(match.captured(1));
    }
    return refused;
}

// The first text that is not empty wins: the display name, then the address, then a neutral label.
// The result is stored with the review, so a name is there even when no dashboard row matches it
// later.
QString reader_name(const OrderedJson& invitation) {
    for (const char* key : {"displayName", "email"}) {
        const QString name = member_text(invitation, key);
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("Beta reader");
}

// Pages through one invitation's final reviews and keeps those of this author and document, one
// page per transaction.
void refresh_reviews(accounts::EvrelleAccountClient& client, const QString& token, const reader::ReaderStore& store,
                     const QString& owner, const QString& document, const OrderedJson& invitation) {
    const QString id = member_text(invitation, "invitationId");
    std::set<QString> seen;
    QString cursor;
    for (int page = 1;; ++page) {
        // The request is made before the write begins, so no transaction stays open while waiting
        // for the network.
        const OrderedJson answer = client.beta_completions(id, cursor, token);
        const OrderedJson& completions = member(answer, "completions");
        if (!completions.is_array()) throw Error(INVALID_INVITATION_RESPONSE);
        store.write([&](SQLite::Database& database) {
            // The table's key is owner, document, invitation and snapshot, so fetching the same
            // review again replaces its row instead of adding a second one.
            SQLite::Statement save(database,
                                   "INSERT OR REPLACE INTO beta_final_reviews (owner, document, invitation, snapshot, payload) "
                                   "VALUES (?, ?, ?, ?, ?)");
            for (const OrderedJson& review : completions) {
                // A review is stored under the owner and document given here, so one that names
                // another author or document must be skipped, or it would be filed under the wrong
                // book. One whose feedback is not an object is skipped as well.
                if (member_text(review, "documentId") != document || member_text(review, "authorAccountId") != owner ||
                    !member(review, "feedback").is_object()) {
                    continue;
                }
                // The page answer is const, so the name goes into a copy. aggregate_dashboard
                // replaces it with the name on the reader's row when the invitation has one.
                OrderedJson kept = review;
                kept["readerName"] = ordered_text(reader_name(invitation));
                sqlite::bind_text(save, 1, owner);
                sqlite::bind_text(save, 2, document);
                sqlite::bind_text(save, 3, id);
                sqlite::bind_text(save, 4, member_text(review, "snapshotId"));
                save.bind(5, reader::journal_json(kept));
                save.exec();
                // The prepared statement serves the whole page. SQLite refuses new bindings on a
                // statement that has run until it is reset, so without this the second review
                // would fail.
                save.reset();
            }
        });
        // This page is already stored when its cursor is checked, so a bad cursor or a failure on
        // a later page leaves the earlier pages in the journal.
        const std::optional<QString> next = next_cursor(answer, seen, page, INVALID_REVIEW_CURSOR);
        if (!next) return;
        cursor = *next;
    }
}

// Reads what the journal holds rather than what was just fetched, so reviews from earlier loads
// still appear when a refresh failed.
std::vector<OrderedJson> cached_reviews(const reader::ReaderStore& store, const QString& owner, const QString& document) {
    return store.read([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT payload FROM beta_final_reviews WHERE owner = ? AND document = ? ORDER BY rowid");
        sqlite::bind_text(query, 1, owner);
        sqlite::bind_text(query, 2, document);
        std::vector<OrderedJson> reviews;
        while (query.executeStep()) {
            // A payload that does not parse, or is not an object, is left out without failing the
            // others.
            std::optional<OrderedJson> review = parse_ordered_json(query.getColumn(0).getString());
            if (review && review->is_object()) reviews.push_back(std::move(*review));
        }
        return reviews;
    });
}

// A member that counts as set: anything but null, an empty text, an empty list or object.
bool has_value(const OrderedJson& value) {
    if (value.is_null()) return false;
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    // Numbers and booleans count as set whatever their value, so 0 and false are kept.
    return true;
}

// Starts from the service's metrics row, if there is one, and lays the invitation's members over
// it, so the invitation decides on the id and state. Without metrics the row still lists the
// reader, only without progress.
OrderedJson progress_row(const OrderedJson& invitation, const OrderedJson* metrics) {
    OrderedJson row = metrics && metrics->is_object() ? *metrics : OrderedJson::object();
    const OrderedJson id = member(invitation, "invitationId");
    row["invitationId"] = id;
    // aggregate_dashboard merges rows that share a readerKey, so using the invitation id keeps
    // each invitation's row apart.
    row["readerKey"] = id;
    row["state"] = member(invitation, "state");
    for (const char* key : {"readerId", "email", "displayName", "createdAt", "declineReason", "readLater", "statusChangedAt"}) {
        const OrderedJson& value = member(invitation, key);
        // A null on the invitation is not copied, so a value the metrics row already had stays.
        if (has_value(value)) row[key] = value;
    }
    const OrderedJson& created = member(invitation, "createdAt");
    row["invitedAt"] = created.is_null() ? OrderedJson() : created;
    // scaled_progress reads this flag first and returns 100 for it, so a finished reading shows as
    // complete even when the metrics lag behind or are absent.
    if (has_value(member(invitation, "completedAt"))) row["completed"] = true;
    return row;
}

}  // namespace

std::vector<KeptReview> removed_beta_reviews(const reader::ReaderStore& store, const QString& owner) {
    if (owner.isEmpty()) return {};
    const reader::IdSet removed = store.deleted_beta_projects();
    if (removed.empty()) return {};
    // The callback gathers only the reviews; their titles are looked up after the read has
    // returned.
    std::vector<KeptReview> kept = store.read([&](SQLite::Database& database) {
        std::vector<KeptReview> rows;
        // The table comes with the first dashboard load that kept a review.
        if (!database.tableExists("beta_final_reviews")) return rows;
        // The query covers every document of the owner, and the loop then keeps those in the
        // removed set.
        SQLite::Statement query(database, "SELECT document, payload FROM beta_final_reviews WHERE owner = ? ORDER BY rowid");
        sqlite::bind_text(query, 1, owner);
        while (query.executeStep()) {
            QString document = sqlite::text(query.getColumn(0));
            if (!removed.count(document)) continue;
            std::optional<OrderedJson> review = parse_ordered_json(query.getColumn(1).getString());
            // The title stays empty here and is filled in below for each kept review.
            if (review && review->is_object()) rows.push_back({std::move(document), QString(), std::move(*review)});
        }
        return rows;
    });
    if (kept.empty()) return kept;
    // Keyed by document; when several requests name the same document, the last one listed gives
    // the title.
    std::map<QString, QString> titles;
    for (const reader::BetaRemoval& request : store.beta_removals()) titles[request.document] = request.title;
    for (KeptReview& each : kept) {
        // A title found through the fallback is added to the map, an empty one included, so the
        // store is asked at most once per document however many reviews it has.
        auto title = titles.find(each.document);
        if (title == titles.end()) {
            // Removed without a request (nobody held it): the beta read's own row keeps its title.
            const std::optional<reader::BetaProject> beta = store.beta_project(each.document);
            title = titles.emplace(each.document, beta ? beta->title : QString()).first;
        }
        each.title = title->second;
    }
    return kept;
}

QString review_time(const OrderedJson& review) {
    const QString submitted = member_text(review, "feedbackSubmittedAt");
    return submitted.isEmpty() ? member_text(review, "completedAt") : submitted;
}

CloudDashboard load_cloud_dashboard(const reader::ReaderService& service, reader::AccountBetaClient& client,
                                    const QString& document, bool sync) {
    accounts::EvrelleAccountClient& account = client.client();
    const Json profile = account.profile();
    const QString account_id = json_text(json_member(profile, "account", null_json()), "accountId");
    const QString token = account._token();
    QStringList warnings;

    if (sync) {
        try {
            reader::CloudBetaTransport(service, client, account_id).sync();
        } catch (const std::exception& error) {
            warnings.append(QString::fromUtf8(SYNC_WARNING) + error_text(error));
        }
    }

    // This call stands outside any try block: without the invitations there are no rows to build,
    // so its failure ends the load.
    const std::vector<OrderedJson> invitations = document_invitations(account, token, document);

    // When the request itself fails, this stays an empty object and the rows below are built from
    // the invitations alone.
    OrderedJson insights = OrderedJson::object();
    try {
        insights = account.author_insights(QStringLiteral("beta"), document, token);
        if (!insights.is_object()) throw Error(INVALID_INVITATION_RESPONSE);
    } catch (const std::exception&) {
        warnings.append(QString::fromUtf8(PROGRESS_WARNING));
    }
    // The map holds pointers into insights, so insights must stay unchanged and in place until the
    // rows are built.
    std::unordered_map<QString, const OrderedJson*> metrics;
    const OrderedJson& progress = member(insights, "betaProgress");
    // try_emplace keeps the first metrics row for an invitation id and ignores later ones.
    if (progress.is_array())
        for (const OrderedJson& row : progress) metrics.try_emplace(member_text(row, "invitationId"), &row);

    const reader::ReaderStore& store = service.store();
    // Runs on each load, before anything touches the table: cached_reviews queries it even when no
    // invitation has a completed reading. IF NOT EXISTS makes a repeat harmless.
    store.write([](SQLite::Database& database) { database.exec(FINAL_REVIEWS_TABLE); });
    for (const OrderedJson& invitation : invitations) {
        // An invitation without a completed snapshot costs no review request.
        if (member_text(invitation, "completedSnapshotId").isEmpty()) continue;
        // Each invitation has its own try block, so one failed refresh does not stop the next.
        try {
            refresh_reviews(account, token, store, account_id, document, invitation);
        } catch (const std::exception&) {
            warnings.append(QString::fromUtf8(REVIEWS_WARNING));
        }
    }

    // A copy, not a move, because metrics still points into insights. It also carries over the
    // service's other insight keys.
    CloudDashboard record = insights;
    OrderedJson rows = OrderedJson::array();
    OrderedJson removed = OrderedJson::array();
    for (const OrderedJson& invitation : invitations) {
        const QString state = member_text(invitation, "state");
        // Listed states become reader rows. A revoked invitation leaves only its address, and an
        // invitation in some other state appears in neither list.
        if (listed_invitation_state(state)) {
            const auto found = metrics.find(member_text(invitation, "invitationId"));
            rows.push_back(progress_row(invitation, found == metrics.end() ? nullptr : found->second));
        } else if (state == u"revoked") {
            // aggregate_dashboard compares these addresses by exact equality with a trimmed,
            // lower-case one, so they must be normalised the same way here.
            removed.push_back(ordered_text(member_text(invitation, "email").trimmed().toLower()));
        }
    }
    OrderedJson reviews = OrderedJson::array();
    // Read after the refresh loop, so the list holds both the newly stored reviews and the older
    // ones.
    for (OrderedJson& review : cached_reviews(store, account_id, document)) reviews.push_back(std::move(review));
    record["betaProgress"] = std::move(rows);
    record["finalReviews"] = std::move(reviews);
    record["removedEmails"] = std::move(removed);
    record["accountId"] = ordered_text(account_id);
    qint64 refused = 0;
    // A failure here leaves the count at 0 and adds a warning, so it must run before the warnings
    // are joined into syncWarning below.
    try {
        refused = refused_actions(service, client, account_id, invitations);
    } catch (const std::exception& error) {
        warnings.append(QString::fromUtf8(SYNC_WARNING) + error_text(error));
    }
    // The text is empty when nothing went wrong.
    record["syncWarning"] = ordered_text(warnings.join(QLatin1Char(' ')));
    record["refusedActions"] = refused;
    return record;
}

}  // namespace evrelle::beta
