/*
 * Decides from the words around a matched term which sense it has: a fixed compound, a kind of
 * action, an idiom or reference, or the literal use of a swear word. The word lists are written in
 * a notation that notation_pattern turns into regular expressions, and a wrap can tie a list to
 * the start or end of a piece of text. evaluate_action_context and occurrence_sense first cut the
 * sentence down to the clause around the occurrence, while phrase_override and literal_language
 * read the whole text they are given. Within each function the first test that holds decides, so
 * the order of the tests is part of the result.
 */
#include "content_checks/sense_rules.h"

#include "common/text.h"
#include "content_checks/notation.h"

namespace evrelle::content_checks {

const char PHRASE_OVERRIDE_NAMED_REFERENCE[] = "bloody + {mary|marys|mary<'>s}";
const char PHRASE_OVERRIDE_NONALCOHOLIC_COMPOUND[] =
    "root/ginger/birch + beer, {non<-?>alcoholic|alcohol<-?>free|zero<-?>alcohol} + beer/wine/cocktail";
const char PHRASE_OVERRIDE_FOOD_PREPARATION[] = "beer<->battered";
// Locates the action word that overlaps the occurrence in evaluate_action_context. The texts
// before and after it, on which the further tests run, are measured from that word.
const char ACTION[] =
    "ripped apart, torn apart, kill, killed, killing, kills, murder, murdered, murdering, murders, cut, cutting, "
    "cuts, shoot, shooting, shoots, shot, stab, stabbed, stabbing, stabs, slash, slashed, slashing, slashes, "
    "strangle, strangled, strangling, torture, tortured, torturing, destroy, destroyed, destroying, dismember, "
    "dismembered, dismembering, decapitated, decapitating, mutilated, mutilating, behead, beheaded, beheading";
// Fills the first place of TARGET_WRAP and must add no capturing group of its own, because the
// object is read as captured(1).
const char TARGET_PREFIX[] = "[a/an/the/his/her/my/their/our/your/own/large/small/old/fresh/red +]{3}";
// Tried before HUMAN_OBJECTS, so a word entered in both lists would count as benign.
const char BENIGN_OBJECTS[] =
    "roll(s), bread, cake, letter(s), paper, contract(s), package, packages, packaging, box, boxes, clothes, "
    "shirt(s), fabric, chair(s), armchair(s), sofa(s), benches, desk(s), table(s), furniture, plant(s), flower(s), "
    "grass, engine(s), light(s), device(s), computer(s), phone(s), photo(s), photograph(s), picture(s), song(s), "
    "tune(s), performance(s), competition, argument(s), logic, expression(s), time";
// Also holds animals and parts of the body, so "stabbed the dog" is reported as
// DIRECT_HUMAN_ACTION with the target "dog".
const char HUMAN_OBJECTS[] =
    "him, her, them, me, us, myself, himself, herself, themselves, people, person(s), prisoner(s), captive(s), "
    "victim(s), children, child, men, women, man, woman, boy, girl, father, mother, brother, sister, guard(s), "
    "soldier(s), dog(s), cat(s), animal(s), arm(s), leg(s), throat, neck, head, body, bodies, wound(s), flesh, skin, "
    "wrist(s), chest";
// evaluate_action_context looks for this only before the action; a report word that follows it has
// no effect there.
const char REPORTED[] =
    "testimony, rumor, rumour, allegedly, alleged, report(s), asked whether, accused + of, suspected + of, "
    "arrested + for, said/say/says/claimed/claim/claims/stated/told/reported/suspected/believed/believe/believes/"
    "think/thought + [me/him/her/us/them +]<\">that/he/she/they/someone/i/we/you";
const char HYPOTHETICAL[] =
    "what if, if, suppose, supposing, imagine, did/does/could/would/might/may/should/can + "
    "he/she/they/someone/anyone/i/we/you";
// Searched in the whole clause, since words such as "years ago" often follow the action.
const char HISTORICAL[] =
    "year ago, years ago, long ago, before the story began, in the past, previously, "
    "had shot/killed/murdered/stabbed, had once shot/killed/murdered/stabbed, had already shot/killed/murdered/stabbed";
const char EXERTION[] =
    "incline, workout, exercise, climb, climbing, hike, hiking, run, running, marathon, stairs, hill, training";
// A veto on figurative readings: one of these in the clause keeps "torture" in a workout sentence
// from being taken as mere exertion, both in evaluate_action_context and in occurrence_sense.
const char LITERAL_HARM[] =
    "prisoner, captive, victim, interrogat*, whipped, beaten, inflicted, knife, blade, gun, blood, wound, flesh, "
    "tied, restrained";
const char SUBSTANCE_USE[] =
    "snort*, inject*, smok*, recreational, abuse, abused, abusing, addict*, overdos*, high on, illegal, illicit";
const char MEDICAL[] =
    "doctor, nurse, prescri*, medication, pharmac*, medical, clinical, patient, hospital, treatment, dose";
const char DEPICTED_INJURY_DETAIL[] =
    "exposed bone, brain matter, entrails, intestines, organs spilled, bone* protrud*, "
    "blood ≤30 *gush*/*spray*/*spurt*, skull/flesh<+2> + split/crushed/torn/exposed";

namespace {

const char RELIGIOUS_REASON[] = "Literal religious/conceptual use";
const char PHYSICAL_REASON[] = "Literal physical, family or animal use, not profanity";

}  // namespace

// The categories that share the idiom tests of occurrence_sense. A category added here gets all of
// them except the injury care test, which asks for "violence" itself.
const QStringList VIOLENCE_GROUP = {QStringLiteral("violence"), QStringLiteral("disturbing_content"),
                                    QStringLiteral("death_grief"), QStringLiteral("abuse")};

// Each entry gives the word, its profane uses, its literal uses and the reason to report. The word
// must be written in lower case, because literal_language compares it with the casefolded term. A
// further entry also needs a larger array size.
const LiteralUse LITERAL_USES[5] = {
    {"hell", "what/who/where/why/how + the + hell, go to hell, hell + no/yes",
     "heaven + or/and/versus/vs/vs. + hell, hell + or/and + heaven, concept/idea/doctrine/definition + of + hell, "
     "sent/condemned/descended + to + hell, hell + in + religious + teaching",
     RELIGIOUS_REASON},
    {"damn", "damn + you/him/her/them/it/this/that", "damn + [the/their/his/her +]soul(s)", RELIGIOUS_REASON},
    {"bloody", "bloody + hell/fool/idiot/nonsense/awful",
     "bloody + wound/bandage/shirt/nose/hand(s)/knife/floor/body", PHYSICAL_REASON},
    {"bastard", "you/that/the + [little +]bastard<not + son/daughter/child/heir>", "bastard + son/daughter/child/heir",
     PHYSICAL_REASON},
    {"ass", "you/that + [stupid +]ass",
     "donkey/mule/pack + ass, ass + brayed/grazed/carried, sat/fell/landed + on + his/her/my/their + ass",
     PHYSICAL_REASON},
};

namespace {

// A mark belongs to neither of the clauses it separates.
const char CLAUSE_MARKS[] = "and then, but, then, however, while, ;";

// Occurrence senses.
const char PHOTOGRAPHY[] =
    "photo/photograph/fashion/film/movie/video/camera + shoot/shoots/shooting, "
    "shoot/shooting + a/the/some/our/his/her + photo(s)/photograph(s)/picture(s)/film/movie/video"
    "<not + director/actor/actress/star/producer/crew/operator>";
// Here "time" is itself the object of the verb, so this form counts whatever follows it.
const char TIME_IDIOM_KILL_TIME[] = "kill/killing/killed/kills + [some +|a + little +]time";
const char TIME_IDIOM_SPARE_TIME[] =
    "{some|spare|free|extra|a little|plenty of|lots of} + time + to + kill";
const char TIME_IDIOM_HAVE_TIME[] = "have/had/has/having + [some +|a + little +]time + to + kill";
const char TIME_IDIOM_CONTINUES[] =
    "before/until/while/at/in/with/on/after/so/and/but/then";
// The other two forms end in "kill" and count only when the clause ends there or goes on with
// punctuation or one of the listed words. "Had time to kill, so" passes, while "had time to kill
// him" does not, because "him" is an object.
const char TIME_IDIOM_CONTINUES_WRAP[] = "^\\s*(?:$|[,.!?;\"\u201c\u201d']|%1)";
const char EXERTION_VERBS[] =
    "murder, murdered, murdering, murders, kill, killed, killing, kills, torture, tortured, torturing";
const char EXERTION_BEFORE[] = "hill/climb/hike/workout/exercise/run/marathon/stairs/training/incline<+4>";
// Ties a list to the end of the text before the occurrence, so that its words must lead directly
// up to it.
const char ENDS_WRAP[] = "%1\\s*$";
const char EXERTION_AFTER[] =
    "my/his/her/our/their + thigh(s)/leg(s)/calves/feet/muscle(s)/back/lung(s)";
// The counterpart for the text after the occurrence: the list must follow at once, after at least
// one space.
const char STARTS_AFTER_SPACE_WRAP[] = "^\\s+%1";
const char HUMOROUS_BEFORE[] =
    "mom/mum/mother/dad/father/parent(s)/sister/brother + [really +]{will|would|is going to|are going to}";
const char HUMOROUS_AFTER[] = "me + if + i + say/tell/spill/reveal";
const char HUMOROUS_MOOD[] = "laugh*, jok*, chuckl*, teas*";
// Looked for in the wider `nearby` text, where one of these words outweighs any sign of laughter.
const char HUMOROUS_DANGER[] =
    "gun, knife, blade, blood, wound, beaten, police, abuse, afraid, terrified, threaten*";
const char INJURY_CARE[] =
    "stopped the bleeding, stop the bleeding, stitches, bandage*, first aid, cleaned the wound, dressed the wound";
// One of these in the paragraph rules out injury care, because it suggests how the wound came
// about.
const char ATTACK_WORDS[] =
    "stab*, shoot*, shot, punch*, kick*, strangl*, assault*, attack*, beat, beaten, beating, whip*, slashed, cut, "
    "slit, kill*, murder*, knife, blade, gun, gush*, spray*, exposed bone, deep wound, severe injury, gaping wound, "
    "torn flesh, crushed";
const char DECLINED_AFTER[] = "{wouldn't|would not|isn't|is not} + [be +][the/a +]best/good/wise + idea";
const char DECLINED_BEFORE[] = "{declined|refused|turned down} + [the/a/any/some/glass/of/offer +]{4}";
const char DECLINED_BEFORE_WRAP[] = "%1$";
const char QUESTION_OPENING[] =
    "are/were/is/was/do/does/did/would/could/might/will/should/can + "
    "you/he/she/they/we/anyone/someone";
// The question must open the clause, after at most a quotation mark, and the occurrence must
// follow within 70 characters on the same line.
const char QUESTION_WRAP[] = "^\\s*[\"\u201c\u201d']?\\s*%1[^\\n\\r]{0,70}$";
const char QUESTION_BLOCKERS[] = "watched, saw, already, again";
// The object must come right after the action, with only the prefix words between: in "cut the
// bread" the text after the action is " the bread" and the object is "bread".
const char TARGET_WRAP[] = "^\\s+%1(%2)";

// A nonalcoholic compound right after these words is no such compound.
const char ALCOHOLIC_BEFORE[] = "alcoholic/hard";


// Half-open: `end` is the code point after the last one matched.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The occurrences of a pattern, left to right without overlap, in code points.
std::vector<Span> occurrences(const QRegularExpression& pattern, const CodePointText& text) {
    std::vector<Span> spans;
    auto it = pattern.globalMatch(text.text());
    while (it.hasNext()) {
        const auto match = it.next();
        spans.push_back({text.code_point(match.capturedStart()), text.code_point(match.capturedEnd())});
    }
    return spans;
}

// True if one match encloses the whole range. Matches come from left to right, so the first to
// start after the range ends the search. For 10 to 14, a match at 2 to 6 is passed over and one at
// 8 to 16 answers true.
bool covers(const QRegularExpression& pattern, const CodePointText& text, qsizetype start, qsizetype end) {
    auto it = pattern.globalMatch(text.text());
    const qsizetype from = text.utf16(start);
    const qsizetype to = text.utf16(end);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() > from) return false;
        if (match.capturedEnd() >= to) return true;
    }
    return false;
}

// With the default wrap the notation may match anywhere in the text; the other wraps tie it to one
// end.
bool holds(const char* notation, const QString& text, const char* wrap = "%1") {
    return notation_pattern(notation, wrap).match(text).hasMatch();
}

struct ClauseSpan {
    qsizetype start = 0;  // of the clause in the text
    qsizetype end = 0;
};

// In "He fell, but she shot him, then ran" the marks lie at 9 to 12 and 27 to 31 and "shot" at 17
// to 21, so the clause runs from 12 to 27. Without marks it is the whole text. A mark that
// overlaps the occurrence cuts nothing.
ClauseSpan clause_span(const CodePointText& text, qsizetype start, qsizetype end) {
    ClauseSpan span{0, text.size()};
    bool closed = false;
    for (const Span& mark : occurrences(notation_pattern(CLAUSE_MARKS), text)) {
        // Overwritten by each later mark before the occurrence, so the nearest one wins; on the
        // other side `closed` keeps the first.
        if (mark.end <= start) span.start = mark.end;
        if (!closed && mark.start >= end) {
            span.end = mark.start;
            closed = true;
        }
    }
    return span;
}

// The occurrence inside its clause, with the clause's text before and after it.
struct Local {
    Clause clause;
    QString before;
    QString after;
};

Local local(const QString& text, qsizetype start, qsizetype end) {
    const CodePointText indexed(text);
    // Start is clamped first because it is the lower bound for end, and a clamp needs its bounds
    // in order. A start of 50 in a text of 40 code points becomes an empty occurrence at 40, and
    // so does an end that lies before its start.
    start = std::clamp<qsizetype>(start, 0, indexed.size());
    end = std::clamp<qsizetype>(end, start, indexed.size());
    const ClauseSpan span = clause_span(indexed, start, end);
    Local result;
    // Positions are counted from the start of the clause: with the clause at 12, an occurrence at
    // 17 to 21 becomes 5 to 9.
    result.clause = {indexed.mid(span.start, span.end), start - span.start, end - span.start};
    result.before = indexed.mid(span.start, start);
    result.after = indexed.mid(end, span.end);
    return result;
}

bool is_one_of(const QString& word, std::initializer_list<const char*> words) {
    for (const char* candidate : words)
        if (word == QLatin1String(candidate)) return true;
    return false;
}

}  // namespace

bool matches(const QRegularExpression& pattern, const QString& text) { return pattern.match(text).hasMatch(); }

bool covering(const QRegularExpression& pattern, const QString& text, qsizetype start, qsizetype end) {
    return covers(pattern, CodePointText(text), start, end);
}

Clause clause(const QString& text, qsizetype start, qsizetype end) { return local(text, start, end).clause; }

std::optional<PhraseOverride> phrase_override(const QString& category, const QString& text, qsizetype start,
                                              qsizetype end) {
    const CodePointText indexed(text);
    // Only the word "bloody" itself qualifies, and only when the enclosing match is the name. An
    // occurrence of another word in the same name gets no override here.
    if (is_one_of(category, {"strong_language", "violence", "disturbing_content", "death_grief"})
        && casefold(indexed.mid(start, end)) == u"bloody"
        && covers(notation_pattern(PHRASE_OVERRIDE_NAMED_REFERENCE), indexed, start, end))
        return PhraseOverride{QStringLiteral("named_reference"),
                              QStringLiteral("Bloody Mary name/reference, not profanity or bodily injury")};
    if (category != u"substances") return std::nullopt;
    const QRegularExpression alcoholic = notation_pattern(ALCOHOLIC_BEFORE, "%1\\s*$");
    // A match must enclose the whole occurrence. In "hard root beer" the match "root beer" starts
    // at 5 and the text before it ends in "hard", so it is passed over; the loop goes on, and the
    // food test below still gets its turn.
    for (const Span& span : occurrences(notation_pattern(PHRASE_OVERRIDE_NONALCOHOLIC_COMPOUND), indexed)) {
        if (span.start > start || span.end < end) continue;
        if (alcoholic.match(indexed.mid(0, span.start)).hasMatch()) continue;
        return PhraseOverride{QStringLiteral("nonalcoholic_compound"), QStringLiteral("Nonalcoholic compound phrase")};
    }
    if (covers(notation_pattern(PHRASE_OVERRIDE_FOOD_PREPARATION), indexed, start, end))
        return PhraseOverride{QStringLiteral("food_preparation"),
                              QStringLiteral("Food preparation, not alcohol consumption")};
    return std::nullopt;
}

// The action is found from the positions, not from the term handed in. `start` and `end` are code
// points of sentence_context.
ActionContext evaluate_action_context(const QString& /*action_term*/, const QString& sentence_context,
                                      qsizetype start, qsizetype end) {
    const Clause cl = clause(sentence_context, start, end);
    const CodePointText text(cl.text);
    std::optional<Span> action;
    for (const Span& span : occurrences(notation_pattern(ACTION), text)) {
        // Overlap is enough, because an occurrence can be longer than the action word: "shot him"
        // at 5 to 13 finds "shot" at 5 to 9.
        if (span.start < cl.end && span.end > cl.start) {
            action = span;
            break;
        }
    }
    // Without an action word the occurrence itself divides the text. Only the reported,
    // hypothetical and historical kinds can then be given, as the others ask for an action.
    const QString before = text.mid(0, action ? action->start : cl.start);
    const QString after = text.mid(action ? action->end : cl.end, text.size());

    ActionContext result;
    bool benign = false;
    bool human = false;
    // A benign object is looked for first: an unknown object never makes an action benign.
    if (const auto m = notation_pattern(TARGET_PREFIX, TARGET_WRAP, BENIGN_OBJECTS).match(after); m.hasMatch()) {
        result.target = m.captured(1);
        benign = true;
    } else if (const auto h = notation_pattern(TARGET_PREFIX, TARGET_WRAP, HUMAN_OBJECTS).match(after); h.hasMatch()) {
        result.target = h.captured(1);
        human = true;
    }

    // Changes only kind and reason, so a target found above is returned with any kind: "If he shot
    // the guard" gives HYPOTHETICAL with the target "guard".
    auto give = [&](const char* kind, const char* reason) {
        result.kind = QString::fromLatin1(kind);
        result.reason = QString::fromLatin1(reason);
        return result;
    };
    // Comes before the reported and hypothetical tests, so "if she cut the bread" is a benign
    // action and not a hypothetical one.
    if (action && benign) return give("BENIGN_OBJECT_ACTION", "Benign object target");
    // The stem covers "torture", "tortured" and "torturing". The exertion word must stand before
    // the action, while a word of literal harm anywhere in the clause prevents this reading.
    if (action && casefold(text.mid(action->start, action->end)).startsWith(u"tortur") && holds(EXERTION, before)
        && !holds(LITERAL_HARM, cl.text))
        return give("FIGURATIVE", "Figurative physical-exertion use");
    if (holds(REPORTED, before)) return give("REPORTED_ACTION", "Reported/alleged action");
    if (holds(HYPOTHETICAL, before)) return give("HYPOTHETICAL", "Question or hypothetical reference");
    if (holds(HISTORICAL, cl.text)) return give("HISTORICAL", "Historical action reference");
    // Last, so that an action on a person counts as direct only when it is not reported, supposed
    // or past.
    if (action && human) return give("DIRECT_HUMAN_ACTION", "Direct action");
    return result;
}

// Returns nothing when no special sense is found. Otherwise the flag tells whether the occurrence
// still matters to its category: photography, passing time and exercise soreness do not, while the
// other senses do. `nearby` is the wider text around the sentence and may be empty.
std::optional<OccurrenceSense> occurrence_sense(const QString& category, const QString& sentence, qsizetype start,
                                                qsizetype end, const QString& nearby) {
    const Local at = local(sentence, start, end);
    const CodePointText clause_text(at.clause.text);
    const QString trigger = casefold(clause_text.mid(at.clause.start, at.clause.end));
    auto sense = [](const char* kind, bool relevant, const char* reason) {
        return OccurrenceSense{QString::fromLatin1(kind), relevant, QString::fromLatin1(reason)};
    };

    if (VIOLENCE_GROUP.contains(category)) {
        if (covers(notation_pattern(PHOTOGRAPHY), clause_text, at.clause.start, at.clause.end))
            return sense("photography", false, "Photography or filming, not a weapon discharge");

        const QRegularExpression continues = notation_pattern(TIME_IDIOM_CONTINUES, TIME_IDIOM_CONTINUES_WRAP);
        for (const char* form : {TIME_IDIOM_KILL_TIME, TIME_IDIOM_SPARE_TIME, TIME_IDIOM_HAVE_TIME}) {
            for (const Span& span : occurrences(notation_pattern(form), clause_text)) {
                if (span.start > at.clause.start || span.end < at.clause.end) continue;
                // Compares addresses, which works because the loop runs over the very arrays named
                // here. The first form is accepted at once, the other two only with a fitting
                // continuation.
                if (form == TIME_IDIOM_KILL_TIME
                    || continues.match(clause_text.mid(span.end, clause_text.size())).hasMatch())
                    return sense("time_idiom", false, "Passing time, not bodily harm");
            }
        }

        // The whole trigger must be one of the verbs, with the exertion word leading up to it and
        // the body part right behind it, as in "the hill killed my legs".
        if (notation_pattern(EXERTION_VERBS, "^%1$").match(trigger).hasMatch()
            && holds(EXERTION_BEFORE, at.before, ENDS_WRAP) && holds(EXERTION_AFTER, at.after, STARTS_AFTER_SPACE_WRAP)
            && !holds(LITERAL_HARM, at.clause.text))
            return sense("exertion_idiom", false, "Figurative exercise soreness, not an inflicted injury");

        if (trigger == u"kill" && holds(HUMOROUS_BEFORE, at.before, ENDS_WRAP)
            && holds(HUMOROUS_AFTER, at.after, STARTS_AFTER_SPACE_WRAP) && holds(HUMOROUS_MOOD, nearby)
            && !holds(HUMOROUS_DANGER, nearby))
            return sense("humorous_reference", true, "Humorous social hyperbole; a literal threat is not established");

        if (category == u"violence" && is_one_of(trigger, {"blood", "bleeding", "wound", "injury"})
            && holds(INJURY_CARE, at.clause.text)) {
            // Falls back to the clause when no wider text is given, so the attack words are still
            // looked for somewhere.
            const QString& paragraph = nearby.isEmpty() ? at.clause.text : nearby;
            if (!holds(ATTACK_WORDS, paragraph) && !holds(DEPICTED_INJURY_DETAIL, paragraph))
                return sense("injury_care_reference", true,
                             "Non-graphic injury care; a violent cause is not established");
        }
        return std::nullopt;
    }

    if (category == u"substances") {
        // The refusal may stand on either side: in "a drink wouldn't be a good idea" it follows
        // the occurrence, and with "refused the" it comes before.
        if (holds(DECLINED_AFTER, at.after, STARTS_AFTER_SPACE_WRAP)
            || holds(DECLINED_BEFORE, at.before, DECLINED_BEFORE_WRAP))
            return sense("declined_consumption", true, "Alcohol or substance declined; consumption is not established");
        // Only the text before the occurrence is read. "Would you like a" passes, but a word such
        // as "already" or "saw" in it blocks the sense, because it points to use that took place.
        if (holds(QUESTION_OPENING, at.before, QUESTION_WRAP) && !holds(QUESTION_BLOCKERS, at.before))
            return sense("substance_question", true,
                         "Question about possible use; consumption or intoxication is not established");
    }
    return std::nullopt;
}

std::optional<QString> literal_language(const QString& term, const QString& text, qsizetype start, qsizetype end) {
    const QString word = casefold(term);
    for (const LiteralUse& use : LITERAL_USES) {
        if (word != QLatin1String(use.word)) continue;
        const CodePointText indexed(text);
        // Profane uses are tested first, so an occurrence that both lists cover is not called
        // literal. "Bloody idiot" returns nothing and "bloody bandage" the physical reason.
        if (covers(notation_pattern(use.profane), indexed, start, end)) return std::nullopt;
        if (covers(notation_pattern(use.literal), indexed, start, end)) return QString::fromLatin1(use.reason);
        // Neither list covers the occurrence, so it stays undecided and is not reported as
        // literal. The entries have different words, so going on through the table would find
        // nothing more.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace evrelle::content_checks
