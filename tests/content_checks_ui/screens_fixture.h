/*
 * Builds findings as JSON and a review widget in a fake host for tests to act on. A test names the
 * fields of Shape it cares about, finding() fills in the rest, and the results go into the host
 * that Hosted owns. The widget and its panel belong to that host, so references from review() and
 * panel() must not outlive the Hosted object.
 */
#pragma once
// Findings and a hosted review widget for the content-check screen tests.

#include "common/json.h"
#include "content_checks/ui/content_check_review.h"
#include "content_checks/ui/guided_results.h"
#include "content_checks/ui/review_panel.h"
#include "support/prompts/scripted_prompts.h"
#include "support/publish_host/fake_publish_host.h"

#include <QApplication>
#include <memory>
#include <string>

namespace evrelle::content_checks::testing {

// Designated initialisers must follow the order of these fields, so a new field belongs where
// existing calls still compile. The concepts must not be empty, since finding() takes the first
// one.
struct Shape {
    std::string id;
    std::string category = "violence";
    std::vector<std::string> concepts = {"weapons"};
    std::string matched = "stabbed";
    int severity = 2;
    std::string section;
    int occurrences = 1;
};

// A finding of the scan as Publish keeps it, its match inside a saved context.
inline Json finding(const Shape& s) {
    // The words before the match are 14 characters long, which is the fixed "start" below;
    // "stabbed" then ends at 14 + 7 = 21. Changing this opening means changing that number.
    const std::string context = "Before it. He " + s.matched + " the man. After it.";
    Json made = {{"id", "publishing_check:" + s.id},
                 {"category", s.category},
                 {"categoryLabel", s.category},
                 {"concept", s.concepts.front()},
                 {"concepts", s.concepts},
                 {"matchedText", s.matched},
                 {"start", 14},
                 {"end", 14 + int(s.matched.size())},
                 {"context", context},
                 {"contextStart", 0},
                 {"triggers", {s.matched}},
                 {"canonicalTerms", {s.matched}},
                 {"youthHandling", "review"},
                 {"tags", Json::array()},
                 {"interpretation",
                  {{"ruleVersion", "1.2.1"}, {"triggerType", "strong_standalone"}, {"meaning", "direct_action"},
                   {"relevant", true}, {"severity", s.severity}, {"graphic", false}, {"sensitive", false},
                   {"contextSignals", Json::array()}, {"suppressors", Json::array()},
                   {"severityModifiers", Json::array()}, {"contributors", Json::array()}, {"reason", "Because"},
                   {"state", "candidate"}, {"confidence", "medium"}}},
                 {"occurrenceCount", s.occurrences},
                 {"reviewOnly", true}};
    // Without a section the key is absent, not an empty string.
    if (!s.section.empty()) made["section"] = s.section;
    return made;
}

inline const Json ADULT_WORK = {{"title", "The Long Night"}, {"genre", "Thriller"}, {"subgenre", "Crime"},
                                {"ageRange", "adult"}};

// A hosted review, shown so that layouts and visibility are real.
struct Hosted {
    ::evrelle::test_support::ScriptedPrompts prompts;
    // Declared after the prompts because it is built from them; members are destroyed in reverse
    // order, so the host goes first.
    std::unique_ptr<::evrelle::test_support::FakePublishHost> host;

    Hosted() {
        host = std::make_unique<::evrelle::test_support::FakePublishHost>(prompts);
        host->resize(1100, 900);
    }
    ContentCheckReview& review() { return *host->review; }
    ReviewPanel& panel() { return host->review->panel(); }
};

}  // namespace evrelle::content_checks::testing
