// The administrators' requests: account search and detail, actions, the directory sync, history
// and announcements.
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/url_encoding.h"

namespace evrelle::accounts {

namespace {

// The id becomes one segment of the path, hence the encoding; admin_action adds its own segment
// after it.
QString admin_account_path(const QString& endpoint, const QString& account_id) {
    return endpoint + QStringLiteral("/v1/admin/accounts/") + percent_encoded(account_id);
}

// The first pair with the key wins. A key that is absent and a key without a value look the same
// to the caller.
std::optional<QString> option_value(const QueryOptions& options, const QString& key) {
    for (const auto& [name, value] : options)
        if (name == key) return value;
    return std::nullopt;
}

}  // namespace

// Takes one of two routes. A query shaped like an address, with no narrowing filter and no cursor,
// is looked up alone and its answer filtered here; anything else goes to the service as typed,
// with its options.
Json EvrelleAccountClient::admin_search(const QString& query, const QueryOptions& options) {
    const QString term = query.trimmed().toLower();
    const std::optional<QString> filter = option_value(options, QStringLiteral("filter"));
    const std::optional<QString> cursor = option_value(options, QStringLiteral("cursor"));
    const QString url = endpoint + QStringLiteral("/v1/admin/accounts?");
    if (email_address_shaped(term) && (!filter || *filter == u"all") && (!cursor || cursor->isEmpty())) {
        // An address search shows exactly that account or nothing, whatever else matched the text.
        Json answer = _json(url + query_text({{QStringLiteral("q"), term}}), std::nullopt, _token());
        // The answer must be an object because its "accounts" member is replaced below.
        if (!answer.is_object()) throw AccountError(QString::fromUtf8(UNEXPECTED_RESPONSE_MESSAGE));
        Json kept = Json::array();
        const Json& rows = json_member(answer, "accounts", null_json());
        if (rows.is_array())
            for (const Json& row : rows)
                if (row.is_object() && json_member(row, "email", null_json()).is_string() && json_text(row, "email").toLower() == term)
                    kept.push_back(row);
        // Assigned only after the loop, since rows refers into the answer. A missing or malformed
        // list becomes an empty one, and the answer's other members stay as they came.
        answer["accounts"] = std::move(kept);
        return answer;
    }
    // Here the query goes out untrimmed and in its own case. Options without a value are dropped,
    // but empty ones are sent, unlike in admin_history.
    QList<QPair<QString, QString>> pairs{{QStringLiteral("q"), query}};
    for (const auto& [key, value] : options)
        if (value) pairs.append({key, *value});
    return _json(url + query_text(pairs), std::nullopt, _token());
}

Json EvrelleAccountClient::admin_account(const QString& account_id) {
    return _json(admin_account_path(endpoint, account_id), std::nullopt, _token());
}

Json EvrelleAccountClient::admin_action(const QString& account_id, const OrderedJson& action) {
    return _json(admin_account_path(endpoint, account_id) + QStringLiteral("/actions"), action, _token());
}

Json EvrelleAccountClient::admin_sync_directory(const std::optional<QString>& cursor) {
    OrderedJson body = OrderedJson::object();
    // The key is present in either case: no cursor is sent as an explicit null.
    body["cursor"] = cursor ? OrderedJson(to_std(*cursor)) : OrderedJson(nullptr);
    return _json(endpoint + QStringLiteral("/v1/admin/directory-sync"), body, _token());
}

Json EvrelleAccountClient::admin_history(const QString& kind, const QString& cursor, const QueryOptions& filters) {
    // The kind is put into the path as it is, so only these two words may get that far.
    if (kind != u"activity" && kind != u"announcements") throw AccountError(QStringLiteral("Invalid administrative history."));
    QList<QPair<QString, QString>> pairs;
    if (!cursor.isEmpty()) pairs.append({QStringLiteral("cursor"), cursor});
    for (const auto& [key, value] : filters)
        if (value && !value->isEmpty()) pairs.append({key, *value});
    return _json(endpoint + QStringLiteral("/v1/admin/") + kind + QLatin1Char('?') + query_text(pairs), std::nullopt, _token());
}

Json EvrelleAccountClient::admin_announcement(const OrderedJson& announcement) {
    return _json(endpoint + QStringLiteral("/v1/admin/announcements"), announcement, _token());
}

}  // namespace evrelle::accounts
