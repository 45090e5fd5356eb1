#pragma once

#include "common/json.h"

#include <QByteArray>
#include <string>

namespace evrelle {

// How a JSON value is laid out as text. The program writes JSON in several dialects (canonical
// bytes for hashes and packages, ", "-separated forms, indented files); one writer serves them all.
struct JsonStyle {
    bool sort_keys = true;            // false keeps an ordered value's insertion order
    std::string item_separator = ",";
    std::string key_separator = ":";
    bool ensure_ascii = false;        // write non-ASCII as \uXXXX escapes (surrogate pairs above U+FFFF)
    int indent = -1;                  // >= 0: newline and this many spaces per level
    bool integral_doubles_as_integers = false;  // 2.0 written as 2
    bool allow_nan = true;            // false: NaN and infinities are refused

    static JsonStyle canonical() { return {}; }
    // The canonical layout with an ordered value's keys in insertion order.
    static JsonStyle canonical_in_order() { return {false, ",", ":", false, -1, false, true}; }
    // Keys sorted, ", " and ": " separators, non-ASCII kept.
    static JsonStyle sorted_spaced() { return {true, ", ", ": ", false, -1, false, true}; }
    // The everyday dialect: insertion order, ", " and ": ", non-ASCII escaped.
    static JsonStyle ordinary() { return {false, ", ", ": ", true, -1, false, true}; }
    static JsonStyle indented(int spaces = 2) { return {true, ",", ": ", false, spaces, false, true}; }
};

std::string write_json(const Json& value, const JsonStyle& style = {});
std::string write_json(const OrderedJson& value, const JsonStyle& style = {});

// The shortest text that reads back as the same double, laid out positionally with ".0" for whole
// values and in exponent form ("1e-05", "1e+16") only below 1e-4 or from 1e16 on.
std::string format_double(double value);

// Canonical JSON bytes: keys sorted by code point, no whitespace, non-ASCII as itself.
QByteArray encoded(const Json& value);

}  // namespace evrelle
