#pragma once
// The Format engine's part of the packaged self-check: on a fixed synthetic manuscript it proves
// that the ornament artwork, a hyphenation dictionary, image placement and section composition
// work in the installed program. Interface thread (it builds a print layout).
#include <QString>
#include <map>

namespace evrelle::publishing {

// "formatResources", "formatImages" and "formatSections", each true or false. Creates
// `directory`. A failure to parse or lay out the synthetic book is thrown (Error).
std::map<QString, bool> check(const QString& directory);

}  // namespace evrelle::publishing
