#pragma once
// Adjacent repeated words that may be accidental ("went to the the store"), and the pairs an
// author allows per manuscript. Pure: text in, findings out. Offsets count code points.
#include "common/json.h"
#include "model/record/project.h"

#include <QString>
#include <QStringList>
#include <set>
#include <vector>

namespace evrelle::aids::repeated_words {

// The settings entry holding the allowed pairs.
inline constexpr const char* KEY = "repeated_word_exemptions";

extern const QStringList SOUNDS;          // doubled sounds, never reported
extern const QStringList FUNCTION_WORDS;  // reported even across a comma
extern const QStringList SPEECH_WORDS;    // doubled for emphasis in speech

struct RepetitionFinding {
    qint64 start = 0;  // code point of the first word
    qint64 end = 0;    // code point just past the second word
    QString matched_text;
    QString pair;      // "key key"
    qint64 context_offset = 0;
    QString context;
    bool operator==(const RepetitionFinding&) const = default;
};

// The plain record: `start`, `end`, `matchedText`, `pair`, `contextOffset`, `context`.
Json to_json(const RepetitionFinding& finding);

// The words of a text as (start, end) code-point ranges: runs of letters (letter and Nl/No
// number categories), continued by an apostrophe (' or ’) and more letters.
std::vector<std::pair<qint64, qint64>> words(const std::u32string& text);
// The comparison key: full case folding, ’ read as '.
QString comparison_key(const QString& word);

std::vector<RepetitionFinding> find_repetitions(const QString& text, const std::set<QString>& allowed = {});

// An author's entry as an allowed pair "w w"; throws Error with the sentence for the author.
QString normalize_pair(const QString& value);
// The valid pairs stored in a manuscript; entries that do not normalise are ignored.
std::set<QString> exemptions(const model::ProjectRecord& project);
// Stores the normalised, sorted, duplicate-free pairs; on a failure nothing is stored.
void set_exemptions(model::ProjectRecord& project, const QStringList& values);
// "Possible accidental repetition — N location(s)".
QString summary(const std::vector<RepetitionFinding>& findings);

}  // namespace evrelle::aids::repeated_words
