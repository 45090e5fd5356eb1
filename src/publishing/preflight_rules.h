#pragma once
// The preflight's findings and the names it recognises: severities, titles and messages as the
// author reads them.
namespace evrelle::publishing::preflight_rules {

struct Rule {
    const char* code;
    const char* severity;
    bool allowed;  // the author may leave it as is
    const char* title;
    const char* message;  // null where the preflight fills it in
};
const Rule& rule(const char* code);

// The "unsupported" cases in the order they are tried: title and explanation.
struct Unsupported {
    const char* title;
    const char* explanation;
};
extern const Unsupported UNSUPPORTED[7];

// Heading wording that names a section kind.
struct Special {
    const char* name;
    const char* kind;
    const char* region;
};
extern const Special SPECIAL[15];

}  // namespace evrelle::publishing::preflight_rules
