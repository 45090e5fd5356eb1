#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The provisional rules of the declaration verification, versioned by RULE_VERSION: a saved
// author confirmation counts only while the version is unchanged.
namespace evrelle::content_checks::declaration_config {

inline constexpr int RULE_VERSION = 2;

using Factors = std::map<std::string, double>;
using Levels = std::map<std::string, int>;

// One scale for the interpretation's severities and the author's declarations.
inline const Levels SEVERITY_LEVELS = {{"reference", 0}, {"mild", 1}, {"moderate", 2}, {"strong", 3}};
inline const Levels DECLARATION_LEVELS = {{"none", 0}, {"mild", 1}, {"moderate", 2}, {"strong", 3}};

inline constexpr int DENSITY_UNIT = 10000;       // densities are detections per 10,000 words
inline constexpr int MIN_DENSITY_WORDS = 100;    // a shorter manuscript is never judged by density
inline constexpr int LEARNING_MIN_EXAMPLES = 3;
inline constexpr int EXPECTED_MAX_INTENSITY = 1;
inline constexpr int MISMATCH_SEVERITY_GAP = 2;

// Bands by density, first match wins (upper bounds inclusive); above the last, "Heavy".
inline const std::vector<std::pair<QString, double>> BETA_FREQUENCY_THRESHOLDS = {
    {QStringLiteral("Rare"), 1}, {QStringLiteral("Occasional"), 3}, {QStringLiteral("Recurring"), 8},
    {QStringLiteral("Frequent"), 15}};
inline const QString HEAVY_BAND = QStringLiteral("Heavy");

// The base tolerated density, by concept, then by category, else `default`.
inline const Factors CATEGORY_SENSITIVITY = {
    {"default", 15}, {"strong_language", 60}, {"killing", 40}, {"gore", 8}, {"torture", 3},
    {"sexual_violence", 2}, {"self_harm", 3}, {"child", 3}, {"explicit_acts", 5}, {"mutilation", 3}};

inline const Factors AGE_SENSITIVITY = {
    {"children", 0.3}, {"middle_grade", 0.5}, {"young_adult", 0.75}, {"new_adult", 1}, {"adult", 1}};

// By genre, looked up by concept and then by category.
inline const std::map<std::string, Factors> GENRE_PROFILES = {
    {"Mystery", {{"killing", 3}, {"death", 3}, {"body", 3}, {"gore", 1}}},
    {"Thriller & Suspense", {{"killing", 2}, {"injury", 1.5}}},
    {"Romance", {{"default", 1}}},
    {"Fantasy", {{"killing", 2}, {"weapons", 2}}},
    {"Horror", {{"gore", 3}, {"blood", 3}, {"graphic", 3}, {"killing", 2}, {"body_damage", 2}}},
    {"Historical Fiction", {{"killing", 1.5}}},
};

// By subgenre, looked up by concept only; a subgenre factor wins over the genre's.
inline const std::map<std::string, Factors> SUBGENRE_PROFILES = {
    {"Murder Mystery", {{"killing", 4}, {"death", 3}, {"body", 3}}},
    {"Detective Mystery", {{"killing", 4}, {"death", 3}, {"body", 3}}},
    {"Whodunit", {{"killing", 4}, {"death", 3}, {"body", 3}}},
    {"Cozy Mystery", {{"killing", 3}, {"gore", 0.5}}},
    {"Police Procedural", {{"killing", 4}, {"body", 3}}},
    {"Crime / Police Procedural", {{"killing", 4}, {"body", 3}}},
    {"Crime Thriller", {{"killing", 3}}},
    {"Epic Fantasy", {{"killing", 3}}},
    {"Psychological Thriller", {{"killing", 2}}},
    {"Romantic Suspense", {{"killing", 2}}},
    {"Dark Fantasy", {{"killing", 3}, {"gore", 1.5}}},
    {"Psychological Horror", {{"gore", 1.5}}},
    {"Gore / Splatter", {{"gore", 4}}},
    {"Body Horror", {{"gore", 4}}},
    {"War Fiction", {{"killing", 4}}},
    {"World War I", {{"killing", 4}}},
    {"World War II", {{"killing", 4}}},
};

// By (age range, genre), looked up by concept and then by category.
inline const std::map<std::pair<std::string, std::string>, Factors> AGE_GENRE_SENSITIVITY = {
    {{"children", "Fantasy"}, {{"gore", 0.3}, {"blood", 0.4}, {"torture", 0.3}}},
    {{"adult", "Horror"}, {{"gore", 1.5}, {"blood", 1.5}, {"graphic", 1.5}}},
    {{"young_adult", "Fantasy"}, {{"gore", 0.6}, {"sexual_content", 0.5}}},
};

// The intensity from which a passage needs review for the audience; other age ranges 4 (never).
inline const Levels YOUNG_REVIEW_INTENSITY = {{"children", 2}, {"middle_grade", 2}};
inline constexpr int YOUNG_REVIEW_DEFAULT = 4;

inline const QStringList SENSITIVE_CONCEPTS = {
    QStringLiteral("child"),         QStringLiteral("attempt"),       QStringLiteral("torture"),
    QStringLiteral("explicit"),      QStringLiteral("mutilation"),    QStringLiteral("slang_acts"),
    QStringLiteral("body_damage"),   QStringLiteral("explicit_acts"), QStringLiteral("sexual_violence"),
    QStringLiteral("intentional_injury")};

// The vocabulary a genre uses as a matter of course.
inline const std::map<std::string, QStringList> EXPECTED_TERMINOLOGY = {
    {"Mystery",
     {QStringLiteral("body"), QStringLiteral("dead"), QStringLiteral("death"), QStringLiteral("corpse"),
      QStringLiteral("killed"), QStringLiteral("killer"), QStringLiteral("murder"), QStringLiteral("victim"),
      QStringLiteral("autopsy"), QStringLiteral("killing"), QStringLiteral("suspect"), QStringLiteral("evidence"),
      QStringLiteral("homicide"), QStringLiteral("murdered"), QStringLiteral("murderer"), QStringLiteral("detective"),
      QStringLiteral("crime scene"), QStringLiteral("victim's body")}},
};

}  // namespace evrelle::content_checks::declaration_config
