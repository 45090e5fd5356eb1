/*
 * Walks a JSON value recursively and appends its text to one growing string, while a JsonStyle
 * decides key order, separators, indentation, escaping and the form of doubles. Both write_json
 * overloads start a Writer at depth 0 and move its string out at the end. Arrays and objects call
 * back into write one level deeper, and keys and string values share append_escaped. Doubles pass
 * the style's checks in write_double before format_double lays out their digits. A refused value
 * throws JsonValueError, and the text gathered so far goes with the Writer.
 */
#include "common/json_writer.h"

#include "common/error.h"
#include "common/json_value_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace evrelle {

std::string format_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to 0, so only the sign bit tells the two apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "1.5e-07", then re-laid out.
    char buf[64];
    // Without a precision to_chars gives the fewest digits that read back exactly. It writes no
    // terminating zero, so the string must end at result.ptr.
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, result.ptr);
    bool negative = sci[0] == '-';
    // With the sign gone, digits holds nothing but digits and its length can be compared with the
    // exponent below.
    if (negative) sci.erase(0, 1);
    auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    std::string out = negative ? "-" : "";
    // 1.5e-7 has digits "15" and exponent -7 and becomes "1.5e-07"; 1e16 has the single digit "1"
    // and becomes "1e+16", with no point.
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // 0.00015 is 1.5e-04: three zeros after the point, then "15".
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        // The number of digits before the point. 1500 has digits "15" and exponent 3, so whole is
        // 4 and two zeros are filled in: "1500.0". 12.5 has digits "125" and whole 2, so the point
        // falls inside them.
        size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return out;
}

namespace {

void append_escaped(std::string& out, const std::string& text, bool ensure_ascii) {
    static const char* hex = "0123456789abcdef";
    auto unicode_escape = [&](unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
    };
    out += '"';
    out.reserve(out.size() + text.size() + 1);
    // Bytes that need no escape are copied a stretch at a time: manuscripts and pictures make
    // texts of megabytes.
    size_t plain = 0;
    // `plain` is the start of the stretch not yet copied. Each escape first flushes that stretch,
    // then moves `plain` behind the bytes it replaced; the append after the loop takes the rest.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || !ensure_ascii)) continue;
        out.append(text, plain, i - plain);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                unicode_escape(c);
            } else {
                // Decode one UTF-8 sequence (the parser only lets valid UTF-8 in).
                int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
                // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or
                // three following bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
                unsigned cp = c & (0x3F >> extra);
                // Advancing i here makes the outer loop, and `plain`, skip the continuation bytes;
                // the bound keeps a sequence cut off at the end from reading past the text.
                for (int k = 0; k < extra && i + 1 < text.size(); ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
                if (cp >= 0x10000) {
                    cp -= 0x10000;
                    unicode_escape(0xD800 + (cp >> 10));
                    unicode_escape(0xDC00 + (cp & 0x3FF));
                } else {
                    unicode_escape(cp);
                }
            }
        }
        plain = i + 1;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// J is Json or OrderedJson, which share this code but differ in the order their members iterate.
// One Writer serves one call, since `out` is never cleared.
template <typename J>
class Writer {
public:
    explicit Writer(const JsonStyle& style) : style_(style) {}

    void write(const J& value, int depth) {
        switch (value.type()) {
        case nlohmann::json::value_t::null: out += "null"; break;
        case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); break;
        // Kept apart from the signed case because values above the signed 64-bit maximum would not
        // fit there.
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: write_double(value.template get<double>()); break;
        case nlohmann::json::value_t::string:
            append_escaped(out, value.template get_ref<const std::string&>(), style_.ensure_ascii);
            break;
        case nlohmann::json::value_t::array: write_array(value, depth); break;
        case nlohmann::json::value_t::object: write_object(value, depth); break;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded: throw JsonValueError("Value cannot be written as JSON");
        }
    }

    std::string out;

private:
    void write_double(double d) {
        if (!std::isfinite(d) && !style_.allow_nan) throw JsonValueError("Out of range float values are not JSON compliant");
        // The finite test is needed because an infinity equals its own trunc and would otherwise
        // be printed as an integer.
        if (style_.integral_doubles_as_integers && std::isfinite(d) && d == std::trunc(d)) {
            // The exact integer the double holds, every digit of it (1e300 has 301); an integer
            // has no sign of zero.
            if (d == 0) {
                out += '0';
                return;
            }
            char buf[400];  // the largest double has 309 digits
            std::snprintf(buf, sizeof buf, "%.0f", d);
            out += buf;
            return;
        }
        out += format_double(d);
    }

    void newline(int depth) {
        // An indent of 0 still breaks lines, only without leading spaces.
        if (style_.indent < 0) return;
        out += '\n';
        out.append(size_t(style_.indent) * size_t(depth), ' ');
    }

    // With indentation the item separator loses its trailing space at a line end.
    std::string item_separator() const {
        if (style_.indent < 0) return style_.item_separator;
        std::string sep = style_.item_separator;
        while (!sep.empty() && sep.back() == ' ') sep.pop_back();
        return sep;
    }

    void write_array(const J& value, int depth) {
        // Returning early keeps an empty array on one line even in an indented style.
        if (value.empty()) { out += "[]"; return; }
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += item_separator();
            first = false;
            newline(depth + 1);
            write(item, depth + 1);
        }
        newline(depth);
        out += ']';
    }

    void write_object(const J& value, int depth) {
        if (value.empty()) { out += "{}"; return; }
        // Iterators are sorted instead of members, so the value stays const and no member is
        // copied.
        std::vector<typename J::const_iterator> members;
        for (auto it = value.cbegin(); it != value.cend(); ++it) members.push_back(it);
        if (style_.sort_keys) {
            // Byte order of UTF-8 is code point order.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.key() < b.key(); });
        }
        out += '{';
        bool first = true;
        for (const auto& it : members) {
            if (!first) out += item_separator();
            first = false;
            newline(depth + 1);
            append_escaped(out, it.key(), style_.ensure_ascii);
            out += style_.key_separator;
            write(it.value(), depth + 1);
        }
        // The closing brace lines up with the line the object began on, hence depth and not depth
        // + 1.
        newline(depth);
        out += '}';
    }

    // A reference, so the style must outlive the Writer; in write_json both end with the call.
    const JsonStyle& style_;
};

}  // namespace

std::string write_json(const Json& value, const JsonStyle& style) {
    Writer<Json> writer(style);
    writer.write(value, 0);
    // A member is not moved implicitly on return; without std::move the whole text would be
    // copied.
    return std::move(writer.out);
}

std::string write_json(const OrderedJson& value, const JsonStyle& style) {
    Writer<OrderedJson> writer(style);
    writer.write(value, 0);
    return std::move(writer.out);
}

QByteArray encoded(const Json& value) {
    // The canonical style leaves allow_nan on, so a NaN is written as a bare NaN here and does not
    // throw.
    std::string text = write_json(value, JsonStyle::canonical());
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace evrelle
