#pragma once

#include "common/json.h"

#include <QImage>
#include <QString>

namespace evrelle::accounts {
class EvrelleAccountClient;
}

// What belongs to an author account rather than to a manuscript or the computer: one small
// "preferences.json" per account, and the identity helpers built on it.
namespace evrelle::author_hub::preferences {

inline constexpr const char* FILE_NAME = "preferences.json";
inline constexpr const char* PROFILE_PATH = "/v1/account/author-profile";

// The account's folder under the per-user data folder (not created): "author-preferences", then
// the SHA-256 of its `accountId`, else its `email`, else "signed-out".
QString directory(const Json& account);

// The file's object in its own key order, without "background"; empty when the file is missing,
// unreadable, not JSON or not an object.
OrderedJson load(const Json& account);

// Merges `changes` over the stored object (existing keys keep their place, new keys follow) and
// replaces the file atomically. Throws Error on file-system failures.
void save(const Json& account, const OrderedJson& changes);

// The profile to show: the local one while it is pending or the account is offline, else the
// service's; each falling back to the other, then to an empty profile.
Json author_profile(const Json& account);

// The author name to show, possibly empty; `publications` are service publication records.
QString dashboard_name(const Json& account, const Json& publications = Json::array());

// The circular avatar, `size` by `size`; null when signed out or without a picture.
QImage avatar_pixmap(const Json& account, int size = 100);

// Stores an edited profile locally (keys missing from `profile` keep the shown value) and marks
// it pending for the next sync. Throws Error on file-system failures.
void save_profile(const Json& account, const Json& profile);

// Uploads a pending profile and clears the flag only while the stored profile is still the one
// sent; the profile to show. Blocking: workers only.
Json sync_profile(const Json& account, accounts::EvrelleAccountClient& client);

}  // namespace evrelle::author_hub::preferences
