// The store's tables of the author's side: publications, beta invitations, opportunities and
// applications. Every read names the owner, so another account's row reads as unknown.
#include "service/store.h"

#include "common/clock.h"
#include "common/storage/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::service {

namespace {

// JSON this service wrote from a checked object; a damaged value reads as an empty object.
Json stored_object(const SQLite::Column& column) {
    std::optional<Json> value = parse_json(sqlite::text(column).toStdString(), 64);
    return value && value->is_object() ? std::move(*value) : Json::object();
}

const char* const PUBLICATION_COLUMNS =
    "SELECT id, account_id, title, status, listing, revision, discovery_version, listed, cover, created_at, seq "
    "FROM publications ";

Publication read_publication(SQLite::Statement& query) {
    Publication publication;
    publication.id = sqlite::text(query.getColumn(0));
    publication.account_id = sqlite::text(query.getColumn(1));
    publication.title = sqlite::text(query.getColumn(2));
    publication.status = sqlite::text(query.getColumn(3));
    publication.listing = stored_object(query.getColumn(4));
    publication.revision = query.getColumn(5).getInt64();
    if (!query.getColumn(6).isNull()) publication.discovery_version = parse_json(sqlite::text(query.getColumn(6)).toStdString(), 8);
    publication.listed = query.getColumn(7).getInt() != 0;
    publication.cover = sqlite::blob(query.getColumn(8));
    publication.created_at = sqlite::text(query.getColumn(9));
    publication.seq = query.getColumn(10).getInt64();
    return publication;
}

const char* const INVITATION_COLUMNS =
    "SELECT id, inviter_id, email, document_id, state, payload, created_at, updated_at FROM invitations ";

Invitation read_invitation(SQLite::Statement& query) {
    return Invitation{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)), sqlite::text(query.getColumn(2)),
                      sqlite::text(query.getColumn(3)), sqlite::text(query.getColumn(4)), stored_object(query.getColumn(5)),
                      sqlite::text(query.getColumn(6)), sqlite::text(query.getColumn(7))};
}

const char* const APPLICATION_COLUMNS =
    "SELECT id, opportunity_id, owner_id, record, state, created_at FROM beta_applications ";

BetaApplication read_application(SQLite::Statement& query) {
    return BetaApplication{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                           sqlite::text(query.getColumn(2)), stored_object(query.getColumn(3)),
                           sqlite::text(query.getColumn(4)), sqlite::text(query.getColumn(5))};
}

void bind_texts(SQLite::Statement& statement, std::initializer_list<QString> values) {
    int index = 1;
    for (const QString& value : values) sqlite::bind_text(statement, index++, value);
}

QString json_column(const Json& value) { return to_qstring(value.dump()); }

}  // namespace

void Store::insert_publication(const Publication& publication) {
    SQLite::Statement insert(database_,
                             "INSERT INTO publications(id, account_id, title, status, listing, revision, discovery_version, "
                             "listed, cover, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bind_texts(insert, {publication.id, publication.account_id, publication.title, publication.status,
                        json_column(publication.listing)});
    insert.bind(6, static_cast<int64_t>(publication.revision));
    if (publication.discovery_version) sqlite::bind_text(insert, 7, json_column(*publication.discovery_version));
    else insert.bind(7);
    insert.bind(8, publication.listed ? 1 : 0);
    if (publication.cover.isNull()) insert.bind(9);
    else sqlite::bind_blob(insert, 9, publication.cover);
    sqlite::bind_text(insert, 10, publication.created_at);
    insert.exec();
}

QList<Publication> Store::publications_after(const QString& account_id, std::int64_t after_seq, int limit) {
    SQLite::Statement query(database_, std::string(PUBLICATION_COLUMNS) + "WHERE account_id = ? AND seq > ? ORDER BY seq LIMIT ?");
    sqlite::bind_text(query, 1, account_id);
    query.bind(2, static_cast<int64_t>(after_seq));
    query.bind(3, limit);
    QList<Publication> found;
    while (query.executeStep()) found.append(read_publication(query));
    return found;
}

std::optional<Publication> Store::publication(const QString& account_id, const QString& id) {
    SQLite::Statement query(database_, std::string(PUBLICATION_COLUMNS) + "WHERE account_id = ? AND id = ?");
    bind_texts(query, {account_id, id});
    if (!query.executeStep()) return std::nullopt;
    return read_publication(query);
}

void Store::set_publication_status(const QString& id, const QString& status) {
    SQLite::Statement update(database_, "UPDATE publications SET status = ? WHERE id = ?");
    bind_texts(update, {status, id});
    update.exec();
}

void Store::set_publication_listing(const QString& id, const Json& listing, std::int64_t revision) {
    SQLite::Statement update(database_, "UPDATE publications SET listing = ?, revision = ? WHERE id = ?");
    sqlite::bind_text(update, 1, json_column(listing));
    update.bind(2, static_cast<int64_t>(revision));
    sqlite::bind_text(update, 3, id);
    update.exec();
}

void Store::set_publication_discovery(const QString& id, const Json& version, bool listed) {
    SQLite::Statement update(database_, "UPDATE publications SET discovery_version = ?, listed = ? WHERE id = ?");
    sqlite::bind_text(update, 1, json_column(version));
    update.bind(2, listed ? 1 : 0);
    sqlite::bind_text(update, 3, id);
    update.exec();
}

std::optional<Invitation> Store::invitation(const QString& inviter_id, const QString& id) {
    SQLite::Statement query(database_, std::string(INVITATION_COLUMNS) + "WHERE inviter_id = ? AND id = ?");
    bind_texts(query, {inviter_id, id});
    if (!query.executeStep()) return std::nullopt;
    return read_invitation(query);
}

std::optional<Invitation> Store::invitation_for(const QString& inviter_id, const QString& email, const QString& document_id) {
    SQLite::Statement query(database_,
                            std::string(INVITATION_COLUMNS) + "WHERE inviter_id = ? AND email = ? AND document_id = ?");
    bind_texts(query, {inviter_id, email, document_id});
    if (!query.executeStep()) return std::nullopt;
    return read_invitation(query);
}

void Store::save_invitation(const Invitation& invitation) {
    SQLite::Statement save(database_,
                           "INSERT OR REPLACE INTO invitations(id, inviter_id, email, document_id, state, payload, created_at, "
                           "updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    bind_texts(save, {invitation.id, invitation.inviter_id, invitation.email, invitation.document_id, invitation.state,
                      json_column(invitation.payload), invitation.created_at, invitation.updated_at});
    save.exec();
}

std::optional<Invitation> Store::invitation_by_id(const QString& id) {
    SQLite::Statement query(database_, std::string(INVITATION_COLUMNS) + "WHERE id = ?");
    bind_texts(query, {id});
    if (!query.executeStep()) return std::nullopt;
    return read_invitation(query);
}

// The invitations of a beta read whose removal finished, which no listing shows.
const char* const NOT_REMOVED =
    "NOT EXISTS (SELECT 1 FROM beta_removal_requests r WHERE r.inviter_id = invitations.inviter_id "
    "AND r.document_id = invitations.document_id AND r.state = 'finished') ";

QList<Invitation> Store::reader_invitations(const QString& email, const QString& after_id, int limit) {
    SQLite::Statement query(database_, std::string(INVITATION_COLUMNS) + "WHERE email = ? AND id > ? AND " + NOT_REMOVED +
                                           "ORDER BY id LIMIT ?");
    bind_texts(query, {email, after_id});
    query.bind(3, limit);
    QList<Invitation> found;
    while (query.executeStep()) found.append(read_invitation(query));
    return found;
}

QList<Invitation> Store::inviter_invitations(const QString& inviter_id, const QString& after_id, int limit) {
    // Claims, declines and progress never change `created_at` or `id`, so a row keeps its place.
    SQLite::Statement query(database_,
                            std::string(INVITATION_COLUMNS) + "WHERE inviter_id = ? AND " + NOT_REMOVED +
                                "AND (? = '' OR (created_at, id) > (SELECT created_at, id FROM invitations WHERE id = ?)) "
                                "ORDER BY created_at, id LIMIT ?");
    bind_texts(query, {inviter_id, after_id, after_id});
    query.bind(4, limit);
    QList<Invitation> found;
    while (query.executeStep()) found.append(read_invitation(query));
    return found;
}

QList<Invitation> Store::document_invitations(const QString& inviter_id, const QString& document_id) {
    SQLite::Statement query(database_, std::string(INVITATION_COLUMNS) +
                                           "WHERE inviter_id = ? AND document_id = ? ORDER BY created_at, id");
    bind_texts(query, {inviter_id, document_id});
    QList<Invitation> found;
    while (query.executeStep()) found.append(read_invitation(query));
    return found;
}

bool Store::has_document(const QString& inviter_id, const QString& document_id) {
    SQLite::Statement query(database_, "SELECT 1 FROM invitations WHERE inviter_id = ? AND document_id = ? LIMIT 1");
    bind_texts(query, {inviter_id, document_id});
    return query.executeStep();
}

void Store::insert_opportunity(const BetaOpportunity& opportunity) {
    SQLite::Statement insert(database_, "INSERT INTO beta_opportunities(id, owner_id, metadata, created_at) VALUES(?, ?, ?, ?)");
    bind_texts(insert, {opportunity.id, opportunity.owner_id, json_column(opportunity.metadata), opportunity.created_at});
    insert.exec();
}

std::optional<BetaOpportunity> Store::opportunity(const QString& owner_id, const QString& id) {
    SQLite::Statement query(database_, "SELECT metadata, created_at FROM beta_opportunities WHERE owner_id = ? AND id = ?");
    bind_texts(query, {owner_id, id});
    if (!query.executeStep()) return std::nullopt;
    return BetaOpportunity{id, owner_id, stored_object(query.getColumn(0)), sqlite::text(query.getColumn(1))};
}

void Store::insert_application(const BetaApplication& application) {
    SQLite::Statement insert(database_,
                             "INSERT INTO beta_applications(id, opportunity_id, owner_id, record, state, created_at) "
                             "VALUES(?, ?, ?, ?, ?, ?)");
    bind_texts(insert, {application.id, application.opportunity_id, application.owner_id, json_column(application.record),
                        application.state, application.created_at});
    insert.exec();
}

QList<BetaApplication> Store::applications_of(const QString& owner_id) {
    SQLite::Statement query(database_, std::string(APPLICATION_COLUMNS) + "WHERE owner_id = ? ORDER BY created_at, id");
    sqlite::bind_text(query, 1, owner_id);
    QList<BetaApplication> found;
    while (query.executeStep()) found.append(read_application(query));
    return found;
}

std::optional<BetaApplication> Store::application(const QString& owner_id, const QString& id) {
    SQLite::Statement query(database_, std::string(APPLICATION_COLUMNS) + "WHERE owner_id = ? AND id = ?");
    bind_texts(query, {owner_id, id});
    if (!query.executeStep()) return std::nullopt;
    return read_application(query);
}

void Store::set_application_state(const QString& id, const QString& state) {
    SQLite::Statement update(database_, "UPDATE beta_applications SET state = ? WHERE id = ?");
    bind_texts(update, {state, id});
    update.exec();
}

std::optional<BetaOpportunity> Store::newest_opportunity(const QString& document_id) {
    SQLite::Statement query(database_, "SELECT id, owner_id, metadata, created_at FROM beta_opportunities "
                                       "WHERE json_extract(metadata, '$.documentId') = ? ORDER BY rowid DESC LIMIT 1");
    sqlite::bind_text(query, 1, document_id);
    if (!query.executeStep()) return std::nullopt;
    return BetaOpportunity{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                           stored_object(query.getColumn(2)), sqlite::text(query.getColumn(3))};
}

void Store::forget_unanswered_opportunities(const QString& owner_id, const QString& document_id) {
    SQLite::Statement deletion(database_, "DELETE FROM beta_opportunities WHERE json_extract(metadata, '$.documentId') = ? "
                                          "AND owner_id = ? AND id NOT IN (SELECT opportunity_id FROM beta_applications)");
    bind_texts(deletion, {document_id, owner_id});
    deletion.exec();
}

std::optional<BetaApplication> Store::pending_application(const QString& applicant_id, const QString& document_id) {
    SQLite::Statement query(database_, std::string(APPLICATION_COLUMNS) +
                                           "WHERE state = 'pending' AND json_extract(record, '$.applicantId') = ? "
                                           "AND json_extract(record, '$.documentId') = ?");
    bind_texts(query, {applicant_id, document_id});
    if (!query.executeStep()) return std::nullopt;
    return read_application(query);
}

std::optional<std::pair<QString, QString>> Store::debug_reset(const QString& request_id) {
    SQLite::Statement query(database_, "SELECT account_id, state FROM debug_resets WHERE request_id = ?");
    bind_texts(query, {request_id});
    if (!query.executeStep()) return std::nullopt;
    return std::pair{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1))};
}

void Store::save_debug_reset(const QString& request_id, const QString& account_id, const QString& state) {
    SQLite::Statement save(database_,
                           "INSERT OR REPLACE INTO debug_resets(request_id, account_id, state, updated_at) VALUES(?, ?, ?, ?)");
    bind_texts(save, {request_id, account_id, state, now()});
    save.exec();
}

void Store::remember_reset_documents(const QString& request_id, const QString& account_id) {
    SQLite::Statement insert(database_,
                             "INSERT OR IGNORE INTO reset_documents(request_id, document_id) "
                             "SELECT ?, document_id FROM invitations WHERE inviter_id = ?");
    bind_texts(insert, {request_id, account_id});
    insert.exec();
}

QStringList Store::reset_documents(const QString& request_id) {
    SQLite::Statement query(database_, "SELECT document_id FROM reset_documents WHERE request_id = ? ORDER BY document_id");
    bind_texts(query, {request_id});
    QStringList found;
    while (query.executeStep()) found.append(sqlite::text(query.getColumn(0)));
    return found;
}

QStringList Store::finished_resets(const QString& account_id, const QString& after_id, int limit, const QString& only_id) {
    // A finished reset is never saved again, so its `updated_at` keeps its place in the list.
    SQLite::Statement query(database_,
                            "SELECT request_id FROM debug_resets WHERE account_id = ? AND state = 'complete' "
                            "AND (? = '' OR request_id = ?) "
                            "AND (? = '' OR (updated_at, request_id) > (SELECT updated_at, request_id FROM debug_resets "
                            "WHERE request_id = ?)) ORDER BY updated_at, request_id LIMIT ?");
    bind_texts(query, {account_id, only_id, only_id, after_id, after_id});
    query.bind(6, limit);
    QStringList found;
    while (query.executeStep()) found.append(sqlite::text(query.getColumn(0)));
    return found;
}

int Store::delete_authored_rows(const QString& account_id, int limit) {
    // Dependent rows first: applications before the opportunities they answer, a beta read's
    // reader state, final reviews, snapshots, events and receipts before its invitation.
    static const char* const DELETIONS[] = {
        "DELETE FROM beta_applications WHERE rowid IN (SELECT rowid FROM beta_applications WHERE owner_id = ? LIMIT ?)",
        "DELETE FROM beta_opportunities WHERE rowid IN (SELECT rowid FROM beta_opportunities WHERE owner_id = ? LIMIT ?)",
        "DELETE FROM beta_removal_requests WHERE rowid IN (SELECT rowid FROM beta_removal_requests WHERE inviter_id = ? "
        "LIMIT ?)",
        "DELETE FROM beta_completions WHERE rowid IN (SELECT beta_completions.rowid FROM beta_completions JOIN invitations "
        "ON invitations.id = beta_completions.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM beta_reader_states WHERE rowid IN (SELECT beta_reader_states.rowid FROM beta_reader_states JOIN "
        "invitations ON invitations.id = beta_reader_states.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM beta_receipts WHERE rowid IN (SELECT beta_receipts.rowid FROM beta_receipts JOIN invitations "
        "ON invitations.id = beta_receipts.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM beta_items WHERE rowid IN (SELECT beta_items.rowid FROM beta_items JOIN invitations "
        "ON invitations.id = beta_items.invitation WHERE invitations.inviter_id = ? LIMIT ?)",
        "DELETE FROM claimed_projects WHERE rowid IN (SELECT rowid FROM claimed_projects WHERE owner_id = ? LIMIT ?)",
        "DELETE FROM invitations WHERE rowid IN (SELECT rowid FROM invitations WHERE inviter_id = ? LIMIT ?)",
        "DELETE FROM publications WHERE seq IN (SELECT seq FROM publications WHERE account_id = ? LIMIT ?)"};
    int deleted = 0;
    for (const char* sql : DELETIONS) {
        if (deleted >= limit) break;
        SQLite::Statement deletion(database_, sql);
        sqlite::bind_text(deletion, 1, account_id);
        deletion.bind(2, limit - deleted);
        deleted += deletion.exec();
    }
    return deleted;
}

}  // namespace evrelle::service
