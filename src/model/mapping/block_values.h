#pragma once

// Small readers shared by the mapping: stored values are read as leniently as the record's
// producers wrote them, and never throw.

#include "common/json.h"

#include <QVariant>
#include <optional>

class QTextFormat;

namespace evrelle::model::values {

// The member `key` of an object as text; empty when absent or not text.
inline QString member_text(const Json& object, const char* key) { return json_text(object, std::string_view(key)); }

// The truth of a stored value: false for null, false, 0, "" and empty lists and records.
bool truthy(const Json& value);

// The whole part (cut toward zero) of a number, a boolean or an integer text; no value otherwise.
std::optional<long long> whole_number(const Json& value);
std::optional<long long> whole_number(const QVariant& value);

// Keys of a run that no format field carries travel in a format property; these put them on a
// format and merge them back into a captured run (keys the run already has win).
void set_extra_keys(QTextFormat& format, const Json& run, std::initializer_list<const char*> known);
void merge_extra_keys(Json& run, const QTextFormat& format);

}  // namespace evrelle::model::values
