#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

// How the account services' answers are read: bytes from outside, decoded without trusting them.
namespace evrelle::accounts {

// The JSON value of a success body in UTF-8, UTF-16 or UTF-32 (found from a byte-order mark or
// the zero bytes of the first characters, as JSON allows); none for anything else, the empty
// body included.
std::optional<Json> decode_answer(const QByteArray& body);
// The same value with its objects' members in the order the answer gives them.
std::optional<OrderedJson> decode_ordered_answer(const QByteArray& body);

// The detail of an error body: the `error` member of a UTF-8 JSON object, or that member's
// `message` when it is itself an object. None for anything else.
std::optional<Json> error_detail(const QByteArray& body);

// The key of a detail text: the part before the first " : ", trimmed.
QString detail_key(const QString& detail);

// The sentence for an identity-service key; empty for a key not in the table.
QString identity_message(const QString& key);

// The sentence for an HTTP status of an answer that gave no better one.
QString status_message(int status);

}  // namespace evrelle::accounts
