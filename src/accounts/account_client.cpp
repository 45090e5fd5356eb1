/*
 * Signs an author in and out and carries requests to the account and identity services. Requests
 * go through _answer, which turns failures into an AccountError and ends the stored login when the
 * service reports it dead. The refresh token lives in a vault file that several clients of this
 * process may share, while LoginLedger counts the sign-ins and sign-outs of each vault path. A
 * client remembers the count it started from, and _token and while_login_holds store nothing once
 * the count has moved on. Vault and count are read and changed together under the ledger's lock.
 */
#include "accounts/account_client.h"

#include "accounts/account_error.h"
#include "accounts/answer.h"
#include "accounts/login_ledger.h"
#include "accounts/protection.h"
#include "accounts/reliability.h"
#include "accounts/transport.h"
#include "accounts/url_encoding.h"
#include "common/digest.h"
#include "common/json_writer.h"
#include "common/paths.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

namespace evrelle::accounts {

namespace {

// A base address the client may send a login to: https, a host, no user information, query or
// fragment, and no path beyond "/".
bool service_address(const QString& text) {
    if (text.isEmpty() || text.contains(u'@') || text.contains(u'?') || text.contains(u'#') || text.contains(u'\\'))
        return false;
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           (url.path().isEmpty() || url.path() == u"/");
}

QString without_trailing_slash(QString text) {
    if (text.endsWith(u'/')) text.chop(1);
    return text;
}

// Strings go in as they are and other values as their JSON text, so true becomes "true". Data that
// is no object gives an empty body.
QByteArray form_body(const OrderedJson& data) {
    QList<QPair<QString, QString>> pairs;
    if (!data.is_object()) return {};
    for (const auto& [key, value] : data.items())
        pairs.append({to_qstring(key), value.is_string() ? to_qstring(value.get<std::string>()) : to_qstring(write_json(value))});
    // toLatin1 loses characters above U+00FF, so this relies on query_text having escaped them.
    return query_text(pairs).toLatin1();
}

// The error keys that end the stored login in _answer. A key added here signs the author out
// whenever a service answers with it.
bool dead_login_key(const QString& key) {
    return key == u"TOKEN_EXPIRED" || key == u"USER_DISABLED" || key == u"USER_NOT_FOUND" || key == u"INVALID_REFRESH_TOKEN";
}

// Gives an empty text when the answer is no object, so callers test one thing, emptiness, for a
// field they cannot do without.
QString non_empty_text(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    return json_text(object, key);
}

[[noreturn]] void unexpected_response() { throw AccountError(QString::fromUtf8(UNEXPECTED_RESPONSE_MESSAGE)); }
[[noreturn]] void not_signed_in() { throw AccountError(QStringLiteral("Please sign in first.")); }

Json read_configuration(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    // At most 1 MiB is read; a longer file is cut there and normally fails to parse below.
    const QByteArray bytes = file.read(1024 * 1024);
    // Decoded only to learn whether the bytes are valid UTF-8; the text is dropped. Stateless
    // makes a sequence cut off at the end count as an error instead of waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(bytes);
    const std::optional<Json> value = utf8.hasError() ? std::nullopt : parse_json(bytes);
    if (!value || !value->is_object())
        throw ValueError(QStringLiteral("The settings in %1 are not a JSON object.").arg(path));
    return *value;
}

// Moves a vault this user can no longer open out of the way, keeping its bytes.
void set_aside(const QString& path) {
    // Leaving before the removal below keeps an earlier set-aside copy when there is nothing new
    // to replace it.
    if (!QFileInfo::exists(path)) return;
    const QString aside = path + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so the older copy has to go first. Only the latest
    // unreadable file is kept.
    QFile::remove(aside);
    QFile::rename(path, aside);
}

}  // namespace

// The setting may be one file name or a list of them; list items that are not strings are skipped,
// and no setting gives an empty list. Names are relative to the settings file's folder, or to the
// current directory when no folder is given. One unreadable file fails the whole call.
QList<QSslCertificate> trusted_certificates(const Json& config, const QString& folder) {
    QStringList names;
    const Json& listed = json_member(config, "trustedCertificates", null_json());
    if (listed.is_string()) names << json_text(listed);
    if (listed.is_array())
        for (const Json& item : listed)
            if (item.is_string()) names << json_text(item);
    QList<QSslCertificate> trusted;
    for (const QString& name : names) {
        const QString path = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        const QList<QSslCertificate> found = QSslCertificate::fromData(file.read(4 * 1024 * 1024), QSsl::Pem);
        // A file that was listed but holds no PEM certificate is an error, not an empty
        // contribution.
        if (found.isEmpty()) throw AccountError(QString::fromUtf8(UNAVAILABLE_MESSAGE));
        trusted += found;
    }
    return trusted;
}

// One ledger for the whole process, which is what lets clients on the same vault notice each
// other.
LoginLedger& LoginLedger::instance() {
    static LoginLedger ledger;
    return ledger;
}

// A path never advanced counts as 0. The absolute path is the key, so a relative and an absolute
// spelling share one count. Neither this nor advance takes the lock; callers hold it.
quint64 LoginLedger::generation(const QString& vault_path) const {
    const auto found = generations_.find(QFileInfo(vault_path).absoluteFilePath());
    return found == generations_.end() ? 0 : found->second;
}

quint64 LoginLedger::advance(const QString& vault_path) { return ++generations_[QFileInfo(vault_path).absoluteFilePath()]; }

bool email_address_shaped(const QString& text) {
    static const QRegularExpression address(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return address.match(text).hasMatch();
}

// 24 hex digits, 96 bits of the digest, give a file name free of whatever characters the id holds.
// A change here would leave existing vaults unfound under their old names.
QString vault_key(const QString& project_id) { return QString::fromLatin1(sha256_hex(project_id.toUtf8()).left(24)); }

EvrelleAccountClient::EvrelleAccountClient(Json config_, AccountVault vault_, const QString& config_folder)
    : config(std::move(config_)), vault(std::move(vault_)) {
    AccountVault::sweep_stale_temporaries(vault.path);
    AccountVault::sweep_stale_temporaries(profile_cache().path);
    {
        LoginLedger& ledger = LoginLedger::instance();
        const auto lock = ledger.lock();
        // The count and the token are read under one lock so that they belong together. A sign-out
        // between the two reads could pair an ended login with the new count, and _token would
        // then accept it.
        generation_ = ledger.generation(vault.path);
        try {
            refresh_token = vault.load();
        } catch (const KeyUnavailableError&) {
            // Passed on with the vault left in place; this handler stands first so that the one
            // below cannot set the files aside for it.
            throw;
        } catch (const AccountError&) {
            // Reported once: the files are set aside, so the next client starts signed out.
            set_aside(vault.path);
            set_aside(profile_cache().path);
            // Clients that loaded this vault earlier now hold an outdated count and can no longer
            // write to it.
            ledger.advance(vault.path);
            throw;
        }
    }
    const QString accounts_url = json_text(json_member(config, "accountsUrl", null_json()));
    const QString identity_url = json_text(json_member(config, "identityUrl", null_json()));
    api_key_ = json_text(json_member(config, "firebaseApiKey", null_json()));
    const QString project = json_text(json_member(config, "firebaseProjectId", null_json()));
    // Both addresses, the key and the project are required; without any one of them no client is
    // built.
    if (!service_address(accounts_url) || !service_address(identity_url) || api_key_.isEmpty() || project.isEmpty())
        throw AccountError(QString::fromUtf8(UNAVAILABLE_MESSAGE));
    endpoint = without_trailing_slash(accounts_url);
    identity_ = without_trailing_slash(identity_url);
    connection_ = std::make_unique<HttpConnection>(trusted_certificates(config, config_folder));
}

// Defined here, where HttpConnection is a complete type, as destroying connection_ requires.
EvrelleAccountClient::~EvrelleAccountClient() = default;
EvrelleAccountClient::EvrelleAccountClient(EvrelleAccountClient&&) noexcept = default;
EvrelleAccountClient& EvrelleAccountClient::operator=(EvrelleAccountClient&&) noexcept = default;

AccountVault EvrelleAccountClient::profile_cache() const { return vault.sibling(QStringLiteral("-profile.dat")); }

// An answer that arrived but cannot be decoded is reported as unreachable, just like no answer.
Json EvrelleAccountClient::_json(const QString& url, const std::optional<OrderedJson>& data, const QString& token, bool form,
                                 double timeout, qint64 max_response_bytes) {
    std::optional<Json> value = decode_answer(_answer(url, data, token, form, timeout, max_response_bytes));
    if (!value) throw AccountError(QString::fromUtf8(UNREACHABLE_MESSAGE));
    return std::move(*value);
}

// The counterpart of _json for callers that need the members in the order they were sent. The
// request body is always JSON here, never a form.
OrderedJson EvrelleAccountClient::_ordered_json(const QString& url, const std::optional<OrderedJson>& data,
                                                const QString& token, double timeout, qint64 max_response_bytes) {
    std::optional<OrderedJson> value =
        decode_ordered_answer(_answer(url, data, token, false, timeout, max_response_bytes));
    if (!value) throw AccountError(QString::fromUtf8(UNREACHABLE_MESSAGE));
    return std::move(*value);
}

// Sends one request and returns the body of a 2xx answer; everything else throws, apart from the
// password-reset case below. It may change the client on the way: a moved local service updates
// the addresses, and a dead login clears refresh_token.
QByteArray EvrelleAccountClient::_answer(const QString& url, const std::optional<OrderedJson>& data, const QString& token,
                                         bool form, double timeout, qint64 max_response_bytes) {
    HttpRequest request;
    request.url = QUrl(url, QUrl::StrictMode);
    // A bearer token never travels in the clear, whatever address a caller builds.
    if (!request.url.isValid() || request.url.scheme() != u"https" || request.url.host().isEmpty())
        throw AccountError(QString::fromUtf8(UNREACHABLE_MESSAGE));
    request.content_type = form ? "application/x-www-form-urlencoded" : "application/json";
    request.token = token;
    if (data) request.body = form ? form_body(*data) : QByteArray::fromStdString(write_json(*data, JsonStyle::ordinary()));
    request.timeout = timeout;
    // A negative limit would make no sense to the transport, so it becomes 0.
    request.max_response_bytes = std::max<qint64>(max_response_bytes, 0);
    HttpReply reply = connection_->send(request);
    // A local service started again on another port says so in its settings file: a refused
    // connection looks there once before the author is told the service is not running.
    if (!reply.status && reply.refused_here) {
        // Tried once: the second reply replaces the first and is judged below like any other, even
        // if it was refused again.
        if (const std::optional<QString> moved = moved_service_url(url)) {
            request.url = QUrl(*moved, QUrl::StrictMode);
            reply = connection_->send(request);
        }
    }

    // Overwritten on each exchange, so a wait from an earlier answer does not linger.
    last_retry_after = reply.retry_after ? retry_after(reply.retry_after) : std::nullopt;
    if (!reply.status)
        throw AccountError(QString::fromUtf8(reply.refused_here ? LOCAL_SERVICE_DOWN_MESSAGE : UNREACHABLE_MESSAGE));
    const int status = *reply.status;
    if (status >= 200 && status <= 299) {
        // Tested before completeness, so that an oversized answer is called unexpected and not a
        // lost connection.
        if (reply.over_cap) unexpected_response();
        if (!reply.body_complete) throw AccountError(QString::fromUtf8(UNREACHABLE_MESSAGE));
        return reply.body;
    }
    // Reported instead of followed, since the new target would otherwise receive the token and the
    // body.
    if (status >= 300 && status <= 399 && !reply.location.isEmpty())
        throw AccountError(QStringLiteral("Account service returned an unexpected redirect."));

    // An error body past the cap has no detail: it is cut, never held whole.
    const std::optional<Json> detail = reply.body_complete ? error_detail(reply.body) : std::nullopt;
    const std::optional<QString> detail_text =
        detail && detail->is_string() ? std::optional<QString>(json_text(*detail)) : std::nullopt;
    if (detail_text) {
        const QString key = detail_key(*detail_text);
        // An unknown address in a password reset answers as success, so the result does not reveal
        // whether an account exists for it.
        if (key == u"EMAIL_NOT_FOUND" && data && data->is_object() &&
            json_member(to_sorted(*data), "requestType", null_json()) == "PASSWORD_RESET")
            return QByteArrayLiteral("{}");
        // The login ends before the message is thrown. This also clears refresh_token, so a 401
        // further down finds nothing left to sign out.
        if (dead_login_key(key) && signed_in()) automatic_sign_out();
        const QString message = identity_message(key);
        if (!message.isEmpty()) throw AccountError(message);
    }
    const std::optional<double> wait = last_retry_after;
    if (status == 401 && signed_in()) automatic_sign_out();
    // For these statuses the service's own sentence is shown when it has one. Others, such as 500,
    // get the general message for their status.
    const bool own_sentence = status == 400 || status == 401 || status == 403 || status == 409 || status == 503;
    if (own_sentence && detail_text && !detail_text->trimmed().isEmpty())
        throw AccountError(detail_text->trimmed(), status, wait);
    throw AccountError(status_message(status), status, wait);
}

// Reads the settings again and, if the service `url` belongs to has a new address there, gives
// `url` under that address and adopts both new addresses. Unreadable or unacceptable settings, or
// an unchanged address, give none, and the first failure stands.
std::optional<QString> EvrelleAccountClient::moved_service_url(const QString& url) {
    Json fresh;
    try {
        fresh = account_configuration().config;
    } catch (const Error&) {
        return std::nullopt;
    }
    const QString accounts_url = json_text(json_member(fresh, "accountsUrl", null_json()));
    const QString identity_url = json_text(json_member(fresh, "identityUrl", null_json()));
    if (!service_address(accounts_url) || !service_address(identity_url)) return std::nullopt;
    const QString accounts = without_trailing_slash(accounts_url);
    const QString identity = without_trailing_slash(identity_url);
    // The same path under the new address; "https://host:4000" is no prefix of "https://host:40001/…".
    const auto rebased = [&](const QString& base, const QString& moved_base) -> std::optional<QString> {
        if (moved_base == base || !url.startsWith(base)) return std::nullopt;
        const QString rest = url.mid(base.size());
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && !rest.startsWith(QLatin1Char('?'))) return std::nullopt;
        return moved_base + rest;
    };
    std::optional<QString> moved = rebased(endpoint, accounts);
    if (!moved) moved = rebased(identity_, identity);
    if (!moved) return std::nullopt;
    // Changed only once a match is certain, so a failed lookup leaves the client as it was.
    // connection_ is not rebuilt and keeps the certificates it was made with.
    endpoint = accounts;
    identity_ = identity;
    config["accountsUrl"] = fresh["accountsUrl"];
    config["identityUrl"] = fresh["identityUrl"];
    return moved;
}

Json EvrelleAccountClient::_auth(const QString& action, const OrderedJson& data) {
    return _json(identity_ + QStringLiteral("/v1/accounts:") + action + QStringLiteral("?key=") + percent_encoded(api_key_),
                 data);
}

// Trades the refresh token for a short-lived id token and stores the refresh token that comes
// back. The exchange runs without the ledger's lock, so the login may have changed meanwhile and
// is checked again before anything is saved.
QString EvrelleAccountClient::_token() {
    if (!signed_in()) not_signed_in();
    // A copy, because _answer may clear refresh_token, and because the vault is compared below
    // with the token that was actually sent.
    const QString presented = *refresh_token;
    OrderedJson form = OrderedJson::object();
    form["grant_type"] = "refresh_token";
    form["refresh_token"] = to_std(presented);
    const Json answer = _json(identity_ + QStringLiteral("/v1/token?key=") + percent_encoded(api_key_),
                              form, {}, true);
    const QString rotated = non_empty_text(answer, "refresh_token");
    const QString id_token = non_empty_text(answer, "id_token");
    if (rotated.isEmpty() || id_token.isEmpty()) unexpected_response();
    const Json& lifetime = json_member(answer, "expires_in", null_json());
    // The lifetime may come as the text "3600" or as a number. Anything else, or a value not above
    // 0, leaves it unknown.
    const double seconds = lifetime.is_string() ? json_text(lifetime).toDouble() : json_number(lifetime).value_or(0);
    token_lifetime = seconds > 0 ? std::optional<double>(seconds) : std::nullopt;

    LoginLedger& ledger = LoginLedger::instance();
    const auto lock = ledger.lock();
    if (ledger.generation(vault.path) != generation_) {
        // The author signed out (or in) since this client loaded the login: storing the rotated
        // token would bring the ended login back.
        refresh_token.reset();
        not_signed_in();
    }
    std::optional<QString> stored;
    try {
        stored = vault.load();
    } catch (const AccountError&) {
        // An unreadable vault counts as an empty one, which ends in "not signed in" below.
        stored.reset();
    }
    // Say two clients both loaded token A. The first stores B; the second then finds B where it
    // sent A, drops its own rotated token and takes B. Rotation does not advance the ledger, so
    // both still pass the count check above.
    if (stored == presented) {
        vault.save(rotated);
        refresh_token = rotated;
    } else if (stored && !stored->isEmpty()) {
        // Another job of the same login rotated first; its token is the login's now.
        refresh_token = stored;
    } else {
        refresh_token.reset();
        not_signed_in();
    }
    return id_token;
}

// Runs `write` only while the vault still holds `expected` and nobody has signed in or out since
// this client took its count. The lock is held throughout, so no sign-out through the ledger can
// fall between check and write. False means that nothing was written.
bool EvrelleAccountClient::while_login_holds(const std::optional<QString>& expected, const std::function<void()>& write) {
    LoginLedger& ledger = LoginLedger::instance();
    const auto lock = ledger.lock();
    if (ledger.generation(vault.path) != generation_ || !expected || expected->isEmpty()) return false;
    try {
        if (vault.load() != expected) return false;
    } catch (const AccountError&) {
        return false;
    }
    write();
    return true;
}

void EvrelleAccountClient::automatic_sign_out() {
    // Kept before the reset, since the comparison with the vault below needs it.
    const std::optional<QString> held = refresh_token;
    refresh_token.reset();
    LoginLedger& ledger = LoginLedger::instance();
    const auto lock = ledger.lock();
    std::optional<QString> stored;
    try {
        stored = vault.load();
    } catch (const AccountError&) {
        return;
    }
    // Another client may hold a newer login by now; only this client's own login ends here.
    if (!stored || stored != held) return;
    vault.save(std::nullopt);
    try {
        profile_cache().save(std::nullopt);
    } catch (const Error&) {
    }
    // generation_ is left behind on purpose of the check in while_login_holds: this client can
    // store nothing more until sign_in gives it a new count.
    ledger.advance(vault.path);
}

Json EvrelleAccountClient::sign_in(const QString& email, const QString& password, bool create) {
    const QString trimmed = email.trimmed();
    if (!email_address_shaped(trimmed)) throw AccountError(QStringLiteral("Enter a valid email address."));
    // Trimmed only for this test; the password is sent exactly as typed.
    if (password.trimmed().isEmpty()) throw AccountError(QStringLiteral("Enter your password."));
    // Only a new account is held to the length; signing in with a shorter password still reaches
    // the service. Code points are counted, so an emoji that takes two QChars counts once.
    if (create && code_point_count(password) < 8)
        throw AccountError(QStringLiteral("Your password must contain at least 8 characters."));
    OrderedJson request = OrderedJson::object();
    request["email"] = to_std(trimmed.toLower());
    request["password"] = to_std(password);
    request["returnSecureToken"] = true;
    const Json answer = _auth(create ? QStringLiteral("signUp") : QStringLiteral("signInWithPassword"), request);
    const QString token = non_empty_text(answer, "refreshToken");
    if (token.isEmpty()) unexpected_response();
    {
        LoginLedger& ledger = LoginLedger::instance();
        const auto lock = ledger.lock();
        // Saved before the count advances: if saving throws, the earlier login and its clients
        // stay as they were. Afterwards clients with the old count are shut out, and this one
        // adopts the new count.
        vault.save(token);
        generation_ = ledger.advance(vault.path);
        refresh_token = token;
        try {
            // The cached profile belongs to the previous login. Failing to clear it does not undo
            // the sign-in.
            profile_cache().save(std::nullopt);
        } catch (const Error&) {
        }
    }
    // The lock ended with the block above and is not held over these calls. If one of them throws,
    // the login is already stored.
    if (create) send_verification();
    return profile();
}

// Ends whatever login the vault holds, even one stored by another client, where automatic_sign_out
// ends only its own.
void EvrelleAccountClient::sign_out() {
    refresh_token.reset();
    LoginLedger& ledger = LoginLedger::instance();
    const auto lock = ledger.lock();
    // Advanced before the vault is emptied, so that other clients are shut out even if saving
    // throws.
    ledger.advance(vault.path);
    vault.save(std::nullopt);
    try {
        profile_cache().save(std::nullopt);
    } catch (const Error&) {
    }
}

AccountConfiguration service_configuration(const QString& name, std::string_view key) {
    QString path = asset_path(name);
    Json config = read_configuration(path);
    // A build that names no service reaches the local one scripts/run starts, when there is one.
    if (json_text(json_member(config, key, null_json())).isEmpty()) {
        const QString data_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        const QString local = QDir(data_folder).filePath(QStringLiteral("service/") + name);
        if (QFileInfo::exists(local)) {
            // The path follows the file in use, because the folder returned below is where
            // certificate names are looked up.
            path = local;
            config = read_configuration(local);
        }
    }
    return {std::move(config), QFileInfo(path).absolutePath()};
}

AccountConfiguration account_configuration() { return service_configuration(QStringLiteral("accounts.json"), "accountsUrl"); }

// For callers that can do without settings: an Error gives an empty object, in which every key is
// simply missing.
Json account_settings() {
    try {
        return account_configuration().config;
    } catch (const Error&) {
        return Json::object();
    }
}

EvrelleAccountClient account_client() {
    AccountConfiguration configuration = account_configuration();
    const QString data_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Read before the configuration is moved into the client below. The vault's name comes from
    // the project id, so each project keeps a login of its own.
    const QString project = json_text(json_member(configuration.config, "firebaseProjectId", null_json()));
    AccountVault vault(QDir(data_folder).filePath(QStringLiteral("accounts/") + vault_key(project) + QStringLiteral(".dat")));
    return EvrelleAccountClient(std::move(configuration.config), std::move(vault), configuration.folder);
}

}  // namespace evrelle::accounts
