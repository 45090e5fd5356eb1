#pragma once

#include "common/json.h"
#include "common/money.h"

#include <QString>
#include <map>
#include <optional>

namespace evrelle::accounts {

// One product row of the pricing catalog. Most members are carried for the account service's use
// of the same data; the program reads the support rows' currency, presets and monthly price.
struct ProductDefinition {
    QString product_id;
    QString display_name;
    QString description;
    long long price_cents = 0;
    QString currency;
    QString billing_type;
    QString scope;
    QString entitlement_type;
    std::optional<long long> duration_days;
    bool active = false;
    Json metadata;  // read-only: the catalog hands out const references only
};

using ProductMap = std::map<QString, ProductDefinition>;

// The read-only tables of "assets/pricing-catalog.json".
struct Catalog {
    ProductMap PRODUCTS;
    Json POLICY;  // an object of whole numbers

    // Reads "assets/pricing-catalog.json" under `root`; throws Error naming what is wrong.
    static Catalog load(const QString& root);
};

// The installation's catalog, loaded at first use from any thread. A failed load throws and the
// next use tries again.
const Catalog& catalog();

// Split of one sale between the platform and the author, all amounts rounded to the cent.
struct RevenueBreakdown {
    Money gross, discount, taxes, processor_fees, refunds, chargebacks;
    Money net, evrelle_share, author_earnings;
    QString currency = QStringLiteral("USD");
};

// A number or decimal text (JSON number or string) as money; anything else "Invalid money amount.".
Money money(const Json& value);

// The active product of an id: ValueError "Unknown Evrelle product." or "This product is not
// available yet.".
const ProductDefinition& product(const Catalog& catalog, const QString& product_id);
// A voluntary support amount in currency units, checked and returned as whole cents.
long long support_amount(const Catalog& catalog, const Json& value);
RevenueBreakdown revenue_breakdown(const Catalog& catalog, const Json& gross, const Json& discount = 0,
                                   const Json& taxes = 0, const Json& processor_fees = 0,
                                   const Json& refunds = 0, const Json& chargebacks = 0);

}  // namespace evrelle::accounts
