#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// The local sense rules: for one occurrence of a lexicon term in its sentence, the common cases in
// which a word that looks like violence, drug use or profanity means something else, or in which
// an action is only reported, asked about or remembered. Every rule is bound to the occurrence.
// Pure and stateless (the compiled word sets are shared through the notation cache); any thread.
// Positions are code points of the text given.
namespace evrelle::content_checks {

struct OccurrenceSense {
    QString kind;
    bool relevant = false;
    QString reason;
    bool operator==(const OccurrenceSense&) const = default;
};

struct ActionContext {
    QString kind = QStringLiteral("UNKNOWN");
    QString reason;
    QString target;
    bool operator==(const ActionContext&) const = default;
};

struct PhraseOverride {
    QString name;
    QString reason;
    bool operator==(const PhraseOverride&) const = default;
};

// The clause that holds an occurrence, with the occurrence's positions inside it.
struct Clause {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};

// The categories whose violent verbs the action context and the occurrence senses judge.
extern const QStringList VIOLENCE_GROUP;

// The word sets, in the notation of notation.h.
extern const char PHRASE_OVERRIDE_NAMED_REFERENCE[];
extern const char PHRASE_OVERRIDE_NONALCOHOLIC_COMPOUND[];
extern const char PHRASE_OVERRIDE_FOOD_PREPARATION[];
extern const char ACTION[];
extern const char TARGET_PREFIX[];
extern const char BENIGN_OBJECTS[];
extern const char HUMAN_OBJECTS[];
extern const char REPORTED[];
extern const char HYPOTHETICAL[];
extern const char HISTORICAL[];
extern const char EXERTION[];
extern const char LITERAL_HARM[];
extern const char SUBSTANCE_USE[];
extern const char MEDICAL[];
extern const char DEPICTED_INJURY_DETAIL[];

// One word of the literal-use table: its profane and its literal forms.
struct LiteralUse {
    const char* word;
    const char* profane;
    const char* literal;
    const char* reason;
};
extern const LiteralUse LITERAL_USES[5];

bool matches(const QRegularExpression& pattern, const QString& text);
bool covering(const QRegularExpression& pattern, const QString& text, qsizetype start, qsizetype end);
Clause clause(const QString& text, qsizetype start, qsizetype end);
std::optional<PhraseOverride> phrase_override(const QString& category, const QString& text, qsizetype start, qsizetype end);
// The action is found in the sentence itself; `action_term` is not consulted.
ActionContext evaluate_action_context(const QString& action_term, const QString& sentence_context, qsizetype start,
                                      qsizetype end);
std::optional<OccurrenceSense> occurrence_sense(const QString& category, const QString& sentence, qsizetype start,
                                                qsizetype end, const QString& nearby = {});
std::optional<QString> literal_language(const QString& term, const QString& text, qsizetype start, qsizetype end);

}  // namespace evrelle::content_checks
