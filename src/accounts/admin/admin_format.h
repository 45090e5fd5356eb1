#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QString>

// How the administrators' page writes what the account service sends: names, dates, action keys,
// roles, activity details, and the request ids that make a repeated change safe. No widgets.
namespace evrelle::accounts::admin {

// The first non-blank of `displayName`, `authorName` and "firstName lastName"; else the text
// before the first "@" of `email`; else "Unnamed account".
QString account_name(const Json& account);
// The first letters of the first two words, "." and "_" counting as blanks, in capitals.
QString initials(const QString& name);
// "Mar 05, 2025 02:07 PM" in local time with English month names whatever the locale; "Not
// available" for an empty value; a text that is no ISO-8601 time unchanged.
QString display_date(const QString& value);
// Action and status keys as words: "note" → "Internal Note Added", "roles" → "Roles Updated",
// "status" → "Account Status Updated", others with "_" as blanks and each word capitalised.
QString readable(const QString& value);
// "READER" → "Reader" and so on; any other key with only its first letter capital.
QString role_label(const QString& key);
// The labels of a role list without USER, joined with " · ".
QString roles_text(const Json& roles);
// The Details column of an activity event: for "roles", the old and new roles read from their
// JSON texts ("Reader → Reader · Author"); else the note, else the readable action.
QString activity_details(const Json& event);
// "Expired" when `expires_at` names an instant before `now`, else "Sent" (also when unreadable).
QString announcement_status(const Json& item, const QDateTime& now);

// 32 lower-case hexadecimal digits of a new random UUID.
QString new_request_id();
// True when both payloads are objects equal in every key but `requestId`.
bool same_but_request_id(const Json& left, const Json& right);

}  // namespace evrelle::accounts::admin
