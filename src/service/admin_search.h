#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace evrelle::service::db {
class Connection;
}

namespace evrelle::service {

// What the administrators' search needs of one account, its searched texts already case-folded.
struct SearchKeys {
    QString name;  // the shown name, folded: the key of the name sorts
    QString email;
    QString display_name;
    QString author_name;
    QStringList roles;
    QString status;
    QString created_at;
    QString last_login_at;  // empty when never
};

// One page of the administrators' search: `text` (folded; empty for every account) in any of the
// folded e-mail, display name or author name; `filter` and `sort` as the route takes them; rows
// after (`after_key`, `after_id`) in the sort's order.
struct SearchQuery {
    QString text;
    QString filter = QStringLiteral("all");
    QString sort = QStringLiteral("name");
    std::optional<std::pair<QString, QString>> after;
    int limit = 25;
};

struct SearchHit {
    QString key;  // the sort key the cursor names
    QString id;
};

// The administrators' account search over an index of folded texts kept beside the accounts:
// triggers mark an account whose texts, roles, status or sign-in changed, whichever connection
// wrote it, and each search first folds the marked ones again, so a page is a walk of an index
// instead of a fold of every account.
namespace admin_search {

// Folds the accounts marked since the last search (every account the first time). `keys` gives
// the folded texts of an account id, nullopt for one that no longer exists.
// Creates the index's tables and the triggers that mark changed accounts, once.
void prepare(db::Connection& database);
void refresh(db::Connection& database, const std::function<std::optional<SearchKeys>(const QString&)>& keys);
// At most `limit` hits in order.
QList<SearchHit> page(db::Connection& database, const SearchQuery& query);

}  // namespace admin_search

}  // namespace evrelle::service
