#pragma once
// The content categories an author declares and the content check's results as Publish keeps
// them. Widget-free: the Content step, the listing page and the beta setup share them.
#include "common/json.h"

#include <QString>
#include <array>
#include <functional>

namespace evrelle::publish {

struct ContentCategory {
    const char* key;
    const char* label;
};

inline constexpr std::array<ContentCategory, 10> CATEGORIES{{
    {"violence", "Violence"},
    {"sexual_content", "Sexual content"},
    {"nudity", "Nudity"},
    {"strong_language", "Strong language / profanity"},
    {"substances", "Alcohol / drug use"},
    {"self_harm", "Self-harm / suicide"},
    {"abuse", "Abuse"},
    {"death_grief", "Death / grief"},
    {"disturbing_content", "Horror / disturbing imagery"},
    {"discrimination", "Discrimination / hate themes"},
}};

struct RatingLevel {
    const char* value;
    const char* label;
};

// The choices of every category, in the order they are offered.
inline constexpr std::array<RatingLevel, 4> RATING_LEVELS{{
    {"none", "None"},
    {"mild", "Mild"},
    {"moderate", "Moderate"},
    {"strong", "Strong"},
}};

// The scan a content check runs; raises the checker's error (a lexicon that cannot be loaded).
using ContentScan = std::function<OrderedJson(const QString& text)>;

// The content checker's scan of the text with the installed lexicon, whole; `scan` replaces the
// installed checker. Throws what the checker throws.
OrderedJson _content_check_result(const QString& text = {}, const ContentScan& scan = {});

// Category key -> summed occurrences of the findings: the trimmed `category` (findings without one
// skipped), each counting its whole `occurrenceCount` raised to 1, else 1.
Json category_counts(const Json& findings);

// The version of the installed lexicon: the `lexiconVersion` of an empty scan. Throws as the scan.
QString installed_lexicon_version(const ContentScan& scan = {});

}  // namespace evrelle::publish
