// The beta setup record: its normal form, the order of its checks and the reading commitment.
#include "common/error.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "reader_integration/beta_setup.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::reader;

namespace {

// Returns the message of the refusal, or an empty string when the setup is accepted. An empty
// expected message in a case table therefore means that no refusal may occur. Other kinds of
// exception are not caught and fail the test.
QString refusal(const OrderedJson& value, bool complete = false) {
    try {
        validate_setup(value, complete);
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

}  // namespace

// The normal form has a fixed set and order of keys: "focus" is given first here but comes after
// "stage", missing keys get defaults, and "extra" is dropped.
TEST(BetaSetup, NormalFormKeepsOrderTrimsAndDropsRepeats) {
    OrderedJson given = OrderedJson::object();
    // The second "Pacing" is dropped and the first keeps its place, so the order of choice
    // survives.
    given["focus"] = {"Pacing", "Dialogue", "Pacing"};
    given["title"] = "  My Book ";
    given["welcome_message"] = "Hi";
    given["extra"] = 1;
    const OrderedJson setup = validate_setup(given);
    EXPECT_EQ(write_json(setup, JsonStyle::canonical_in_order()),
              R"({"title":"My Book","genre":"","author":"","specific_request":"","welcome_message":"Hi","stage":"",)"
              R"("focus":["Pacing","Dialogue"],"expectations":[],"cover_mode":"placeholder","complete":false})");

    // Declarations are optional and appear in the normal form only when given. Their missing notes
    // become an empty string, and the ratings keep the given order, "violence" before "language",
    // where sorting would swap them.
    given["declarations"] = {{"ratings", {{"violence", "mild"}, {"language", "strong"}}}};
    given["complete"] = true;
    const OrderedJson declared = validate_setup(given);
    EXPECT_EQ(write_json(declared["declarations"], JsonStyle::canonical_in_order()),
              R"({"ratings":{"violence":"mild","language":"strong"},"additionalNotes":""})");
    EXPECT_EQ(declared["complete"], true);
}

TEST(BetaSetup, RefusalsNameTheFirstBrokenRule) {
    // Starts from a setup that is accepted and replaces or adds one key, so each refusal comes
    // from that key alone.
    const auto with = [](const char* key, OrderedJson value) {
        OrderedJson setup = {{"title", "T"}, {"welcome_message", "W"}};
        setup[key] = std::move(value);
        return setup;
    };
    OrderedJson many = OrderedJson::object();
    for (int i = 0; i < 21; ++i) many["r" + std::to_string(i)] = "none";
    struct Case {
        OrderedJson value;
        bool complete;
        const char* error;
    };
    // The 501 blanks are refused although trimming would leave nothing, so the length is measured
    // before trimming. Choices are compared exactly: "Pacing " with its trailing blank is refused,
    // and a single string does not stand in for a list. The blank welcome message is refused with
    // complete set to true. The last row is accepted.
    const Case cases[] = {
        {OrderedJson::array(), false, "Invalid beta setup"},
        {with("title", std::string(501, ' ')), false, "Invalid text or text length"},
        {with("genre", 5), false, "Invalid text or text length"},
        {with("welcome_message", "  "), true, "Enter a title and a welcome message before starting your beta read"},
        {with("stage", "Draft"), false, "Choose a valid beta stage"},
        {with("focus", {"Pacing "}), false, "Choose valid feedback focuses and reader expectations"},
        {with("expectations", "Finish by the target date"), false, "Choose valid feedback focuses and reader expectations"},
        {with("cover_mode", "none"), false, "Choose a valid cover option"},
        {with("declarations", "mild"), false, "Invalid beta content declarations"},
        {with("declarations", {{"ratings", OrderedJson::array()}}), false, "Invalid beta content declarations"},
        {with("declarations", {{"ratings", many}}), false, "Choose valid beta content ratings"},
        {with("declarations", {{"ratings", {{"violence", "extreme"}}}}), false, "Choose valid beta content ratings"},
        {with("declarations", {{"ratings", {{" ", "mild"}}}}), false, "Choose valid beta content ratings"},
        {with("declarations", {{"additionalNotes", 3}}), false, "Invalid text or text length"},
        {with("stage", "Early Draft"), true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.value, c.complete), QString::fromLatin1(c.error)) << c.value.dump();
}

TEST(BetaSetup, ReadingCommitment) {
    struct Case {
        std::optional<qint64> words;
        const char* text;
    };
    // The time is the word count divided by 250, rounded up: 251 words give 2 minutes, and 1234567
    // give 4939 minutes, which is 82 hours and 19 minutes. Hours appear from 60 minutes on. A
    // negative count is shown as it is, with a time of 0.
    const Case cases[] = {
        {std::nullopt, "Word count unavailable"},
        {0, "0 words \u00b7 Approximately 0 min reading time"},
        {250, "250 words \u00b7 Approximately 1 min reading time"},
        {251, "251 words \u00b7 Approximately 2 min reading time"},
        {15000, "15,000 words \u00b7 Approximately 1 hr 0 min reading time"},
        {1234567, "1,234,567 words \u00b7 Approximately 82 hr 19 min reading time"},
        {-5, "-5 words \u00b7 Approximately 0 min reading time"},
    };
    for (const Case& c : cases) EXPECT_EQ(reading_commitment(c.words), QString::fromUtf8(c.text));
    EXPECT_NE(DEFAULT_MESSAGE.find("I\u2019m"), std::string_view::npos);
}
