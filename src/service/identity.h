#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;

// The identity service: "/v1/accounts:ACTION" (signUp, signInWithPassword, sendOobCode, update,
// resetPassword) and the token exchange "/v1/token". Both need the query key "key" to be the
// service's API key. Errors answer 400 with the identity service's key as the message.
Response identity_action(const Request& request, const QString& action, ServiceState& state);
Response token_exchange(const Request& request, ServiceState& state);

// Addresses as the service keeps them: trimmed and in lower case.
QString normalized_email(const QString& email);
// What logs name an address by: the start of the SHA-256 of its normalized form, in hex.
QByteArray address_tag(const QString& email);
// Something without white space or "@", "@", then such text holding a "." with text on both sides;
// at most 254 characters, none of them a control character.
bool valid_email(const QString& email);

// The account id an "Authorization: Bearer …" header proves, or nullopt; as the front found it
// when the head arrived, once it has checked.
std::optional<QString> bearer_account(const Request& request, const ServiceState& state);

// How long an ID token lives, in seconds.
inline constexpr int ID_TOKEN_SECONDS = 3600;

}  // namespace evrelle::service
