/*
 * Reads members out of one parsed Insights answer. Every reader goes through payload_member, which
 * turns a missing key or a non-object parent into one shared null; the typed readers map null to
 * their empty value and throw Error for a wrong type, except payload_id, which answers with an
 * empty id. The object, list and number readers return references into the payload or to shared
 * statics, so the payload must outlive them. safe_behavior uses them to decide whether behaviour
 * is shown.
 */
#include "library/insights_payload.h"

#include "common/error.h"

namespace evrelle::library {

namespace {

[[noreturn]] void wrong_type(std::string_view key, const char* expected) {
    throw Error(QStringLiteral("The Insights answer's %1 is not %2.").arg(to_qstring(key), QLatin1String(expected)));
}

// Static, so the reference stays valid after the call; the same holds for the two helpers below.
const OrderedJson& empty_object() {
    static const OrderedJson value = OrderedJson::object();
    return value;
}

const OrderedJson& empty_list() {
    static const OrderedJson value = OrderedJson::array();
    return value;
}

const OrderedJson& null_value() {
    static const OrderedJson value;
    return value;
}

}  // namespace

const OrderedJson& payload_member(const OrderedJson& object, std::string_view key) {
    if (!object.is_object()) return null_value();
    const auto found = object.find(key);
    return found == object.end() ? null_value() : *found;
}

const OrderedJson& payload_object(const OrderedJson& object, std::string_view key) {
    const OrderedJson& value = payload_member(object, key);
    if (value.is_null()) return empty_object();
    if (!value.is_object()) wrong_type(key, "an object");
    return value;
}

const OrderedJson& payload_list(const OrderedJson& object, std::string_view key, bool records) {
    const OrderedJson& value = payload_member(object, key);
    if (value.is_null()) return empty_list();
    if (!value.is_array()) wrong_type(key, "a list");
    if (records) {
        // One element that is not an object fails the whole list, so callers never get a partly
        // usable one.
        for (const OrderedJson& element : value)
            if (!element.is_object()) wrong_type(key, "a list of records");
    }
    return value;
}

const OrderedJson& payload_number(const OrderedJson& object, std::string_view key) {
    const OrderedJson& value = payload_member(object, key);
    if (!value.is_null() && !value.is_number()) wrong_type(key, "a number");
    return value;
}

std::optional<double> payload_real(const OrderedJson& object, std::string_view key) {
    const OrderedJson& value = payload_number(object, key);
    if (value.is_null()) return std::nullopt;
    return value.get<double>();
}

QString payload_text(const OrderedJson& object, std::string_view key) {
    const OrderedJson& value = payload_member(object, key);
    if (value.is_null()) return {};
    if (!value.is_string()) wrong_type(key, "a text");
    return to_qstring(value.get_ref<const std::string&>());
}

QString payload_id(const OrderedJson& object, std::string_view key) {
    const OrderedJson& value = payload_member(object, key);
    if (!value.is_string()) return {};
    const QString id = to_qstring(value.get_ref<const std::string&>());
    // Trimming only tests for blankness: " a1 " comes back with its spaces, while "  " becomes
    // empty.
    return id.trimmed().isEmpty() ? QString() : id;
}

bool payload_flag(const OrderedJson& object, std::string_view key) {
    const OrderedJson& value = payload_member(object, key);
    if (value.is_null()) return false;
    if (!value.is_boolean()) wrong_type(key, "true or false");
    return value.get<bool>();
}

bool is_snapshot(const InsightsPayload& payload) { return !payload_member(payload, "snapshotId").is_null(); }

const OrderedJson& safe_behavior(const InsightsPayload& payload) {
    if (payload_flag(payload, "privacySuppressed")) return empty_object();
    const OrderedJson& behavior = payload_object(payload, "behavior");
    const std::optional<double> sessions = payload_real(behavior, "sessionCount");
    // A count of 0 does not settle it: chapters or a known retention can still qualify the
    // behaviour.
    if (sessions && *sessions != 0) return behavior;
    if (!payload_list(behavior, "chapters", true).empty()) return behavior;
    // A retention of 0 counts as known; only null is passed over.
    for (const OrderedJson& milestone : payload_list(behavior, "funnel", true))
        if (!payload_number(milestone, "retention").is_null()) return behavior;
    return empty_object();
}

}  // namespace evrelle::library
