#pragma once

#include "common/json.h"

#include <QString>
#include <array>
#include <optional>
#include <string_view>

// The vocabulary of a beta read's setup and its bounded validation: the beta hub offers the
// choices, the journal validates a setup when it saves it, the reader service again when it
// copies it into a snapshot.
namespace evrelle::reader {

inline constexpr std::array<std::string_view, 4> STAGES{"Early Draft", "Revised Draft", "Nearly Publication-Ready",
                                                        "Final Reader Check"};
inline constexpr std::array<std::string_view, 11> FOCUSES{
    "Overall Story", "Characters",       "Pacing",     "Plot Clarity",    "Dialogue", "Worldbuilding",
    "Romance",       "Emotional Impact", "Continuity", "Grammar / Typos", "Other"};
inline constexpr std::array<std::string_view, 7> EXPECTATIONS{
    "Finish by the target date",
    "Comments are encouraged while reading",
    "End-of-book feedback requested",
    "Typos / proofreading feedback wanted",
    "General reactions are welcome",
    "Please do not share the manuscript",
    "This manuscript may change during the beta"};
inline constexpr std::array<std::string_view, 18> GENRES{
    "Action & Adventure", "Christian & Inspirational", "Classics",         "Contemporary Fiction",
    "Crime",              "Drama",                     "Dystopian",        "Fantasy",
    "Historical Fiction", "Horror",                    "Humor & Satire",   "Literary Fiction",
    "Mystery",            "Paranormal",                "Romance",          "Science Fiction",
    "Thriller & Suspense", "Western"};
// The welcome message offered to a new beta read (UTF-8).
inline constexpr std::string_view DEFAULT_MESSAGE =
    "Thanks for reading! I\u2019m looking for honest feedback that will help me strengthen the story. Please "
    "tell me what worked, what didn\u2019t, and anywhere you felt confused or disengaged.";

// The normalised setup record (keys in their fixed order, texts trimmed, lists without
// duplicates, `declarations` only when given), or Error with the first rule it breaks.
// `complete` requires a title and a welcome message.
OrderedJson validate_setup(const OrderedJson& value, bool complete = false);
OrderedJson validate_setup(const Json& value, bool complete = false);

// "15,000 words · Approximately 1 hr 0 min reading time"; "Word count unavailable" for nothing.
QString reading_commitment(std::optional<qint64> words);

}  // namespace evrelle::reader
