/*
 * Checks which analysis hits the author gets to see, given a sensitivity level, words allowed per
 * manuscript, single ignored hits and rules muted in dialogue. Each test makes hits by hand,
 * passes them to a policy backed by a settings file in a temporary directory, and then asks the
 * policy again or reads the stored value directly. The policy gets the project id and the settings
 * through callbacks, so a test can change either after the policy exists and expect the next call
 * to follow.
 */
#include "aids/engine/author_policy.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::aids {
namespace {

// Every hit spans four positions whatever its word, as no text stands behind it. The defaults
// describe a hit in narration whose word may not be allowed; tests set only what they are about.
AnalysisHit hit(const char* layer, const char* rule, const char* confidence, const QString& word = {},
                bool allow = false, bool in_dialogue = false, int start = 0) {
    AnalysisHit made;
    made.layer = layer;
    made.rule = rule;
    made.confidence = confidence;
    made.word = word;
    made.allow_word = allow;
    made.in_dialogue = in_dialogue;
    made.start = start;
    made.end = start + 4;
    return made;
}

// Every test gets a new fixture, hence an empty directory and the first project id again; no
// choice leaks from one test into the next.
class PolicyTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project_id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

    // Returns a factory that opens the same file anew on each call. QSettings objects on one file
    // in one process see each other's changes, so a value written by a test reaches the policy at
    // once. The path is captured by value, so the factory does not depend on this call.
    AuthorPolicy::Store store() const {
        const QString path = dir.filePath("settings.ini");
        return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
    }
    // The id callback reads the member at each call, so assigning project_id moves existing
    // policies to another manuscript. It captures the fixture, which must outlive the policy.
    AuthorPolicy policy() {
        return AuthorPolicy([this] { return project_id; }, store());
    }
    QVariant stored(const QString& key) const { return store()()->value(key); }
};

TEST_F(PolicyTest, SensitivityDecidesByConfidence) {
    AuthorPolicy judge = policy();
    const AnalysisHit possible = hit("adverbs", "general_adverb", "possible");
    const AnalysisHit likely = hit("filters", "narrative_filter", "likely");
    const AnalysisHit strong = hit("beverbs", "be_verb", "strong");
    // The columns are possible, likely and strong. Each step from relaxed to thorough lets one
    // more level through, and strong is shown at all three.
    const std::vector<std::tuple<const char*, bool, bool, bool>> cases{
        {"relaxed", false, false, true}, {"balanced", false, true, true}, {"thorough", true, true, true}};
    for (const auto& [sensitivity, shows_possible, shows_likely, shows_strong] : cases) {
        SCOPED_TRACE(sensitivity);
        judge.set_sensitivity(sensitivity);
        EXPECT_EQ(judge.should_show(possible), shows_possible);
        EXPECT_EQ(judge.should_show(likely), shows_likely);
        EXPECT_EQ(judge.should_show(strong), shows_strong);
    }
    EXPECT_TRUE(allows_confidence("THOROUGH", "Possible"));
    EXPECT_TRUE(allows_confidence("nonsense", "odd"));  // balanced, ranked as likely
}

TEST_F(PolicyTest, StoredSensitivityIsReadFoldedAndRefusedWhenUnknown) {
    AuthorPolicy judge = policy();
    EXPECT_EQ(judge.sensitivity(), "balanced");
    store()()->setValue("authorTools/sensitivity", "Thorough");
    EXPECT_EQ(judge.sensitivity(), "thorough");
    // An unknown stored value reads as balanced and is left in the file as it was, while setting
    // an unknown one is an error. The message quotes the folded name, "loud" for "Loud".
    store()()->setValue("authorTools/sensitivity", "loud");
    EXPECT_EQ(judge.sensitivity(), "balanced");
    EXPECT_EQ(testing::error_of([&] { judge.set_sensitivity("Loud"); }), "Unknown Author Tools sensitivity: loud");
    EXPECT_EQ(stored("authorTools/sensitivity").toString(), "loud");
}

TEST_F(PolicyTest, AllowedWordsBelongToOneLayerOfOneManuscript) {
    AuthorPolicy judge = policy();
    const AnalysisHit adverb = hit("adverbs", "manner_adverb", "strong", "Quietly", true);
    // The result tells whether the list changed, so allowing the same word again gives false.
    EXPECT_TRUE(judge.allow_word(adverb));
    EXPECT_FALSE(judge.allow_word(adverb));
    EXPECT_TRUE(judge.allow_word(hit("adverbs", "manner_adverb", "strong", QStringLiteral("\u00e9trangement"), true)));
    EXPECT_TRUE(judge.allow_word(hit("adverbs", "manner_adverb", "strong", "Angrily", true)));
    // Compares the exact stored text: words are folded to lower case and sorted, with the accented
    // one after the ASCII ones and written unescaped.
    EXPECT_EQ(stored("authorTools/projects/" + project_id + "/allowedWords").toString(),
              QStringLiteral("{\"adverbs\": [\"angrily\", \"quietly\", \"\u00e9trangement\"]}"));
    EXPECT_FALSE(judge.should_show(adverb));
    // The same word is still shown in another layer, because the list is kept per layer.
    EXPECT_TRUE(judge.should_show(hit("repetition", "repeated_word", "strong", "quietly", true)));
    // A be verb names its word but may not be allowed.
    EXPECT_FALSE(judge.allow_word(hit("beverbs", "be_verb", "strong", "was", false)));
    // Another manuscript sees none of it.
    project_id = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    EXPECT_TRUE(judge.should_show(adverb));
}

TEST_F(PolicyTest, IgnoredInstancesAndMutedRules) {
    AuthorPolicy judge = policy();
    // An ignored hit is known by its place too: the same word and rule one position further on, at
    // 11, is still shown.
    const AnalysisHit first = hit("beverbs", "be_verb", "strong", "was", false, false, 10);
    judge.ignore_once(first);
    EXPECT_FALSE(judge.should_show(first));
    EXPECT_TRUE(judge.should_show(hit("beverbs", "be_verb", "strong", "was", false, false, 11)));

    EXPECT_TRUE(judge.mute_rule_in_dialogue(hit("beverbs", "be_verb", "strong", "was", false, true)));
    // The rule name is trimmed before it is compared, so this is the rule muted just above and
    // nothing changes.
    EXPECT_FALSE(judge.mute_rule_in_dialogue(hit("beverbs", " be_verb ", "strong")));
    // Muting depends on the rule alone; the hit it is taken from need not lie in dialogue.
    EXPECT_TRUE(judge.mute_rule_in_dialogue(hit("adverbs", "manner_adverb", "strong")));
    EXPECT_EQ(stored("authorTools/projects/" + project_id + "/mutedDialogueRules").toString(),
              "[\"be_verb\", \"manner_adverb\"]");
    // Position 30 keeps this clear of the hit ignored at 10, so only the muting can hide it. The
    // same hit in narration stays visible.
    EXPECT_FALSE(judge.should_show(hit("beverbs", "be_verb", "strong", "was", false, true, 30)));
    EXPECT_TRUE(judge.should_show(hit("beverbs", "be_verb", "strong", "was", false, false, 30)));

    judge.set_sensitivity("thorough");
    // Forgets ignored hits as well as stored lists and removes the key rather than leaving an
    // empty list. Sensitivity belongs to no manuscript and survives.
    EXPECT_TRUE(judge.reset_project_learning());
    EXPECT_TRUE(judge.should_show(first));
    EXPECT_FALSE(stored("authorTools/projects/" + project_id + "/mutedDialogueRules").isValid());
    EXPECT_EQ(judge.sensitivity(), "thorough");
}

TEST_F(PolicyTest, DamagedListsReadAsEmpty) {
    AuthorPolicy judge = policy();
    const QString group = "authorTools/projects/" + project_id + "/";
    // Allowable and in dialogue, so either damaged list would hide it if its content were taken at
    // face value.
    const AnalysisHit adverb = hit("adverbs", "manner_adverb", "strong", "quietly", true, true);
    for (const char* damaged : {"not json", "[\"quietly\"]", "{\"adverbs\": \"quietly\"}", ""}) {
        SCOPED_TRACE(damaged);
        store()()->setValue(group + "allowedWords", damaged);
        // Valid JSON of the wrong shape: an object that names the rule, where a list is expected.
        store()()->setValue(group + "mutedDialogueRules", "{\"manner_adverb\": 1}");
        EXPECT_TRUE(judge.should_show(adverb));
    }
    // A damaged list must not block new choices: the word is stored over it and takes effect at
    // once.
    EXPECT_TRUE(judge.allow_word(adverb));
    EXPECT_FALSE(judge.should_show(adverb));
}

// Every spelling of one id shares one group; an id that is no UUID (one holding "/" included)
// counts as unsaved, so forgetting its choices never reaches the choices of other manuscripts.
TEST_F(PolicyTest, ProjectIdsAreNormalised) {
    const std::vector<std::pair<QString, QString>> cases{
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", "authorTools/projects/0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "authorTools/projects/0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", "authorTools/projects/0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"", "authorTools/projects/unsaved"},
        {"x/..", "authorTools/projects/unsaved"},
    };
    for (const auto& [id, group] : cases) EXPECT_EQ(project_group(id), group) << id.toStdString();

    AuthorPolicy other = policy();
    EXPECT_TRUE(other.allow_word(hit("adverbs", "manner_adverb", "strong", "quietly", true)));
    // This id is no UUID, so the reset below clears the group for unsaved work and must leave the
    // word allowed above in place.
    project_id = QStringLiteral("../");
    AuthorPolicy hostile = policy();
    EXPECT_TRUE(hostile.reset_project_learning());
    // The first id in another spelling leads back to the same group, where the word is still
    // allowed.
    project_id = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    EXPECT_FALSE(other.should_show(hit("adverbs", "manner_adverb", "strong", "quietly", true)));
}

}  // namespace
}  // namespace evrelle::aids
