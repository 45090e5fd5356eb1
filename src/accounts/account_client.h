#pragma once

#include "accounts/vault.h"
#include "common/json.h"

#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace evrelle::accounts {

class HttpConnection;

// The most an answer may hold unless a request passes its own cap.
inline constexpr qint64 DEFAULT_RESPONSE_CAP = 262144;
inline constexpr double DEFAULT_TIMEOUT_SECONDS = 20.0;
inline constexpr const char* TERMS_VERSION = "evrelle-terms-v1";
inline constexpr qint64 COVER_RESPONSE_CAP = (12582912 + 2) / 3 * 4 + 1024;
inline constexpr qint64 INSIGHTS_RESPONSE_CAP = 2097152;
inline constexpr qint64 APPLICATIONS_RESPONSE_CAP = 8388608;
inline constexpr qsizetype MAX_COVER_BYTES = 12582912;
// A listing ends at a null cursor; a service that never gives one is stopped here.
inline constexpr int MAX_PUBLICATION_PAGES = 1000;

// Query keys and values in the caller's order; a value of none is left out.
using QueryOptions = QList<QPair<QString, std::optional<QString>>>;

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
    // The same request with the answer's members in the order the service sent them.
    OrderedJson _ordered_json(const QString& url, const std::optional<OrderedJson>& data = std::nullopt,
                              const QString& token = {}, double timeout = DEFAULT_TIMEOUT_SECONDS,
                              qint64 max_response_bytes = DEFAULT_RESPONSE_CAP);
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

    // Each request below takes one fresh token (unless given one) and refuses what it checks
    // before sending anything, the token exchange included.

    // Every publication row of the token's owner, page after page, in page order.
    Json author_publications(const QString& token = {});
    Json unpublish_publication(const QString& publication_id);
    Json publication_listing(const QString& publication_id);
    Json configure_publication_discovery(const QString& publication_id, const OrderedJson& version, bool listed);
    Json update_publication_listing(const QString& publication_id, const OrderedJson& revision, const OrderedJson& listing);
    // The cover's bytes, strictly Base64-decoded (ValueError otherwise), at most 12582912 of them.
    QByteArray publication_cover(const QString& publication_id);

    // The Insights answers, their member order kept (it breaks ties); one job may pass its token.
    OrderedJson author_insights(const QString& context, const QString& book_id, const QString& token = {});
    OrderedJson insights_snapshots(const QueryOptions& filters = {});
    OrderedJson insights_snapshot(const QString& snapshot_id);
    OrderedJson insights_comparison(const QStringList& book_ids);

    // Sends the invitation; a 413 for one that holds more than the basic members is sent once
    // more with those alone.
    Json send_beta_invitation(const OrderedJson& payload, const QString& token = {});
    // "resend" or "remove"; anything else is a ValueError.
    Json author_invitation_action(const QString& invitation_id, const QString& action);
    Json beta_opportunity(const OrderedJson& metadata);
    // The answer: its `applications` and, from a service that tells, `openDocuments` (the beta
    // reads that take applications now).
    Json beta_applications();
    Json beta_application_action(const QString& invitation_id, bool approve);
    // One page of the invitations the account sent ("/v1/betas?role=author"), members as sent.
    OrderedJson author_betas(const QString& cursor = {}, const QString& token = {});
    // One page of an invitation's final reviews, members as sent.
    OrderedJson beta_completions(const QString& invitation_id, const QString& cursor = {}, const QString& token = {});
    // The notify-then-remove request of a beta read: asked for, read, and finished once every
    // reader acknowledged it.
    Json request_beta_removal(const QString& document_id, const QString& token = {});
    Json beta_removal(const QString& document_id, const QString& token = {});
    Json finish_beta_removal(const QString& document_id, const QString& token = {});

    Json admin_search(const QString& query, const QueryOptions& options = {});
    Json admin_account(const QString& account_id);
    Json admin_action(const QString& account_id, const OrderedJson& action);
    Json admin_sync_directory(const std::optional<QString>& cursor = std::nullopt);
    // `kind` "activity" or "announcements".
    Json admin_history(const QString& kind = QStringLiteral("activity"), const QString& cursor = {},
                       const QueryOptions& filters = {});
    Json admin_announcement(const OrderedJson& announcement);

    bool signed_in() const { return refresh_token && !refresh_token->isEmpty(); }
    // The profile cache beside the login vault.
    AccountVault profile_cache() const;

    Json config;
    AccountVault vault;
    std::optional<QString> refresh_token;
    QString endpoint;
    // How long, in seconds, the last token `_token` gave stays valid, when the service said so.
    std::optional<double> token_lifetime;
    // The Retry-After of the last answer, in seconds, when it gave one: a successful answer may ask
    // for a pause too (a reset still running).
    std::optional<double> last_retry_after;

private:
    // The body of a successful answer; AccountError as `_json` describes otherwise.
    QByteArray _answer(const QString& url, const std::optional<OrderedJson>& data, const QString& token, bool form,
                       double timeout, qint64 max_response_bytes);
    void automatic_sign_out();
    // `url` under the service's address in the settings file, when that moved since this client
    // read it; the client then uses the new address for every later request.
    std::optional<QString> moved_service_url(const QString& url);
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
// missing or unreadable file, ValueError for text that is no JSON object, AccountError
// for the client's refusals.
EvrelleAccountClient account_client();

// The account configuration the factory reads, and the folder it came from (certificates named
// in it are found there). Throws as the factory does.
struct AccountConfiguration {
    Json config;
    QString folder;
};
AccountConfiguration account_configuration();
// The settings file `name` under "assets" of the resource root, or, while its member `key` names
// no service, the per-user "service/" + `name` that scripts/run writes for its local service.
// Throws Error for a missing or unreadable file, ValueError for text that is no JSON object.
AccountConfiguration service_configuration(const QString& name, std::string_view key);
// The certificates a configuration's `trustedCertificates` (one path or a list, relative to
// `folder`) names: trusted beside the system's authorities, never instead of them. Throws Error
// for a file that cannot be read, AccountError for one that holds no PEM certificate.
QList<QSslCertificate> trusted_certificates(const Json& config, const QString& folder);
// The same configuration, or an empty object when none can be read.
Json account_settings();

// Whether beta delivery goes through the account service: always, in this program.
inline bool cloud_enabled() { return true; }

// The sign-in rule of an address: no white space or "@" around one "@", and a "." inside the
// domain with text on both sides.
bool email_address_shaped(const QString& text);

// The first 24 hexadecimal digits of SHA-256 over the identity project id: the vault files' stem.
QString vault_key(const QString& project_id);

}  // namespace evrelle::accounts
