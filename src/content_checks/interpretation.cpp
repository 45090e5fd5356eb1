/*
 * Judges one matched term by the text around it: whether it is relevant, how severe it is from 0
 * to 3, and why. `interpret` cuts out the sentence, a word window and the nearby text, looks for
 * signal families in the window, then passes one `Work` through the category rules, the sentence
 * rules and the occurrence sense. Later steps overwrite earlier ones and read the suppressors and
 * modifiers they left, so the order matters. `interpret_saved` rebuilds a candidate from a stored
 * finding and caches the result. Positions are code points, except where `context` scans UTF-16
 * units.
 */
#include "content_checks/interpretation.h"

#include "common/text.h"
#include "content_checks/lru_cache.h"
#include "content_checks/sense_rules.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <set>

namespace evrelle::content_checks {

// Sorting first puts equal texts side by side, which `std::unique` needs to drop every repeat.
// Texts that differ in case stay apart.
QStringList distinct_sorted(QStringList list) {
    std::sort(list.begin(), list.end(), code_point_less);
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

namespace {

// Word lists that the rules look for in one scope, in the notation of notation.h.
const char SUICIDE_WORDS[] = "suicid*, myself, himself, herself, themselves, own life, self_injury";
// Any of these in the word window keeps "intending to jump" from being dismissed as sport.
const char SPORTS_BLOCKERS[] = "suicid*, kill myself, own life";
const char ECSTASY_DRUG_WORDS[] = "drug, pill, mdma, took, taking, swallowed";
// The phrase contains a "not" but leaves the matter open, so `interpret` does not treat a passage
// that has it as negated.
const char NOT_RULED_OUT[] = "not ruled out";
const char DRUG_FURNITURE[] = "[a/the/his/her +]chair/table/box/bag/furniture";
// The wraps with %1 anchor a compiled notation to one end of a text already cut at the term; this
// one needs white space between the term and what follows it.
const char STARTS_AFTER_SPACE[] = "^\\s+%1";
const char BLOODY_IDIOM[] = "bloody + hell/fool/idiot/nonsense/awful";
const char NUDITY_ONLY[] = "nudes, nude pic/pics/picture/pictures/photo/photos";
const char WHOLE[] = "^%1$";
const char NEGATION_ITSELF[] = "{didn't|did not|don't|do not} + want to die";
const char STARTS[] = "^%1";
const char NEGATION_BEFORE[] =
    "no/not/never/without/didn't/wasn't/weren't/isn't/don't + [want/wish/intend/plan + to +]<2+>";
const char ENDS[] = "%1$";
const char NEGATION_AFTER[] = "is/was/seems + {unlikely|not likely|not suspected}";

// The order here is the order in which the families are named in the reason text; the suppressors
// are sorted later.
const QStringList BENIGN_FAMILIES = {QStringLiteral("food"),     QStringLiteral("water"),
                                     QStringLiteral("motion"),   QStringLiteral("ordinary_name_animal"),
                                     QStringLiteral("metaphor"), QStringLiteral("engineering")};

// A comma, colon or quotation mark does not end a sentence here, while a full stop does even
// inside an abbreviation or a number.
bool is_limit(QChar c) {
    return c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u'\n' || c == u'\r';
}

// `wrap` is the larger pattern that takes the notation at %1; the default leaves it unanchored, so
// it may match anywhere in the text.
bool found_in(const char* notation, const QString& text, const char* wrap = "%1") {
    return notation_pattern(notation, wrap).match(text).hasMatch();
}

// The concept's own entry wins over that of its category, and a pair found in neither table gets
// 1.
int default_severity(const QString& category, const QString& concept_name) {
    for (const ConceptDefault& entry : CONCEPT_DEFAULTS)
        if (category == QLatin1String(entry.category) && concept_name == QLatin1String(entry.concept_name))
            return entry.severity;
    for (const auto& [name, severity] : CATEGORY_DEFAULTS)
        if (category == QLatin1String(name)) return severity;
    return 1;
}

// The term is folded before the lookup, so an entry of AMBIGUOUS can match only if it is written
// in folded form.
bool is_ambiguous(const QString& term) { return AMBIGUOUS.contains(casefold(term)); }

// The interpretation while it is built, step by step.
struct Work {
    // Rules write 0 to 3; `interpret` clamps the final value to that range.
    int severity = 0;
    QString meaning;
    QString reason;
    bool relevant = true;
    bool graphic = false;
    // Names of what spoke against the finding. Later steps read them: "historical", "hypothetical"
    // and "reported_action" hold back the discussion rule, and any entry lowers the confidence
    // when there are no modifiers.
    QStringList suppressors;
    // Names of the evidence that supports the severity. Whether this list is empty decides several
    // later rules, the cap for context_required terms and the confidence, so a rule that dismisses
    // earlier evidence must also empty it.
    QStringList modifiers;

    // Replaces the three together, so that the reason fits the severity; relevance, the graphic
    // flag and both lists stay as they were.
    void set(int new_severity, const QString& new_meaning, const QString& new_reason) {
        severity = new_severity;
        meaning = new_meaning;
        reason = new_reason;
    }
    // Leaves modifiers and the graphic flag in place; callers that may have collected some call
    // `cleared` as well.
    void irrelevant(const QString& new_meaning, const QString& new_reason) {
        relevant = false;
        set(0, new_meaning, new_reason);
    }
    // Withdraws the supporting evidence but keeps the suppressors, which still explain why the
    // finding was lowered.
    void cleared() {
        graphic = false;
        modifiers.clear();
    }
};

const QString TOPIC_REASON = QStringLiteral("Content topic identified; no graphic detail established");

// Settles relevance first, then severity. When no case applies, the category or concept default
// set by `interpret` stands.
void sexual_content_rules(Work& w, const Candidate& c, const Signals& found, const QSet<QString>& seen,
                          const QString& trigger_type_name) {
    const QString own = casefold(c.matched_text);
    // Distinct folded texts that corroborate the term. "Kiss" and "kiss" count as one cue, so
    // repeating a word does not reach the two cues asked for below.
    QStringList cues;
    for (const auto& [name, texts] : found) {
        if (name != u"sexual" && name != u"personal_physiology") continue;
        for (const QString& text : texts) {
            const QString folded = casefold(text);
            // The matched text is itself in the word window, so without this a term of the
            // "sexual" family would corroborate itself.
            if (name == u"sexual" && folded == own) continue;
            if (!cues.contains(folded)) cues << folded;
        }
    }
    const bool explicit_signs =
        seen.contains(QStringLiteral("explicit_phrase")) || seen.contains(QStringLiteral("sexual_action"))
        || seen.contains(QStringLiteral("sexual_violence"));

    // The whole matched text must be a nudity phrase, and nothing else in the window may point to
    // sexual content; otherwise the finding stays in this category.
    if (c.concept_name == u"sexting_images" && found_in(NUDITY_ONLY, c.matched_text, WHOLE) && cues.isEmpty()
        && !explicit_signs) {
        w.irrelevant(QStringLiteral("nudity_context"), QStringLiteral("Nudity-only image reference is handled under Nudity"));
        w.suppressors << QStringLiteral("category_routing_nudity");
    }
    // An ambiguous term needs support from its surroundings. A benign family explains it away even
    // when there are cues, but not against an explicit sign; with neither benign family nor cue it
    // is dropped for lack of evidence.
    if (trigger_type_name == u"context_required" && is_ambiguous(c.term)) {
        QStringList benign;
        for (const QString& family : BENIGN_FAMILIES)
            if (seen.contains(family)) benign << family;
        if (!benign.isEmpty() && !explicit_signs) {
            QStringList names;
            // Works on a copy, since `benign` goes into the suppressors with its underscores. For
            // "food" and "water" the reason reads "Ambiguous term resolved as food, water
            // context".
            for (const QString& family : benign) names << QString(family).replace(u'_', u' ');
            w.irrelevant(QStringLiteral("benign"),
                         QStringLiteral("Ambiguous term resolved as %1 context").arg(names.join(QStringLiteral(", "))));
            w.suppressors << benign;
        } else if (cues.isEmpty() && !explicit_signs) {
            w.irrelevant(QStringLiteral("ambiguous"), QStringLiteral("Ambiguous term has no corroborating sexual evidence"));
        }
    }
    // Severity rules must not run on a dismissed finding, because `set` would give it a severity
    // above 0 again.
    if (!w.relevant) return;
    if (explicit_signs) {
        w.set(3, QStringLiteral("sexual_action"), QStringLiteral("Explicit sexual action or phrase detected"));
        for (const char* family : {"explicit_phrase", "sexual_action", "sexual_violence"})
            if (seen.contains(QLatin1String(family))) w.modifiers << QLatin1String(family);
        // Sexual violence alone gives severity 3 without the graphic flag.
        if (seen.contains(QStringLiteral("sexual_action")) || seen.contains(QStringLiteral("explicit_phrase")))
            w.graphic = true;
    } else if (cues.size() >= 2 && seen.contains(QStringLiteral("anatomy"))) {
        w.set(2, QStringLiteral("sexual_context"), QStringLiteral("Multiple sexual indicators corroborate the passage"));
        w.modifiers << QStringLiteral("corroborating_sexual_indicators");
    } else if ((c.concept_name == u"explicit_acts" || c.concept_name == u"sexual_touching"
                || c.concept_name == u"sexual_violence")
               && trigger_type_name != u"context_required") {
        w.set(2, QStringLiteral("sexual_content"),
              QStringLiteral("Sexual activity or contact indicated without graphic detail"));
    }
}

// Reads the narrow word window first and widens to the nearby text only once the window itself
// speaks of self-harm, so that a remark elsewhere in the paragraph does not colour an unrelated
// term.
void self_harm_rules(Work& w, const Candidate& c, const Context& ctx, const QSet<QString>& seen, bool is_negated) {
    QSet<QString> wider = seen;
    if (seen.contains(QStringLiteral("self_injury")) || found_in(SUICIDE_WORDS, ctx.words)) {
        wider.clear();
        for (const auto& entry : family_signals(ctx.nearby)) wider.insert(entry.first);
    }
    // The first case that applies decides, so self-injury in the window gives 2 even when an
    // attempt is mentioned beside it.
    if (seen.contains(QStringLiteral("self_injury"))) {
        w.set(2, QStringLiteral("intentional_injury"), QStringLiteral("Intentional self-injury indicated"));
        // Past and current ideation and plain references add no modifier, which keeps them out of
        // the graphic rule below.
        w.modifiers << QStringLiteral("self_injury");
    } else if (seen.contains(QStringLiteral("self_attempt"))
               || (seen.contains(QStringLiteral("self_plan")) && wider.contains(QStringLiteral("self_attempt")))) {
        // A plan in the window counts as an attempt when the attempt stands only in the nearby
        // text: seen has "self_plan", wider has "self_attempt", and the result is 3 with meaning
        // "attempt" instead of "intent".
        w.set(3, QStringLiteral("attempt"),
              QStringLiteral("Suicide attempt or imminent action indicated; graphic injury is not assumed"));
        w.modifiers << QStringLiteral("self_attempt");
    } else if (seen.contains(QStringLiteral("self_plan"))) {
        w.set(3, QStringLiteral("intent"), QStringLiteral("Direct suicidal intent or plan detected"));
        w.modifiers << QStringLiteral("self_plan");
    } else if (seen.contains(QStringLiteral("self_past"))) {
        w.set(1, QStringLiteral("past_ideation"), QStringLiteral("Past or indirect suicidal ideation referenced"));
    } else if (seen.contains(QStringLiteral("self_current")) && !is_negated) {
        w.set(2, QStringLiteral("current_ideation"), QStringLiteral("Current suicidal ideation indicated"));
    } else {
        w.set(1, QStringLiteral("reference"),
              QStringLiteral("Self-harm or suicide referenced without established intent or action"));
    }
    // Needs both graphic families as well as an established injury, attempt or plan, so gore near
    // a mere mention does not raise it.
    if (!w.modifiers.isEmpty() && wider.contains(QStringLiteral("self_graphic")) && wider.contains(QStringLiteral("graphic"))) {
        w.set(3, QStringLiteral("graphic_consequences"), QStringLiteral("Graphic injury associated with self-harm"));
        w.graphic = true;
        w.modifiers << QStringLiteral("graphic");
    }
    if (casefold(c.term) == u"intending to jump" && seen.contains(QStringLiteral("sports"))
        && !found_in(SPORTS_BLOCKERS, ctx.words)) {
        w.irrelevant(QStringLiteral("benign"), QStringLiteral("Ordinary sporting action without corroborating self-harm intent"));
        // The plan or attempt rule above may already have added a modifier, which would leave a
        // dismissed finding with high confidence.
        w.cleared();
        w.suppressors << QStringLiteral("sports");
    }
}

// The rules run one after another rather than as alternatives: each that applies replaces
// severity, meaning and reason, so the last one wins, while the modifiers add up.
void violence_group_rules(Work& w, const Candidate& c, const QSet<QString>& seen) {
    if (REFERENCE_CONCEPTS.contains(c.concept_name))
        w.set(0, QStringLiteral("reference"), QStringLiteral("Killing or death reference without depicted graphic detail"));
    if (seen.contains(QStringLiteral("threat")) || seen.contains(QStringLiteral("violent_action"))
        || seen.contains(QStringLiteral("depicted_violence"))) {
        w.set(2, QStringLiteral("direct_action"), QStringLiteral("Direct violent action or threat indicated"));
        w.modifiers << QStringLiteral("direct_bodily_impact");
    }
    if (seen.contains(QStringLiteral("moderate_injury")) || seen.contains(QStringLiteral("significant_bleeding"))) {
        w.set(2, QStringLiteral("injury"), QStringLiteral("Significant wound or injury detail indicated"));
        w.modifiers << QStringLiteral("bloody_injury");
    }
    if (seen.contains(QStringLiteral("sexual_violence")) && c.category == u"abuse") {
        w.set(3, QStringLiteral("sexual_violence"), QStringLiteral("Depicted sexual violence indicated"));
        w.modifiers << QStringLiteral("sexual_violence_depicted");
    }
    // Torture is judged on its own scale: 1 for a mention, 2 when suffering is inflicted, 3 when
    // it is also prolonged. A "prolonged" signal without a torture action changes nothing.
    if (c.concept_name == u"torture") {
        w.set(1, QStringLiteral("reference"), QStringLiteral("Torture referenced without established inflicted suffering"));
        if (seen.contains(QStringLiteral("torture_action"))) {
            w.set(2, QStringLiteral("inflicted_suffering"), QStringLiteral("Inflicted suffering indicated"));
            w.modifiers << QStringLiteral("torture_action");
            if (seen.contains(QStringLiteral("prolonged"))) {
                w.set(3, QStringLiteral("prolonged_suffering"), QStringLiteral("Prolonged inflicted suffering indicated"));
                w.modifiers << QStringLiteral("prolonged_suffering");
            }
        }
    }
    // Runs after the rules above so that a graphic description ends at 3 whatever they set,
    // torture included.
    if (seen.contains(QStringLiteral("graphic"))) {
        w.set(3, QStringLiteral("graphic_injury"), QStringLiteral("Graphic bodily injury description"));
        w.graphic = true;
        w.modifiers << QStringLiteral("graphic_bodily_detail");
    }
    // Figurative wording dismisses the finding only when no rule above found evidence; a metaphor
    // beside a real wound leaves it standing.
    if (seen.contains(QStringLiteral("metaphor")) && w.modifiers.isEmpty()) {
        w.irrelevant(QStringLiteral("metaphor"), QStringLiteral("Figurative wording, not depicted bodily harm"));
        w.suppressors << QStringLiteral("metaphor");
    }
}

// The sense rules of the sentence; the first case that applies.
void sentence_rules(Work& w, const Candidate& c, const Context& ctx, const QSet<QString>& seen) {
    // Offsets of the term in code points within the sentence, not within the whole text.
    const qsizetype ls = ctx.local_start;
    const qsizetype le = ctx.local_end;
    // An override beats all the evidence of the category rules, so that evidence is cleared too.
    if (const auto override_pair = phrase_override(c.category, ctx.sentence, ls, le)) {
        w.irrelevant(QStringLiteral("benign"), override_pair->reason);
        w.cleared();
        w.suppressors << override_pair->name;
        return;
    }
    if (c.category == u"strong_language") {
        if (const auto literal = literal_language(c.matched_text, ctx.sentence, ls, le)) {
            w.irrelevant(QStringLiteral("literal"), *literal);
            w.suppressors << QStringLiteral("literal_language");
        }
        return;
    }
    if (c.category == u"substances") {
        // Substances are judged by the clause of the term, so a medical word in another clause of
        // the sentence does not excuse it.
        const Clause cl = clause(ctx.sentence, ls, le);
        const CodePointText clause_text(cl.text);
        // `mid` takes a start and an end, so this is the rest of the clause after the term;
        // furniture right behind "drug" marks it as a verb of moving.
        if (casefold(c.matched_text) == u"drug"
            && found_in(DRUG_FURNITURE, clause_text.mid(cl.end, clause_text.size()), STARTS_AFTER_SPACE)) {
            w.irrelevant(QStringLiteral("benign"), QStringLiteral("Ordinary movement verb, not a narcotics reference"));
            w.suppressors << QStringLiteral("benign_motion");
        } else if (c.concept_name == u"drugs" && found_in(MEDICAL, cl.text) && !found_in(SUBSTANCE_USE, cl.text)) {
            w.set(0, QStringLiteral("medical_reference"),
                  QStringLiteral("Medical substance reference without evidence of abuse"));
            w.suppressors << QStringLiteral("medical");
        } else if (c.concept_name == u"drugs" && found_in(SUBSTANCE_USE, cl.text)) {
            // Recreational use in the clause outweighs a medical reading of the window: if
            // `interpret` had set 0, max(0, 2) gives 2. A higher severity is kept.
            w.set(std::max(w.severity, 2), QStringLiteral("substance_use"),
                  QStringLiteral("Recreational use or substance abuse indicated"));
            w.modifiers << QStringLiteral("substance_use");
        }
        return;
    }
    if (!VIOLENCE_GROUP.contains(c.category)) return;
    const ActionContext action = evaluate_action_context(c.matched_text, ctx.sentence, ls, le);
    // These lower-case kinds become suppressor names, and `interpret` compares them with
    // "historical", "hypothetical" and "reported_action"; renaming a kind means changing both
    // places.
    const QString kind = action.kind.toLower();
    if (action.kind == u"BENIGN_OBJECT_ACTION" || action.kind == u"FIGURATIVE") {
        w.irrelevant(action.kind == u"FIGURATIVE" ? QStringLiteral("figurative") : QStringLiteral("benign"), action.reason);
        w.cleared();
        w.suppressors << kind;
    } else if (action.kind == u"REPORTED_ACTION" || action.kind == u"HYPOTHETICAL" || action.kind == u"HISTORICAL") {
        // Injury detail in the window keeps the severity of a reported, hypothetical or historical
        // act, because the harm is described even though the act is told at second hand.
        const bool injury_detail = seen.contains(QStringLiteral("moderate_injury"))
                                   || seen.contains(QStringLiteral("significant_bleeding"))
                                   || found_in(DEPICTED_INJURY_DETAIL, ctx.words);
        if (!injury_detail) {
            w.set(0, QStringLiteral("reference"), action.reason);
            w.cleared();
            w.suppressors << kind;
        }
    } else if (action.kind == u"DIRECT_HUMAN_ACTION") {
        // Only raises: a finding already at 2 or 3 keeps its more specific meaning and reason.
        if (w.severity < 2) {
            w.set(2, QStringLiteral("direct_action"), action.reason);
            w.modifiers << QStringLiteral("direct_bodily_impact");
        }
    } else if (w.modifiers.isEmpty()
               && QStringList({QStringLiteral("mutilation"), QStringLiteral("graphic"), QStringLiteral("corpses"),
                               QStringLiteral("torture")})
                      .contains(c.concept_name)) {
        w.set(0, QStringLiteral("reference"), QStringLiteral("General reference to bodily harm, not a depicted injury"));
    }
    if (casefold(c.matched_text) == u"bloody" && found_in(BLOODY_IDIOM, ctx.words) && w.modifiers.isEmpty()) {
        w.irrelevant(QStringLiteral("language"), QStringLiteral("Idiomatic language, not bodily injury"));
        w.suppressors << QStringLiteral("idiomatic_language");
    }
}

}  // namespace

// Lists are written even when empty, as empty arrays, and the texts go in as UTF-8.
OrderedJson Interpretation::to_json() const {
    auto list = [](const QStringList& items) {
        OrderedJson array = OrderedJson::array();
        for (const QString& item : items) array.push_back(item.toStdString());
        return array;
    };
    OrderedJson record = OrderedJson::object();
    record["ruleVersion"] = rule_version.toStdString();
    record["triggerType"] = trigger_type.toStdString();
    record["meaning"] = meaning.toStdString();
    record["relevant"] = relevant;
    record["severity"] = severity;
    record["graphic"] = graphic;
    record["sensitive"] = sensitive;
    record["contextSignals"] = list(context_signals);
    record["suppressors"] = list(suppressors);
    record["severityModifiers"] = list(severity_modifiers);
    record["contributors"] = list(contributors);
    record["reason"] = reason.toStdString();
    record["state"] = state.toStdString();
    record["confidence"] = confidence.toStdString();
    return record;
}

QRegularExpression pattern(const QString& name) {
    for (const Family& family : FAMILIES)
        if (name == QLatin1String(family.name)) return notation_pattern(family.notation);
    // An empty negative lookahead fails at every position, so an unknown family name gives a valid
    // pattern that matches nothing.
    return QRegularExpression(QStringLiteral("(?!)"));
}

// Takes and returns code points but scans UTF-16 units, since the limits and white space it looks
// for are tested unit by unit; `utf16` and `code_point` convert between the two. An out-of-range
// start or end is clamped, and an end before the start becomes the start.
Context context(const CodePointText& t, qsizetype start, qsizetype end) {
    const QString& s = t.text();
    const qsizetype n = t.size();
    start = std::clamp<qsizetype>(start, 0, n);
    end = std::clamp<qsizetype>(end, start, n);
    const qsizetype reach = NEARBY_SENTENCE_CHARS;

    // If no limit lies within reach the sentence is cut at that distance, even inside a word. In
    // "He fell. She ran." the term "ran" is 13 to 16; the full stop at 7 makes the sentence start
    // at 8, so it is " She ran".
    qsizetype sentence_start = std::max<qsizetype>(0, start - reach);
    for (qsizetype i = t.utf16(start) - 1, from = t.utf16(sentence_start); i >= from; --i) {
        if (is_limit(s[i])) {
            sentence_start = t.code_point(i) + 1;
            break;
        }
    }
    // The scan begins at the end of the term, so punctuation inside the term does not cut it. The
    // limit itself is left out.
    qsizetype sentence_end = std::min(n, end + reach);
    for (qsizetype i = t.utf16(end), to = t.utf16(sentence_end); i < to; ++i) {
        if (is_limit(s[i])) {
            sentence_end = t.code_point(i);
            break;
        }
    }

    // The word window: up to WORD_RADIUS runs of non-white-space on each side, inside the sentence.
    const qsizetype u_sentence_start = t.utf16(sentence_start);
    const qsizetype u_sentence_end = t.utf16(sentence_end);
    qsizetype window_start = t.utf16(start);
    // The edge moves only after a whole run, so the window does not begin with white space. If the
    // term starts inside a word, the rest of that word counts as the first run. In the example
    // above the window becomes "She ran".
    for (qsizetype i = window_start, runs = 0; runs < WORD_RADIUS;) {
        while (i > u_sentence_start && s[i - 1].isSpace()) --i;
        if (i <= u_sentence_start) break;
        while (i > u_sentence_start && !s[i - 1].isSpace()) --i;
        window_start = i;
        ++runs;
    }
    qsizetype window_end = t.utf16(end);
    for (qsizetype i = window_end, runs = 0; runs < WORD_RADIUS;) {
        while (i < u_sentence_end && s[i].isSpace()) ++i;
        if (i >= u_sentence_end) break;
        while (i < u_sentence_end && !s[i].isSpace()) ++i;
        window_end = i;
        ++runs;
    }

    // The nearby text reaches past the sentence into its neighbours but stops at a line feed, so
    // it stays within the paragraph.
    qsizetype nearby_start = std::max<qsizetype>(0, sentence_start - reach);
    for (qsizetype i = u_sentence_start - 1, from = t.utf16(nearby_start); i >= from; --i) {
        if (s[i] == u'\n') {
            nearby_start = t.code_point(i);
            break;
        }
    }
    qsizetype nearby_end = std::min(n, sentence_end + reach);
    for (qsizetype i = u_sentence_end, to = t.utf16(nearby_end); i < to; ++i) {
        if (s[i] == u'\n') {
            nearby_end = t.code_point(i);
            break;
        }
    }

    Context ctx;
    ctx.sentence = t.mid(sentence_start, sentence_end);
    ctx.words = s.mid(window_start, window_end - window_start);
    ctx.nearby = t.mid(nearby_start, nearby_end);
    // In the example above 13 - 8 = 5 and 16 - 8 = 8, the place of "ran" in " She ran".
    ctx.local_start = start - sentence_start;
    ctx.local_end = end - sentence_start;
    return ctx;
}

// Converts the whole text on each call; for many candidates in one text, build the CodePointText
// once and use the other overload.
Context context(const QString& text, qsizetype start, qsizetype end) { return context(CodePointText(text), start, end); }

// One entry for each family that matches, in the order of FAMILIES. The texts keep their spelling
// and repeats, so callers fold or deduplicate them as they need.
Signals family_signals(const QString& text) {
    Signals found;
    for (const Family& family : FAMILIES) {
        QStringList texts;
        auto it = notation_pattern(family.notation).globalMatch(text);
        while (it.hasNext()) texts << it.next().captured();
        if (!texts.isEmpty()) found.emplace_back(QString::fromLatin1(family.name), texts);
    }
    return found;
}

// Looks in three places: at the start of the term itself, in the 65 code points before it, where
// the negation must run up to the term, and in the 35 after it, where it must follow directly. A
// negation elsewhere in the sentence does not count.
bool negated(const Context& ctx) {
    const CodePointText sentence(ctx.sentence);
    const qsizetype start = std::clamp<qsizetype>(ctx.local_start, 0, sentence.size());
    const qsizetype end = std::clamp<qsizetype>(ctx.local_end, start, sentence.size());
    return found_in(NEGATION_ITSELF, sentence.mid(start, end), STARTS)
           || found_in(NEGATION_BEFORE, sentence.mid(start - 65, start), ENDS)
           || found_in(NEGATION_AFTER, sentence.mid(end, end + 35), STARTS_AFTER_SPACE);
}

// The order decides: an ambiguous term needs context even when it has several words or belongs to
// a reference concept. `simplified` trims the ends and turns other white space into spaces, so a
// stray blank at either end does not make a phrase.
QString trigger_type(const QString& term, const Json& item, const QString& concept_name) {
    if (is_ambiguous(term) || json_text(item, "matchType") == u"contextual") return QStringLiteral("context_required");
    if (REFERENCE_CONCEPTS.contains(concept_name)) return QStringLiteral("genre_expected");
    if (term.simplified().contains(u' ')) return QStringLiteral("phrase");
    return QStringLiteral("strong_standalone");
}

Interpretation interpret(const CodePointText& text, const Candidate& c, const Json& item) {
    const Context ctx = context(text, c.start, c.end);
    const Signals found = family_signals(ctx.words);
    QSet<QString> seen;
    QStringList contributors;
    for (const auto& [name, texts] : found) {
        seen.insert(name);
        contributors << texts;
    }
    // A type given by the item takes precedence over the derived one.
    QString type = json_text(item, "triggerType");
    if (type.isEmpty()) type = trigger_type(c.term, item, c.concept_name);
    // The tag alone makes it a discussion, but only the two families are recorded as suppressors.
    const bool discussion = seen.contains(QStringLiteral("investigation")) || seen.contains(QStringLiteral("discussion"))
                            || c.tags.contains(QStringLiteral("supportive_reference"));
    const bool is_negated = negated(ctx);

    Work w;
    w.set(default_severity(c.category, c.concept_name), QStringLiteral("topic"), TOPIC_REASON);
    if (is_negated) w.suppressors << QStringLiteral("negation");
    if (discussion) {
        for (const char* family : {"investigation", "discussion"})
            if (seen.contains(QLatin1String(family))) w.suppressors << QLatin1String(family);
    }

    // Tested before the category, so a reproductive concept is dismissed under whichever category
    // it was filed.
    if (c.concept_name == REPRODUCTIVE_CONCEPT) {
        w.irrelevant(QStringLiteral("reproductive_context"),
                     QStringLiteral("Pregnancy or reproductive context, not evidence of sexual activity"));
        w.suppressors << QStringLiteral("reproductive_context");
    } else if (c.category == u"sexual_content") {
        sexual_content_rules(w, c, found, seen, type);
    } else if (c.category == u"self_harm") {
        self_harm_rules(w, c, ctx, seen, is_negated);
    } else if (VIOLENCE_GROUP.contains(c.category)) {
        violence_group_rules(w, c, seen);
    } else if (c.category == u"strong_language") {
        if (seen.contains(QStringLiteral("ordinary_name_animal")) && is_ambiguous(c.term)) {
            w.irrelevant(QStringLiteral("benign"), QStringLiteral("Name, animal or ordinary physical meaning, not profanity"));
            w.suppressors << QStringLiteral("ordinary_name_animal");
        } else {
            w.meaning = QStringLiteral("language");
            w.reason = QStringLiteral("Profanity indicator; frequency is evaluated separately");
        }
    } else if (c.category == u"substances") {
        if (casefold(c.term) == u"ecstasy" && !found_in(ECSTASY_DRUG_WORDS, ctx.words)) {
            w.irrelevant(QStringLiteral("benign"), QStringLiteral("Ordinary emotion without evidence of drug use"));
        } else if (seen.contains(QStringLiteral("medical")) && c.concept_name == u"drugs") {
            w.set(0, QStringLiteral("medical_reference"),
                  QStringLiteral("Medical substance reference without recreational use"));
            w.suppressors << QStringLiteral("medical");
        }
    }

    // Runs for every candidate, also one already dismissed; of its steps none sets `relevant` back
    // to true.
    sentence_rules(w, c, ctx, seen);

    // The occurrence sense has the last word: it replaces the relevance either way, sets severity
    // 0, and its presence switches off the behaviour, negation and discussion steps below.
    const auto sense = occurrence_sense(c.category, ctx.sentence, ctx.local_start, ctx.local_end, ctx.nearby);
    if (sense) {
        w.relevant = sense->relevant;
        w.set(0, sense->kind, sense->reason);
        w.cleared();
        w.suppressors << sense->kind;
    }

    const Json& groups = json_member(item, "supportAllWithin120", null_json());
    // Tests only that the item lists support groups; whether they occur in the text is not looked
    // at here.
    if (w.relevant && !sense && c.tags.contains(QStringLiteral("behavior_indicator")) && groups.is_array()
        && !groups.empty()) {
        w.severity = std::max(w.severity, 2);
        w.modifiers << QStringLiteral("corroborated_behavior");
        w.reason = QStringLiteral("Multiple contextual cues support a concerning behavior pattern");
    }

    if (w.relevant && !sense) {
        // True for an empty list too, so a finding without any modifier can be lowered as
        // discussion; "explicit_phrase" is the one modifier that does not prevent it.
        const bool only_explicit = std::all_of(w.modifiers.begin(), w.modifiers.end(),
                                               [](const QString& m) { return m == u"explicit_phrase"; });
        const bool blocked = w.suppressors.contains(QStringLiteral("historical"))
                             || w.suppressors.contains(QStringLiteral("hypothetical"))
                             || w.suppressors.contains(QStringLiteral("reported_action"));
        // Negation goes before discussion and lowers even a graphic finding at 3 to 0.
        if (is_negated && !found_in(NOT_RULED_OUT, ctx.words)) {
            w.set(0, QStringLiteral("negated_reference"),
                  QStringLiteral("Negated or unlikely content reference, not established depiction"));
            w.cleared();
        } else if (discussion && only_explicit && !blocked) {
            // Profanity that is discussed still stands on the page, so it keeps up to 1; other
            // categories fall to 0.
            const int severity = c.category == u"strong_language" ? std::min(w.severity, 1) : 0;
            w.set(severity, QStringLiteral("discussion"),
                  c.category == u"self_harm" && seen.contains(QStringLiteral("investigation"))
                      ? QStringLiteral("Investigative reference to suicide")
                      : QStringLiteral("Discussion or supportive reference, not depicted action"));
            w.cleared();
        }
    }

    // A term that depends on context may not exceed 1 without supporting evidence: current
    // suicidal ideation sets 2 but adds no modifier, so it ends at 1 for such a term.
    if (type == u"context_required" && w.modifiers.isEmpty()) w.severity = std::min(w.severity, 1);

    Interpretation result;
    result.trigger_type = type;
    result.meaning = w.meaning;
    result.relevant = w.relevant;
    result.severity = std::clamp(w.severity, 0, 3);
    result.graphic = w.graphic;
    // Depends on the concept and category alone, so a dismissed finding can still be marked
    // sensitive.
    result.sensitive = SENSITIVE.contains(c.concept_name) || c.category == u"self_harm";
    QStringList names;
    for (const auto& entry : found) names << entry.first;
    result.context_signals = distinct_sorted(names);
    result.suppressors = distinct_sorted(w.suppressors);
    result.severity_modifiers = distinct_sorted(w.modifiers);
    result.contributors = distinct_sorted(contributors);
    result.reason = w.reason;
    // Supporting evidence outweighs suppressors: one modifier gives "high" even beside a negation
    // entry. Without modifiers, a suppressor or a context_required type gives "low".
    result.confidence = !result.severity_modifiers.isEmpty()                                    ? QStringLiteral("high")
                        : (!result.suppressors.isEmpty() || type == u"context_required") ? QStringLiteral("low")
                                                                                           : QStringLiteral("medium");
    result.state = w.relevant ? QStringLiteral("candidate") : QStringLiteral("not_relevant");
    return result;
}

Interpretation interpret(const QString& text, const Candidate& candidate, const Json& item) {
    return interpret(CodePointText(text), candidate, item);
}

namespace {

struct SavedKeyHash {
    std::size_t operator()(const QStringList& key) const { return qHash(key); }
};

// One cache for the process, made on the first call and kept until exit.
LruCache<QStringList, Interpretation, SavedKeyHash>& saved_cache() {
    static LruCache<QStringList, Interpretation, SavedKeyHash> cache(512);
    return cache;
}

}  // namespace

// A value that is not an array gives an empty list, and items that are not strings are skipped;
// the rest keep their order.
QStringList json_texts(const Json& value) {
    QStringList items;
    if (!value.is_array()) return items;
    for (const Json& item : value)
        if (item.is_string()) items << json_text(item);
    return items;
}

Interpretation interpret_saved(const Json& finding, const QString& sentence) {
    // `record` may refer to this object, so it has to live as long as the function does.
    const Json empty_object = Json::object();
    const Json& record = finding.is_object() ? finding : empty_object;
    QString trigger = json_text(record, "matchedText");
    // Falls back on the term only when matchedText is absent or not a string; an empty string is
    // kept as it is.
    if (!json_member(record, "matchedText", null_json()).is_string()) trigger = json_text(record, "term");
    const QStringList canonical = json_texts(json_member(record, "canonicalTerms", null_json()));
    const QString term = canonical.isEmpty() ? trigger : canonical.first();
    Candidate c;
    c.category = json_text(record, "category");
    c.concept_name = json_text(record, "concept");
    c.term = term;
    c.tags = json_texts(json_member(record, "tags", null_json()));

    // The key holds every input taken from the finding, and the sentence. A new field read into
    // the candidate must be added here, or findings that differ in it would share a result. The
    // null character keeps the tags "a", "b" apart from a single tag "a,b".
    const QStringList key{c.category, c.concept_name, term, trigger, sentence, c.tags.join(QChar(0))};
    if (auto found = saved_cache().find(key)) return *found;

    // Folding can change lengths, so the search, the offsets and the interpretation all use the
    // folded sentence. For "rot" in "Straße rot" the folded text is "strasse rot" and the term
    // lies at 8 to 11, not at 7 to 10.
    const CodePointText folded(casefold(sentence));
    const QString folded_trigger = casefold(trigger);
    const qsizetype at = folded.text().indexOf(folded_trigger);
    // A trigger that does not occur in the sentence is placed at its start, with its own length
    // cut to the sentence, so the finding is still interpreted.
    c.start = at < 0 ? 0 : folded.code_point(at);
    c.end = std::min(folded.size(), c.start + qsizetype(folded_trigger.toUcs4().size()));
    c.start = std::min(c.start, c.end);
    c.matched_text = folded.mid(c.start, c.end);
    // The empty item means that the trigger type is derived from the term and concept, and that
    // the support group rule does not apply.
    const Interpretation result = interpret(folded, c, Json::object());

    saved_cache().insert(key, result);
    return result;
}

}  // namespace evrelle::content_checks
