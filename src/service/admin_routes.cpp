#include "service/admin_routes.h"

#include "common/storage/sqlite.h"
#include "service/account_routes.h"
#include "service/identity.h"
#include "service/store.h"

#include <SQLiteCpp/Database.h>
#include <algorithm>

namespace evrelle::service {

namespace {

constexpr int SEARCH_PAGE = 25;

const QStringList GRANTABLE_ROLES{QStringLiteral("READER"), QStringLiteral("AUTHOR"), QStringLiteral("ADMIN"),
                                  QStringLiteral("STAFF")};

Response admin_not_found() { return error_response(404, QStringLiteral("This administration path does not exist.")); }
Response unknown_account() { return error_response(400, QStringLiteral("No account with this id exists.")); }

QString author_name(const Account& account) {
    return account.author_profile ? json_text(*account.author_profile, "name") : QString();
}

QString sort_name(const Account& account) {
    for (const QString& name : {account.display_name, author_name(account)}) {
        if (!name.trimmed().isEmpty()) return name.trimmed().toLower();
    }
    return account.email.section(QLatin1Char('@'), 0, 0);
}

bool selected_by(const Account& account, const QString& filter) {
    if (filter.isEmpty() || filter == QLatin1String("all")) return true;
    if (filter == QLatin1String("authors")) return account.has_role(QStringLiteral("AUTHOR"));
    if (filter == QLatin1String("readers")) return account.has_role(QStringLiteral("READER"));
    if (filter == QLatin1String("staff")) return account.has_role(QStringLiteral("ADMIN")) || account.has_role(QStringLiteral("STAFF"));
    if (filter == QLatin1String("disabled")) return account.disabled();
    return false;
}

Json row_of(const Account& account) {
    Json roles = Json::array();
    for (const QString& role : account.roles) roles.push_back(role.toStdString());
    Json row{{"accountId", account.id.toStdString()},
             {"email", account.email.toStdString()},
             {"displayName", account.display_name.toStdString()},
             {"authorName", author_name(account).toStdString()},
             {"roles", roles},
             {"status", account.status.toStdString()},
             {"createdAt", account.created_at.toStdString()},
             {"lastLoginAt", account.last_login_at.isEmpty() ? Json(nullptr) : Json(account.last_login_at.toStdString())}};
    if (account.author_profile && !json_text(*account.author_profile, "avatarData").isEmpty()) {
        row["avatarData"] = json_member(*account.author_profile, "avatarData", null_json());
    }
    return row;
}

Json detail_of(const Account& account) {
    const Json row = row_of(account);
    return Json{{"account", row}, {"roles", row["roles"]}, {"history", Json::array()}, {"notes", Json::array()}};
}

Response search(const Request& request, Store& store) {
    const QString query = request.query_value(QStringLiteral("q")).trimmed().toLower();
    const QString filter = request.query_value(QStringLiteral("filter"));
    const QString sort = request.query_value(QStringLiteral("sort"));
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    bool cursor_ok = true;
    const int offset = cursor.isEmpty() ? 0 : cursor.toInt(&cursor_ok);
    if (!cursor_ok || offset < 0) return error_response(400, QStringLiteral("The search cursor is not valid."));
    QList<Account> found;
    for (const Account& account : store.all_accounts()) {
        const bool matches = query.isEmpty() || account.email.contains(query) ||
                             account.display_name.toLower().contains(query) || author_name(account).toLower().contains(query);
        if (matches && selected_by(account, filter)) found.append(account);
    }
    std::stable_sort(found.begin(), found.end(), [&](const Account& left, const Account& right) {
        if (sort == QLatin1String("name_desc")) return sort_name(left) > sort_name(right);
        if (sort == QLatin1String("joined")) return left.created_at > right.created_at;
        if (sort == QLatin1String("active")) return left.last_login_at > right.last_login_at;
        return sort_name(left) < sort_name(right);
    });
    Json rows = Json::array();
    for (qsizetype index = offset; index < found.size() && index < offset + SEARCH_PAGE; ++index) {
        rows.push_back(row_of(found[index]));
    }
    const bool more = offset + SEARCH_PAGE < found.size();
    return json_response(200, Json{{"accounts", rows},
                                   {"nextCursor", more ? Json(std::to_string(offset + SEARCH_PAGE)) : Json(nullptr)}});
}

// Status and roles change here; notes and the activity log are not kept by this service yet.
Response account_action(const Request& request, Store& store, const QString& id) {
    std::optional<Account> target = store.account_by_id(id);
    if (!target) return unknown_account();
    const std::optional<Json> body = json_body(request);
    if (!body) return error_response(400, QStringLiteral("The request body must be a JSON object."));
    const QString action = json_text(*body, "action");
    if (action == QLatin1String("status")) {
        const QString status = json_text(*body, "status");
        if (status != QLatin1String("active") && status != QLatin1String("disabled")) {
            return error_response(400, QStringLiteral("The status must be active or disabled."));
        }
        sqlite::write_transaction(store.database(), [&] {
            store.set_status(id, status);
            if (status == QLatin1String("disabled")) store.end_families_of(id);
        });
    } else if (action == QLatin1String("roles")) {
        const Json& list = json_member(*body, "roles", null_json());
        if (!list.is_array()) return error_response(400, QStringLiteral("The roles must be a list."));
        QStringList roles{QStringLiteral("USER")};
        for (const Json& role : list) {
            const QString key = json_text(role);
            if (!GRANTABLE_ROLES.contains(key)) return error_response(400, QStringLiteral("Unknown role."));
            if (!roles.contains(key)) roles.append(key);
        }
        sqlite::write_transaction(store.database(), [&] { store.set_roles(id, roles); });
    } else {
        return error_response(400, QStringLiteral("This account action is not available on this service."));
    }
    return json_response(200, detail_of(*store.account_by_id(id)));
}

}  // namespace

Response admin_request(const Request& request, const QStringList& segments, Store& store, const Account&) {
    const qsizetype size = segments.size();
    const QString area = segments.value(2);
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (area == QLatin1String("accounts")) {
        if (size == 3 && get) return search(request, store);
        if (size == 4 && get) {
            const std::optional<Account> account = store.account_by_id(segments[3]);
            return account ? json_response(200, detail_of(*account)) : unknown_account();
        }
        if (size == 5 && post && segments[4] == QLatin1String("actions")) return account_action(request, store, segments[3]);
        return admin_not_found();
    }
    if (size == 3 && get && (area == QLatin1String("activity") || area == QLatin1String("announcements"))) {
        return json_response(200, Json{{"items", Json::array()}, {"names", Json::object()}, {"nextCursor", nullptr}});
    }
    if (size == 3 && post && area == QLatin1String("directory-sync")) {
        if (!json_body(request)) return error_response(400, QStringLiteral("The request body must be a JSON object."));
        return json_response(200, Json{{"count", store.all_accounts().size()}, {"nextCursor", nullptr}});
    }
    if (size == 3 && post && area == QLatin1String("announcements")) {
        return error_response(400, QStringLiteral("Announcements are not available on this service yet."));
    }
    return admin_not_found();
}

bool grant_admin(Store& store, const QString& email) {
    return sqlite::write_transaction(store.database(), [&] {
        const std::optional<Account> account = store.account_by_email(normalized_email(email));
        if (!account) return false;
        if (!account->has_role(QStringLiteral("ADMIN"))) store.set_roles(account->id, account->roles + QStringList{QStringLiteral("ADMIN")});
        return true;
    });
}

}  // namespace evrelle::service
