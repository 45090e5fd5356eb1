/*
 * Reads the pricing catalog from disk, checks it strictly and answers money questions from it.
 * Loading turns each JSON row into a product and stops at the first fault, so a catalog that loads
 * has well-formed products; the policy is only known to be an object, and its numbers are checked
 * when a calculation asks for them. The shared catalog is loaded once and then handed out by const
 * reference. Faults in the catalog throw Error, while unsuitable products or amounts from a caller
 * throw ValueError.
 */
#include "accounts/catalog.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "common/paths.h"

#include <QDir>
#include <QFile>
#include <array>
#include <mutex>

namespace evrelle::accounts {
namespace {

// Both the required and the permitted members of a product row. A new member needs a change here,
// in product_of, in ProductDefinition and in the message that says "eleven".
constexpr std::array<const char*, 11> PRODUCT_MEMBERS = {
    "product_id", "display_name", "description",      "price_cents", "currency", "billing_type",
    "scope",      "entitlement_type", "duration_days", "active",      "metadata"};

[[noreturn]] void refuse(const QString& detail) {
    throw Error(QStringLiteral("The pricing catalog could not be read: %1").arg(detail));
}

// Uses at(), so the key must be known to exist; product_of checks all members before it reads the
// first.
QString text_member(const Json& row, const char* key) {
    const Json& value = row.at(key);
    if (!value.is_string()) refuse(QStringLiteral("\"%1\" is not a text.").arg(key));
    return QString::fromStdString(value.get<std::string>());
}

long long whole_member(const Json& row, const char* key) {
    const Json& value = row.at(key);
    // A floating-point number is refused even when its value is whole.
    if (!value.is_number_integer()) refuse(QStringLiteral("\"%1\" is not a whole number.").arg(key));
    return value.get<long long>();
}

ProductDefinition product_of(const Json& row) {
    if (!row.is_object() || !row.contains("product_id")) refuse(QStringLiteral("a product has no \"product_id\"."));
    for (const char* key : PRODUCT_MEMBERS)
        if (!row.contains(key)) refuse(QStringLiteral("a product lacks \"%1\".").arg(key));
    // All eleven are present by now, so a different size can only mean additional members.
    if (row.size() != PRODUCT_MEMBERS.size()) refuse(QStringLiteral("a product has members beyond the eleven."));
    if (!row.at("metadata").is_object()) refuse(QStringLiteral("a product's \"metadata\" is not an object."));
    if (!row.at("active").is_boolean()) refuse(QStringLiteral("a product's \"active\" is not true or false."));
    ProductDefinition product;
    product.product_id = text_member(row, "product_id");
    product.display_name = text_member(row, "display_name");
    product.description = text_member(row, "description");
    product.price_cents = whole_member(row, "price_cents");
    product.currency = text_member(row, "currency");
    product.billing_type = text_member(row, "billing_type");
    product.scope = text_member(row, "scope");
    product.entitlement_type = text_member(row, "entitlement_type");
    // Null is a permitted value here and leaves the duration unset, whereas a missing member was
    // refused above.
    if (!row.at("duration_days").is_null()) product.duration_days = whole_member(row, "duration_days");
    product.active = row.at("active").get<bool>();
    product.metadata = row.at("metadata");
    return product;
}

// Looked up at each use, so a policy key that is missing or not whole shows up in the calculation
// that needs it, not at load.
long long policy_value(const Catalog& catalog, const char* key) {
    const Json& value = json_member(catalog.POLICY, key, null_json());
    if (!value.is_number_integer()) refuse(QStringLiteral("the policy has no whole number \"%1\".").arg(key));
    return value.get<long long>();
}

// Gives the amount as text, so that support_amount can examine the digits before rounding.
// Booleans, null, lists and objects are refused.
std::string decimal_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) return format_double(value.get<double>());
    throw ValueError("Invalid money amount.");
}

}  // namespace

Catalog Catalog::load(const QString& root) {
    QFile file(QDir(root).filePath(QStringLiteral("assets/pricing-catalog.json")));
    if (!file.open(QIODevice::ReadOnly)) refuse(file.errorString());
    const auto document = parse_json(file.readAll());
    if (!document || !document->is_object()) refuse(QStringLiteral("the file is not a JSON object."));
    const Json& products = json_member(*document, "products", null_json());
    if (!products.is_array()) refuse(QStringLiteral("it has no \"products\" list."));
    const Json& policy = json_member(*document, "policy", null_json());
    if (!policy.is_object()) refuse(QStringLiteral("its \"policy\" is not an object."));

    Catalog catalog;
    for (const Json& row : products) {
        ProductDefinition product = product_of(row);
        // Copied first, because the product is moved from in the next statement.
        const QString id = product.product_id;
        catalog.PRODUCTS.insert_or_assign(id, std::move(product));  // a later row wins
    }
    catalog.POLICY = policy;
    return catalog;
}

const Catalog& catalog() {
    static std::once_flag once;
    static Catalog loaded;
    // call_once leaves the flag unset when the load throws, so the next use tries again.
    std::call_once(once, [] { loaded = Catalog::load(resource_root()); });
    return loaded;
}

Money money(const Json& value) {
    // The qualification is needed: a plain money(...) would find this function again, not the one
    // for doubles and texts.
    if (value.is_number_float()) return evrelle::money(value.get<double>());
    return evrelle::money(decimal_text(value));
}

// The reference points into the given catalog, so it must not outlive it.
const ProductDefinition& product(const Catalog& catalog, const QString& product_id) {
    const auto found = catalog.PRODUCTS.find(product_id);
    if (found == catalog.PRODUCTS.end()) throw ValueError("Unknown Evrelle product.");
    if (!found->second.active) throw ValueError("This product is not available yet.");
    return found->second;
}

long long support_amount(const Catalog& catalog, const Json& value) {
    const Money amount = money(value);
    // Tests the original text, since the rounded amount can no longer show a fraction of a cent:
    // 10.005 is to be refused, not rounded.
    if (!is_whole_cents(decimal_text(value))) throw ValueError("Use whole cents for support amounts.");
    const Cents cents = amount.cents();
    // Both limits are in cents and themselves allowed.
    if (cents < policy_value(catalog, "support_min_cents") || cents > policy_value(catalog, "support_max_cents"))
        throw ValueError("Support amount is outside the allowed range.");
    return static_cast<long long>(cents);
}

RevenueBreakdown revenue_breakdown(const Catalog& catalog, const Json& gross, const Json& discount,
                                   const Json& taxes, const Json& processor_fees, const Json& refunds,
                                   const Json& chargebacks) {
    RevenueBreakdown split;
    split.gross = money(gross);
    split.discount = money(discount);
    split.taxes = money(taxes);
    split.processor_fees = money(processor_fees);
    split.refunds = money(refunds);
    split.chargebacks = money(chargebacks);
    // Adjustments are passed as positive amounts and subtracted below. Zero is fine, and net
    // itself may fall below zero when they exceed the gross.
    for (const Money amount : {split.gross, split.discount, split.taxes, split.processor_fees, split.refunds,
                               split.chargebacks})
        if (amount.cents() < 0) throw ValueError("Use positive sale and adjustment amounts.");
    // For example, gross 20.00 with discount 2.00, taxes 1.50 and fees 0.90 leaves 15.60.
    split.net = split.gross - (split.discount + split.taxes + split.processor_fees + split.refunds + split.chargebacks);
    // The share is in ten-thousandths of net: a value of 1500 would give 2.34 of 15.60 and leave
    // the author 13.26.
    split.evrelle_share = split.net.scaled(policy_value(catalog, "platform_share_bps"), 10000);
    split.author_earnings = split.net - split.evrelle_share;  // the exact remainder: the shares add up to net
    return split;
}

}  // namespace evrelle::accounts
