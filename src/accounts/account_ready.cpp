/*
 * Judges an account from its profile JSON and a new password from its text, without network or
 * stored state. The readiness test runs through the function that names the first missing step, so
 * the yes-or-no answer and the sentence shown to the author cannot disagree. Both rule lists stop
 * at the first broken rule, which makes the order of the checks the order in which the author is
 * told about them.
 */
#include "accounts/account_ready.h"

#include <QChar>
#include <QList>
#include <algorithm>

namespace evrelle::accounts {

bool publishing_account_ready(const std::optional<Json>& profile) { return missing_account_step(profile).isEmpty(); }

QString missing_account_step(const std::optional<Json>& profile) {
    // A missing profile, one that is no object and one without an account end in the same first
    // step.
    const Json& account = profile && profile->is_object() ? json_member(*profile, "account", null_json()) : null_json();
    if (!account.is_object() || json_text(account, "accountId").isEmpty())
        return QStringLiteral("Sign in to your Evrelle account to continue.");
    // The type is tested before `get<bool>`, which throws for another type; a text "true"
    // therefore counts as unverified.
    const Json& verified = json_member(account, "emailVerified", null_json());
    if (!verified.is_boolean() || !verified.get<bool>()) return QStringLiteral("Verify your email address to continue.");
    const Json& terms = json_member(account, "termsAcceptance", null_json());
    if (json_text(json_member(terms, "acceptedAt", null_json())).isEmpty())
        return QStringLiteral("Accept the terms of use to continue.");
    return {};
}

std::optional<QString> _password_problem(const QString& secret) {
    // Code points are counted because QString holds UTF-16: an emoji outside the basic plane is
    // one character here, not two.
    const QList<uint> points = secret.toUcs4();
    if (points.size() < 10) return QStringLiteral("Password must be at least 10 characters long.");
    if (points.size() > 128) return QStringLiteral("Password cannot be longer than 128 characters.");
    const auto any = [&points](auto test) { return std::any_of(points.begin(), points.end(), test); };
    if (!any([](uint c) { return QChar::isUpper(char32_t(c)); }))
        return QStringLiteral("Password must contain at least one uppercase letter.");
    if (!any([](uint c) { return QChar::isLower(char32_t(c)); }))
        return QStringLiteral("Password must contain at least one lowercase letter.");
    // The decimal-digit category leaves out other numerals, such as "²".
    if (!any([](uint c) { return QChar::category(char32_t(c)) == QChar::Number_DecimalDigit; }))
        return QStringLiteral("Password must contain at least one number.");
    return std::nullopt;
}

}  // namespace evrelle::accounts
