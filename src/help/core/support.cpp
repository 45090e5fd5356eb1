/*
 * Turns the product catalog into the support amounts on offer and checks what an author types
 * against them. support_policy reads and validates a catalog, and its overload without arguments
 * keeps one result for the run. validate_amount works from such a policy and uses amount_label to
 * word its range error. Amounts are whole cents throughout, and bad input ends in a ValueError.
 */
#include "help/core/support.h"

#include "accounts/catalog.h"
#include "common/money.h"

#include <QMutex>
#include <QRegularExpression>

namespace evrelle::help {

SupportPolicy support_policy(const accounts::Catalog& catalog) {
    const accounts::ProductDefinition& one_time = accounts::product(catalog, QStringLiteral("support_one_time"));
    const accounts::ProductDefinition& monthly = accounts::product(catalog, QStringLiteral("support_monthly"));
    const Json& presets = json_member(one_time.metadata, "preset_cents", null_json());
    // The size is checked before the loop and the tiers below index 0 to 2. Presets after the
    // third are ignored.
    if (!presets.is_array() || presets.size() < 3)
        throw ValueError("The product catalog lists fewer than three support amounts.");
    for (std::size_t index = 0; index < 3; ++index)
        if (!presets[index].is_number_integer() || presets[index].get<long long>() <= 0)
            throw ValueError("The product catalog lists a support amount that is not a whole number of cents.");
    // A missing key yields the null value, which is not an integer, so absent and mistyped limits
    // both end in the same error.
    const auto limit = [&catalog](const char* key) {
        const Json& value = json_member(catalog.POLICY, key, null_json());
        if (!value.is_number_integer()) throw ValueError("The product catalog has no support range.");
        return value.get<long long>();
    };
    SupportPolicy policy;
    policy.ONE_TIME_OPTIONS = {
        SupportTier{presets[0].get<long long>(), QStringLiteral("Buy us a coffee"), QStringLiteral("A small thank-you."),
                    QStringLiteral("A little support goes a long way.")},
        SupportTier{presets[1].get<long long>(), QStringLiteral("Help us build"), QStringLiteral("Support improvements."),
                    QStringLiteral("Help fund continued improvements to Evrelle.")},
        SupportTier{presets[2].get<long long>(), QStringLiteral("Give Evrelle a boost"), QStringLiteral("Help grow new tools."),
                    QStringLiteral("Help us keep building new tools for writers and readers.")}};
    policy.MONTHLY_AMOUNT_CENTS = monthly.price_cents;
    policy.MIN_SUPPORT_CENTS = limit("support_min_cents");
    policy.MAX_SUPPORT_CENTS = limit("support_max_cents");
    return policy;
}

// The lock is held during the catalog read, so simultaneous first callers cause one read. The
// policy is not replaced once set, which keeps the returned reference valid.
const SupportPolicy& support_policy() {
    static QMutex mutex;
    static std::optional<SupportPolicy> policy;
    QMutexLocker lock(&mutex);
    if (!policy) policy = support_policy(accounts::catalog());
    return *policy;
}

QString amount_label(long long cents) {
    // The sign is taken off first so that it stands before the dollar sign and the remainder stays
    // positive: -205 gives "-$2.05", with the cents padded to two digits.
    const long long magnitude = cents < 0 ? -cents : cents;
    return QStringLiteral("%1$%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

long long validate_amount(const QString& text, const SupportPolicy& policy) {
    static const QRegularExpression SHAPE(QStringLiteral("^[0-9]+(\\.[0-9]{1,2})?$"));
    const QString amount = text.trimmed();
    // Surrounding spaces are dropped before this test. "5" and "5.5" pass, while ".5", "5." and
    // "1,000" do not, and "5.005" is refused instead of rounded. The 12-character cap keeps the
    // number small enough to hold as cents in a long long.
    if (amount.size() > 12 || !SHAPE.match(amount).hasMatch())
        throw ValueError("Enter a USD amount such as 5.00, using no more than two decimal places.");
    const long long cents = static_cast<long long>(money(amount.toStdString()).cents());
    // Both limits are themselves accepted amounts.
    if (cents < policy.MIN_SUPPORT_CENTS || cents > policy.MAX_SUPPORT_CENTS) {
        throw ValueError(QStringLiteral("Choose an amount between %1 and %2.")
                             .arg(amount_label(policy.MIN_SUPPORT_CENTS), amount_label(policy.MAX_SUPPORT_CENTS)));
    }
    return cents;
}

QString support_message(const QString& code) {
    if (code == u"disabled")
        return QStringLiteral("Payment processing is not enabled yet. You can review support options, but no payment has been created.");
    return QStringLiteral("Support checkout is temporarily unavailable. Please try again later.");
}

}  // namespace evrelle::help
