#pragma once

#include "common/error.h"

#include <QString>
#include <optional>

namespace evrelle::accounts {

// The one failure of the account layer: a sentence for the author, the HTTP status of the answer
// that caused it (none without an answer, or when the identity service's key named the message)
// and the seconds the service asked to wait.
class AccountError : public Error {
public:
    explicit AccountError(const QString& message, std::optional<int> status = std::nullopt,
                          std::optional<double> retry_after = std::nullopt)
        : Error(message), status(status), retry_after(retry_after) {}

    std::optional<int> status;
    std::optional<double> retry_after;
    // The state of a publish operation that ended without publishing; none for other failures.
    std::optional<QString> operation_state;
};

// Sentences shared by the client's parts.
inline const char* const UNAVAILABLE_MESSAGE = "Account sign-in is not available in this build yet.";
inline const char* const UNEXPECTED_RESPONSE_MESSAGE = "Account service returned an unexpected response.";
inline const char* const UNREACHABLE_MESSAGE = "Could not reach your account. Check your internet connection and try again.";
// The account service configured on this computer refused the connection.
inline const char* const LOCAL_SERVICE_DOWN_MESSAGE =
    "The account service on this computer is not running (it refused the connection). Start it and try again.";
inline const char* const VAULT_REFUSED_MESSAGE = "Evrelle could not access your saved account. Please sign in again.";

}  // namespace evrelle::accounts
