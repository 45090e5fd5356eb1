#pragma once
// What the listing answer adds for a published book: its Discover state and the review of its
// price against the published edition's free-to-read rules.
#include "common/json.h"

#include <QString>

namespace evrelle::service {

class ServiceState;
struct Publication;

// {`freeOnly`, `legacyPaidConflict`, `sampleBoundaryRequired`} for an edition `manifest` (an
// empty object when there is none) and the book's current `listing`: a free-only work type; such
// a work whose price (the listing's, else the edition's) is above zero; a paid novel whose edition
// has no free sample.
Json policy_review(const Json& manifest, const Json& listing);

// The listing an activated edition gives its book, from what the author published (the edition's
// `manifest`): `price` and `currency`, `blurb`, `genre`, `subgenre`, `ageRange` and
// `contentDeclarations` (confirmed, as publishing requires), over the book's `previous` listing,
// which keeps what only Manage Listing sets (reader support).
Json published_listing(const Json& manifest, const Json& previous);

// The listing answer: `publicationId`, `revision`, `listing`, `discovery` {`version`, `listed`}
// and `policyReview`. A book stored with an empty listing (published before activation stored
// one) answers the listing of its live edition.
Json listing_answer(ServiceState& state, const Publication& publication);

}  // namespace evrelle::service
