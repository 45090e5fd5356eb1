#include "accounts/account_ready.h"

#include <QChar>
#include <QList>
#include <algorithm>

namespace evrelle::accounts {

bool publishing_account_ready(const std::optional<Json>& profile) {
    if (!profile || !profile->is_object()) return false;
    const Json& account = json_member(*profile, "account", null_json());
    if (!account.is_object() || json_text(account, "accountId").isEmpty()) return false;
    const Json& verified = json_member(account, "emailVerified", null_json());
    if (!verified.is_boolean() || !verified.get<bool>()) return false;
    const Json& terms = json_member(account, "termsAcceptance", null_json());
    return json_text(json_member(terms, "acceptedAt", null_json())).size() > 0;
}

std::optional<QString> _password_problem(const QString& secret) {
    const QList<uint> points = secret.toUcs4();
    if (points.size() < 10) return QStringLiteral("Password must be at least 10 characters long.");
    if (points.size() > 128) return QStringLiteral("Password cannot be longer than 128 characters.");
    const auto any = [&points](auto test) { return std::any_of(points.begin(), points.end(), test); };
    if (!any([](uint c) { return QChar::isUpper(char32_t(c)); }))
        return QStringLiteral("Password must contain at least one uppercase letter.");
    if (!any([](uint c) { return QChar::isLower(char32_t(c)); }))
        return QStringLiteral("Password must contain at least one lowercase letter.");
    if (!any([](uint c) { return QChar::category(char32_t(c)) == QChar::Number_DecimalDigit; }))
        return QStringLiteral("Password must contain at least one number.");
    return std::nullopt;
}

}  // namespace evrelle::accounts
