// The reader journal's beta reads, reader contacts and removal requests.
#include "reader_integration/beta_setup.h"
#include "reader_integration/journal_rows.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/validators.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <QDate>
#include <string>
#include <QRegularExpression>
#include <algorithm>

namespace evrelle::reader {

namespace {

// The limit is inclusive: a cover of exactly this many bytes is accepted.
constexpr qsizetype MAX_COVER_BYTES = 2000000;
const char* const REMOVAL_PENDING = "This beta read is awaiting removal or has been removed.";
// Key of the `metadata` row that holds the deleted documents as one JSON array.
const char* const DELETED_KEY = "deleted_beta_projects";

// Keeps SQL NULL apart from an empty string, so a contact without an email address stays
// distinguishable.
std::optional<QString> nullable_text(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return sqlite::text(column);
}

// An ISO-8601 calendar date that exists.
bool calendar_date(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The pattern fixes the digits and widths, the parse refuses days such as 2023-02-30, and the
    // year 0000 is ruled out by hand.
    return form.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid() && text.left(4) != u"0000";
}

bool has_project(SQLite::Database& database, const QString& document) {
    SQLite::Statement query(database, "SELECT 1 FROM beta_projects WHERE document = ?");
    sqlite::bind_text(query, 1, document);
    return query.executeStep();
}

// The table is created only by the first `set_beta_invitation_removed`, so a journal may lack it,
// and a query on a missing table would throw.
bool invitation_table_exists(SQLite::Database& database) {
    return database.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                               "name = 'beta_invitation_removals'")
               .getInt() != 0;
}

// The readers with a delivered snapshot (a `deliveries` row) of the document.
IdSet delivered_readers(SQLite::Database& database, const QString& document) {
    SQLite::Statement query(database, "SELECT DISTINCT s.reader FROM snapshots s JOIN deliveries d ON d.snapshot = s.id "
                                      "WHERE s.document = ?");
    sqlite::bind_text(query, 1, document);
    IdSet out;
    while (query.executeStep()) out.insert(sqlite::text(query.getColumn(0)));
    return out;
}

}  // namespace

namespace rows {

// A reader belongs to the beta read through a participant row or through a snapshot. The document
// test sits in the join condition so that readers with only a snapshot survive the LEFT JOIN; in
// the WHERE clause it would drop them. Those have no `paused` value, which `coalesce` turns into
// 0.
std::vector<BetaReader> beta_readers(SQLite::Database& database, const QString& document) {
    SQLite::Statement query(database,
                            "SELECT r.id, r.name, r.email, coalesce(p.paused, 0) FROM readers r "
                            "LEFT JOIN beta_participants p ON p.document = ?1 AND p.reader = r.id "
                            "WHERE p.reader IS NOT NULL OR r.id IN (SELECT reader FROM snapshots WHERE document = ?1) "
                            "ORDER BY r.name, r.id");
    sqlite::bind_text(query, 1, document);
    std::vector<BetaReader> out;
    while (query.executeStep())
        out.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                       nullable_text(query.getColumn(2)), query.getColumn(3).getInt() != 0});
    return out;
}

// A missing row, unreadable JSON or anything but an array gives an empty set, and items that are
// not strings are skipped, so a damaged list does not stop the callers.
IdSet deleted_documents(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT value FROM metadata WHERE key = ?");
    query.bind(1, DELETED_KEY);
    IdSet out;
    if (!query.executeStep()) return out;
    const QByteArray bytes = sqlite::blob(query.getColumn(0));
    const auto list = parse_json(bytes);
    if (!list || !list->is_array()) return out;
    for (const Json& item : *list)
        if (item.is_string()) out.insert(to_qstring(item.get_ref<const std::string&>()));
    return out;
}

// Overwrites the whole list. Callers must read it, change it and store it within one `write`, or
// an entry added in between would be lost.
void store_deleted_documents(SQLite::Database& database, const IdSet& documents) {
    OrderedJson list = OrderedJson::array();
    for (const QString& document : documents) list.push_back(to_std(document));
    SQLite::Statement upsert(database, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)");
    upsert.bind(1, DELETED_KEY);
    upsert.bind(2, write_json(list, JsonStyle::ordinary()));
    upsert.exec();
}

// The row marks a removal as requested and still stands after every acknowledgement: none of the
// methods here deletes it.
bool has_removal(SQLite::Database& database, const QString& document) {
    SQLite::Statement query(database, "SELECT 1 FROM beta_removals WHERE document = ?");
    sqlite::bind_text(query, 1, document);
    return query.executeStep();
}

}  // namespace rows

// Reads by position, so BETA_PROJECT_COLUMNS must keep this order: document, title, state,
// instructions, deadline, updated, setup, cover. The query must already stand on a row.
BetaProject beta_project_row(SQLite::Statement& query) {
    BetaProject row;
    row.document = sqlite::text(query.getColumn(0));
    row.title = sqlite::text(query.getColumn(1));
    row.state = sqlite::text(query.getColumn(2));
    row.instructions = sqlite::text(query.getColumn(3));
    row.deadline = sqlite::text(query.getColumn(4));
    row.updated = query.getColumn(5).getDouble();
    row.setup = sqlite::text(query.getColumn(6));
    if (!query.getColumn(7).isNull()) row.cover = sqlite::blob(query.getColumn(7));
    return row;
}

// Returns archived projects too: `delete_beta_project` keeps the row and only changes its state.
std::optional<BetaProject> ReaderStore::beta_project(const QString& document) const {
    return read([&](SQLite::Database& database) -> std::optional<BetaProject> {
        SQLite::Statement query(database, std::string("SELECT ") + BETA_PROJECT_COLUMNS + " FROM beta_projects WHERE document = ?");
        sqlite::bind_text(query, 1, document);
        if (!query.executeStep()) return std::nullopt;
        return beta_project_row(query);
    });
}

// `delete_beta_project` adds to this set, and saving a setup for the document again takes it out.
IdSet ReaderStore::deleted_beta_projects() const {
    return read([](SQLite::Database& database) { return rows::deleted_documents(database); });
}

// Checks all input before opening the write, then settles the state from what the journal holds.
// An ordinary save keeps the stored state; only launching, or saving a deleted project again,
// changes it.
void ReaderStore::save_beta_setup(const QString& document, const QString& title, const OrderedJson& setup,
                                  const QByteArray& cover, const BetaSetupOptions& options) const {
    identifier(document);
    const QString kept_title = text(title, 500, false).trimmed();
    // Called for the length check only; the instructions are stored untrimmed.
    text(options.instructions, 20000);
    if (!options.deadline.isEmpty() && !calendar_date(options.deadline)) throw Error("Invalid beta deadline date");
    // A setup that is not an object skips the lookup and is refused by `validate_setup` below.
    // Launching, or a setup that calls itself complete, makes the title and welcome message
    // compulsory.
    const auto said_complete = setup.is_object() ? setup.find("complete") : setup.end();
    const bool complete = options.launch || (said_complete != setup.end() && *said_complete == true);
    const std::string setup_text = write_json(validate_setup(setup, complete), JsonStyle::ordinary());
    // Bytes are needed even in the placeholder mode, so the caller has to supply the placeholder
    // image itself.
    if (cover.isEmpty() || cover.size() > MAX_COVER_BYTES)
        throw Error("Choose a usable cover or the Evrelle placeholder");

    write([&](SQLite::Database& database) {
        SQLite::Statement current(database, "SELECT state FROM beta_projects WHERE document = ?");
        sqlite::bind_text(current, 1, document);
        // The row is replaced as a whole further down, so the present state has to be read first
        // to survive. A new project starts as a draft.
        QString state = current.executeStep() ? sqlite::text(current.getColumn(0)) : QStringLiteral("draft");
        // Tested before the deleted list, so a project with a removal request cannot be brought
        // back by saving it.
        if (rows::has_removal(database, document)) throw Error(REMOVAL_PENDING);
        IdSet deleted = rows::deleted_documents(database);
        // Saving a deleted project revives it as a draft. This must come before the launch check:
        // the stored state is archived after a deletion, and launching would be refused, whereas
        // now it goes from archived to draft to active in one call.
        if (deleted.erase(document)) {
            state = QStringLiteral("draft");
            rows::store_deleted_documents(database, deleted);
        }
        if (options.launch) {
            // Launching an active project again is allowed and leaves it active, so the call can
            // be repeated.
            if (state != u"draft" && state != u"active") throw Error("Reopen this beta read in settings before launching it");
            state = QStringLiteral("active");
        }
        // REPLACE removes the old row and inserts a new one, so every column whose value must last
        // has to be named here; one left out would fall back to its default.
        SQLite::Statement save(database,
                               "INSERT OR REPLACE INTO beta_projects (document, title, state, instructions, deadline, "
                               "updated, setup, cover) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite::bind_text(save, 1, document);
        sqlite::bind_text(save, 2, kept_title);
        sqlite::bind_text(save, 3, state);
        sqlite::bind_text(save, 4, options.instructions);
        sqlite::bind_text(save, 5, options.deadline);
        save.bind(6, unix_now());
        save.bind(7, setup_text);
        sqlite::bind_blob(save, 8, cover);
        save.exec();
    });
}

// Any known state may follow any other here; the rule about what can be launched lives in
// `save_beta_setup`. An update that touches no row means that the project does not exist.
void ReaderStore::set_beta_state(const QString& document, const QString& state) const {
    if (std::find(BETA_STATES.begin(), BETA_STATES.end(), state.toStdString()) == BETA_STATES.end())
        throw Error("Unknown beta project state");
    write([&](SQLite::Database& database) {
        SQLite::Statement update(database, "UPDATE beta_projects SET state = ?, updated = ? WHERE document = ?");
        sqlite::bind_text(update, 1, state);
        update.bind(2, unix_now());
        sqlite::bind_text(update, 3, document);
        if (update.exec() == 0) throw Error("Beta project not found");
    });
}

void ReaderStore::pause_beta_reader(const QString& document, const QString& reader, bool paused) const {
    write([&](SQLite::Database& database) {
        if (!has_project(database, document)) throw Error("Beta project not found");
        // Inserting the row also makes the reader a participant, so `rows::beta_readers` lists
        // them from then on, even if `paused` is false. On a repeat only the flag changes.
        SQLite::Statement upsert(database,
                                 "INSERT INTO beta_participants (document, reader, paused) VALUES (?, ?, ?) "
                                 "ON CONFLICT (document, reader) DO UPDATE SET paused = excluded.paused");
        sqlite::bind_text(upsert, 1, document);
        sqlite::bind_text(upsert, 2, reader);
        upsert.bind(3, paused ? 1 : 0);
        upsert.exec();
    });
}

std::vector<BetaReader> ReaderStore::beta_readers(const QString& document) const {
    return read([&](SQLite::Database& database) { return rows::beta_readers(database, document); });
}

// Both directions can be repeated without error: a second removal is ignored, and restoring an
// invitation that was not removed deletes nothing.
void ReaderStore::set_beta_invitation_removed(const QString& document, const QString& reader, bool removed) const {
    write([&](SQLite::Database& database) {
        // Has to run before the statement below is prepared, since SQLite resolves table names at
        // that point.
        database.exec("CREATE TABLE IF NOT EXISTS beta_invitation_removals (document TEXT, reader TEXT, "
                      "PRIMARY KEY (document, reader))");
        SQLite::Statement change(database, removed ? "INSERT OR IGNORE INTO beta_invitation_removals (document, reader) "
                                                     "VALUES (?, ?)"
                                                   : "DELETE FROM beta_invitation_removals WHERE document = ? AND reader = ?");
        sqlite::bind_text(change, 1, document);
        sqlite::bind_text(change, 2, reader);
        change.exec();
    });
}

IdSet ReaderStore::removed_beta_readers(const QString& document) const {
    return read([&](SQLite::Database& database) {
        IdSet out;
        // Without the table no invitation has been removed, so the answer is an empty set, and a
        // mere read does not create it.
        if (!invitation_table_exists(database)) return out;
        SQLite::Statement query(database, "SELECT reader FROM beta_invitation_removals WHERE document = ?");
        sqlite::bind_text(query, 1, document);
        while (query.executeStep()) out.insert(sqlite::text(query.getColumn(0)));
        return out;
    });
}

std::vector<ReaderContact> ReaderStore::readers() const {
    return read([](SQLite::Database& database) {
        std::vector<ReaderContact> out;
        // Contacts that are not eligible are left out, though `add_reader` still counts their
        // addresses as taken.
        SQLite::Statement query(database, "SELECT id, name, email FROM readers WHERE eligible = 1 ORDER BY name, email, id");
        while (query.executeStep())
            out.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                           nullable_text(query.getColumn(2))});
        return out;
    });
}

// Stores the address trimmed and in lower case, and returns the new reader's id. The shape is
// tested after trimming, so spaces around a pasted address do no harm.
QString ReaderStore::add_reader(const QString& email, const QString& name) const {
    const QString kept_email = text(email, 320, false).trimmed().toLower();
    if (!reader_email_shaped(kept_email)) throw Error("Enter a valid reader email address");
    QString display = name.trimmed();
    // The address stands in for a missing name. Only a name that was given is held to 200
    // characters; an address may be longer, up to 320.
    if (display.isEmpty()) display = kept_email;
    else text(display, 200);
    return write([&](SQLite::Database& database) {
        // Lowering the stored side as well catches rows whose address was saved with capitals. The
        // test shares the `write` with the insert, so the two belong together.
        SQLite::Statement existing(database, "SELECT 1 FROM readers WHERE lower(email) = lower(?)");
        sqlite::bind_text(existing, 1, kept_email);
        if (existing.executeStep()) throw Error("A reader with this email address is already in your reader list");
        const QString id = uid();
        SQLite::Statement insert(database, "INSERT INTO readers (id, name, email) VALUES (?, ?, ?)");
        sqlite::bind_text(insert, 1, id);
        sqlite::bind_text(insert, 2, display);
        sqlite::bind_text(insert, 3, kept_email);
        insert.exec();
        return id;
    });
}

// Records the request and freezes the list of readers whose acknowledgement `delete_beta_project`
// will wait for. Readers who join later are not added, because a second call returns at once.
void ReaderStore::request_beta_removal(const QString& document, const QString& title, const RemovalOptions& options) const {
    identifier(document);
    text(title, 500);
    write([&](SQLite::Database& database) {
        // The first request stands: retries can neither drop readers nor reset acknowledgements.
        if (rows::has_removal(database, document)) return;
        SQLite::Statement insert(database, "INSERT INTO beta_removals (document, title, requested, cloud_required, "
                                           "cloud_owner) VALUES (?, ?, ?, ?, ?)");
        sqlite::bind_text(insert, 1, document);
        sqlite::bind_text(insert, 2, title);
        insert.bind(3, unix_now());
        insert.bind(4, options.cloud_required ? 1 : 0);
        sqlite::bind_text(insert, 5, options.cloud_owner);
        insert.exec();
        // Only a reader who holds a copy can acknowledge in the reading app; a participant who was
        // never sent one (an accepted applicant) would hold the removal open for ever.
        const IdSet holders = delivered_readers(database, document);
        for (const BetaReader& reader : rows::beta_readers(database, document)) {
            // Left out are paused readers, those named in `cloud_readers`, and those without a
            // delivered copy. Of four readers, one paused, one in the cloud set and one never sent
            // a snapshot, only the fourth must acknowledge.
            if (reader.paused || options.cloud_readers.count(reader.id) || !holders.count(reader.id)) continue;
            // Selecting from `readers` rather than inserting the id directly adds the eligibility
            // test: for an ineligible reader the SELECT is empty and no row is written.
            SQLite::Statement freeze(database,
                                     "INSERT OR IGNORE INTO beta_removal_readers (document, reader, acknowledged) "
                                     "SELECT ?, id, 0 FROM readers WHERE id = ? AND eligible = 1");
            sqlite::bind_text(freeze, 1, document);
            sqlite::bind_text(freeze, 2, reader.id);
            freeze.exec();
        }
    });
}

std::optional<BetaRemoval> ReaderStore::beta_removal(const QString& document) const {
    return read([&](SQLite::Database& database) -> std::optional<BetaRemoval> {
        SQLite::Statement query(database, "SELECT document, title, requested, cloud_required, cloud_done, cloud_owner "
                                          "FROM beta_removals WHERE document = ?");
        sqlite::bind_text(query, 1, document);
        if (!query.executeStep()) return std::nullopt;
        // Filled by position, so the selected columns must follow the order of BetaRemoval's
        // fields. `beta_removals` relies on the same order.
        return BetaRemoval{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                           query.getColumn(2).getDouble(),   query.getColumn(3).getInt() != 0,
                           query.getColumn(4).getInt() != 0, sqlite::text(query.getColumn(5))};
    });
}

std::vector<BetaRemoval> ReaderStore::beta_removals() const {
    return read([&](SQLite::Database& database) {
        std::vector<BetaRemoval> out;
        // Ordering by rowid lists the requests in the order they were inserted, whatever their
        // `requested` times say.
        SQLite::Statement query(database, "SELECT document, title, requested, cloud_required, cloud_done, cloud_owner "
                                          "FROM beta_removals ORDER BY rowid");
        while (query.executeStep())
            out.push_back(BetaRemoval{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                                      query.getColumn(2).getDouble(),   query.getColumn(3).getInt() != 0,
                                      query.getColumn(4).getInt() != 0, sqlite::text(query.getColumn(5))});
        return out;
    });
}

std::vector<RemovalReader> ReaderStore::removal_readers(const QString& document) const {
    return read([&](SQLite::Database& database) {
        std::vector<RemovalReader> out;
        // Names and addresses come from the present contact rows; the frozen list holds only ids
        // and the acknowledgement.
        SQLite::Statement query(database, "SELECT r.name, r.email, f.acknowledged, r.id FROM beta_removal_readers f "
                                          "JOIN readers r ON r.id = f.reader WHERE f.document = ? ORDER BY r.name, r.id");
        sqlite::bind_text(query, 1, document);
        while (query.executeStep())
            out.push_back({sqlite::text(query.getColumn(0)), nullable_text(query.getColumn(1)),
                           query.getColumn(2).getInt() != 0, sqlite::text(query.getColumn(3))});
        return out;
    });
}

// Does nothing when no removal was requested, and may be repeated. It lifts only the cloud half of
// the wait in `delete_beta_project`; the readers' acknowledgements count separately.
void ReaderStore::confirm_cloud_removal(const QString& document) const {
    write([&](SQLite::Database& database) {
        SQLite::Statement update(database, "UPDATE beta_removals SET cloud_done = 1 WHERE document = ?");
        sqlite::bind_text(update, 1, document);
        update.exec();
    });
}

void ReaderStore::acknowledge_beta_removal(const QString& document, const QString& reader) const {
    write([&](SQLite::Database& database) {
        SQLite::Statement update(database, "UPDATE beta_removal_readers SET acknowledged = 1 WHERE document = ? AND reader = ?");
        sqlite::bind_text(update, 1, document);
        sqlite::bind_text(update, 2, reader);
        // SQLite counts matched rows even if the value stays the same, so a second acknowledgement
        // passes and only a reader outside the frozen list gets the error.
        if (update.exec() == 0) throw Error("This reader has no removal alert for this beta read.");
    });
}

// Finds readers who are still awaited but have no delivered snapshot of the document.
// `request_beta_removal` freezes only readers who have one, so an entry here does not fit the
// present deliveries, and it keeps the deletion waiting until it is acknowledged.
IdSet ReaderStore::undelivered_removal_readers(const QString& document) const {
    return read([&](SQLite::Database& database) {
        const IdSet holders = delivered_readers(database, document);
        SQLite::Statement query(database, "SELECT reader FROM beta_removal_readers WHERE document = ? AND acknowledged = 0");
        sqlite::bind_text(query, 1, document);
        IdSet out;
        while (query.executeStep())
            if (const QString reader = sqlite::text(query.getColumn(0)); !holders.count(reader)) out.insert(reader);
        return out;
    });
}

// Deletes in name only: the project is archived and its document goes on the deleted list, while
// the row, its setup and its cover stay. With a removal request, the cloud and the frozen readers
// must have finished first; without one, the beta read must have no readers at all.
void ReaderStore::delete_beta_project(const QString& document) const {
    identifier(document);
    write([&](SQLite::Database& database) {
        SQLite::Statement request(database, "SELECT cloud_required, cloud_done FROM beta_removals WHERE document = ?");
        sqlite::bind_text(request, 1, document);
        const bool requested = request.executeStep();
        // Paused readers and participants who were never sent a copy count here as well, so even
        // they call for a removal request first.
        if (!requested && !rows::beta_readers(database, document).empty())
            throw Error("Notify readers before deleting this beta read.");
        if (requested) {
            // The cloud holds things up only if the request required it and it is not yet
            // confirmed.
            const bool cloud_waiting = request.getColumn(0).getInt() != 0 && request.getColumn(1).getInt() == 0;
            SQLite::Statement waiting(database, "SELECT count(*) FROM beta_removal_readers "
                                                "WHERE document = ? AND acknowledged = 0");
            sqlite::bind_text(waiting, 1, document);
            // A bare `count(*)` yields exactly one row, so the result of the step needs no test.
            waiting.executeStep();
            if (cloud_waiting || waiting.getColumn(0).getInt() > 0)
                throw Error("Wait for every reader to acknowledge the removal alert.");
        }
        // The number of changed rows is not checked: a document without a project row still goes
        // on the deleted list below.
        SQLite::Statement archive(database, "UPDATE beta_projects SET state = 'archived', updated = ? WHERE document = ?");
        archive.bind(1, unix_now());
        sqlite::bind_text(archive, 2, document);
        archive.exec();
        // Adds to the stored list instead of replacing it, so earlier deletions are kept. As the
        // documents form a set, deleting the same one twice leaves a single entry.
        IdSet deleted = rows::deleted_documents(database);
        deleted.insert(document);
        rows::store_deleted_documents(database, deleted);
    });
}

}  // namespace evrelle::reader
