#include "service/identity.h"

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/error.h"
#include "common/text.h"
#include "service/crypto.h"
#include "service/database.h"
#include "service/state.h"
#include "service/store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <string>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace evrelle::service {

namespace {

constexpr int MIN_PASSWORD_POINTS = 6;
constexpr int MAX_EMAIL_POINTS = 254;
constexpr int FAILURE_WINDOW_SECONDS = 15 * 60;
// Failures are counted per address and client, so a stranger's guesses never slow the owner
// elsewhere. Past MAX_FAILURES of one address the client waits before each next try, twice as
// long each time up to the longest delay (90 s): a guesser gets about twenty tries per window, while the
// owner, who may share the client's address, waits at most that long for a right password.
// Counted per client across addresses too, one spraying many addresses is slowed (one attempt
// per SLOW_SECONDS) and then refused for the window; not on a service that listens on loopback
// only, where every program of the one user shares 127.0.0.1.
constexpr int MAX_FAILURES = 10;
// Failures of one address from any client: past MAX_ACCOUNT_FAILURES the address is under attack,
// and each further try waits the same growing delay (at most the settings' `max_try_delay_seconds`).
// The delay is a turn per client address group (all of loopback, an IPv4 /24, an IPv6 /64), not
// one for the whole account: a guesser's requests take only its own group's turns, so an owner
// elsewhere is never held by them. Within a group, a client that has not failed for the address yet
// waits for the group's newcomers' turn instead, which a guesser that keeps its addresses leaves
// free. A guesser who changes its source address (any of 127/8 on this computer, the hosts of a
// /24) is slowed all the same, to two turns per delay for its group.
constexpr int MAX_ACCOUNT_FAILURES = 30;
constexpr int SLOW_CLIENT_FAILURES = 20;
constexpr int MAX_CLIENT_FAILURES = 60;
constexpr int SLOW_SECONDS = 5;
constexpr int CODE_SECONDS = 3600;
constexpr std::int64_t UNUSED_FAMILY_SECONDS = 30LL * 24 * 3600;

const QString VERIFY_EMAIL = QStringLiteral("VERIFY_EMAIL");
const QString PASSWORD_RESET = QStringLiteral("PASSWORD_RESET");

Response refused(const char* key) { return error_response(400, QString::fromLatin1(key)); }

Response weak_password() { return refused("WEAK_PASSWORD : Password should be at least 6 characters"); }

// A failure the request cannot mend; the identity service's own key.
struct Refusal {
    const char* key;
};

// The key under which session writers take turns on a shared database.
const std::string SESSIONS_LOCK = "sessions";

struct Session {
    QByteArray id_token;
    QByteArray refresh_token;
};

QByteArray id_token_for(const ServiceState& state, const QString& account_id) {
    const std::int64_t issued = ServiceState::now();
    return sign_id_token(state.signing_key(), account_id, issued, issued + ID_TOKEN_SECONDS);
}

// A new family with its first refresh token, inside the caller's write transaction.
Session open_session(Store& store, ServiceState& state, const QString& account_id, std::int64_t now) {
    const QByteArray refresh = random_token();
    const QByteArray digest = token_digest(refresh);
    const QString family = QString::fromLatin1(random_token());
    store.insert_family(TokenFamily{family, account_id, digest, now, false});
    store.insert_token(digest, family, now);
    return Session{id_token_for(state, account_id), refresh};
}

// The token that replaces the one whose digest is `previous`: made from the family and that
// digest under the service's key, so any instance can make it again for a second job of the
// same login, and none keeps it in clear.
QByteArray successor(const ServiceState& state, const QString& family, const QByteArray& previous) {
    return derived_token(state.signing_key(), family.toLatin1() + '/' + previous);
}

// A new current token for a family, retiring the one that was current.
QByteArray rotate(Store& store, ServiceState& state, const TokenFamily& family, std::int64_t now) {
    const QByteArray refresh = successor(state, family.id, family.current_digest);
    const QByteArray digest = token_digest(refresh);
    store.insert_token(digest, family.id, now);
    store.retire_token(family.current_digest, now);
    store.rotate_family(family.id, family.current_digest, digest, now);
    return refresh;
}

Json signed_in_answer(const Account& account, const Session& session) {
    return Json{{"kind", "identitytoolkit#VerifyPasswordResponse"},
                {"localId", account.id.toStdString()},
                {"email", account.email.toStdString()},
                {"idToken", session.id_token.toStdString()},
                {"refreshToken", session.refresh_token.toStdString()},
                {"expiresIn", std::to_string(ID_TOKEN_SECONDS)},
                {"registered", true}};
}

std::optional<QString> text_member(const Json& body, const char* key) {
    const Json& value = json_member(body, key, null_json());
    if (!value.is_string()) return std::nullopt;
    return json_text(value);
}

QString new_account_id() {
    // 28 characters of [A-Za-z0-9_-], the length and alphabet identity services use for ids.
    return QString::fromLatin1(random_token().left(28));
}

Response sign_up(const Json& body, ServiceState& state) {
    const QString email = normalized_email(text_member(body, "email").value_or(QString()));
    if (!valid_email(email)) return refused("INVALID_EMAIL");
    const std::optional<QString> password = text_member(body, "password");
    if (!password || code_point_count(*password) < MIN_PASSWORD_POINTS) return weak_password();
    Store& store = state.store();
    if (store.account_by_email(email)) return refused("EMAIL_EXISTS");
    const QByteArray hash = hash_password(password->toUtf8());
    const std::int64_t moment = ServiceState::now();
    Account account;
    account.id = new_account_id();
    account.email = email;
    account.password_hash = hash;
    account.email_verified = state.settings().verify_at_sign_up;
    account.created_at = now();
    account.last_login_at = account.created_at;
    const std::optional<Session> session = db::write_transaction(store.database(), [&]() -> std::optional<Session> {
        // Another sign-up may have taken the address while the password was hashed.
        if (store.account_by_email(email)) return std::nullopt;
        store.insert_account(account);
        store.set_last_login(account.id, account.last_login_at);
        return open_session(store, state, account.id, moment);
    });
    if (!session) return refused("EMAIL_EXISTS");
    Json answer = signed_in_answer(account, *session);
    answer["kind"] = "identitytoolkit#SignupNewUserResponse";
    answer.erase("registered");
    return json_response(200, answer);
}

// Whether the rules across addresses apply to a client.
bool client_rules_apply(const QString& client, const ServiceState& state) {
    return !state.settings().loopback_only || !QHostAddress(client).isLoopback();
}

// The delay after `failures` past `threshold`: twice as long with each, up to `longest` seconds.
std::int64_t growing_delay(int failures, int threshold, std::int64_t longest) {
    const int doublings = qMin(failures - threshold, 16);
    return qMin(std::int64_t(1) << doublings, longest);
}

// Seconds the client must wait before it may try a password; 0 when it may try now.
std::int64_t wait_before_try(const SignInFailures& failures, std::int64_t moment, bool client_rules, std::int64_t longest) {
    std::int64_t wait = 0;
    if (failures.for_address > MAX_FAILURES) {
        wait = failures.last_for_address + growing_delay(failures.for_address, MAX_FAILURES, longest) - moment;
    }
    if (failures.for_account > MAX_ACCOUNT_FAILURES) {
        // The group's own turn: of its clients that failed already, or of its newcomers.
        const std::int64_t turn = failures.for_address > 0 ? failures.last_for_group : failures.last_newcomer_in_group;
        if (turn > 0) wait = qMax(wait, turn + growing_delay(failures.for_account, MAX_ACCOUNT_FAILURES, longest) - moment);
    }
    if (client_rules && failures.from_client >= MAX_CLIENT_FAILURES) {
        wait = qMax(wait, failures.last_from_client + FAILURE_WINDOW_SECONDS - moment);
    } else if (client_rules && failures.from_client >= SLOW_CLIENT_FAILURES) {
        wait = qMax(wait, failures.last_from_client + SLOW_SECONDS - moment);
    }
    return qMax<std::int64_t>(wait, 0);
}

// Whether the next failure of this client could start or lengthen a wait: such a try takes its
// turn before its password is checked, so that requests in flight together get one turn, not one each.
bool takes_turn(const SignInFailures& failures, bool client_rules) {
    return failures.for_address >= MAX_FAILURES || failures.for_account >= MAX_ACCOUNT_FAILURES ||
           (client_rules && failures.from_client + 1 >= SLOW_CLIENT_FAILURES);
}

Response try_later(std::int64_t seconds) {
    Response response = refused("TOO_MANY_ATTEMPTS_TRY_LATER");
    response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(qint64(seconds))));
    return response;
}

// One line for the operator when a failure starts a delay or a lock; never the address in clear.
void log_lock(const QString& email, const QString& client, const SignInFailures& before, bool client_rules) {
    const QByteArray from = client.isEmpty() ? QByteArray("this process") : client.toUtf8();
    if (before.for_address == MAX_FAILURES) {
        qWarning("evrelle-service: sign-in attempts delayed: address %s from %s", address_tag(email).constData(),
                 from.constData());
    }
    if (before.for_account == MAX_ACCOUNT_FAILURES) {
        qWarning("evrelle-service: sign-in attempts delayed from every client: address %s", address_tag(email).constData());
    }
    if (!client_rules) return;
    if (before.from_client + 1 == SLOW_CLIENT_FAILURES) {
        qWarning("evrelle-service: sign-ins slowed for 15 minutes: %d failures from %s", SLOW_CLIENT_FAILURES, from.constData());
    }
    if (before.from_client + 1 == MAX_CLIENT_FAILURES) {
        qWarning("evrelle-service: sign-ins refused for 15 minutes: %d failures from %s", MAX_CLIENT_FAILURES, from.constData());
    }
}

Response sign_in(const Json& body, const QString& client, const QString& group, ServiceState& state) {
    const QString email = normalized_email(text_member(body, "email").value_or(QString()));
    if (!valid_email(email)) return refused("INVALID_EMAIL");
    const std::optional<QString> password = text_member(body, "password");
    if (!password || password->isEmpty()) return refused("MISSING_PASSWORD");
    Store& store = state.store();
    const std::int64_t moment = ServiceState::now();
    const std::int64_t since = moment - FAILURE_WINDOW_SECONDS;
    const bool client_rules = client_rules_apply(client, state);
    struct Turn {
        SignInFailures failures;
        std::int64_t wait = 0;
        bool taken = false;
    };
    // Counted and, when a wait may follow, taken in one turn of the failures' writers.
    const Turn turn = db::write_transaction(store.database(), "sign-in-failures", [&] {
        Turn result{store.failures_since(email, client, group, since)};
        result.wait = wait_before_try(result.failures, moment, client_rules, state.settings().max_try_delay_seconds);
        result.taken = result.wait == 0 && takes_turn(result.failures, client_rules);
        if (result.taken) store.record_failure(email, client, group, moment, since);
        return result;
    });
    if (turn.wait > 0) return try_later(turn.wait);
    const std::optional<Account> account = store.account_by_email(email);
    const bool matches = password_matches(account ? account->password_hash : state.decoy_hash(), password->toUtf8());
    if (!account || !matches) {
        // Failures take turns: each also forgets the old ones of every address.
        if (!turn.taken) {
            db::write_transaction(store.database(), "sign-in-failures",
                                  [&] { store.record_failure(email, client, group, moment, since); });
        }
        log_lock(email, client, turn.failures, client_rules);
        return refused("INVALID_LOGIN_CREDENTIALS");
    }
    if (turn.taken) {
        db::write_transaction(store.database(), "sign-in-failures", [&] { store.withdraw_failure(email, client, moment); });
    }
    if (account->disabled()) return refused("USER_DISABLED");
    // Writers of sessions take turns, since a sign-in also forgets the dead sessions of everyone.
    const Session session = db::write_transaction(store.database(), SESSIONS_LOCK, [&] {
        store.forget_dead_sessions(moment - UNUSED_FAMILY_SECONDS);
        store.set_last_login(account->id, now());
        return open_session(store, state, account->id, moment);
    });
    return json_response(200, signed_in_answer(*account, session));
}

// The mail that leaves no computer: one file per message in DIR/outbox, readable by its owner only.
void write_outbox(const ServiceState& state, const QString& email, const QString& type, const QByteArray& code,
                  std::int64_t expires_at) {
    QDir folder(state.outbox_path());
    if (!folder.exists() && !QDir().mkpath(folder.path())) throw Error(QStringLiteral("The outbox could not be created."));
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Json message{{"email", email.toStdString()},
                       {"requestType", type.toStdString()},
                       {"oobCode", code.toStdString()},
                       {"expiresAt", to_std(QDateTime::fromSecsSinceEpoch(expires_at, Qt::UTC).toString(Qt::ISODate))}};
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz")) + '-' +
                         QString::fromLatin1(token_digest(code).left(12)) + QStringLiteral(".json");
    // The folder is the owner's alone, so the message is never readable by others, even while
    // it is written.
    const QString path = folder.filePath(name);
    write_file_atomically(path, QByteArray::fromStdString(message.dump(2)) + '\n');
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void send_code(ServiceState& state, const Account& account, const QString& type) {
    Store& store = state.store();
    const QByteArray code = random_token();
    const std::int64_t expires = ServiceState::now() + CODE_SECONDS;
    db::write_transaction(store.database(), [&] {
        store.forget_spent_codes(ServiceState::now() - CODE_SECONDS);
        store.insert_code(token_digest(code), StoredCode{account.id, type, expires, false});
    });
    write_outbox(state, account.email, type, code, expires);
}

Response send_oob_code(const Json& body, ServiceState& state) {
    const QString type = text_member(body, "requestType").value_or(QString());
    Store& store = state.store();
    if (type == VERIFY_EMAIL) {
        const std::optional<QString> id = verify_id_token(state.signing_key(),
                                                          text_member(body, "idToken").value_or(QString()).toUtf8(),
                                                          ServiceState::now());
        if (!id) return refused("INVALID_ID_TOKEN");
        const std::optional<Account> account = store.account_by_id(*id);
        if (!account) return refused("USER_NOT_FOUND");
        if (account->disabled()) return refused("USER_DISABLED");
        if (!state.settings().verify_at_sign_up) send_code(state, *account, type);
        return json_response(200, Json{{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                                       {"email", account->email.toStdString()}});
    }
    if (type == PASSWORD_RESET) {
        const QString email = normalized_email(text_member(body, "email").value_or(QString()));
        if (!valid_email(email)) return refused("INVALID_EMAIL");
        const std::optional<Account> account = store.account_by_email(email);
        if (!account) return refused("EMAIL_NOT_FOUND");
        send_code(state, *account, type);
        return json_response(200, Json{{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                                       {"email", email.toStdString()}});
    }
    return refused("INVALID_REQ_TYPE");
}

// A code of `type` that is neither used nor expired, or a refusal.
std::optional<StoredCode> live_code(Store& store, const QByteArray& digest, const QString& type) {
    const std::optional<StoredCode> code = store.code(digest);
    if (!code || code->used || code->request_type != type || code->expires_at <= ServiceState::now()) return std::nullopt;
    return code;
}

Response apply_verification(const Json& body, ServiceState& state) {
    const std::optional<QString> code = text_member(body, "oobCode");
    if (!code) return refused("INVALID_OOB_CODE");
    Store& store = state.store();
    const QByteArray digest = token_digest(code->toUtf8());
    const std::optional<Account> account =
        db::write_transaction(store.database(), [&]() -> std::optional<Account> {
            const std::optional<StoredCode> stored = live_code(store, digest, VERIFY_EMAIL);
            if (!stored) return std::nullopt;
            store.use_code(digest);
            store.set_email_verified(stored->account_id);
            return store.account_by_id(stored->account_id);
        });
    if (!account) return refused("INVALID_OOB_CODE");
    return json_response(200, Json{{"kind", "identitytoolkit#SetAccountInfoResponse"},
                                   {"localId", account->id.toStdString()},
                                   {"email", account->email.toStdString()},
                                   {"emailVerified", true}});
}

Response reset_password(const Json& body, ServiceState& state) {
    const std::optional<QString> code = text_member(body, "oobCode");
    if (!code) return refused("INVALID_OOB_CODE");
    Store& store = state.store();
    const QByteArray digest = token_digest(code->toUtf8());
    const std::optional<QString> password = text_member(body, "newPassword");
    if (!password) {
        // Without a new password the code is only checked, as a reset page does before asking.
        const std::optional<StoredCode> stored = live_code(store, digest, PASSWORD_RESET);
        const std::optional<Account> account = stored ? store.account_by_id(stored->account_id) : std::nullopt;
        if (!account) return refused("INVALID_OOB_CODE");
        return json_response(200, Json{{"email", account->email.toStdString()}, {"requestType", "PASSWORD_RESET"}});
    }
    if (code_point_count(*password) < MIN_PASSWORD_POINTS) return weak_password();
    if (!live_code(store, digest, PASSWORD_RESET)) return refused("INVALID_OOB_CODE");
    const QByteArray hash = hash_password(password->toUtf8());
    const std::optional<Account> account =
        db::write_transaction(store.database(), [&]() -> std::optional<Account> {
            // Checked again: the code may have been spent while the password was hashed.
            const std::optional<StoredCode> stored = live_code(store, digest, PASSWORD_RESET);
            if (!stored) return std::nullopt;
            store.use_code(digest);
            store.set_password_hash(stored->account_id, hash);
            store.end_families_of(stored->account_id);
            return store.account_by_id(stored->account_id);
        });
    if (!account) return refused("INVALID_OOB_CODE");
    return json_response(200, Json{{"kind", "identitytoolkit#ResetPasswordResponse"},
                                   {"email", account->email.toStdString()},
                                   {"requestType", "PASSWORD_RESET"}});
}

bool api_key_matches(const Request& request, const ServiceState& state) {
    return equal_secrets(request.query_value(QStringLiteral("key")).toUtf8(), state.settings().api_key);
}

struct Exchanged {
    QString account_id;
    QByteArray refresh_token;
};

Exchanged exchange(Store& store, ServiceState& state, const QByteArray& presented) {
    const std::int64_t moment = ServiceState::now();
    const std::optional<StoredToken> token = store.token(token_digest(presented));
    if (!token) throw Refusal{"INVALID_REFRESH_TOKEN"};
    std::optional<TokenFamily> family = store.family(token->family);
    if (!family) throw Refusal{"INVALID_REFRESH_TOKEN"};
    const std::optional<Account> account = store.account_by_id(family->account_id);
    if (!account) throw Refusal{"USER_NOT_FOUND"};
    // Disabling ends the account's sign-ins too; the client is told why, not just that it ended.
    if (account->disabled()) throw Refusal{"USER_DISABLED"};
    if (family->ended) throw Refusal{"INVALID_REFRESH_TOKEN"};
    // A refusal rolls the transaction back; the caller ends the family afterwards.
    if (family->last_used < moment - UNUSED_FAMILY_SECONDS) throw Refusal{"TOKEN_EXPIRED"};
    if (token->retired_at) {
        // A retired token long after its successor was issued: someone else holds a copy.
        if (moment - *token->retired_at > state.settings().refresh_reuse_seconds) throw Refusal{"INVALID_REFRESH_TOKEN"};
        // Another job of the same login rotated it a moment ago: hand over the family's current one.
        if (!family->previous_digest.isEmpty()) {
            const QByteArray current = successor(state, family->id, family->previous_digest);
            if (token_digest(current) == family->current_digest) {
                store.update_family(family->id, family->current_digest, moment);
                return Exchanged{account->id, current};
            }
        }
    }
    return Exchanged{account->id, rotate(store, state, *family, moment)};
}

}  // namespace

QString normalized_email(const QString& email) { return email.trimmed().toLower(); }

QByteArray address_tag(const QString& email) {
    return QCryptographicHash::hash(normalized_email(email).toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
}

bool valid_email(const QString& email) {
    // Control characters and addresses longer than mail allows are refused too: they are stored.
    static const QRegularExpression shape(QStringLiteral(R"(^[^\s@\p{Cc}]+@[^\s@\p{Cc}]+\.[^\s@\p{Cc}]+$)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return code_point_count(email) <= MAX_EMAIL_POINTS && shape.match(email).hasMatch();
}

std::optional<QString> bearer_account(const Request& request, const ServiceState& state) {
    if (request.bearer_checked) return request.bearer;
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer ")) return std::nullopt;
    return verify_id_token(state.signing_key(), header.mid(7).trimmed(), ServiceState::now());
}

Response identity_action(const Request& request, const QString& action, ServiceState& state) {
    if (!api_key_matches(request, state)) return refused("API_KEY_INVALID");
    const std::optional<Json> body = json_body(request);
    if (!body) return refused("INVALID_JSON_PAYLOAD");
    if (action == QLatin1String("signUp")) return sign_up(*body, state);
    if (action == QLatin1String("signInWithPassword")) return sign_in(*body, request.client, request.group, state);
    if (action == QLatin1String("sendOobCode")) return send_oob_code(*body, state);
    if (action == QLatin1String("update")) return apply_verification(*body, state);
    if (action == QLatin1String("resetPassword")) return reset_password(*body, state);
    return error_response(404, QStringLiteral("This identity action does not exist."));
}

Response token_exchange(const Request& request, ServiceState& state) {
    if (!api_key_matches(request, state)) return refused("API_KEY_INVALID");
    const auto form = form_body(request);
    if (!form) return refused("INVALID_JSON_PAYLOAD");
    QString grant_type;
    QString presented;
    for (const auto& [name, value] : *form) {
        if (name == QLatin1String("grant_type")) grant_type = value;
        if (name == QLatin1String("refresh_token")) presented = value;
    }
    if (grant_type != QLatin1String("refresh_token")) return refused("INVALID_GRANT_TYPE");
    if (presented.isEmpty()) return refused("MISSING_REFRESH_TOKEN");
    Store& store = state.store();
    try {
        const Exchanged result =
            db::write_transaction(store.database(), SESSIONS_LOCK, [&] { return exchange(store, state, presented.toUtf8()); });
        const std::string id_token = id_token_for(state, result.account_id).toStdString();
        return json_response(200, Json{{"id_token", id_token},
                                       {"refresh_token", result.refresh_token.toStdString()},
                                       {"expires_in", std::to_string(ID_TOKEN_SECONDS)},
                                       {"token_type", "Bearer"},
                                       {"user_id", result.account_id.toStdString()}});
    } catch (const Refusal& refusal) {
        // An expired family and a replayed token end the family, so no copy of it works again.
        if (std::string_view(refusal.key) == "INVALID_REFRESH_TOKEN" || std::string_view(refusal.key) == "TOKEN_EXPIRED") {
            db::write_transaction(store.database(), [&] {
                if (const auto token = store.token(token_digest(presented.toUtf8()))) store.end_family(token->family);
            });
        }
        return refused(refusal.key);
    }
}

}  // namespace evrelle::service
