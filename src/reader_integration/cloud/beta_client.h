#pragma once

#include "common/json.h"

#include <QString>
#include <memory>
#include <optional>

namespace evrelle::accounts {
class EvrelleAccountClient;
}

namespace evrelle::reader {

// What the cloud transport needs of an account client. The program's account client stands behind
// `AccountBetaClient`; a synthetic cloud (the self-check's, the tests') implements it directly.
class BetaClient {
public:
    virtual ~BetaClient() = default;

    // The service's base address, without a trailing "/".
    virtual QString endpoint() const = 0;
    // A fresh bearer token; AccountError when signed out or refused.
    virtual QString bearer_token() = 0;
    // One request to a full address: POST of `data` when given, else GET; the answer at most
    // `cap` bytes. AccountError for every failure.
    virtual Json request(const QString& url, const std::optional<OrderedJson>& data, const QString& token, qint64 cap) = 0;
    // POST "/v1/invitations", sent once more with the basic members when the full body is too large.
    virtual Json send_invitation(const OrderedJson& body, const QString& token) = 0;
    // The login this client holds: none when signed out.
    virtual std::optional<QString> refresh_token() const = 0;
    // The stored login as every client of the program sees it now: its sign-in count and whether it
    // holds a login. None when this client keeps no vault.
    struct Login {
        quint64 generation = 0;
        bool signed_in = false;
    };
    virtual std::optional<Login> stored_login() = 0;
    // {"account": …} from the service, and its copy kept for offline use (no request).
    virtual Json profile() = 0;
    virtual std::optional<Json> cached_profile() = 0;
};

// The program's account client behind the transport's interface.
class AccountBetaClient : public BetaClient {
public:
    explicit AccountBetaClient(accounts::EvrelleAccountClient client);
    ~AccountBetaClient() override;

    QString endpoint() const override;
    QString bearer_token() override;
    Json request(const QString& url, const std::optional<OrderedJson>& data, const QString& token, qint64 cap) override;
    Json send_invitation(const OrderedJson& body, const QString& token) override;
    std::optional<QString> refresh_token() const override;
    std::optional<Login> stored_login() override;
    Json profile() override;
    std::optional<Json> cached_profile() override;

    accounts::EvrelleAccountClient& client() { return *client_; }

private:
    std::unique_ptr<accounts::EvrelleAccountClient> client_;
};

// A client without a login that sends nothing: for work on the journals alone (a local reset,
// the developer's offline operations). Every request fails with "Please sign in first."
class OfflineClient : public BetaClient {
public:
    QString endpoint() const override { return {}; }
    QString bearer_token() override;
    Json request(const QString& url, const std::optional<OrderedJson>& data, const QString& token, qint64 cap) override;
    Json send_invitation(const OrderedJson& body, const QString& token) override;
    std::optional<QString> refresh_token() const override { return std::nullopt; }
    std::optional<Login> stored_login() override { return std::nullopt; }
    Json profile() override;
    std::optional<Json> cached_profile() override { return std::nullopt; }
};

// A client from `accounts::account_client()`, the one factory.
std::unique_ptr<BetaClient> account_beta_client();

}  // namespace evrelle::reader
