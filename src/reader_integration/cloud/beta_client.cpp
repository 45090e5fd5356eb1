/*
 * Adapts the account client to the interface the cloud transport works against, and supplies a
 * second implementation that has no login. The first forwards to the one client object it owns,
 * adapting little more than the argument list of a request and the form in which the stored login
 * is told. The second throws the same AccountError from whatever would need the service.
 */
#include "reader_integration/cloud/beta_client.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/login_ledger.h"
#include "common/error.h"

namespace evrelle::reader {

AccountBetaClient::AccountBetaClient(accounts::EvrelleAccountClient client)
    : client_(std::make_unique<accounts::EvrelleAccountClient>(std::move(client))) {}

// Defaulted here rather than in the header, which only forward-declares the account client:
// deleting it through the unique_ptr needs the complete type.
AccountBetaClient::~AccountBetaClient() = default;

QString AccountBetaClient::endpoint() const { return client_->endpoint; }

QString AccountBetaClient::bearer_token() { return client_->_token(); }

Json AccountBetaClient::request(const QString& url, const std::optional<OrderedJson>& data, const QString& token,
                                qint64 cap) {
    return client_->_json(url, data, token, false, accounts::DEFAULT_TIMEOUT_SECONDS, cap);
}

Json AccountBetaClient::send_invitation(const OrderedJson& body, const QString& token) {
    return client_->send_beta_invitation(body, token);
}

std::optional<QString> AccountBetaClient::refresh_token() const {
    if (!client_->signed_in()) return std::nullopt;
    return client_->refresh_token;
}

// The inner block gives the ledger's lock back before the vault is opened, so a slow vault does
// not hold up others waiting for the ledger. An absent and an empty stored token both count as no
// login.
std::optional<BetaClient::Login> AccountBetaClient::stored_login() {
    Login login;
    accounts::LoginLedger& ledger = accounts::LoginLedger::instance();
    {
        const auto lock = ledger.lock();
        login.generation = ledger.generation(client_->vault.path);
    }
    try {
        const std::optional<QString> stored = client_->vault.load();
        login.signed_in = stored && !stored->isEmpty();
    } catch (const Error&) {
        // A login this user can no longer open is no login.
        login.signed_in = false;
    }
    return login;
}

Json AccountBetaClient::profile() { return client_->profile(); }

std::optional<Json> AccountBetaClient::cached_profile() { return client_->cached_profile(); }

namespace {
// Being noreturn, it lets the callers below declare a result yet have no return statement.
[[noreturn]] void signed_out() { throw accounts::AccountError(QStringLiteral("Please sign in first.")); }
}  // namespace

QString OfflineClient::bearer_token() { signed_out(); }
Json OfflineClient::request(const QString&, const std::optional<OrderedJson>&, const QString&, qint64) { signed_out(); }
Json OfflineClient::send_invitation(const OrderedJson&, const QString&) { signed_out(); }
Json OfflineClient::profile() { signed_out(); }

std::unique_ptr<BetaClient> account_beta_client() {
    return std::make_unique<AccountBetaClient>(accounts::account_client());
}

}  // namespace evrelle::reader
