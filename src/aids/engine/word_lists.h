#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace evrelle::aids {

// The fixed word lists of the writing analysis. Members are tokens: case-folded, without soft
// hyphens. Their order carries no meaning.
using WordList = QSet<QString>;

const WordList& STOP();
const WordList& ABBREVIATIONS();  // compared with the lower-cased word before a full stop
const WordList& NON_ADVERBS();
const WordList& ADVERB_FINDER_EXCLUSIONS();
const WordList& ING_NON_VERBS();
const WordList& COMMON_ING_ADJECTIVES();
const WordList& OBJECT_PRONOUNS();
const WordList& OBJECT_DETERMINERS();
const WordList& TAGS();
const WordList& BE_FORMS();
// Negated forms of "to be" in both apostrophe spellings, mapped to their positive form.
const QHash<QString, QString>& NEGATED_BE_FORMS();
const WordList& PAST_PROGRESSIVE_AUX();
const WordList& HAVE_FORMS();
const WordList& MODAL_AUXILIARIES();
const WordList& VERB_MODIFIERS();
const WordList& IRREGULAR_PARTICIPLES();
const WordList& COMMON_PARTICIPLE_ADJECTIVES();
const WordList& FILTER_WORDS();
const WordList& FILTER_COPULAR_COMPLEMENTS();
const WordList& APPEAR_LOCATION_WORDS();
const WordList& INFINITIVE_SENSE_WORDS();

}  // namespace evrelle::aids
