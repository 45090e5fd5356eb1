#pragma once
// Reading stored maps, which are outside input: a missing or wrongly typed value gives the
// fallback, never a type error.
#include "common/json.h"

#include <QString>
#include <cmath>
#include <limits>
#include <optional>

namespace evrelle::publishing::map_values {

inline QString text(const Json& map, std::string_view key, const QString& fallback = {}) {
    return json_text(map, key, fallback);
}

inline bool flag(const Json& map, std::string_view key, bool fallback) {
    const Json& value = json_member(map, key, null_json());
    return value.is_boolean() ? value.get<bool>() : fallback;
}

inline double number(const Json& map, std::string_view key, double fallback) {
    return json_number(json_member(map, key, null_json())).value_or(fallback);
}

// An integer-typed value that fits.
inline std::optional<qint64> optional_integer(const Json& map, std::string_view key) {
    const Json& value = json_member(map, key, null_json());
    if (value.is_number_unsigned()) {
        const auto raw = value.get<quint64>();
        if (raw > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(raw);
    }
    if (value.is_number_integer()) return value.get<qint64>();
    return std::nullopt;
}

inline std::optional<int> optional_int(const Json& map, std::string_view key) {
    const std::optional<qint64> value = optional_integer(map, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

inline std::optional<QString> optional_text(const Json& map, std::string_view key) {
    const Json& value = json_member(map, key, null_json());
    if (!value.is_string()) return std::nullopt;
    return json_text(value);
}

inline Json typed(const Json& map, std::string_view key, Json::value_t type, const Json& fallback) {
    const Json& value = json_member(map, key, null_json());
    return value.type() == type ? value : fallback;
}

// A whole number is written as an integer, so defaults read as they were written.
inline Json number_json(double value) {
    if (value == double(qint64(value)) && std::abs(value) < 1e15) return Json(qint64(value));
    return Json(value);
}

}  // namespace evrelle::publishing::map_values
