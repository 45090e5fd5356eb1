/*
 * Answers the requests of a signed-in account. account_request takes the owner from the bearer
 * token, loads the account, refuses a missing or disabled one, and then picks a handler by the
 * second path segment. The account's own record, its terms and its author profile are handled
 * here; other areas go to the admin, beta, notification, purge and author routes. Both saves check
 * the whole body before they open a write transaction, so a refused body changes nothing.
 */
#include "service/account_routes.h"

#include "common/clock.h"
#include "common/text.h"
#include "service/admin_routes.h"
#include "service/author_routes.h"
#include "service/beta_routes.h"
#include "service/database.h"
#include "service/identity.h"
#include "service/notification_routes.h"
#include "service/notification_store.h"
#include "service/state.h"
#include "service/store.h"

#include <QRegularExpression>
#include <set>
#include <string>
#include <variant>
#include <QUrl>

namespace evrelle::service {

namespace {

// The client must send back exactly this text. The refusal sentence in save_terms spells it out
// too, so both change together.
const QString TERMS_VERSION = QStringLiteral("evrelle-terms-v1");

// Name, bio and website are counted in code points. The refusal sentences in checked_profile
// repeat most of these numbers in words and must follow a change.
constexpr qsizetype MAX_NAME = 200;
constexpr qsizetype MAX_BIO = 10000;
constexpr qsizetype MAX_WEBSITE = 2000;
// Counts the whole data: text, prefix included. Base64 holds three bytes in four characters, so
// the image stays below 147,456 bytes.
constexpr qsizetype MAX_AVATAR = 196608;

Response bad_request(const QString& sentence) { return error_response(400, sentence); }
Response not_found() { return error_response(404, QStringLiteral("This account service path does not exist.")); }
Response object_expected() { return bad_request(QStringLiteral("The request body must be a JSON object.")); }

bool is_get(const Request& request) { return request.method == "GET"; }
bool is_post(const Request& request) { return request.method == "POST"; }

// The address must be absolute: one without a scheme, such as "example.org/me", parses as a
// relative URL and is refused here.
bool web_address(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

// Looks at the shape of the text only; the Base64 is not decoded.
bool avatar_data(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(R"(^data:image/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/]*={0,2}$)"));
    return shape.match(text).hasMatch();
}

// The author profile as stored: exactly the four texts, each within its limit.
std::variant<Json, QString> checked_profile(const Json& body) {
    static const std::set<std::string> KEYS{"name", "bio", "website", "avatarData"};
    // An unknown member refuses the whole profile rather than being dropped, so a client learns
    // that a field was not saved.
    for (const auto& member : body.items()) {
        if (!KEYS.contains(member.key())) return QStringLiteral("The author profile holds only name, bio, website and avatarData.");
        if (!member.value().is_string()) return QStringLiteral("Each field of the author profile must be text.");
    }
    const QString name = json_text(body, "name");
    const QString bio = json_text(body, "bio");
    const QString website = json_text(body, "website");
    const QString avatar = json_text(body, "avatarData");
    // Trimming serves only the test for an empty name; the name is stored with the spaces it came
    // with.
    if (name.trimmed().isEmpty() || code_point_count(name) > MAX_NAME || !plain_text(name, false)) {
        return QStringLiteral("Enter an author name of up to 200 characters.");
    }
    if (code_point_count(bio) > MAX_BIO || !plain_text(bio, true)) return QStringLiteral("Keep the bio to 10,000 characters.");
    // An empty website means none is given and skips the checks, as an empty avatar does below.
    if (!website.isEmpty() && (code_point_count(website) > MAX_WEBSITE || !plain_text(website, false) || !web_address(website))) {
        return QStringLiteral("Enter a complete website address beginning with https:// or http://.");
    }
    if (!avatar.isEmpty() && (avatar.size() > MAX_AVATAR || !avatar_data(avatar))) {
        return QStringLiteral("The avatar must be a data:image Base64 text of at most 196,608 characters.");
    }
    // Built from the checked texts instead of passing the body on, so a stored profile has all
    // four members.
    return Json{{"name", name.toStdString()}, {"bio", bio.toStdString()}, {"website", website.toStdString()},
                {"avatarData", avatar.toStdString()}};
}

Response save_terms(const Request& request, Store& store, const Account& account) {
    const std::optional<Json> body = json_body(request);
    if (!body) return object_expected();
    // Compared with a JSON true, so the text "true" or the number 1 does not count as agreement.
    if (json_member(*body, "agreed", null_json()) != Json(true) || json_text(*body, "version") != TERMS_VERSION) {
        return bad_request(QStringLiteral("Accept the current terms (agreed true, version evrelle-terms-v1)."));
    }
    db::write_transaction(store.database(), [&] { store.set_terms(account.id, now(), TERMS_VERSION); });
    // The account is read again because the one passed in was loaded before the write and lacks
    // the new terms.
    return json_response(200, Json{{"account", account_record(*store.account_by_id(account.id))}});
}

// Takes the account by value: the new profile is put into this copy so that the resulting record
// can be measured before anything is stored.
Response save_author_profile(const Request& request, Store& store, Account account) {
    const std::optional<Json> body = json_body(request);
    if (!body) return object_expected();
    auto checked = checked_profile(*body);
    if (const auto* refusal = std::get_if<QString>(&checked)) return bad_request(*refusal);
    account.author_profile = std::get<Json>(checked);
    // Measures the whole record as JSON, escapes included, since it also carries the address,
    // names and roles beside the profile. More than 262144 - 1024 = 261120 bytes is refused.
    if (qsizetype(account_record(account).dump().size()) > CLIENT_ANSWER_CAP - 1024) {
        return bad_request(QStringLiteral("The author profile is too large."));
    }
    db::write_transaction(store.database(), [&] { store.set_author_profile(account.id, *account.author_profile); });
    return json_response(200, Json{{"authorProfile", *account.author_profile}});
}

}  // namespace

bool is_account_path(const QStringList& segments) {
    // value() gives an empty string for a missing segment, so short paths need no length check.
    // This form has no "v1" in front; its second segment, "publications", leads account_request to
    // author_request.
    if (segments.value(0) == QLatin1String("author")) return segments.value(1) == QLatin1String("publications");
    if (segments.value(0) != QLatin1String("v1")) return false;
    // An area added here without a branch of its own in account_request is answered by
    // author_request.
    static const QStringList AREAS{QStringLiteral("account"),     QStringLiteral("admin"),
                                   QStringLiteral("author"),      QStringLiteral("invitations"),
                                   QStringLiteral("beta-opportunities"), QStringLiteral("beta-applications"),
                                   QStringLiteral("betas"),       QStringLiteral("notifications"),
                                   QStringLiteral("reader"),      QStringLiteral("beta-removals"),
                                   QStringLiteral("publications")};
    return AREAS.contains(segments.value(1));
}

Json account_record(const Account& account) {
    Json roles = Json::array();
    for (const QString& role : account.roles) roles.push_back(role.toStdString());
    // Stays null until the terms are accepted; an empty acceptance time is the mark for that.
    Json terms = nullptr;
    if (!account.terms_accepted_at.isEmpty()) {
        terms = Json{{"acceptedAt", account.terms_accepted_at.toStdString()}, {"version", account.terms_version.toStdString()}};
    }
    return Json{{"accountId", account.id.toStdString()},
                {"email", account.email.toStdString()},
                {"emailVerified", account.email_verified},
                {"termsAcceptance", terms},
                {"roles", roles},
                {"administrative", account.has_role(QStringLiteral("ADMIN"))},
                {"displayName", account.display_name.toStdString()},
                {"authorProfile", account.author_profile.value_or(Json(nullptr))},
                {"status", account.status.toStdString()},
                {"createdAt", account.created_at.toStdString()},
                {"lastLoginAt", account.last_login_at.isEmpty() ? Json(nullptr) : Json(account.last_login_at.toStdString())},
                {"notificationProtocol", NOTIFICATION_PROTOCOL}};
}

Response account_request(const Request& request, const QStringList& segments, ServiceState& state) {
    const std::optional<QString> owner = bearer_account(request, state);
    if (!owner) return error_response(401, QStringLiteral("Please sign in again: the session is missing or has expired."));
    Store& store = state.store();
    // Read afresh for each request, so disabling an account takes effect here even while its token
    // is still accepted.
    const std::optional<Account> account = store.account_by_id(*owner);
    if (!account) return error_response(401, QStringLiteral("This account is no longer available."));
    if (account->disabled()) return error_response(401, QStringLiteral("This Evrelle account has been disabled."));
    // Checked here, at every request: a role the client remembers grants nothing.
    if (segments.value(1) == QLatin1String("admin")) {
        if (!account->has_role(QStringLiteral("ADMIN"))) {
            return error_response(403, QStringLiteral("This account does not have administrator access."));
        }
        return admin_request(request, segments, store, *account);
    }
    // These paths end here: a wrong method, an unknown name or an extra segment answers 404
    // instead of falling through to the author routes.
    if (segments.value(1) == QLatin1String("account")) {
        if (segments.size() == 2 && is_get(request)) return json_response(200, account_record(*account));
        if (segments.size() == 3 && is_post(request) && segments[2] == QLatin1String("terms")) {
            return save_terms(request, store, *account);
        }
        if (segments.size() == 3 && is_post(request) && segments[2] == QLatin1String("author-profile")) {
            return save_author_profile(request, store, *account);
        }
        return not_found();
    }
    const QString area = segments.value(1);
    if (area == QLatin1String("betas")) return beta_request(request, segments, state, *account);
    if (area == QLatin1String("notifications")) return notification_request(request, segments, state, *account);
    if (area == QLatin1String("reader")) return purge_request(request, segments, state, *account);
    // Takes the areas not named above: author, invitations, publications, beta opportunities,
    // applications and removals.
    return author_request(request, segments, state, *account);
}

}  // namespace evrelle::service
