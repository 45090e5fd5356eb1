#pragma once

#include <QString>
#include <string>

namespace evrelle::model {

inline constexpr const char* UNSAFE_PATH_MESSAGE = "The package contains an unsafe component path.";

// True for a package entry name that cannot escape its folder: non-empty, no NUL, no backslash,
// not absolute, no drive letter, and no "." or ".." part (trailing slashes aside).
bool is_safe_member_name(const std::string& name);
// Returns the name, or throws Error with the unsafe-path message.
const std::string& safe_member_name(const std::string& name);

}  // namespace evrelle::model
