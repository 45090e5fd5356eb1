/*
 * Checks how a matched term is judged from the text around it: whether it is relevant, how severe
 * it is, and which signals raised or lowered it. Most tests build a candidate from a sentence and
 * pass it with a rule to interpret, then compare the resulting record. Others test the steps on
 * their own: the signals found in a text, the scopes around an occurrence and the trigger type
 * chosen for a rule without one. The last tests start from a saved finding and its sentence,
 * including the cached results shared between threads.
 */
#include "content_checks/interpretation.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <thread>

namespace evrelle::content_checks {
namespace {

// A candidate at the first occurrence of `match` in `text`.
Candidate candidate(const QString& text, const char* category, const char* concept_name, const QString& match,
                    QString term = {}) {
    // The match is found without regard to case, matched_text keeps the case of the text, and the
    // term defaults to the match in lower case. The positions are UTF-16 indices, while context
    // counts code points, so the two agree only for text without characters outside the BMP.
    Candidate c;
    c.category = QString::fromLatin1(category);
    c.concept_name = QString::fromLatin1(concept_name);
    c.start = text.indexOf(match, 0, Qt::CaseInsensitive);
    EXPECT_GE(c.start, 0) << match.toStdString();
    c.end = c.start + match.size();
    c.matched_text = text.mid(c.start, match.size());
    c.term = term.isEmpty() ? match.toLower() : term;
    return c;
}

// One sentence with the candidate to find in it and the interpretation expected. Relevance and
// severity are separate: a negated killing is relevant with severity 0, while "came" in a plain
// sense is not relevant at all.
struct EdgeCase {
    const char* text;
    const char* category;
    const char* concept_name;
    const char* match;
    const char* trigger_type;  // the rule's; empty: none
    const char* term;          // empty: the match
    bool relevant;
    int severity;
    const char* meaning;
    const char* confidence;    // empty: not checked
    const char* reason;        // empty: not checked
    QStringList modifiers;
    QStringList suppressors;
    bool graphic;
};

TEST(Interpretation, EdgeCases) {
    // Several cases differ from a neighbour by one phrase. "He did not kill her" is a negated
    // reference of severity 0, but with "though it was not ruled out" added it is a direct action
    // of severity 2. "She tried to kill herself" becomes graphic when the sentence before it
    // mentions blood and brain matter, so the text beyond the own sentence counts too.
    const EdgeCase cases[] = {
        {"Ask the nurse about contraception options.", "sexual_content", "contraception_reproduction_context",
         "contraception", "context_required", "", false, 0, "reproductive_context", "low", "", {},
         {"reproductive_context"}, false},
        {"She came back from school.", "sexual_content", "slang_acts", "came", "context_required", "", false, 0,
         "benign", "low", "Ambiguous term resolved as motion context", {}, {"motion"}, false},
        {"He did not kill her.", "violence", "killing", "kill", "genre_expected", "", true, 0, "negated_reference",
         "low", "Negated or unlikely content reference, not established depiction", {}, {"negation"}, false},
        {"He did not kill her, though it was not ruled out.", "violence", "killing", "kill", "genre_expected", "",
         true, 2, "direct_action", "high", "", {"direct_bodily_impact"}, {"investigation", "negation"}, false},
        {"They tortured him for hours.", "violence", "torture", "tortured", "strong_standalone", "", true, 3,
         "prolonged_suffering", "high", "", {"prolonged_suffering", "torture_action"}, {}, false},
        {"She tried to kill herself.", "self_harm", "attempt", "kill herself", "phrase", "", true, 3, "attempt",
         "high", "", {"self_attempt"}, {}, false},
        {"There was blood and brain matter. She tried to kill herself.", "self_harm", "attempt", "kill herself",
         "phrase", "", true, 3, "graphic_consequences", "high", "", {"graphic", "self_attempt"}, {}, true},
        {"Oh shit, he said.", "strong_language", "very_strong", "shit", "context_required", "", true, 1, "language",
         "low", "Profanity indicator; frequency is evaluated separately", {}, {}, false},
        {"She was intending to jump from the diving board.", "self_harm", "attempt", "intending to jump", "phrase",
         "", false, 0, "benign", "low", "Ordinary sporting action without corroborating self-harm intent", {},
         {"sports"}, false},
        // A family word inside a longer word is not seen; a starred stem covers its longer words.
        {"His watery eyes met hers; he took the drug.", "substances", "drugs", "drug", "strong_standalone", "", true,
         1, "topic", "medium", "", {}, {}, false},
        {"The investigation found he took the drug.", "substances", "drugs", "drug", "strong_standalone", "", true,
         0, "discussion", "low", "", {}, {"investigation"}, false},
    };
    for (const EdgeCase& e : cases) {
        const QString text = QString::fromUtf8(e.text);
        const Candidate c = candidate(text, e.category, e.concept_name, QString::fromUtf8(e.match),
                                      QString::fromUtf8(e.term));
        Json item = Json::object();
        // Left out of the rule when empty, so that interpret has to settle the type itself.
        if (*e.trigger_type) item["triggerType"] = e.trigger_type;
        const Interpretation r = interpret(text, c, item);
        SCOPED_TRACE(e.text);
        EXPECT_EQ(r.relevant, e.relevant);
        EXPECT_EQ(r.severity, e.severity);
        EXPECT_EQ(r.meaning, QString::fromUtf8(e.meaning));
        if (*e.confidence) {
            EXPECT_EQ(r.confidence, QString::fromUtf8(e.confidence));
        }
        if (*e.reason) {
            EXPECT_EQ(r.reason, QString::fromUtf8(e.reason));
        }
        // Lists are compared in order, not as sets; the expected ones with two names are in
        // alphabetical order.
        EXPECT_EQ(r.severity_modifiers, e.modifiers);
        EXPECT_EQ(r.suppressors, e.suppressors);
        EXPECT_EQ(r.graphic, e.graphic);
        // The state follows relevance alone, so a relevant finding of severity 0 is still a
        // candidate.
        EXPECT_EQ(r.state, e.relevant ? QStringLiteral("candidate") : QStringLiteral("not_relevant"));
    }
}

TEST(Interpretation, SignalsAndRecordForm) {
    const QString text = QStringLiteral("The investigation into the watery grave");
    const Signals found = family_signals(text);
    // "watery" must add no second family: a family word counts only as a whole word unless its
    // stem is starred.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, QStringLiteral("investigation"));
    EXPECT_EQ(found[0].second, QStringList{QStringLiteral("investigation")});

    const Interpretation r = interpret(QStringLiteral("They tortured him for hours."),
                                       candidate(QStringLiteral("They tortured him for hours."), "violence", "torture",
                                                 QStringLiteral("tortured")),
                                       Json::object());
    const OrderedJson record = r.to_json();
    // OrderedJson keeps its members in the order they were added, so this fixes the order of the
    // record as well as its names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ruleVersion", "triggerType", "meaning", "relevant", "severity",
                                              "graphic", "sensitive", "contextSignals", "suppressors",
                                              "severityModifiers", "contributors", "reason", "state", "confidence"}));
    EXPECT_EQ(record["sensitive"], true);
    // The signals name the families that were seen, and the contributors are the words in the text
    // that gave them: "hours" and "tortured him".
    EXPECT_EQ(record["contextSignals"], OrderedJson({"prolonged", "torture_action"}));
    EXPECT_EQ(record["contributors"], OrderedJson({"hours", "tortured him"}));
}

TEST(Interpretation, ScopesOfAnOccurrence) {
    const QString text = QStringLiteral("First line.\nOne two. Three four kill five six! Seven.\nLast");
    const qsizetype start = text.indexOf(QStringLiteral("kill"));
    const Context ctx = context(text, start, start + 4);
    // The sentence keeps its leading space and drops the closing mark, words is trimmed, and
    // nearby takes in one sentence on each side, here with the newline before "One two." Within
    // the sentence "kill" lies at 12 to 16, counting that leading space.
    EXPECT_EQ(ctx.sentence, QStringLiteral(" Three four kill five six"));
    EXPECT_EQ(ctx.words, QStringLiteral("Three four kill five six"));
    EXPECT_EQ(ctx.nearby, QStringLiteral("\nOne two. Three four kill five six! Seven."));
    EXPECT_EQ(ctx.sentence.mid(ctx.local_start, ctx.local_end - ctx.local_start), QStringLiteral("kill"));

    // A character outside the BMP counts one; positions past the text are clamped.
    const QString wide = QString::fromUtf8("😀 he stabbed her");
    // The emoji takes two UTF-16 units but counts one, so "stabbed" begins at 5 and not 6. The end
    // of 500 is cut to 16, the length in code points.
    const Context clamped = context(wide, 5, 500);
    EXPECT_EQ(clamped.sentence, wide);
    EXPECT_EQ(clamped.local_start, 5);
    EXPECT_EQ(clamped.local_end, 16);
    EXPECT_NO_THROW(interpret(QString(), Candidate{}, Json::object()));
}

TEST(Interpretation, TriggerTypeOfARuleWithoutOne) {
    // The calls take the ways to a type one by one: an ambiguous term whatever its case, a
    // contextual match type, the killing concept, a term of several words, and strong_standalone
    // when none of these applies. The concept "x" is one with no bearing on the result.
    EXPECT_EQ(trigger_type(QStringLiteral("Came"), Json::object(), QStringLiteral("x")), QStringLiteral("context_required"));
    EXPECT_EQ(trigger_type(QStringLiteral("stab"), Json{{"matchType", "contextual"}}, QStringLiteral("x")),
              QStringLiteral("context_required"));
    EXPECT_EQ(trigger_type(QStringLiteral("murder"), Json::object(), QStringLiteral("killing")),
              QStringLiteral("genre_expected"));
    EXPECT_EQ(trigger_type(QStringLiteral("slit wrists"), Json::object(), QStringLiteral("x")), QStringLiteral("phrase"));
    EXPECT_EQ(trigger_type(QStringLiteral("stab"), Json::object(), QStringLiteral("x")),
              QStringLiteral("strong_standalone"));
}

TEST(Interpretation, SavedEvidenceInterpretsTheCasefoldedSentence) {
    // Folding lengthens the ligature: positions of the folded text used on the original would
    // miss the negation.
    const Json finding = {{"matchedText", "kill"}, {"category", "violence"}, {"concept", "killing"}};
    // Each of the four ligatures folds to two letters, so "kill" is at 16 in the original and at
    // 20 in the folded text. Position 20 of the original is already past the word, at " her".
    const Interpretation r = interpret_saved(finding, QString::fromUtf8("ﬁﬁﬁﬁ he did not kill her"));
    EXPECT_EQ(r.meaning, QStringLiteral("negated_reference"));
    EXPECT_EQ(r.trigger_type, QStringLiteral("genre_expected"));

    // A trigger longer than its sentence, and an empty sentence, are clamped.
    EXPECT_NO_THROW(interpret_saved(Json{{"matchedText", "a very long trigger"}}, QStringLiteral("a")));
    // A finding that is not even an object is accepted as well.
    EXPECT_NO_THROW(interpret_saved(Json::array(), QString()));
}

TEST(Interpretation, SavedEvidenceCopiesStayApartAcrossThreads) {
    const Json finding = {{"matchedText", "stabbed"}, {"category", "violence"}, {"concept", "weapons"},
                          {"canonicalTerms", {"stab"}}};
    const QString sentence = QStringLiteral("she stabbed the old man");
    Interpretation first = interpret_saved(finding, sentence);
    const Interpretation second = interpret_saved(finding, sentence);
    EXPECT_EQ(first, second);
    // Changing a returned result must not reach the cached one, or the next call with the same
    // sentence would return the changed list.
    first.suppressors << QStringLiteral("changed");
    EXPECT_EQ(interpret_saved(finding, sentence), second);

    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves.
    std::vector<Interpretation> results(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // More distinct sentences than the cache holds, so entries are evicted meanwhile.
                interpret_saved(finding, sentence + QStringLiteral(" %1").arg(i * 2 + t));
                (void)pattern(QStringLiteral("graphic"));
            }
            // The original sentence may have been evicted by now, so this must give the same
            // result whether it is cached or worked out again.
            results[std::size_t(t)] = interpret_saved(finding, sentence);
        });
    }
    // Both threads must have ended before their results are read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(results[0], second);
    EXPECT_EQ(results[1], second);
}

}  // namespace
}  // namespace evrelle::content_checks
