/*
 * Builds a finding as JSON from a few adjustable values, with the rest of the record fixed. A test
 * changes the fields of a FindingShape that matter to it and passes it to finding, which nests the
 * interpretation record inside the finding.
 */
#pragma once
// Small content-check findings that carry interpretation records, for the review, verification
// and results tests.

#include "common/json.h"

#include <string>

namespace evrelle::content_checks::testing {

// The defaults describe one mild, relevant finding. Findings built without setting the id share
// the same one.
struct FindingShape {
    std::string id = "publishing_check:000000000000000000000001";
    std::string category = "violence";
    std::string concept_name = "weapons";
    std::string term = "stab";
    std::string matched = "stabbed";
    int severity = 1;
    bool graphic = false;
    bool sensitive = false;
    std::string meaning = "topic";
    Json modifiers = Json::array();
    int occurrences = 1;
};

inline Json finding(const FindingShape& s) {
    const Json interpretation = {
        {"ruleVersion", "1.2.1"}, {"triggerType", "strong_standalone"}, {"meaning", s.meaning},
        {"relevant", true},       {"severity", s.severity},            {"graphic", s.graphic},
        {"sensitive", s.sensitive}, {"contextSignals", Json::array()}, {"suppressors", Json::array()},
        {"severityModifiers", s.modifiers}, {"contributors", Json::array()}, {"reason", "Because"},
        {"state", "candidate"},   {"confidence", "medium"}};
    // The offsets follow from the context built below: "Before it. He " is 14 characters long, so
    // "stabbed" runs from 14 to 21. Code point and plain offsets are given the same values, and
    // size() counts bytes, so the matched text has to be ASCII for them to agree.
    return Json{{"id", s.id},
                {"category", s.category},
                {"categoryLabel", s.category},
                {"concept", s.concept_name},
                {"concepts", {s.concept_name}},
                {"matchedText", s.matched},
                {"start", 14},
                {"end", 14 + int(s.matched.size())},
                {"codePointStart", 14},
                {"codePointEnd", 14 + int(s.matched.size())},
                {"context", "Before it. He " + s.matched + " the man. After it."},
                {"contextStart", 0},
                {"triggers", {s.matched}},
                {"canonicalTerms", {s.term}},
                {"youthHandling", "review"},
                {"tags", Json::array()},
                {"interpretation", interpretation},
                {"occurrenceCount", s.occurrences},
                {"reviewOnly", true}};
}

}  // namespace evrelle::content_checks::testing
