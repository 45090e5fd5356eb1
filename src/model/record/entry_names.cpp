/*
 * Decides by its text alone whether a package entry name stays inside its folder, with one form
 * that answers and one that throws.
 */
#include "model/record/entry_names.h"

#include "common/error.h"

#include <cctype>

namespace evrelle::model {

bool is_safe_member_name(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (name[0] == '/') return false;
    // The 0x80 bound keeps the test to ASCII letters whatever the locale; "C:x" is refused as well
    // as "C:/x".
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && static_cast<unsigned char>(name[0]) < 0x80 &&
        name[1] == ':')
        return false;
    size_t start = 0;
    // Running up to and including the size lets "a/" end in an empty part, which passes.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

const std::string& safe_member_name(const std::string& name) {
    if (!is_safe_member_name(name)) throw Error(UNSAFE_PATH_MESSAGE);
    return name;
}

}  // namespace evrelle::model
