#pragma once

#include "common/json.h"
#include "content_checks/notation.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// What one candidate occurrence of a lexicon term means in its text: relevance, a severity from 0
// to 3, graphic and sensitive flags, a meaning code with a reason for the author, and the context
// signals, suppressors and modifiers that led there. Severity depends on the text alone.
// Pure functions; the family patterns and the saved-evidence results are cached process-wide,
// each cache behind its own lock, so every function may run on any thread.
namespace evrelle::content_checks {

inline const QString VERSION = QStringLiteral("1.2.1");
inline const QStringList TRIGGER_TYPES = {QStringLiteral("phrase"), QStringLiteral("genre_expected"),
                                          QStringLiteral("context_required"), QStringLiteral("strong_standalone")};
inline constexpr int WORD_RADIUS = 18;
inline constexpr int NEARBY_SENTENCE_CHARS = 300;
inline const QString REPRODUCTIVE_CONCEPT = QStringLiteral("contraception_reproduction_context");
extern const QStringList REFERENCE_CONCEPTS;
extern const QStringList SENSITIVE;
extern const QStringList AMBIGUOUS;  // casefolded

// Default severities: by category, and by (category, concept), which wins for its pairs.
extern const std::vector<std::pair<const char*, int>> CATEGORY_DEFAULTS;
struct ConceptDefault {
    const char* category;
    const char* concept_name;
    int severity;
};
extern const std::vector<ConceptDefault> CONCEPT_DEFAULTS;

// The context families, in order, each a word pattern in the notation of notation.h.
struct Family {
    const char* name;
    const char* notation;
};
extern const std::vector<Family> FAMILIES;

// The meaning of one occurrence. Its JSON form keeps the keys in this order.
struct Interpretation {
    QString rule_version = VERSION;
    QString trigger_type;
    QString meaning;
    bool relevant = true;
    int severity = 0;
    bool graphic = false;
    bool sensitive = false;
    QStringList context_signals;
    QStringList suppressors;
    QStringList severity_modifiers;
    QStringList contributors;
    QString reason;
    QString state;
    QString confidence;

    bool operator==(const Interpretation&) const = default;
    OrderedJson to_json() const;
};

// The scopes of one occurrence. Positions are code points.
struct Context {
    QString sentence;
    QString words;
    QString nearby;
    qsizetype local_start = 0;
    qsizetype local_end = 0;
};

// One occurrence found by the scan (positions in code points of the text interpreted).
struct Candidate {
    QString category;
    QString concept_name;
    QString term;
    QString matched_text;
    qsizetype start = 0;
    qsizetype end = 0;
    QStringList tags;
};

// Family name to its matched texts in text order; families without a match are absent.
using Signals = std::vector<std::pair<QString, QStringList>>;

QRegularExpression pattern(const QString& name);  // an unknown name matches nothing
Context context(const CodePointText& text, qsizetype start, qsizetype end);
Context context(const QString& text, qsizetype start, qsizetype end);
// (Called `signals` in the rules; Qt reserves that word.)
Signals family_signals(const QString& text);
bool negated(const Context& ctx);
QString trigger_type(const QString& term, const Json& item, const QString& concept_name);

// `text` is what the candidate's positions refer to; `item` the lexicon rule ({} for saved
// evidence). A scan interprets many occurrences of one text: it passes the indexed text once.
Interpretation interpret(const CodePointText& text, const Candidate& candidate, const Json& item);
Interpretation interpret(const QString& text, const Candidate& candidate, const Json& item);

// The texts of a JSON list (other items and other values give none), and a list made distinct and
// sorted by code point, as every list of the records is.
QStringList json_texts(const Json& value);
QStringList distinct_sorted(QStringList list);

// The interpretation of a saved finding from one sentence: the occurrence is looked for in the
// casefolded sentence, and that casefolded sentence is interpreted, so the positions never point
// at other words when folding changes lengths. Cached (512, least recently used); a fresh copy.
Interpretation interpret_saved(const Json& finding, const QString& sentence);

}  // namespace evrelle::content_checks
