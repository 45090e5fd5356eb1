#pragma once
// A synthetic account service behind the transport's client interface: answers by path, keeps a
// log of every request, and lets a test move the stored login.

#include "accounts/account_error.h"
#include "common/json.h"
#include "reader_integration/cloud/beta_client.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace evrelle::reader::testing {

inline const char* const AUTHOR = "author-1";

class FakeCloud : public BetaClient {
public:
    // The answer to one request; `body` is none for a GET. Unknown paths answer 404.
    using Route = std::function<Json(const QString& path, const std::optional<Json>& body)>;

    QString endpoint() const override { return QStringLiteral("https://cloud.test"); }
    QString bearer_token() override {
        ++tokens;
        if (!refresh) throw accounts::AccountError(QStringLiteral("Please sign in first."));
        // Every exchange rotates the refresh token, as the real client does.
        refresh = QStringLiteral("refresh-%1").arg(tokens);
        return QStringLiteral("bearer");
    }
    Json request(const QString& url, const std::optional<OrderedJson>& data, const QString&, qint64 cap) override {
        const QString path = url.mid(endpoint().size());
        log.push_back((data ? QStringLiteral("POST ") : QStringLiteral("GET ")) + path);
        caps.push_back(cap);
        if (before_answer) before_answer();
        const std::optional<Json> body = data ? std::optional<Json>(to_sorted(*data)) : std::nullopt;
        const QString route = path.section(u'?', 0, 0);
        if (route == u"/v1/account" && !routes.count(route)) return account;
        if (route == u"/v1/reader/purges" && !routes.count(route)) return Json{{"purges", purges}};
        if (const auto exact = routes.find(route); exact != routes.end()) return exact->second(path, body);
        for (const auto& [prefix, answer] : routes)
            if (prefix.endsWith(u'*') && route.startsWith(prefix.chopped(1))) return answer(path, body);
        throw accounts::AccountError(QStringLiteral("Not found."), 404);
    }
    Json send_invitation(const OrderedJson& body, const QString& token) override {
        return request(endpoint() + QStringLiteral("/v1/invitations"), body, token, 262144);
    }
    std::optional<QString> refresh_token() const override { return refresh; }
    std::optional<Login> stored_login() override { return login; }
    Json profile() override {
        log.push_back(QStringLiteral("GET /v1/account"));
        return Json{{"account", account}};
    }
    std::optional<Json> cached_profile() override { return Json{{"account", account}}; }

    // Requests of one path (without the query), in order.
    int count(const QString& entry) const { return int(log.filter(entry).size()); }

    std::map<QString, Route> routes;
    Json account{{"accountId", AUTHOR}, {"emailVerified", true}, {"notificationProtocol", 1}};
    Json purges = Json::array();
    std::optional<QString> refresh = QStringLiteral("refresh-0");
    std::optional<Login> login = Login{1, true};
    std::function<void()> before_answer;
    QStringList log;
    std::vector<qint64> caps;
    int tokens = 0;
};

// A fresh invitation id of the right shape, distinct per seed.
inline QString invitation_id(int seed) { return QStringLiteral("inv%1").arg(seed, 40, 10, QLatin1Char('0')); }

}  // namespace evrelle::reader::testing
