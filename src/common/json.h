#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace evrelle {

// Records are plain JSON data. nlohmann keeps the integer/double distinction and sorts object
// keys by code point, both of which validation and canonical bytes depend on.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline QString to_qstring(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
inline QString to_qstring(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
inline std::string to_std(const QString& text) { return text.toStdString(); }

// The text of a JSON string value; empty when the value is not a string.
QString json_text(const Json& value);
// The text of a JSON string value, or `fallback` when the value is not a string.
QString json_text_or(const Json& value, const QString& fallback);
// The member `key` of an object as text; `fallback` when absent or not a string.
QString json_text(const Json& object, std::string_view key, const QString& fallback = {});
// A JSON string holding `text`.
inline Json json_string(const QString& text) { return Json(text.toStdString()); }

// A real number of a numeric JSON value (booleans are not numbers); nullopt otherwise.
std::optional<double> json_number(const Json& value);
// A number, or a text that reads as one (trimmed), as records written by other tools carry them.
std::optional<double> json_real(const Json& value);
// True for an integer-typed JSON value (not a boolean, not a double).
inline bool json_is_integer(const Json& value) { return value.is_number_integer(); }

// The deepest nesting of arrays and objects that JSON text may have to be read. Copying,
// comparing, writing and destroying a value recurse once per level, so deeper text could run a
// thread out of stack; it is refused while it is read, before anything walks it. Records nest
// about ten levels; one level costs up to about 750 bytes of stack in an unoptimised build, so
// the bound with what wraps it stays far below the 512 KiB that some systems give a worker.
inline constexpr int MAX_JSON_DEPTH = 256;

// Where a text stops being JSON, for messages that point the author at it: the line and the
// column, both from 1, the column counted in characters (not bytes) from the line's start.
struct JsonTextPosition {
    qsizetype line = 0;
    qsizetype column = 0;
};

// Every JSON text from outside the process becomes a value here and nowhere else. Parses JSON
// text; nullopt for text that does not parse or that nests deeper than `max_depth` (a scalar
// is depth 0, `[]` depth 1). Costs time and memory in proportion to the text. Never throws.
// On a refusal `fault`, when given, receives the position of the first character that is not
// JSON; for nesting past the bound, the bracket that opens the level too many.
std::optional<Json> parse_json(std::string_view text, int max_depth = MAX_JSON_DEPTH, JsonTextPosition* fault = nullptr);
std::optional<Json> parse_json(const QByteArray& bytes, int max_depth = MAX_JSON_DEPTH);
// The same into a value that keeps the text's key order; a repeated key keeps its first place
// and its last value.
std::optional<OrderedJson> parse_ordered_json(std::string_view text, int max_depth = MAX_JSON_DEPTH,
                                              JsonTextPosition* fault = nullptr);
// About how many bytes of memory the value that `parse_json` reads from `text` takes, erring
// high: a reader that holds several texts adds these up and refuses before reading any when the
// sum is out of proportion to its input (a list of zeros costs some sixteen times its text).
// One pass, no allocation beyond the nesting; text that is no JSON gets some number as well.
qsizetype json_memory_estimate(std::string_view text);
// Parses JSON text that must be an object; nullopt for empty, unparseable or non-object text.
std::optional<Json> parse_json_object(const QString& text);

// A member of an object, or `fallback` when the value is no object or lacks the key.
const Json& json_member(const Json& object, std::string_view key, const Json& fallback);
// The result may be the fallback itself, so a temporary fallback would dangle.
const Json& json_member(const Json& object, std::string_view key, Json&& fallback) = delete;
const Json& null_json();

// Adds a member that `object` does not hold yet at its end. An ordered object's own insertion
// compares the key with every key before it, which makes building a wide object quadratic.
void append_member(OrderedJson& object, std::string key, OrderedJson value);

// Conversions between the sorted form records use and the insertion-ordered form.
Json to_sorted(const OrderedJson& value);
OrderedJson to_ordered(const Json& value);

}  // namespace evrelle

// Both value types are compiled once, in json.cpp: otherwise every object file generates its own
// copy of each member it calls, and the linker throws all but one away.
extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
