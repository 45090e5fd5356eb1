/*
 * Works out which stretch of a paid novel's block stream can be read as its sample, and which work
 * types cost nothing at all. Positions in the block array tie the steps together: sample_openings
 * collects the structural openings, and sample_boundary picks a start and an excluded end, either
 * from the ids of a saved selection or by matching the opening texts. Whatever stays ambiguous
 * becomes an Error whose message tells the author what to confirm. Heading groups count only if
 * the blocks have been annotated with headingGroup beforehand.
 */
#include "publish/engine/free_sample.h"

#include "common/error.h"
#include "common/reading_edition.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace evrelle::publish {

const char* const FREE_READING_POLICY =
    "Flash fiction, individual poems, essays, and letters are Free to Read on Evrelle. Short stories, novellas, novels, "
    "serials, and poetry collections may be offered free or paid.";
const char* const FREE_STORY_BENEFITS =
    "A free short story gives new readers an easy way to try your writing. It can help you build a following and "
    "introduce readers to your other books, including paid titles. Free reading does not change ownership of your work.";

namespace {

// Ungrouped, or the first block of its heading group.
bool leads_its_group(const Json& block) {
    // A group is named by the id of its leading block, so a block whose headingGroup equals its
    // own id is the leader. A missing member reads as null and means ungrouped.
    const Json& group = json_member(block, "headingGroup", null_json());
    return group.is_null() || group == json_member(block, "id", null_json());
}

// A non-string id, such as the null read from a selection without startId, finds nothing instead
// of matching a block that has no id.
std::optional<int> position_of(const Json& blocks, const Json& id) {
    if (!id.is_string()) return std::nullopt;
    for (size_t n = 0; n < blocks.size(); ++n)
        if (json_member(blocks[n], "id", null_json()) == id) return int(n);
    return std::nullopt;
}

bool begins_with(const Json& block, const QRegularExpression& pattern) {
    return pattern.match(json_text(block, "text").trimmed()).hasMatch();
}

}  // namespace

bool free_only(const Json& work) { return reading_edition::free_to_read_type(json_text(work, "type")); }

std::vector<int> sample_openings(const Json& blocks) {
    static const QStringList kinds{"chapter", "sectionOpening", "part"};
    std::vector<int> openings;
    for (size_t n = 0; n < blocks.size(); ++n)
        if (kinds.contains(json_text(blocks[n], "kind")) && leads_its_group(blocks[n])) openings.push_back(int(n));
    return openings;
}

std::pair<int, int> sample_boundary(const Json& blocks, const Json& selection) {
    const std::vector<int> openings = sample_openings(blocks);
    const auto is_opening = [&](int position) {
        return std::find(openings.begin(), openings.end(), position) != openings.end();
    };
    // A null or empty selection goes on to the automatic search below. One with members either
    // gives the range itself or ends in the Error; it does not fall back.
    if (selection.is_object() && !selection.empty()) {
        const std::optional<int> start = position_of(blocks, json_member(selection, "startId", null_json()));
        const std::optional<int> end = position_of(blocks, json_member(selection, "endId", null_json()));
        const bool ordered = start && end && *start < *end;
        // `ordered` comes before the dereferences because it proves that both ids were found. It
        // also rules out an empty or reversed range.
        const bool confirmed = json_member(selection, "authorConfirmed", null_json()) == true && ordered &&
                               leads_its_group(blocks[size_t(*start)]) && leads_its_group(blocks[size_t(*end)]);
        // With the author's confirmation any two group leaders will do, even plain paragraphs;
        // without it both ends must be structural openings.
        if (confirmed || (ordered && is_opening(*start) && is_opening(*end))) return {*start, *end};
        throw Error("Choose the first story opening and the next protected opening.");
    }

    constexpr auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // The lookahead ends the number: "Chapter 1: Dawn" matches, "Chapter 10" and "Chapter II" do
    // not.
    static const QRegularExpression chapter_one(QStringLiteral("^chapter\\s+(?:1|one|i)(?!\\w)"), options);
    static const QRegularExpression chapter_two(QStringLiteral("^chapter\\s+(?:2|two|ii)(?!\\w)"), options);
    static const QRegularExpression prologue(QStringLiteral("^prologue(?!\\w)"), options);
    std::vector<int> ones, twos;
    for (int position : openings) {
        if (begins_with(blocks[size_t(position)], chapter_one)) ones.push_back(position);
        if (begins_with(blocks[size_t(position)], chapter_two)) twos.push_back(position);
    }
    // A book whose chapter numbers restart in each part has several Chapter Ones, and the text
    // alone cannot tell which is meant.
    if (ones.size() != 1 || twos.size() != 1 || twos.front() <= ones.front())
        throw Error("Confirm the free sample boundary in Preview before publishing this paid novel.");
    int start = ones.front();
    const int end = twos.front();

    std::vector<int> prologues;
    for (int position : openings)
        if (position < start && begins_with(blocks[size_t(position)], prologue)) prologues.push_back(position);
    if (!prologues.empty()) {
        // With the prologue at 2, Chapter One at 5 and Chapter Two at 9 the sample becomes {2, 9}.
        // Another opening at 3 would make the start unclear.
        const bool between = std::any_of(openings.begin(), openings.end(), [&](int position) {
            return position > prologues.front() && position < start;
        });
        if (prologues.size() > 1 || between) throw Error("Confirm the prologue and Chapter One sample boundary in Preview.");
        start = prologues.front();
    }
    // Compares with ones.front() and not with start: after a move back to the prologue, Chapter
    // One itself would count as a stray opening inside the range.
    if (std::any_of(openings.begin(), openings.end(), [&](int position) { return position > ones.front() && position < end; }))
        throw Error("Confirm the free sample boundary in Preview.");
    return {start, end};
}

}  // namespace evrelle::publish
