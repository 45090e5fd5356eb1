#include "content_checks/notation.h"

#include <gtest/gtest.h>

namespace evrelle::content_checks {
namespace {

struct NotationCase {
    const char* notation;
    const char* text;
    bool found;
};

// Each operator at its boundary.
TEST(Notation, EveryOperatorAtItsBoundary) {
    const NotationCase cases[] = {
        {"water", "watery eyes", false},                        // whole words at the ends
        {"water", "Water!", true},                              // case ignored
        {"investigat*", "the investigation", true},             // a starred stem covers longer words
        {"investigat*", "reinvestigate", false},
        {"*gush*", "outgushing", true},                         // a leading star ends a longer word
        {"meatball(s)", "meatballs", true},                     // optional letters
        {"meatball(s)", "meatballz", false},
        {"hand/hair + wet", "hair wet", true},                  // alternatives for one word
        {"due date", "due  date", false},                       // a blank is exactly one space
        {"due date", "due\ndate", false},
        {"report + says", "report \n\t says", true},           // + is any run of white space
        {"report + says", "reportsays", false},
        {"don't", "don’t", true},                               // an apostrophe is any one character
        {"don't", "dont", false},
        {"blood ≤5 gush*", "blood, it gushed", true},          // at most N characters of the same line
        {"blood ≤5 gush*", "blood, then it gushed", false},
        {"blood ≤25 gush*", "blood\ngushed", false},            // a line break ends the gap
        {"blood ≤5 gush*", "bloodgushed", false},               // both parts are whole words
        {"blood ≤5 gush* ≤6 neck", "blood gushed from neck", true},  // chained
        {"blood ≤5 gush* ≤6 neck", "blood gushed from his neck", false},
        {"rule/ruled<+2> + out", "ruled it all out", true},     // up to two further words
        {"rule/ruled<+2> + out", "ruled it all not out", false},
        {"he + killed + <except time/engine/lights>", "he killed time", false},
        {"he + killed + <except time/engine/lights>", "he killed timers", true},
        {"he + [raised/aimed ≤35 and +]shot + him", "he raised the gun and shot him", true},
        {"he + [raised/aimed ≤35 and +]shot + him", "he shot him", true},
        {"hand<~>job", "handjob", true},                        // one optional white-space character
        {"hand<~>job", "hand  job", false},
        {"bloody + mary<'>s", "bloody mary’s", true},           // either apostrophe
        {"bloody + mary<'>s", "bloody maryxs", false},
        {"bastard<not + son>", "the bastard son", false},       // not followed by
        {"bastard<not + son>", "the bastard sonnet", true},
        {"{torn apart|ripped apart} ≤5 paper", "ripped apart the paper", true},
        {"[the/a +]{2}chair", "the a chair", true},
        {"non<-?>alcoholic", "non-alcoholic", true},
        {"non<-?>alcoholic", "nonalcoholic", true},
        {"mr/mr. + dick", "Mr. Dick", true},
        {"café", "CAFÉ", true},
        {"war", "войнаwar", false},                              // word characters of any script
    };
    for (const auto& c : cases) {
        const QRegularExpression pattern = make_pattern(compile_notation(QString::fromUtf8(c.notation)));
        ASSERT_TRUE(pattern.isValid()) << c.notation << " " << pattern.errorString().toStdString();
        EXPECT_EQ(pattern.match(QString::fromUtf8(c.text)).hasMatch(), c.found) << c.notation << " / " << c.text;
    }
}

TEST(Notation, MalformedNotationStillEnds) {
    for (const char* notation : {"a<+2", "[a +", "{a|b", "a ≤", "(s", "a/", "a|b", "x]y}"})
        EXPECT_NO_FATAL_FAILURE(compile_notation(QString::fromUtf8(notation))) << notation;
}

TEST(Notation, CodePointPositionsCountCharactersOutsideTheBmpOnce) {
    const CodePointText text(QString::fromUtf8("a😀b"));
    EXPECT_EQ(text.size(), 3);
    EXPECT_EQ(text.utf16(2), 3);
    EXPECT_EQ(text.code_point(3), 2);
    EXPECT_EQ(text.mid(1, 3), QString::fromUtf8("😀b"));
    EXPECT_EQ(text.mid(2, 99), QStringLiteral("b"));
}

}  // namespace
}  // namespace evrelle::content_checks
