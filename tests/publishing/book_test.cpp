/*
 * Checks the canonical form of a book: the digest that stands for a manuscript's content, the
 * conversion of books to and from JSON maps, and the rules for classifications and issues.
 * Revision tests start from a two-block project and compare source_revision with an earlier result
 * or with the digest of an array built by hand. That array holds the blocks cut to their content
 * keys, followed where needed by an entry for images or outline levels.
 */
#include "common/json_writer.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

const char* const BLOCK_A = "6f1d2c1a-0b7e-4e44-9a11-1d3c4b5a6e70";
const char* const BLOCK_B = "0c2b3d4e-5f60-4172-8394-a5b6c7d8e9f0";
const char* const IMAGE_1 = "a1a1a1a1-0000-4000-8000-000000000001";
const char* const IMAGE_2 = "b2b2b2b2-0000-4000-8000-000000000002";

// Only the first block uses heading1, which is why changes to that style can alter the revision
// while changes to heading2 do not. The second block has neither paragraph nor list, so it covers
// absent keys.
model::ProjectRecord small_project() {
    model::ProjectRecord project = model::new_project();
    project.blocks = Json::array({
        {{"id", BLOCK_A}, {"type", "paragraph"}, {"runs", {{{"text", "Chapter One"}}}},
         {"paragraph", {{"styleId", "heading1"}}}, {"modified", "2026-01-01T00:00:00+00:00"}},
        {{"id", BLOCK_B}, {"type", "paragraph"}, {"runs", {{{"text", "It was late."}}}}},
    });
    return project;
}

Json image_run(const char* id) { return {{"image", {{"id", id}, {"width", 300}, {"height", 300}}}}; }

}  // namespace

TEST(CanonicalBook, DigestsMatchTheirReferenceVectors) {
    // A string is digested in its encoded JSON form, quotes included, so the value is not the
    // SHA-256 of the bare letters abc. A project without blocks digests as the encoded empty
    // array.
    EXPECT_EQ(digest(QStringLiteral("abc")), "6cc43f858fbb763301637b5af970e2a46b46f461f27e5a0f41e009c59b827b25");
    model::ProjectRecord empty = model::new_project();
    EXPECT_EQ(source_revision(empty), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");

    // The canonical text behind the digests, doubles included.
    EXPECT_EQ(encoded(Json{{"b", 1.0}, {"a", "é\n"}, {"c", 1234567890123456.0}, {"d", 1e16}, {"e", 1e-5}}),
              QByteArray("{\"a\":\"é\\n\",\"b\":1.0,\"c\":1234567890123456.0,\"d\":1e+16,\"e\":1e-05}"));

    model::ProjectRecord missing = small_project();
    missing.blocks[1]["runs"].push_back(image_run(IMAGE_1));
    // Each block is reduced to five keys: absent ones are written as null, and the modified time
    // of the first block is left out. The image has no stored bytes, so its asset entry carries
    // the SHA-256 of empty input instead of being skipped.
    const QString expected = digest(Json::array(
        {{{"id", BLOCK_A}, {"type", "paragraph"}, {"runs", missing.blocks[0]["runs"]},
          {"paragraph", {{"styleId", "heading1"}}}, {"list", nullptr}},
         {{"id", BLOCK_B}, {"type", "paragraph"}, {"runs", missing.blocks[1]["runs"]}, {"paragraph", nullptr}, {"list", nullptr}},
         {{"assets",
           {{std::string("images/") + IMAGE_1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}}}}));
    EXPECT_EQ(source_revision(missing), expected);
}

TEST(CanonicalBook, SourceRevisionFollowsContentOnly) {
    struct Case {
        const char* name;
        std::function<void(model::ProjectRecord&)> change;
        bool changes;
    };
    // The last value says whether the revision must move. Styles count by outline level and only
    // when a block uses them: heading1 stored with level 1 gives the same revision as the
    // untouched project, level 2 gives another, and heading2 at level 3 has no effect. An empty
    // list object counts as a change, since it differs from the null written for an absent list.
    const Case cases[] = {
        {"block modified time", [](auto& p) { p.blocks[0]["modified"] = "2027-01-01T00:00:00+00:00"; }, false},
        {"block revision id", [](auto& p) { p.blocks[0]["revisionId"] = "x"; }, false},
        {"a note", [](auto& p) { p.notes.push_back({{"id", "n"}, {"text", "hi"}}); }, false},
        {"manifest title", [](auto& p) { p.manifest["title"] = "Other"; }, false},
        {"format record", [](auto& p) { p.settings["publishing"] = {{"version", 1}}; }, false},
        {"page size", [](auto& p) { p.settings["width"] = 12000; }, false},
        {"one character", [](auto& p) { p.blocks[1]["runs"][0]["text"] = "It was late!"; }, true},
        {"paragraph property", [](auto& p) { p.blocks[1]["paragraph"] = {{"alignment", 4}}; }, true},
        {"empty list entry", [](auto& p) { p.blocks[1]["list"] = Json::object(); }, true},
        {"heading1 at its own level", [](auto& p) { p.settings["styles"]["heading1"] = {{"outlineLevel", 1}}; }, false},
        {"heading1 at level 2", [](auto& p) { p.settings["styles"]["heading1"] = {{"outlineLevel", 2}}; }, true},
        {"heading1 without a level", [](auto& p) { p.settings["styles"]["heading1"] = Json::object(); }, true},
        {"unused heading2 at level 3", [](auto& p) { p.settings["styles"]["heading2"] = {{"outlineLevel", 3}}; }, false},
        {"table cell", [](auto& p) { p.blocks[1]["tableCell"] = {{"row", 0}}; }, true},
    };
    const QString base = source_revision(small_project());
    for (const Case& c : cases) {
        // Each case starts from a fresh project, so one change cannot mask or add to another.
        model::ProjectRecord project = small_project();
        c.change(project);
        EXPECT_EQ(source_revision(project) != base, c.changes) << c.name;
    }

    // A heading1 stored without a level is recorded as null while a block uses it.
    model::ProjectRecord levelless = small_project();
    levelless.settings["styles"]["heading1"] = Json::object();
    Json parts = Json::array();
    for (const Json& block : levelless.blocks) {
        Json entry = Json::object();
        // value returns null for a key the block lacks, matching how the revision records it;
        // leaving the key out would give a different array and digest.
        for (const char* key : {"id", "type", "runs", "paragraph", "list"}) entry[key] = block.value(key, Json());
        parts.push_back(entry);
    }
    parts.push_back({{"outlines", {{"heading1", nullptr}}}});
    EXPECT_EQ(source_revision(levelless), digest(parts));
}

TEST(CanonicalBook, ImagesAreHashedOnceEachInNameOrder) {
    model::ProjectRecord project = small_project();
    // The second image comes first and appears twice, yet the expected asset entry below names
    // each image once. The blocks keep the order and the repeat of their runs.
    project.blocks[1]["runs"] = Json::array({image_run(IMAGE_2), image_run(IMAGE_1), image_run(IMAGE_2)});
    project.extra.set(std::string("images/") + IMAGE_2, "two");
    project.extra.set(std::string("images/") + IMAGE_1, "one");
    const QString first = source_revision(project);

    model::ProjectRecord reference = project;
    reference.blocks[1]["runs"] = Json::array({image_run(IMAGE_1), image_run(IMAGE_2)});
    Json parts = Json::array();
    for (const Json& block : project.blocks) {
        Json entry = Json::object();
        for (const char* key : {"id", "type", "runs", "paragraph", "list"}) entry[key] = block.value(key, Json());
        parts.push_back(entry);
    }
    // These are the SHA-256 digests of the raw bytes one and two, without the JSON quotes that
    // digest adds to a string.
    parts.push_back({{"assets",
                      {{std::string("images/") + IMAGE_1, "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed"},
                       {std::string("images/") + IMAGE_2, "3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3"}}}});
    EXPECT_EQ(first, digest(parts));

    project.extra.set(std::string("images/") + IMAGE_1, "changed");
    EXPECT_NE(source_revision(project), first);
}

// The overload that fetches blocks by index must agree with the one that takes a whole record, for
// a plain project, one with a stored picture, and one with a table cell and a heading1 without a
// level.
TEST(CanonicalBook, TheBlocksOneByOneGiveTheRecordsRevision) {
    model::ProjectRecord pictured = small_project();
    pictured.blocks[1]["runs"].push_back(image_run(IMAGE_1));
    pictured.extra.set(std::string("images/") + IMAGE_1, "one");
    model::ProjectRecord tabled = small_project();
    tabled.blocks[1]["tableCell"] = {{"row", 0}};
    tabled.settings["styles"]["heading1"] = Json::object();
    for (const model::ProjectRecord& project : {small_project(), pictured, tabled}) {
        std::map<std::string, QByteArray> whole, parts;
        const QString expected = source_revision(project, &whole);
        // The lambda's explicit return type hands back a reference to the stored block; without it
        // each call would return a copy.
        EXPECT_EQ(source_revision(
                      project.blocks.size(), [&](size_t index) -> const Json& { return project.blocks[index]; },
                      project.settings, project.extra, &parts),
                  expected);
        EXPECT_EQ(parts, whole);
    }
}

// A field dropped by either conversion comes back with its default and breaks the equality, so a
// new field belongs here with a value other than its default.
TEST(CanonicalBook, MapFormsRoundTripEveryField) {
    Element heading;
    heading.id = "source:h";
    heading.kind = "ChapterHeading";
    heading.source = SourceReference{"h", digest(QStringLiteral("One")), QStringLiteral("a"), std::nullopt};
    heading.text = "One";
    heading.runs = Json::array({{{"text", "One"}, {"bold", true}}});
    heading.heading_level = 1;
    heading.provenance = provenance::HEADING_STYLE;
    heading.break_before = true;
    heading.asset_id = QStringLiteral("img");
    heading.alt_text = "alt";
    heading.listing = Json{{"id", "l"}, {"level", 2}, {"style", "number"}, {"start", 3}};
    heading.spacing = 1.5;
    heading.reference_entry = Json{{"term", "t"}, {"definition", "d"}};
    heading.heading_format = {{"alignment", 4}};
    heading.heading_group = QStringLiteral("h");
    heading.heading_group_end = true;

    Section section;
    section.id = "section:h";
    section.kind = "Chapter";
    section.heading = heading;
    // Larger than 2,147,483,647, the limit of a 32-bit int, so the number must pass through the
    // map as 64 bits.
    section.number = 9'000'000'000LL;
    Element table{.id = "t", .kind = "Table"};
    table.table = Json{{"spec", {{"rows", 1}, {"columns", 1}}}, {"cells", Json::array()}};
    // The order matters to the checks at the end: index 1 is the element without a source or
    // table, index 2 the table.
    section.elements = {heading, Element{.id = "e", .kind = "BodyParagraph"}, table};
    section.region = "front";
    section.suggested_classification = Classification("Prologue", "front");
    section.provenance = provenance::EXPLICIT_OVERRIDE;
    section.suggestion_provenance = provenance::RECOGNIZED_NAME;
    section.origin = "edition";
    section.detection_confidence = 0.95;
    section.formatting_options = {{"spacing", 2}};
    section.include_in_navigation = false;
    section.secondary_headings = {heading};
    section.heading_source_positions = {3, 4, 5};

    Issue issue{.id = "i", .severity = "WARNING", .title = "t", .message = "m", .source = heading.source,
                .location = "Paragraph 2", .intentional_allowed = true, .rule = "repetition",
                .repeated_pair = "the the", .start = 4, .end = 11, .category = "auto_fixable",
                .original_format = {{"a", 1}}, .corrected_format = {{"b", 2}}};
    Book book{.source_revision = "rev",
              .sections = {section},
              .issues = {issue},
              .metadata = {"T", "S", "A", "en", "P", "I", "978", "2nd"},
              .assets = {{"img", "images/img", 640, 480}, {"bad", "images/bad", std::nullopt, std::nullopt}},
              .version = 1,
              .project_id = "p"};

    const Json map = to_map(book);
    EXPECT_EQ(book_from_map(map), book);
    EXPECT_EQ(to_map(book_from_map(map)), map);
    EXPECT_TRUE(map["sections"][0]["elements"][1]["source"].is_null());
    EXPECT_EQ(map["sections"][0]["number"], 9'000'000'000LL);
    EXPECT_EQ(map["issues"][0]["repeated_pair"], "the the");
    // Only a table's map carries the table key.
    EXPECT_FALSE(map["sections"][0]["elements"][1].contains("table"));
    EXPECT_EQ(map["sections"][0]["elements"][2]["table"]["spec"]["rows"], 1);
}

TEST(CanonicalBook, StoredMapsOfTheWrongShapeReadAsDefaults) {
    // Each key holds a type its field does not take. Nothing is converted: the string 1 is no
    // heading level, and the number 1 does not count as true for break_before. The reader must
    // fall back to defaults, not throw.
    const Json wrong = {{"id", 5},          {"kind", Json::array()}, {"source", "x"},        {"runs", "x"},
                        {"heading_level", "1"}, {"break_before", 1},   {"spacing", "2"},      {"listing", 3},
                        {"heading_format", Json::array()}, {"heading_group_end", "yes"}};
    const Element element = element_from_map(wrong);
    EXPECT_EQ(element, Element{});
    EXPECT_EQ(section_from_map(Json::array()).region, "body");
    // The constructor of Classification throws for an empty kind, as the next test shows, so the
    // reader has to leave such a suggestion unset rather than pass the error on.
    EXPECT_FALSE(section_from_map({{"suggested_classification", {{"kind", ""}, {"region", "body"}}}})
                     .suggested_classification.has_value());
    EXPECT_EQ(book_from_map("text").version, CANONICAL_BOOK_VERSION);
    // Entries that are not objects still yield a section each, so the list keeps its length.
    EXPECT_TRUE(book_from_map({{"sections", {1, "x"}}}).sections.size() == 2);
}

TEST(CanonicalBook, ClassificationsBlockingAndCategories) {
    EXPECT_EQ(evrelle::testing::error_of([] { Classification("", "body"); }),
              "A section requires a kind and a front/body/back region.");
    EXPECT_EQ(evrelle::testing::error_of([] { Classification("Chapter", "middle"); }),
              "A section requires a kind and a front/body/back region.");
    EXPECT_EQ(Classification("Chapter", "body").region(), "body");

    Issue warning{.id = "w", .severity = "WARNING", .category = "needs_review"};
    // Blocking severity wins over the stored category: auto_fixable is reported as unresolved,
    // while the warning keeps needs_review.
    Issue blocking{.id = "b", .severity = "BLOCKING", .category = "auto_fixable"};
    EXPECT_EQ(finding_category(warning), "needs_review");
    EXPECT_EQ(finding_category(blocking), "unresolved");
    Book book{.source_revision = "r", .issues = {warning, blocking}};
    EXPECT_TRUE(blocked(book));
    book.issues = {warning};  // a new parse no longer finds it
    EXPECT_FALSE(blocked(book));
    EXPECT_EQ(ELEMENT_KINDS.size(), 14);
    EXPECT_EQ(ELEMENT_KINDS.front(), "ChapterHeading");
    EXPECT_EQ(ELEMENT_KINDS.back(), "Table");
}
