/*
 * Checks where the free sample of a book starts and ends, as a pair of block indexes. The helper
 * stream turns short codes into blocks, and sample_boundary either derives the pair from the
 * openings or takes it from a selection of block ids. Input that gives no clear boundary must
 * raise an error with an exact message, which error_of captures. The last test covers the work
 * types that can only be free.
 */
#include "common/error.h"
#include "publish/engine/free_sample.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// A stream of openings and prose: "~text" a section opener, "#text" a part, "-" a body paragraph,
// anything else a chapter.
Json stream(const std::vector<std::string>& codes) {
    Json blocks = Json::array();
    for (const std::string& code : codes) {
        // The id follows the position before the push, so the first block is "b0". Selections in
        // the tests below rely on this numbering.
        Json block = {{"id", "b" + std::to_string(blocks.size())}, {"kind", "chapter"}, {"text", code}};
        if (code == "-") block["kind"] = "paragraph";
        else if (code[0] == '~') block = {{"id", block["id"]}, {"kind", "sectionOpening"}, {"text", code.substr(1)}};
        else if (code[0] == '#') block = {{"id", block["id"]}, {"kind", "part"}, {"text", code.substr(1)}};
        blocks.push_back(block);
    }
    return blocks;
}

}  // namespace

TEST(FreeSample, BoundaryFromTheOpenings) {
    // An empty error means the pair is expected; otherwise the pair is left at its default and
    // only the message is compared.
    struct Case {
        std::vector<std::string> blocks;
        std::pair<int, int> sample;
        QString error;
    };
    const QString paid = "Confirm the free sample boundary in Preview before publishing this paid novel.";
    // The second index is the opening that ends the sample, not its last block. In the first case
    // the prologue is block 0 and Chapter Two is block 4, giving {0, 4}. In the third the part at
    // 0 is skipped and the sample runs from Chapter 1 at 1 to Chapter 2 at 3.
    const Case cases[] = {
        {{"~Prologue", "-", "Chapter One", "-", "Chapter Two", "-"}, {0, 4}, ""},
        {{"Chapter 1", "-", "Chapter 2", "-", "Chapter 10"}, {0, 2}, ""},
        {{"#Part One", "Chapter 1", "-", "Chapter 2", "#Part Two", "Chapter 3"}, {1, 3}, ""},
        {{"#Part One", "Chapter 1", "-", "#Part Two", "Chapter 2"}, {}, "Confirm the free sample boundary in Preview."},
        {{"Chapter One", "Chapter I", "Chapter Two"}, {}, paid},
        {{"Chapter One", "-", "Chapter 3"}, {}, paid},
        {{"Chapter Two", "Chapter One"}, {}, paid},
        {{"~Prologue", "~Interlude", "Chapter One", "Chapter Two"}, {}, "Confirm the prologue and Chapter One sample boundary in Preview."},
        {{"~Prologue", "~prologue again", "Chapter One", "Chapter Two"}, {}, "Confirm the prologue and Chapter One sample boundary in Preview."},
        {{"  chapter   i: Arrival", "Chapter ii"}, {0, 1}, ""},
    };
    for (const Case& c : cases) {
        const Json blocks = stream(c.blocks);
        if (c.error.isEmpty()) {
            EXPECT_EQ(sample_boundary(blocks), c.sample) << blocks.dump();
        } else {
            EXPECT_EQ(evrelle::testing::error_of([&] { sample_boundary(blocks); }), c.error) << blocks.dump();
        }
    }
    // Parts count as openings here, though a sample does not start at one; the paragraph at index
    // 1 is left out.
    EXPECT_EQ(sample_openings(stream({"~Prologue", "-", "Chapter One", "#Part"})), (std::vector<int>{0, 2, 3}));
}

TEST(FreeSample, ConfirmedSelections) {
    Json blocks = stream({"Chapter One", "-", "-", "Chapter Two", "-"});
    // A later heading of a group is never a boundary, confirmed or not.
    blocks[4]["headingGroup"] = "b3";
    const QString refused = "Choose the first story opening and the next protected opening.";
    // The confirmed value is taken as Json, so that a string can be passed where a boolean
    // belongs.
    const auto selection = [](const char* start, const char* end, Json confirmed) {
        return Json{{"startId", start}, {"endId", end}, {"authorConfirmed", confirmed}};
    };
    // Once confirmed, the bounds need not be openings: b1 and b2 are both plain paragraphs.
    EXPECT_EQ(sample_boundary(blocks, selection("b1", "b2", true)), std::make_pair(1, 2));
    EXPECT_EQ(sample_boundary(blocks, selection("b0", "b3", false)), std::make_pair(0, 3));
    // The same bounds as the accepted pair above fail with the string "true", so only a real
    // boolean confirms. The next three fail on an unknown id, an end before the start, and an end
    // inside the group of b3.
    EXPECT_EQ(evrelle::testing::error_of([&] { sample_boundary(blocks, selection("b1", "b2", "true")); }), refused);
    EXPECT_EQ(evrelle::testing::error_of([&] { sample_boundary(blocks, selection("b0", "removed", true)); }), refused);
    EXPECT_EQ(evrelle::testing::error_of([&] { sample_boundary(blocks, selection("b3", "b0", true)); }), refused);
    EXPECT_EQ(evrelle::testing::error_of([&] { sample_boundary(blocks, selection("b0", "b4", true)); }), refused);
}

TEST(FreeSample, FreeTypes) {
    EXPECT_TRUE(free_only({{"type", "flash_fiction"}}));
    EXPECT_TRUE(free_only({{"type", "poetry"}}));
    EXPECT_FALSE(free_only({{"type", "poetry_collection"}}));
    // A record without a type is not treated as free only.
    EXPECT_FALSE(free_only(Json::object()));
    EXPECT_EQ(QString::fromUtf8(FREE_READING_POLICY),
              "Flash fiction, individual poems, essays, and letters are Free to Read on Evrelle. Short stories, novellas, "
              "novels, serials, and poetry collections may be offered free or paid.");
}
