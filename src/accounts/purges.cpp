/*
 * Follows a cursor through a paged list and hands on each entry as its page arrives, so entries
 * may already have been handled when a later page throws.
 */
#include "accounts/purges.h"

#include "accounts/url_encoding.h"
#include "common/error.h"

#include <QStringList>
#include <set>

namespace evrelle::accounts {

void read_purges(const std::function<Json(const QString& path)>& fetch, const std::function<void(const Json& purge)>& each,
                 const QString& invalid, const QString& request_id) {
    // Cursors already followed; one that returns would send the loop round the same pages.
    std::set<QString> cursors;
    QString cursor;
    for (int page = 0; page < MAX_PURGE_PAGES; ++page) {
        QStringList query;
        if (!request_id.isEmpty()) query << QStringLiteral("requestId=") + percent_encoded(request_id);
        if (!cursor.isEmpty()) query << QStringLiteral("cursor=") + percent_encoded(cursor);
        const Json listed = fetch(QStringLiteral("/v1/reader/purges") +
                                  (query.isEmpty() ? QString() : u'?' + query.join(u'&')));
        const Json& purges = listed.is_object() ? json_member(listed, "purges", null_json()) : null_json();
        if (!purges.is_array()) throw Error(invalid);
        for (const Json& purge : purges) each(purge);
        const Json& next = json_member(listed, "nextCursor", null_json());
        // A null cursor is the regular end. Any other value that is not text becomes an empty
        // string and is refused below.
        if (next.is_null()) return;
        cursor = next.is_string() ? json_text(next) : QString();
        if (cursor.isEmpty() || !cursors.insert(cursor).second) throw Error(invalid);
    }
    // Reached when the last permitted page still names a next one.
    throw Error(invalid);
}

}  // namespace evrelle::accounts
