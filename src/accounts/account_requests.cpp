// The requests of the account client beyond the transport, the token exchange and signing in.
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "common/json_writer.h"

namespace evrelle::accounts {

Json EvrelleAccountClient::profile() {
    const QString token = _token();
    Json account = _json(endpoint + QStringLiteral("/v1/account"), std::nullopt, token);
    if (!account.is_object()) throw AccountError(QString::fromUtf8(UNEXPECTED_RESPONSE_MESSAGE));
    Json result = Json::object();
    result["account"] = std::move(account);
    // Written only while the login is still the one that read it: a read that finishes after
    // the author signed out (and perhaps in as someone else) must not name the old owner.
    try {
        const QString text = to_qstring(write_json(result));
        while_login_holds(refresh_token, [&] { profile_cache().save(text); });
    } catch (const Error&) {
    }
    return result;
}

Json EvrelleAccountClient::accept_terms() {
    OrderedJson agreement = OrderedJson::object();
    agreement["agreed"] = true;
    agreement["version"] = TERMS_VERSION;
    _json(endpoint + QStringLiteral("/v1/account/terms"), agreement, _token());
    return profile();
}

std::optional<Json> EvrelleAccountClient::cached_profile() {
    if (!signed_in()) return std::nullopt;
    try {
        const std::optional<QString> text = profile_cache().load();
        if (!text) return std::nullopt;
        std::optional<Json> cached = parse_json(std::string_view(to_std(*text)));
        if (!cached || !cached->is_object()) return std::nullopt;
        const auto account = cached->find("account");
        if (account == cached->end() || !account->is_object() || json_text(*account, "accountId").isEmpty())
            return std::nullopt;
        // An offline copy never grants administration.
        account->erase("roles");
        account->erase("administrative");
        (*cached)["offlineCached"] = true;
        return cached;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void EvrelleAccountClient::send_verification() {
    OrderedJson request = OrderedJson::object();
    request["requestType"] = "VERIFY_EMAIL";
    request["idToken"] = to_std(_token());
    _auth(QStringLiteral("sendOobCode"), request);
}

void EvrelleAccountClient::reset_password(const QString& email) {
    OrderedJson request = OrderedJson::object();
    request["requestType"] = "PASSWORD_RESET";
    request["email"] = to_std(email.trimmed().toLower());
    _auth(QStringLiteral("sendOobCode"), request);
}

}  // namespace evrelle::accounts
