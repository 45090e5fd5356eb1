#pragma once

#include "common/error.h"

#include <QString>
#include <array>
#include <optional>

namespace evrelle::accounts {
struct Catalog;
}

namespace evrelle::help {

// Voluntary support without widgets: the amounts from the product catalog, their labels and
// checks, and the payment boundary, which in this program creates no payment.

struct SupportTier {
    long long cents = 0;
    QString title;
    QString description;
    QString tooltip;
};

struct SupportPolicy {
    static constexpr bool SUPPORT_PAYMENTS_ENABLED = false;
    std::array<SupportTier, 3> ONE_TIME_OPTIONS;
    long long MONTHLY_AMOUNT_CENTS = 0;
    long long MIN_SUPPORT_CENTS = 0;
    long long MAX_SUPPORT_CENTS = 0;
};

// The policy of a catalog: the active "support_one_time" product's first three `preset_cents`, the
// active "support_monthly" product's price and the policy's range. Throws ValueError with the
// catalog's sentence when the catalog lacks them.
SupportPolicy support_policy(const accounts::Catalog& catalog);
// The installation's policy, read from the catalog once and then fixed for the run; a failed read
// throws and the next call tries again.
const SupportPolicy& support_policy();

// "$" + dollars + "." + two-digit cents, no thousands separator.
QString amount_label(long long cents);
// An amount typed by the author, exactly in cents; ValueError with the sentence to show.
long long validate_amount(const QString& text, const SupportPolicy& policy);

struct SupportStatus {
    QString state = QStringLiteral("unavailable");
    long long amount_cents = 0;
    bool monthly = false;
    bool active_monthly = false;
    QString supporting_since;
};

// A support operation that failed; `code` names its text in `support_message`.
class SupportPaymentError : public Error {
public:
    explicit SupportPaymentError(const QString& code = QStringLiteral("unavailable"))
        : Error(code), code(code) {}
    QString code;
};

// The author's text for a failure code; an unknown code reads as "unavailable".
QString support_message(const QString& code);

// The hosted-checkout boundary. Payments are switched off: it reports that nothing is active and
// never sends anything.
class SupportPaymentService {
public:
    explicit SupportPaymentService(std::optional<QString> account_id = std::nullopt) : account_id(std::move(account_id)) {}
    virtual ~SupportPaymentService() = default;

    virtual SupportStatus get_support_status() { return {}; }

    std::optional<QString> account_id;
};

}  // namespace evrelle::help
