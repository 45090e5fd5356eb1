// The store's tables of the author's side: publications, beta invitations, opportunities and
// applications. Every read names the owner, so another account's row reads as unknown.
#include "service/store.h"

#include "service/database.h"


namespace evrelle::service {

namespace {

// JSON this service wrote from a checked object; a damaged value reads as an empty object.
Json stored_object(const db::Field& column) {
    std::optional<Json> value = parse_json(column.text().toStdString(), 64);
    // A failed parse and valid JSON of another kind end alike: the text `[1]` parses but is no
    // object, so the caller gets {} and can look up keys without testing the kind first.
    return value && value->is_object() ? std::move(*value) : Json::object();
}

// The order of these columns is a contract with read_publication, which picks them by index; a new
// column goes at the end and gets its own line there. The trailing space lets each query append
// its WHERE clause directly.
const char* const PUBLICATION_COLUMNS =
    "SELECT id, account_id, title, status, listing, revision, discovery_version, listed, cover, created_at, seq "
    "FROM publications ";

// Reads the row the statement stands on, so the caller must have had a true step() first. It
// doesn't advance the query, which is why the same reader serves single lookups and loops.
Publication read_publication(db::Statement& query) {
    Publication publication;
    publication.id = query.column(0).text();
    publication.account_id = query.column(1).text();
    publication.title = query.column(2).text();
    publication.status = query.column(3).text();
    publication.listing = stored_object(query.column(4));
    publication.revision = query.column(5).integer();
    // NULL means no version was ever stored. A text that doesn't parse leaves the optional empty
    // too, so the two cases look the same to callers; unlike `listing`, the value isn't checked to
    // be an object.
    if (!query.column(6).is_null()) publication.discovery_version = parse_json(query.column(6).text().toStdString(), 8);
    publication.listed = query.column(7).to_int() != 0;
    publication.cover = query.column(8).blob();
    publication.created_at = query.column(9).text();
    publication.seq = query.column(10).integer();
    return publication;
}

const char* const INVITATION_COLUMNS =
    "SELECT id, inviter_id, email, document_id, state, payload, created_at, updated_at FROM invitations ";

Invitation read_invitation(db::Statement& query) {
    // Aggregate initialisation ties three orders together: the SELECT list, these indexes and the
    // fields of Invitation. Most fields are QString, so swapping two of them in the struct would
    // still compile and put values in the wrong place.
    return Invitation{query.column(0).text(), query.column(1).text(), query.column(2).text(),
                      query.column(3).text(), query.column(4).text(), stored_object(query.column(5)),
                      query.column(6).text(), query.column(7).text()};
}

const char* const APPLICATION_COLUMNS =
    "SELECT id, opportunity_id, owner_id, record, state, created_at FROM beta_applications ";

BetaApplication read_application(db::Statement& query) {
    // The same positional match as in read_invitation: the indexes follow APPLICATION_COLUMNS and
    // the values follow the field order of BetaApplication.
    return BetaApplication{query.column(0).text(), query.column(1).text(),
                           query.column(2).text(), stored_object(query.column(3)),
                           query.column(4).text(), query.column(5).text()};
}


QString json_column(const Json& value) { return to_qstring(value.dump()); }

}  // namespace

// `publication.seq` is ignored here: the column is left out of the INSERT so that the database
// assigns it. A caller that needs the number has to read the row back.
void Store::insert_publication(const Publication& publication) {
    db::Statement insert(database(),
                             "INSERT INTO publications(id, account_id, title, status, listing, revision, discovery_version, "
                             "listed, cover, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Fills placeholders 1 to 5 in list order; the numbered binds below carry on from 6, so adding
    // a text here shifts all of them.
    insert.bind_texts({publication.id, publication.account_id, publication.title, publication.status,
                        json_column(publication.listing)});
    insert.bind(6, static_cast<long long>(publication.revision));
    // An absent version is bound as NULL, which read_publication turns back into an empty
    // optional.
    if (publication.discovery_version) insert.bind(7, json_column(*publication.discovery_version));
    else insert.bind(7);
    insert.bind(8, publication.listed ? 1 : 0);
    // The test is for a null QByteArray, not an empty one: a cover that was never set becomes
    // NULL, while a non-null array of zero bytes is stored as a blob.
    if (publication.cover.isNull()) insert.bind(9);
    else insert.bind_blob(9, publication.cover);
    insert.bind(10, publication.created_at);
    insert.run();
}

// Pages by key instead of by offset: the caller passes the `seq` of the last publication it got.
// With rows 3, 7 and 9 and a limit of 2, starting after 0 gives 3 and 7, and starting after 7
// gives 9. Gaps in the numbers do no harm, and rows added between two calls don't shift the pages.
QList<Publication> Store::publications_after(const QString& account_id, std::int64_t after_seq, int limit) {
    db::Statement query(database(), std::string(PUBLICATION_COLUMNS) + "WHERE account_id = ? AND seq > ? ORDER BY seq LIMIT ?");
    query.bind(1, account_id);
    query.bind(2, static_cast<long long>(after_seq));
    query.bind(3, limit);
    QList<Publication> found;
    while (query.step()) found.append(read_publication(query));
    return found;
}

std::optional<Publication> Store::publication(const QString& account_id, const QString& id) {
    db::Statement query(database(), std::string(PUBLICATION_COLUMNS) + "WHERE account_id = ? AND id = ?");
    query.bind_texts({account_id, id});
    if (!query.step()) return std::nullopt;
    return read_publication(query);
}

// Finds the row by id alone, as do the two setters below, so the caller must first establish
// ownership, for example through publication(). An id that matches no row changes nothing and
// isn't reported.
void Store::set_publication_status(const QString& id, const QString& status) {
    db::Statement update(database(), "UPDATE publications SET status = ? WHERE id = ?");
    update.bind_texts({status, id});
    update.run();
}

// Listing and revision change in one UPDATE, so a reader never sees a new listing with an old
// number. The stored revision isn't compared with the new one; a check against concurrent edits
// has to happen in the caller, in the same transaction as this write.
void Store::set_publication_listing(const QString& id, const Json& listing, std::int64_t revision) {
    db::Statement update(database(), "UPDATE publications SET listing = ?, revision = ? WHERE id = ?");
    update.bind(1, json_column(listing));
    update.bind(2, static_cast<long long>(revision));
    update.bind(3, id);
    update.run();
}

// Always writes a JSON text, never NULL, so a version can be replaced through this method but not
// taken away. To unlist a book while keeping its version, pass the current version again with
// `listed` false.
void Store::set_publication_discovery(const QString& id, const Json& version, bool listed) {
    db::Statement update(database(), "UPDATE publications SET discovery_version = ?, listed = ? WHERE id = ?");
    update.bind(1, json_column(version));
    update.bind(2, listed ? 1 : 0);
    update.bind(3, id);
    update.run();
}

std::optional<Invitation> Store::invitation(const QString& inviter_id, const QString& id) {
    db::Statement query(database(), std::string(INVITATION_COLUMNS) + "WHERE inviter_id = ? AND id = ?");
    query.bind_texts({inviter_id, id});
    if (!query.step()) return std::nullopt;
    return read_invitation(query);
}

std::optional<Invitation> Store::invitation_for(const QString& inviter_id, const QString& email, const QString& document_id) {
    db::Statement query(database(),
                            std::string(INVITATION_COLUMNS) + "WHERE inviter_id = ? AND email = ? AND document_id = ?");
    query.bind_texts({inviter_id, email, document_id});
    if (!query.step()) return std::nullopt;
    return read_invitation(query);
}

// The conflict target is the id only. To keep one invitation per inviter, address and document,
// look the row up with invitation_for and save under its id; a fresh id counts as a new row. An
// update overwrites `created_at` as well, so pass the stored moment back or the invitation moves
// in the inviter's listing.
void Store::save_invitation(const Invitation& invitation) {
    db::Statement save(database(),
                           "INSERT INTO invitations(id, inviter_id, email, document_id, state, payload, created_at, "
                           "updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
                           "inviter_id = excluded.inviter_id, email = excluded.email, document_id = excluded.document_id, "
                           "state = excluded.state, payload = excluded.payload, created_at = excluded.created_at, "
                           "updated_at = excluded.updated_at");
    save.bind_texts({invitation.id, invitation.inviter_id, invitation.email, invitation.document_id, invitation.state,
                      json_column(invitation.payload), invitation.created_at, invitation.updated_at});
    save.run();
}

// Does not filter by account, unlike invitation(). The caller must compare `inviter_id` or `email`
// with the account asking before it shows or changes anything.
std::optional<Invitation> Store::invitation_by_id(const QString& id) {
    db::Statement query(database(), std::string(INVITATION_COLUMNS) + "WHERE id = ?");
    query.bind_texts({id});
    if (!query.step()) return std::nullopt;
    return read_invitation(query);
}

// The invitations of a beta read whose removal finished, which no listing shows.
const char* const NOT_REMOVED =
    "NOT EXISTS (SELECT 1 FROM beta_removal_requests r WHERE r.inviter_id = invitations.inviter_id "
    "AND r.document_id = invitations.document_id AND r.state = 'finished') ";

// The last id of one page is the `after_id` of the next, and an empty one starts at the beginning.
// Finished removals are filtered inside the query, so LIMIT counts visible rows only; dropping
// them afterwards would give short pages that look like the end of the list.
QList<Invitation> Store::reader_invitations(const QString& email, const QString& after_id, int limit) {
    db::Statement query(database(), std::string(INVITATION_COLUMNS) + "WHERE email = ? AND id > ? AND " + NOT_REMOVED +
                                           "ORDER BY id LIMIT ?");
    query.bind_texts({email, after_id});
    query.bind(3, limit);
    QList<Invitation> found;
    while (query.step()) found.append(read_invitation(query));
    return found;
}

QList<Invitation> Store::inviter_invitations(const QString& inviter_id, const QString& after_id, int limit) {
    // Claims, declines and progress never change `created_at` or `id`, so a row keeps its place.
    db::Statement query(database(),
                            std::string(INVITATION_COLUMNS) + "WHERE inviter_id = ? AND " + NOT_REMOVED +
                                "AND (? = '' OR (created_at, id) > (SELECT created_at, id FROM invitations WHERE id = ?)) "
                                "ORDER BY created_at, id LIMIT ?");
    // The cursor is bound twice, once for the empty test and once to look up its row. Comparing
    // the pair keeps rows of the same moment: with (t1, a), (t1, b) and (t2, c), the page after a
    // holds b and c, where `created_at` alone would skip b. An `after_id` that names no row makes
    // the comparison NULL and the page empty. The lookup ignores NOT_REMOVED, so a cursor still
    // marks its place after its own beta read was removed.
    query.bind_texts({inviter_id, after_id, after_id});
    query.bind(4, limit);
    QList<Invitation> found;
    while (query.step()) found.append(read_invitation(query));
    return found;
}

// NOT_REMOVED is not applied and there is no limit, so this also returns invitations that the
// paged listings hide.
QList<Invitation> Store::document_invitations(const QString& inviter_id, const QString& document_id) {
    db::Statement query(database(), std::string(INVITATION_COLUMNS) +
                                           "WHERE inviter_id = ? AND document_id = ? ORDER BY created_at, id");
    query.bind_texts({inviter_id, document_id});
    QList<Invitation> found;
    while (query.step()) found.append(read_invitation(query));
    return found;
}

// Counts invitations in any state, including those of a finished removal; the row's existence
// alone is the answer.
bool Store::has_document(const QString& inviter_id, const QString& document_id) {
    db::Statement query(database(), "SELECT 1 FROM invitations WHERE inviter_id = ? AND document_id = ? LIMIT 1");
    query.bind_texts({inviter_id, document_id});
    return query.step();
}

// The document id and state are copied out of the metadata into columns of their own, so that
// later queries can filter and sort on them without parsing JSON. Code that changes either value
// in the metadata must change its column too.
void Store::insert_opportunity(const BetaOpportunity& opportunity) {
    db::Statement insert(database(), "INSERT INTO beta_opportunities(id, owner_id, metadata, created_at, document_id, state) "
                                     "VALUES(?, ?, ?, ?, ?, ?)");
    insert.bind_texts({opportunity.id, opportunity.owner_id, json_column(opportunity.metadata), opportunity.created_at,
                        json_text(opportunity.metadata, "documentId"), json_text(opportunity.metadata, "state")});
    insert.run();
}

std::optional<BetaOpportunity> Store::opportunity(const QString& owner_id, const QString& id) {
    db::Statement query(database(), "SELECT metadata, created_at FROM beta_opportunities WHERE owner_id = ? AND id = ?");
    query.bind_texts({owner_id, id});
    if (!query.step()) return std::nullopt;
    // The id and owner come from the arguments, since the WHERE clause has already matched them.
    return BetaOpportunity{id, owner_id, stored_object(query.column(0)), query.column(1).text()};
}

// `applicant_id` and `document_id` exist in the struct only inside `record`; the columns filled
// from it are what pending_application and forget_opportunities search by.
void Store::insert_application(const BetaApplication& application) {
    db::Statement insert(database(),
                             "INSERT INTO beta_applications(id, opportunity_id, owner_id, record, state, created_at, "
                             "applicant_id, document_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind_texts({application.id, application.opportunity_id, application.owner_id, json_column(application.record),
                        application.state, application.created_at, json_text(application.record, "applicantId"),
                        json_text(application.record, "documentId")});
    insert.run();
}

QList<BetaApplication> Store::applications_of(const QString& owner_id) {
    db::Statement query(database(), std::string(APPLICATION_COLUMNS) + "WHERE owner_id = ? ORDER BY created_at, id");
    query.bind(1, owner_id);
    QList<BetaApplication> found;
    while (query.step()) found.append(read_application(query));
    return found;
}

std::optional<BetaApplication> Store::application(const QString& owner_id, const QString& id) {
    db::Statement query(database(), std::string(APPLICATION_COLUMNS) + "WHERE owner_id = ? AND id = ?");
    query.bind_texts({owner_id, id});
    if (!query.step()) return std::nullopt;
    return read_application(query);
}

// Changes the column only and leaves the JSON record as it was, so BetaApplication::state is the
// value to trust, not a state held in `record`.
void Store::set_application_state(const QString& id, const QString& state) {
    db::Statement update(database(), "UPDATE beta_applications SET state = ? WHERE id = ?");
    update.bind_texts({state, id});
    update.run();
}

std::optional<BetaOpportunity> Store::newest_opportunity(const QString& document_id) {
    // Posted last: SQLite's rowid counts insertions; PostgreSQL has no such order, and the
    // creation moment (to the microsecond) then the id stand in.
    db::Statement query(database(), std::string("SELECT id, owner_id, metadata, created_at FROM beta_opportunities "
                                                "WHERE document_id = ? ORDER BY ") +
                                        db::spelled(database(), "rowid DESC", "created_at DESC, id DESC") + " LIMIT 1");
    query.bind(1, document_id);
    if (!query.step()) return std::nullopt;
    return BetaOpportunity{query.column(0).text(), query.column(1).text(),
                           stored_object(query.column(2)), query.column(3).text()};
}

// Must keep the same ordering as newest_opportunity, or the two could describe different postings
// of one document. It reads the state column and so spares parsing the metadata.
std::optional<std::pair<QString, QString>> Store::newest_opportunity_state(const QString& document_id) {
    db::Statement query(database(), std::string("SELECT owner_id, state FROM beta_opportunities WHERE document_id = ? ORDER BY ") +
                                        db::spelled(database(), "rowid DESC", "created_at DESC, id DESC") + " LIMIT 1");
    query.bind(1, document_id);
    if (!query.step()) return std::nullopt;
    return std::pair{query.column(0).text(), query.column(1).text()};
}

// Leaves out the book being offered, so posting it again doesn't use up a place. With postings for
// A, A and B, asking about B gives 1 and asking about C gives 2.
int Store::opportunity_books(const QString& owner_id, const QString& document_id) {
    db::Statement query(database(), "SELECT count(DISTINCT document_id) FROM beta_opportunities "
                                    "WHERE owner_id = ? AND document_id <> ?");
    query.bind_texts({owner_id, document_id});
    return query.step() ? query.column(0).to_int() : 0;
}

// An application in any state keeps its opportunity, because the subquery doesn't look at the
// state. What goes are postings nobody has answered.
void Store::forget_unanswered_opportunities(const QString& owner_id, const QString& document_id) {
    db::Statement deletion(database(), "DELETE FROM beta_opportunities WHERE document_id = ? "
                                          "AND owner_id = ? AND id NOT IN (SELECT opportunity_id FROM beta_applications)");
    deletion.bind_texts({document_id, owner_id});
    deletion.run();
}

// Applications go first, because some are found only through their opportunity's row; with the
// opportunities already deleted, the subquery would find nothing. An application matches by its
// own document id or by its opportunity's. No transaction is opened here, so the two deletes take
// effect together only inside one held by the caller.
void Store::forget_opportunities(const QString& owner_id, const QString& document_id) {
    db::Statement applications(database(), "DELETE FROM beta_applications WHERE owner_id = ? AND (document_id = ? OR "
                                           "opportunity_id IN (SELECT id FROM beta_opportunities WHERE owner_id = ? "
                                           "AND document_id = ?))");
    applications.bind_texts({owner_id, document_id, owner_id, document_id});
    applications.run();
    db::Statement opportunities(database(), "DELETE FROM beta_opportunities WHERE owner_id = ? AND document_id = ?");
    opportunities.bind_texts({owner_id, document_id});
    opportunities.run();
}

// Searches by applicant across all owners, so it answers whether this reader is already waiting on
// the document. There is no ORDER BY: it relies on at most one pending application per reader and
// document, and with several, which one comes back is not defined.
std::optional<BetaApplication> Store::pending_application(const QString& applicant_id, const QString& document_id) {
    db::Statement query(database(), std::string(APPLICATION_COLUMNS) +
                                           "WHERE state = 'pending' AND applicant_id = ? AND document_id = ?");
    query.bind_texts({applicant_id, document_id});
    if (!query.step()) return std::nullopt;
    return read_application(query);
}

}  // namespace evrelle::service
