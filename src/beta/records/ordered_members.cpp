/*
 * Looks members up without throwing or copying.
 */
#include "beta/records/ordered_members.h"

namespace evrelle::beta {

const OrderedJson& member(const OrderedJson& object, const char* key) {
    // Static, so that the reference returned for a missing member outlives the call; a found one
    // lives only as long as `object`.
    static const OrderedJson none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

QString member_text(const OrderedJson& object, const char* key) {
    const OrderedJson& value = member(object, key);
    return value.is_string() ? to_qstring(value.get_ref<const std::string&>()) : QString();
}

}  // namespace evrelle::beta
