// Crutch words: the single-word rule, the entries read from any settings, and which rows the
// panel may store.
#include "model/record/crutch_words.h"

#include <gtest/gtest.h>

namespace evrelle::model {
namespace {

TEST(CrutchWords, OnlySingleWordsOfLettersAreValid) {
    // An apostrophe, straight or curly, or a hyphen counts as part of a word when it stands singly
    // between two letters. So "a'b-c" passes, while "don'", "-just" and "self--aware" fail, as do
    // digits, underscores, spaces and the empty string.
    const std::vector<std::pair<QString, bool>> cases{
        {"just", true},        {"don't", true},       {"self-aware", true}, {QStringLiteral("O\u2019Brien"), true},
        {QStringLiteral("\u00e9t\u00e9"), true},      {QStringLiteral("\u0441\u043b\u043e\u0432\u043e"), true},
        {"ok!", false},        {"3rd", false},        {"x_y", false},       {"well known", false},
        {"don'", false},       {"self--aware", false}, {"-just", false},    {"", false},
        {"very good", false},  {"a'b-c", true},
    };
    for (const auto& [word, valid] : cases) EXPECT_EQ(VALID_WORD().match(word).hasMatch(), valid) << word.toStdString();
}

TEST(CrutchWords, EntriesAreAlwaysTenAndMalformedSettingsNeverFail) {
    const std::vector<CrutchEntry> defaults = entries_for(Json::object());
    ASSERT_EQ(defaults.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(defaults[size_t(i)], (CrutchEntry{DEFAULT_WORDS()[i], true}));
    EXPECT_EQ(COLORS().size(), 10);

    // A value of the wrong type, here a string for the list or an array for the whole settings,
    // gives the same defaults as having no settings.
    EXPECT_EQ(entries_for(Json{{"crutchWords", "very"}}), defaults);
    EXPECT_EQ(entries_for(Json::array()), defaults);

    // Malformed rows become empty entries instead of being dropped. Slots 1 and 2 come back empty,
    // which keeps "quite" in slot 3, and its absent flag reads as disabled.
    Json stored = Json::array({Json{{"word", "very"}, {"enabled", true}}, Json{{"word", 3}, {"enabled", "yes"}}, "just",
                               Json{{"word", "quite"}}});
    // The list now holds 4 + 12 = 16 rows, so the ten entries below show that the surplus is cut
    // off.
    for (int i = 0; i < 12; ++i) stored.push_back(Json{{"word", "extra"}, {"enabled", true}});
    const std::vector<CrutchEntry> entries = entries_for(Json{{"crutchWords", stored}});
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0], (CrutchEntry{"very", true}));
    EXPECT_EQ(entries[1], CrutchEntry{});
    EXPECT_EQ(entries[2], CrutchEntry{});
    EXPECT_EQ(entries[3], (CrutchEntry{"quite", false}));
    // A stored list that is too short is filled up with empty entries, not with the default words.
    EXPECT_EQ(entries_for(Json{{"crutchWords", Json::array({Json{{"word", "so"}}})}})[9], CrutchEntry{});

    // The feature is on unless the stored value is a real false. An absent key or the string "no"
    // leaves it on.
    EXPECT_TRUE(crutch_enabled(Json::object()));
    EXPECT_TRUE(crutch_enabled(Json{{"crutchEnabled", "no"}}));
    EXPECT_FALSE(crutch_enabled(Json{{"crutchEnabled", false}}));
}

TEST(CrutchWords, RowsAreStoredOnlyWhenEveryRowIsOneDistinctWord) {
    struct Case {
        const char* name;
        std::vector<CrutchEntry> rows;
        std::optional<CrutchRefusal> refusal;
    };
    // Rows are checked in order and the first failure gives the refusal: in "so", "so", "ok!" the
    // second row is already a duplicate before the third is reached. Blank rows, including one of
    // two spaces, never clash with each other.
    const std::vector<Case> cases{
        {"a phrase", {{"very good", true}}, CrutchRefusal::not_a_word},
        {"same word in rows 1 and 4", {{"just", true}, {"", true}, {"", false}, {"Just", true}}, CrutchRefusal::duplicate},
        {"full case folding", {{QStringLiteral("stra\u00dfe"), true}, {"STRASSE", true}}, CrutchRefusal::duplicate},
        {"the first failing row decides", {{"so", true}, {"so", true}, {"ok!", true}}, CrutchRefusal::duplicate},
        {"the first failing row decides, too", {{"ok!", true}, {"so", true}, {"so", true}}, CrutchRefusal::not_a_word},
        {"two empty rows", {{"", true}, {"  ", true}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(crutch_rows(c.rows).refusal, c.refusal) << c.name;

    // Outer spaces are trimmed and a blank row loses its enabled flag, while a disabled word is
    // still stored.
    const CrutchRows stored = crutch_rows({{QStringLiteral(" O\u2019Brien "), true}, {"", true}, {"just", false}});
    ASSERT_FALSE(stored.refusal);
    EXPECT_EQ(stored.entries,
              (std::vector<CrutchEntry>{{QStringLiteral("O\u2019Brien"), true}, {"", false}, {"just", false}}));
    EXPECT_EQ(crutch_words_json(stored.entries)[1], (Json{{"word", ""}, {"enabled", false}}));
}

TEST(CrutchWords, MatchesFindWholeTokensOfValidEnabledEntries) {
    struct Case {
        const char* name;
        QString text;
        std::vector<CrutchEntry> entries;
        std::vector<CrutchMatch> found;
    };
    // A match is {start, length, slot}, counted in UTF-16 units of the searched text. In "wasn't
    // was-was was--was" a single hyphen or apostrophe joins a token but a double hyphen parts it,
    // so "was" is found at 15 and 20. The length comes from the text, not the entry: "STRASSE"
    // gives 7 although the entry has six letters.
    const std::vector<Case> cases{
        {"defaults in their slots", "It was very good", default_entries(), {{3, 3, 0}, {7, 4, 2}}},
        {"whole tokens under full folding", "just JUST justice just-so", {{"just", true}}, {{0, 4, 0}, {5, 4, 0}}},
        {"no word inside a contraction", "wasn't was-was was--was", {{"was", true}}, {{15, 3, 0}, {20, 3, 0}}},
        {"apostrophes as written", QStringLiteral("don't Don't don\u2019t"), {{"don't", true}}, {{0, 5, 0}, {6, 5, 0}}},
        {"a soft hyphen inside counts in the length", QStringLiteral("ju\u00adst"), {{"just", true}}, {{0, 5, 0}}},
        {"the later slot wins", "Very very", {{"Very", true}, {"very", true}}, {{0, 4, 1}, {5, 4, 1}}},
        {"UTF-16 offsets after a non-BMP character", QStringLiteral("\U0001F600 just"), {{"just", true}}, {{3, 4, 0}}},
        {"invalid and disabled entries", "was1 very much just", {{"was1", true}, {"very much", true}, {"just", false}}, {}},
        {"folding", QStringLiteral("STRASSE"), {{QStringLiteral("stra\u00dfe"), true}}, {{0, 7, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.text, c.entries), c.found) << c.name;
}

}  // namespace
}  // namespace evrelle::model
