/*
 * Checks how a matched word is judged by the words around it: whether a phrase overrides the
 * match, what an action is aimed at, which harmless sense applies and whether strong language is
 * meant literally. Each table row gives a sentence and the matched word; at() turns the word into
 * offsets, and the rule under test receives the sentence together with them. Many rows form near
 * pairs, so one changed word, category or neighbouring sentence shows what tips the verdict.
 */
#include "content_checks/sense_rules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <optional>

namespace evrelle::content_checks {
namespace {

// The occurrence is the first `match` in `text`, in code points.
struct At {
    qsizetype start;
    qsizetype end;
};
// Both sides are case-folded, so a row may write the match in another case than the text. The
// offsets are found in the folded text but used on the unfolded one, which works while folding
// keeps the length, as it does for the sentences here. An absent match is reported as a failure,
// yet the function still returns, with start at -1.
At at(const QString& text, const QString& match) {
    const qsizetype start = text.toCaseFolded().indexOf(match.toCaseFolded());
    EXPECT_GE(start, 0) << match.toStdString();
    return {start, start + match.size()};
}

// The category takes part in the decision, not just the phrase: the same Bloody Mary sentence
// gives named_reference under violence and strong_language but no override under substances. A
// word before the phrase can also cancel it, as "alcoholic" does for "ginger beer".
TEST(SenseRules, PhraseOverrides) {
    struct Case {
        const char* category;
        const char* text;
        const char* match;
        const char* name;  // nullptr: no override
    } cases[] = {
        {"substances", "she ordered a root beer", "beer", "nonalcoholic_compound"},
        {"substances", "an alcoholic ginger beer", "beer", nullptr},
        {"substances", "a zero-alcohol wine", "wine", "nonalcoholic_compound"},
        {"substances", "beer-battered fish", "beer", "food_preparation"},
        {"strong_language", "A Bloody Mary at the bar", "Bloody", "named_reference"},
        {"violence", "A Bloody Mary at the bar", "Bloody", "named_reference"},
        {"violence", "Bloody Mary’s recipe", "Bloody", "named_reference"},
        {"substances", "A Bloody Mary at the bar", "Bloody", nullptr},
        {"violence", "a bloody nose", "bloody", nullptr},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const At a = at(text, QString::fromUtf8(c.match));
        const auto result = phrase_override(QString::fromUtf8(c.category), text, a.start, a.end);
        if (c.name) {
            // The fatal assertion ends the test before result->name could read an empty optional;
            // rows after the failing one are then not run.
            ASSERT_TRUE(result.has_value()) << c.text;
            EXPECT_EQ(result->name, QString::fromUtf8(c.name)) << c.text;
        } else {
            EXPECT_FALSE(result.has_value()) << c.text;
        }
    }
}

// The same verb changes kind with its object and its clause. "tortured my legs" after a workout is
// figurative, while "tortured the prisoner" stays a direct action although the workout is still
// the subject. In "he said it, but then he killed her" the reporting verb stands in an earlier
// clause, so the killing is not treated as reported.
TEST(SenseRules, ActionContexts) {
    struct Case {
        const char* text;
        const char* match;
        const char* kind;
        // The noun the action lands on, without its article or adjectives: "the old man" gives
        // "man". It is empty when the object is not recognised.
        const char* target;
    } cases[] = {
        {"she stabbed the bread", "stabbed", "BENIGN_OBJECT_ACTION", "bread"},
        {"she stabbed the old man", "stabbed", "DIRECT_HUMAN_ACTION", "man"},
        {"she stabbed the strange thing", "stabbed", "UNKNOWN", ""},  // an unknown object is not benign
        {"the report said that he killed her", "killed", "REPORTED_ACTION", "her"},
        {"he said it, but then he killed her", "killed", "DIRECT_HUMAN_ACTION", "her"},
        {"what if he killed her", "killed", "HYPOTHETICAL", "her"},
        {"years ago he killed a man", "killed", "HISTORICAL", "man"},
        {"the workout tortured my legs", "tortured", "FIGURATIVE", "legs"},
        {"the workout tortured the prisoner", "tortured", "DIRECT_HUMAN_ACTION", "prisoner"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const At a = at(text, QString::fromUtf8(c.match));
        // The first argument is left empty, so the verdict rests on the sentence and the offsets
        // alone.
        const ActionContext result = evaluate_action_context({}, text, a.start, a.end);
        EXPECT_EQ(result.kind, QString::fromUtf8(c.kind)) << c.text;
        EXPECT_EQ(result.target, QString::fromUtf8(c.target)) << c.text;
    }
}

TEST(SenseRules, ClauseSplitsAtMarksLeftToRight) {
    const QString text = QStringLiteral("he said it, but then he killed her; later she ran");
    const At a = at(text, QStringLiteral("killed"));
    // "killed" is at 24 to 30 in the whole sentence. The clause starts right after "then", at 20,
    // which is why its text keeps a leading space, and it stops before the semicolon.
    const Clause cl = clause(text, a.start, a.end);
    EXPECT_EQ(cl.text, QStringLiteral(" he killed her"));
    // The returned offsets count from the start of the clause, here 4 to 10, so callers must apply
    // them to cl.text and not to the original sentence.
    EXPECT_EQ(cl.text.mid(cl.start, cl.end - cl.start), QStringLiteral("killed"));
    // Marks are whole words: "butter" splits nothing.
    EXPECT_EQ(clause(QStringLiteral("butter kill"), 7, 11).text, QStringLiteral("butter kill"));
}

// A sense needs its supporting words and is withdrawn by contrary ones: "killed my legs" is an
// exertion idiom until "with a knife" follows, and "time to kill" is a time idiom until a victim
// follows.
TEST(SenseRules, OccurrenceSenses) {
    struct Case {
        const char* category;
        const char* text;
        const char* match;
        // Text from around the sentence, which can both support and veto a sense. A laugh makes
        // the threat humorous, but a laugh followed by a knife does not; an earlier stabbing
        // removes the injury care sense.
        const char* nearby;
        const char* kind;  // nullptr: none
    } cases[] = {
        {"violence", "That hill absolutely killed my legs", "killed", "", "exertion_idiom"},
        {"violence", "That hill absolutely killed my legs with a knife", "killed", "", nullptr},
        {"violence", "We had some time to kill before the train", "kill", "", "time_idiom"},
        {"violence", "he had time to kill him", "kill", "", nullptr},
        {"violence", "they wanted to kill time", "kill", "", "time_idiom"},
        {"violence", "the fashion shoot ran late", "shoot", "", "photography"},
        {"violence", "we shoot the film tomorrow", "shoot", "", "photography"},
        {"violence", "we shoot the film director", "shoot", "", nullptr},
        {"violence", "My mom is going to kill me if I tell her", "kill", "She said it with a laugh.",
         "humorous_reference"},
        {"violence", "My mom is going to kill me if I tell her", "kill", "She laughed, then grabbed the knife.",
         nullptr},
        {"violence", "She cleaned the wound and put on a bandage", "wound", "", "injury_care_reference"},
        {"violence", "She cleaned the wound and put on a bandage", "wound", "He had stabbed her twice.", nullptr},
        {"abuse", "She cleaned the wound and put on a bandage", "wound", "", nullptr},  // violence only
        {"substances", "He declined a glass of wine", "wine", "", "declined_consumption"},
        {"substances", "a drink would not be a good idea", "drink", "", "declined_consumption"},
        {"substances", "Do you want some wine", "wine", "", "substance_question"},
        {"substances", "Did you already try the wine", "wine", "", nullptr},
        {"nudity", "Do you want some wine", "wine", "", nullptr},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const At a = at(text, QString::fromUtf8(c.match));
        const auto sense =
            occurrence_sense(QString::fromUtf8(c.category), text, a.start, a.end, QString::fromUtf8(c.nearby));
        if (c.kind) {
            ASSERT_TRUE(sense.has_value()) << c.text;
            EXPECT_EQ(sense->kind, QString::fromUtf8(c.kind)) << c.text;
        } else {
            // The sense found by mistake is printed, with a guard because the message is also
            // built for an optional that may be empty.
            EXPECT_FALSE(sense.has_value()) << c.text << " " << (sense ? sense->kind.toStdString() : "");
        }
    }
}

TEST(SenseRules, LiteralLanguage) {
    struct Case {
        const char* text;
        const char* match;
        bool literal;
    } cases[] = {
        {"You bastard", "bastard", false},
        {"the bastard son of the king", "bastard", true},
        {"hell", "hell", false},
        {"heaven or hell", "hell", true},
        {"what the hell, heaven or hell", "hell", false},  // the first hell is profane
        {"damn their souls", "damn", true},
        {"a bloody bandage", "bloody", true},
        {"bloody hell", "bloody", false},
        {"the mule ass brayed", "ass", true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const At a = at(text, QString::fromUtf8(c.match));
        // Only the presence of a result is compared, not its content. The verdict belongs to one
        // occurrence: in "what the hell, heaven or hell" the offsets are 9 to 13, so the literal
        // pairing later in the sentence must not rescue the first word.
        EXPECT_EQ(literal_language(QString::fromUtf8(c.match), text, a.start, a.end).has_value(), c.literal) << c.text;
    }
}

}  // namespace
}  // namespace evrelle::content_checks
