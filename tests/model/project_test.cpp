/*
 * Checks that validate() accepts a usable project record, refuses a broken one with a fixed
 * message and leaves the record as it found it. The table-driven tests build a new record for each
 * row, apply that row's change and pass the result to verdict(), which turns a thrown Error into
 * text that can be compared. Since the wording is compared exactly in many rows, rewording a
 * message or moving one check before another can fail them. The last test leaves validation aside
 * and takes a record to its JSON form and back, where the order of the extra entries has to
 * survive.
 */
#include "common/error.h"
#include "common/ids.h"
#include "model/record/project.h"
#include "model/records_fixture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::IMAGE_ID;

namespace {

// The message validation gives, or "ok".
std::string verdict(const ProjectRecord& project) {
    try {
        // Only Error becomes a verdict. An exception of some other type passes through and fails
        // the calling test, so a malformed record has to be reported as Error even when the
        // trouble starts in a JSON lookup.
        validate(project);
        return "ok";
    } catch (const Error& error) {
        return error.message().toStdString();
    }
}

// The id is new on each call, so two calls give two distinct blocks; the rows about duplicates
// therefore copy one value instead of calling twice. The empty "paragraph" map is there for tests
// to add settings to, and the runs can be replaced to try out bad content.
Json paragraph(const Json& runs = Json::array({{{"text", "Hello"}}})) {
    return {{"id", uid().toStdString()}, {"type", "paragraph"}, {"paragraph", Json::object()}, {"runs", runs}};
}

// One table row: change edits a record that is valid beforehand, expected is the exact verdict,
// and name is printed on failure to tell which row went wrong.
struct Case {
    const char* name;
    std::function<void(ProjectRecord&)> change;
    const char* expected;
};

}  // namespace

TEST(Project, NewProjectModes) {
    const ProjectRecord book = new_project("book");
    const ProjectRecord document = new_project("document");
    EXPECT_EQ(verdict(book), "ok");
    EXPECT_EQ(verdict(document), "ok");
    EXPECT_TRUE(book.settings["mirrored"].get<bool>());
    EXPECT_FALSE(document.settings["mirrored"].get<bool>());
    EXPECT_EQ(book.manifest["documentType"], "book");
    EXPECT_EQ(book.manifest["title"], "Untitled");
    EXPECT_TRUE(book.manifest["parentRevisionId"].is_null());
    EXPECT_EQ(book.settings["header"], Json::array({"", "", ""}));
    EXPECT_EQ(book.settings["layoutVersion"], "qt-6.10.2-v1");
    // The argument is evaluated before verdict() enters its try block, so new_project() itself
    // must build a record for an unknown mode without throwing. It is validate() that refuses the
    // mode.
    EXPECT_EQ(verdict(new_project("novel")), "Unknown document mode");
}

// The order of checks shows where a record has two faults: the row with both schema 3 and an entry
// named "../x" expects the path message, so entry names are checked before the schema. Identifiers
// have to be unique within the blocks or within the notes, but a block and a note may share one.
TEST(Project, ValidationChecksInOrder) {
    // Margins are tried on both sides of their limit. Portrait sides of 5040 + 5040 + 1440 = 11520
    // fail and 11519 pass; landscape swaps the axes, so 7560 + 7560 = 15120 fails and 15119
    // passes. The passing landscape row sets no gutter and so relies on a default of 0. Page width
    // fails at 1439 and 32761 but passes at 32760. Entries under images/ are checked for name and
    // content even when no run refers to them, while an entry elsewhere may be empty.
    const Case cases[] = {
        {"text width exactly too narrow", [](auto& p) { p.settings["inside"] = 5040; p.settings["outside"] = 5040; p.settings["gutter"] = 1440; },
         "Margins leave less than half an inch of text width"},
        {"one twip less passes", [](auto& p) { p.settings["inside"] = 5040; p.settings["outside"] = 5040; p.settings["gutter"] = 1439; }, "ok"},
        {"landscape compares sides with the height", [](auto& p) { p.settings["orientation"] = "landscape"; p.settings["inside"] = 7560; p.settings["outside"] = 7560; p.settings["gutter"] = 0; },
         "Margins leave less than half an inch of text width"},
        {"landscape sides just fit", [](auto& p) { p.settings["orientation"] = "landscape"; p.settings["inside"] = 7560; p.settings["outside"] = 7559; }, "ok"},
        {"landscape height", [](auto& p) { p.settings["orientation"] = "landscape"; p.settings["top"] = 5760; p.settings["bottom"] = 5760; },
         "Margins leave less than half an inch of text height"},
        {"portrait height fits", [](auto& p) { p.settings["top"] = 7560; p.settings["bottom"] = 7559; }, "ok"},
        {"width at the limit", [](auto& p) { p.settings["width"] = 32760; }, "ok"},
        {"width over the limit", [](auto& p) { p.settings["width"] = 32761; }, "Page dimensions are invalid"},
        {"width under the limit", [](auto& p) { p.settings["width"] = 1439; }, "Page dimensions are invalid"},
        {"negative gutter", [](auto& p) { p.settings["gutter"] = -1; }, "Margins cannot be negative"},
        {"orientation", [](auto& p) { p.settings["orientation"] = "sideways"; }, "Page orientation is invalid"},
        {"missing orientation is portrait", [](auto& p) { p.settings.erase("orientation"); }, "ok"},
        {"schema 2", [](auto& p) { p.manifest["schemaVersion"] = 2; }, "ok"},
        {"schema 3", [](auto& p) { p.manifest["schemaVersion"] = 3; }, "Unsupported Evrelle Document schema 3. Original file was not changed."},
        {"unsafe name first", [](auto& p) { p.manifest["schemaVersion"] = 3; p.extra.set("../x", "1"); }, "The package contains an unsafe component path."},
        {"mode", [](auto& p) { p.manifest["documentType"] = "letter"; }, "Unknown document mode"},
        {"braced capital project id", [](auto& p) { p.manifest["projectId"] = "{0F8FAD5B-D9CB-469F-A165-70867728950E}"; }, "ok"},
        {"unknown keys survive", [](auto& p) { p.manifest["x-future"] = 1; p.settings["x"] = {{"y", 2}}; p.notes.push_back({{"id", uid().toStdString()}, {"weird", true}}); }, "ok"},
        {"duplicate notes", [](auto& p) { const auto id = uid().toStdString(); p.notes = {{{"id", id}}, {{"id", id}}}; }, "Duplicate notes identifier"},
        {"duplicate blocks", [](auto& p) { Json b = paragraph(); p.blocks = {b, b}; }, "Duplicate blocks identifier"},
        {"block and note share an id", [](auto& p) { Json b = paragraph(); p.blocks = {b}; p.notes = {{{"id", b["id"]}}}; }, "ok"},
        {"block type", [](auto& p) { Json b = paragraph(); b["type"] = "chapter"; p.blocks = {b}; }, "This document contains an unsupported block type; original preserved"},
        {"scene break", [](auto& p) { p.blocks = {{{"id", uid().toStdString()}, {"type", "sceneBreak"}}}; }, "ok"},
        {"paragraph not a map", [](auto& p) { Json b = paragraph(); b["paragraph"] = Json::array(); p.blocks = {b}; }, "Invalid paragraph settings"},
        {"runs not a list", [](auto& p) { Json b = paragraph(); b["runs"] = "text"; p.blocks = {b}; }, "Invalid paragraph content"},
        {"run not a map", [](auto& p) { p.blocks = {paragraph(Json::array({"x"}))}; }, "Invalid paragraph run"},
        {"run with text and image", [](auto& p) { p.blocks = {paragraph(Json::array({{{"text", "a"}, {"image", Json::object()}}}))}; }, "Paragraph runs must contain text, an image, or a text box"},
        {"run with nothing", [](auto& p) { p.blocks = {paragraph(Json::array({{{"bold", true}}}))}; }, "Paragraph runs must contain text, an image, or a text box"},
        {"text not text", [](auto& p) { p.blocks = {paragraph(Json::array({{{"text", 5}}}))}; }, "Invalid paragraph text"},
        {"image not a map", [](auto& p) { p.blocks = {paragraph(Json::array({{{"image", 1}}}))}; }, "Invalid image run"},
        {"image id missing", [](auto& p) { p.blocks = {paragraph(Json::array({{{"image", Json::object()}}}))}; }, "Invalid image identifier"},
        {"image data missing", [](auto& p) { p.blocks = {paragraph(Json::array({{{"image", {{"id", IMAGE_ID}}}}}))}; }, "Embedded image data is missing"},
        {"image present", [](auto& p) { p.extra.set(std::string("images/") + IMAGE_ID, "PNG"); p.blocks = {paragraph(Json::array({{{"image", {{"id", IMAGE_ID}, {"width", 1440}, {"height", 32760}}}}}))}; }, "ok"},
        {"image too large", [](auto& p) { p.extra.set(std::string("images/") + IMAGE_ID, "PNG"); p.blocks = {paragraph(Json::array({{{"image", {{"id", IMAGE_ID}, {"width", 32761}}}}}))}; }, "Invalid image dimensions"},
        {"image size boolean", [](auto& p) { p.extra.set(std::string("images/") + IMAGE_ID, "PNG"); p.blocks = {paragraph(Json::array({{{"image", {{"id", IMAGE_ID}, {"height", true}}}}}))}; }, "Invalid image dimensions"},
        {"image entry empty", [](auto& p) { p.extra.set(std::string("images/") + IMAGE_ID, ""); }, "Embedded image data is empty"},
        {"unreferenced image", [](auto& p) { p.extra.set(std::string("images/") + IMAGE_ID, "PNG"); }, "ok"},
        {"images/ alone", [](auto& p) { p.extra.set("images/", "PNG"); }, "Invalid embedded image identifier"},
        {"images/ nested", [](auto& p) { p.extra.set(std::string("images/a/") + IMAGE_ID, "PNG"); }, "Invalid embedded image identifier"},
        {"other entries pass", [](auto& p) { p.extra.set("format/covers/x.png", ""); }, "ok"},
    };
    for (const auto& c : cases) {
        // A new record for each row keeps one change from leaking into the next, so the expected
        // message can come only from the row's own change.
        ProjectRecord project = new_project();
        c.change(project);
        // The copy is taken after the change and before validation, so the comparison below shows
        // only what validate() itself might have altered, such as filling in a missing
        // orientation.
        const ProjectRecord before = project;
        EXPECT_EQ(verdict(project), c.expected) << c.name;
        EXPECT_EQ(project, before) << c.name << ": validation changed the record";
    }
}

TEST(Project, DropCapValues) {
    // Accepted are 0 and 2 to 5; 1 and 6 lie just outside. The JSON type counts as well as the
    // number, since true, 2.0 and "2" must fail. So must an explicit null, although a paragraph
    // without the key passes.
    const std::pair<Json, bool> cases[] = {{0, true},     {2, true},     {3, true},      {4, true},
                                           {5, true},     {1, false},    {6, false},     {true, false},
                                           {2.0, false},  {"2", false},  {nullptr, false}};
    for (const auto& [lines, ok] : cases) {
        ProjectRecord project = new_project();
        Json block = paragraph();
        block["paragraph"]["dropCapLines"] = lines;
        project.blocks = {block};
        EXPECT_EQ(verdict(project), ok ? "ok" : "Invalid drop cap setting") << lines.dump();
    }
    ProjectRecord project = new_project();
    Json block = paragraph();
    // The position is checked on its own: this paragraph has no dropCapLines, and the bad position
    // must still be refused.
    block["paragraph"]["dropCapPosition"] = "floating";
    project.blocks = {block};
    EXPECT_EQ(verdict(project), "Invalid drop cap position");
}

TEST(Project, StructuralFaultsFail) {
    // Missing keys, wrong types and a block lacking its type or its id. The wording is left open
    // here, but the fault still has to arrive as Error, because verdict() catches nothing else.
    const std::function<void(ProjectRecord&)> changes[] = {
        [](auto& p) { p.manifest.erase("projectId"); },
        [](auto& p) { p.manifest["projectId"] = "not-a-uuid"; },
        [](auto& p) { p.settings.erase("width"); },
        [](auto& p) { p.settings["top"] = "wide"; },
        [](auto& p) { p.blocks = {{{"id", uid().toStdString()}}}; },
        [](auto& p) { p.blocks = {{{"type", "paragraph"}}}; },
        [](auto& p) { p.notes = Json::object(); },
    };
    for (const auto& change : changes) {
        ProjectRecord project = new_project();
        change(project);
        EXPECT_NE(verdict(project), "ok");
    }
}

TEST(Project, JsonFormKeepsEntryOrder) {
    ProjectRecord project = new_project();
    // The explicit length keeps both bytes: read as a C string, the literal would end at its first
    // byte and give an empty array. The name "z/last" goes in before "a/first" so that a container
    // sorting by name would be noticed.
    project.extra.set("z/last", QByteArray("\x00\x01", 2));
    project.extra.set("a/first", "text");
    const OrderedJson form = record_to_json(project);
    const ProjectRecord back = record_from_json(form);
    EXPECT_EQ(back, project);
    // Insertion order has to come back. Sorted keys anywhere on the way through the JSON form
    // would put "a/first" at the front.
    EXPECT_EQ(back.extra.begin()->first, "z/last");
    EXPECT_THROW(record_from_json(OrderedJson::parse(R"({"extra":{"a":"not base64!"}})")), Error);
}
