#pragma once
// Reading one Insights answer of the account service (current results of a book, or a frozen
// snapshot). The payload keeps the member order it was sent in: the dominant reaction is the first
// of equal counts. A missing member and a null one mean the same; a member of the wrong type (a
// text where a number belongs) fails with Error, so a damaged answer shows as a failed load.

#include "common/json.h"

#include <QString>
#include <optional>

namespace evrelle::library {

using InsightsPayload = OrderedJson;

// The member `key` of `object`, null when missing; `object` may itself be null.
const OrderedJson& payload_member(const OrderedJson& object, std::string_view key);
// An object member; an empty object when missing or null, Error for any other type.
const OrderedJson& payload_object(const OrderedJson& object, std::string_view key);
// A list member; an empty list when missing or null, Error for any other type. Every element of a
// list of records must be an object (`records`).
const OrderedJson& payload_list(const OrderedJson& object, std::string_view key, bool records = false);
// A number member as it was sent (so 3 and 3.0 stay apart); null when missing, Error for a
// non-number (booleans included).
const OrderedJson& payload_number(const OrderedJson& object, std::string_view key);
// The same as a double; none when missing.
std::optional<double> payload_real(const OrderedJson& object, std::string_view key);
// A text member; empty when missing, Error for a non-text.
QString payload_text(const OrderedJson& object, std::string_view key);
// An id member (a report, a chapter's block, an edition) as sent: empty when missing, blank or not
// a text, never the placeholder shown for a missing value, so nothing is opened by a dash.
QString payload_id(const OrderedJson& object, std::string_view key);
// A boolean member; false when missing, Error for a non-boolean.
bool payload_flag(const OrderedJson& object, std::string_view key);

// The payload is a frozen snapshot.
bool is_snapshot(const InsightsPayload& payload);

// The payload's `behavior` when behaviour may be shown, else an empty object: nothing while the
// cohort is privacy-suppressed, nor while the behaviour holds no non-zero session count, no mapped
// section and no progress milestone with a known retention.
const OrderedJson& safe_behavior(const InsightsPayload& payload);

}  // namespace evrelle::library
