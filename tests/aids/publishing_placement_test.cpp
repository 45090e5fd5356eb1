// Which publishing findings still fit a changed manuscript, and the notes they become.
#include "aids/publishing_placement.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace evrelle::aids {
namespace {

// Builds findings as JSON and checks two steps: placeable_notes, which keeps the findings whose
// recorded range still holds their matched text, and publishing_note, which turns one into the
// text of a card. Offsets are QTextDocument positions, half-open and counted in UTF-16 units.
Json finding(const char* id, int start, int end, const char* matched) {
    return {{"id", id}, {"start", start}, {"end", end}, {"matchedText", matched}, {"category", "quality"},
            {"context", "Repeated word\nsecond line"}, {"rule", "adjacent_repetition"}, {"pair", "the the"}};
}

// Keeps the order of the notes, so comparisons against this list also check that placement does
// not reorder findings.
QStringList ids(const Json& notes) {
    QStringList found;
    for (const Json& note : notes) found << json_text(note, "id");
    return found;
}

TEST(PublishingPlacement, KeepsOnlyFindingsWhoseTextStillStands) {
    QTextDocument document;
    document.setPlainText(QStringLiteral(u"the the end\nnext \U0001F600 is is"));
    // 26 characters including the final paragraph separator; the emoji takes two positions.
    ASSERT_EQ(document.characterCount(), 26);
    // Only the exact text between start and end counts: "changed" covers the eight characters "the
    // the " and not "the  the". "separator" ends at 26, past the last usable position 25, since
    // the final paragraph separator is no part of the text.
    const Json findings = Json::array({
        finding("changed", 0, 8, "the  the"),
        finding("kept", 0, 7, "the the"),
        finding("across", 8, 16, "end\nnext"),
        finding("utf16", 20, 25, "is is"),
        finding("separator", 21, 26, "s is\n"),
        finding("empty", 3, 3, ""),
        finding("negative", -1, 2, "th"),
        Json{{"id", "text"}, {"start", "0"}, {"end", 3}, {"matchedText", "the"}},
    });
    EXPECT_EQ(ids(placeable_notes(document, findings)), QStringList({"kept", "across", "utf16"}));
    EXPECT_TRUE(placeable_notes(document, Json::object()).empty());
}

TEST(PublishingPlacement, TheNoteHeading) {
    const auto text = [](Json finding) { return json_text(publishing_note(finding), "text"); };
    EXPECT_EQ(text(finding("a", 0, 7, "the the")),
              "Repeated word\nMatched: \"the the\"\nClick to review passage.");
    EXPECT_EQ(json_text(publishing_note(finding("a", 0, 7, "x")), "type"), "publishing_check");
    // With no context to head the card, the tag supplies the heading; without a tag, as in the
    // next case, the category does.
    EXPECT_EQ(text(Json{{"category", "content"}, {"tags", {"violence_reference"}}, {"matchedText", "hit"}}),
              QStringLiteral(u"Violence reference \u00B7 no depicted act\nMatched: \"hit\"\nClick to review passage."));
    EXPECT_EQ(text(Json{{"category", "sexual_content"}, {"matchedText", "x"}}),
              "Possible sexual content\nMatched: \"x\"\nClick to review passage.");
}

}  // namespace
}  // namespace evrelle::aids
