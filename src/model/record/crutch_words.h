#pragma once

#include "common/json.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace evrelle::model {

// The words the editor highlights on screen, up to ten per manuscript, stored in its settings as
// `crutchWords` (ten {word, enabled}) and `crutchEnabled`.
struct CrutchEntry {
    QString word;
    bool enabled = false;
    bool operator==(const CrutchEntry&) const = default;
};

inline constexpr int CRUTCH_SLOTS = 10;

// The words a manuscript without a stored list starts with, all enabled.
const QStringList& DEFAULT_WORDS();
// The slot colours: the word in slot n is highlighted in colour n.
const QStringList& COLORS();
// One word: runs of letters (no digits, no underscore) joined by one apostrophe (' or ’) or one
// hyphen. A crutch word must match it whole.
const QRegularExpression& VALID_WORD();

// What the crutch-word scan takes as one word of the text: a run of letters, decimal digits and
// underscores, continued by groups of one joiner (soft hyphen, ' or ’, hyphen) and more such
// characters. "wasn't" and "co-op" are one token; a doubled hyphen splits.
const QRegularExpression& TOKEN();

// The ten default words, each enabled.
std::vector<CrutchEntry> default_entries();

// Always ten entries: the stored list cut to ten and filled up with empty, disabled entries; the
// default words without a list. A malformed list or entry reads as empty, never as an error.
std::vector<CrutchEntry> entries_for(const Json& settings);
// `crutchEnabled`, true when absent or not a boolean.
bool crutch_enabled(const Json& settings);

// One crutch word found in a text: UTF-16 offset and length (soft hyphens included) and its slot.
struct CrutchMatch {
    int offset = 0;
    int length = 0;
    int slot = 0;
    bool operator==(const CrutchMatch&) const = default;
};
// Every token of `text` that is the word of an enabled, valid entry, compared under full case
// folding with soft hyphens set aside; of two slots with one word the later wins. Nothing else
// is normalised: "don't" does not find "don’t".
std::vector<CrutchMatch> matches(const QString& text, const std::vector<CrutchEntry>& entries);

// Why a panel's rows cannot be stored; the first failing row decides.
enum class CrutchRefusal { not_a_word, duplicate };

// The entries for rows of (text, checked): words trimmed, an empty row stored as the empty word,
// not enabled. A refusal when a non-empty word is not VALID_WORD or repeats an earlier row's word
// under full case folding.
struct CrutchRows {
    std::vector<CrutchEntry> entries;
    std::optional<CrutchRefusal> refusal;
};
CrutchRows crutch_rows(const std::vector<CrutchEntry>& rows);

// The stored form of ten entries.
Json crutch_words_json(const std::vector<CrutchEntry>& entries);

}  // namespace evrelle::model
