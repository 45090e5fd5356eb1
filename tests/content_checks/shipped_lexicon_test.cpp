// The lexicon shipped with the program: it loads, labels the ten declaration categories with the
// declaration's captions and holds the concepts, the term and the tag the rest of the content
// check gives meaning to.
#include "content_checks/interpretation.h"
#include "content_checks/lexicon.h"

#include "common/text.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::content_checks;

TEST(ShippedLexicon, LoadsWithTheNamesTheChecksRelyOn) {
    // Fatal, so that a missing file is reported with its path instead of surfacing as a loading
    // error.
    ASSERT_TRUE(QFile::exists(default_lexicon_path())) << default_lexicon_path().toStdString();
    const Lexicon lexicon = load_lexicon(default_lexicon_path());
    const OrderedJson& categories = lexicon.data["categories"];
    const std::pair<const char*, const char*> captions[] = {
        {"violence", "Violence"}, {"sexual_content", "Sexual content"}, {"nudity", "Nudity"},
        {"strong_language", "Strong language / profanity"}, {"substances", "Alcohol / drug use"},
        {"self_harm", "Self-harm / suicide"}, {"abuse", "Abuse"}, {"death_grief", "Death / grief"},
        {"disturbing_content", "Horror / disturbing imagery"}, {"discrimination", "Discrimination / hate themes"},
    };
    // Together with the loop below this fixes the set exactly: ten entries, and each of the ten
    // distinct keys found with its caption, leave no room for an extra category.
    ASSERT_EQ(categories.size(), std::size(captions));
    for (const auto& [key, caption] : captions) EXPECT_EQ(categories[key]["label"], caption) << key;

    // These names are a minimum. Further concepts may be added to the lexicon freely, but renaming
    // or removing one of these fails here.
    const std::pair<const char*, std::vector<const char*>> concepts[] = {
        {"strong_language", {"very_strong", "strong", "phrases"}},
        {"nudity", {"full_nudity", "digital_nudity"}},
        {"substances", {"intoxication", "use", "overdose", "coercion", "drugs"}},
        {"abuse", {"coercion_isolation", "image_extortion", "bullying", "child", "grooming", "grooming_exploitation", "sexual_violence"}},
        {"disturbing_content", {"disordered_eating", "dangerous_challenges", "body_damage"}},
        {"sexual_content", {"contraception_reproduction_context", "sexting_images", "explicit_acts", "sexual_touching", "sexual", "explicit", "slang_acts"}},
        {"violence", {"killing", "torture", "weapons", "gore", "mutilation", "graphic", "injury", "blood"}},
        {"death_grief", {"death", "grief", "corpses", "funeral", "body"}},
        {"self_harm", {"attempt", "intentional_injury"}},
    };
    for (const auto& [category, names] : concepts)
        for (const char* name : names) EXPECT_TRUE(categories[category]["concepts"].contains(name)) << category << "." << name;

    // Both flags are gathered with |=, so one matching rule anywhere is enough and later rules
    // cannot reset it.
    bool sporting_exception = false, behaviour = false;
    for (const auto& rule : categories["self_harm"]["concepts"]["attempt"]) sporting_exception |= rule["term"] == "intending to jump";
    for (const auto& category : categories)
        for (const auto& rules : category["concepts"])
            for (const auto& rule : rules) {
                // Tags are optional on a rule, so contains() has to come first; the rule is const,
                // and looking up an absent key on it is not allowed.
                const bool indicator = rule.contains("tags") && std::find(rule["tags"].begin(), rule["tags"].end(), "behavior_indicator") != rule["tags"].end();
                if (indicator) {
                    // A rule tagged as a behaviour indicator must also name the supporting words
                    // it depends on.
                    EXPECT_TRUE(rule.contains("supportAllWithin120")) << rule["term"];
                }
                behaviour |= indicator;
            }
    EXPECT_TRUE(sporting_exception);
    // Without at least one such rule the check inside the loop would pass without having tested
    // anything.
    EXPECT_TRUE(behaviour);
}

// Recomputes the trigger type of each rule and compares it with the one stored in the lexicon, so
// a change to either side alone is noticed.
TEST(ShippedLexicon, EveryRuleNamesTheTriggerTypeTheInterpretationWouldChoose) {
    const Lexicon lexicon = load_lexicon(default_lexicon_path());
    QStringList ambiguous_terms;
    for (const auto& category : lexicon.data["categories"])
        for (auto concept_rules = category["concepts"].begin(); concept_rules != category["concepts"].end(); ++concept_rules)
            for (const auto& rule : *concept_rules) {
                Json item = to_sorted(rule);
                // The stored answer is removed from the copy, so trigger_type() has to derive it
                // from the rest of the rule and cannot simply hand it back.
                item.erase("triggerType");
                const QString term = to_qstring(rule["term"].get<std::string>());
                EXPECT_EQ(to_std(trigger_type(term, item, to_qstring(concept_rules.key()))), rule["triggerType"]) << term.toStdString();
                // A word counts as searched when it is the term itself, an alias or a generated
                // variant; the two lists are optional.
                QStringList forms{term};
                for (const char* key : {"aliases", "generatedVariants"})
                    if (rule.contains(key))
                        for (const auto& form : rule[key]) forms << to_qstring(form.get<std::string>());
                for (const QString& form : forms)
                    if (AMBIGUOUS.contains(casefold(form))) ambiguous_terms << casefold(form);
            }
    // Every ambiguous word is searched, under a rule that waits for its context.
    ambiguous_terms.removeDuplicates();
    // Only members of AMBIGUOUS were collected, so once duplicates are gone an equal count means
    // that none of them lacks a rule.
    EXPECT_EQ(ambiguous_terms.size(), AMBIGUOUS.size());
}
