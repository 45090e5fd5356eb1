#include "common/json.h"

namespace evrelle {

const Json& null_json() {
    static const Json value;
    return value;
}

QString json_text(const Json& value) { return json_text_or(value, QString()); }

QString json_text_or(const Json& value, const QString& fallback) {
    if (!value.is_string()) return fallback;
    return to_qstring(value.get_ref<const std::string&>());
}

QString json_text(const Json& object, std::string_view key, const QString& fallback) {
    return json_text_or(json_member(object, key, null_json()), fallback);
}

std::optional<double> json_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

std::optional<Json> parse_json(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> parse_json(const QByteArray& bytes) {
    return parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::optional<Json> parse_json_object(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    auto value = parse_json(text.toUtf8());
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

const Json& json_member(const Json& object, std::string_view key, const Json& fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

namespace {
template <typename To, typename From>
To convert(const From& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::array: {
        To out = To::array();
        for (const auto& item : value) out.push_back(convert<To>(item));
        return out;
    }
    case nlohmann::json::value_t::object: {
        To out = To::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = convert<To>(it.value());
        return out;
    }
    case nlohmann::json::value_t::string: return To(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return To(value.template get<bool>());
    case nlohmann::json::value_t::number_integer: return To(value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return To(value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return To(value.template get<double>());
    default: return To();
    }
}
}  // namespace

Json to_sorted(const OrderedJson& value) { return convert<Json>(value); }
OrderedJson to_ordered(const Json& value) { return convert<OrderedJson>(value); }

}  // namespace evrelle
