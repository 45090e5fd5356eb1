/*
 * Exercises the functions that fill in, check and copy a book's publishing record, which is JSON
 * kept under the "publishing" key of the project settings. The tests follow that record's course:
 * defaults are laid over what is stored, a setup is validated, an edition is split off from the
 * working copy, then flags, overrides and automatic findings are added to it. Refusals are
 * compared by their exact message, with "(no error)" standing for a call that went through.
 * Several tests also compare the data before and after a call, because a read or a refused change
 * must leave the stored record untouched.
 */
#include "common/json_writer.h"
#include "publishing/edition_record.h"
#include "publishing/book_helpers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace evrelle;
using namespace evrelle::publishing;
using evrelle::publishing::testing::NO_SYSTEM_FONTS;
using evrelle::publishing::testing::ids;
using evrelle::publishing::testing::texts;

namespace {

// Passed as the list of installed fonts where Arial has to be accepted; the other validations here
// pass NO_SYSTEM_FONTS, under which the same font is refused.
const QStringList WITH_ARIAL{"Arial", "DejaVu Sans"};

// Puts the record under settings, or leaves the key out altogether when the record is null, which
// is how a project without publishing data looks. The author goes into the manifest, so a test can
// tell a value taken from the project apart from a built-in default.
model::ProjectRecord with_publishing(const Json& record) {
    model::ProjectRecord project = model::new_project();
    project.manifest["author"] = "R. Vale";
    if (!record.is_null()) project.settings["publishing"] = record;
    return project;
}

// Fills in title and author, the two fields for which the plain defaults are refused. A case that
// changes one field of this setup can therefore put the resulting message down to that change.
Json valid_setup() {
    Json setup = default_setup({{"title", "Night Roads"}, {"author", "R. Vale"}});
    return setup;
}

}  // namespace

// Pins single entries of the policy tables. Saved records hold keys such as "6x9" and "modern", so
// a renamed key would leave existing records without a match.
TEST(EditionRecord, PolicyTables) {
    // The stored key uses a plain letter x, while the label shown has a multiplication sign with a
    // space on each side.
    EXPECT_EQ(trim_label("5.5x8.5"), QStringLiteral(u"5.5 \u00D7 8.5"));
    // An ASSERT, because the next line dereferences the pointer and a null there would crash the
    // test program instead of failing one test.
    ASSERT_NE(profile("6x9"), nullptr);
    EXPECT_EQ(profile("6x9")->outside, 0.63);
    EXPECT_EQ(chapter_design("modern")->size, 24);
    EXPECT_EQ(PRINT_POLICY.leading_pt, 14);
    EXPECT_EQ(FRONT_KINDS.size(), 7);
    EXPECT_EQ(BACK_KINDS.last(), "A Note from the Author");
    EXPECT_EQ(BOOK_FONTS.size(), 21);
}

// Checks that defaults are filled into a returned copy, for a project with no record and for one
// with a partial record.
TEST(EditionRecord, MetadataFillsDefaultsAndLeavesTheProjectAlone) {
    const model::ProjectRecord bare = with_publishing(nullptr);
    const Json fresh = metadata(bare);
    EXPECT_EQ(fresh["version"], 1);
    EXPECT_EQ(fresh["setup"]["title"], "");
    // The title stays empty for the user to enter, while the author comes from the project
    // manifest.
    EXPECT_EQ(fresh["setup"]["author"], "R. Vale");
    EXPECT_EQ(fresh["setup"]["trim"], "5.5x8.5");
    EXPECT_EQ(fresh["setup"]["font"], "EB Garamond");
    EXPECT_EQ(fresh["setup"]["size"], 12);
    for (const char* key : {"frontMatter", "backMatter", "editions", "intentional", "matterSections"})
        EXPECT_EQ(fresh[key], Json::array()) << key;
    // Reading must not write the defaults back: the key is still absent after metadata() has
    // returned a full record.
    EXPECT_FALSE(bare.settings.contains("publishing"));

    // A partial record: no working setup, one edition that names nothing but its body font, and a
    // key the formatter does not define, which has to survive.
    const Json stored = {{"version", 1},
                         {"editions", {{{"id", "e"}, {"setup", {{"font", "Lora"}}}}}},
                         {"mine", {{"kept", true}}}};
    model::ProjectRecord project = with_publishing(stored);
    Json copy = metadata(project);
    // A missing heading font follows the body font of the same setup. The edition has Lora, so its
    // headings get Lora; the working setup has no font, so both of its fonts become EB Garamond.
    EXPECT_EQ(copy["editions"][0]["setup"]["chapterHeadingFont"], "Lora");
    EXPECT_EQ(copy["mine"], stored["mine"]);
    EXPECT_EQ(copy["setup"]["chapterHeadingFont"], "EB Garamond");
    // Changes the returned copy to show that it shares nothing with the project: the stored record
    // still equals the original, and a second call does not bring back the new title.
    copy["setup"]["title"] = "changed";
    EXPECT_EQ(project.settings["publishing"], stored);
    EXPECT_NE(metadata(project), copy);  // a new copy each call
}

// A record that cannot be read is refused with an error and kept as it is, so data in an unknown
// form is not overwritten by defaults.
TEST(EditionRecord, MetadataRefusals) {
    const QString unsupported = "This formatter metadata version is not supported. It has been preserved.";
    const QString invalid = "Invalid formatter metadata. It has been preserved.";
    // The first five records fail on the version: wrong number, not an object, a boolean, or no
    // version at all. The last three pass that check and fail on the type of one field. An absent
    // "intentional" would be filled with an empty array, but one present as null is refused.
    const std::pair<Json, QString> cases[] = {
        {{{"version", 2}}, unsupported},
        {Json::array({1}), unsupported},
        {"text", unsupported},
        {{{"version", true}}, unsupported},
        {{{"setup", Json::object()}}, unsupported},
        {{{"version", 1}, {"editions", Json::object()}}, invalid},
        {{{"version", 1}, {"setup", "x"}}, invalid},
        {{{"version", 1}, {"intentional", nullptr}}, invalid},
    };
    for (const auto& [record, message] : cases) {
        const model::ProjectRecord project = with_publishing(record);
        // The record is dumped into the failure text because the cases have no names.
        EXPECT_EQ(evrelle::testing::error_of([&] { metadata(project); }), message) << record.dump();
        EXPECT_EQ(project.settings["publishing"], record);
    }
}

// Each case starts from a valid setup and names the message of the first rule broken, so the table
// fixes both the rules and, where two fields are wrong, their order.
TEST(EditionRecord, ValidateSetupRulesInOrder) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    };
    // Watch the JSON types. A body size of 12.0 counts as 12, but a drop cap of 2.0 is refused
    // where whole numbers are wanted, and true is not taken as a number in either field. Absence
    // differs too: a missing size is an error, a missing dropCapLines is not. Ids are matched
    // exactly, so "Classic" and "5.5 x 8.5" fail.
    const Case cases[] = {
        {"valid", [](Json&) {}, "(no error)"},
        {"every default but the title", [](Json& s) { s["title"] = ""; }, "Enter the book title and author name."},
        {"no-break-space title", [](Json& s) { s["title"] = "\xC2\xA0\xE2\x80\x83"; }, "Enter the book title and author name."},
        {"author not text", [](Json& s) { s["author"] = 5; }, "Enter the book title and author name."},
        {"size 14", [](Json& s) { s["size"] = 14; }, "Unsupported body size or chapter design."},
        {"size 12.0", [](Json& s) { s["size"] = 12.0; }, "(no error)"},
        {"size 11.5", [](Json& s) { s["size"] = 11.5; }, "(no error)"},
        {"size true", [](Json& s) { s["size"] = true; }, "Unsupported body size or chapter design."},
        {"size missing", [](Json& s) { s.erase("size"); }, "Unsupported body size or chapter design."},
        {"chapter style", [](Json& s) { s["chapterStyle"] = "Classic"; }, "Unsupported body size or chapter design."},
        {"drop cap 2.0", [](Json& s) { s["dropCapLines"] = 2.0; },
         "Choose no drop cap, or a two-, three-, or four-line drop cap."},
        {"drop cap true", [](Json& s) { s["dropCapLines"] = true; },
         "Choose no drop cap, or a two-, three-, or four-line drop cap."},
        {"drop cap 5", [](Json& s) { s["dropCapLines"] = 5; },
         "Choose no drop cap, or a two-, three-, or four-line drop cap."},
        {"drop cap missing", [](Json& s) { s.erase("dropCapLines"); }, "(no error)"},
        {"heading size 7 before a bad trim",
         [](Json& s) {
             // Two faults at once: 7 is under the lower limit of 8 points and A4 is no supported
             // trim. Getting the heading message shows that this check runs before the trim check.
             s["chapterHeadingSize"] = 7;
             s["trim"] = "A4";
         },
         "Choose a chapter heading size from 8 to 96 points, or the opening style default."},
        {"heading size true", [](Json& s) { s["chapterHeadingSize"] = true; },
         "Choose a chapter heading size from 8 to 96 points, or the opening style default."},
        {"heading size 96.0", [](Json& s) { s["chapterHeadingSize"] = 96.0; }, "(no error)"},
        {"heading font", [](Json& s) { s["chapterHeadingFont"] = "Comic"; }, "Choose an available chapter heading font."},
        {"heading font empty", [](Json& s) { s["chapterHeadingFont"] = ""; }, "(no error)"},
        {"page numbers", [](Json& s) { s["pageNumberPlacement"] = "top"; }, "Choose a supported page-number placement."},
        {"alignment", [](Json& s) { s["chapterAlignment"] = "justify"; },
         "Choose left, center, or right chapter-title alignment."},
        {"hyphenation", [](Json& s) { s["hyphenation"] = true; },
         "Choose automatic dictionary hyphenation or existing optional hyphens only."},
        {"chapter starts", [](Json& s) { s["chapterStarts"] = "verso"; },
         "Choose chapter starts on the next page or a right-hand page."},
        {"ornament text", [](Json& s) { s["ornament"] = "\xE2\x9D\xA6"; }, "(no error)"},
        {"ornament id", [](Json& s) { s["ornament"] = "fleur-de-lis"; }, "(no error)"},
        {"ornament", [](Json& s) { s["ornament"] = "Whitespace"; }, "Choose a supported chapter ornament."},
        {"scene break id", [](Json& s) { s["sceneBreak"] = "wave"; }, "(no error)"},
        {"scene break", [](Json& s) { s["sceneBreak"] = "None"; }, "Choose a supported scene-break design."},
        {"trim", [](Json& s) { s["trim"] = "5.5 x 8.5"; }, "Choose a supported trim size and available book font."},
        {"Arial not installed", [](Json& s) { s["font"] = "Arial"; }, "Choose a supported trim size and available book font."},
    };
    // The setup is built anew on each turn, so one case's change cannot reach the next.
    for (const Case& c : cases) {
        Json setup = valid_setup();
        c.change(setup);
        EXPECT_EQ(evrelle::testing::error_of([&] { validate_setup(setup, NO_SYSTEM_FONTS); }), c.message) << c.name;
    }
    // The same font that fails in the table passes here, for body and headings alike, once the
    // list of installed fonts holds it.
    Json arial = valid_setup();
    arial["font"] = "Arial";
    arial["chapterHeadingFont"] = "Arial";
    EXPECT_EQ(evrelle::testing::error_of([&] { validate_setup(arial, WITH_ARIAL); }), "(no error)");
}

// Covers an edition's life after it is split off from the working copy: its starting values, its
// independence, review flags, and overrides with their refusals.
TEST(EditionRecord, EditionsFlagsAndOverrides) {
    Json working = {{"setup", valid_setup()}, {"frontMatter", {{{"id", "p"}, {"kind", "Title page"}}}}};
    const Json edition = new_edition(working["setup"], working["frontMatter"], "rev", NO_SYSTEM_FONTS);
    EXPECT_EQ(edition["status"], "not_generated");
    EXPECT_TRUE(edition["updatedAt"].is_null());
    EXPECT_EQ(edition["layoutVersion"], 1);
    EXPECT_EQ(edition["overrides"], Json::array());
    EXPECT_EQ(edition["reviewFlags"], Json::array());
    EXPECT_EQ(edition["backMatter"], Json::array());
    EXPECT_EQ(edition["sourceRevision"], "rev");
    // Edits the working copy after the edition was made. The edition must still show the old title
    // and its one front page, as it records the book as it was then.
    working["setup"]["title"] = "Changed";
    working["frontMatter"].clear();
    EXPECT_EQ(edition["setup"]["title"], "Night Roads");
    EXPECT_EQ(edition["frontMatter"].size(), 1u);
    // Default setup has no title or author, so making an edition runs the same validation as an
    // export.
    EXPECT_EQ(evrelle::testing::error_of([&] { new_edition(default_setup(), Json::array(), "r", NO_SYSTEM_FONTS); }),
              "Enter the book title and author name.");

    // The note is trimmed before it is tested, so three spaces count as no note; the next call
    // shows the trimmed text being stored.
    EXPECT_EQ(evrelle::testing::error_of([&] { review_flag(edition, "source:x", 3, "   "); }), "Enter a review note.");
    const Json flag = review_flag(edition, "source:x", 3, "  Too tight  ");
    EXPECT_EQ(flag["note"], "Too tight");
    EXPECT_EQ(flag["editionId"], edition["id"]);
    EXPECT_EQ(flag["resolved"], false);

    // An override is found by its name together with its element. Two calls for source:a leave one
    // entry with the later value true, and source:b adds a second. Passing no value removes the
    // entry for source:a, leaving one.
    Json target = edition;
    set_override(target, "firstLineIndent", false, QStringLiteral("source:a"));
    set_override(target, "firstLineIndent", true, QStringLiteral("source:a"));
    set_override(target, "firstLineIndent", true, QStringLiteral("source:b"));
    ASSERT_EQ(target["overrides"].size(), 2u);
    EXPECT_EQ(target["overrides"][0]["elementId"], "source:a");
    EXPECT_EQ(target["overrides"][0]["value"], true);
    set_override(target, "firstLineIndent", std::nullopt, QStringLiteral("source:a"));
    EXPECT_EQ(target["overrides"].size(), 1u);
    // This override belongs to the edition, so it takes no element and stores null there. Setting
    // it twice still gives one entry, the second in the list after source:b.
    set_override(target, "swapRunningHeads", true);
    set_override(target, "swapRunningHeads", true);
    EXPECT_EQ(target["overrides"].size(), 2u);
    EXPECT_TRUE(target["overrides"][1]["elementId"].is_null());
    // Kept to show that the three refusals below happen before the list is touched.
    const Json before = target;
    EXPECT_EQ(evrelle::testing::error_of([&] { set_override(target, "margin", true); }), "This override is not implemented yet.");
    EXPECT_EQ(evrelle::testing::error_of([&] { set_override(target, "firstLineIndent", true); }), "Choose a source paragraph.");
    EXPECT_EQ(evrelle::testing::error_of([&] { set_override(target, "swapRunningHeads", true, QStringLiteral("x")); }),
              "Running-head parity belongs to the whole edition.");
    EXPECT_EQ(target, before);
}

// Checks where the book's facts come from when an edition is given and when the working record is
// used.
TEST(EditionRecord, BookFactsAndTitles) {
    // The title has spaces to be trimmed and the subtitle is a number, which must be passed over
    // and not turned into text.
    const Json edition = {{"setup", {{"title", "  Night Roads  "}, {"subtitle", 7}}},
                          {"frontMatter", {{{"kind", "Copyright"}, {"fields", {{"isbn", "978-1"}, {"edition", "Second"}}}}}}};
    const Json working = {{"version", 1},
                          {"setup", {{"title", "Working"}}},
                          {"frontFields", {{"isbn", "978-WORK"}, {"publisher", "Owl"}}},
                          {"editions", {edition}}};
    model::ProjectRecord project = with_publishing(working);
    project.manifest["title"] = "Manifest Title";
    project.manifest["language"] = "en";

    // With an edition given, its setup and the fields of its own pages count. Publisher stays
    // empty although the working record says Owl: the edition does not borrow from working fields.
    // Author and language, which the edition lacks, come from the project.
    const BookMetadata facts = publishing_metadata(project, edition);
    EXPECT_EQ(facts.title, "Night Roads");
    EXPECT_EQ(facts.isbn, "978-1");
    EXPECT_EQ(facts.edition, "Second");
    EXPECT_EQ(facts.publisher, "");
    EXPECT_EQ(facts.subtitle, "");  // not text: skipped
    EXPECT_EQ(facts.author, "R. Vale");
    EXPECT_EQ(facts.language, "en");

    // Without an edition the working setup and frontFields are read, and the setup's title wins
    // over "Manifest Title".
    const BookMetadata working_facts = publishing_metadata(project);
    EXPECT_EQ(working_facts.title, "Working");
    EXPECT_EQ(working_facts.isbn, "978-WORK");
    EXPECT_EQ(working_facts.publisher, "Owl");

    // The second argument asks for a placeholder when the title is blank; without it the blank
    // title comes back as an empty string.
    EXPECT_EQ(book_title({{"title", "   "}}, true), "Untitled Book");
    EXPECT_EQ(book_title({{"title", "   "}}), "");
    EXPECT_EQ(publishing_metadata(with_publishing(nullptr)).title, "");
}

// Recording findings replaces outdated automatic entries and adds new ones, and a second run on
// the same book must change nothing.
TEST(EditionRecord, AutomaticFindingsAreRecordedOnce) {
    // One of the three issues qualifies. "review" is not marked auto_fixable, and "blocked" is,
    // but its severity is BLOCKING, so neither may show up as an action taken.
    Book book{.source_revision = "rev"};
    book.issues.push_back({.id = "fix-1", .severity = "INFO", .rule = "scene-layout", .category = "auto_fixable",
                           .original_format = {{"blankBefore", 4}}, .corrected_format = {{"blankBefore", 1}}});
    book.issues.push_back({.id = "review", .severity = "WARNING", .category = "needs_review"});
    book.issues.push_back({.id = "blocked", .severity = "BLOCKING", .category = "auto_fixable"});
    // The two scene entries differ just in id and in original: 2 blank lines before and 1 after,
    // against 3 before. The first is dropped and the second kept.
    const Json old_scene = {{"findingId", "old"}, {"findingType", "scene-layout"},
                            {"original", {{"blankBefore", 2}, {"blankAfter", 1}}}};
    const Json kept_scene = {{"findingId", "kept"}, {"findingType", "scene-layout"}, {"original", {{"blankBefore", 3}}}};
    Json data = {{"version", 1},
                 {"formattingActions", {old_scene, kept_scene, {{"findingId", "b"}, {"findingType", "body-layout"}}}},
                 {"editions", {{{"id", "e"}, {"formattingActions", {old_scene}}}}}};

    // The result tells the caller whether data was changed. Of three entries the old scene and the
    // body-layout one go, kept_scene stays first and fix-1 is appended, which gives two.
    EXPECT_TRUE(record_automatic_findings(book, data));
    ASSERT_EQ(data["formattingActions"].size(), 2u);
    EXPECT_EQ(data["formattingActions"][0], kept_scene);
    const Json& added = data["formattingActions"][1];
    EXPECT_EQ(added["findingId"], "fix-1");
    EXPECT_EQ(added["findingType"], "scene-layout");
    EXPECT_TRUE(added["blockId"].is_null());
    EXPECT_EQ(added["sourceRevision"], "rev");
    EXPECT_EQ(added["original"], book.issues[0].original_format);
    EXPECT_EQ(added["action"], "automatic");
    EXPECT_EQ(added["overridden"], false);
    // Editions are cleaned of the outdated entry as well, but the new finding is not added to
    // them.
    EXPECT_EQ(data["editions"][0]["formattingActions"], Json::array());

    // The second run finds fix-1 already recorded, so it returns false and leaves the data equal.
    const Json after_first = data;
    EXPECT_FALSE(record_automatic_findings(book, data));
    EXPECT_EQ(data, after_first);
}
