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

// The listing answer: `publicationId`, `revision`, `listing`, `discovery` {`version`, `listed`}
// and `policyReview`.
Json listing_answer(ServiceState& state, const Publication& publication);

}  // namespace evrelle::service
