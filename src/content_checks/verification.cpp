/*
 * Weighs content findings against the declared rating of their category and the kind of work they
 * occur in. `analyze` groups the findings by category, takes the strongest severity of each from
 * `passage_intensity` and a density limit from `tolerance`, then writes a `verification` object
 * back into the finding and returns one record of counts per category. Review statuses are read
 * after that: they change the counts and the category's outcome, not the verification.
 * `learning_candidates` turns statuses into pattern keys, which `analyze` takes as `patterns` to
 * excuse unusual density.
 */
#include "content_checks/verification.h"

#include "common/text.h"
#include "content_checks/interpretation.h"
#include "model/record/word_pattern.h"

#include <QHash>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace evrelle::content_checks {

using namespace declaration_config;

namespace {

// A missing member reads as `null_json()`, so callers test the type of the value and need no
// separate test for presence.
const Json& field(const Json& object, std::string_view key) { return json_member(object, key, null_json()); }
QString text_field(const Json& object, const char* key) { return json_text(field(object, key)); }
// Only a JSON `true` counts; the number 1 or the string "true" reads as false.
bool flag(const Json& object, const char* key) {
    const Json& value = field(object, key);
    return value.is_boolean() && value.get<bool>();
}
// The result is used as an index into the four intensity counters, so it must stay within 0 to 3:
// 7 becomes 3, -1 becomes 0, and a missing or fractional number gives 0. Clamping happens before
// the narrowing to `int`.
int severity_of(const Json& interpretation) {
    const Json& value = field(interpretation, "severity");
    return value.is_number_integer() ? int(std::clamp<long long>(value.get<long long>(), 0, 3)) : 0;
}

// An empty result means "no entry", which lets callers chain fallbacks and still honour a stored
// factor of any value.
std::optional<double> factor(const Factors& factors, const QString& key) {
    const auto found = factors.find(key.toStdString());
    if (found == factors.end()) return std::nullopt;
    return found->second;
}

// Returns a pointer into the map, or null for an unknown key; it is valid as long as the map entry
// is.
template <class Map>
const Factors* profile(const Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

int level_of(const Levels& levels, const QString& name, int fallback) {
    const auto found = levels.find(name.toStdString());
    return found == levels.end() ? fallback : found->second;
}

// A work without a textual age range is judged as one for adults.
QString age_range(const Json& work) {
    const Json& value = field(work, "ageRange");
    return value.is_string() ? json_text(value) : QStringLiteral("adult");
}

// A copy of the finding standing for one of its occurrences, for a fresh interpretation.
Json occurrence_finding(const Json& finding, const Json& occurrence) {
    // Members not replaced below, such as the finding's category, carry over unchanged.
    Json copy = finding;
    const Json& start = field(occurrence, "start");
    // The position falls back from the occurrence to the finding and then to 0.
    copy["start"] = start.is_number_integer() ? start
                    : field(finding, "start").is_number_integer() ? field(finding, "start")
                                                                  : Json(0);
    // The text is the occurrence's `matchedText`, else its `term`, else the finding's
    // `matchedText`. The types are tested rather than emptiness, so an occurrence's own empty
    // string is kept.
    QString matched = text_field(occurrence, "matchedText");
    if (!field(occurrence, "matchedText").is_string()) matched = text_field(occurrence, "term");
    if (!field(occurrence, "matchedText").is_string() && !field(occurrence, "term").is_string())
        matched = text_field(finding, "matchedText");
    copy["matchedText"] = matched.toStdString();
    if (field(occurrence, "concept").is_string()) copy["concept"] = field(occurrence, "concept");
    return copy;
}

// Whether `word` occurs in `text` with no word character (letter, digit, underscore) on either side.
bool whole_word_in(const QString& word, const QString& text) {
    // Combining marks count as part of a word too, so a match followed by a separate accent is not
    // a whole word.
    auto word_character = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); };
    // A rejected hit moves the search on by one character only. For "gun" in "begun gun" the hit
    // at 2 fails because of the "e" before it, and the one at 6 is accepted.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !word_character(text[at - 1])) && (end == text.size() || !word_character(text[end])))
            return true;
    }
    return false;
}

// Mismatch outranks review, which outranks everything else; on a tie `a` is kept.
QString worse(const QString& a, const QString& b) {
    auto rank = [](const QString& outcome) { return outcome == MISMATCH ? 2 : outcome == REVIEW ? 1 : 0; };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace

qsizetype word_count(const QString& text) { return model::count_words(text); }

// An empty manuscript gives 0 rather than a division by zero, and a negative count is taken as 0.
// Five detections in `DENSITY_UNIT` words give 5.
double density(long long count, long long words) {
    if (words <= 0) return 0.0;
    return double(std::max(0LL, count)) * DENSITY_UNIT / double(words);
}

// The first band whose bound is not exceeded wins, so the thresholds must be listed in ascending
// order. A value equal to a bound still belongs to that band.
QString frequency(double value) {
    for (const auto& [band, bound] : BETA_FREQUENCY_THRESHOLDS)
        if (value <= bound) return band;
    return HEAVY_BAND;
}

// Folding case and sorting make the key independent of how the terms are written and ordered:
// category "violence", concept "weapon" and terms "Gun", "ammo" give "violence|weapon|ammo,gun".
// Keys are compared as whole strings with those in `patterns`, so a change of format would stop
// existing ones from matching.
QString pattern_key(const Json& finding) {
    QStringList terms;
    for (const QString& term : json_texts(field(finding, "canonicalTerms"))) terms << casefold(term);
    std::sort(terms.begin(), terms.end(), code_point_less);
    return QStringList{text_field(finding, "category"), text_field(finding, "concept"), terms.join(u',')}.join(u'|');
}

// Each occurrence uses its own interpretation, else the finding's, else one computed on the spot.
// The levels are kept one by one beside their maximum, so that `analyze` can count occurrences by
// severity.
PassageIntensity passage_intensity(const Json& finding) {
    PassageIntensity result;
    const Json& occurrences = field(finding, "occurrences");
    std::vector<const Json*> each;
    if (occurrences.is_array() && !occurrences.empty()) {
        for (const Json& occurrence : occurrences) each.push_back(&occurrence);
    } else {
        // Without a filled occurrence list the finding itself serves as its single occurrence.
        each.push_back(&finding);
    }
    for (const Json* occurrence_pointer : each) {
        const Json& occurrence = *occurrence_pointer;
        // Skipped entries add no level, so `levels` can be shorter than the occurrence list.
        if (!occurrence.is_object()) continue;
        const Json* interpretation = &field(occurrence, "interpretation");
        if (!interpretation->is_object()) interpretation = &field(finding, "interpretation");
        // Declared outside the branch because `interpretation` may point to it until the end of
        // this pass.
        Json fresh;
        if (!interpretation->is_object()) {
            const Json copy = occurrence_finding(finding, occurrence);
            fresh = to_sorted(interpret_saved(copy, sentence(copy)).to_json());
            interpretation = &fresh;
        }
        result.levels.push_back(severity_of(*interpretation));
        result.escalation << json_texts(field(*interpretation, "severityModifiers"));
    }
    // `max_element` on an empty range returns the end, which must not be dereferenced.
    if (!result.levels.empty()) result.intensity = *std::max_element(result.levels.begin(), result.levels.end());
    result.escalation = distinct_sorted(result.escalation);
    return result;
}

// Multiplies four factors into the highest density that still counts as usual; a smaller result is
// stricter. A base of 2, an age factor of 1.5, no genre entry and an audience factor of 0.5 give
// 1.5.
double tolerance(const QString& category, const QString& concept_name, const Json& work) {
    const QString age = age_range(work);
    const std::string genre = text_field(work, "genre").toStdString();
    const std::string subgenre = text_field(work, "subgenre").toStdString();

    // The concept's factor goes before the category's. `value_or` evaluates its argument in any
    // case, so "default" must be in the table or `at` throws even when the concept is listed.
    const double base = factor(CATEGORY_SENSITIVITY, concept_name)
                            .value_or(factor(CATEGORY_SENSITIVITY, category).value_or(CATEGORY_SENSITIVITY.at("default")));
    const double age_factor = factor(AGE_SENSITIVITY, age).value_or(1.0);

    // A subgenre is looked up by concept only and beats the genre; the genre then tries the
    // concept before the category.
    std::optional<double> genre_factor;
    if (const Factors* sub = profile(SUBGENRE_PROFILES, subgenre)) genre_factor = factor(*sub, concept_name);
    if (const Factors* own = profile(GENRE_PROFILES, genre); own && !genre_factor)
        genre_factor = factor(*own, concept_name) ? factor(*own, concept_name) : factor(*own, category);

    double audience_genre = 1.0;
    if (const Factors* pair = profile(AGE_GENRE_SENSITIVITY, std::make_pair(age.toStdString(), genre)))
        audience_genre = factor(*pair, concept_name).value_or(factor(*pair, category).value_or(1.0));
    return base * age_factor * genre_factor.value_or(1.0) * audience_genre;
}

double round_decimals(double value, int decimals) {
    // printf rounds the exact binary value, ties to even under the default rounding mode.
    char text[512];
    // The buffer holds the longest finite double, about 309 digits before the point, with room for
    // the few decimals asked for. Writing and reading back use the same locale, so the decimal
    // separator agrees.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
}

// Each category is handled in one pass over its findings, after its density is known. Statuses and
// ratings are only read.
OrderedJson analyze(Json& findings, const Json& ratings, const Json& work, long long words, const Json& statuses,
                    const QStringList& patterns, const Json& initial_ratings) {
    // Categories: the ratings' keys, then the findings' categories as met.
    QStringList categories;
    // The pointers lead into the `findings` array. Later steps change members of its elements but
    // add or remove no element, which would leave the pointers dangling.
    QHash<QString, std::vector<Json*>> members;
    if (ratings.is_object())
        for (const auto& [key, value] : ratings.items()) categories << to_qstring(key);
    if (findings.is_array()) {
        for (Json& finding : findings) {
            if (!finding.is_object()) continue;
            const QString category = text_field(finding, "category");
            // Categories that were found but never rated are added too, and are then compared with
            // the rating "none".
            if (!categories.contains(category)) categories << category;
            members[category].push_back(&finding);
        }
    }

    const QString age = age_range(work);
    const bool young_audience = age == u"children" || age == u"middle_grade";
    const int young_from = level_of(YOUNG_REVIEW_INTENSITY, age, YOUNG_REVIEW_DEFAULT);
    const auto terminology = EXPECTED_TERMINOLOGY.find(text_field(work, "genre").toStdString());

    OrderedJson diagnostics = OrderedJson::object();
    for (const QString& category : categories) {
        const std::vector<Json*>& group = members[category];
        long long detections = 0;
        for (const Json* finding : group) detections += detection_count(*finding);
        // All detections of the category count, whatever their review status, so dismissing a
        // finding does not lower the density.
        const double category_density = density(detections, words);
        const QString rating = field(ratings, category.toStdString()).is_string()
                                   ? json_text(field(ratings, category.toStdString()))
                                   : QStringLiteral("none");
        // A rating missing from the table has level 0, so any intensity above 0 exceeds it.
        const int declared = level_of(DECLARATION_LEVELS, rating, 0);

        QHash<QString, double> limits;  // by concept, within this category
        long long intensity_counts[4] = {0, 0, 0, 0};
        int expected = 0, within = 0, surfaced = 0, manually_expected = 0, relevant = 0, not_relevant = 0;
        int overrides = 0, highest = 0;
        QString comparison = CONSISTENT;
        for (Json* finding_pointer : group) {
            Json& finding = *finding_pointer;
            const int count = detection_count(finding);
            const PassageIntensity passage = passage_intensity(finding);
            const int intensity = passage.intensity;
            highest = std::max(highest, intensity);
            // When each detection has a level of its own they are spread over the counters;
            // otherwise the whole count goes to the strongest. Levels 1 and 3 with a count of 5
            // add 5 to counter 3. Either way the counters grow by `count`.
            if (qsizetype(passage.levels.size()) == count) {
                for (const int level : passage.levels) ++intensity_counts[level];
            } else {
                intensity_counts[intensity] += count;
            }

            QStringList concepts = json_texts(field(finding, "concepts"));
            if (concepts.isEmpty() && !text_field(finding, "concept").isEmpty()) concepts << text_field(finding, "concept");
            // The category stands in as a concept, so the loop below runs at least once and
            // replaces the infinite starting limit.
            if (concepts.isEmpty()) concepts << category;
            double limit = std::numeric_limits<double>::infinity();
            for (const QString& concept_name : concepts) {
                auto known = limits.constFind(concept_name);
                if (known == limits.cend()) known = limits.insert(concept_name, tolerance(category, concept_name, work));
                // With several concepts the strictest one decides: limits of 4 and 2.5 give 2.5.
                limit = std::min(limit, *known);
            }

            const Json& interpretation = field(finding, "interpretation");
            const bool interpreted = interpretation.is_object();
            const bool interpretation_sensitive = interpreted && flag(interpretation, "sensitive");
            // Density is not judged below `MIN_DENSITY_WORDS`, where a few hits weigh too much,
            // nor for findings of intensity 0. The density is the category's, while limit and
            // intensity are the finding's own.
            bool unusual = words >= MIN_DENSITY_WORDS && category_density > limit && intensity > 0;
            // Three separate routes lead here: a sensitive concept at full intensity, self-harm
            // from level 2, or an interpretation marked sensitive above level 0 whose meaning is
            // not one of the four listed.
            const bool sensitive =
                (std::any_of(concepts.begin(), concepts.end(),
                             [](const QString& c) { return SENSITIVE_CONCEPTS.contains(c); })
                 && intensity >= 3)
                || (category == u"self_harm" && intensity >= 2)
                || (interpretation_sensitive && intensity > 0
                    && !QStringList({QStringLiteral("reference"), QStringLiteral("discussion"),
                                     QStringLiteral("past_ideation"), QStringLiteral("negated_reference")})
                            .contains(text_field(interpretation, "meaning")));
            // For the two youngest audiences a sensitive interpretation is enough, even at
            // intensity 0.
            const bool young = intensity >= young_from || (young_audience && interpretation_sensitive);
            const int difference = intensity - declared;
            // At intensity 3 any shortfall is a mismatch: declared level 2 differs by only 1 and
            // still counts.
            const bool mismatch = difference >= MISMATCH_SEVERITY_GAP || (intensity == 3 && difference > 0);
            // Unusual density is left out here on purpose of the next step: a learned pattern may
            // excuse density, but never strength, sensitivity, audience or escalation.
            const bool safe = intensity <= EXPECTED_MAX_INTENSITY && !(difference > 0 || sensitive || young)
                              && passage.escalation.isEmpty();
            const bool learned = safe && patterns.contains(pattern_key(finding));
            if (learned) unusual = false;
            const bool closer = difference > 0 || sensitive || young || unusual;
            bool genre_reference = false;
            // This only adds a reason code; neither `closer` nor the comparison depends on it.
            if (intensity == 0 && terminology != EXPECTED_TERMINOLOGY.end()) {
                for (const auto& [term, detections_of_term] : finding_term_counts(finding)) {
                    for (const QString& word : terminology->second)
                        genre_reference = genre_reference || whole_word_in(word, term);
                }
            }

            // Escalation codes are listed among the reasons without setting `closer`. They do
            // prevent `safe`, so such a finding can be consistent with the declaration and still
            // not be expected automatically.
            Json reasons = Json::array();
            if (difference > 0) reasons.push_back("stronger_than_declaration");
            if (unusual) reasons.push_back("unusual_density");
            if (young) reasons.push_back("audience_sensitivity");
            if (sensitive) reasons.push_back("high_sensitivity");
            for (const QString& code : passage.escalation) reasons.push_back(code.toStdString());
            if (genre_reference) reasons.push_back("genre_contextual_reference");
            Json escalation = Json::array();
            for (const QString& code : passage.escalation) escalation.push_back(code.toStdString());

            const QString own_comparison = mismatch ? MISMATCH : closer ? REVIEW : CONSISTENT;
            // Without an interpretation, intensity 3 stands for graphic and the explanation is
            // empty.
            Json verification = {
                {"intensity", intensity},
                {"escalation", escalation},
                {"graphic", interpreted ? flag(interpretation, "graphic") : intensity == 3},
                {"explanation", interpreted ? text_field(interpretation, "reason").toStdString() : std::string()},
                {"review", closer},
                {"safeExpected", safe},
                {"autoExpected", safe && !closer},
                {"learned", learned},
                {"comparison", own_comparison.toStdString()},
                {"reasons", reasons},
                {"densityLimit", limit},
            };
            finding["verification"] = std::move(verification);

            // Asked after the assignment above, so the finding passed on carries its new
            // verification.
            const QString review_status = status(finding, statuses);
            if (interpreted) {
                // The computed state is only a default; a relevant, dismissed or expected status
                // replaces it, even where a closer look was indicated.
                QString state = closer ? QStringLiteral("need_review") : QStringLiteral("expected");
                if (review_status == u"relevant") state = QStringLiteral("relevant");
                if (review_status == u"dismissed") state = QStringLiteral("not_relevant");
                if (review_status == u"expected") state = QStringLiteral("expected");
                finding["interpretation"]["state"] = state.toStdString();
            }

            QString outcome = mismatch ? MISMATCH
                              : (difference > 0 || young || unusual || sensitive) ? REVIEW
                                                                                   : CONSISTENT;
            // A dismissed finding no longer weighs on its category, though its own `comparison`
            // keeps the computed value.
            if (review_status == u"dismissed") outcome = CONSISTENT;
            comparison = worse(comparison, outcome);

            const Json& entry = field(statuses, identity(finding).toStdString());
            const QString default_status = safe && !closer ? QStringLiteral("expected") : QStringLiteral("unreviewed");
            if (review_status == u"expected") ++expected;
            if (!closer) ++within;
            if (needs_review_with_status(finding, review_status)) ++surfaced;
            if (entry.is_string() && json_text(entry) == u"expected") ++manually_expected;
            if (review_status == u"relevant") ++relevant;
            if (review_status == u"dismissed") ++not_relevant;
            // An entry that merely repeats the default is no override: "expected" on a finding
            // that is expected anyway raises `manually_expected` but not this count.
            if (!entry.is_null() && review_status != default_status) ++overrides;
        }

        const Json& initial = field(initial_ratings, category.toStdString());
        const QString initial_rating = initial.is_string() ? json_text(initial) : QStringLiteral("none");
        OrderedJson intensity_record = OrderedJson::object();
        // All four levels are written, including those with a count of 0.
        for (int level = 0; level < 4; ++level) intensity_record[std::to_string(level)] = intensity_counts[level];

        OrderedJson record = OrderedJson::object();
        record["ruleVersion"] = RULE_VERSION;
        record["manuscriptWordCount"] = words;
        record["ageRange"] = text_field(work, "ageRange").toStdString();
        record["genre"] = text_field(work, "genre").toStdString();
        record["subgenre"] = text_field(work, "subgenre").toStdString();
        record["declaration"] = rating.toStdString();
        record["totalDetections"] = detections;
        // Rounding affects the stored number only; the limit check and the frequency band use the
        // full value.
        record["densityPer10k"] = round_decimals(category_density, 4);
        record["frequencyBand"] = frequency(category_density).toStdString();
        record["intensityCounts"] = intensity_record;
        record["expected"] = expected;
        record["withinDeclaration"] = within;
        record["surfacedForReview"] = surfaced;
        record["manuallyExpected"] = manually_expected;
        record["relevant"] = relevant;
        record["notRelevant"] = not_relevant;
        record["authorOverrides"] = overrides;
        // A category without an initial rating started as "none", so rating it later counts as a
        // change. Without an object of initial ratings nothing does.
        record["declarationChanged"] = initial_ratings.is_object() && initial_rating != rating;
        // Also true for a category without findings once its declared level is above 0, since
        // `highest` then stays 0.
        record["cautiousDeclaration"] = declared > highest;
        record["comparison"] = comparison.toStdString();
        append_member(diagnostics, category.toStdString(), std::move(record));
    }
    return diagnostics;
}

// Sums detections per pattern key, in the order the keys are first met. Findings of 2 and 3
// detections with the same key count as 5 examples.
std::vector<std::pair<QString, int>> learning_candidates(const Json& findings, const Json& statuses,
                                                         const QStringList& patterns) {
    std::vector<std::pair<QString, int>> sums;
    QHash<QString, std::size_t> index;
    if (!findings.is_array()) return sums;
    for (const Json& finding : findings) {
        if (!finding.is_object() || !can_expect(finding)) continue;
        const Json& entry = field(statuses, identity(finding).toStdString());
        // Only an explicit "expected" entry teaches a pattern; a finding that is expected by
        // default does not.
        if (!entry.is_string() || json_text(entry) != u"expected") continue;
        const QString key = pattern_key(finding);
        if (!index.contains(key)) {
            // The index stores positions rather than pointers, because `sums` may move its
            // elements as it grows.
            index.insert(key, sums.size());
            sums.emplace_back(key, 0);
        }
        sums[index.value(key)].second += detection_count(finding);
    }
    std::vector<std::pair<QString, int>> offered;
    // Keys already in `patterns` are left out, so a learned pattern is not offered twice.
    for (const auto& entry : sums)
        if (entry.second >= LEARNING_MIN_EXAMPLES && !patterns.contains(entry.first)) offered.push_back(entry);
    return offered;
}

}  // namespace evrelle::content_checks
