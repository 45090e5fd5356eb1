/*
 * Builds the listing answer of a publication: its listing, its Discover state and a review of its
 * price against the edition's type. listing_answer looks up the live edition, reads the manifest
 * out of its package and derives a listing from it with published_listing when none is stored.
 * policy_review runs last because it judges the price of the listing being returned. Missing
 * members and unreadable packages fall back to empty objects or defaults, so an answer can still
 * be formed.
 */
#include "service/listing_review.h"

#include "common/money.h"
#include "common/reading_edition.h"
#include "common/storage/zip.h"
#include "service/publishing_routes.h"
#include "service/publishing_store.h"
#include "service/state.h"
#include "service/store.h"

#include <exception>

namespace evrelle::service {

namespace {

// Returns a copy, and an empty object when the member is missing or of another type, so callers
// can look up members in the result without checking it.
Json object_member(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    return value.is_object() ? value : Json::object();
}

// Whether a price (text or number) reads as an amount above zero; anything unreadable is not.
bool above_zero(const Json& price) {
    try {
        if (price.is_string()) return money(std::string_view(price.get_ref<const std::string&>())) > Money();
        if (price.is_number()) return money(price.get<double>()) > Money();
    } catch (const std::exception&) {
    }
    return false;
}

// The manifest inside the package of a `live` edition record, or an empty object.
Json live_manifest(ServiceState& state, const Json& live) {
    // Without a live edition or a package hash there is no file to open, so this ends early with
    // an empty object.
    const QString sha256 = live.is_object() ? json_text(live, "packageSha256") : QString();
    if (sha256.isEmpty()) return Json::object();
    try {
        const zip::Archive archive = zip::Archive::open_file(package_path(state, sha256));
        for (const zip::Entry& entry : archive.entries()) {
            // The name must match in full, so a manifest.json inside a folder is passed over. The
            // first match decides: if it does not parse to an object, the result is empty and no
            // later entry is tried.
            if (entry.name != "manifest.json") continue;
            const std::optional<Json> manifest = parse_json(archive.read(entry), 32);
            return manifest && manifest->is_object() ? *manifest : Json::object();
        }
    } catch (const std::exception&) {
        // A stored edition that cannot be read gives no review rather than no listing.
    }
    return Json::object();
}

// A published price as the listing's decimal text; free sales and a missing price are "0.00".
std::string listing_price(const Json& price_metadata) {
    // A free sale wins over any price beside it: saleType "free" with price "4.99" gives "0.00".
    if (json_member(price_metadata, "saleType", null_json()) == Json("free")) return "0.00";
    const Json& price = json_member(price_metadata, "price", null_json());
    try {
        if (price.is_string() && !price.get_ref<const std::string&>().empty()) {
            return money(std::string_view(price.get_ref<const std::string&>())).text();
        }
        if (price.is_number()) return money(price.get<double>()).text();
    } catch (const std::exception&) {
        // Checked editions carry amounts; anything else is shown as the author typed it.
        if (price.is_string()) return price.get<std::string>();
    }
    return "0.00";
}

}  // namespace

// Starts from `previous`, so members not set here survive, while those taken from the manifest are
// overwritten.
Json published_listing(const Json& manifest, const Json& previous) {
    Json listing = previous.is_object() ? previous : Json::object();
    const Json price_metadata = object_member(manifest, "priceMetadata");
    const QString currency = json_text(price_metadata, "currency").trimmed().toUpper();
    listing["price"] = listing_price(price_metadata);
    // " eur " becomes "EUR"; a blank currency becomes "USD".
    listing["currency"] = currency.isEmpty() ? std::string("USD") : currency.toStdString();
    for (const char* key : {"blurb", "genre", "subgenre", "ageRange"}) listing[key] = json_text(manifest, key).toStdString();
    const Json declarations = object_member(manifest, "contentDeclarations");
    // Replaced as a whole, so nothing of the previous declarations remains. authorConfirmed is set
    // here and not read from the manifest.
    listing["contentDeclarations"] = Json{{"ratings", object_member(declarations, "ratings")},
                                          {"additionalNotes", json_text(declarations, "additionalNotes").toStdString()},
                                          {"authorConfirmed", true}};
    // Added only when absent, so a value carried over from `previous` is kept.
    if (!listing.contains("readerSupportEnabled")) listing["readerSupportEnabled"] = false;
    return listing;
}

Json policy_review(const Json& manifest, const Json& listing) {
    const QString type = json_text(manifest, "type");
    const Json price_metadata = object_member(manifest, "priceMetadata");
    const bool free_only = reading_edition::free_to_read_type(type);
    const Json& listed_price = json_member(listing, "price", null_json());
    // The listing's price comes first and the manifest's counts only when that is null: a listed
    // "0.00" outranks "4.99" in the manifest.
    const Json& price = listed_price.is_null() ? json_member(price_metadata, "price", null_json()) : listed_price;
    // Either sign is enough: saleType "paid" with price "0.00" counts as paid, and so does "2.99"
    // without a saleType.
    const bool paid = json_member(price_metadata, "saleType", null_json()) == Json("paid") || above_zero(price);
    const bool has_sample = json_member(manifest, "freeSample", null_json()).is_object();
    // The conflict looks at the amount alone, so a free-only type marked "paid" at "0.00" has
    // none. The sample rule uses the wider `paid` and applies to novels only.
    return Json{{"freeOnly", free_only},
                {"legacyPaidConflict", free_only && above_zero(price)},
                {"sampleBoundaryRequired", type == QLatin1String("novel") && paid && !has_sample}};
}

Json listing_answer(ServiceState& state, const Publication& publication) {
    const Json live = PublishingStore(state.store().database()).live(publication.id);
    // The edition Discover lists is the live one; a book without one keeps the version last set.
    Json version = live.is_object() ? json_member(live, "currentVersionId", null_json()) : Json(nullptr);
    // Also used when the live record lacks a currentVersionId. If neither source has a version, it
    // stays null.
    if (version.is_null() && publication.discovery_version) version = *publication.discovery_version;
    const Json manifest = live_manifest(state, live);
    // A stored listing is returned untouched. The derived one is built for this answer and not
    // saved here. With no manifest to read, the empty listing stays empty instead of gaining
    // default prices.
    const Json listing = publication.listing.empty() && !manifest.empty() ? published_listing(manifest, Json::object())
                                                                          : publication.listing;
    return Json{{"publicationId", publication.id.toStdString()},
                {"revision", publication.revision},
                {"listing", listing},
                {"discovery", {{"version", version}, {"listed", publication.listed}}},
                {"policyReview", policy_review(manifest, listing)}};
}

}  // namespace evrelle::service
