#pragma once
// Reading members of records kept in the order they arrived.
#include "common/json.h"

#include <QString>

namespace evrelle::beta {

// The member `key` of an object, or null when the value is no object or lacks it.
const OrderedJson& member(const OrderedJson& object, const char* key);
// The member as text; empty when absent or not a text.
QString member_text(const OrderedJson& object, const char* key);
inline OrderedJson ordered_text(const QString& text) { return OrderedJson(text.toStdString()); }

}  // namespace evrelle::beta
