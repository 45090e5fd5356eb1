/*
 * Answers the administration paths: account search, detail and actions, the activity log,
 * announcements and the directory sync. admin_request picks the handler by path and method but
 * does not test for ADMIN itself, so its caller must have done so. Lists read one row more than
 * they show to learn whether another page follows. Account actions and announcements carry a
 * request id, remembered with their payload in the same transaction as the change: a repeated send
 * writes nothing, and another request under that id gets 409. Both also record an event, which the
 * activity log and the account history read back.
 */
#include "service/admin_routes.h"

#include "common/clock.h"
#include "common/text.h"
#include "service/account_routes.h"
#include "service/admin_search.h"
#include "service/admin_store.h"
#include "service/database.h"
#include "service/identity.h"
#include "service/notification_store.h"
#include "service/store.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <tuple>

namespace evrelle::service {

namespace {

constexpr int SEARCH_PAGE = 25;
constexpr int ACTIVITY_PAGE = 50;
constexpr int ANNOUNCEMENT_PAGE = 25;
constexpr int SYNC_STEP = 100;
// The refusal sentences spell out the note, title, message and request id limits, so a changed
// number needs its sentence changed too.
constexpr qsizetype MAX_NOTE = 500;
constexpr qsizetype MAX_TITLE = 200;
constexpr qsizetype MAX_MESSAGE = 2000;
constexpr qsizetype MAX_RECIPIENTS = 1000;
constexpr qsizetype MAX_REQUEST_ID = 64;

// Serves both as the check on a roles action and as the values of the activity log's role filter.
// USER is not in it, so a roles list that names USER is refused.
const QStringList GRANTABLE_ROLES{QStringLiteral("READER"), QStringLiteral("AUTHOR"), QStringLiteral("ADMIN"),
                                  QStringLiteral("STAFF")};
// The roles an administrator's roles action never changes: the account's own state is kept.
const QStringList KEPT_ROLES{QStringLiteral("USER"), QStringLiteral("READER")};
const QStringList AUDIENCES{QStringLiteral("all"), QStringLiteral("authors"), QStringLiteral("readers"),
                            QStringLiteral("staff"), QStringLiteral("selected")};

Response admin_not_found() { return error_response(404, QStringLiteral("This administration path does not exist.")); }
Response unknown_account() { return error_response(400, QStringLiteral("No account with this id exists.")); }
Response bad_cursor() { return error_response(400, QStringLiteral("The cursor is not valid.")); }
Response admin_object_expected() { return error_response(400, QStringLiteral("The request body must be a JSON object.")); }

// Cursors are opaque to clients: Base64url of a small JSON value.
QString make_cursor(const Json& value) {
    // The URL alphabet without trailing "=" lets a client put the cursor in a query value without
    // escaping it.
    return QString::fromLatin1(QByteArray::fromStdString(value.dump()).toBase64(QByteArray::Base64UrlEncoding |
                                                                                   QByteArray::OmitTrailingEquals));
}

// Returns whatever JSON value the text holds, or nullopt for bad Base64 or overlong text. The kind
// of value is not checked here: each caller tests for the shape it made itself.
std::optional<Json> read_cursor(const QString& text) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() > 4096) return std::nullopt;
    return parse_json(decoded.decoded, 3);
}

std::optional<std::int64_t> read_seq_cursor(const QString& text) {
    const std::optional<Json> value = read_cursor(text);
    // Only positive whole numbers pass. An unsigned value too large for the signed type turns
    // negative in the conversion and is refused by the same test.
    if (!value || !value->is_number_integer() || value->get<std::int64_t>() <= 0) return std::nullopt;
    return value->get<std::int64_t>();
}

QString author_name(const Account& account) {
    return account.author_profile ? json_text(*account.author_profile, "name") : QString();
}

// Takes the first name that is not blank: the display name, then the author name, then the part of
// the address before "@". An account without either name can thus still be shown.
QString shown_name(const Account& account) {
    for (const QString& name : {account.display_name, author_name(account)}) {
        if (!name.trimmed().isEmpty()) return name.trimmed();
    }
    return account.email.section(QLatin1Char('@'), 0, 0);
}

Json roles_json(const QStringList& roles) {
    Json list = Json::array();
    for (const QString& role : roles) list.push_back(role.toStdString());
    return list;
}

Json row_of(const Account& account) {
    Json row{{"accountId", account.id.toStdString()},
             {"email", account.email.toStdString()},
             {"displayName", account.display_name.toStdString()},
             {"authorName", author_name(account).toStdString()},
             {"roles", roles_json(account.roles)},
             {"status", account.status.toStdString()},
             {"createdAt", account.created_at.toStdString()},
             {"lastLoginAt", account.last_login_at.isEmpty() ? Json(nullptr) : Json(account.last_login_at.toStdString())}};
    // The member is left out, not null, when there is no avatar; lastLoginAt above is null
    // instead. Readers of a row must allow for both.
    if (account.author_profile && !json_text(*account.author_profile, "avatarData").isEmpty()) {
        row["avatarData"] = json_member(*account.author_profile, "avatarData", null_json());
    }
    return row;
}

// Turns a stored event into its JSON form. The administrator's name is looked up now, so it is the
// present name rather than the one at the time of the event, and it is missing when the account no
// longer exists.
Json event_json(const AdminEvent& event, Store& store) {
    Json item{{"timestamp", event.timestamp.toStdString()},
              {"action", event.action.toStdString()},
              {"adminAccountId", event.admin_account_id.toStdString()},
              {"note", event.note.toStdString()},
              {"details", event.details}};
    if (!event.target_account_id.isEmpty()) item["targetAccountId"] = event.target_account_id.toStdString();
    // For a note event the note is the content itself, so it appears as "text" as well as under
    // "note".
    if (event.action == QLatin1String("note")) item["text"] = event.note.toStdString();
    if (const std::optional<Account> admin = store.account_by_id(event.admin_account_id)) {
        item["adminName"] = shown_name(*admin).toStdString();
    }
    return item;
}

// Builds the answer for one account from a single read of at most 100 events. Notes are picked out
// of that same list, so each one appears in both the history and the notes.
Json detail_of(const Account& account, Store& store) {
    ActivityQuery query;
    query.account = account.id;
    query.limit = 100;
    Json history = Json::array();
    Json notes = Json::array();
    for (const AdminEvent& event : admin_store::events(store.database(), query)) {
        Json item = event_json(event, store);
        // Copied into the notes before the move below empties the item; the order of these two
        // lines matters.
        if (event.action == QLatin1String("note")) notes.push_back(item);
        history.push_back(std::move(item));
    }
    const Json row = row_of(account);
    return Json{{"account", row}, {"roles", row["roles"]}, {"history", history}, {"notes", notes}};
}

// The names and the address are casefolded the same way as the query in search, which lets them
// match whatever their case. nullopt reports that no account has this id.
std::optional<SearchKeys> search_keys(Store& store, const QString& id) {
    const std::optional<Account> account = store.account_by_id(id);
    if (!account) return std::nullopt;
    return SearchKeys{casefold(shown_name(*account)), casefold(account->email), casefold(account->display_name),
                      casefold(author_name(*account)), account->roles, account->status, account->created_at,
                      account->last_login_at};
}

Response search(const Request& request, Store& store) {
    const QString query = casefold(request.query_value(QStringLiteral("q")).trimmed());
    QString filter = request.query_value(QStringLiteral("filter"));
    QString sort = request.query_value(QStringLiteral("sort"));
    // The defaults are set before the checks and before any cursor is read, so a cursor holds
    // "name" even when the client named no sort.
    if (filter.isEmpty()) filter = QStringLiteral("all");
    if (sort.isEmpty()) sort = QStringLiteral("name");
    static const QStringList FILTERS{QStringLiteral("all"), QStringLiteral("authors"), QStringLiteral("readers"),
                                     QStringLiteral("staff"), QStringLiteral("disabled")};
    static const QStringList SORTS{QStringLiteral("name"), QStringLiteral("name_desc"), QStringLiteral("joined"),
                                   QStringLiteral("active")};
    if (!FILTERS.contains(filter)) return error_response(400, QStringLiteral("Unknown account filter."));
    if (!SORTS.contains(sort)) return error_response(400, QStringLiteral("Unknown account sort."));
    // A cursor names the last row of the page before it, with the sort it was made under, so
    // that accounts added meanwhile neither repeat nor hide rows.
    SearchQuery wanted{query, filter, sort, std::nullopt, SEARCH_PAGE + 1};
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        const std::optional<Json> value = read_cursor(cursor);
        // A cursor is a list of three texts: the sort, the last row's key and its id. The id tells
        // apart accounts with the same key. A cursor made under another sort is refused, because
        // its key has no place in this order.
        if (!value || !value->is_array() || value->size() != 3 || !(*value)[0].is_string() || !(*value)[1].is_string() ||
            !(*value)[2].is_string() || json_text((*value)[0]) != sort) {
            return bad_cursor();
        }
        wanted.after = std::pair{json_text((*value)[1]), json_text((*value)[2])};
    }
    // Runs before the page is read, with search_keys giving the present keys of an account, so
    // that the page does not rest on older names or roles.
    admin_search::refresh(store.database(), [&store](const QString& id) { return search_keys(store, id); });
    QList<SearchHit> hits = admin_search::page(store.database(), wanted);
    // Up to 26 hits were asked for. The 26th only shows that more follow; once it is dropped, the
    // last hit is the last row shown, and the cursor below is made from it.
    const bool more = hits.size() > SEARCH_PAGE;
    if (more) hits.removeLast();
    Json rows = Json::array();
    for (const SearchHit& hit : hits) {
        // A hit whose account cannot be loaded is skipped, so a page may hold fewer than 25 rows
        // and still have a next cursor. Clients should go by the cursor, not by the number of
        // rows.
        if (const std::optional<Account> account = store.account_by_id(hit.id)) rows.push_back(row_of(*account));
    }
    Json next = nullptr;
    if (more) next = make_cursor(Json::array({sort.toStdString(), hits.last().key.toStdString(), hits.last().id.toStdString()})).toStdString();
    return json_response(200, Json{{"accounts", rows}, {"nextCursor", next}});
}

// Gives an empty text for a missing, wrongly typed or overlong id, so the callers need just one
// test for empty.
QString request_id_of(const Json& body) {
    const Json& id = json_member(body, "requestId", null_json());
    if (!id.is_string()) return {};
    const QString text = json_text(id);
    return text.size() <= MAX_REQUEST_ID ? text : QString();
}

// What a request id stands for: the route, its target and the body without the id.
QString canonical_payload(const QString& route, const QString& target, Json body) {
    // The body is a copy, so erasing the id leaves the caller's body as it was. Route and target
    // are part of the payload: the same body sent to another account under the same id is a
    // different request.
    body.erase("requestId");
    return to_qstring(Json{{"route", route.toStdString()}, {"target", target.toStdString()}, {"body", body}}.dump());
}

// Fresh: the id is new and the work must be done. Same: the same request came before, so nothing
// is written again. Conflict: the id belongs to a different request.
enum class Replay { Fresh, Same, Conflict };

// Must run in the same write transaction as remember_request, as both callers do. Otherwise two
// sends of one request could each find the id unused and both take effect.
Replay replay_of(Store& store, const QString& request_id, const QString& payload) {
    const std::optional<QString> stored = admin_store::request_payload(store.database(), request_id);
    if (!stored) return Replay::Fresh;
    return *stored == payload ? Replay::Same : Replay::Conflict;
}

Response conflict() {
    return error_response(409, QStringLiteral("This request id was already used for a different request."));
}

// Wraps one changed field as a list holding its previous and next value. Both are texts, so roles
// are passed in as dumped JSON.
Json change(const char* key, const std::string& previous, const std::string& next) {
    return Json::array({Json{{"previous", Json{{key, previous}}}, {"next", Json{{key, next}}}}});
}

// Checks the whole body first, then does the work in one write transaction: find the target,
// settle the request id, make the change and record the event. The answer is the account's detail
// read afterwards.
Response account_action(const Request& request, Store& store, const QString& id, const Account& admin) {
    const std::optional<Json> body = json_body(request);
    if (!body) return admin_object_expected();
    const QString request_id = request_id_of(*body);
    if (request_id.isEmpty()) return error_response(400, QStringLiteral("Each action needs a request id of at most 64 characters."));
    const QString action = json_text(*body, "action");
    // Taken from the body as sent, before notes are trimmed or repeated roles dropped. A resend
    // must therefore carry the same body, or it counts as a conflict.
    const QString payload = canonical_payload(QStringLiteral("action"), id, *body);

    AdminEvent event;
    event.action = action;
    event.target_account_id = id;
    event.admin_account_id = admin.id;
    QString status;
    QStringList wanted;
    if (action == QLatin1String("status")) {
        status = json_text(*body, "status");
        if (status != QLatin1String("active") && status != QLatin1String("disabled")) {
            return error_response(400, QStringLiteral("The status must be active or disabled."));
        }
    } else if (action == QLatin1String("roles")) {
        const Json& list = json_member(*body, "roles", null_json());
        if (!list.is_array()) return error_response(400, QStringLiteral("The roles must be a list."));
        // Repeated roles are kept once. An empty list is valid and takes away every role except
        // those in KEPT_ROLES.
        for (const Json& role : list) {
            const QString key = json_text(role);
            if (!role.is_string() || !GRANTABLE_ROLES.contains(key)) return error_response(400, QStringLiteral("Unknown role."));
            if (!wanted.contains(key)) wanted.append(key);
        }
    } else if (action == QLatin1String("note")) {
        event.note = json_text(*body, "note").trimmed();
        if (event.note.isEmpty()) return error_response(400, QStringLiteral("A note needs some text."));
        // Here the note is the content itself, so one that is too long is refused rather than cut.
        if (code_point_count(event.note) > MAX_NOTE) return error_response(400, QStringLiteral("Keep notes to 500 characters."));
    } else {
        return error_response(400, QStringLiteral("This account action is not available on this service."));
    }
    // For status and roles the note is a side remark: it may be empty, and a long one is shortened
    // instead of stopping the action.
    if (action != QLatin1String("note")) event.note = json_text(*body, "note").trimmed().left(MAX_NOTE);

    std::optional<Response> refusal;
    db::write_transaction(store.database(), [&] {
        // Read inside the transaction, so the previous values in the event are the ones this
        // change replaces.
        const std::optional<Account> target = store.account_by_id(id);
        if (!target) {
            refusal = unknown_account();
            return;
        }
        const Replay replay = replay_of(store, request_id, payload);
        if (replay == Replay::Conflict) refusal = conflict();
        // Same and Conflict both stop here without writing. After Same there is no refusal, so the
        // client gets the account as it stands now.
        if (replay != Replay::Fresh) return;
        // Belongs in the transaction of the change itself: an id remembered without its change
        // would make a retry look already done.
        admin_store::remember_request(store.database(), request_id, payload);
        // Stays empty when nothing was written. The operator's log line below uses that to stay
        // silent on a repeated send.
        event.timestamp = now();
        if (action == QLatin1String("status")) {
            store.set_status(id, status);
            // A disabled account's sign-ins end now; its refresh tokens are refused from here on.
            if (status == QLatin1String("disabled")) store.end_families_of(id);
            event.details = change("status", target->status.toStdString(), status.toStdString());
        } else if (action == QLatin1String("roles")) {
            QStringList roles;
            // Kept roles come from the account, the others from the request. With USER, READER and
            // AUTHOR held and READER and STAFF wanted, the result is USER, READER, STAFF: AUTHOR
            // goes, and READER stays because it was held. Asking for READER on an account without
            // it changes nothing.
            for (const QString& role : target->roles) {
                if (KEPT_ROLES.contains(role)) roles.append(role);
            }
            for (const QString& role : wanted) {
                if (!KEPT_ROLES.contains(role)) roles.append(role);
            }
            store.set_roles(id, roles);
            // target was loaded before set_roles, so it still holds the old roles.
            event.details = change("roles", roles_json(target->roles).dump(), roles_json(roles).dump());
        }
        admin_store::insert_event(store.database(), event);
    });
    if (refusal) return *refusal;
    const std::optional<Account> changed = store.account_by_id(id);
    // Disabling and role changes leave a line for the operator, besides the account's history.
    if (!event.timestamp.isEmpty() && action != QLatin1String("note")) {
        // The roles logged are those read back after the write, so the kept ones show as well as
        // the requested ones.
        const QByteArray what = action == QLatin1String("status") ? "status set to " + status.toUtf8()
                                                                   : "roles set to " + QByteArray::fromStdString(roles_json(changed->roles).dump());
        qWarning("evrelle-service: account %s (address %s): %s by %s", qPrintable(id), address_tag(changed->email).constData(),
                 what.constData(), qPrintable(admin.id));
    }
    return json_response(200, detail_of(*changed, store));
}

// Reconciles sign-in accounts with the account directory in steps of at most SYNC_STEP, in id
// order: an account gets the directory's base role when it lacks it; nothing is ever added twice.
Response directory_sync(const Request& request, Store& store) {
    const std::optional<Json> body = json_body(request);
    if (!body) return admin_object_expected();
    const Json& cursor = json_member(*body, "cursor", null_json());
    QString after;
    // A null or empty cursor starts from the beginning: after stays empty, and an empty text sorts
    // before any id. Another JSON type is refused below rather than taken for a new start.
    if (cursor.is_string() && !json_text(cursor).isEmpty()) {
        const std::optional<Json> value = read_cursor(json_text(cursor));
        if (!value || !value->is_string()) return bad_cursor();
        after = json_text(*value);
    } else if (!cursor.is_null() && !cursor.is_string()) {
        return bad_cursor();
    }
    int count = 0;
    bool more = false;
    QString last;
    db::write_transaction(store.database(), [&] {
        // Continues after the last id instead of skipping a number of rows, so accounts added
        // between two steps cannot shift the rest. With SYNC_STEP + 1 = 101 rows asked for, the
        // last one only tells whether another step is needed.
        db::Statement step(store.database(), "SELECT id FROM accounts WHERE id > ? ORDER BY id LIMIT ?");
        step.bind(1, after);
        step.bind(2, SYNC_STEP + 1);
        // The ids are gathered before any role is written, so the query is not still being stepped
        // through while accounts change.
        QStringList ids;
        while (step.step()) ids.append(step.column(0).text());
        more = ids.size() > SYNC_STEP;
        if (more) ids.removeLast();
        for (const QString& id : ids) {
            const std::optional<Account> account = store.account_by_id(id);
            if (!account) continue;
            if (!account->has_role(QStringLiteral("USER"))) {
                // USER goes in front and the other roles keep their order: AUTHOR, STAFF becomes
                // USER, AUTHOR, STAFF.
                store.set_roles(id, QStringList{QStringLiteral("USER")} + account->roles);
            }
            // Counts the accounts looked at, including those that already had the role, so a
            // repeated step does not report zero.
            ++count;
            last = id;
        }
    });
    return json_response(200, Json{{"count", count}, {"nextCursor", more ? Json(make_cursor(Json(last.toStdString())).toStdString()) : Json(nullptr)}});
}

// Fills a map from account id to shown name. An id already present is not looked up again, and an
// account that cannot be found gets no entry, so a client needs a fallback for a missing name.
void add_name(Json& names, Store& store, const QString& id) {
    if (id.isEmpty() || names.contains(id.toStdString())) return;
    if (const std::optional<Account> account = store.account_by_id(id)) names[id.toStdString()] = shown_name(*account).toStdString();
}

// "YYYY-MM-DD" as the ISO text of that day's start in UTC, or nullopt.
std::optional<QString> day_start(const QString& text, int add_days = 0) {
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // The length test holds the text to the full ten-character form.
    if (text.size() != 10 || !day.isValid()) return std::nullopt;
    return day.addDays(add_days).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
}

Response activity(const Request& request, Store& store) {
    ActivityQuery query;
    query.limit = ACTIVITY_PAGE + 1;
    const QString type = request.query_value(QStringLiteral("type"));
    // The type names differ from the stored actions: "account" means status changes and "role"
    // means roles changes. No type, or "all", leaves the action filter empty.
    if (type == QLatin1String("account")) {
        query.actions = {QStringLiteral("status")};
    } else if (type == QLatin1String("role")) {
        query.actions = {QStringLiteral("roles")};
    } else if (type == QLatin1String("announcements")) {
        query.actions = {QStringLiteral("announcement")};
    } else if (type == QLatin1String("notes")) {
        query.actions = {QStringLiteral("note")};
    } else if (!type.isEmpty() && type != QLatin1String("all")) {
        return error_response(400, QStringLiteral("Unknown activity type."));
    }
    const QString role = request.query_value(QStringLiteral("role"));
    if (!role.isEmpty() && role != QLatin1String("all")) {
        if (!GRANTABLE_ROLES.contains(role)) return error_response(400, QStringLiteral("Unknown role."));
        query.role = role;
    }
    query.account = request.query_value(QStringLiteral("account"));
    // Each entry pairs a query parameter with the field it fills and the days to add. An end of
    // 2024-02-29 becomes 2024-03-01T00:00:00, so the named day itself lies before the bound. A
    // blank date sets no bound.
    for (const auto& [key, target, days] : {std::tuple{"start", &query.start, 0}, std::tuple{"end", &query.end, 1}}) {
        const QString text = request.query_value(QString::fromLatin1(key)).trimmed();
        if (text.isEmpty()) continue;
        const std::optional<QString> moment = day_start(text, days);
        if (!moment) return error_response(400, QStringLiteral("Dates must be written YYYY-MM-DD."));
        *target = *moment;
    }
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        // The cursor is the sequence number of the last event on the page before. A new event gets
        // a row of its own and does not move that point.
        query.before = read_seq_cursor(cursor);
        if (!query.before) return bad_cursor();
    }
    QList<AdminEvent> events = admin_store::events(store.database(), query);
    // Up to 51 events were asked for; the extra one is dropped before the cursor is made from the
    // last event shown.
    const bool more = events.size() > ACTIVITY_PAGE;
    if (more) events.removeLast();
    Json items = Json::array();
    // Names are sent once per account beside the items, since one administrator or target may
    // occur in many events.
    Json names = Json::object();
    for (const AdminEvent& event : events) {
        items.push_back(event_json(event, store));
        add_name(names, store, event.target_account_id);
        add_name(names, store, event.admin_account_id);
    }
    return json_response(200, Json{{"items", items}, {"names", names},
                                   {"nextCursor", more ? Json(make_cursor(Json(events.last().seq)).toStdString()) : Json(nullptr)}});
}

// created_at, expires_at and source_user_id are written with underscores, unlike the members of
// the account rows. An empty expiry or source becomes null.
Json announcement_json(const Announcement& item) {
    Json recipients = Json::array();
    for (const QString& id : item.recipients) recipients.push_back(id.toStdString());
    return Json{{"id", item.id.toStdString()},
                {"title", item.title.toStdString()},
                {"message", item.message.toStdString()},
                {"audience", item.audience.toStdString()},
                {"recipients", recipients},
                {"created_at", item.created_at.toStdString()},
                {"expires_at", item.expires_at.isEmpty() ? Json(nullptr) : Json(item.expires_at.toStdString())},
                {"source_user_id", item.source_user_id.isEmpty() ? Json(nullptr) : Json(item.source_user_id.toStdString())}};
}

Response list_announcements(const Request& request, Store& store) {
    std::optional<std::int64_t> before;
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        before = read_seq_cursor(cursor);
        if (!before) return bad_cursor();
    }
    // Pages as activity does: 26 are asked for, at most 25 are shown, and the last one shown gives
    // the cursor.
    QList<Announcement> found = admin_store::announcements(store.database(), before, ANNOUNCEMENT_PAGE + 1);
    const bool more = found.size() > ANNOUNCEMENT_PAGE;
    if (more) found.removeLast();
    Json items = Json::array();
    Json names = Json::object();
    for (const Announcement& item : found) {
        items.push_back(announcement_json(item));
        add_name(names, store, item.source_user_id);
    }
    return json_response(200, Json{{"items", items}, {"names", names},
                                   {"nextCursor", more ? Json(make_cursor(Json(found.last().seq)).toStdString()) : Json(nullptr)}});
}

// Who receives an announcement: the accounts its audience names (active ones) and every named
// recipient, whatever the audience.
QStringList announcement_recipients(Store& store, const Announcement& item) {
    // The named recipients come first and are not tested for being disabled; that test applies to
    // accounts found through the audience. post_announcement has already removed repeated ids.
    QStringList ids = item.recipients;
    if (item.audience == QLatin1String("selected")) return ids;
    // Starts with the named recipients, so someone who also belongs to the audience is not listed
    // twice.
    QSet<QString> seen(ids.cbegin(), ids.cend());
    for (const Account& account : store.all_accounts()) {
        if (account.disabled() || seen.contains(account.id)) continue;
        // A saved author profile makes an author even without the AUTHOR role. Readers are those
        // with the READER role and everyone who is not an author: an account with just USER and no
        // profile is a reader, while one with AUTHOR and READER belongs to both audiences.
        const bool author = account.has_role(QStringLiteral("AUTHOR")) || account.author_profile.has_value();
        const bool wanted = item.audience == QLatin1String("all") || (item.audience == QLatin1String("authors") && author) ||
                            (item.audience == QLatin1String("readers") && (account.has_role(QStringLiteral("READER")) || !author)) ||
                            (item.audience == QLatin1String("staff") &&
                             (account.has_role(QStringLiteral("ADMIN")) || account.has_role(QStringLiteral("STAFF"))));
        if (!wanted) continue;
        seen.insert(account.id);
        ids.append(account.id);
    }
    return ids;
}

// Checks the body, then in one write transaction checks the named recipients, settles the request
// id, stores the announcement, passes it on with its recipients and records the event. The answer
// is read back from the store.
Response post_announcement(const Request& request, Store& store, const Account& admin) {
    const std::optional<Json> body = json_body(request);
    if (!body) return admin_object_expected();
    const QString request_id = request_id_of(*body);
    if (request_id.isEmpty()) return error_response(400, QStringLiteral("Each announcement needs a request id of at most 64 characters."));
    Announcement item;
    item.title = json_text(*body, "title").trimmed();
    item.message = json_text(*body, "message").trimmed();
    item.audience = json_text(*body, "audience");
    if (item.title.isEmpty() || item.message.isEmpty()) return error_response(400, QStringLiteral("Enter a subject and message."));
    if (code_point_count(item.title) > MAX_TITLE) return error_response(400, QStringLiteral("Keep subjects to 200 characters."));
    if (code_point_count(item.message) > MAX_MESSAGE) return error_response(400, QStringLiteral("Keep announcements to 2,000 characters."));
    if (!AUDIENCES.contains(item.audience)) return error_response(400, QStringLiteral("Unknown audience."));
    const Json& recipients = json_member(*body, "recipients", null_json());
    if (!recipients.is_null() && !recipients.is_array()) return error_response(400, QStringLiteral("The recipients must be a list."));
    if (recipients.is_array() && recipients.size() > size_t(MAX_RECIPIENTS)) return error_response(400, QStringLiteral("Too many recipients."));
    if (recipients.is_array()) {
        for (const Json& id : recipients) {
            if (!id.is_string() || json_text(id).isEmpty()) return error_response(400, QStringLiteral("Each recipient must be an account id."));
            // Keeps the first of repeated ids. The limit above counts the list as sent, repeats
            // included.
            if (!item.recipients.contains(json_text(id))) item.recipients.append(json_text(id));
        }
    }
    // Other audiences may also name recipients, who are then added to the audience, but only
    // "selected" depends on them.
    if (item.audience == QLatin1String("selected") && item.recipients.isEmpty()) {
        return error_response(400, QStringLiteral("Select at least one account."));
    }
    const Json& expires = json_member(*body, "expiresAt", null_json());
    if (!expires.is_null()) {
        const QDateTime moment = QDateTime::fromString(json_text(expires), Qt::ISODateWithMs);
        if (!expires.is_string() || !moment.isValid()) return error_response(400, QStringLiteral("The expiry must be an ISO-8601 time."));
        // Stored in UTC with a written offset: 2024-05-01T12:00:00+02:00 becomes
        // 2024-05-01T10:00:00.000+00:00.
        item.expires_at = moment.toUTC().toString(Qt::ISODateWithMs).replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
    }
    // The target is empty because an announcement is not aimed at one account; the route keeps its
    // payload apart from that of an account action under the same id.
    const QString payload = canonical_payload(QStringLiteral("announcement"), QString(), *body);
    std::optional<Response> answer;
    db::write_transaction(store.database(), [&] {
        // Runs before the id is remembered, so a request refused for an unknown account does not
        // use up its id and can be corrected and sent again.
        for (const QString& id : item.recipients) {
            if (!store.account_by_id(id)) {
                answer = error_response(400, QStringLiteral("A recipient account does not exist."));
                return;
            }
        }
        const Replay replay = replay_of(store, request_id, payload);
        if (replay == Replay::Conflict) answer = conflict();
        // A repeated send leaves answer empty and goes on to the read below, which finds the
        // announcement stored the first time.
        if (replay != Replay::Fresh) return;
        admin_store::remember_request(store.database(), request_id, payload);
        // The announcement's id follows from its request id, so a repeated send answers the same one.
        item.id = request_id;
        item.created_at = now();
        item.source_user_id = admin.id;
        admin_store::insert_announcement(store.database(), item);
        // The recipients are worked out now, within the transaction; an account created later is
        // not in the list.
        notification_store::announcement_sent(store.database(), item.id, item.title, item.message, item.expires_at,
                                              announcement_recipients(store, item));
        AdminEvent event;
        // Shares the announcement's time, so the activity log and the announcement list show the
        // same moment. The event has no target account, and its note is the subject.
        event.timestamp = item.created_at;
        event.action = QStringLiteral("announcement");
        event.admin_account_id = admin.id;
        event.note = item.title;
        admin_store::insert_event(store.database(), event);
    });
    if (answer) return *answer;
    // Looked up by request id, which is also the announcement's id; this works for a first send
    // and a repeated one alike.
    const std::optional<Announcement> stored = admin_store::announcement(store.database(), request_id);
    return json_response(200, Json{{"announcement", stored ? announcement_json(*stored) : Json(nullptr)}});
}

}  // namespace

// Expects paths that begin with two segments before the area, as in /v1/admin/accounts, so the
// area is segment 2 and an account id segment 3. An unknown path and a wrong method both answer
// 404.
Response admin_request(const Request& request, const QStringList& segments, Store& store, const Account& admin) {
    const qsizetype size = segments.size();
    const QString area = segments.value(2);
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (area == QLatin1String("accounts")) {
        if (size == 3 && get) return search(request, store);
        if (size == 4 && get) {
            const std::optional<Account> account = store.account_by_id(segments[3]);
            // An unknown id answers 400, as it does for an action, and not the 404 used for
            // unknown paths.
            return account ? json_response(200, detail_of(*account, store)) : unknown_account();
        }
        if (size == 5 && post && segments[4] == QLatin1String("actions")) return account_action(request, store, segments[3], admin);
        return admin_not_found();
    }
    // Outside accounts, each path ends with its area, so a longer one is refused before the areas
    // are compared.
    if (size != 3) return admin_not_found();
    if (get && area == QLatin1String("activity")) return activity(request, store);
    if (get && area == QLatin1String("announcements")) return list_announcements(request, store);
    if (post && area == QLatin1String("announcements")) return post_announcement(request, store, admin);
    if (post && area == QLatin1String("directory-sync")) return directory_sync(request, store);
    return admin_not_found();
}

// Adds ADMIN to the roles of the account with this address and keeps the others. Returns false
// when there is no such account, and true without writing when it already has the role, so it can
// be repeated.
bool grant_admin(Store& store, const QString& email) {
    return db::write_transaction(store.database(), [&] {
        const std::optional<Account> account = store.account_by_email(normalized_email(email));
        if (!account) return false;
        if (!account->has_role(QStringLiteral("ADMIN"))) store.set_roles(account->id, account->roles + QStringList{QStringLiteral("ADMIN")});
        return true;
    });
}

}  // namespace evrelle::service
