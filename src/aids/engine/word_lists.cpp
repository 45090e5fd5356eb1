/*
 * Supplies the fixed English vocabulary that the text analysis looks words up in. Each accessor
 * builds its table on the first call, in a function-local static, and then hands out a const
 * reference to that same table, so repeated lookups cost no rebuilding and the first call may come
 * from any thread. Entries are lower case, because the sentence splitter and the statistics look
 * up lower-cased text; an entry with a capital would never match there. Several words stand in
 * more than one list on purpose of grammar, so a change to one list does not carry over to the
 * others.
 */
#include "aids/engine/word_lists.h"

#include <initializer_list>

namespace evrelle::aids {

namespace {

// Reserves room for all the words first, so the table doesn't grow step by step while it fills.
WordList make_list(std::initializer_list<const char*> words) {
    WordList list;
    list.reserve(qsizetype(words.size()));
    for (const char* word : words) list.insert(QString::fromUtf8(word));
    return list;
}

// Each contraction stands with the straight apostrophe and with U+2019.
WordList with_both_apostrophes(WordList list, std::initializer_list<const char*> contractions) {
    // Takes the list by value and extends that copy. "don't" goes in twice, once as written and
    // once with U+2019, because token_of does not turn one apostrophe into the other.
    for (const char* word : contractions) {
        const QString straight = QString::fromUtf8(word);
        list.insert(straight);
        // replace edits the string it is called on, so it works on a copy and `straight` stays as
        // it is.
        list.insert(QString(straight).replace(QLatin1Char('\''), QChar(0x2019)));
    }
    return list;
}

}  // namespace

// Words that statistics() keeps out of the frequency list and the occurrences. Contractions need
// entries of their own, since a token is looked up whole: "don't" is not found through "do" or
// "not".
const WordList& STOP() {
    static const WordList list = with_both_apostrophes(
        make_list({"a",     "an",   "the",   "and",   "or",      "but",   "if",    "then",  "than",   "as",
                   "at",    "by",   "for",   "from",  "in",      "into",  "of",    "on",    "onto",   "to",
                   "up",    "with", "without", "is",  "am",      "are",   "was",   "were",  "be",     "been",
                   "being", "do",   "does",  "did",   "have",    "has",   "had",   "can",   "could",  "will",
                   "would", "shall", "should", "may", "might",   "must",  "i",     "me",    "my",     "mine",
                   "we",    "us",   "our",   "you",   "your",    "he",    "him",   "his",   "she",    "her",
                   "hers",  "it",   "its",   "they",  "them",    "their", "this",  "that",  "these",  "those",
                   "who",   "whom", "which", "what",  "when",    "where", "why",   "how",   "not",    "no",
                   "nor",   "so",   "too",   "very",  "just",    "also",  "all",   "any",   "each",   "every",
                   "some",  "such", "there", "here",  "out",     "over",  "under", "again", "only",   "about",
                   "through", "said", "asked"}),
        {"i'm",      "i've",     "i'd",     "i'll",    "you're",  "you've",   "you'd",    "you'll",  "he's",
         "he'd",     "he'll",    "she's",   "she'd",   "she'll",  "it's",     "it'd",     "it'll",   "we're",
         "we've",    "we'd",     "we'll",   "they're", "they've", "they'd",   "they'll",  "that's",  "there's",
         "here's",   "what's",   "who's",   "where's", "when's",  "why's",    "how's",    "isn't",   "aren't",
         "wasn't",   "weren't",  "don't",   "doesn't", "didn't",  "haven't",  "hasn't",   "hadn't",  "can't",
         "couldn't", "won't",    "wouldn't", "shouldn't", "mustn't", "mightn't", "shan't", "ain't",   "let's"});
    return list;
}

// Words whose full stop does not end a sentence. The splitter looks up the text before the last
// stop, so entries keep their inner stops but not the final one: "e.g." is found as "e.g", and an
// entry written "e.g." would never match. Adding a word here joins any sentence that ends in it
// and a full stop to the one after.
const WordList& ABBREVIATIONS() {
    static const WordList list = make_list(
        {"mr",  "mrs", "ms",  "dr",   "prof", "rev",  "hon", "pres", "gov",  "sen", "rep", "sr",   "jr",   "st",  "mt",
         "gen", "col", "lt",  "capt", "sgt",  "maj",  "cmdr", "adm", "vs",   "etc", "e.g", "i.e",  "a.m",  "p.m", "u.s",
         "u.k", "no",  "fig", "vol",  "dept", "inc",  "ltd", "co",   "corp", "ave", "blvd", "rd",  "hwy",  "jan", "feb",
         "mar", "apr", "jun", "jul",  "aug",  "sep",  "sept", "oct", "nov",  "dec", "approx", "est"});
    return list;
}

// Every entry ends in "ly", so a test of the ending alone would take nouns, verbs and adjectives
// such as "family", "reply" and "lonely" for adverbs.
const WordList& NON_ADVERBS() {
    static const WordList list =
        make_list({"family", "friendly", "lovely", "lonely", "lively", "ugly",  "silly",  "holy",     "jolly",
                   "chilly", "curly",    "elderly", "early", "daily",  "weekly", "monthly", "yearly", "reply",
                   "apply",  "supply",   "imply",  "multiply", "ally", "belly", "jelly",  "fly",      "butterfly"});
    return list;
}

// Unlike the list above, these are real adverbs, of frequency, degree, certainty or time, and the
// two lists share no word. Some, such as "really" and "barely", are also in VERB_MODIFIERS.
const WordList& ADVERB_FINDER_EXCLUSIONS() {
    static const WordList list = make_list(
        {"really",     "actually",     "usually",    "probably",   "possibly",      "certainly", "definitely",
         "generally",  "typically",    "normally",   "frequently", "occasionally",  "regularly", "commonly",
         "rarely",     "hardly",       "barely",     "nearly",     "mostly",        "partly",    "mainly",
         "largely",    "merely",       "simply",     "especially", "particularly",  "apparently", "obviously",
         "literally",  "virtually",    "approximately", "currently", "recently",    "previously", "finally",
         "eventually", "initially",    "formerly",   "presently"});
    return list;
}

// Words that end in "ing" without being the ing form of a verb in ordinary use: "king", "during"
// and "ceiling" would all pass a test of the ending.
const WordList& ING_NON_VERBS() {
    static const WordList list =
        make_list({"king", "ring", "wing", "thing", "during", "spring", "string", "ceiling", "darling", "evening",
                   "morning", "nothing", "anything", "sterling", "something", "everything"});
    return list;
}

// These do come from verbs, but often describe: "the film was boring" has the shape of a past
// progressive, yet names a quality and no action under way. That is why they stand apart from
// ING_NON_VERBS.
const WordList& COMMON_ING_ADJECTIVES() {
    static const WordList list = make_list(
        {"boring",     "tiring",     "amazing",    "amusing",     "annoying",    "exciting",    "pleasing",
         "shocking",   "worrying",   "confusing",  "concerning",  "convincing",  "exhausting",  "satisfying",
         "surprising", "terrifying", "encouraging", "fascinating", "frightening", "interesting", "embarrassing",
         "disappointing"});
    return list;
}

// Pronouns that can follow a verb as its object, so "he" and "she" are absent. "her" is also in
// OBJECT_DETERMINERS, since it can be the whole object ("saw her") or open one ("saw her
// brother").
const WordList& OBJECT_PRONOUNS() {
    static const WordList list = make_list({"it", "me", "us", "her", "him", "you", "them"});
    return list;
}

// Words that can open a noun phrase, as "the" does in "opened the door". "that", "this", "these"
// and "those" can also stand alone, so a match doesn't prove that a noun follows.
const WordList& OBJECT_DETERMINERS() {
    static const WordList list =
        make_list({"a", "an", "my", "any", "her", "his", "its", "our", "the", "each", "some", "that", "this", "your",
                   "every", "their", "these", "those", "another"});
    return list;
}

// statistics() counts these by token wherever they occur, without checking for quotation marks
// nearby, so "added" in narration counts too. All are past forms: "says" or "asks" is not counted.
const WordList& TAGS() {
    static const WordList list =
        make_list({"said", "asked", "replied", "shouted", "whispered", "yelled", "answered", "murmured", "muttered",
                   "cried", "exclaimed", "added", "continued", "admitted", "insisted", "responded"});
    return list;
}

// Full forms only. The negated contractions are in NEGATED_BE_FORMS, so a lookup of "wasn't" fails
// here.
const WordList& BE_FORMS() {
    static const WordList list = make_list({"am", "be", "is", "are", "was", "been", "were", "being"});
    return list;
}

// Leads from a negated contraction to its form without the negation, which is in BE_FORMS:
// "wasn't" gives "was". Each of the four contractions has two keys, one per apostrophe, with the
// same value.
const QHash<QString, QString>& NEGATED_BE_FORMS() {
    // The lambda is called on the spot, so the map can be filled in a loop and still be const once
    // the static is initialised.
    static const QHash<QString, QString> forms = [] {
        QHash<QString, QString> map;
        for (const auto& [negated, positive] : {std::pair{"isn't", "is"}, std::pair{"aren't", "are"},
                                                std::pair{"wasn't", "was"}, std::pair{"weren't", "were"}}) {
            const QString straight = QString::fromLatin1(negated);
            map.insert(straight, QString::fromLatin1(positive));
            map.insert(QString(straight).replace(QLatin1Char('\''), QChar(0x2019)), QString::fromLatin1(positive));
        }
        return map;
    }();
    return forms;
}

// The two past forms out of BE_FORMS, as in "was reading"; "is reading" is present and doesn't
// belong here.
const WordList& PAST_PROGRESSIVE_AUX() {
    static const WordList list = make_list({"was", "were"});
    return list;
}

// "had" is in IRREGULAR_PARTICIPLES as well, because it can be either the auxiliary or the
// participle, and "had had" uses both.
const WordList& HAVE_FORMS() {
    static const WordList list = make_list({"had", "has", "have"});
    return list;
}

// Plain forms only: "can't" or "won't" is a token of its own and finds no match here.
const WordList& MODAL_AUXILIARIES() {
    static const WordList list =
        make_list({"can", "may", "must", "will", "could", "might", "shall", "would", "should"});
    return list;
}

// Words that can come between an auxiliary and its verb, as in "was not really broken", where the
// participle is two words away from "was".
const WordList& VERB_MODIFIERS() {
    static const WordList list = make_list(
        {"not",   "never",  "still",  "already", "also",   "just",    "even",   "ever",  "always", "often",  "sometimes",
         "usually", "probably", "possibly", "perhaps", "really", "quite", "rather", "almost", "nearly", "barely",
         "hardly", "simply", "merely", "only",   "certainly", "definitely", "very", "well", "more",  "most",  "less",
         "least"});
    return list;
}

// Participles that adding a regular "ed" does not give; "walked" is therefore absent. Many are
// also a past tense or a base form ("found", "cut", "put"), so a match alone doesn't make a
// passive. "been", "had", "felt", "heard" and "thought" stand in other lists too.
const WordList& IRREGULAR_PARTICIPLES() {
    static const WordList list = make_list(
        {"arisen",  "awoken",   "been",    "become",  "begun",     "bent",      "bet",      "bound",   "bitten",
         "bled",    "blown",    "broken",  "brought", "built",     "burnt",     "bought",   "caught",  "chosen",
         "come",    "cost",     "cut",     "dealt",   "done",      "drawn",     "dreamt",   "drunk",   "driven",
         "eaten",   "fallen",   "fed",     "felt",    "fought",    "found",     "flown",    "forbidden", "forgotten",
         "forgiven", "frozen",  "got",     "gotten",  "given",     "gone",      "grown",    "had",     "heard",
         "held",    "hidden",   "hit",     "hung",    "hurt",      "kept",      "known",    "laid",    "led",
         "left",    "lent",     "let",     "lain",    "lost",      "made",      "meant",    "met",     "paid",
         "put",     "read",     "ridden",  "risen",   "run",       "said",      "seen",     "sold",    "sent",
         "set",     "shaken",   "shot",    "shown",   "shut",      "sung",      "sunk",     "sat",     "slept",
         "spoken",  "spent",    "spread",  "stood",   "stolen",    "stuck",     "stung",    "struck",  "sworn",
         "swept",   "swum",     "taken",   "taught",  "torn",      "thought",   "thrown",   "told",    "understood",
         "woken",   "worn",     "won",     "written"});
    return list;
}

// After a form of "be" these usually describe a state: "was tired" looks like the passive "was
// taken" but tells of no action done to the subject. "afraid" is here although it has no verb
// behind it.
const WordList& COMMON_PARTICIPLE_ADJECTIVES() {
    static const WordList list = make_list(
        {"bored",   "tired",    "afraid",   "amazed",    "scared",     "ashamed",     "excited",
         "married", "pleased",  "retired",  "worried",   "confused",   "concerned",   "delighted",
         "exhausted", "satisfied", "surprised", "frightened", "interested", "embarrassed", "disappointed"});
    return list;
}

// Verbs of perceiving, thinking and seeming. Each form has its own entry, as "wonder", "wonders"
// and "wondered" show, so a new verb needs all the forms that should match.
const WordList& FILTER_WORDS() {
    static const WordList list = make_list(
        {"saw",    "see",     "feel",    "felt",    "hear",    "knew",     "know",     "seem",     "sees",    "feels",
         "heard",  "hears",   "knows",   "seems",   "think",   "appear",   "notice",   "seemed",   "thinks",  "wonder",
         "appears", "noticed", "notices", "realize", "thought", "wonders", "appeared", "realized", "realizes",
         "wondered"});
    return list;
}

// Adjectives that can complete a linking verb: "felt cold" describes the subject, while "felt the
// wall" has an object. "afraid" and "tired" are also in COMMON_PARTICIPLE_ADJECTIVES.
const WordList& FILTER_COPULAR_COMPLEMENTS() {
    static const WordList list = make_list(
        {"afraid", "alive", "angry",  "bad",    "better", "bitter", "calm",  "cold",    "comfortable", "different",
         "dry",    "empty", "familiar", "fine", "good",   "happy",  "hard",  "heavy",   "hot",         "light",
         "normal", "odd",   "okay",   "old",    "ready",  "right",  "rough", "safe",    "sad",         "sick",
         "similar", "smooth", "soft", "sorry",  "strange", "sure",  "tired", "warm",    "weak",        "wet",
         "wrong",  "young"});
    return list;
}

// Prepositions that can open a phrase of place: "appeared at the door" means coming into view,
// while "appeared calm" means seeming so.
const WordList& APPEAR_LOCATION_WORDS() {
    static const WordList list = make_list({"at", "by", "in", "on", "from", "near", "after", "under", "before",
                                            "behind", "beside", "inside", "outside", "through"});
    return list;
}

// Base forms only, as after "to" in "to see"; all three are in FILTER_WORDS as well.
const WordList& INFINITIVE_SENSE_WORDS() {
    static const WordList list = make_list({"see", "hear", "notice"});
    return list;
}

}  // namespace evrelle::aids
