#pragma once

#include "accounts/vault.h"
#include "common/json.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace evrelle::accounts {

class HttpConnection;

// The most an answer may hold unless a request passes its own cap.
inline constexpr qint64 DEFAULT_RESPONSE_CAP = 262144;
inline constexpr double DEFAULT_TIMEOUT_SECONDS = 20.0;
inline constexpr const char* TERMS_VERSION = "evrelle-terms-v1";

// The program's one road to the identity service and the hosted account service. Blocking: each
// call runs its HTTPS requests on the calling thread, so callers run it on workers. A client
// serves one job on one thread at a time; each job builds its own through `account_client()`.
class EvrelleAccountClient {
public:
    // Loads the login first (an unreadable one is set aside and reported), then refuses a
    // configuration whose addresses or identity keys do not pass with AccountError.
    // `config_folder` resolves the relative paths of `trustedCertificates`.
    EvrelleAccountClient(Json config, AccountVault vault, const QString& config_folder = {});
    ~EvrelleAccountClient();
    EvrelleAccountClient(EvrelleAccountClient&&) noexcept;
    EvrelleAccountClient& operator=(EvrelleAccountClient&&) noexcept;

    // One request to a full address; POST with `data`, GET without. The decoded answer, or
    // AccountError as the service's answer maps (a 401 or a dead login signs out first).
    Json _json(const QString& url, const std::optional<OrderedJson>& data = std::nullopt, const QString& token = {},
               bool form = false, double timeout = DEFAULT_TIMEOUT_SECONDS, qint64 max_response_bytes = DEFAULT_RESPONSE_CAP);
    // One identity-service account call ("signUp", "signInWithPassword", "sendOobCode").
    Json _auth(const QString& action, const OrderedJson& data);
    // A fresh ID token; the rotated refresh token is stored while the login is still this one.
    QString _token();

    // Signs in, or creates the account; gives the account profile.
    Json sign_in(const QString& email, const QString& password, bool create = false);
    // Forgets the login on this computer; nothing is sent.
    void sign_out();

    // {"account": …} from the service; the profile cache is rewritten while the login holds.
    Json profile();
    // Records that the account agreed to the current terms, then gives the new profile.
    Json accept_terms();
    // The last profile with `roles` and `administrative` removed and `offlineCached` true; none
    // when signed out or when there is none. Never fails, never sends.
    std::optional<Json> cached_profile();
    void send_verification();
    void reset_password(const QString& email);

    bool signed_in() const { return refresh_token && !refresh_token->isEmpty(); }
    // The profile cache beside the login vault.
    AccountVault profile_cache() const;

    Json config;
    AccountVault vault;
    std::optional<QString> refresh_token;
    QString endpoint;

private:
    void automatic_sign_out();
    // Runs `write` under the process-wide login lock while the vault still holds `expected` and
    // no sign-out happened since this client loaded it; whether it ran.
    bool while_login_holds(const std::optional<QString>& expected, const std::function<void()>& write);

    QString identity_;
    QString api_key_;
    quint64 generation_ = 0;
    std::unique_ptr<HttpConnection> connection_;
};

// The factory: the configuration "assets/accounts.json" under the resource root (or, while it
// names no service, the per-user "service/accounts.json" a local service wrote), the login vault
// in "accounts" of the per-user data folder named by the identity project. Throws Error for a
// missing or unreadable file, AccountValueError for text that is no JSON object, AccountError
// for the client's refusals.
EvrelleAccountClient account_client();

// The first 24 hexadecimal digits of SHA-256 over the identity project id: the vault files' stem.
QString vault_key(const QString& project_id);

}  // namespace evrelle::accounts
