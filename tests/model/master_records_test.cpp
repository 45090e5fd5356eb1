// Validation of text-box runs and of the master-page state.
#include "common/error.h"
#include "common/ids.h"
#include "model/record/project.h"
#include "model/records_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::IMAGE_ID;

namespace master_record_checks {

// Turns the outcome of `validate` into text so that a table row can state it. Only `Error` is
// caught; another exception type, for instance one from the JSON library, escapes and fails the
// test instead of passing as a verdict.
std::string verdict_of(const ProjectRecord& project) {
    try {
        validate(project);
        return "ok";
    } catch (const Error& error) {
        return error.message().toStdString();
    }
}

// The id contains letters, which the row with two spellings needs: upper-casing it must give a
// different string for the same UUID.
const char* BOX_ID = "5a0e3c1b-9d7f-4c2e-8b1a-6f4d2e9c7a31";
const char* OTHER_ID = "7c2d9e4f-1a3b-4d5e-9f6a-8b7c6d5e4f32";
// A JSON value in memory can hold an infinity, although JSON text cannot. The rows use it to show
// that being a number is not enough to pass.
const double INF = std::numeric_limits<double>::infinity();

// The box is valid without changes, so a row fails only for what it alters. Changes replace or add
// keys but cannot remove one; rows about a missing key build the run and erase the key themselves.
Json box_run(const Json& changes = Json::object()) {
    Json box = {{"id", BOX_ID}, {"x", 10}, {"y", 10}, {"width", 200}, {"height", 100}};
    // An argument written as `{}` arrives as a null value, not as an empty object, and `update`
    // throws on null. The check lets `box({})` stand for the unchanged box.
    if (changes.is_object()) box.update(changes);
    return {{"textBox", box}};
}

// The runs are pushed one by one because brace initialisation in the JSON library turns a list of
// pairs that begin with strings into an object. Each call makes a new paragraph id, so two
// paragraphs in one case do not clash by their own ids.
Json with_runs(std::initializer_list<Json> runs) {
    Json list = Json::array();
    for (const Json& run : runs) list.push_back(run);
    return {{"id", uid().toStdString()}, {"type", "paragraph"}, {"runs", list}};
}

// One table row: `change` edits a new project, and `expected` is "ok" or the exact error message.
// The name only labels a failure.
struct Case {
    const char* name;
    std::function<void(ProjectRecord&)> change;
    const char* expected;
};

// Every case gets its own project, so no row depends on an earlier one. Failures are expectations,
// not assertions, and the remaining rows still run.
void run_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        ProjectRecord project = new_project();
        // Gives the image rows something to find: IMAGE_ID resolves to this entry, while OTHER_ID
        // has none and must be reported as a missing resource.
        project.extra.set(std::string("images/") + IMAGE_ID, "PNG");
        c.change(project);
        // Copied after the change and before validation, so the comparison below notices any edit
        // that `validate` makes to the record, also on the path where it throws.
        const ProjectRecord before = project;
        EXPECT_EQ(verdict_of(project), c.expected) << c.name;
        EXPECT_EQ(project, before) << c.name << ": validation changed the record";
    }
}

// One text-box run whose box takes `changes`.
std::function<void(ProjectRecord&)> box(const Json& changes) {
    // The lambda holds its own copy of the changes, so the returned function does not depend on
    // the argument staying alive until the case runs.
    return [changes](ProjectRecord& p) { p.blocks = {with_runs({box_run(changes)})}; };
}

// The smallest definition that passes: an id and an empty object list. A row can replace the list
// or add numbering and header keys through `changes`.
Json definition(const Json& changes = Json::object()) {
    Json result = {{"id", uid().toStdString()}, {"objects", Json::array()}};
    result.update(changes);
    return result;
}

// At 10 by 10 this box is smaller than the 24 by 24 that a text-box run needs, which shows that
// master objects do not share that minimum. A width of 0 is still refused.
Json master_box(const Json& changes = Json::object()) {
    Json result = {{"id", uid().toStdString()}, {"type", "textBox"}, {"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}};
    result.update(changes);
    return result;
}

std::function<void(ProjectRecord&)> masters(const Json& state) {
    // Replaces the whole master-page state, so a row holds exactly the parts it names. The rows
    // without a version pass that check too; only a wrong version is refused.
    return [state](ProjectRecord& p) { p.settings["masterPages"] = state; };
}

// A state whose "following" definition holds the given objects.
std::function<void(ProjectRecord&)> following_objects(std::initializer_list<Json> list) {
    Json objects = Json::array();
    for (const Json& object : list) objects.push_back(object);
    return masters({{"version", 1}, {"definitions", {{"following", definition({{"objects", objects}})}}}});
}

// Where a box has several faults, the first check in order decides the message: with font 3 and
// width "wide" the font is reported, since the shared properties come before the geometry. Width
// and height may run from 24 to 9600, both ends included, so 23.9 and 9600.5 fail. Booleans are
// refused as numbers, although the language would turn them into 0 or 1.
TEST(TextBoxRecords, RunChecksInOrder) {
    run_cases({
        {"plain box", box({}), "ok"},
        {"24 by 24", box({{"width", 24}, {"height", 24}}), "ok"},
        {"23.9 wide", box({{"width", 23.9}}), "Invalid text box dimensions"},
        {"9600 wide", box({{"width", 9600}}), "ok"},
        {"above 9600", box({{"height", 9600.5}}), "Invalid text box dimensions"},
        {"not a map", [](auto& p) { p.blocks = {with_runs({{{"textBox", "box"}}})}; }, "Invalid text box run"},
        {"id a number", box({{"id", 5}}), "Invalid text box identifier"},
        {"id not a UUID", box({{"id", "box-1"}}), "Invalid text box identifier"},
        {"same id in two paragraphs",
         [](auto& p) { p.blocks = {with_runs({box_run()}), with_runs({box_run({{"x", 50}})})}; },
         "Duplicate text box identifier"},
        {"same id in two spellings",
         [](auto& p) {
             // Both spellings name one UUID, so duplicates have to be found by comparing ids
             // without regard to case.
             p.blocks = {with_runs({box_run(), box_run({{"id", QString::fromLatin1(BOX_ID).toUpper().toStdString()}})})};
         },
         "Duplicate text box identifier"},
        {"two ids", [](auto& p) { p.blocks = {with_runs({box_run(), box_run({{"id", OTHER_ID}})})}; }, "ok"},
        {"property before geometry", box({{"font", 3}, {"width", "wide"}}), "Invalid text-box font"},
        {"geometry missing", [](auto& p) { Json run = box_run(); run["textBox"].erase("y"); p.blocks = {with_runs({run})}; },
         "Invalid text box geometry"},
        {"geometry boolean", box({{"x", true}}), "Invalid text box geometry"},
        {"page negative", box({{"page", -1}}), "Invalid text box page"},
        {"page fractional", box({{"page", 1.5}}), "Invalid text box page"},
        {"layer fractional", box({{"z", 0.5}}), "Invalid text box layer"},
        {"layout", box({{"layout", "inline"}}), "Invalid text box layout"},
        {"shape", box({{"shape", "star"}}), "Invalid text box shape"},
        {"fill null", box({{"fillColor", nullptr}}), "ok"},
        {"fill number", box({{"fillColor", 255}}), "Invalid text box color"},
        {"corner negative", box({{"cornerRadius", -1}}), "Invalid text box appearance"},
        {"corner boolean", box({{"cornerRadius", false}}), "Invalid text box appearance"},
        // The shared property checks, as every text box gets them.
        {"text", box({{"text", Json::array()}}), "Invalid text-box text"},
        {"html", box({{"html", 1}}), "Invalid text-box html"},
        {"lock", box({{"locked", "yes"}}), "Invalid text-box lock state"},
        {"styles", box({{"styles", Json::array()}}), "Invalid text-box style registry"},
        {"paragraph styles", box({{"paragraphStyles", {{"1", "heading1"}}}}), "ok"},
        {"paragraph style key", box({{"paragraphStyles", {{"a", "heading1"}}}}), "Invalid text-box paragraph styles"},
        {"paragraph style value", box({{"paragraphStyles", {{"0", 1}}}}), "Invalid text-box paragraph styles"},
        {"rotation boolean", box({{"rotation", true}}), "Invalid text-box rotation"},
        {"opacity infinite", box({{"opacity", INF}}), "Invalid text-box opacity"},
        {"opacity 1.5", box({{"opacity", 1.5}}), "Invalid text-box opacity"},
        {"opacity 0", box({{"opacity", 0}}), "ok"},
        {"tab interval negative", box({{"tabInterval", -4}}), "Invalid text-box tabInterval"},
        {"padding negative", box({{"padding", -1}}), "Invalid text-box padding"},
        {"font size text", box({{"fontSize", "12"}}), "Invalid text-box fontSize"},
        {"border width infinite", box({{"borderWidth", INF}}), "Invalid text-box borderWidth"},
        {"columns 8", box({{"columns", 8}}), "ok"},
        {"columns 0", box({{"columns", 0}}), "Invalid text-box columns"},
        {"columns 9", box({{"columns", 9}}), "Invalid text-box columns"},
        {"columns 2.5", box({{"columns", 2.5}}), "Invalid text-box columns"},
        {"columns true", box({{"columns", true}}), "Invalid text-box columns"},
        {"vertical alignment", box({{"verticalAlignment", "middle"}}), "Invalid text-box verticalAlignment"},
        {"direction", box({{"direction", "ttb"}}), "Invalid text-box direction"},
        {"border style", box({{"borderStyle", "double"}}), "Invalid text-box borderStyle"},
        {"link null", box({{"linkTo", nullptr}, {"linkFrom", nullptr}}), "ok"},
        {"link not a UUID", box({{"linkFrom", "next"}}), "Invalid text-box linkFrom"},
    });
}

// "first" and "following" are accepted as definition names, "cover" is not. An assignment may be
// null, the name of an existing definition, or a complete definition of its own, which then passes
// through the same checks. A page start of 2.0 fails because it is stored as a floating value,
// even though it is whole.
TEST(MasterRecords, StateChecksInOrder) {
    const Json image = {{"id", uid().toStdString()}, {"type", "image"}, {"imageId", IMAGE_ID},
                        {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}, {"layout", "behind"}};
    // One value used in several places, so its id really repeats. Ids must be unique inside one
    // definition, but two definitions may hold the same one.
    const Json shared = master_box();
    // A master object without a type is checked as a text box. It gets the shared property checks,
    // so opacity 2 fails, but not those of runs: an unknown layout, a negative page and a numeric
    // fill pass here.
    run_cases({
        {"empty state", masters({{"version", 1}, {"definitions", Json::object()}, {"assignments", Json::object()}}), "ok"},
        {"absent parts", masters(Json::object()), "ok"},
        {"version 2", masters({{"version", 2}}), "Unsupported master-page settings"},
        {"not a map", masters(Json::array()), "Unsupported master-page settings"},
        {"definitions a list", masters({{"definitions", Json::array()}}), "Invalid master-page definitions or assignments"},
        {"cover", masters({{"definitions", {{"cover", definition()}}}}), "Unknown master-page definition"},
        {"assigned and defined", masters({{"definitions", {{"following", definition()}}}, {"assignments", {{"3", "following"}}}}), "ok"},
        {"assigned, not defined", masters({{"assignments", {{"3", "following"}}}}), "Missing assigned master-page definition"},
        {"assigned null", masters({{"assignments", {{"3", nullptr}}}}), "ok"},
        {"index not digits", masters({{"assignments", {{"x", nullptr}}}}), "Invalid master-page assignment index"},
        {"detached checked too", masters({{"assignments", {{"2", definition({{"pageStart", -1}})}}}}), "Invalid master numbering"},
        {"objects not a list", masters({{"definitions", {{"first", definition({{"objects", 1}})}}}}), "Invalid master-page objects"},
        {"definition without id", masters({{"definitions", {{"first", {{"objects", Json::array()}}}}}}),
         "Invalid master-page definition identifier"},
        {"mode", masters({{"definitions", {{"first", definition({{"footerMode", "mirror"}})}}}}), "Invalid master header/footer mode"},
        {"two regions", masters({{"definitions", {{"first", definition({{"headerOdd", {"", ""}}})}}}}), "Invalid master header/footer regions"},
        {"page start 2.0", masters({{"definitions", {{"first", definition({{"pageStart", 2.0}})}}}}), "Invalid master numbering"},
        {"number position 3", masters({{"definitions", {{"first", definition({{"numberPosition", 3}})}}}}), "Invalid master page-number position"},
        {"10 by 10 master box", following_objects({master_box()}), "ok"},
        {"master box without type", following_objects({[] { Json b = master_box(); b.erase("type"); return b; }()}), "ok"},
        {"width 0", following_objects({master_box({{"width", 0}})}), "Invalid master object dimensions"},
        {"infinite x", following_objects({master_box({{"x", INF}})}), "Invalid master object geometry"},
        {"geometry missing", following_objects({[] { Json b = master_box(); b.erase("height"); return b; }()}), "Invalid master object geometry"},
        {"object not a map", following_objects({5}), "Invalid master object"},
        {"same id twice", following_objects({shared, shared}), "Duplicate master object identifier"},
        {"same id in two definitions",
         masters({{"definitions", {{"first", definition({{"objects", Json::array({shared})}})}, {"following", definition({{"objects", Json::array({shared})}})}}}}), "ok"},
        {"image present", following_objects({image}), "ok"},
        {"image missing", following_objects({[&] { Json i = image; i["imageId"] = OTHER_ID; return i; }()}), "Missing master image resource"},
        {"other type", following_objects({master_box({{"type", "shape"}})}), "Unsupported master object type"},
        {"master box properties", following_objects({master_box({{"opacity", 2}})}), "Invalid text-box opacity"},
        {"run-only checks skipped", following_objects({master_box({{"layout", "odd"}, {"page", -3}, {"fillColor", 1}})}), "ok"},
    });
}

}  // namespace master_record_checks
